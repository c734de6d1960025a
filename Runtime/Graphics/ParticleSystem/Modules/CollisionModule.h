#pragma once
// CollisionModule: particles bounce off up to six planes, each the up axis
// of a transform through its position. The plane table is rebuilt every
// frame from the references; null or destroyed ones are skipped.

#include <cstddef>
#include <cstdint>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Vector3.h"

class ParticleSystemParticles;
struct ParticleSystemReadOnlyState;
struct ParticleSystemState;

class CollisionModule : public ParticleSystemModule
{
  BRIMO_PARTICLE_MODULE(CollisionModule)
public:
  static constexpr int kMaxNumPrimitives = 6;

  CollisionModule();

  // dampen and bounce into [0, 2], the energy loss into [0, 1].
  void CheckConsistency() override;

  // The frame's planes in simulation space, unit normals.
  struct Plane
  {
    Vector3f normal;
    float distance;
  };

  // Main thread, once per frame before the job: the planes of the live
  // references in the system's simulation space. A normal that has no
  // length after the conversion gives no plane.
  void UpdatePlanes(const ParticleSystemReadOnlyState& ro, const ParticleSystemState& state);
  // Collides particles [first, end) that moved by dt this step with every
  // plane in turn; killed particles leave through the system's kill (death
  // sub-emission) and end drops with them. The range is the tail of the
  // buffer or a single particle; the buffer is resized to the survivors.
  void Update(const ParticleSystemReadOnlyState& ro, ParticleSystemState& state, ParticleSystemParticles& particles,
              size_t first, size_t& end, float dt) const;

  int32_t type;  // 0 collides with the planes; anything else turns it off
  PPtr<Transform> primitives[kMaxNumPrimitives];
  Plane planes[kMaxNumPrimitives];
  int32_t numPlanes;
  float dampen;
  float bounce;
  float energyLossOnCollision;
  float minKillSpeed;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    static const char* const kPlaneNames[kMaxNumPrimitives] = {"plane0", "plane1", "plane2",
                                                               "plane3", "plane4", "plane5"};
    ParticleSystemModule::Transfer(transfer);
    transfer.Transfer(type, "type");
    for (int i = 0; i < kMaxNumPrimitives; ++i)
      transfer.Transfer(primitives[i], kPlaneNames[i]);
    transfer.Transfer(dampen, "dampen");
    transfer.Transfer(bounce, "bounce");
    transfer.Transfer(energyLossOnCollision, "energyLossOnCollision");
    transfer.Transfer(minKillSpeed, "minKillSpeed");
  }
};
