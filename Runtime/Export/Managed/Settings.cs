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
}
