#include "Runtime/Filters/Mesh/MeshClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Filters/Mesh/Mesh.h"

void ProvideMeshClassImplementations()
{
  ProvideClassImplementation(Mesh::kClassID, MakeClassImplementation<Mesh>(&ProduceObject<Mesh>));
}
