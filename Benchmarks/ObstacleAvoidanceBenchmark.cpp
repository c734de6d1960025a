// Adaptive velocity sampling at the finest crowd preset (7 divisions, 3
// rings, depth 3) among 8 moving circles and 8 wall segments, ours beside the
// peer library's dtObstacleAvoidanceQuery with the same values. Ours also
// sweeps the agent's disc against walls (touch radius) where the peer casts
// a ray, so it does a little more work per segment.

#include <benchmark/benchmark.h>

#include <cmath>
#include "External/Recast/DetourCrowd/DetourObstacleAvoidance.h"

#ifdef BRIMO_HAVE_NAV_PEER
#include <recastnavigation/DetourObstacleAvoidance.h>
#endif

namespace
{
// Gives two avoidance queries the same fixed obstacles and the same agent and times one full round
// of each: reset, add the obstacles, sample a velocity. Scene is computed before the timed loop,
// and the constants below it supply the agent's state. The peer's half is compiled only when
// BRIMO_HAVE_NAV_PEER is defined. The parameter values are written out in both benchmarks, so a
// change in one must be repeated in the other for the times to stay comparable.
struct Scene
{
  float circles[8][3], circleVel[8][3];
  float segs[8][6];
  Scene()
  {
    for (int i = 0; i < 8; ++i)
    {
      // About an eighth of a turn per step, so the circles go round once. For i = 2 the angle is
      // 1.57 and the centre lies near (0, 0, 1.9).
      const float a = float(i) * 0.785f;
      circles[i][0] = 1.6f * std::cos(a);
      circles[i][1] = 0;
      circles[i][2] = 1.6f * std::sin(a) + 0.3f;
      // At right angles to the direction (cos a, sin a) and of length one, so each circle moves
      // along the ring at unit speed.
      circleVel[i][0] = -std::sin(a);
      circleVel[i][1] = 0;
      circleVel[i][2] = std::cos(a);
      // A wall covers 0.6 of the 0.785 radians between starts, which leaves a gap before the next
      // one.
      const float b = a + 0.6f;
      const float s[6] = { 3 * std::cos(a), 0, 3 * std::sin(a), 3 * std::cos(b), 0, 3 * std::sin(b) };
      for (int k = 0; k < 6; ++k)
        segs[i][k] = s[k];
    }
  }
};

const float kPos[3] = { 0, 0, 0 }, kVel[3] = { 0.8f, 0, 0.4f }, kDvel[3] = { 2.5f, 0, 1.9f };
const float kTarget[3] = { 30, 0, 20 };
constexpr float kRadius = 0.5f, kVmax = 3.5f;

void BM_OursAdaptivePreset4(benchmark::State& state)
{
  const Scene scene;
  BrimoDetour::dtObstacleAvoidanceQuery query;
  query.init(8, 8);
  // The values are positional, eleven against the ten named for the peer; the 0.0 just before 2.0
  // is the one without a counterpart there.
  const BrimoDetour::dtObstacleAvoidanceParams params { 0.7f, 1.0f, 0.0f, 0.8f, 1.0f, 0.0f, 2.0f, 0, 7, 3, 3 };
  float nvel[3];
  for (auto _ : state)
  {
    query.reset();
    for (int i = 0; i < 8; ++i)
    {
      query.addCircle(scene.circles[i], kRadius, scene.circleVel[i], scene.circleVel[i]);
      // Six floats hold both end points, so the second begins at offset 3.
      query.addSegment(scene.segs[i], scene.segs[i] + 3, 1);
    }
    // The radius is passed twice and the target once; the peer's call takes one radius and no
    // target.
    benchmark::DoNotOptimize(query.sampleVelocityAdaptive(kPos, kRadius, kRadius, kVmax, kVel, kDvel, kTarget, nvel,
                                                          &params, nullptr));
    benchmark::DoNotOptimize(nvel);
  }
}
BENCHMARK(BM_OursAdaptivePreset4);

#ifdef BRIMO_HAVE_NAV_PEER
void BM_PeerAdaptivePreset4(benchmark::State& state)
{
  const Scene scene;
  ::dtObstacleAvoidanceQuery* query = ::dtAllocObstacleAvoidanceQuery();
  query->init(8, 8);
  ::dtObstacleAvoidanceParams params;
  params.velBias = 0.7f;
  params.weightDesVel = 1.0f;
  params.weightCurVel = 0.0f;
  params.weightSide = 0.8f;
  params.weightToi = 1.0f;
  params.horizTime = 2.0f;
  params.gridSize = 0;
  params.adaptiveDivs = 7;
  params.adaptiveRings = 3;
  params.adaptiveDepth = 3;
  float nvel[3];
  for (auto _ : state)
  {
    query->reset();
    for (int i = 0; i < 8; ++i)
    {
      query->addCircle(scene.circles[i], kRadius, scene.circleVel[i], scene.circleVel[i]);
      query->addSegment(scene.segs[i], scene.segs[i] + 3);
    }
    benchmark::DoNotOptimize(query->sampleVelocityAdaptive(kPos, kRadius, kVmax, kVel, kDvel, nvel, &params, nullptr));
    benchmark::DoNotOptimize(nvel);
  }
  ::dtFreeObstacleAvoidanceQuery(query);
}
BENCHMARK(BM_PeerAdaptivePreset4);
#endif
} // namespace
