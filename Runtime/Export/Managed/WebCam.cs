// Webcam textures as scripts make them, and the cameras they can name.
using System.Runtime.InteropServices;

namespace BrimoEngine
{
  [StructLayout(LayoutKind.Sequential)]
  public partial struct WebCamDevice
  {
    internal string m_Name;
    internal int m_Flags;

    public string name { get { return m_Name; } }
    public bool isFrontFacing { get { return (m_Flags & 1) == 1; } }
  }

  public sealed partial class WebCamTexture
  {
    public WebCamTexture(string deviceName, int requestedWidth, int requestedHeight, int requestedFPS)
    {
      Internal_CreateWebCamTexture(this, deviceName, requestedWidth, requestedHeight, requestedFPS);
    }

    public WebCamTexture(string deviceName, int requestedWidth, int requestedHeight)
    {
      Internal_CreateWebCamTexture(this, deviceName, requestedWidth, requestedHeight, 0);
    }

    public WebCamTexture(string deviceName)
    {
      Internal_CreateWebCamTexture(this, deviceName, 0, 0, 0);
    }

    public WebCamTexture(int requestedWidth, int requestedHeight, int requestedFPS)
    {
      Internal_CreateWebCamTexture(this, "", requestedWidth, requestedHeight, requestedFPS);
    }

    public WebCamTexture(int requestedWidth, int requestedHeight)
    {
      Internal_CreateWebCamTexture(this, "", requestedWidth, requestedHeight, 0);
    }

    public WebCamTexture()
    {
      Internal_CreateWebCamTexture(this, "", 0, 0, 0);
    }

    public Color32[] GetPixels32()
    {
      return GetPixels32(null);
    }
  }
}
