#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Serialize/TransferFunctions.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(PhysicsManager)

PhysicsManager* GetPhysicsManagerPtr()
{
  return static_cast<PhysicsManager*>(GetManagerFromSlot(kPhysicsManagerSlot));
}
