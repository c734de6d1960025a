/*
 * Packs a mesh's vertex channels, indices and skin into bit arrays, and checks and unpacks such
 * arrays back into a mesh. Normals and tangents keep x, y and sign bits, from which z is rebuilt;
 * skin weights are stored in 31sts, with the last one often implied. No vertex count is stored: it
 * is a third of the number of position items, and the other per-vertex arrays are measured against
 * it. Decompress runs CheckRecord first, because the unpacking relies on the counts agreeing, and
 * it touches the mesh only after the indices have passed too.
 */
#include "Runtime/Filters/Mesh/CompressedMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/PackedBitReader.h"
#include "Runtime/Utilities/LogAssert.h"

// Bind poses are unpacked as 16 floats in a row straight into an array of matrices, so a matrix
// may hold no padding.
static_assert(sizeof(Matrix4x4f) == 16 * sizeof(float));

namespace
{
// Widths of compression levels 1 to 3.
constexpr int32_t kPositionBits = 20;
// Bits for each single u or v, not for the pair.
constexpr int32_t kUVBits = 16;
// Used for x and y of normals and tangents; z costs only a sign bit's entry in a separate array.
constexpr int32_t kNormalBits = 8;
// Skin weights are stored in 31sts.
constexpr uint32_t kWeightSteps = 31;

float ReadComponent(const uint8_t* channel, uint32_t stride, uint32_t vertex, int component)
{
  // Copied bytewise, as the channel is a plain byte pointer with a stride of its own. The offset
  // is worked out in size_t so that vertex times stride cannot wrap at 32 bits.
  float value;
  memcpy(&value, channel + size_t(vertex) * stride + size_t(component) * sizeof(float), sizeof(float));
  return value;
}

void WriteComponent(uint8_t* channel, uint32_t stride, uint32_t vertex, int component, float value)
{
  memcpy(channel + size_t(vertex) * stride + size_t(component) * sizeof(float), &value, sizeof(float));
}

// Packs itemsPerVertex leading floats of every vertex of a channel the mesh has.
void PackChannel(PackedBitVectorFloat& target, const VertexData& data, int32_t channel, uint32_t itemsPerVertex,
                 int32_t bits, bool adjust)
{
  // A channel the mesh lacks leaves the target as it was; an item count of 0 is what Decompress
  // takes as absent.
  if (const uint8_t* p = data.GetChannelPointer(channel))
    target.PackFloats(p, itemsPerVertex, data.GetChannel(channel).stride, data.GetVertexCount(), bits, adjust);
}

// signsPerVertex sign bits of every vertex of a channel: z > 0, then w > 0.
void PackSigns(PackedBitVectorInt& target, const VertexData& data, int32_t channel, uint32_t signsPerVertex)
{
  // Read without a null test, so callers must first make sure the channel exists.
  const uint8_t* p = data.GetChannelPointer(channel);
  const uint32_t stride = data.GetChannel(channel).stride;
  dynamic_array<uint32_t> signs(kMemTempAlloc);
  signs.resize_uninitialized(size_t(data.GetVertexCount()) * signsPerVertex);
  for (uint32_t v = 0; v < data.GetVertexCount(); ++v)
  {
    // Signs are interleaved by vertex: z0, w0, z1, w1 for tangents, z0, z1 for normals.
    // UnpackUnitVectors reads them in the same order. A component of exactly 0 is stored as 0, the
    // negative sign.
    for (uint32_t s = 0; s < signsPerVertex; ++s)
      signs[size_t(v) * signsPerVertex + s] = ReadComponent(p, stride, v, 2 + int(s)) > 0.0f ? 1u : 0u;
  }
  target.PackInts(signs.data(), uint32_t(signs.size()));
}

// Unpacks x and y of a unit vector channel and rebuilds z from them, its
// sign the vertex's first of signsPerVertex signs; a tangent's w is +1 or -1
// from the second.
void UnpackUnitVectors(const PackedBitVectorFloat& xy, const PackedBitVectorInt& signs, uint32_t signsPerVertex,
                       VertexData& data, int32_t channel)
{
  uint8_t* p = data.GetChannelPointer(channel);
  if (p == nullptr)
    return;
  const uint32_t stride = data.GetChannel(channel).stride;
  xy.UnpackFloats(p, 2, stride, 0, data.GetVertexCount());
  // The reader moves along with the vertices, so each pass of the loop must take exactly
  // signsPerVertex values.
  PackedBitReader signReader(signs.m_Data.data(), signs.m_Data.size(), signs.m_BitSize);
  for (uint32_t v = 0; v < data.GetVertexCount(); ++v)
  {
    float x = ReadComponent(p, stride, v, 0);
    float y = ReadComponent(p, stride, v, 1);
    float z = 0.0f;
    // The length is 1, so z squared is what x and y leave over: x = 0.6 and y = 0 leave 0.64,
    // giving z = 0.8, or -0.8 when the sign is 0.
    const float zz = 1.0f - x * x - y * y;
    if (zz >= 0.0f)
      z = std::sqrt(zz);
    else
    {
      // Rounding put (x, y) outside the unit circle: back onto it, flat.
      const float length = std::sqrt(x * x + y * y);
      // For x = 0.8 and y = 0.7 the length is about 1.063, which gives about 0.753 and 0.659 with
      // z left at 0.
      x /= length;
      y /= length;
      WriteComponent(p, stride, v, 0, x);
      WriteComponent(p, stride, v, 1, y);
    }
    // Read even when z is 0, or the signs of the following vertices would be off by one.
    if (signReader.Next() == 0)
      z = -z;
    WriteComponent(p, stride, v, 2, z);
    if (signsPerVertex == 2)
      WriteComponent(p, stride, v, 3, signReader.Next() != 0 ? 1.0f : -1.0f);
  }
}

// Each vertex's weights in 31sts, as many as it needs, with their bone
// indices; the last weight takes what truncation lost, or, after three
// weights, a fourth bone index carries the rest.
void CompressSkin(const dynamic_array<BoneInfluence>& skin, uint32_t vertexCount, PackedBitVectorInt& weightsOut,
                  PackedBitVectorInt& bonesOut)
{
  // Skin entries past the vertex count are dropped; a shorter skin leaves the last vertices
  // without stored weights.
  const uint32_t count = std::min(uint32_t(skin.size()), vertexCount);
  dynamic_array<uint32_t> weights(kMemTempAlloc);
  dynamic_array<uint32_t> bones(kMemTempAlloc);
  // At most three weights and four bone indices are stored for a vertex.
  weights.reserve(size_t(count) * 3);
  bones.reserve(size_t(count) * 4);
  for (uint32_t v = 0; v < count; ++v)
  {
    const BoneInfluence& influence = skin[v];
    // Finds the highest slot with a weight. Zero weights below it are still stored, to keep slots
    // in their places, and slot 0 is stored in every case.
    int last = 0;
    for (int j = 3; j >= 1 && last == 0; --j)
    {
      if (influence.weight[j] != 0.0f)
        last = j;
    }
    uint32_t sum = 0;
    int j = 0;
    // Stopping at 31 matters: the reader ends a vertex there, so anything written after it would
    // be taken for the next vertex.
    while (j <= last && sum < kWeightSteps)
    {
      // Weights from data may be out of [0, 1] or NaN.
      const float weight = influence.weight[j] > 0.0f ? std::min(influence.weight[j], 1.0f) : 0.0f;
      // Truncates, so weights 0.5 and 0.5 become 15 and 15, one short of 31; the correction after
      // the loop makes the second 16.
      const uint32_t w = uint32_t(weight * float(kWeightSteps));
      weights.push_back(w);
      bones.push_back(uint32_t(influence.boneIndex[j]));
      sum += w;
      if (++j == 3)
        break;
    }
    // After three weights below 31 the reader takes a fourth bone index, so one is pushed even if
    // weight 3 is 0. Four weights of 0.25 store 7, 7, 7 and leave 10 implied. With fewer slots the
    // last weight is raised instead, so a vertex with no weights ends up wholly on its first bone.
    if (j == 3 && sum < kWeightSteps)
      bones.push_back(uint32_t(influence.boneIndex[3]));
    else if (sum < kWeightSteps)
      weights.back() += kWeightSteps - sum;
  }
  weightsOut.PackInts(weights.data(), uint32_t(weights.size()));
  bonesOut.PackInts(bones.data(), uint32_t(bones.size()));
}

// The walk over weights and bone indices: slots fill until the weights of a
// vertex reach 31 or three slots are used (the fourth then takes the rest).
// It stops at the vertex count and at the end of either array.
void DecompressSkin(const PackedBitVectorInt& weights, const PackedBitVectorInt& bones, dynamic_array<BoneInfluence>& skin)
{
  PackedBitReader weightReader(weights.m_Data.data(), weights.m_Data.size(), weights.m_BitSize);
  PackedBitReader boneReader(bones.m_Data.data(), bones.m_Data.size(), bones.m_BitSize);
  uint32_t w = 0;
  uint32_t b = 0;
  for (BoneInfluence& influence : skin)
  {
    // Stored weights can be up to 32 bits wide, so three of them could overflow a 32-bit sum.
    uint64_t sum = 0;
    // Slot o never passes 2, since both ways of finishing a vertex leave the loop by then. Once
    // either array runs out, the remaining influences keep the values the caller put there.
    for (int o = 0; w < weights.m_NumItems && b < bones.m_NumItems; ++o)
    {
      const uint32_t weight = weightReader.Next();
      ++w;
      influence.weight[o] = float(weight) / float(kWeightSteps);
      influence.boneIndex[o] = int32_t(boneReader.Next());
      ++b;
      sum += weight;
      if (sum >= kWeightSteps)
        break;
      // Reached only with a sum below 31, so the subtraction for the fourth weight cannot wrap.
      if (o == 2)
      {
        // Tested again because b has moved on since the loop condition. If the index is missing,
        // the fourth slot stays as the caller set it.
        if (b < bones.m_NumItems)
        {
          influence.weight[3] = float(kWeightSteps - sum) / float(kWeightSteps);
          influence.boneIndex[3] = int32_t(boneReader.Next());
          ++b;
        }
        break;
      }
    }
  }
}

bool HasPerVertex(uint32_t items, uint32_t vertexCount, uint32_t perVertex)
{
  // Multiplied in 64 bits, so that a product past 32 bits cannot wrap round to a matching count.
  return uint64_t(items) == uint64_t(vertexCount) * perVertex;
}
}

