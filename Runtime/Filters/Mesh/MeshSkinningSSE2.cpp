// The SSE2 skinning kernels: one per bone count and channel set, each
// without branches in its loop. They read 16 bytes at the position and the
// normal, 4 beyond the vector, so they run in place over every vertex but
// the last, which goes through temporaries that have room for the over-read.
#include <emmintrin.h>
#include <cstring>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/Filters/Mesh/MeshSkinningKernels.h"

namespace
{
// Room past a temporary vertex for the 16-byte load at its last vector.
constexpr size_t kOverReadRoom = 16;
// Both temporaries of the last vertex live on the stack up to this size.
constexpr size_t kStackTemporaryBytes = 2048;

struct SkinLayout
{
  size_t inStride;
  size_t outStride;
  size_t normalOffset;
  size_t tangentOffset;
  size_t copyOffset;
  int32_t copyBlocks;  // 16-byte blocks of the copy range
  int32_t copyWords;   // 4-byte words after them
};

// The weighted sum of the influence's bone matrices as four columns, summed
// in influence order as the portable path does.
template <int32_t kBones>
inline void BlendColumns(const float* pose, const uint8_t* influence, __m128 column[4])
{
  if constexpr (kBones == 1)
  {
    int32_t index;
    std::memcpy(&index, influence, sizeof(index));
    const float* m = pose + size_t(index) * 16;
    for (int32_t c = 0; c < 4; ++c)
      column[c] = _mm_load_ps(m + 4 * c);
  }
  else
  {
    float weight[kBones];
    int32_t index[kBones];
    std::memcpy(weight, influence, sizeof(weight));
    std::memcpy(index, influence + sizeof(weight), sizeof(index));
    const float* m = pose + size_t(index[0]) * 16;
    const __m128 w0 = _mm_set1_ps(weight[0]);
    for (int32_t c = 0; c < 4; ++c)
      column[c] = _mm_mul_ps(_mm_load_ps(m + 4 * c), w0);
    for (int32_t k = 1; k < kBones; ++k)
    {
      m = pose + size_t(index[k]) * 16;
      const __m128 w = _mm_set1_ps(weight[k]);
      for (int32_t c = 0; c < 4; ++c)
        column[c] = _mm_add_ps(column[c], _mm_mul_ps(_mm_load_ps(m + 4 * c), w));
    }
  }
}

// The first three columns times v's x, y and z, summed in that order.
inline __m128 TransformDirection(const __m128 column[4], __m128 v)
{
  __m128 sum = _mm_mul_ps(column[0], _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)));
  sum = _mm_add_ps(sum, _mm_mul_ps(column[1], _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))));
  return _mm_add_ps(sum, _mm_mul_ps(column[2], _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2))));
}

// Lanes 0 and 1: approximate 1 / |a| and 1 / |b| over lanes 0-2, zero for a
// zero length (where the reciprocal would be infinite and the vector NaN).
inline __m128 InverseLengths(__m128 a, __m128 b)
{
  const __m128 a2 = _mm_mul_ps(a, a), b2 = _mm_mul_ps(b, b);
  const __m128 low = _mm_unpacklo_ps(a2, b2);   // a0 b0 a1 b1
  const __m128 high = _mm_unpackhi_ps(a2, b2);  // a2 b2 a3 b3
  const __m128 lengthSquared = _mm_add_ps(_mm_add_ps(low, _mm_movehl_ps(low, low)), high);
  const __m128 inverse = _mm_rcp_ps(_mm_sqrt_ps(lengthSquared));
  return _mm_and_ps(inverse, _mm_cmpgt_ps(lengthSquared, _mm_setzero_ps()));
}

// Twelve bytes. Plain stores: the copy range and the tangent of the same
// vertex go through the cache into the same lines, and masked non-temporal
// stores mixed with those measured 4 to 45 times slower here.
inline void StoreVector3(uint8_t* out, __m128 v)
{
  _mm_storel_pi(reinterpret_cast<__m64*>(out), v);
  _mm_store_ss(reinterpret_cast<float*>(out + 8), _mm_movehl_ps(v, v));
}

