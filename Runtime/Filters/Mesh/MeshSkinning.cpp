#include "Runtime/Filters/Mesh/MeshSkinning.h"

#include <cstring>
#include <initializer_list>

namespace
{
Vector3f ReadVector3(const uint8_t* base, uint32_t stride, uint32_t i)
{
  Vector3f v;
  memcpy(&v, base + size_t(i) * stride, sizeof(v));
  return v;
}

void WriteVector3(uint8_t* base, uint32_t stride, uint32_t i, const Vector3f& v)
{
  memcpy(base + size_t(i) * stride, &v, sizeof(v));
}
}

void RecalculateNormalsKernel(const void* positions, uint32_t positionStride, const int32_t* triangles,
                              uint32_t vertexCount, uint32_t triangleCount, void* normals, uint32_t normalStride)
{
  const uint8_t* p = static_cast<const uint8_t*>(positions);
  uint8_t* n = static_cast<uint8_t*>(normals);
  for (uint32_t i = 0; i < vertexCount; ++i)
    WriteVector3(n, normalStride, i, Vector3f::zero);
  for (uint32_t t = 0; t < triangleCount; ++t)
  {
    const int32_t* corner = triangles + size_t(t) * 3;
    bool inRange = true;
    for (int k = 0; k < 3; ++k)
      inRange = inRange && corner[k] >= 0 && uint32_t(corner[k]) < vertexCount;
    if (!inRange)
      continue;
    const uint32_t a = uint32_t(corner[0]), b = uint32_t(corner[1]), c = uint32_t(corner[2]);
    const Vector3f face = CalcRawNormalFromTriangle(ReadVector3(p, positionStride, a), ReadVector3(p, positionStride, b),
                                                    ReadVector3(p, positionStride, c));
    for (uint32_t v : {a, b, c})
      WriteVector3(n, normalStride, v, ReadVector3(n, normalStride, v) + face);
  }
  for (uint32_t i = 0; i < vertexCount; ++i)
    WriteVector3(n, normalStride, i, NormalizeVector3fOrZero(ReadVector3(n, normalStride, i)));
}
