// Test scripts of the shader, material and property block bindings: each
// answer as text for the native test to compare.
using System;
using System.Reflection;
using BrimoEngine;
using static BrimoTests.FixtureText;

namespace BrimoTests
{
  public static class ShaderFixtures
  {
    static string C(Color c) { return "(" + F(c.r) + " " + F(c.g) + " " + F(c.b) + " " + F(c.a) + ")"; }
    static string V2(Vector2 v) { return "(" + F(v.x) + " " + F(v.y) + ")"; }

    // "raised" when the call raised NullReferenceException, else "ran".
    static string Raises(Action call)
    {
      try
      {
        call();
        return "ran";
      }
      catch (NullReferenceException) { return "raised"; }
    }

    static object CallHidden(object target, string method, params object[] arguments)
    {
      Type type = target as Type ?? target.GetType();
      BindingFlags flags = BindingFlags.NonPublic | BindingFlags.Public | (target is Type ? BindingFlags.Static : BindingFlags.Instance);
      return type.GetMethod(method, flags).Invoke(target is Type ? null : target, arguments);
    }

    // --- Shader ---------------------------------------------------------------

    public static string ShaderReads(Shader shader)
    {
      shader.maximumLOD = 300;
      int global = Shader.globalMaximumLOD;
      Shader.globalMaximumLOD = 250;
      string text = (Shader.Find("Test/Script") == shader) + " " + (Shader.Find("Test/None") == null) + " " + shader.isSupported + " " +
                    shader.maximumLOD + " " + Shader.globalMaximumLOD + " " + shader.renderQueue;
      Shader.globalMaximumLOD = global;
      return text;
    }

    public static string Globals(Texture texture)
    {
      Shader.SetGlobalTexGenMode("_ScriptNoEnv", TexGenMode.SphereMap);
      Shader.SetGlobalTextureMatrixName("_ScriptNoEnv", "_ScriptMatrix");
      Shader.SetGlobalColor("_ScriptColor", new Color(0.5f, 0.25f, 2, 1));
      Shader.SetGlobalVector("_ScriptVector", new Vector4(1, 2, 3, 4));
      Shader.SetGlobalFloat("_ScriptFloat", 1.5f);
      Matrix4x4 matrix = new Matrix4x4();
      matrix.m03 = 7;
      Shader.SetGlobalMatrix("_ScriptMatrix", matrix);
      Shader.SetGlobalTexture("_ScriptTex", texture);
      Shader.SetGlobalTexGenMode("_ScriptTex", TexGenMode.EyeLinear);
      Shader.SetGlobalTexGenMode("_ScriptTex", (TexGenMode)6);
      Shader.SetGlobalTextureMatrixName("_ScriptTex", "_ScriptMatrix");
      Shader.EnableKeyword("SCRIPT_ON");
      Shader.EnableKeyword("SCRIPT_OFF");
      Shader.DisableKeyword("SCRIPT_OFF");
      Shader.WarmupAllShaders();
      return "done";
    }

    // --- Material -------------------------------------------------------------

    public static string MaterialValues(Shader shader, Texture texture)
    {
      Material material = new Material(shader);
      material.SetColor("_Color", new Color(0.25f, 0.5f, 0.75f, 1));
      material.SetFloat("_Gloss", 0.75f);
      Matrix4x4 matrix = new Matrix4x4();
      matrix.m13 = 3;
      material.SetMatrix("_Look", matrix);
      material.SetTexture("_MainTex", texture);
      material.SetTextureOffset("_MainTex", new Vector2(0.5f, 0.25f));
      material.SetTextureScale("_MainTex", new Vector2(2, 3));
      Vector2 pivot = (Vector2)CallHidden(material, "GetTexturePivot", "_MainTex");
      return C(material.GetColor("_Color")) + " " + C(material.color) + " " + F(material.GetFloat("_Gloss")) + " " +
             F(material.GetMatrix("_Look").m13) + " " + (material.GetTexture("_MainTex") == texture) + " " + (material.mainTexture == texture) + " " +
             V2(material.GetTextureOffset("_MainTex")) + " " + V2(material.GetTextureScale("_MainTex")) + " " + V2(pivot) + " " +
             material.HasProperty("_Gloss") + " " + material.HasProperty("_None") + " " + material.GetTag("Kind", false) + " " +
             material.GetTag("Other", false, "none") + " " + material.GetTag("Other", true, "none") + " " + material.passCount + " " +
             material.renderQueue + " " + (material.shader == shader);
    }

    public static string Neutral(Shader shader)
    {
      Material material = new Material(shader);
      Matrix4x4 identity = material.GetMatrix("_None");
      return C(material.GetColor("_None")) + " " + F(material.GetFloat("_None")) + " " + F(identity.m00) + F(identity.m11) + F(identity.m01) + " " +
             (material.GetTexture("_None") == null) + " " + V2(material.GetTextureOffset("_None")) + " " + V2(material.GetTextureScale("_None")) + " " +
             V2((Vector2)CallHidden(material, "GetTexturePivot", "_None"));
    }