void CompressedMesh::Compress(const Mesh& mesh, int32_t)
{
  // The level argument is not used: the same widths serve for each level.
  const VertexData& data = mesh.GetVertexData();
  const uint32_t vertexCount = mesh.GetVertexCount();
  PackChannel(m_Vertices, data, kShaderChannelVertex, 3, kPositionBits, false);

  const dynamic_array<uint8_t>& indexBuffer = mesh.GetIndexBuffer();
  // The index buffer is held as bytes, two to an index, so its size is halved for the item count.
  m_Triangles.PackInts(reinterpret_cast<const uint16_t*>(indexBuffer.data()), uint32_t(indexBuffer.size() / 2));

  const uint8_t* uv0 = data.GetChannelPointer(kShaderChannelTexCoord0);
  const uint8_t* uv1 = data.GetChannelPointer(kShaderChannelTexCoord1);
  if (uv0 != nullptr && uv1 != nullptr)
  {
    // Set 0 of every vertex, then set 1.
    dynamic_array<float> both(kMemTempAlloc);
    // Four floats a vertex: u and v for each of two sets.
    both.resize_uninitialized(size_t(vertexCount) * 4);
    const uint8_t* sets[2] = {uv0, uv1};
    const uint32_t strides[2] = {data.GetChannel(kShaderChannelTexCoord0).stride, data.GetChannel(kShaderChannelTexCoord1).stride};
    for (int set = 0; set < 2; ++set)
    {
      for (uint32_t v = 0; v < vertexCount; ++v)
      {
        // With 3 vertices, set 1 starts at (1 * 3 + 0) * 2 = 6, the same start of 2 * vertexCount
        // that Decompress uses for it.
        both[(size_t(set) * vertexCount + v) * 2] = ReadComponent(sets[set], strides[set], v, 0);
        both[(size_t(set) * vertexCount + v) * 2 + 1] = ReadComponent(sets[set], strides[set], v, 1);
      }
    }
    // Packed as twice as many vertices of two floats. The resulting 4 items a vertex are what
    // tells Decompress that there are two sets.
    m_UV.PackFloats(both.data(), 2, 2 * sizeof(float), 2 * vertexCount, kUVBits, true);
  }
  else if (uv0 != nullptr)
    PackChannel(m_UV, data, kShaderChannelTexCoord0, 2, kUVBits, true);
  else if (uv1 != nullptr)
    ErrorStringObject("Mesh compression doesn't work on Meshes wich only have a UV1 channel but no UV0 channel. UVs will be dropped.",
                      mesh.GetInstanceID());

  // This test also guards PackSigns, which reads the channel unconditionally.
  if (data.HasChannel(kShaderChannelNormal))
  {
    PackChannel(m_Normals, data, kShaderChannelNormal, 2, kNormalBits, false);
    PackSigns(m_NormalSigns, data, kShaderChannelNormal, 1);
  }
  if (data.HasChannel(kShaderChannelTangent))
  {
    // Of w only the sign survives, so a tangent comes back with w as exactly 1 or -1.
    PackChannel(m_Tangents, data, kShaderChannelTangent, 2, kNormalBits, false);
    PackSigns(m_TangentSigns, data, kShaderChannelTangent, 2);
  }
  if (const uint8_t* colors = data.GetChannelPointer(kShaderChannelColor))
  {
    const uint32_t stride = data.GetChannel(kShaderChannelColor).stride;
    dynamic_array<uint32_t> values(kMemTempAlloc);
    values.resize_uninitialized(vertexCount);
    // The four bytes of a colour travel as one integer, and Decompress copies them back the same
    // way, so their order is kept.
    for (uint32_t v = 0; v < vertexCount; ++v)
      memcpy(&values[v], colors + size_t(v) * stride, 4);
    m_Colors.PackInts(values.data(), vertexCount);
  }
  // Without a skin the weight array is left alone; Decompress clears the mesh's skin when that
  // array is empty.
  if (!mesh.GetSkin().empty())
    CompressSkin(mesh.GetSkin(), vertexCount, m_Weights, m_BoneIndices);
}

