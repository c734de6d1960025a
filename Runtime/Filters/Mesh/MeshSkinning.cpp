#include "Runtime/Filters/Mesh/MeshSkinning.h"

#include <cstring>
#include <initializer_list>
#include "Runtime/Math/Matrix4x4Simd.h"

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

// The three columns times a vector's x, y and z, summed in that order: each
// lane rounds as Matrix4x4f::MultiplyVector3 does.
inline __m128 TransformDirection(__m128 c0, __m128 c1, __m128 c2, const float* v)
{
  __m128 sum = _mm_mul_ps(c0, _mm_load1_ps(v));
  sum = _mm_add_ps(sum, _mm_mul_ps(c1, _mm_load1_ps(v + 1)));
  return _mm_add_ps(sum, _mm_mul_ps(c2, _mm_load1_ps(v + 2)));
}

// Three floats; the fourth lane written too when the caller knows the next
// bytes are its own and written after (all but the last vertex).
template <bool kWide>
inline uint8_t* StoreVector3(uint8_t* out, __m128 v)
{
  if (kWide)
    _mm_storeu_ps(reinterpret_cast<float*>(out), v);
  else
  {
    _mm_storel_pi(reinterpret_cast<__m64*>(out), v);
    _mm_store_ss(reinterpret_cast<float*>(out + 8), _mm_movehl_ps(v, v));
  }
  return out + 12;
}

struct StridedSources
{
  const uint8_t* channel[kShaderChannelCount];
};

template <bool kWide>
inline uint8_t* TransformOneVertex(const StridedSources& s, size_t offset, uint8_t* out, const __m128 column[4])
{
  if (s.channel[kShaderChannelVertex] != nullptr)
  {
    const float* p = reinterpret_cast<const float*>(s.channel[kShaderChannelVertex] + offset);
    out = StoreVector3<kWide>(out, _mm_add_ps(TransformDirection(column[0], column[1], column[2], p), column[3]));
  }
  if (s.channel[kShaderChannelNormal] != nullptr)
  {
    const float* n = reinterpret_cast<const float*>(s.channel[kShaderChannelNormal] + offset);
    out = StoreVector3<kWide>(out, TransformDirection(column[0], column[1], column[2], n));
  }
  if (s.channel[kShaderChannelColor] != nullptr)
  {
    memcpy(out, s.channel[kShaderChannelColor] + offset, 4);
    out += 4;
  }
  for (int32_t channel : {kShaderChannelTexCoord0, kShaderChannelTexCoord1})
  {
    if (s.channel[channel] == nullptr)
      continue;
    memcpy(out, s.channel[channel] + offset, 8);
    out += 8;
  }
  if (s.channel[kShaderChannelTangent] != nullptr)
  {
    const float* t = reinterpret_cast<const float*>(s.channel[kShaderChannelTangent] + offset);
    const __m128 xyz = TransformDirection(column[0], column[1], column[2], t);
    // (x', y', z', w): lanes 0-1 of xyz, then z' and the source's w.
    const __m128 zw = _mm_unpackhi_ps(xyz, _mm_loadu_ps(t));
    _mm_storeu_ps(reinterpret_cast<float*>(out), _mm_shuffle_ps(xyz, zw, _MM_SHUFFLE(3, 0, 1, 0)));
    out += 16;
  }
  return out;
}
}

void TransformVertices(const void* const channels[kShaderChannelCount], void* destination, const Matrix4x4f& matrix,
                       uint32_t count, uint32_t sourceStride)
{
  if (count == 0)
    return;
  StridedSources sources;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    sources.channel[channel] = static_cast<const uint8_t*>(channels[channel]);
  const __m128 column[4] = {_mm_loadu_ps(matrix.m_Data), _mm_loadu_ps(matrix.m_Data + 4),
                            _mm_loadu_ps(matrix.m_Data + 8), _mm_loadu_ps(matrix.m_Data + 12)};
  uint8_t* out = static_cast<uint8_t*>(destination);
  const size_t stride = sourceStride;
  size_t offset = 0;
  for (uint32_t v = 0; v + 1 < count; ++v, offset += stride)
    out = TransformOneVertex<true>(sources, offset, out, column);
  TransformOneVertex<false>(sources, offset, out, column);
}

void TransformVerticesStrided(const void* const channels[kShaderChannelCount], void* destination,
                              const Matrix4x4f& matrix, uint32_t count, uint32_t sourceStride)
{
  TransformVertices(channels, destination, matrix, count, sourceStride);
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
