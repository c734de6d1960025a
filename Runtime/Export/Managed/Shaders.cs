// The script side of shaders, materials and property blocks beyond their
// internal calls: the constructors, the name forms of the calls that take
// ids, and the properties that name a well-known shader property.
using System;
using System.Runtime.InteropServices;

namespace BrimoEngine
{
  // How a texture's coordinates are made when a shader does not give them.
  public enum TexGenMode
  {
    None = 0,
    SphereMap = 1,
    Object = 2,
    EyeLinear = 3,
    CubeReflect = 4,
    CubeNormal = 5
  }

  public sealed partial class Shader
  {
    public static void SetGlobalVector(string propertyName, Vector4 vector)
    {
      SetGlobalColor(propertyName, new Color(vector.x, vector.y, vector.z, vector.w));
    }
  }

  public partial class Material
  {
    // Engine-made wrappers and subclasses come without a native material of their own.
    internal Material() {}
    public Material(string contents) { Internal_CreateWithString(this, contents); }
    public Material(Shader shader) { Internal_CreateWithShader(this, shader); }
    public Material(Material source) { Internal_CreateWithMaterial(this, source); }

    public Color color { get { return GetColor("_Color"); } set { SetColor("_Color", value); } }
    public Texture mainTexture { get { return GetTexture("_MainTex"); } set { SetTexture("_MainTex", value); } }
    public Vector2 mainTextureOffset
    {
      get { return GetTextureOffset("_MainTex"); }
      set { SetTextureOffset("_MainTex", value); }
    }
    public Vector2 mainTextureScale
    {
      get { return GetTextureScale("_MainTex"); }
      set { SetTextureScale("_MainTex", value); }
    }

    public void SetVector(string propertyName, Vector4 vector)
    {
      SetColor(propertyName, new Color(vector.x, vector.y, vector.z, vector.w));
    }

    public Vector4 GetVector(string propertyName)
    {
      Color value = GetColor(propertyName);
      return new Vector4(value.r, value.g, value.b, value.a);
    }

    public Vector2 GetTextureOffset(string propertyName)
    {
      Vector2 offset;
      Internal_GetTextureOffset(this, propertyName, out offset);
      return offset;
    }

    public Vector2 GetTextureScale(string propertyName)
    {
      Vector2 scale;
      Internal_GetTextureScale(this, propertyName, out scale);
      return scale;
    }

    internal Vector2 GetTexturePivot(string propertyName)
    {
      Vector2 pivot;
      Internal_GetTexturePivot(this, propertyName, out pivot);
      return pivot;
    }

    public string GetTag(string tag, bool searchFallbacks) { return GetTag(tag, searchFallbacks, ""); }
  }

  // A record of shader values for one draw; the native record lives until
  // the finalizer lets go of it.
  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class MaterialPropertyBlock
  {
    internal IntPtr m_Ptr;

    public MaterialPropertyBlock() { InitBlock(); }
    ~MaterialPropertyBlock() { DestroyBlock(); }

    public void AddFloat(string name, float value) { AddFloat(Shader.PropertyToID(name), value); }
    public void AddVector(string name, Vector4 value) { AddVector(Shader.PropertyToID(name), value); }
    public void AddColor(string name, Color value) { AddColor(Shader.PropertyToID(name), value); }
    public void AddMatrix(string name, Matrix4x4 value) { AddMatrix(Shader.PropertyToID(name), value); }
  }
}
