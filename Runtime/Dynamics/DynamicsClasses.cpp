#include "Runtime/Dynamics/DynamicsClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"

void ProvideDynamicsClassImplementations()
{
  ProvideClassImplementation(PhysicsManager::kClassID, MakeClassImplementation<PhysicsManager>(&ProduceObject<PhysicsManager>, &PhysicsManager::InitializeClass,
                                                                                     &PhysicsManager::CleanupClass));
  ProvideClassImplementation(Rigidbody::kClassID,
                             MakeClassImplementation<Rigidbody>(&ProduceObject<Rigidbody>, &Rigidbody::InitializeClass, nullptr));
}
