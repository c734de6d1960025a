#include "Runtime/NavMesh/NavMeshClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/NavMesh/NavMeshAllocator.h"
#include "Runtime/NavMesh/NavMeshLayers.h"

void ProvideNavMeshClassImplementations()
{
  // The navigation runtime takes its memory from the engine before any mesh loads.
  InstallNavigationAllocator();
  ProvideClassImplementation(NavMeshLayers::kClassID, MakeClassImplementation<NavMeshLayers>(&ProduceObject<NavMeshLayers>));
}
