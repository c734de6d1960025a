// Test scripts of the quality settings bindings: each answer as text for the
// native test to compare.
using System;
using BrimoEngine;

namespace BrimoTests
{
  public static class SettingsFixtures
  {
    public static string Names()
    {
      return string.Join(",", QualitySettings.names);
    }

    // Level selection: each step, then the level it left current.
    public static string SelectLevels()
    {
      string text = "";
      QualitySettings.SetQualityLevel(100);
      text += QualitySettings.GetQualityLevel();
      QualitySettings.IncreaseLevel();
      text += "," + QualitySettings.currentLevel;
      QualitySettings.currentLevel = QualityLevel.Fastest;
      text += "," + (int)QualitySettings.currentLevel;
      QualitySettings.DecreaseLevel(true);
      text += "," + QualitySettings.GetQualityLevel();
      QualitySettings.SetQualityLevel(-3, false);
      text += "," + QualitySettings.GetQualityLevel();
      QualitySettings.IncreaseLevel(false);
      text += "," + QualitySettings.GetQualityLevel();
      return text;
    }

    // Clamped properties: the value read back after storing each input.
    public static string Clamps()
    {
      string text = "cascades=";
      foreach (int value in new int[] { 3, 0, 9, 2 })
      {
        QualitySettings.shadowCascades = value;
        text += QualitySettings.shadowCascades + ";";
      }
      text += "projection=";
      foreach (int value in new int[] { 5, -2 })
      {
        QualitySettings.shadowProjection = (ShadowProjection)value;
        text += (int)QualitySettings.shadowProjection + ";";
      }
      QualitySettings.shadowDistance = -4f;
      text += "distance=" + QualitySettings.shadowDistance + ";";
      QualitySettings.pixelLightCount = 7;
      QualitySettings.softVegetation = true;
      text += "lights=" + QualitySettings.pixelLightCount + ";soft=" + QualitySettings.softVegetation + ";";
      QualitySettings.blendWeights = (BlendWeights)3;
      text += "weights=" + QualitySettings.blendWeights + ";";
      QualitySettings.antiAliasing = 3;
      text += "aa=" + QualitySettings.antiAliasing + ";";
      QualitySettings.vSyncCount = 9;
      text += "vsync=" + QualitySettings.vSyncCount;
      return text;
    }

    public static string SetLOD()
    {
      QualitySettings.lodBias = 0.25f;
      QualitySettings.maximumLODLevel = 2;
      return QualitySettings.lodBias + "," + QualitySettings.maximumLODLevel;
    }

    // The texture globals through both classes that show them.
    public static string TextureGlobals()
    {
      QualitySettings.masterTextureLimit = 2;
      Texture.anisotropicFiltering = AnisotropicFiltering.ForceEnable;
      return Texture.masterTextureLimit + "," + QualitySettings.anisotropicFiltering;
    }

    public static string QueuedFrames()
    {
      string text = QualitySettings.maxQueuedFrames.ToString();
      foreach (int value in new int[] { 20, -5, 3 })
      {
        QualitySettings.maxQueuedFrames = value;
        text += "," + QualitySettings.maxQueuedFrames;
      }
      return text;
    }

    public static string ColorSpaces()
    {
      return QualitySettings.desiredColorSpace + "," + QualitySettings.activeColorSpace;
    }
  }
}
