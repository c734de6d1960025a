// Test scripts of the texture, 2D texture, cubemap and render texture
// bindings: each answer as text for the native test to compare.
using System;
using BrimoEngine;
using static BrimoTests.FixtureText;

namespace BrimoTests
{
  public static class TextureFixtures
  {
    static string C(Color c) { return "(" + F(c.r) + " " + F(c.g) + " " + F(c.b) + " " + F(c.a) + ")"; }
    static string C32(Color32 c) { return "(" + c.r + " " + c.g + " " + c.b + " " + c.a + ")"; }
    static string V2(Vector2 v) { return "(" + F(v.x) + " " + F(v.y) + ")"; }

    // A render buffer's fields are the engine's own.
    static object BufferField(RenderBuffer buffer, string name)
    {
      return typeof(RenderBuffer).GetField(name, System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance)
        .GetValue(buffer);
    }
    static RenderTexture BufferTexture(RenderBuffer buffer) { return (RenderTexture)BufferField(buffer, "m_RenderTexture"); }
    static IntPtr Pointer(RenderBuffer buffer) { return (IntPtr)BufferField(buffer, "m_BufferPtr"); }

    // The exception's class and message, or "ran".
    static string Outcome(Action call)
    {
      try
      {
        call();
        return "ran";
      }
      catch (System.Reflection.TargetInvocationException e) { return e.InnerException.GetType().Name + ": " + e.InnerException.Message; }
      catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
    }

    // --- Texture and Texture2D ------------------------------------------------

    public static string Settings()
    {
      Texture2D texture = new Texture2D(4, 8, TextureFormat.RGBA32, false);
      texture.filterMode = FilterMode.Point;
      texture.anisoLevel = 3;
      texture.wrapMode = TextureWrapMode.Clamp;
      texture.mipMapBias = 0.5f;
      string text = texture.width + " " + texture.height + " " + texture.filterMode + " " + texture.anisoLevel + " " +
                    texture.wrapMode + " " + F(texture.mipMapBias) + " " + V2(texture.texelSize) + " " +
                    texture.mipmapCount + " " + texture.format;
      Texture2D mipped = new Texture2D(8, 4);
      text += "; " + mipped.mipmapCount + " " + mipped.format;
      DestroyAll(texture, mipped);
      return text;
    }

    public static string Pixels()
    {
      Texture2D texture = new Texture2D(4, 4, TextureFormat.RGBA32, true);
      texture.SetPixel(1, 2, new Color(1, 0, 0, 1));
      string single = C(texture.GetPixel(1, 2)) + " " + C(texture.GetPixelBilinear(0.25f, 0.5f));
      texture.SetPixels(0, 0, 2, 1, new Color[] { new Color(0, 1, 0, 1), new Color(0, 0, 1, 1) });
      Color[] block = texture.GetPixels(0, 0, 2, 1);
      string blocks = block.Length + " " + C(block[0]) + " " + C(block[1]) + " " + texture.GetPixels().Length;
      Color32[] all = texture.GetPixels32();
      all[15] = new Color32(8, 4, 12, 16);
      texture.SetPixels32(all);
      Color32[] level1 = texture.GetPixels32(1);
      string thirtyTwo = all.Length + " " + C32(texture.GetPixels32()[15]) + " " + level1.Length;
      texture.Apply();
      int id = texture.GetNativeTextureID();
      string after = C32(texture.GetPixels32(1)[3]) + " " + (id != 0);
      DestroyAll(texture);
      return single + "; " + blocks + "; " + thirtyTwo + "; " + after;
    }

    public static string ResizeCompressEncode()
    {
      Texture2D texture = new Texture2D(4, 4, TextureFormat.RGBA32, false);
      string resized = texture.Resize(8, 2) + " " + texture.width + "x" + texture.height + " " + texture.format;
      resized += " " + texture.Resize(2, 2, TextureFormat.ARGB32, true) + " " + texture.mipmapCount + " " + texture.format;
      byte[] png = texture.EncodeToPNG();
      string encoded = png != null && png.Length > 8 && png[1] == (byte)'P' ? "png" : "none";
      texture.Compress(false);
      string compressed = texture.format.ToString();
      Texture2D loaded = new Texture2D(2, 2);
      string loadedText = loaded.LoadImage(png) + " " + loaded.width + " " + loaded.LoadImage(new byte[] { 1, 2, 3 }) + " " +
                          loaded.width + " " + loaded.format;
      DestroyAll(texture, loaded);
      return resized + "; " + encoded + "; " + compressed + "; " + loadedText;
    }

    // Reads the screen (or the active render texture) into a new texture.
    public static string ReadPixels(float x, float y, float width, float height)
    {
      Texture2D texture = new Texture2D(128, 128, TextureFormat.ARGB32, false);
      string outcome = Outcome(() => texture.ReadPixels(new Rect(x, y, width, height), 0, 0, false));
      DestroyAll(texture);
      return outcome;
    }

