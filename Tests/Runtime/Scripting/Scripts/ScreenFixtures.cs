// Test scripts of the screen bindings: each answer as text for the native
// test to compare.
using System;
using BrimoEngine;

namespace BrimoTests
{
  public static class ScreenFixtures
  {
    public static string Read()
    {
      return string.Join(",", new string[] {
        "size=" + Screen.width + "x" + Screen.height,
        "full=" + Screen.fullScreen,
        "dpi=" + Screen.dpi,
        "orientation=" + Screen.orientation,
        "sleep=" + Screen.sleepTimeout,
        "rotate=" + Screen.autorotateToPortrait + "/" + Screen.autorotateToPortraitUpsideDown + "/" +
          Screen.autorotateToLandscapeLeft + "/" + Screen.autorotateToLandscapeRight,
      });
    }

    // The current mode, then every mode.
    public static string Modes()
    {
      Resolution current = Screen.currentResolution;
      string text = current.width + "x" + current.height + "@" + current.refreshRate;
      foreach (Resolution mode in Screen.resolutions)
        text += ";" + mode.width + "x" + mode.height + "@" + mode.refreshRate;
      return text;
    }

    public static string SetRotationAndOrientation()
    {
      Screen.autorotateToPortrait = true;
      Screen.autorotateToLandscapeLeft = true;
      Screen.autorotateToPortrait = false;
      Screen.orientation = ScreenOrientation.LandscapeRight;
      Screen.sleepTimeout = 30;
      return Read();
    }

    public static string RequestEmptySizes()
    {
      Screen.SetResolution(0, 600, false);
      Screen.SetResolution(800, -1, true, 60);
      return "size=" + Screen.width + "x" + Screen.height;
    }

    public static string RequestSize()
    {
      Screen.SetResolution(800, 600, false);
      return "size=" + Screen.width + "x" + Screen.height;
    }

    public static string RequestScreenshot()
    {
      Application.CaptureScreenshot("shot.png");
      try
      {
        Application.CaptureScreenshot(null, 2);
        return "no exception";
      }
      catch (Exception e)
      {
        return e.GetType().Name + ":" + e.Message;
      }
    }
  }
}
