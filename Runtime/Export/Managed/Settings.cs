// Quality levels and the settings they drive, as scripts see them; the
// externs come from the generated declarations.
namespace BrimoEngine
{
  public enum QualityLevel
  {
    Fastest = 0,
    Fast = 1,
    Simple = 2,
    Good = 3,
    Beautiful = 4,
    Fantastic = 5
  }

  public enum ShadowProjection
  {
    CloseFit = 0,
    StableFit = 1
  }

  public enum BlendWeights
  {
    OneBone = 1,
    TwoBones = 2,
    FourBones = 4
  }

  public enum AnisotropicFiltering
  {
    Disable = 0,
    Enable = 1,
    ForceEnable = 2
  }

  public sealed partial class QualitySettings : Object
  {
    public static void SetQualityLevel(int index)
    {
      SetQualityLevel(index, true);
    }

    public static void IncreaseLevel()
    {
      IncreaseLevel(false);
    }

    public static void DecreaseLevel()
    {
      DecreaseLevel(false);
    }
  }

  public enum LightmapsMode
  {
    Single = 0,
    Dual = 1,
    Directional = 2
  }

  // One lightmap of the level: the far and the near texture.
  public sealed class LightmapData
  {
    internal Texture2D m_Far;
    internal Texture2D m_Near;

    public Texture2D lightmapFar { get { return m_Far; } set { m_Far = value; } }
    public Texture2D lightmapNear { get { return m_Near; } set { m_Near = value; } }
  }
}
