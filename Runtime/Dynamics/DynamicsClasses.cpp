#include "Runtime/Dynamics/DynamicsClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Dynamics/PhysicsManager.h"

void ProvideDynamicsClassImplementations()
{
  ProvideClassImplementation(PhysicsManager::kClassID, MakeClassImplementation<PhysicsManager>(&ProduceObject<PhysicsManager>, &PhysicsManager::InitializeClass,
                                                                                     &PhysicsManager::CleanupClass));
}