    public static string ReadPixelsInto(Texture2D texture)
    {
      return Outcome(() => texture.ReadPixels(new Rect(0, 0, texture.width, texture.height), 0, 0, false));
    }

    public static string EncodeToPNG(Texture2D texture, out byte[] bytes)
    {
      byte[] encoded = null;
      string outcome = Outcome(() => encoded = texture.EncodeToPNG());
      bytes = encoded;
      return outcome;
    }

    // --- Downloads ---------------------------------------------------------------
    // Each request is disposed on the main thread once used, as a script should:
    // left to the finalizer, it would be released on another thread.

    // A texture from the download, then a read of the screen.
    public static string DownloadedTexture(WWW www)
    {
      Texture2D downloaded = www.texture;
      www.Dispose();
      string outcome = ReadPixels(0, 0, 4, 4);
      DestroyAll(downloaded);
      return outcome;
    }

    public static string ImageIntoTexture(WWW www)
    {
      Texture2D texture = new Texture2D(2, 2);
      www.LoadImageIntoTexture(texture);
      www.Dispose();
      string outcome = ReadPixels(0, 0, 4, 4);
      DestroyAll(texture);
      return outcome;
    }

    // The clip's instance id, or "null".
    public static string OggVorbis(WWW www)
    {
      AudioClip clip = www.oggVorbis;
      www.Dispose();
      return clip == null ? "null" : clip.GetInstanceID().ToString();
    }

    // --- What raises ------------------------------------------------------------

    public static string Unreadable(Texture2D texture)
    {
      return Outcome(() => texture.GetPixel(0, 0)) + " | " + Outcome(() => texture.SetPixels32(new Color32[1])) + " | " +
             Outcome(() => texture.Apply());
    }

    public static string BadCreate(int size, TextureFormat format)
    {
      return Outcome(() => new Texture2D(size, size, format, false));
    }

    public static string BadCubemap(int size)
    {
      return Outcome(() => new Cubemap(size, TextureFormat.RGBA32, false));
    }

    public static string Destroyed(Texture2D texture, Cubemap cubemap, RenderTexture renderTexture)
    {
      return Outcome(() => texture.GetPixel(0, 0)) + " | " + Outcome(() => texture.width.ToString()) + " | " +
             Outcome(() => cubemap.Apply()) + " | " + Outcome(() => renderTexture.Create()) + " | " +
             Outcome(() => renderTexture.depth.ToString());
    }

    public static string ApplyUnreadable(Texture2D texture)
    {
      string applied = Outcome(() => texture.Apply(true, true));
      return applied + " | " + Outcome(() => texture.GetPixel(0, 0));
    }

    public static string GetPixel(Texture2D texture, int x, int y) { return C(texture.GetPixel(x, y)); }
    public static string LevelLength(Texture2D texture, int miplevel) { return texture.GetPixels32(miplevel).Length.ToString(); }
    public static string SetPixels32(Texture2D texture, int count)
    {
      Color32[] colors = new Color32[count];
      for (int i = 0; i < count; ++i)
        colors[i] = new Color32(200, 100, 50, 255);
      return Outcome(() => texture.SetPixels32(colors));
    }
    public static string LoadImage(Texture2D texture, byte[] bytes) { return texture.LoadImage(bytes).ToString(); }
    public static string OverflowingBlock(Texture2D texture)
    {
      return (texture.GetPixels(0, 0, 65536, 65536) == null) + " " + (texture.GetPixels(0, 0, -1, 4) == null);
    }

    // --- Cubemap -----------------------------------------------------------------

    public static string CubemapMembers()
    {
      Cubemap cubemap = new Cubemap(4, TextureFormat.RGBA32, true);
      cubemap.SetPixel(CubemapFace.NegativeY, 1, 1, new Color(0, 0, 1, 1));
      Color[] face = new Color[16];
      for (int i = 0; i < face.Length; ++i)
        face[i] = new Color(1, 0, 0, 1);
      cubemap.SetPixels(face, CubemapFace.PositiveZ);
      cubemap.Apply();
      string text = cubemap.width + " " + cubemap.format + " " + C(cubemap.GetPixel(CubemapFace.NegativeY, 1, 1)) + " " +
                    C(cubemap.GetPixel(CubemapFace.PositiveX, 1, 1)) + " " + cubemap.GetPixels(CubemapFace.PositiveZ).Length +
                    " " + C(cubemap.GetPixels(CubemapFace.PositiveZ, 1)[0]) + " " + cubemap.GetPixels(CubemapFace.PositiveZ, 9).Length;
      DestroyAll(cubemap);
      return text;
    }

    public static string CubemapUnreadable(Cubemap cubemap)
    {
      return Outcome(() => cubemap.SetPixel(CubemapFace.PositiveX, 0, 0, new Color(1, 0, 0, 1))) + " " + C(cubemap.GetPixel(CubemapFace.PositiveX, 0, 0));
    }

