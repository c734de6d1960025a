/*
 * Holds three separate vertex loops that work only on the caller's buffers and keep nothing
 * between calls. TransformVertices packs strided source channels into one interleaved stream
 * through a single matrix. RecalculateNormalsKernel sums face normals into a vertex buffer and
 * normalises them in place. Skinning enters at DeformSkinnedMesh, which tries the SSE2 kernels and
 * falls back to the portable path here. Both paths pass the job through IsSkinJobSound before
 * touching a vertex, because their loops check no offset or bone index themselves.
 */
#include "Runtime/Filters/Mesh/MeshSkinning.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include "Runtime/Filters/Mesh/MeshSkinningKernels.h"
#include "Runtime/Math/Matrix4x4Simd.h"
#include "Runtime/Math/ProcessorFeatures.h"

namespace
{
// Goes through memcpy because the stride need not keep the vector aligned for float access. The
// index is widened first: vertex 100,000,000 at stride 48 starts at byte 4,800,000,000, which
// would wrap in 32 bits.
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
  // Each component is loaded as a single float, so exactly 12 source bytes are read and a vector
  // that ends its buffer is not read past.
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
    // Lanes 0 and 1 fill the first 8 bytes, then movehl brings lane 2 down to lane 0 for the last
    // 4.
    _mm_storel_pi(reinterpret_cast<__m64*>(out), v);
    _mm_store_ss(reinterpret_cast<float*>(out + 8), _mm_movehl_ps(v, v));
  }
  return out + 12;
}

// Byte pointers to the first vertex's channels, null for an absent one, so one byte offset steps
// them all together.
struct StridedSources
{
  const uint8_t* channel[kShaderChannelCount];
};

// Appends one vertex at out and returns the position just past it, where the next vertex starts.
// The order of the blocks is the destination layout: position, normal, colour and one texture set
// put the next vertex 12 + 12 + 4 + 8 = 36 bytes on. A wide store's 4 extra bytes are overwritten
// by whatever is appended next, so the blocks must stay in ascending order.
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
    // The unpack leaves zw as (z', source z, xyz lane 3, w), so the shuffle takes its lanes 0 and
    // 3. All 16 bytes belong to the tangent, so this store needs no narrow form.
    _mm_storeu_ps(reinterpret_cast<float*>(out), _mm_shuffle_ps(xyz, zw, _MM_SHUFFLE(3, 0, 1, 0)));
    out += 16;
  }
  return out;
}
}

void TransformVertices(const void* const channels[kShaderChannelCount], void* destination, const Matrix4x4f& matrix,
                       uint32_t count, uint32_t sourceStride)
{
  // The last vertex is transformed outside the loop without a test, so zero vertices must leave
  // here.
  if (count == 0)
    return;
  StridedSources sources;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    sources.channel[channel] = static_cast<const uint8_t*>(channels[channel]);
  // Unaligned loads, so the matrix needs no 16-byte alignment. Column 3 is the translation, which
  // is added to positions but not to normals or tangents.
  const __m128 column[4] = {_mm_loadu_ps(matrix.m_Data), _mm_loadu_ps(matrix.m_Data + 4),
                            _mm_loadu_ps(matrix.m_Data + 8), _mm_loadu_ps(matrix.m_Data + 12)};
  uint8_t* out = static_cast<uint8_t*>(destination);
  const size_t stride = sourceStride;
  size_t offset = 0;
  // Stops one short of the end. With three vertices of position only, the wide stores cover bytes
  // 0-15 and 12-27, and the narrow one then writes bytes 24-35, ending exactly at the 36-byte
  // destination.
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
  // The normals buffer doubles as the accumulator, so it must start at zero. Only 12 bytes per
  // stride are touched, which lets the normals be interleaved with other channels.
  for (uint32_t i = 0; i < vertexCount; ++i)
    WriteVector3(n, normalStride, i, Vector3f::zero);
  for (uint32_t t = 0; t < triangleCount; ++t)
  {
    const int32_t* corner = triangles + size_t(t) * 3;
    bool inRange = true;
    for (int k = 0; k < 3; ++k)
      inRange = inRange && corner[k] >= 0 && uint32_t(corner[k]) < vertexCount;
    // The whole triangle is dropped before any corner is read, so one bad index contributes
    // nothing to its two valid corners.
    if (!inRange)
      continue;
    const uint32_t a = uint32_t(corner[0]), b = uint32_t(corner[1]), c = uint32_t(corner[2]);
    const Vector3f face = CalcRawNormalFromTriangle(ReadVector3(p, positionStride, a), ReadVector3(p, positionStride, b),
                                                    ReadVector3(p, positionStride, c));
    for (uint32_t v : {a, b, c})
      WriteVector3(n, normalStride, v, ReadVector3(n, normalStride, v) + face);
  }
  // Normalising waits until every triangle has been added; doing it earlier would lose the
  // weighting by size.
  for (uint32_t i = 0; i < vertexCount; ++i)
    WriteVector3(n, normalStride, i, NormalizeVector3fOrZero(ReadVector3(n, normalStride, i)));
}

