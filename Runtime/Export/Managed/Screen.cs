// The player window as scripts see it; the externs come from the generated
// declarations.
namespace BrimoEngine
{
  public enum ScreenOrientation
  {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    AutoRotation = 5,
    Landscape = 3
  }

  public sealed partial class Screen
  {
    public static void SetResolution(int width, int height, bool fullscreen)
    {
      SetResolution(width, height, fullscreen, 0);
    }
  }

  public sealed partial class Application
  {
    public static void CaptureScreenshot(string filename)
    {
      CaptureScreenshot(filename, 0);
    }
  }
}
