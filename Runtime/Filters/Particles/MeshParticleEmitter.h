#pragma once
// MeshParticleEmitter (class 87): starts legacy particles on the vertices or
// the triangles of a mesh (the one its game object's MeshFilter names), on
// the world-scaled surface, with a start speed along the surface normal.
// Every value is drawn from shared random state 4 in a fixed order.
//
// Only the first submesh's indices are used. Particles it cannot place (no
// mesh, no indices, no vertices, a strip of degenerate triangles only) are
// dropped again. A triangle count above a third of the index count is cut.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Mesh/StrideIterator.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Math/Matrix4x4.h"

class Mesh;

class MeshParticleEmitter : public ParticleEmitter
{
  BRIMO_OBJECT_CLASS(MeshParticleEmitter, ParticleEmitter, 87)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  MeshParticleEmitter(MemLabelId label, ObjectCreationMode mode) : ParticleEmitter(label, mode) {}

  void Reset() override;

  void SetMesh(PPtr<Mesh> mesh) { m_Mesh = mesh; }
  PPtr<Mesh> GetMesh() const { return m_Mesh; }

  bool interpolateTriangles = false;
  bool systematic = false;
  float minNormalVelocity = 0.0f;
  float maxNormalVelocity = 0.0f;

protected:
  void SetupParticles(ParticleArray& particles, const Vector3f& baseVelocity, const Matrix3x3f& emitterRotation,
                      uint32_t firstIndex) override;

private:
  // What one particle's placement needs of the frame, the transform and the mesh.
  struct Placement
  {
    Vector3f baseVelocity;
    Matrix4x4f scale;           // the transform's world scale
    Matrix3x3f rotation;        // the emitter rotation
    Matrix3x3f normalMatrix;    // inverse transpose of rotation x scale
    float deltaTime;
    StrideIterator<const Vector3f> vertices;
    StrideIterator<const Vector3f> normals;  // null pointer without normals
    const uint16_t* indices;
    uint32_t count;             // triangles of a list, indices of a strip
  };

  void InitFromVertex(uint32_t index, Particle& particle, const Placement& placement);
  void InitFromTriangle(Particle& particle, const Placement& placement);
  void InitFromStrip(Particle& particle, const Placement& placement);
  // The shared tail: point and normal in mesh space.
  void InitFromSurfacePoint(Particle& particle, const Placement& placement, const Vector3f& point,
                            const Vector3f& normal);

  int32_t m_SystematicIndex = 0;
  PPtr<Mesh> m_Mesh;
};

// Instantiated where Mesh is complete: the reference's type string names it.
template<class TransferFunction>
void MeshParticleEmitter::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(interpolateTriangles, "m_InterpolateTriangles");
  transfer.Transfer(systematic, "m_Systematic");
  transfer.Align();
  transfer.Transfer(minNormalVelocity, "m_MinNormalVelocity");
  transfer.Transfer(maxNormalVelocity, "m_MaxNormalVelocity");
  transfer.Transfer(m_Mesh, "m_Mesh");
}
