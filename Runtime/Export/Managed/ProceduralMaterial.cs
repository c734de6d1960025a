// Procedural materials as scripts see them: the kinds of generator input,
// the cache sizes and the share of the processors generation may use.
namespace BrimoEngine
{
  public enum ProceduralPropertyType
  {
    Boolean = 0,
    Float = 1,
    Vector2 = 2,
    Vector3 = 3,
    Vector4 = 4,
    Color3 = 5,
    Color4 = 6,
    Enum = 7,
    Texture = 8
  }

  public enum ProceduralCacheSize
  {
    Tiny = 0,
    Medium = 1,
    Heavy = 2,
    NoLimit = 3,
    None = 4
  }

  public enum ProceduralProcessorUsage
  {
    Unsupported = 0,
    One = 1,
    Half = 2,
    All = 3
  }

  public sealed partial class ProceduralMaterial : Material {}
}
