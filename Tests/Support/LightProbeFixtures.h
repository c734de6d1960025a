#pragma once
// Light-probe cell sets for tests, fuzzing and benchmarks, built the way a
// bake lays them out: closed cells over given corner quadruples with the
// inverse corner matrices, neighbours found by shared faces, one open cell
// per hull triangle (corners ordered so the side normal points outwards),
// hull rays from the probes' centre outwards, and each open cell's rows the
// coefficients of the cubic (or, when its cubic term vanishes, quadratic)
// in t whose root moves the triangle onto the point.
//
// The brute-force search answers which cells hold a point without the
// walk or the stored rows: closed cells by solving for barycentric weights
// directly, open cells by bisecting for the triangle's move.

#include <array>
#include <cstdint>
#include <vector>
#include "Runtime/Camera/LightProbes.h"

struct LightProbeFixture
{
  dynamic_array<Vector3f> positions;
  dynamic_array<LightProbeCoefficients> coefficients;
  dynamic_array<Tetrahedron> cells;
  dynamic_array<Vector3f> hullRays;
  int32_t closedCount = 0;
};

// Closed cells over the quadruples, then the open cells of the hull. Each
// probe's coefficient set is filled with its index times (k + 1) at
// coefficient k, so blends can be checked by hand.
LightProbeFixture BuildLightProbeFixture(const std::vector<Vector3f>& positions,
                                         const std::vector<std::array<int32_t, 4>>& quadruples);
// A grid of boxes × boxes × boxes unit cubes, each cut into six cells
// around its main diagonal.
LightProbeFixture BuildGridLightProbes(int32_t boxes);

// The cells that hold point, within tolerance (weights down to -tolerance).
std::vector<int32_t> CellsHoldingPoint(const LightProbeFixture& fixture, const Vector3f& point, double tolerance);
