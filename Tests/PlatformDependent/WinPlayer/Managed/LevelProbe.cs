// The script of the player's level test: logs its messages (and, on Awake,
// its game object's active flag, tag and layer, and on "Parent" the physics
// world settings) and, on the first level's
// "Parent", keeps itself (and so its game object) and loads level 1 from Start,
// after making a material from shader text that only a static holds; on
// level 1 it logs whether that material and its shader are still there.
// The window test presses "x": each change of Input.GetKey("x") is logged.
// The click test clicks into the window: the second level's probe logs its
// OnGUI events (frame and type) from the frame before the first mouse-down
// to the frame after the first mouse-up, then "LevelProbe GUI done".
// With BRIMO_TEST_SCREENSHOT set, the first Update asks for a screenshot
// into the file it names. With BRIMO_TEST_PRIMITIVES set, "Parent" shows the
// five built-in primitives side by side under one light in a 250 x 100
// window (the layout and size of the render-level primitives golden) instead
// of loading level 1, and the screenshot waits for the window's new size.
using System.Collections.Generic;
using BrimoEngine;

namespace BrimoTests
{
  public class LevelProbe : MonoBehaviour
  {
    static bool s_LoadRequested;
    static bool s_ScreenshotRequested;
    static Material s_Made;
    static bool s_Primitives;
    int m_FramesAtPrimitiveSize;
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
      if (name == "Parent" && !string.IsNullOrEmpty(System.Environment.GetEnvironmentVariable("BRIMO_TEST_PRIMITIVES")))
      {
        s_Primitives = true;
        ShowPrimitives();
        return;
      }
      if (name == "Parent" && !s_LoadRequested)
      {
        s_LoadRequested = true;
        DontDestroyOnLoad(this);
        s_Made = new Material("Shader \"Probe/Made\" { SubShader { Pass { Color (1,0,0,1) } } }");
        Application.LoadLevel(1);
      }
    }

    static void ShowPrimitives()
    {
      GameObject eye = new GameObject("Eye");
      eye.transform.position = new Vector3(0, 0, -20);
      Camera camera = eye.AddComponent<Camera>();
      camera.clearFlags = CameraClearFlags.SolidColor;
      camera.backgroundColor = new Color(0.05F, 0.05F, 0.08F, 1);
      camera.fieldOfView = 30;
      GameObject sun = new GameObject("Sun");
      sun.transform.rotation = Quaternion.Euler(30, 60, 0);
      Light light = sun.AddComponent<Light>();
      light.type = LightType.Directional;
      light.color = new Color(1, 1, 1, 1);
      light.intensity = 0.4F;
      const float spacing = 3.2F;
      PrimitiveType[] types = {PrimitiveType.Sphere, PrimitiveType.Capsule, PrimitiveType.Cylinder, PrimitiveType.Cube, PrimitiveType.Plane};
      Vector3[] angles = {new Vector3(0, 0, 0), new Vector3(0, 0, 0), new Vector3(0, 0, 0), new Vector3(20, 30, 0), new Vector3(-90, 0, 0)};
      float[] scales = {2.5F, 1.4F, 1.4F, 1.8F, 0.22F};
      for (int i = 0; i < types.Length; ++i)
      {
        GameObject shape = GameObject.CreatePrimitive(types[i]);
        shape.transform.position = new Vector3((i - 2) * spacing, 0, 0);
        shape.transform.rotation = Quaternion.Euler(angles[i]);
        shape.transform.localScale = new Vector3(scales[i], scales[i], scales[i]);
      }
      // The render-level golden's frame size.
      Screen.SetResolution(250, 100, false);
      Debug.Log("LevelProbe primitives made");
    }

    void Update()
    {
      string screenshot = System.Environment.GetEnvironmentVariable("BRIMO_TEST_SCREENSHOT");
      // The primitives are shot once the window has had two frames at their size.
      bool ready = true;
      if (s_Primitives)
      {
        if (Screen.width == 250 && Screen.height == 100)
          ++m_FramesAtPrimitiveSize;
        ready = m_FramesAtPrimitiveSize > 2;
      }
      if (!string.IsNullOrEmpty(screenshot) && !s_ScreenshotRequested && ready)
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

    void OnLevelWasLoaded(int level)
    {
      Debug.Log("LevelProbe OnLevelWasLoaded " + level + " " + name);
      if (name != "Parent")
        return;
      if (s_Made != null)
        Debug.Log("LevelProbe Made material kept, shader " + (s_Made.shader != null ? s_Made.shader.name : "gone"));
      else
        Debug.Log("LevelProbe Made material gone");
    }

    void OnDestroy() { Debug.Log("LevelProbe OnDestroy " + name); }
  }
}
