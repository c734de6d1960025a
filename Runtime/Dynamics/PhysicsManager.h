#pragma once
// PhysicsManager: the global manager (slot 10) that owns the physics kit's
// scenes and the world settings.
//
// What is here: the manager itself, so start-up can load it. Its settings
// (gravity, thresholds, solver iterations, the layer collision matrix) are
// held partly inside the physics kit and come with it; stored settings are
// skipped on read until then.

#include <cstdint>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class PhysicsManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(PhysicsManager, GlobalGameManager, 55)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  PhysicsManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
};

// The manager in its slot; null before it is loaded.
PhysicsManager* GetPhysicsManagerPtr();

template<class TransferFunction>
void PhysicsManager::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
