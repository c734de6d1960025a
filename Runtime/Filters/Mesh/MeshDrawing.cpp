/*
 * Draws one sub-mesh by clamping its index to the list, reading its byte, index and vertex ranges,
 * and handing them to the mesh's shared vertex buffer, if there is one.
 */
#include "Runtime/Filters/Mesh/MeshDrawing.h"

#include <algorithm>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/VBO.h"

// Taking one from the count relies on the list not being empty. With 3 sub-meshes, index 7 gives
// 2.
const SubMesh& GetSubMeshClamped(const Mesh& mesh, uint32_t index)
{
  return mesh.GetSubMesh(std::min(index, mesh.GetSubMeshCount() - 1));
}

void DrawVBOSubMesh(VBO& vbo, const Mesh& mesh, const ChannelAssigns& channels, int32_t subMeshIndex,
                    uint32_t channelMask, int32_t drawFlag)
{
  const SubMesh& sub = GetSubMeshClamped(mesh, uint32_t(subMeshIndex));
  vbo.DrawVBO(channels, sub.firstByte, sub.indexCount, int32_t(sub.isTriStrip), sub.triangleCount, sub.firstVertex,
              sub.vertexCount, channelMask, drawFlag);
}

void DrawMeshSubMesh(const ChannelAssigns& channels, Mesh& mesh, int32_t subMeshIndex)
{
  uint32_t missing = 0;
  VBO* vbo = mesh.GetSharedVBO(channels.GetSourceMap(), missing);
  if (vbo != nullptr)
    DrawVBOSubMesh(*vbo, mesh, channels, subMeshIndex, missing, -1);
}
