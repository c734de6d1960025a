// Test scripts of the procedural material bindings: inputs read and set by
// name and rebuilt, descriptions, caching, the cache size codes, load-time
// generation, the processor usage, and every instance member of a destroyed
// material.
using System;
using System.Text;
using BrimoEngine;

namespace BrimoTests
{
  public static class ProceduralScriptFixtures
  {
    static string F(float value) { return FixtureText.F(value); }
    static string V(Vector4 v) { return "(" + F(v.x) + " " + F(v.y) + " " + F(v.z) + " " + F(v.w) + ")"; }
    static string C(Color c) { return "(" + F(c.r) + " " + F(c.g) + " " + F(c.b) + " " + F(c.a) + ")"; }

    // Reads and sets of a linked material (inputs "tint", "flagA" at 0.6,
    // "flagB" at 0.5, "choice" of three entries at its second, "picture").
    public static string Inputs(ProceduralMaterial m, Texture2D picture)
    {
      StringBuilder text = new StringBuilder();
      m.SetProceduralFloat("tint", 0.25f);
      m.RebuildTexturesImmediately();
      text.Append(V(m.GetProceduralVector("tint")) + F(m.GetProceduralFloat("tint")) + ";");
      m.SetProceduralVector("tint", new Vector4(0.125f, 9, 9, 9));
      m.RebuildTexturesImmediately();
      text.Append(V(m.GetProceduralVector("tint")) + ";");
      m.SetProceduralColor("tint", new Color(0.75f, 0.5f, 0.5f, 1));
      m.RebuildTexturesImmediately();
      text.Append(C(m.GetProceduralColor("tint")) + ";");
      text.Append(m.GetProceduralBoolean("flagA") + "," + m.GetProceduralBoolean("flagB") + ",");
      m.SetProceduralBoolean("flagB", true);
      m.RebuildTexturesImmediately();
      text.Append(m.GetProceduralBoolean("flagB") + ";");

      text.Append(m.GetProceduralEnum("choice") + ",");
      m.SetProceduralEnum("choice", 3);
      m.SetProceduralEnum("choice", -1);
      m.RebuildTexturesImmediately();
      text.Append(m.GetProceduralEnum("choice") + ",");
      m.SetProceduralEnum("choice", 2);
      m.RebuildTexturesImmediately();
      text.Append(m.GetProceduralEnum("choice") + ";");

      m.SetProceduralTexture("picture", picture);
      m.RebuildTexturesImmediately();
      text.Append((m.GetProceduralTexture("picture") == picture) + ",");
      m.SetProceduralTexture("picture", (Texture2D)null);
      m.RebuildTexturesImmediately();
      text.Append((m.GetProceduralTexture("picture") == null) + ";");

      // An unknown name: neutral answers, and its setters change nothing.
      m.SetProceduralFloat("nope", 3);
      m.SetProceduralEnum("nope", 0);
      m.SetProceduralTexture("nope", picture);
      m.CacheProceduralProperty("nope", true);
      m.RebuildTexturesImmediately();
      text.Append(m.HasProceduralProperty("nope") + "," + m.GetProceduralBoolean("nope") + "," +
                  F(m.GetProceduralFloat("nope")) + "," + V(m.GetProceduralVector("nope")) + "," +
                  C(m.GetProceduralColor("nope")) + "," + m.GetProceduralEnum("nope") + "," +
                  (m.GetProceduralTexture("nope") == null) + "," + m.IsProceduralPropertyCached("nope") + ";");

      text.Append(m.HasProceduralProperty("tint") + ",");
      m.CacheProceduralProperty("tint", true);
      text.Append(m.IsProceduralPropertyCached("tint") + ",");
      m.ClearCache();
      text.Append(m.IsProceduralPropertyCached("tint") + ";");

      m.animationUpdateRate = 7;
      text.Append(m.animationUpdateRate + ";");
      m.SetProceduralFloat("tint", 0.5f);
      m.RebuildTextures();
      text.Append(m.isProcessing + ",");
      m.RebuildTexturesImmediately();
      text.Append(m.isProcessing + ";");
      return text.ToString();
    }

