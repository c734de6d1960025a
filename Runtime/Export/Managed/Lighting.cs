// The enumerations of lights and render settings; the classes themselves are
// declared with the engine objects and the generated internal calls.
namespace BrimoEngine
{
  public enum LightType
  {
    Spot = 0,
    Directional = 1,
    Point = 2,
    Area = 3
  }

  public enum LightShadows
  {
    None = 0,
    Hard = 1,
    Soft = 2
  }

  public enum LightRenderMode
  {
    Auto = 0,
    Important = 1,
    NotImportant = 2
  }

  public enum FogMode
  {
    Linear = 1,
    Exponential = 2,
    ExponentialSquared = 3
  }
}
