#include "Runtime/Graphics/ParticleSystem/Modules/ShapeModule.h"

#include "Runtime/Graphics/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemState.h"

ShapeModule::ShapeModule()
  : ParticleSystemModule(true), type(kShapeCone), radius(1.0f), angle(25.0f), boxX(1.0f), boxY(1.0f), boxZ(1.0f),
    placementMode(kPlacementVertex), randomDirection(false)
{
}

void ShapeModule::CheckConsistency()
{
  ClampWithNaNLow<int32_t>(type, kShapeSphere, kShapeMesh);
  if (type <= kShapeHemisphereShell)
    RaiseToAtLeast(radius, 0.01f);
  else if (type == kShapeCone)
  {
    ClampWithNaNLow(angle, 0.0f, 90.0f);
    RaiseToAtLeast(radius, 0.0f);
  }
  else if (type == kShapeBox)
  {
    RaiseToAtLeast(boxX, 0.0f);
    RaiseToAtLeast(boxY, 0.0f);
    RaiseToAtLeast(boxZ, 0.0f);
  }
  else
    ClampWithNaNLow<int32_t>(placementMode, kPlacementVertex, kPlacementTriangle);
}

void ShapeModule::AwakeFromLoad(const ParticleSystemReadOnlyState& roState)
{
  random.SetSeed(roState.randomSeed != 0 ? roState.randomSeed : NextShapeModuleSeed());
}
