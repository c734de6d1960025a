#pragma once
// ShapeModule: where new particles start and which way they head: inside
// or on a sphere, hemisphere, cone or box, or on a mesh's vertices, edges or
// triangles. Out-of-range shape numbers from files are clamped to a shape.
//
// Mesh placement picks edges and triangles by area from a table of submesh
// 0's triangles, built on the main thread when the system loads and when the
// mesh says it changed; the mesh's own notice of its deletion stops mesh
// placement. A triangle naming a vertex the mesh does not have is left out
// of the table; with no triangles left, edge and triangle placement leave
// the particles where the initial module put them. Placement runs in the
// system's update job and only reads the mesh.

#include <cstdint>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

struct ParticleSystemReadOnlyState;
struct ParticleSystemState;
class ParticleSystemParticles;

enum ParticleSystemShapeType : int32_t
{
  kShapeSphere = 0,
  kShapeSphereShell = 1,
  kShapeHemisphere = 2,
  kShapeHemisphereShell = 3,
  kShapeCone = 4,
  kShapeBox = 5,
  kShapeMesh = 6
};

enum ParticleSystemMeshPlacement : int32_t
{
  kPlacementVertex = 0,
  kPlacementEdge = 1,
  kPlacementTriangle = 2
};

class ShapeModule : public ParticleSystemModule
{
  BRIMO_PARTICLE_MODULE(ShapeModule)
public:
  ShapeModule();

  ~ShapeModule() override;

  // One triangle of the area table: its area and its three vertex indices.
  struct MeshTriangle
  {
    float area;
    uint16_t indices[3];
  };

  // Shape into 0..6, then the sizes the chosen shape uses.
  void CheckConsistency() override;
  // Binds the mesh (SetMesh), then seeds the generator as the initial module
  // does, from its own counter.
  void AwakeFromLoad(Object& system, const ParticleSystemReadOnlyState& roState);
  // Leaves the old mesh's users, resolves m_Mesh and joins its users with
  // system as the object told, then rebuilds the triangle table.
  void SetMesh(Object& system);
  // The mesh said it is going away: mesh placement stops, the table stays.
  void OnMeshDeleted() { m_MeshRef = nullptr; }
  // The mesh said it changed: the table follows it.
  void OnMeshModified() { BuildTriangleTable(); }
  // Submesh 0's triangles (a strip taken apart first) with their areas,
  // largest first; empty without a mesh.
  void BuildTriangleTable();

  // Places particles first .. count - 1 and sets their direction: on the
  // mesh with type 6, else on the primitive shape. t is not used.
  void Start(const ParticleSystemReadOnlyState& roState, const ParticleSystemState& state,
             ParticleSystemParticles& particles, const Matrix4x4f& emitMatrix, size_t first, float t);

  const Mesh* GetMeshRef() const { return m_MeshRef; }
  const dynamic_array<MeshTriangle>& GetTriangleTable() const { return m_Triangles; }
  float GetTotalArea() const { return m_TotalArea; }

  int32_t type;
  float radius;
  float angle;   // cone half angle, degrees
  float boxX, boxY, boxZ;
  int32_t placementMode;
  PPtr<Mesh> m_Mesh;
  bool randomDirection;
  Xorshift128 random;


  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    ParticleSystemModule::Transfer(transfer);
    transfer.Transfer(type, "type");
    transfer.Transfer(radius, "radius");
    transfer.Transfer(angle, "angle");
    transfer.Transfer(boxX, "boxX");
    transfer.Transfer(boxY, "boxY");
    transfer.Transfer(boxZ, "boxZ");
    transfer.Transfer(placementMode, "placementMode");
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(randomDirection, "randomDirection");
    transfer.Align();
  }

private:
  void StartPrimitive(const ParticleSystemState& state, ParticleSystemParticles& particles,
                      const Matrix4x4f& emitMatrix, size_t first);
  void StartMesh(const ParticleSystemState& state, ParticleSystemParticles& particles, const Matrix4x4f& emitMatrix,
                 size_t first);
  // The triangle the area draw x falls on: the first whose running sum of
  // areas reaches x, else the first.
  const MeshTriangle& PickTriangle(float x) const;
  // Moves particle i by the rotated local position p (then the emitter
  // scale) and turns its velocity, keeping its speed, along the rotated
  // direction d (random with randomDirection; normalised, zero stays zero).
  void ApplyShape(const Matrix4x4f& emitMatrix, const Vector3f& emitterScale, ParticleSystemParticles& particles,
                  size_t i, const Vector3f& p, Vector3f d);

  const Mesh* m_MeshRef;
  dynamic_array<MeshTriangle> m_Triangles;
  float m_TotalArea;
  ListNode<Object> m_MeshUserNode;
};
