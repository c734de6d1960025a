#pragma once
// Merging duplicate vertices of an indexed triangle mesh: the physics code
// welds collision meshes before cooking them. Vertices match when their
// positions are exactly equal (a NaN never matches) and, with a skin, their
// four weights are within 1e-6 and their four bone indices equal. Positions
// are hashed by their bit patterns with bit 31 of the sum cleared, which is
// all a sign bit changes, so 0 and -0 land in one bucket and merge.
//
// Refused, with everything left as it was: more than 65536 vertices (the
// 16-bit remap could not name them), an index that names no vertex, and a
// skin with records but fewer than the vertices.

#include <cstdint>
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

// A skinned vertex's four bone weights and the bones they belong to.
struct BoneInfluence
{
  float weight[4];
  int32_t boneIndex[4];
};
static_assert(sizeof(BoneInfluence) == 32);

inline constexpr int32_t kMaxWeldVertexCount = 65536;

// Fills remap with the output vertex of each input vertex. When any vertex
// merged, compacts vertices (and skin) to the output vertices, rewrites every
// index and answers true; otherwise changes nothing but remap.
bool WeldVertices(dynamic_array<Vector3f>& vertices, dynamic_array<BoneInfluence>& skin,
                  dynamic_array<uint16_t>& indices, dynamic_array<uint16_t>& remap);
bool WeldVertexPositions(dynamic_array<Vector3f>& vertices, dynamic_array<uint16_t>& indices,
                         dynamic_array<uint16_t>& remap);
