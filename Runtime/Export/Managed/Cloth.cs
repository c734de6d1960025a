// The cloth's per-vertex record and the call forms that leave arguments at
// their usual values.
using System.Runtime.InteropServices;

namespace BrimoEngine
{
  // How far a skinned cloth's vertex may stray from its skinned place, and
  // the sphere it stays out of; 16 bytes, as the engine stores it.
  [StructLayout(LayoutKind.Sequential)]
  public partial struct ClothSkinningCoefficient
  {
    public float maxDistance;
    public float maxDistanceBias;
    public float collisionSphereRadius;
    public float collisionSphereDistance;
  }

  public sealed partial class InteractiveCloth
  {
    public void AddForceAtPosition(Vector3 force, Vector3 position, float radius)
    {
      AddForceAtPosition(force, position, radius, ForceMode.Force);
    }

    public void AttachToCollider(Collider collider)
    {
      AttachToCollider(collider, false, false);
    }

    public void AttachToCollider(Collider collider, bool tearable)
    {
      AttachToCollider(collider, tearable, false);
    }
  }
}
