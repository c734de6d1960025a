// The physics API as scripts see it: the overloads that fill in default
// distances, layer masks and force modes around the engine's calls, the
// records a query or a collision hands back, and their enumerations.
using System;
using System.Runtime.CompilerServices;

namespace BrimoEngine
{
  public enum ForceMode
  {
    Force = 0,
    Impulse = 1,
    VelocityChange = 2,
    Acceleration = 5
  }

  // Position freezes on x, y, z, then rotation freezes.
  [Flags]
  public enum RigidbodyConstraints
  {
    None = 0,
    FreezePositionX = 2,
    FreezePositionY = 4,
    FreezePositionZ = 8,
    FreezeRotationX = 16,
    FreezeRotationY = 32,
    FreezeRotationZ = 64,
    FreezePosition = 14,
    FreezeRotation = 112,
    FreezeAll = 126
  }

  public enum RigidbodyInterpolation
  {
    None = 0,
    Interpolate = 1,
    Extrapolate = 2
  }

  public enum CollisionDetectionMode
  {
    Discrete = 0,
    Continuous = 1,
    ContinuousDynamic = 2
  }

  public enum PhysicMaterialCombine
  {
    Average = 0,
    Multiply = 1,
    Minimum = 2,
    Maximum = 3
  }

  public partial class Physics
  {
    public const int kIgnoreRaycastLayer = 1 << 2;
    public const int kDefaultRaycastLayers = ~kIgnoreRaycastLayer;
    public const int kAllLayers = ~0;

    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern bool INTERNAL_CALL_Internal_Raycast(ref Vector3 origin, ref Vector3 direction, out RaycastHit hitInfo, float distance,
                                                              int layerMask);
    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern bool INTERNAL_CALL_Internal_CapsuleCast(ref Vector3 point1, ref Vector3 point2, float radius, ref Vector3 direction,
                                                                  out RaycastHit hitInfo, float distance, int layerMask);

    public static bool Raycast(Vector3 origin, Vector3 direction)
    {
      return Internal_RaycastTest(origin, direction, Mathf.Infinity, kDefaultRaycastLayers);
    }
    public static bool Raycast(Vector3 origin, Vector3 direction, float distance)
    {
      return Internal_RaycastTest(origin, direction, distance, kDefaultRaycastLayers);
    }
    public static bool Raycast(Vector3 origin, Vector3 direction, float distance, int layerMask)
    {
      return Internal_RaycastTest(origin, direction, distance, layerMask);
    }
    public static bool Raycast(Vector3 origin, Vector3 direction, out RaycastHit hitInfo)
    {
      return INTERNAL_CALL_Internal_Raycast(ref origin, ref direction, out hitInfo, Mathf.Infinity, kDefaultRaycastLayers);
    }
    public static bool Raycast(Vector3 origin, Vector3 direction, out RaycastHit hitInfo, float distance)
    {
      return INTERNAL_CALL_Internal_Raycast(ref origin, ref direction, out hitInfo, distance, kDefaultRaycastLayers);
    }
    public static bool Raycast(Vector3 origin, Vector3 direction, out RaycastHit hitInfo, float distance, int layerMask)
    {
      return INTERNAL_CALL_Internal_Raycast(ref origin, ref direction, out hitInfo, distance, layerMask);
    }
    public static bool Raycast(Ray ray, out RaycastHit hitInfo, float distance, int layerMask)
    {
      return Raycast(ray.origin, ray.direction, out hitInfo, distance, layerMask);
    }
    public static bool Raycast(Ray ray, out RaycastHit hitInfo)
    {
      return Raycast(ray.origin, ray.direction, out hitInfo, Mathf.Infinity, kDefaultRaycastLayers);
    }
    public static RaycastHit[] RaycastAll(Vector3 origin, Vector3 direction)
    {
      return RaycastAll(origin, direction, Mathf.Infinity, kDefaultRaycastLayers);
    }
    public static RaycastHit[] RaycastAll(Vector3 origin, Vector3 direction, float distance)
    {
      return RaycastAll(origin, direction, distance, kDefaultRaycastLayers);
    }
    public static RaycastHit[] RaycastAll(Ray ray, float distance, int layerMask)
    {
      return RaycastAll(ray.origin, ray.direction, distance, layerMask);
    }
    public static bool CapsuleCast(Vector3 point1, Vector3 point2, float radius, Vector3 direction, out RaycastHit hitInfo, float distance,
                                   int layerMask)
    {
      return INTERNAL_CALL_Internal_CapsuleCast(ref point1, ref point2, radius, ref direction, out hitInfo, distance, layerMask);
    }
    public static bool CapsuleCast(Vector3 point1, Vector3 point2, float radius, Vector3 direction, out RaycastHit hitInfo)
    {
      return CapsuleCast(point1, point2, radius, direction, out hitInfo, Mathf.Infinity, kDefaultRaycastLayers);
    }
    public static RaycastHit[] CapsuleCastAll(Vector3 point1, Vector3 point2, float radius, Vector3 direction)
    {
      return CapsuleCastAll(point1, point2, radius, direction, Mathf.Infinity, kDefaultRaycastLayers);
    }
    public static bool SphereCast(Vector3 origin, float radius, Vector3 direction, out RaycastHit hitInfo, float distance, int layerMask)
    {
      return CapsuleCast(origin, origin, radius, direction, out hitInfo, distance, layerMask);
    }
    public static RaycastHit[] SphereCastAll(Vector3 origin, float radius, Vector3 direction, float distance, int layerMask)
    {
      return CapsuleCastAll(origin, origin, radius, direction, distance, layerMask);
    }
    public static Collider[] OverlapSphere(Vector3 position, float radius)
    {
      return OverlapSphere(position, radius, kAllLayers);
    }
    public static bool CheckSphere(Vector3 position, float radius)
    {
      return CheckSphere(position, radius, kDefaultRaycastLayers);
    }
    public static bool CheckCapsule(Vector3 start, Vector3 end, float radius)
    {
      return CheckCapsule(start, end, radius, kDefaultRaycastLayers);
    }
    public static void IgnoreCollision(Collider collider1, Collider collider2)
    {
      IgnoreCollision(collider1, collider2, true);
    }
    public static void IgnoreLayerCollision(int layer1, int layer2)
    {
      IgnoreLayerCollision(layer1, layer2, true);
    }
  }

