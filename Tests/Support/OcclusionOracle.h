#pragma once
// A brute-force answer to "which objects can this camera see" over a scene of
// the occlusion data builder, for checking the queries: rays through the
// centres of a grid of pixels are followed from room to room, passing a wall
// only through a doorway (a gate only when open), and every cell object that
// a ray meets between the near and far planes is seen. Loose objects are left
// out: the queries test them by their bounds alone.

#include <cstdint>
#include <vector>
#include "Runtime/Math/Matrix4x4.h"
#include "Tests/Support/OcclusionDataBuilder.h"

// Objects seen by grid × grid rays; openGates[g] for gate g in door order
// (missing entries count as open). Sorted slot indices.
std::vector<uint32_t> OracleVisibleObjects(const OcclusionScene& scene, const Matrix4x4f& worldToClip, const Vector3f& eye,
                                           const std::vector<bool>& openGates = {}, uint32_t grid = 64);
// The room that holds point, or -1.
int32_t OracleRoomAt(const OcclusionScene& scene, const Vector3f& point);