// --- CPU skinning ------------------------------------------------------------

bool IsSkinJobSound(const SkinMeshInfo& info)
{
  const int32_t bones = info.bonesPerVertex;
  if (bones != 1 && bones != 2 && bones != 4)
    return false;
  // The SSE2 kernels load pose columns with aligned loads, hence the test for 16-byte alignment.
  if (info.vertexCount < 1 || info.boneCount < 1 || info.inVertices == nullptr || info.outVertices == nullptr ||
      info.compactSkin == nullptr || info.cachedPose == nullptr ||
      (reinterpret_cast<uintptr_t>(info.cachedPose) & 15) != 0)
    return false;

  // Every byte a vertex reads or writes lies inside both strides.
  const int64_t stride = std::min(info.inStride, info.outStride);
  // Taking the smaller stride lets one bound serve source and destination. This also rejects zero
  // and negative strides, so the unsigned casts below keep their values.
  if (stride < kSkinPositionSize)
    return false;
  // The sum is formed in 64 bits so that a large offset plus size cannot wrap past the test. An
  // empty range passes with an offset up to the stride itself.
  if (info.copyOffset < 0 || info.copySize < 0 || info.copySize % 4 != 0 ||
      int64_t(info.copyOffset) + info.copySize > stride)
    return false;
  if (info.skinNormals && (info.normalOffset < 0 || int64_t(info.normalOffset) + kSkinNormalSize > stride))
    return false;
  if (info.skinNormals && info.skinTangents &&
      (info.tangentOffset < 0 || int64_t(info.tangentOffset) + kSkinTangentSize > stride))
    return false;
  const uint64_t count = uint64_t(info.vertexCount);
  // Count and stride are both positive 32-bit values here, so their product fits in 64 bits.
  if (count * uint64_t(info.inStride) > info.inBytes || count * uint64_t(info.outStride) > info.outBytes)
    return false;

  // Each influence names bones below boneCount, zero-weighted ones too: the
  // kernels load every matrix an influence names.
  const uint8_t* influence = static_cast<const uint8_t*>(info.compactSkin);
  // One bone stores just an index; otherwise the weights come first, so the indices start at byte
  // 8 of 16 for two bones and byte 16 of 32 for four. The job carries no length for compactSkin,
  // so the caller must supply vertexCount entries in the form bonesPerVertex names.
  const size_t indexOffset = bones == 1 ? 0 : size_t(bones) * sizeof(float);
  const size_t influenceSize = GetSkinInfluenceSize(bones);
  const uint32_t boneCount = uint32_t(info.boneCount);
  for (uint64_t v = 0; v < count; ++v, influence += influenceSize)
  {
    int32_t index[4];
    memcpy(index, influence + indexOffset, size_t(bones) * sizeof(int32_t));
    // The unsigned compare catches negative indices too: -1 becomes 4294967295.
    for (int32_t k = 0; k < bones; ++k)
      if (uint32_t(index[k]) >= boneCount)
        return false;
  }
  return true;
}