template <int32_t kBones, bool kNormals, bool kTangents>
void SkinSSE2(const uint8_t* in, uint8_t* out, const uint8_t* influence, const float* pose, size_t count,
              const SkinLayout& layout)
{
  constexpr size_t kInfluenceSize = GetSkinInfluenceSize(kBones);
  for (size_t v = 0; v < count; ++v, in += layout.inStride, out += layout.outStride, influence += kInfluenceSize)
  {
    for (int32_t ahead : {0, 32, 64})
    {
      _mm_prefetch(reinterpret_cast<const char*>(influence + ahead), _MM_HINT_NTA);
      _mm_prefetch(reinterpret_cast<const char*>(in + ahead), _MM_HINT_NTA);
    }
    __m128 column[4];
    BlendColumns<kBones>(pose, influence, column);
    StoreVector3(out, _mm_add_ps(TransformDirection(column, _mm_loadu_ps(reinterpret_cast<const float*>(in))),
                                 column[3]));

    __m128 normal = _mm_setzero_ps(), tangent = _mm_setzero_ps(), sourceTangent = _mm_setzero_ps();
    if constexpr (kNormals)
      normal = TransformDirection(column, _mm_loadu_ps(reinterpret_cast<const float*>(in + layout.normalOffset)));
    if constexpr (kTangents)
    {
      sourceTangent = _mm_loadu_ps(reinterpret_cast<const float*>(in + layout.tangentOffset));
      tangent = TransformDirection(column, sourceTangent);
    }
    if constexpr (kNormals)
    {
      const __m128 inverse = InverseLengths(normal, tangent);
      StoreVector3(out + layout.normalOffset,
                   _mm_mul_ps(normal, _mm_shuffle_ps(inverse, inverse, _MM_SHUFFLE(0, 0, 0, 0))));
      if constexpr (kTangents)
        tangent = _mm_mul_ps(tangent, _mm_shuffle_ps(inverse, inverse, _MM_SHUFFLE(1, 1, 1, 1)));
    }

    const uint8_t* copyIn = in + layout.copyOffset;
    uint8_t* copyOut = out + layout.copyOffset;
    for (int32_t b = 0; b < layout.copyBlocks; ++b, copyIn += 16, copyOut += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(copyOut), _mm_loadu_si128(reinterpret_cast<const __m128i*>(copyIn)));
    for (int32_t w = 0; w < layout.copyWords; ++w, copyIn += 4, copyOut += 4)
      std::memcpy(copyOut, copyIn, 4);

    if constexpr (kTangents)
    {
      // (x', y', z', source w): the handedness goes across as it is.
      const __m128 zw = _mm_unpackhi_ps(tangent, sourceTangent);
      _mm_storeu_ps(reinterpret_cast<float*>(out + layout.tangentOffset),
                    _mm_shuffle_ps(tangent, zw, _MM_SHUFFLE(3, 0, 1, 0)));
    }
  }
}

typedef void (*SkinKernel)(const uint8_t*, uint8_t*, const uint8_t*, const float*, size_t, const SkinLayout&);

template <int32_t kBones>
SkinKernel ChooseKernel(bool normals, bool tangents)
{
  if (normals && tangents)
    return &SkinSSE2<kBones, true, true>;
  return normals ? &SkinSSE2<kBones, true, false> : &SkinSSE2<kBones, false, false>;
}
}

bool DeformSkinnedMeshSSE2(const SkinMeshInfo& info)
{
  // Tangents without normals have no kernel here: the portable path skins
  // such a job by its positions.
  if ((info.skinTangents && !info.skinNormals) || !IsSkinJobSound(info))
    return false;
  SkinKernel kernel = nullptr;
  switch (info.bonesPerVertex)
  {
    case 1: kernel = ChooseKernel<1>(info.skinNormals, info.skinTangents); break;
    case 2: kernel = ChooseKernel<2>(info.skinNormals, info.skinTangents); break;
    case 4: kernel = ChooseKernel<4>(info.skinNormals, info.skinTangents); break;
    default: return false;
  }

  const SkinLayout layout{size_t(info.inStride),    size_t(info.outStride), size_t(info.normalOffset),
                          size_t(info.tangentOffset), size_t(info.copyOffset), info.copySize / 16,
                          (info.copySize % 16) / 4};
  // The last vertex's temporaries, taken before anything is written so a
  // failed allocation leaves the job to the portable path whole.
  const size_t inTemporary = (layout.inStride + kOverReadRoom + 15) & ~size_t(15);
  const size_t temporaryBytes = inTemporary + layout.outStride + kOverReadRoom;
  alignas(16) uint8_t stackTemporary[kStackTemporaryBytes];
  uint8_t* temporary = stackTemporary;
  if (temporaryBytes > kStackTemporaryBytes)
  {
    temporary = static_cast<uint8_t*>(BRIMO_MALLOC_NULL(kMemSkinningTemp, temporaryBytes, 16));
    if (temporary == nullptr)
      return false;
  }

  const uint8_t* in = static_cast<const uint8_t*>(info.inVertices);
  uint8_t* out = static_cast<uint8_t*>(info.outVertices);
  const uint8_t* influence = static_cast<const uint8_t*>(info.compactSkin);
  const float* pose = info.cachedPose->m_Data;
  const size_t last = size_t(info.vertexCount) - 1;
  kernel(in, out, influence, pose, last, layout);

  // The last vertex: its source with room to over-read, and its destination
  // as it stands so bytes no channel covers come back unchanged.
  uint8_t* lastIn = temporary;
  uint8_t* lastOut = temporary + inTemporary;
  std::memcpy(lastIn, in + last * layout.inStride, layout.inStride);
  std::memset(lastIn + layout.inStride, 0, kOverReadRoom);
  std::memcpy(lastOut, out + last * layout.outStride, layout.outStride);
  kernel(lastIn, lastOut, influence + last * GetSkinInfluenceSize(info.bonesPerVertex), pose, 1, layout);
  std::memcpy(out + last * layout.outStride, lastOut, layout.outStride);
  if (temporary != stackTemporary)
    BRIMO_FREE(kMemSkinningTemp, temporary);
  return true;
}
