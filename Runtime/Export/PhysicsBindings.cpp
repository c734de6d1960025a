#include "Runtime/Export/PhysicsBindings.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Export/ManagerBindings.h"

namespace
{
template<class Result>
Result ReadPhysics(Result (PhysicsManager::*getter)() const) { return ReadManager(&GetPhysicsManagerPtr, getter); }

template<class Value>
void WritePhysics(void (PhysicsManager::*setter)(Value), Value value) { WriteManager<PhysicsManager, Value>(&GetPhysicsManagerPtr, setter, value); }
}

void Physics_INTERNAL_get_gravity(Vector3f* value) { *value = ReadPhysics(&PhysicsManager::GetGravity); }
void Physics_INTERNAL_set_gravity(const Vector3f* value) { WritePhysics<const Vector3f&>(&PhysicsManager::SetGravity, *value); }
float Physics_get_minPenetrationForPenalty() { return ReadPhysics(&PhysicsManager::GetMinPenetrationForPenalty); }
void Physics_set_minPenetrationForPenalty(float value) { WritePhysics(&PhysicsManager::SetMinPenetrationForPenalty, value); }
float Physics_get_bounceThreshold() { return ReadPhysics(&PhysicsManager::GetBounceThreshold); }
void Physics_set_bounceThreshold(float value) { WritePhysics(&PhysicsManager::SetBounceThreshold, value); }
float Physics_get_sleepVelocity() { return ReadPhysics(&PhysicsManager::GetSleepVelocity); }
void Physics_set_sleepVelocity(float value) { WritePhysics(&PhysicsManager::SetSleepVelocity, value); }
float Physics_get_sleepAngularVelocity() { return ReadPhysics(&PhysicsManager::GetSleepAngularVelocity); }
void Physics_set_sleepAngularVelocity(float value) { WritePhysics(&PhysicsManager::SetSleepAngularVelocity, value); }
float Physics_get_maxAngularVelocity() { return ReadPhysics(&PhysicsManager::GetMaxAngularVelocity); }
void Physics_set_maxAngularVelocity(float value) { WritePhysics(&PhysicsManager::SetMaxAngularVelocity, value); }
int32_t Physics_get_solverIterationCount() { return ReadPhysics(&PhysicsManager::GetSolverIterationCount); }
void Physics_set_solverIterationCount(int32_t value) { WritePhysics(&PhysicsManager::SetSolverIterationCount, value); }

void Physics_IgnoreLayerCollision(int32_t layer1, int32_t layer2, uint8_t ignore)
{
  if (PhysicsManager* physics = GetPhysicsManagerPtr())
    physics->IgnoreLayerCollision(layer1, layer2, ignore != 0);
}

uint8_t Physics_GetIgnoreLayerCollision(int32_t layer1, int32_t layer2)
{
  const PhysicsManager* physics = GetPhysicsManagerPtr();
  return physics != nullptr && physics->GetIgnoreLayerCollision(layer1, layer2) ? 1 : 0;
}