    // A texture that is gone clears an image input, as null does.
    public static string GoneTexture(ProceduralMaterial m, Texture2D picture, Texture2D gone)
    {
      m.SetProceduralTexture("picture", picture);
      m.RebuildTexturesImmediately();
      string text = (m.GetProceduralTexture("picture") == picture) + ",";
      m.SetProceduralTexture("picture", gone);
      m.RebuildTexturesImmediately();
      return text + (m.GetProceduralTexture("picture") == null);
    }

    public static string Retint(ProceduralMaterial m)
    {
      m.SetProceduralFloat("tint", 1);
      m.RebuildTexturesImmediately();
      return F(m.GetProceduralFloat("tint"));
    }

    public static string Descriptions(ProceduralMaterial m)
    {
      StringBuilder text = new StringBuilder();
      foreach (ProceduralPropertyDescription d in m.GetProceduralPropertyDescriptions())
      {
        text.Append(d.name + "," + d.label + "," + d.type + "," + d.hasRange + "," + F(d.minimum) + "," +
                    F(d.maximum) + "," + F(d.step) + "," + string.Join("|", d.enumOptions) + ";");
      }
      return text.ToString();
    }

    // The cache size read back after each code is set.
    public static string CacheSizes(ProceduralMaterial m)
    {
      StringBuilder text = new StringBuilder();
      foreach (int code in new int[] {0, 1, 2, 3, 4, -1})
      {
        m.cacheSize = (ProceduralCacheSize)code;
        text.Append((int)m.cacheSize);
      }
      return text.ToString();
    }

    // Load-time generation set false then true, read after each; then the
    // processor usage and the class's support.
    public static string Settings(ProceduralMaterial m)
    {
      m.isLoadTimeGenerated = false;
      string text = m.isLoadTimeGenerated + ",";
      m.isLoadTimeGenerated = true;
      text += m.isLoadTimeGenerated + ";";
      ProceduralProcessorUsage before = ProceduralMaterial.substanceProcessorUsage;
      ProceduralMaterial.substanceProcessorUsage = ProceduralProcessorUsage.All;
      text += before + "," + ProceduralMaterial.substanceProcessorUsage + "," + ProceduralMaterial.isSupported;
      ProceduralMaterial.substanceProcessorUsage = before;
      ProceduralMaterial.StopRebuilds();
      return text;
    }

    static string Raises(Action call)
    {
      try { call(); } catch (NullReferenceException e) { return "[" + e.Message + "]"; }
      return "none";
    }

    // Every instance member on a destroyed material, the name-taking ones
    // with a null name too: self is resolved first.
    public static string Destroyed(ProceduralMaterial m)
    {
      BrimoEngine.Object.DestroyImmediate(m);
      Action[] calls = {
        () => m.GetProceduralPropertyDescriptions(), () => m.HasProceduralProperty(null),
        () => m.GetProceduralBoolean(null), () => m.SetProceduralBoolean(null, true),
        () => m.GetProceduralFloat("a"), () => m.SetProceduralFloat("a", 1), () => m.GetProceduralVector(null),
        () => m.SetProceduralVector(null, new Vector4()), () => m.GetProceduralColor("a"),
        () => m.SetProceduralColor("a", new Color()), () => m.GetProceduralEnum(null), () => m.SetProceduralEnum(null, 0),
        () => m.GetProceduralTexture("a"), () => m.SetProceduralTexture("a", null),
        () => m.IsProceduralPropertyCached(null), () => m.CacheProceduralProperty(null, true), () => m.ClearCache(),
        () => { ProceduralCacheSize s = m.cacheSize; }, () => m.cacheSize = ProceduralCacheSize.Heavy,
        () => { int r = m.animationUpdateRate; }, () => m.animationUpdateRate = 1, () => m.RebuildTextures(),
        () => m.RebuildTexturesImmediately(), () => { bool b = m.isProcessing; },
        () => { bool b = m.isLoadTimeGenerated; }, () => m.isLoadTimeGenerated = true,
      };
      StringBuilder text = new StringBuilder();
      foreach (Action call in calls)
        text.Append(Raises(call));
      return text.ToString();
    }
  }
}