namespace
{
// The weighted sum of the influence's bone matrices, element by element in
// influence order: the SSE2 kernels sum the columns in the same order, so
// both paths give the same positions.
template <int32_t kBones>
inline void BlendBones(const float* pose, const uint8_t* influence, float blended[16])
{
  // A single influence has no weight stored, so its matrix is taken whole.
  if constexpr (kBones == 1)
  {
    int32_t index;
    memcpy(&index, influence, sizeof(index));
    memcpy(blended, pose + size_t(index) * 16, 16 * sizeof(float));
  }
  else
  {
    float weight[kBones];
    int32_t index[kBones];
    memcpy(weight, influence, sizeof(weight));
    memcpy(index, influence + sizeof(weight), sizeof(index));
    const float* m = pose + size_t(index[0]) * 16;
    // The first matrix is assigned rather than added, so blended needs no clearing. Weights are
    // used as given: 0.75 and 0.25 on x translations of 4 and 8 blend to 3 + 2 = 5.
    for (int32_t e = 0; e < 16; ++e)
      blended[e] = m[e] * weight[0];
    for (int32_t k = 1; k < kBones; ++k)
    {
      m = pose + size_t(index[k]) * 16;
      for (int32_t e = 0; e < 16; ++e)
        blended[e] = blended[e] + m[e] * weight[k];
    }
  }
}

// The upper 3x3 of a column-major matrix times v, the columns summed in x, y,
// z order as the SSE2 kernels do.
inline void TransformDirection(const float m[16], const float v[3], float out[3])
{
  for (int32_t r = 0; r < 3; ++r)
    out[r] = (m[r] * v[0] + m[4 + r] * v[1]) + m[8 + r] * v[2];
}

// 1 / sqrt(lengthSquared) from the bit-level estimate and one Newton step.
// A zero length gives a large finite factor, so a zero vector stays zero.
inline float ApproximateInverseLength(float lengthSquared)
{
  // For a squared length of 4 the estimate is about 0.483, and the Newton step brings it to about
  // 0.499 against the exact 0.5.
  uint32_t bits;
  memcpy(&bits, &lengthSquared, sizeof(bits));
  bits = 0x5F3759DFu - (bits >> 1);
  float r;
  memcpy(&r, &bits, sizeof(r));
  return r * (1.5f - r * r * (0.5f * lengthSquared));
}

inline void SkinDirection(const float m[16], const uint8_t* in, uint8_t* out)
{
  float v[3], t[3];
  memcpy(v, in, sizeof(v));
  TransformDirection(m, v, t);
  const float scale = ApproximateInverseLength((t[0] * t[0] + t[1] * t[1]) + t[2] * t[2]);
  for (float& c : t)
    c *= scale;
  memcpy(out, t, sizeof(t));
}

// The channel choices are template arguments, so the loop does not test them per vertex.
// Destination bytes outside the position, the copy range and the enabled channels keep their old
// contents.
template <int32_t kBones, bool kNormals, bool kTangents>
void SkinPortable(const SkinMeshInfo& info)
{
  const float* pose = info.cachedPose->m_Data;
  const uint8_t* in = static_cast<const uint8_t*>(info.inVertices);
  uint8_t* out = static_cast<uint8_t*>(info.outVertices);
  const uint8_t* influence = static_cast<const uint8_t*>(info.compactSkin);
  const size_t inStride = size_t(info.inStride), outStride = size_t(info.outStride);
  const size_t copyOffset = size_t(info.copyOffset), copySize = size_t(info.copySize);
  constexpr size_t kInfluenceSize = GetSkinInfluenceSize(kBones);
  for (int32_t v = 0; v < info.vertexCount; ++v, in += inStride, out += outStride, influence += kInfluenceSize)
  {
    float m[16];
    BlendBones<kBones>(pose, influence, m);
    float p[3], q[3];
    memcpy(p, in, sizeof(p));
    TransformDirection(m, p, q);
    for (int32_t r = 0; r < 3; ++r)
      q[r] += m[12 + r];
    memcpy(out, q, sizeof(q));
    if constexpr (kNormals)
      SkinDirection(m, in + info.normalOffset, out + info.normalOffset);
    // Runs after the position and normal and before the tangent, as in the SSE2 kernels, so where
    // the range overlaps a skinned channel the same write wins on both paths.
    memcpy(out + copyOffset, in + copyOffset, copySize);
    if constexpr (kTangents)
    {
      // The handedness in w goes across as it is.
      SkinDirection(m, in + info.tangentOffset, out + info.tangentOffset);
      memcpy(out + info.tangentOffset + 12, in + info.tangentOffset + 12, sizeof(float));
    }
  }
}

template <int32_t kBones>
void SkinPortableChannels(const SkinMeshInfo& info)
{
  // Tangents are skinned only beside normals; without normals their bytes
  // are left alone.
  if (info.skinNormals && info.skinTangents)
    SkinPortable<kBones, true, true>(info);
  else if (info.skinNormals)
    SkinPortable<kBones, true, false>(info);
  else
    SkinPortable<kBones, false, false>(info);
}
}

void DeformSkinnedMeshPortable(const SkinMeshInfo& info)
{
  if (!IsSkinJobSound(info))
    return;
  switch (info.bonesPerVertex)
  {
    case 1: SkinPortableChannels<1>(info); break;
    case 2: SkinPortableChannels<2>(info); break;
    case 4: SkinPortableChannels<4>(info); break;
    default: break;
  }
}

// The SSE2 path returns false only before its first write, so the portable path can start the job
// from the beginning. A job refused as unsound is checked again there and refused again.
void DeformSkinnedMesh(SkinMeshInfo& info)
{
  if (CPUHasSSE2() && DeformSkinnedMeshSSE2(info))
    return;
  DeformSkinnedMeshPortable(info);
}

// The result is 0 even for a job that was refused. The SkinMeshInfo must outlive the job, and its
// pose is not released here.
int32_t DeformSkinnedMeshJob(void* userData)
{
  DeformSkinnedMesh(*static_cast<SkinMeshInfo*>(userData));
  return 0;
}
