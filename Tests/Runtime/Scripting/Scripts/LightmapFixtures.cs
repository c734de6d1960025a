// Test scripts of the lightmap settings, light probes and occlusion
// component bindings: each answer as text for the native test to compare.
using System;
using BrimoEngine;
using static BrimoTests.FixtureText;

namespace BrimoTests
{
  public static class LightmapFixtures
  {
    static string Outcome(Action call)
    {
      try
      {
        call();
        return "ran";
      }
      catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
    }

    static string Name(Texture2D texture) { return texture == null ? "null" : texture.name; }

    public static string Lightmaps(Texture2D far, Texture2D near)
    {
      LightmapData first = new LightmapData();
      first.lightmapFar = far;
      first.lightmapNear = near;
      LightmapData second = new LightmapData();
      second.lightmapNear = far;
      LightmapSettings.lightmaps = new LightmapData[] { first, second };
      LightmapData[] read = LightmapSettings.lightmaps;
      string text = read.Length + " " + Name(read[0].lightmapFar) + "/" + Name(read[0].lightmapNear) + " " +
                    Name(read[1].lightmapFar) + "/" + Name(read[1].lightmapNear);
      string nullArray = Outcome(() => LightmapSettings.lightmaps = null);
      string nullElement = Outcome(() => LightmapSettings.lightmaps = new LightmapData[] { first, null });
      text += "; " + nullArray + "; " + nullElement + "; " + LightmapSettings.lightmaps.Length;
      LightmapSettings.lightmaps = new LightmapData[0];
      text += " " + LightmapSettings.lightmaps.Length;
      LightmapSettings.lightmapsMode = LightmapsMode.Directional;
      ColorSpace space = LightmapSettings.bakedColorSpace;
      LightmapSettings.bakedColorSpace = ColorSpace.Linear;
      text += "; " + LightmapSettings.lightmapsMode + " " + space + " " + LightmapSettings.bakedColorSpace;
      return text;
    }

    public static string Probes(LightProbes probes)
    {
      LightmapSettings.lightProbes = probes;
      string text = (LightmapSettings.lightProbes == probes) + " " + probes.count + " " + probes.cellCount + " " +
                    probes.positions.Length + " " + V(probes.positions[1]) + " " + probes.coefficients.Length + " " +
                    F(probes.coefficients[27]);
      float[] coefficients = probes.coefficients;
      coefficients[27] = 5;
      probes.coefficients = coefficients;
      text += " " + F(probes.coefficients[27]);
      string shortSet = Outcome(() => probes.coefficients = new float[53]);
      float[] output = new float[27];
      for (int i = 0; i < output.Length; ++i)
        output[i] = 9;
      string shortGet = Outcome(() => probes.GetInterpolatedLightProbe(new Vector3(0, 0, 0), null, new float[26]));
      probes.GetInterpolatedLightProbe(new Vector3(0, 0, 0), null, output);
      float sum = 0;
      foreach (float value in output)
        sum += Math.Abs(value);
      LightmapSettings.lightProbes = null;
      return text + "; " + shortSet + "; " + shortGet + "; " + F(sum) + " " + (LightmapSettings.lightProbes == null) + " " +
             F(probes.coefficients[27]);
    }

    public static string Occlusion(OcclusionArea area, OcclusionPortal portal)
    {
      area.center = new Vector3(1, 2, 3);
      area.size = new Vector3(4, 5, 6);
      bool wasOpen = portal.open;
      portal.open = false;
      return V(area.center) + " " + V(area.size) + " " + wasOpen + " " + portal.open;
    }

    public static string Destroyed(OcclusionArea area, OcclusionPortal portal, LightProbes probes)
    {
      return Outcome(() => area.center = new Vector3(1, 1, 1)) + " | " + Outcome(() => portal.open.ToString()) + " | " +
             Outcome(() => probes.count.ToString());
    }
  }
}