const char* CompressedMesh::CheckRecord() const
{
  // Gives the first reason found, or null when the arrays fit together. The weights and bone
  // indices get only the whole-array test below, as DecompressSkin stops at the end of either by
  // itself.
  const PackedBitVectorFloat* floats[] = {&m_Vertices, &m_UV, &m_BindPoses, &m_Normals, &m_Tangents};
  const PackedBitVectorInt* ints[] = {&m_NormalSigns, &m_TangentSigns, &m_Weights, &m_BoneIndices, &m_Triangles, &m_Colors};
  const bool whole = std::all_of(std::begin(floats), std::end(floats), [](auto* p) { return p->IsValid(); }) &&
                     std::all_of(std::begin(ints), std::end(ints), [](auto* p) { return p->IsValid(); });
  if (!whole)
    return "a packed array of its compressed form is wider than 32 bits or holds fewer bytes than its items need";
  if (m_Vertices.m_NumItems % 3 != 0)
    return "its compressed positions do not make whole vertices";
  // The counts below are compared with this one, so positions must be whole vertices first.
  const uint32_t vertexCount = m_Vertices.m_NumItems / 3;
  if (vertexCount > kMaxVertexCount)
    return "its vertex count is above 65535";
  // Zero items mean an absent channel and pass, here and in the tests that follow. With no
  // vertices, a channel that does have items is refused.
  if (m_UV.m_NumItems != 0 && !HasPerVertex(m_UV.m_NumItems, vertexCount, 2) && !HasPerVertex(m_UV.m_NumItems, vertexCount, 4))
    return "its compressed texture coordinates are not 2 or 4 a vertex";
  // Signs count only when there are normals; without them the sign array is never read.
  if (m_Normals.m_NumItems != 0 &&
      (!HasPerVertex(m_Normals.m_NumItems, vertexCount, 2) || !HasPerVertex(m_NormalSigns.m_NumItems, vertexCount, 1)))
    return "its compressed normals or their signs do not match the vertex count";
  if (m_Tangents.m_NumItems != 0 &&
      (!HasPerVertex(m_Tangents.m_NumItems, vertexCount, 2) || !HasPerVertex(m_TangentSigns.m_NumItems, vertexCount, 2)))
    return "its compressed tangents or their signs do not match the vertex count";
  if (m_Colors.m_NumItems != 0 && !HasPerVertex(m_Colors.m_NumItems, vertexCount, 1))
    return "its compressed colours do not match the vertex count";
  // Decompress divides by 16, and a remainder would leave part of a matrix over.
  if (m_BindPoses.m_NumItems % 16 != 0)
    return "its compressed bind poses are not whole matrices";
  if (m_BindPoses.m_NumItems / 16 > kMaxBindPoses)
    return "its compressed bind poses are more than 65536";
  if (m_Triangles.m_NumItems > kMaxIndexCount)
    return "its compressed index count is above 67108864";
  // Indices of a 16-bit buffer never need more bits.
  if (m_Triangles.m_NumItems != 0 && m_Triangles.m_BitSize > 16)
    return "an index refers to a vertex past the vertex count";
  return nullptr;
}

