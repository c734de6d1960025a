// One crowd update (dt 0.1) of 100 and 500 agents walking between seeded
// goals on the baked maze, ours beside the peer library's dtCrowd on the same
// tiles. Both sides: radius 0.6 (the bake's), speed 3.5, acceleration 8,
// avoidance preset 4 at 7 divisions, 3 rings, depth 3 and the other default
// avoidance weights, turn anticipation, separation, visibility and topology
// optimisation, 100 search iterations per update, a path queue of 4096 nodes.
// Our neighbour range follows the speed (2 x max(2 |v|, r), 14 at full
// speed); the peer's fixed collision range is set to the same 14, so that
// both look for neighbours as far (the peer also gathers its walls that far,
// where ours stop at 7). Each agent walks back and forth between the two
// ends of one seeded pair whose path is under 150 polygons (the peer's
// corridor refuses paths of its full capacity), turning within 1 of a goal,
// the same rule on both sides.

#include <benchmark/benchmark.h>

#ifdef BRIMO_NAV_FIXTURE_DIR
#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourNavMesh.h>
#include <cmath>
#include <string>
#include <vector>
#include "External/Recast/Detour/DetourNavMesh.h"
#include "External/Recast/Detour/DetourNavMeshQuery.h"
#include "External/Recast/DetourCrowd/DetourCrowd.h"
#include "Tests/Support/NavRecast/NavRecastBake.h"

