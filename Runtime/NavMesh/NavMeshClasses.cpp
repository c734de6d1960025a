#include "Runtime/NavMesh/NavMeshClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/NavMesh/NavMeshAllocator.h"
#include "Runtime/NavMesh/NavMesh.h"
#include "Runtime/NavMesh/NavMeshAgent.h"
#include "Runtime/NavMesh/NavMeshLayers.h"
#include "Runtime/NavMesh/NavMeshSettings.h"
#include "Runtime/NavMesh/OffMeshLink.h"
#include "Runtime/NavMesh/TerrainDataHeights.h"

void ProvideNavMeshClassImplementations()
{
  // The navigation runtime takes its memory from the engine before any mesh loads.
  InstallNavigationAllocator();
  // The ground-height sampler reads the terrains a mesh was baked on.
  InstallTerrainDataHeights();
  ProvideClassImplementation(NavMeshLayers::kClassID, MakeClassImplementation<NavMeshLayers>(&ProduceObject<NavMeshLayers>));
  ProvideClassImplementation(NavMesh::kClassID, MakeClassImplementation<NavMesh>(&ProduceObject<NavMesh>));
  ProvideClassImplementation(NavMeshAgent::kClassID,
                             MakeClassImplementation<NavMeshAgent>(&ProduceObject<NavMeshAgent>, &NavMeshAgent::InitializeClass));
  // The settings' class owns the navigation manager for the process's life.
  ProvideClassImplementation(NavMeshSettings::kClassID,
                             MakeClassImplementation<NavMeshSettings>(&ProduceObject<NavMeshSettings>,
                                                                      &NavMeshSettings::InitializeClass,
                                                                      &NavMeshSettings::CleanupClass));
  ProvideClassImplementation(OffMeshLink::kClassID, MakeClassImplementation<OffMeshLink>(&ProduceObject<OffMeshLink>));
}
