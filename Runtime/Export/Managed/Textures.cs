// Textures, 2D textures, cubemaps and render textures as scripts make and
// use them; the externs come from the generated declarations.
using System;
using System.Runtime.InteropServices;

namespace BrimoEngine
{
  public enum FilterMode
  {
    Point = 0,
    Bilinear = 1,
    Trilinear = 2
  }

  public enum TextureWrapMode
  {
    Repeat = 0,
    Clamp = 1
  }

  // The pixel formats of 2D textures and cubemaps.
  public enum TextureFormat
  {
    Alpha8 = 1,
    ARGB4444 = 2,
    RGB24 = 3,
    RGBA32 = 4,
    ARGB32 = 5,
    RGB565 = 7,
    DXT1 = 10,
    DXT5 = 12,
    PVRTC_RGB2 = 30,
    PVRTC_RGBA2 = 31,
    PVRTC_RGB4 = 32,
    PVRTC_RGBA4 = 33,
    ETC_RGB4 = 34,
    ATC_RGB4 = 35,
    ATC_RGBA8 = 36,
    BGRA32 = 37
  }

  public enum CubemapFace
  {
    PositiveX = 0,
    NegativeX = 1,
    PositiveY = 2,
    NegativeY = 3,
    PositiveZ = 4,
    NegativeZ = 5
  }

  // Colour formats of render textures; Default is the device's own.
  public enum RenderTextureFormat
  {
    ARGB32 = 0,
    Depth = 1,
    ARGBHalf = 2,
    RGB565 = 4,
    ARGB4444 = 5,
    ARGB1555 = 6,
    Default = 7,
    DefaultHDR = 9
  }

  public enum RenderTextureReadWrite
  {
    Default = 0,
    Linear = 1,
    sRGB = 2
  }

  public partial class Texture
  {
    public virtual int width { get { return Internal_GetWidth(this); } set { throw new Exception("not implemented"); } }
    public virtual int height { get { return Internal_GetHeight(this); } set { throw new Exception("not implemented"); } }

    public Vector2 texelSize
    {
      get
      {
        Vector2 size;
        Internal_GetTexelSize(this, out size);
        return size;
      }
    }
  }

  public partial class Texture2D
  {
    public Texture2D(int width, int height) { Internal_Create(this, width, height, TextureFormat.ARGB32, true, false); }
    public Texture2D(int width, int height, TextureFormat format, bool mipmap)
    {
      Internal_Create(this, width, height, format, mipmap, false);
    }
    public Texture2D(int width, int height, TextureFormat format, bool mipmap, bool linear)
    {
      Internal_Create(this, width, height, format, mipmap, linear);
    }

    public void SetPixels(Color[] colors) { SetPixels(colors, 0); }
    public void SetPixels(Color[] colors, int miplevel)
    {
      int w = System.Math.Max(1, width >> miplevel);
      int h = System.Math.Max(1, height >> miplevel);
      SetPixels(0, 0, w, h, colors, miplevel);
    }
    public void SetPixels(int x, int y, int blockWidth, int blockHeight, Color[] colors)
    {
      SetPixels(x, y, blockWidth, blockHeight, colors, 0);
    }
    public void SetPixels32(Color32[] colors) { SetPixels32(colors, 0); }

    public Color[] GetPixels() { return GetPixels(0); }
    public Color[] GetPixels(int miplevel)
    {
      int w = System.Math.Max(1, width >> miplevel);
      int h = System.Math.Max(1, height >> miplevel);
      return GetPixels(0, 0, w, h, miplevel);
    }
    public Color[] GetPixels(int x, int y, int blockWidth, int blockHeight) { return GetPixels(x, y, blockWidth, blockHeight, 0); }
    public Color32[] GetPixels32() { return GetPixels32(0); }

    public void Apply() { Apply(true, false); }
    public void Apply(bool updateMipmaps) { Apply(updateMipmaps, false); }

    public bool Resize(int width, int height) { return Internal_ResizeWH(width, height); }

    public void ReadPixels(Rect source, int destX, int destY) { ReadPixels(source, destX, destY, true); }

    public Rect[] PackTextures(Texture2D[] textures, int padding, int maximumAtlasSize)
    {
      return PackTextures(textures, padding, maximumAtlasSize, false);
    }

    public Rect[] PackTextures(Texture2D[] textures, int padding)
    {
      return PackTextures(textures, padding, 2048, false);
    }
  }

  public sealed partial class Cubemap
  {
    public Cubemap(int size, TextureFormat format, bool mipmap) { Internal_Create(this, size, format, mipmap); }

    public Color[] GetPixels(CubemapFace face) { return GetPixels(face, 0); }
    public void SetPixels(Color[] colors, CubemapFace face) { SetPixels(colors, face, 0); }
    public void Apply() { Apply(true); }
  }

  // A render texture's colour or depth buffer as targets take it.
  [StructLayout(LayoutKind.Sequential)]
  public struct RenderBuffer
  {
    internal RenderTexture m_RenderTexture;
    internal IntPtr m_BufferPtr;
  }

  public sealed partial class RenderTexture
  {
    public RenderTexture(int width, int height, int depth, RenderTextureFormat format, RenderTextureReadWrite readWrite)
    {
      Internal_CreateRenderTexture(this);
      this.width = width;
      this.height = height;
      this.depth = depth;
      this.format = format;
      bool sRGB = readWrite == RenderTextureReadWrite.sRGB;
      if (readWrite == RenderTextureReadWrite.Default)
        sRGB = QualitySettings.activeColorSpace == ColorSpace.Linear;
      Internal_SetSRGBReadWrite(this, sRGB);
    }
    public RenderTexture(int width, int height, int depth, RenderTextureFormat format)
      : this(width, height, depth, format, RenderTextureReadWrite.Default)
    {
    }
    public RenderTexture(int width, int height, int depth)
      : this(width, height, depth, RenderTextureFormat.Default, RenderTextureReadWrite.Default)
    {
    }

    public override int width { get { return Internal_GetWidth(this); } set { Internal_SetWidth(this, value); } }
    public override int height { get { return Internal_GetHeight(this); } set { Internal_SetHeight(this, value); } }

    public RenderBuffer colorBuffer
    {
      get
      {
        RenderBuffer buffer;
        GetColorBuffer(out buffer);
        return buffer;
      }
    }
    public RenderBuffer depthBuffer
    {
      get
      {
        RenderBuffer buffer;
        GetDepthBuffer(out buffer);
        return buffer;
      }
    }

    public Vector2 GetTexelOffset()
    {
      Vector2 offset;
      Internal_GetTexelOffset(this, out offset);
      return offset;
    }

    public static RenderTexture GetTemporary(int width, int height, int depthBuffer, RenderTextureFormat format)
    {
      return GetTemporary(width, height, depthBuffer, format, RenderTextureReadWrite.Default);
    }
    public static RenderTexture GetTemporary(int width, int height, int depthBuffer)
    {
      return GetTemporary(width, height, depthBuffer, RenderTextureFormat.Default, RenderTextureReadWrite.Default);
    }
    public static RenderTexture GetTemporary(int width, int height)
    {
      return GetTemporary(width, height, 0, RenderTextureFormat.Default, RenderTextureReadWrite.Default);
    }
  }
}
