// Test scripts of the webcam bindings: the device list, a texture made for a
// named camera and driven, the name of a texture made without one, the pixel
// reads and their refusals, and a behaviour that watches a playing texture
// frame by frame.
using System;
using System.Text;
using BrimoEngine;

namespace BrimoTests
{
  public static class WebCamScriptFixtures
  {
    public static string Drive()
    {
      WebCamDevice[] devices = WebCamTexture.devices;
      string listed = devices.Length + ":" + devices[0].name + "," + devices[1].name + "," + devices[1].isFrontFacing;
      WebCamTexture texture = new WebCamTexture("Cam 1", 8, 6, 15);
      string requested = texture.deviceName + "," + texture.requestedWidth + "x" + texture.requestedHeight + "@" +
                         texture.requestedFPS;
      texture.Play();
      string playing = texture.isPlaying + "," + texture.didUpdateThisFrame;
      texture.Pause();
      string paused = texture.isPlaying.ToString();
      texture.Stop();
      string stopped = texture.isPlaying.ToString();
      BrimoEngine.Object.DestroyImmediate(texture);
      string unnamed = new WebCamTexture().deviceName;
      return listed + ";" + requested + ";" + playing + "," + paused + "," + stopped + ";" + unnamed;
    }

    public static string C(Color c)
    {
      return FixtureText.F(c.r) + " " + FixtureText.F(c.g) + " " + FixtureText.F(c.b) + " " + FixtureText.F(c.a);
    }

    // A texture on the first camera that is not capturing.
    public static string Stopped()
    {
      WebCamTexture texture = new WebCamTexture();
      string text = texture.deviceName + ";" + C(texture.GetPixel(1, 1)) + ";" + texture.GetPixels(0, 0, 2, 1).Length;
      text += ";" + C(texture.GetPixels(0, 0, 2, 1)[1]);
      BrimoEngine.Object.DestroyImmediate(texture);
      return text;
    }

    static WebCamTexture playing;

    public static string Start()
    {
      playing = new WebCamTexture();
      playing.Play();
      return playing.isPlaying.ToString();
    }

    // The refusals, then a rectangle that reaches past every edge: it reads
    // as GetPixel reads those coordinates, under the texture's wrap mode.
    public static string Reads()
    {
      WebCamTexture texture = playing;
      string text = texture.GetPixels(0, 0, 0, 3).Length + "," + (texture.GetPixels(0, 0, -1, 2) == null) + "," +
                    (texture.GetPixels(0, 0, 2, -1) == null) + "," + (texture.GetPixels(0, 0, 65536, 65536) == null) +
                    "," + (texture.GetPixels32(new Color32[10]) == null);
      Color[] block = texture.GetPixels(-2, -1, 9, 7);
      bool same = block.Length == 63;
      for (int i = 0; same && i < block.Length; ++i)
        same = C(block[i]) == C(texture.GetPixel(-2 + i % 9, -1 + i / 9));
      return text + "," + same + ";" + C(texture.GetPixel(-1, 0)) + ";" + C(texture.GetPixel(5, 2));
    }

    static string Raises(Action call)
    {
      try { call(); } catch (NullReferenceException e) { return "[" + e.Message + "]"; }
      return "none";
    }

    // Every instance member on a destroyed texture.
    public static string Destroyed()
    {
      WebCamTexture t = new WebCamTexture();
      BrimoEngine.Object.DestroyImmediate(t);
      Action[] calls = {
        () => t.Play(), () => t.Pause(), () => t.Stop(), () => { bool b = t.isPlaying; },
        () => { string s = t.deviceName; }, () => t.deviceName = "x", () => { float f = t.requestedFPS; },
        () => t.requestedFPS = 1, () => { int i = t.requestedWidth; }, () => t.requestedWidth = 1,
        () => { int i = t.requestedHeight; }, () => t.requestedHeight = 1, () => t.GetPixel(0, 0),
        () => t.GetPixels(0, 0, 1, 1), () => t.GetPixels(0, 0, -1, 1), () => t.GetPixels32(),
        () => t.GetPixels32(new Color32[3]), () => { bool b = t.didUpdateThisFrame; },
      };
      StringBuilder text = new StringBuilder();
      foreach (Action call in calls)
        text.Append(Raises(call));
      return text.ToString();
    }
  }

  // Plays the first camera and notes, each frame, whether a new picture came.
  public class WebCamWatcher : MonoBehaviour
  {
    static string seen = "";
    static WebCamTexture texture;

    void Start()
    {
      texture = new WebCamTexture();
      texture.Play();
    }

    void Update() { seen += texture.didUpdateThisFrame ? "T" : "F"; }

    public static string TakeSeen()
    {
      string taken = seen;
      seen = "";
      return taken;
    }

    // The device list and the frame as bytes (r g b a, bottom row first).
    public static string Frame()
    {
      WebCamDevice[] devices = WebCamTexture.devices;
      StringBuilder text = new StringBuilder(devices.Length + ":" + devices[0].name + ";");
      foreach (Color32 c in texture.GetPixels32())
        text.Append(c.r + " " + c.g + " " + c.b + " " + c.a + ",");
      return text.ToString();
    }
  }
}
