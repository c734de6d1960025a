#include "Runtime/Filters/Mesh/MeshBatchServices.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/GfxDevice/GfxDeviceBatching.h"

void InstallMeshDeviceServices()
{
  GfxDeviceMeshServices& services = GetGfxDeviceMeshServices();
  services.transformVerticesStrided = &TransformVerticesStrided;
}
