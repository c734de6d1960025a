/*
 * Fills the graphics device's table of mesh services with function pointers for skinning, strided
 * vertex transforms and batch drawing, so that the lower device layer can call up into mesh code.
 */
#include "Runtime/Filters/Mesh/MeshBatchServices.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/GfxDevice/GfxDeviceBatching.h"

void DrawMeshRendererBatch(const BatchInstanceData* items, int32_t count, const ChannelAssigns& channels)
{
  MeshRenderer::RenderMultiple(items, count, channels);
}

void InstallMeshDeviceServices()
{
  GfxDeviceMeshServices& services = GetGfxDeviceMeshServices();
  services.deformSkinnedMeshJob = &DeformSkinnedMeshJob;
  services.transformVerticesStrided = &TransformVerticesStrided;
  services.drawMeshRendererBatch = &DrawMeshRendererBatch;
}
