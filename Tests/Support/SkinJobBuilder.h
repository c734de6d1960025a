#pragma once
// Skinning jobs over interleaved vertices, for the skinning tests and
// benchmark: the layout of one vertex and the job over caller-owned buffers.

#include <cstddef>
#include <cstdint>
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/Filters/Mesh/MeshSkinningKernels.h"

struct InterleavedSkinLayout
{
  int32_t stride;
  int32_t normalOffset;
  int32_t copyOffset;
  int32_t copySize;
  int32_t tangentOffset;
  bool normals;
  bool tangents;
};

// A job over vertexCount vertices of layout from in to out (both exactly
// vertexCount strides long), influences in skin; the pose is the caller's.
inline SkinMeshInfo MakeInterleavedSkinJob(const InterleavedSkinLayout& layout, int32_t bonesPerVertex,
                                           int32_t vertexCount, const void* in, void* out, const void* skin)
{
  SkinMeshInfo info;
  info.bonesPerVertex = bonesPerVertex;
  info.compactSkin = skin;
  info.inVertices = in;
  info.outVertices = out;
  info.inStride = info.outStride = layout.stride;
  info.copyOffset = layout.copyOffset;
  info.copySize = layout.copySize;
  info.normalOffset = layout.normalOffset;
  info.tangentOffset = layout.tangentOffset;
  info.skinNormals = layout.normals;
  info.skinTangents = layout.tangents;
  info.vertexCount = vertexCount;
  info.inBytes = info.outBytes = size_t(vertexCount) * size_t(layout.stride);
  return info;
}