const char* CompressedMesh::Decompress(Mesh& mesh) const
{
  // From here on the divisions, starts and item counts need no further tests of their own.
  if (const char* reason = CheckRecord())
    return reason;
  const uint32_t vertexCount = m_Vertices.m_NumItems / 3;

  // Built aside and swapped in at the end, so a bad index leaves the mesh with its old buffer.
  dynamic_array<uint8_t> indexBuffer(kMemGeometry);
  indexBuffer.resize_uninitialized(size_t(m_Triangles.m_NumItems) * 2);
  uint16_t* indices = reinterpret_cast<uint16_t*>(indexBuffer.data());
  PackedBitReader indexReader(m_Triangles.m_Data.data(), m_Triangles.m_Data.size(), m_Triangles.m_BitSize);
  uint32_t largest = 0;
  for (uint32_t i = 0; i < m_Triangles.m_NumItems; ++i)
  {
    const uint32_t index = indexReader.Next();
    largest = std::max(largest, index);
    // The cast loses nothing, as CheckRecord limits these items to 16 bits.
    indices[i] = uint16_t(index);
  }
  // The last way to fail, and still before the first change to the mesh. With 4 vertices the
  // largest index may be 3; with none, any index fails.
  if (m_Triangles.m_NumItems != 0 && largest >= vertexCount)
    return "an index refers to a vertex past the vertex count";

  uint32_t channels = 0;
  channels |= m_Vertices.m_NumItems != 0 ? 1u << kShaderChannelVertex : 0u;
  channels |= m_Normals.m_NumItems != 0 ? 1u << kShaderChannelNormal : 0u;
  channels |= m_UV.m_NumItems != 0 ? 1u << kShaderChannelTexCoord0 : 0u;
  // Set 1 exists only at 4 items a vertex: 12 items for 3 vertices give both sets, 6 give set 0
  // alone.
  channels |= m_UV.m_NumItems != 0 && HasPerVertex(m_UV.m_NumItems, vertexCount, 4) ? 1u << kShaderChannelTexCoord1 : 0u;
  channels |= m_Tangents.m_NumItems != 0 ? 1u << kShaderChannelTangent : 0u;
  channels |= m_Colors.m_NumItems != 0 ? 1u << kShaderChannelColor : 0u;
  // Has to come before any channel pointer is taken, since it lays out the storage they point
  // into.
  mesh.ResizeVertices(vertexCount, channels);
  VertexData& data = mesh.GetVertexData();

  if (uint8_t* p = data.GetChannelPointer(kShaderChannelVertex))
    m_Vertices.UnpackFloats(p, 3, data.GetChannel(kShaderChannelVertex).stride, 0, vertexCount);
  if (uint8_t* p = data.GetChannelPointer(kShaderChannelTexCoord0))
    m_UV.UnpackFloats(p, 2, data.GetChannel(kShaderChannelTexCoord0).stride, 0, vertexCount);
  // Starts 2 * vertexCount items in, past the u and v of set 0 for each vertex.
  if (uint8_t* p = data.GetChannelPointer(kShaderChannelTexCoord1))
    m_UV.UnpackFloats(p, 2, data.GetChannel(kShaderChannelTexCoord1).stride, 2 * vertexCount, vertexCount);
  // With no stored poses the mesh keeps the bind poses it has.
  if (m_BindPoses.m_NumItems != 0)
  {
    dynamic_array<Matrix4x4f> poses(kMemGeometry);
    poses.resize_uninitialized(m_BindPoses.m_NumItems / 16);
    m_BindPoses.UnpackFloats(poses.data(), 16, sizeof(Matrix4x4f));
    mesh.m_BindPose.swap(poses);
  }
  UnpackUnitVectors(m_Normals, m_NormalSigns, 1, data, kShaderChannelNormal);
  UnpackUnitVectors(m_Tangents, m_TangentSigns, 2, data, kShaderChannelTangent);
  if (uint8_t* p = data.GetChannelPointer(kShaderChannelColor))
  {
    const uint32_t stride = data.GetChannel(kShaderChannelColor).stride;
    PackedBitReader reader(m_Colors.m_Data.data(), m_Colors.m_Data.size(), m_Colors.m_BitSize);
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
      const uint32_t color = reader.Next();
      memcpy(p + size_t(v) * stride, &color, 4);
    }
  }

  if (m_Weights.m_NumItems != 0)
  {
    mesh.m_Skin.resize_uninitialized(vertexCount);
    // Needed because the resize leaves raw memory and DecompressSkin writes only the slots a
    // vertex uses.
    std::fill(mesh.m_Skin.begin(), mesh.m_Skin.end(), BoneInfluence());
    DecompressSkin(m_Weights, m_BoneIndices, mesh.m_Skin);
  }
  else
    mesh.m_Skin.clear_dealloc();
  // The old indices move into the local buffer and are freed on return.
  mesh.m_IndexBuffer.swap(indexBuffer);
  // Comes last, when vertices, skin and indices have all been replaced, so that nothing cached
  // from the old data outlives them.
  mesh.ClearCachedData();
  return nullptr;
}
