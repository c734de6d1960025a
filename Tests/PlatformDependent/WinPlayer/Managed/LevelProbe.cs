// The script of the player's level test: logs its messages (and, on Awake,
// its game object's active flag, tag and layer, and on "Parent" the physics
// world settings) and, on the first level's
// "Parent", keeps itself (and so its game object) and loads level 1 from Start.
// The window test presses "x": each change of Input.GetKey("x") is logged.
// With BRIMO_TEST_SCREENSHOT set, the first Update asks for a screenshot
// into the file it names.
using BrimoEngine;

namespace BrimoTests
{
  public class LevelProbe : MonoBehaviour
  {
    static bool s_LoadRequested;
    static bool s_ScreenshotRequested;
    bool m_KeyHeld;

    void Awake()
    {
      Debug.Log("LevelProbe Awake " + name);
      Debug.Log("LevelProbe State " + name + " active " + gameObject.active + " tag " + gameObject.tag + " layer " + gameObject.layer);
      if (name == "Parent")
        Debug.Log("LevelProbe Physics gravity " + Physics.gravity.y + " bounce " + Physics.bounceThreshold + " sleep " + Physics.sleepVelocity +
                  " angular sleep " + Physics.sleepAngularVelocity + " max angular " + Physics.maxAngularVelocity +
                  " solver " + Physics.solverIterationCount + " ignore 2 5 " + Physics.GetIgnoreLayerCollision(5, 2));
    }

    void Start()
    {
      Debug.Log("LevelProbe Start " + name);
      if (name == "Parent" && !s_LoadRequested)
      {
        s_LoadRequested = true;
        DontDestroyOnLoad(this);
        Application.LoadLevel(1);
      }
    }

    void Update()
    {
      string screenshot = System.Environment.GetEnvironmentVariable("BRIMO_TEST_SCREENSHOT");
      if (!string.IsNullOrEmpty(screenshot) && !s_ScreenshotRequested)
      {
        s_ScreenshotRequested = true;
        Application.CaptureScreenshot(screenshot);
        Debug.Log("LevelProbe screenshot requested");
      }
      bool held = Input.GetKey("x");
      if (held != m_KeyHeld)
        Debug.Log("LevelProbe key x " + (held ? "down " : "up ") + name);
      m_KeyHeld = held;
    }

    void OnLevelWasLoaded(int level) { Debug.Log("LevelProbe OnLevelWasLoaded " + level + " " + name); }

    void OnDestroy() { Debug.Log("LevelProbe OnDestroy " + name); }
  }
}
