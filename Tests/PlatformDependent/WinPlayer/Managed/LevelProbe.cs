// The script of the player's level test: logs its messages (and, on Awake,
// its game object's active flag, tag and layer, and on "Parent" the physics
// world settings) and, on the first level's
// "Parent", keeps itself (and so its game object) and loads level 1 from Start.
// The window test presses "x": each change of Input.GetKey("x") is logged.
// The click test clicks into the window: the second level's probe logs its
// OnGUI events (frame and type) from the frame before the first mouse-down
// to the frame after the first mouse-up, then "LevelProbe GUI done".
// With BRIMO_TEST_SCREENSHOT set, the first Update asks for a screenshot
// into the file it names.
using System.Collections.Generic;
using BrimoEngine;

namespace BrimoTests
{
  public class LevelProbe : MonoBehaviour
  {
    static bool s_LoadRequested;
    static bool s_ScreenshotRequested;
    bool m_KeyHeld;
    // The GUI lines of the frame that runs, until recording starts.
    readonly List<string> m_FrameLines = new List<string>();
    int m_LinesFrame = -1;
    bool m_Recording;
    int m_MouseUpFrame = -1;
    bool m_GUIDone;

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

    void OnGUI()
    {
      if (name != "Second" || m_GUIDone)
        return;
      int frame = Time.frameCount;
      if (m_MouseUpFrame >= 0 && frame > m_MouseUpFrame + 1)
      {
        m_GUIDone = true;
        Debug.Log("LevelProbe GUI done");
        return;
      }
      if (frame != m_LinesFrame)
      {
        m_FrameLines.Clear();
        m_LinesFrame = frame;
      }
      EventType type = Event.current.type;
      m_FrameLines.Add("LevelProbe GUI " + frame + " " + type);
      if (type == EventType.MouseDown)
        m_Recording = true;
      if (type == EventType.MouseUp && m_Recording && m_MouseUpFrame < 0)
        m_MouseUpFrame = frame;
      if (!m_Recording)
        return;
      foreach (string line in m_FrameLines)
        Debug.Log(line);
      m_FrameLines.Clear();
    }

    void OnLevelWasLoaded(int level) { Debug.Log("LevelProbe OnLevelWasLoaded " + level + " " + name); }

    void OnDestroy() { Debug.Log("LevelProbe OnDestroy " + name); }
  }
}