  public partial struct RaycastHit
  {
    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern void INTERNAL_CALL_CalculateRaycastTexCoord(out Vector2 output, Collider col, ref Vector2 uv, ref Vector3 point,
                                                                      int face, int index);
    Vector2 TexCoord(int channel)
    {
      Vector2 coord;
      INTERNAL_CALL_CalculateRaycastTexCoord(out coord, m_Collider, ref m_UV, ref m_Point, m_FaceID, channel);
      return coord;
    }

    public Vector3 point { get { return m_Point; } set { m_Point = value; } }
    public Vector3 normal { get { return m_Normal; } set { m_Normal = value; } }
    public Vector3 barycentricCoordinate { get { return new Vector3(1.0f - (m_UV.y + m_UV.x), m_UV.x, m_UV.y); } }
    public float distance { get { return m_Distance; } set { m_Distance = value; } }
    public int triangleIndex { get { return m_FaceID; } }
    public Vector2 textureCoord { get { return TexCoord(0); } }
    public Vector2 textureCoord2 { get { return TexCoord(1); } }
    public Collider collider { get { return m_Collider; } }
    public Rigidbody rigidbody { get { return m_Collider != null ? m_Collider.attachedRigidbody : null; } }
    public Transform transform
    {
      get
      {
        Rigidbody body = rigidbody;
        if (body != null)
          return body.transform;
        return m_Collider != null ? m_Collider.transform : null;
      }
    }
  }

  public partial struct ContactPoint
  {
    public Vector3 point { get { return m_Point; } }
    public Vector3 normal { get { return m_Normal; } }
    public Collider thisCollider { get { return m_ThisCollider; } }
    public Collider otherCollider { get { return m_OtherCollider; } }
  }

  // What a collision message hands a script: the other side as it was when
  // the message went out.
  public partial class Collision
  {
    public Vector3 relativeVelocity { get { return m_RelativeVelocity; } }
    public Rigidbody rigidbody { get { return m_Rigidbody; } }
    public Collider collider { get { return m_Collider; } }
    public Transform transform
    {
      get
      {
        if (m_Rigidbody != null)
          return m_Rigidbody.transform;
        return m_Collider != null ? m_Collider.transform : null;
      }
    }
    public GameObject gameObject
    {
      get
      {
        if (m_Rigidbody != null)
          return m_Rigidbody.gameObject;
        return m_Collider != null ? m_Collider.gameObject : null;
      }
    }
    public ContactPoint[] contacts { get { return m_Contacts; } }
  }

  public sealed partial class Rigidbody
  {
    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern bool INTERNAL_CALL_SweepTest(Rigidbody self, ref Vector3 direction, out RaycastHit hitInfo, float distance);

    public bool SweepTest(Vector3 direction, out RaycastHit hitInfo, float distance)
    {
      return INTERNAL_CALL_SweepTest(this, ref direction, out hitInfo, distance);
    }
    public bool SweepTest(Vector3 direction, out RaycastHit hitInfo)
    {
      return SweepTest(direction, out hitInfo, Mathf.Infinity);
    }
    public RaycastHit[] SweepTestAll(Vector3 direction)
    {
      return SweepTestAll(direction, Mathf.Infinity);
    }
    public void AddForce(Vector3 force) { AddForce(force, ForceMode.Force); }
    public void AddForce(float x, float y, float z) { AddForce(new Vector3(x, y, z), ForceMode.Force); }
    public void AddRelativeForce(Vector3 force) { AddRelativeForce(force, ForceMode.Force); }
    public void AddTorque(Vector3 torque) { AddTorque(torque, ForceMode.Force); }
    public void AddRelativeTorque(Vector3 torque) { AddRelativeTorque(torque, ForceMode.Force); }
    public void AddForceAtPosition(Vector3 force, Vector3 position) { AddForceAtPosition(force, position, ForceMode.Force); }
    public void AddExplosionForce(float explosionForce, Vector3 explosionPosition, float explosionRadius)
    {
      AddExplosionForce(explosionForce, explosionPosition, explosionRadius, 0.0f, ForceMode.Force);
    }
  }

  public partial class Collider
  {
    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern bool INTERNAL_CALL_Internal_Raycast(Collider self, ref Ray ray, out RaycastHit hitInfo, float distance);

    public bool Raycast(Ray ray, out RaycastHit hitInfo, float distance)
    {
      return INTERNAL_CALL_Internal_Raycast(this, ref ray, out hitInfo, distance);
    }
  }

  public sealed partial class PhysicMaterial
  {
    public PhysicMaterial() { Internal_CreateDynamicsMaterial(this, null); }
    public PhysicMaterial(string name) { Internal_CreateDynamicsMaterial(this, name); }
  }
}
