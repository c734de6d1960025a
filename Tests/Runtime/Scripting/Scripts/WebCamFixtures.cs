// Test scripts of the webcam bindings: the device list, a texture made for a
// named camera and driven, and the name of a texture made without one.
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
  }
}
