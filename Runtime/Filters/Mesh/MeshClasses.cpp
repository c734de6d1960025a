#include "Runtime/Filters/Mesh/MeshClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshBatchServices.h"

void ProvideMeshClassImplementations()
{
  InstallMeshDeviceServices();
  ProvideClassImplementation(Mesh::kClassID, MakeClassImplementation<Mesh>(&ProduceObject<Mesh>));
}
