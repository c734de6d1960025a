#include "Runtime/Filters/Mesh/MeshClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshBatchServices.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"

void ProvideMeshClassImplementations()
{
  InstallMeshDeviceServices();
  ProvideClassImplementation(Mesh::kClassID, MakeClassImplementation<Mesh>(&ProduceObject<Mesh>));
  ProvideClassImplementation(MeshFilter::kClassID,
                             MakeClassImplementation<MeshFilter>(&ProduceObject<MeshFilter>, &MeshFilter::InitializeClass,
                                                                 &MeshFilter::CleanupClass));
}