    // Copies and text-made materials, and the queue a script sets.
    public static string Copies(Shader shader, Shader other)
    {
      Material source = new Material(shader);
      source.SetFloat("_Gloss", 0.5f);
      Material copy = new Material(source);
      Material target = new Material(other);
      target.CopyPropertiesFromMaterial(source);
      string copied = F(target.GetFloat("_Gloss"));
      Material fromText = new Material("Shader \"Test/FromText\" { SubShader { Pass { Color (1,0,0,1) } } }");
      target.renderQueue = 1234;
      target.shader = shader;
      string queue = target.renderQueue + " " + (target.shader == shader);
      target.shader = null;
      return F(copy.GetFloat("_Gloss")) + " " + (copy.shader == shader) + " " + copied + " " +
             fromText.shader.name + " " + fromText.passCount + " " + queue + " " + target.renderQueue + " " + (target.shader != null);
    }

    public static Material FromText(string text) { return new Material(text); }

    public static string Lerp(Shader shader, float t)
    {
      Material start = new Material(shader);
      start.SetFloat("_Gloss", 1);
      start.SetColor("_Color", new Color(0, 0, 0, 0));
      Material end = new Material(shader);
      end.SetFloat("_Gloss", 3);
      end.SetColor("_Color", new Color(1, 1, 1, 1));
      Material blend = new Material(shader);
      blend.Lerp(start, end, t);
      return F(blend.GetFloat("_Gloss")) + " " + C(blend.GetColor("_Color"));
    }

    public static string SetPass(Material material, int pass) { return material.SetPass(pass).ToString(); }

    // --- Property ids and keywords --------------------------------------------

    public static string PropertyIds()
    {
      string longName = new string('p', 300);
      return (Shader.PropertyToID("_Twice") == Shader.PropertyToID("_Twice")) + " " + Shader.PropertyToID(null) + " " +
             (Shader.PropertyToID(longName) == Shader.PropertyToID(new string('p', 300))) + " " + (Shader.PropertyToID(longName) >= 0) + " " +
             (Shader.PropertyToID(longName) != Shader.PropertyToID(new string('p', 299)));
    }

    public static string Keyword(string name, bool enable)
    {
      if (enable)
        Shader.EnableKeyword(name);
      else
        Shader.DisableKeyword(name);
      return "done";
    }

    // --- Property blocks ------------------------------------------------------

    public static MaterialPropertyBlock Block()
    {
      MaterialPropertyBlock block = new MaterialPropertyBlock();
      block.AddFloat("_BlockFloat", 0.5f);
      block.AddVector(Shader.PropertyToID("_BlockVector"), new Vector4(1, 2, 3, 4));
      block.AddColor("_BlockColor", new Color(0.5f, 0.25f, 0.125f, 1));
      Matrix4x4 matrix = new Matrix4x4();
      matrix.m30 = 9;
      block.AddMatrix("_BlockMatrix", matrix);
      return block;
    }

    public static string ClearBlock(MaterialPropertyBlock block)
    {
      block.Clear();
      return "done";
    }

    // --- What scripts may not do ----------------------------------------------

    public static string Mistakes(Texture destroyedTexture, Material destroyedMaterial, Shader shader)
    {
      Material material = new Material(shader);
      MaterialPropertyBlock disposed = new MaterialPropertyBlock();
      CallHidden(disposed, "DestroyBlock");
      return Raises(() => Shader.SetGlobalTexture("_ScriptTex", destroyedTexture)) + " " +
             Raises(() => Shader.SetGlobalTexture("_ScriptTex", null)) + " " +
             Raises(() => new Material((Shader)null)) + " " +
             Raises(() => new Material((Material)null)) + " " +
             Raises(() => new Material(destroyedMaterial)) + " " +
             Raises(() => material.Lerp(material, destroyedMaterial, 0.5f)) + " " +
             Raises(() => destroyedMaterial.SetFloat("_Gloss", 1)) + " " +
             Raises(() => disposed.AddFloat("_A", 1)) + " " +
             Raises(() => disposed.AddColor("_A", new Color(1, 1, 1, 1))) + " " +
             Raises(() => disposed.Clear()) + " " +
             Raises(() => material.CopyPropertiesFromMaterial(null)) + " " +
             Raises(() => material.CopyPropertiesFromMaterial(destroyedMaterial));
    }

    public static string FindBuiltin(string name)
    {
      Shader found = (Shader)CallHidden(typeof(Shader), "FindBuiltin", name);
      Shader mapped = Shader.Find("Diffuse");
      return (found == null ? "null" : found.name) + " " + (mapped == null ? "null" : mapped.name) + " " + (found == mapped);
    }
  }
}