    // --- RenderTexture -------------------------------------------------------------

    public static string RenderTextureMembers()
    {
      RenderTexture texture = new RenderTexture(256, 128, 24, RenderTextureFormat.ARGB32);
      string made = texture.width + "x" + texture.height + " " + texture.depth + " " + texture.format + " " + texture.isPowerOfTwo +
                    " " + texture.IsCreated() + " " + texture.isCubemap + " " + texture.useMipMap + " " + texture.sRGB;
      texture.isPowerOfTwo = false;
      texture.width = 100;
      texture.useMipMap = true;
      string changed = texture.isPowerOfTwo + " " + texture.width + " " + texture.useMipMap;
      texture.width = 256;
      RenderBuffer color = texture.colorBuffer;
      RenderBuffer depth = texture.depthBuffer;
      string buffers = texture.IsCreated() + " " + (BufferTexture(color) == texture) + " " + (Pointer(color) != IntPtr.Zero) +
                       " " + (Pointer(depth) != IntPtr.Zero);
      texture.depth = 16;
      texture.format = RenderTextureFormat.Default;
      texture.isCubemap = true;
      string refused = texture.depth + " " + texture.format + " " + texture.isCubemap;
      texture.SetGlobalShaderProperty("_ScriptRT");
      texture.DiscardContents();
      texture.Release();
      string released = texture.IsCreated() + " " + texture.Create() + " " + texture.IsCreated();
      DestroyAll(texture);
      return made + "; " + changed + "; " + buffers + "; " + refused + "; " + released;
    }

    public static string DefaultFormat()
    {
      RenderTexture texture = new RenderTexture(16, 16, 0);
      string text = texture.format + " " + texture.depth;
      DestroyAll(texture);
      return text;
    }

    public static string ActiveAndSwitch()
    {
      RenderTexture texture = new RenderTexture(16, 16, 16, RenderTextureFormat.ARGB32);
      RenderTexture.active = texture;
      string on = (RenderTexture.active == texture) + " " + texture.IsCreated() + " " + RenderTexture.enabled + " " +
                  SystemInfo.supportsRenderTextures + " " + SystemInfo.supportedRenderTargetCount + " " +
                  SystemInfo.SupportsRenderTextureFormat(RenderTextureFormat.ARGB32) + " " +
                  SystemInfo.SupportsRenderTextureFormat((RenderTextureFormat)99);
      RenderTexture.enabled = false;
      string off = (RenderTexture.active == null) + " " + texture.IsCreated() + " " + RenderTexture.enabled + " " +
                   SystemInfo.supportsRenderTextures + " " + SystemInfo.supportedRenderTargetCount + " " + SystemInfo.supportsShadows +
                   " " + SystemInfo.supportsImageEffects + " " + SystemInfo.SupportsRenderTextureFormat(RenderTextureFormat.ARGB32);
      RenderTexture.enabled = true;
      string back = RenderTexture.enabled + " " + texture.Create();
      RenderTexture.active = null;
      DestroyAll(texture);
      return on + "; " + off + "; " + back;
    }

    public static string Temporary()
    {
      RenderTexture first = RenderTexture.GetTemporary(32, 16, 24);
      string text = first.width + "x" + first.height + " " + first.depth + " " + first.format;
      RenderTexture.ReleaseTemporary(first);
      RenderTexture second = RenderTexture.GetTemporary(32, 16, 24);
      text += " " + (first == second);
      RenderTexture.ReleaseTemporary(second);
      RenderTexture.ReleaseTemporary(null);
      return text;
    }

    public static string TexelOffset(int width, int height)
    {
      RenderTexture texture = new RenderTexture(width, height, 0);
      string text = V2(texture.GetTexelOffset()) + " " + Outcome(() => CallTexelOffsetOfNull());
      DestroyAll(texture);
      return text;
    }

    // A null texture reaches the binding only through reflection: the
    // managed form always passes this.
    static void CallTexelOffsetOfNull()
    {
      object[] arguments = new object[] { null, new Vector2(7, 7) };
      typeof(RenderTexture).GetMethod("Internal_GetTexelOffset", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Static)
        .Invoke(null, arguments);
      Vector2 offset = (Vector2)arguments[1];
      if (offset.x != 0 || offset.y != 0)
        throw new Exception("offset " + V2((Vector2)arguments[1]));
    }

    public static string BufferOfDestroyed(RenderTexture texture)
    {
      RenderBuffer color = texture.colorBuffer;
      RenderBuffer depth = texture.depthBuffer;
      return (BufferTexture(color) == null) + " " + (Pointer(color) == IntPtr.Zero) + " " + (Pointer(depth) == IntPtr.Zero);
    }

    static void DestroyAll(params BrimoEngine.Object[] objects)
    {
      foreach (BrimoEngine.Object o in objects)
        BrimoEngine.Object.DestroyImmediate(o);
    }
  }
}
