/*
 * Merges vertices with equal positions, and matching bone influences when there is a skin, then
 * points the indices at the survivors. Kept vertices are chained by position hash in heads and
 * next, and each vertex searches its chain for an earlier match. The arrays are compacted in
 * place, and remap gives the new index of every old vertex.
 */
#include "Runtime/Geometry/VertexWelding.h"

#include <cmath>
#include <cstring>
#include "Runtime/Utilities/LogAssert.h"

namespace
{
uint32_t FloatBits(float f)
{
  uint32_t bits;
  memcpy(&bits, &f, sizeof bits);
  return bits;
}

uint32_t HashPosition(const Vector3f& v)
{
  uint32_t h = (FloatBits(v.y) * 11u - FloatBits(v.z) * 17u + FloatBits(v.x)) & 0x7FFFFFFFu;
  // Folds high bits into the low ones, since the table mask keeps only low bits.
  h = (((h >> 10) ^ h) >> 12) ^ h;
  return h;
}

bool SameInfluence(const BoneInfluence& a, const BoneInfluence& b)
{
  for (int i = 0; i < 4; ++i)
  {
    if (std::fabs(a.weight[i] - b.weight[i]) > 1e-6f || a.boneIndex[i] != b.boneIndex[i])
      return false;
  }
  return true;
}

uint32_t HashTableSize(uint32_t count)
{
  // A power of two lets size - 1 serve as the mask: 5 gives 8, and 0 gives 1.
  uint32_t size = 1;
  while (size < count)
    size <<= 1;
  return size;
}
}

bool WeldVertices(dynamic_array<Vector3f>& vertices, dynamic_array<BoneInfluence>& skin,
                  dynamic_array<uint16_t>& indices, dynamic_array<uint16_t>& remap)
{
  const size_t n = vertices.size();
  if (n > size_t(kMaxWeldVertexCount))
  {
    ErrorString("WeldVertices: more than 65536 vertices cannot be welded with 16-bit indices");
    return false;
  }
  const bool hasSkin = !skin.empty();
  if (hasSkin && skin.size() < n)
  {
    ErrorString("WeldVertices: the skin has fewer records than the mesh has vertices");
    return false;
  }
  // Checked before anything is written, so a refusal leaves all arrays unchanged.
  for (uint16_t index : indices)
  {
    if (index >= n)
    {
      ErrorString("WeldVertices: an index names no vertex");
      return false;
    }
  }

  const uint32_t tableSize = HashTableSize(uint32_t(n));
  dynamic_array<int32_t> heads(tableSize, -1, kMemTempAlloc);
  dynamic_array<int32_t> next(kMemTempAlloc);
  next.resize_uninitialized(n);
  remap.resize_uninitialized(n);

  int32_t kept = 0;
  for (size_t i = 0; i < n; ++i)
  {
    const Vector3f position = vertices[i];
    const uint32_t head = HashPosition(position) & (tableSize - 1);
    int32_t match = heads[head];
    for (; match != -1; match = next[match])
    {
      if (vertices[match] == position && (!hasSkin || SameInfluence(skin[match], skin[i])))
        break;
    }
    if (match == -1)
    {
      // kept never exceeds i, so this overwrites no vertex still to be read. Positions A, B, A, C
      // give remap 0, 1, 0, 2.
      match = kept++;
      vertices[match] = position;
      if (hasSkin)
        skin[match] = skin[i];
      next[match] = heads[head];
      heads[head] = match;
    }
    remap[i] = uint16_t(match);
  }

  // Nothing merged: remap is the identity and the indices already hold.
  if (size_t(kept) == n)
    return false;
  vertices.resize_uninitialized(kept);
  if (hasSkin)
    skin.resize_uninitialized(kept);
  for (uint16_t& index : indices)
    index = remap[index];
  return true;
}

bool WeldVertexPositions(dynamic_array<Vector3f>& vertices, dynamic_array<uint16_t>& indices,
                         dynamic_array<uint16_t>& remap)
{
  // An empty skin switches off the influence comparison.
  dynamic_array<BoneInfluence> noSkin(kMemTempAlloc);
  return WeldVertices(vertices, noSkin, indices, remap);
}
