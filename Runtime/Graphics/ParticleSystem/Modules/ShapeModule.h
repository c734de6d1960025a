#pragma once
// ShapeModule: where new particles start and which way they head: inside
// or on a sphere, hemisphere, cone or box, or on a mesh's vertices, edges or
// triangles. Out-of-range shape numbers from files are clamped to a shape.

#include <cstdint>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"
#include "Runtime/Math/Random.h"

struct ParticleSystemReadOnlyState;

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

  // Shape into 0..6, then the sizes the chosen shape uses.
  void CheckConsistency() override;
  // Seeds the generator as the initial module does, from its own counter.
  void AwakeFromLoad(const ParticleSystemReadOnlyState& roState);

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
};
