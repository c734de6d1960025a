// The light and render settings API as scripts use it: each probe answers one
// line of text with what the calls reported, or the exception's type.
using System;
using BrimoEngine;
using static BrimoTests.FixtureText;

namespace BrimoTests
{
  public static class LightFixtures
  {
    public static string Configure(Light light)
    {
      light.type = LightType.Spot;
      light.color = new Color(0.25f, 0.5f, 0.75f, 1);
      light.intensity = 9;
      light.range = -5;
      light.spotAngle = 200;
      light.shadows = LightShadows.Soft;
      light.shadowStrength = 2;
      light.renderMode = LightRenderMode.NotImportant;
      light.cullingMask = 6;
      return light.type + " " + F(light.color.g) + " " + F(light.intensity) + " " + F(light.range) + " " +
             F(light.spotAngle) + " " + light.shadows + " " + F(light.shadowStrength) + " " + light.renderMode + " " +
             light.cullingMask + " " + (light.cookie == null);
    }

    // The flare set and read back (the same object or not), then the pixel
    // light count read, set to 2 and read through the quality settings.
    public static string SetFlare(Light light, Flare flare)
    {
      light.flare = flare;
      string read = (light.flare == flare) + " " + Light.pixelLightCount;
      Light.pixelLightCount = 2;
      return read + " " + QualitySettings.pixelLightCount;
    }

    public static string FlareIsNull(Light light)
    {
      return (light.flare == null).ToString();
    }

    public static string CountLights(int type, int layer)
    {
      return Light.GetLights((LightType)type, layer).Length.ToString();
    }

    public static string RangeOfDestroyed(Light light)
    {
      try
      {
        return F(light.range);
      }
      catch (Exception e)
      {
        return e.GetType().Name;
      }
    }

    public static string ConfigureSettings()
    {
      RenderSettings.fog = true;
      RenderSettings.fogMode = FogMode.Linear;
      RenderSettings.fogDensity = 0.5f;
      RenderSettings.fogStartDistance = 2;
      RenderSettings.fogEndDistance = 40;
      RenderSettings.fogColor = new Color(1, 0.5f, 0.25f, 1);
      RenderSettings.ambientLight = new Color(0.5f, 0.5f, 0.5f, 1);
      RenderSettings.haloStrength = 0.25f;
      RenderSettings.flareStrength = 3;
      return RenderSettings.fog + " " + RenderSettings.fogMode + " " + F(RenderSettings.fogDensity) + " " +
             F(RenderSettings.fogStartDistance) + " " + F(RenderSettings.fogEndDistance) + " " +
             F(RenderSettings.fogColor.g) + " " + F(RenderSettings.ambientLight.r) + " " +
             F(RenderSettings.haloStrength) + " " + F(RenderSettings.flareStrength) + " " + (RenderSettings.skybox == null);
    }
  }
}
