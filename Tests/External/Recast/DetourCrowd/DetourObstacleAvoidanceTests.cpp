/*
 * Tests how a velocity is chosen among sampled candidates, first on a regular grid and then with
 * the adaptive pattern. Tests add circles and segments to a query, sample it, and read the scored
 * candidates back from the debug data. The two obstacle tables narrow the grid to one candidate,
 * so its time-of-impact penalty can be compared with a value worked out by hand. The adaptive test
 * checks bounds and finiteness among many obstacles instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include "External/Recast/DetourCrowd/DetourObstacleAvoidance.h"

using namespace BrimoDetour;

namespace
{
// The list fills the fields in declaration order, so reordering the struct would silently change
// their meaning. The 0.7 is velBias, which GridSizesZeroAndOne sees again as the factor on dvel.
dtObstacleAvoidanceParams CrowdDefaults()
{
  return { 0.7f, 1.0f, 0.0f, 0.8f, 1.0f, 0.0f, 2.0f, 0, 7, 3, 3 };
}

// One candidate, exactly dvel: grid size 1 with full bias.
dtObstacleAvoidanceParams SingleCandidate()
{
  dtObstacleAvoidanceParams p = CrowdDefaults();
  p.velBias = 1.0f;
  p.gridSize = 1;
  return p;
}

// The query is set up for 8 circles and 8 segments. The table tests build a new Sampler for each
// case, so no obstacle carries over to the next.
struct Sampler
{
  dtObstacleAvoidanceQuery query;
  dtObstacleAvoidanceDebugData debug;
  Sampler()
  {
    EXPECT_TRUE(query.init(8, 8));
    EXPECT_TRUE(debug.init(1024));
  }
  // The time-of-impact penalty of the one candidate dvel.
  float ToiPenalty(const float* dvel, float rad, float touchRadius)
  {
    const dtObstacleAvoidanceParams p = SingleCandidate();
    const float pos[3] = { 0, 0, 0 }, vel[3] = { 0, 0, 0 };
    float nvel[3];
    // With one candidate scored, that candidate must win whatever its penalty, and sample 0 is the
    // one to read.
    EXPECT_EQ(query.sampleVelocityGrid(pos, rad, touchRadius, 3.0f, vel, dvel, dvel, nvel, &p, &debug), 1);
    EXPECT_FLOAT_EQ(nvel[0], dvel[0]);
    EXPECT_FLOAT_EQ(nvel[2], dvel[2]);
    return debug.getSampleCollisionTimePenalty(0);
  }
};
} // namespace

TEST(DetourObstacleAvoidance, GridWithoutObstaclesPicksTheGridPointNearestTheDesiredVelocity)
{
  Sampler s;
  dtObstacleAvoidanceParams p = CrowdDefaults();
  p.gridSize = 7;
  p.velBias = 0.4f;
  const float pos[3] = { 0, 0, 0 }, vel[3] = { 0.3f, 0, -0.2f };
  for (const float dz : { 0.31f, -1.27f, 1.9f })
  {
    const float dvel[3] = { 1.13f, 0, dz };
    float nvel[3];
    const int n = s.query.sampleVelocityGrid(pos, 0.5f, 0.5f, 2.0f, vel, dvel, dvel, nvel, &p, &s.debug);
    ASSERT_GT(n, 0);
    int best = 0;
    // Repeats the choice by brute force over the recorded samples.
    for (int i = 1; i < s.debug.getSampleCount(); ++i)
    {
      const float* a = s.debug.getSampleVelocity(i);
      const float* b = s.debug.getSampleVelocity(best);
      if (std::hypot(a[0] - dvel[0], a[2] - dvel[2]) < std::hypot(b[0] - dvel[0], b[2] - dvel[2]))
        best = i;
    }
    EXPECT_FLOAT_EQ(nvel[0], s.debug.getSampleVelocity(best)[0]) << dz;
    EXPECT_FLOAT_EQ(nvel[2], s.debug.getSampleVelocity(best)[2]) << dz;
    // Candidates past vmax plus half a cell are not scored.
    if (dz > 1.0f)
    {
      // 49 is the full 7 by 7 grid. At dz 1.9 the desired speed is about 2.2, above vmax 2, so
      // part of the grid falls outside the limit.
      EXPECT_LT(n, 49);
    }
  }
}

TEST(DetourObstacleAvoidance, GridSizesZeroAndOne)
{
  Sampler s;
  dtObstacleAvoidanceParams p = CrowdDefaults();
  const float pos[3] = { 0, 0, 0 }, vel[3] = { 0, 0, 0 }, dvel[3] = { 1, 0, 2 };
  // Filled with 9, so the 0 checked below must have been written by the call.
  float nvel[3] = { 9, 9, 9 };
  p.gridSize = 0;
  EXPECT_EQ(s.query.sampleVelocityGrid(pos, 0.5f, 0.5f, 3.0f, vel, dvel, dvel, nvel, &p), 0);
  EXPECT_EQ(nvel[0], 0.0f);
  p.gridSize = 1;
  EXPECT_EQ(s.query.sampleVelocityGrid(pos, 0.5f, 0.5f, 3.0f, vel, dvel, dvel, nvel, &p), 1);
  // The one grid point lies at velBias * dvel, here 0.7 * (1, 2).
  EXPECT_FLOAT_EQ(nvel[0], 0.7f);
  EXPECT_FLOAT_EQ(nvel[2], 1.4f);
}

TEST(DetourObstacleAvoidance, SegmentTable)
{
  // Time-of-impact weight 1, horizon 2: the penalty is 1 / (0.1 + tmin / 2).
  struct Case
  {
    const char* name;
    float p[3], q[3];
    uint8_t wall;
    float touchRadius;
    float dvel[3];
    float tpen;
  };
  // The expected tmin is twice the contact time. The disc reaches the wall at z 2 after 1.5 / 2 =
  // 0.75, so tmin is 1.5 and the penalty 1 / 0.85. It meets the end at x 0.3 after (2 - 0.4) / 2 =
  // 0.8, since sqrt(0.25 - 0.09) = 0.4, which gives 1 / 0.9. Touching means tmin 0, hence 10. A
  // miss keeps the horizon 2, hence 1 / 1.1, and the refused edge, met after 1, doubles to the
  // same 2.
  const Case cases[] = {
    { "touching, moving along the normal", { -1, 0, 0.3f }, { 1, 0, 0.3f }, 1, 0.5f, { 0, 0, 1 }, 10.0f },
    { "touching, moving across the normal (dot 0)", { -1, 0, 0.3f }, { 1, 0, 0.3f }, 1, 0.5f, { 1, 0, 0 }, 10.0f },
    { "touching, moving away: ignored", { -1, 0, 0.3f }, { 1, 0, 0.3f }, 1, 0.5f, { 0, 0, -1 }, 1 / 1.1f },
    { "wall ahead: the disc meets the shifted face", { -1, 0, 2 }, { 1, 0, 2 }, 1, 0.5f, { 0, 0, 2 }, 1 / 0.85f },
    { "refused edge ahead: the ray meets it", { -1, 0, 2 }, { 1, 0, 2 }, 0, 0.5f, { 0, 0, 2 }, 1 / 1.1f },
    { "wall beside the path: the disc meets its end", { 0.3f, 0, 2 }, { 3, 0, 2 }, 1, 0.5f, { 0, 0, 2 }, 1 / 0.9f },
    { "wall out of reach", { 2, 0, 2 }, { 3, 0, 2 }, 1, 0.5f, { 0, 0, 2 }, 1 / 1.1f },
  };
  for (const Case& c : cases)
  {
    Sampler s;
    s.query.addSegment(c.p, c.q, c.wall);
    EXPECT_NEAR(s.ToiPenalty(c.dvel, 0.5f, c.touchRadius), c.tpen, 1e-4f) << c.name;
  }
}

TEST(DetourObstacleAvoidance, CircleTable)
{
  // Agent radius 1 at the origin against a still circle of radius 1; the
  // sweep moves by 2 vcand.
  struct Case
  {
    const char* name;
    float at[3];
    float tmin;
  };
  // Contact is where |2t - x| = 2. At x 1 the roots are -0.5 and 1.5, and half of 0.5 gives 0.25.
  // At x 4 the first root is 1. At x -4 both roots are negative, so the horizon 2 remains.
  const Case cases[] = {
    { "overlapping: half the penetration time", { 1, 0, 0 }, 0.25f },
    { "ahead: first contact", { 4, 0, 0 }, 1.0f },
    { "behind: no hit", { -4, 0, 0 }, 2.0f },
  };
  for (const Case& c : cases)
  {
    Sampler s;
    const float zero[3] = { 0, 0, 0 };
    s.query.addCircle(c.at, 1.0f, zero, zero);
    const float dvel[3] = { 1, 0, 0 };
    EXPECT_NEAR(s.ToiPenalty(dvel, 1.0f, 0.5f), 1.0f / (0.1f + c.tmin / 2.0f), 1e-4f) << c.name;
  }
}

TEST(DetourObstacleAvoidance, AdaptivePresetsGiveFiniteVelocitiesWithinTheMaximumSpeed)
{
  struct Preset
  {
    uint8_t divs, rings, depth;
  };
  const Preset presets[] = { { 5, 2, 1 }, { 5, 2, 2 }, { 7, 2, 3 }, { 7, 3, 3 } };
  const float vmax = 3.5f;
  for (const Preset& preset : presets)
  {
    Sampler s;
    // Eight of each kind fill the query. The circle centres are at least 1.3 away, beyond the
    // summed radii of 0.9, so none overlaps the agent at the start.
    for (int i = 0; i < 8; ++i)
    {
      const float a = float(i) * 0.785f;
      const float at[3] = { 1.5f * std::cos(a), 0, 1.5f * std::sin(a) + 0.2f };
      const float v[3] = { -std::sin(a), 0, std::cos(a) };
      s.query.addCircle(at, 0.4f, v, v);
      const float p[3] = { 3 * std::cos(a), 0, 3 * std::sin(a) }, q[3] = { 3 * std::cos(a + 0.7f), 0, 3 * std::sin(a + 0.7f) };
      s.query.addSegment(p, q, uint8_t(i & 1));
    }
    dtObstacleAvoidanceParams p = CrowdDefaults();
    p.adaptiveDivs = preset.divs;
    p.adaptiveRings = preset.rings;
    p.adaptiveDepth = preset.depth;
    const float pos[3] = { 0, 0, 0 }, vel[3] = { 0.5f, 0, 0.5f }, dvel[3] = { 2.5f, 0, 2.4f };
    const float target[3] = { 20, 0, 20 };
    // NaN makes the finite check below fail if the call leaves the output unset.
    float nvel[3] = { NAN, NAN, NAN };
    const int n = s.query.sampleVelocityAdaptive(pos, 0.5f, 0.5f, vmax, vel, dvel, target, nvel, &p, &s.debug);
    EXPECT_GT(n, 0);
    // Each of the depth passes may score divs * rings + 1 candidates: the preset 7, 3, 3 allows
    // 66.
    EXPECT_LE(n, (preset.divs * preset.rings + 1) * preset.depth);
    EXPECT_EQ(s.debug.getSampleCount(), n);
    EXPECT_TRUE(std::isfinite(nvel[0]) && std::isfinite(nvel[2]));
    EXPECT_LE(std::hypot(nvel[0], nvel[2]), vmax + 0.001f);
    // Without debug data hopeless candidates are cut short: same winner.
    float fast[3];
    EXPECT_EQ(s.query.sampleVelocityAdaptive(pos, 0.5f, 0.5f, vmax, vel, dvel, target, fast, &p), n);
    EXPECT_EQ(fast[0], nvel[0]);
    EXPECT_EQ(fast[2], nvel[2]);
    s.debug.normalizeSamples();
    for (int i = 0; i < n; ++i)
    {
      EXPECT_GE(s.debug.getSamplePenalty(i), 0.0f);
      EXPECT_LE(s.debug.getSamplePenalty(i), 1.0f);
    }
  }
}