namespace
{
namespace ours = BrimoDetour;

constexpr float kRadius = 0.6f;
constexpr float kSpeed = 3.5f;
constexpr float kDt = 0.1f;
constexpr int kPreset = 4;
constexpr int kWarmUpdates = 20;

struct Maze
{
  std::vector<uint8_t> bytes;
  ours::dtNavMesh* mesh = nullptr;
  ::dtNavMesh* peerMesh = nullptr;
  std::vector<NavRecastPair> pairs;
};

Maze& TheMaze()
{
  static Maze maze = [] {
    const std::string dir = BRIMO_NAV_FIXTURE_DIR;
    Maze m;
    m.bytes = NavRecastReadFile(dir + "/maze.mset");
    m.mesh = ours::dtAllocNavMesh();
    m.mesh->initFromMeshSet(m.bytes.data(), m.bytes.size());
    m.peerMesh = NavRecastLoadPeer(NavRecastReadFile(dir + "/maze.peer"));
    ours::dtNavMeshQuery* query = ours::dtAllocNavMeshQuery();
    query->init(m.mesh, 4096);
    ours::dtQueryFilter filter;
    std::vector<ours::dtPolyRef> path(256);
    for (const NavRecastPair& p : NavRecastDecodePairs(NavRecastReadFile(dir + "/maze.pairs")))
    {
      int count = 0;
      query->initSlicedFindPath(p.startRef, p.endRef, p.start, p.end, &filter);
      query->updateSlicedFindPath(4096, nullptr);
      query->finalizeSlicedFindPath(path.data(), &count, int(path.size()));
      if (p.reached && count > 0 && count < 150 && path[size_t(count) - 1] == p.endRef)
        m.pairs.push_back(p);
    }
    ours::dtFreeNavMeshQuery(query);
    return m;
  }();
  return maze;
}

// Agent i walks between the ends of pair i: forward[i] says toward which.
struct Goals
{
  std::vector<uint8_t> forward;
};

const float* GoalOf(const NavRecastPair& p, bool forward) { return forward ? p.end : p.start; }

template<class Crowd, class Agent>
void Retarget(Crowd* crowd, const Agent* ag, const NavRecastPair& pair, Goals& goals, int i)
{
  const float* goal = GoalOf(pair, goals.forward[size_t(i)]);
  const float dx = ag->npos[0] - goal[0], dz = ag->npos[2] - goal[2];
  if (dx * dx + dz * dz > 1.0f)
    return;
  goals.forward[size_t(i)] ^= 1;
  const bool forward = goals.forward[size_t(i)];
  crowd->requestMoveTarget(i, forward ? pair.endRef : pair.startRef, GoalOf(pair, forward));
}

template<class Params>
void FillCommon(Params& p)
{
  p.radius = kRadius;
  p.height = 2;
  p.maxAcceleration = 8;
  p.maxSpeed = kSpeed;
  p.obstacleAvoidanceType = kPreset;
}

template<class AvoidanceParams>
void FillPreset(AvoidanceParams& p)
{
  p.velBias = 0.7f;
  p.weightDesVel = 1.0f;
  p.weightCurVel = 0.0f;
  p.weightSide = 0.8f;
  p.weightToi = 1.0f;
  p.horizTime = 2.0f;
  p.gridSize = 0;
  p.adaptiveDivs = 7;
  p.adaptiveRings = 3;
  p.adaptiveDepth = 3;
}

// Places n agents, each bound for its pair's end, warms up, then times one
// update (update is the side's own call) and the retargeting after it.
template<class Crowd, class Params, class Update>
void TimeUpdates(benchmark::State& state, Crowd* crowd, const Params& params, Update update)
{
  const Maze& m = TheMaze();
  const int n = int(state.range(0));
  auto pairOf = [&](int i) -> const NavRecastPair& { return m.pairs[size_t(i) % m.pairs.size()]; };
  Goals goals { std::vector<uint8_t>(size_t(n), 1) };
  for (int i = 0; i < n; ++i)
  {
    crowd->addAgent(pairOf(i).start, &params);
    crowd->requestMoveTarget(i, pairOf(i).endRef, pairOf(i).end);
  }
  auto step = [&] {
    update();
    for (int i = 0; i < n; ++i)
      Retarget(crowd, crowd->getAgent(i), pairOf(i), goals, i);
  };
  for (int i = 0; i < kWarmUpdates; ++i)
    step();
  int64_t samples = 0;
  for (auto _ : state)
  {
    step();
    samples += crowd->getVelocitySampleCount();
  }
  state.counters["samples"] = benchmark::Counter(double(samples), benchmark::Counter::kAvgIterations);
  state.counters["pairs"] = double(m.pairs.size());
}

void BM_CrowdUpdate_Ours(benchmark::State& state)
{
  ours::dtCrowd* crowd = ours::dtAllocCrowd();
  crowd->init(4, 10 * kRadius, TheMaze().mesh, 100);
  ours::dtObstacleAvoidanceParams preset {};
  FillPreset(preset);
  crowd->setObstacleAvoidanceParams(kPreset, &preset);
  ours::dtCrowdAgentParams params {};
  FillCommon(params);
  params.updateFlags = 0x3E;
  params.walkableMask = 0xFFFFFFFF;
  TimeUpdates(state, crowd, params, [&] { crowd->update(kDt, nullptr, nullptr); });
  ours::dtFreeCrowd(crowd);
}
BENCHMARK(BM_CrowdUpdate_Ours)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_CrowdUpdate_Peer(benchmark::State& state)
{
  ::dtCrowd* crowd = ::dtAllocCrowd();
  crowd->init(int(state.range(0)), 10 * kRadius, TheMaze().peerMesh);
  ::dtObstacleAvoidanceParams preset {};
  FillPreset(preset);
  crowd->setObstacleAvoidanceParams(kPreset, &preset);
  ::dtCrowdAgentParams params {};
  FillCommon(params);
  params.collisionQueryRange = 4 * kSpeed;
  params.pathOptimizationRange = 30 * kRadius;
  params.separationWeight = 0.7f;
  params.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION
                       | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;
  TimeUpdates(state, crowd, params, [&] { crowd->update(kDt, nullptr); });
  ::dtFreeCrowd(crowd);
}
BENCHMARK(BM_CrowdUpdate_Peer)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);
} // namespace
#endif
