#include "Runtime/NavMesh/NavMeshClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/NavMesh/NavMeshLayers.h"

void ProvideNavMeshClassImplementations()
{
  ProvideClassImplementation(NavMeshLayers::kClassID, MakeClassImplementation<NavMeshLayers>(&ProduceObject<NavMeshLayers>));
}
