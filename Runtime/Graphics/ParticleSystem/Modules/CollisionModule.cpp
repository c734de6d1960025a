#include "Runtime/Graphics/ParticleSystem/Modules/CollisionModule.h"

CollisionModule::CollisionModule()
  : ParticleSystemModule(false), type(0), numPlanes(0), dampen(0.0f), bounce(1.0f), energyLossOnCollision(0.0f),
    minKillSpeed(0.0f)
{
  for (Plane& plane : planes)
    plane = Plane{Vector3f::zero, 0.0f};
}

void CollisionModule::CheckConsistency()
{
  ClampWithNaNLow(dampen, 0.0f, 2.0f);
  ClampWithNaNLow(bounce, 0.0f, 2.0f);
  ClampWithNaNLow(energyLossOnCollision, 0.0f, 1.0f);
}
