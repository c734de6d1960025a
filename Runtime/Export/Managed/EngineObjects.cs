// Wrappers of engine objects: one managed class per native class that
// scripts see. A native class without its own managed class is shown to
// scripts as the managed class of its nearest base that has one.
namespace BrimoEngine
{
  public partial class Component : Object {}
  public partial class Behaviour : Component {}
  public partial class MonoBehaviour : Behaviour {}
  public partial class ScriptableObject : Object {}
  public sealed partial class GameObject : Object {}
  public partial class Transform : Component {}
  public sealed partial class Camera : Behaviour {}
  public sealed partial class Light : Behaviour {}
  public sealed partial class Flare : Object {}
  public sealed partial class LensFlare : Behaviour {}
  public sealed partial class LODGroup : Component {}
  public partial class Collider : Component {}
  public sealed partial class BoxCollider : Collider {}
  public sealed partial class SphereCollider : Collider {}
  public sealed partial class CapsuleCollider : Collider {}
  public sealed partial class MeshCollider : Collider {}
  public sealed partial class RaycastCollider : Collider {}
  public sealed partial class CharacterController : Collider {}
  public sealed partial class WheelCollider : Collider {}
  public sealed partial class Rigidbody : Component {}
  public partial class Renderer : Component {}
  public sealed partial class MeshRenderer : Renderer {}
  public sealed partial class SkinnedMeshRenderer : Renderer {}
  public sealed partial class MeshFilter : Component {}
  public sealed partial class TrailRenderer : Renderer {}
  public sealed partial class LineRenderer : Renderer {}
  public sealed partial class Projector : Behaviour {}
  public sealed partial class Skybox : Behaviour {}
  public partial class Texture : Object {}
  public partial class Texture2D : Texture {}
  public sealed partial class RenderTexture : Texture {}
  public sealed partial class Cubemap : Texture {}
  public sealed partial class MovieTexture : Texture {}
  public sealed partial class WebCamTexture : Texture {}
  public partial class Material : Object {}
  public sealed partial class Shader : Object {}
  public sealed partial class Mesh : Object {}
  public partial class TextAsset : Object {}
  public sealed partial class Font : Object {}
  public sealed partial class TextMesh : Component {}
  public sealed partial class AnimationClip : Object {}
  public sealed partial class Animation : Behaviour {}
  public partial class AudioBehaviour : Behaviour {}
  public sealed partial class AudioSource : AudioBehaviour {}
  public sealed partial class AudioListener : AudioBehaviour {}
  public sealed partial class AudioReverbZone : Behaviour {}
  public sealed partial class AudioLowPassFilter : Behaviour {}
  public sealed partial class AudioHighPassFilter : Behaviour {}
  public sealed partial class AudioDistortionFilter : Behaviour {}
  public sealed partial class AudioEchoFilter : Behaviour {}
  public sealed partial class AudioChorusFilter : Behaviour {}
  public sealed partial class AudioReverbFilter : Behaviour {}
  public sealed partial class AudioClip : Object {}
  public partial class GUIElement : Behaviour {}
  public sealed partial class GUIText : GUIElement {}
  public sealed partial class GUITexture : GUIElement {}
  public sealed partial class GUILayer : Behaviour {}
  public sealed partial class NetworkView : Behaviour {}
  public sealed partial class ParticleSystem : Component {}
  public sealed partial class ParticleSystemRenderer : Renderer {}
  public partial class ParticleEmitter : Component {}
  public sealed partial class ParticleAnimator : Component {}
  public sealed partial class ParticleRenderer : Renderer {}
  public sealed partial class ConstantForce : Behaviour {}
  public partial class Joint : Component {}
  public sealed partial class HingeJoint : Joint {}
  public sealed partial class SpringJoint : Joint {}
  public sealed partial class CharacterJoint : Joint {}
  public sealed partial class ConfigurableJoint : Joint {}
  public partial class Cloth : Component {}
  public sealed partial class InteractiveCloth : Cloth {}
  public sealed partial class SkinnedCloth : Cloth {}
  public sealed partial class ClothRenderer : Renderer {}
  public sealed partial class AssetBundle : Object {}
  public sealed partial class TerrainData : Object {}
  public sealed partial class TerrainCollider : Collider {}
  public sealed partial class WindZone : Behaviour {}
  public sealed partial class Tree : Component {}
  public sealed partial class PhysicMaterial : Object {}
  public sealed partial class LightProbeGroup : Component {}
  public sealed partial class LightmapSettings : Object {}
  public sealed partial class LightProbes : Object {}
  public sealed partial class OcclusionArea : Component {}
  public sealed partial class OcclusionPortal : Component {}
  public sealed partial class RenderSettings : Object {}

  public enum PrimitiveType
  {
    Sphere = 0,
    Capsule = 1,
    Cylinder = 2,
    Cube = 3,
    Plane = 4
  }

  public sealed partial class GameObject
  {
    public static GameObject FindWithTag(string tag)
    {
      return FindGameObjectWithTag(tag);
    }

    public GameObject gameObject
    {
      get { return this; }
    }
  }
}
