/*
 * Turns plain arrays into a mesh and reads single values back: FillMesh works out the channel mask
 * from the arrays that hold data, sizes the vertex data once, then copies through FillMeshChannel.
 */
#pragma once
// Fills a mesh through its own operations, for tests and data writers: the
// channels given (each array empty or one element per position), then the
// indices of one submesh and the bounds. Header only: users link the mesh
// library themselves.

#include <cstring>
#include <vector>
#include "Runtime/Filters/Mesh/Mesh.h"

struct MeshContents
{
  std::vector<Vector3f> positions;
  std::vector<Vector3f> normals;
  std::vector<ColorRGBA32> colors;
  std::vector<Vector2f> uv;
  std::vector<Vector2f> uv2;
  std::vector<Vector4f> tangents;
  std::vector<uint16_t> indices;
  bool strip = false;
};

template<class T>
void FillMeshChannel(Mesh& mesh, int32_t channel, const std::vector<T>& values)
{
  uint8_t* destination = mesh.GetVertexData().GetChannelPointer(channel);
  if (destination == nullptr)
    return;
  // Elements lie stride bytes apart, whatever sizeof(T) is: with a stride of 24, element 2 starts
  // 48 bytes into the channel. The array must not hold more elements than the mesh has vertices.
  const uint32_t stride = mesh.GetVertexData().GetChannel(channel).stride;
  for (size_t i = 0; i < values.size(); ++i)
    memcpy(destination + i * stride, &values[i], sizeof(T));
}

template<class T>
T ReadMeshChannel(const Mesh& mesh, int32_t channel, uint32_t vertex)
{
  T value;
  const VertexData& data = mesh.GetVertexData();
  // The pointer is used untested, so the channel must be present and the vertex in range.
  memcpy(&value, data.GetChannelPointer(channel) + size_t(vertex) * data.GetChannel(channel).stride, sizeof(T));
  return value;
}

inline void FillMesh(Mesh& mesh, const MeshContents& contents)
{
  uint32_t channels = 1u << kShaderChannelVertex;
  channels |= contents.normals.empty() ? 0 : 1u << kShaderChannelNormal;
  channels |= contents.colors.empty() ? 0 : 1u << kShaderChannelColor;
  channels |= contents.uv.empty() ? 0 : 1u << kShaderChannelTexCoord0;
  channels |= contents.uv2.empty() ? 0 : 1u << kShaderChannelTexCoord1;
  channels |= contents.tangents.empty() ? 0 : 1u << kShaderChannelTangent;
  // Sizing has to come before the fills, because FillMeshChannel writes through the channel
  // pointers and silently skips a channel that has none.
  mesh.ResizeVertices(uint32_t(contents.positions.size()), channels);
  FillMeshChannel(mesh, kShaderChannelVertex, contents.positions);
  FillMeshChannel(mesh, kShaderChannelNormal, contents.normals);
  FillMeshChannel(mesh, kShaderChannelColor, contents.colors);
  FillMeshChannel(mesh, kShaderChannelTexCoord0, contents.uv);
  FillMeshChannel(mesh, kShaderChannelTexCoord1, contents.uv2);
  FillMeshChannel(mesh, kShaderChannelTangent, contents.tangents);
  mesh.RecalculateBounds();
  mesh.SetIndices(contents.indices.data(), uint32_t(contents.indices.size()), 0, kMeshIndices16Bit | (contents.strip ? uint32_t(kMeshIndicesStrip) : 0u));
}
