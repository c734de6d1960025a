/*
 * Drives whole crowds through complete journeys and checks that agents stay on the surface,
 * overlap little, reach their goals and repeat the same run exactly. A scene helper builds a fresh
 * CrowdWorld, adds agents, sends their requests, then steps one update at a time so it can inspect
 * positions in between. Its counters and a running position hash come back in a result struct,
 * which the test bodies judge. Another test grows the crowd's tables while searches are still
 * pending.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <cstring>
#include <vector>
#include "Tests/External/Recast/DetourCrowd/DetourCrowdTestWorld.h"
#include "Tests/Support/NavRecastFiles.h"
#include "Tests/Support/NavTileFixtures.h"

using namespace DetourTest;

namespace
{
// A corridor 40 long (four tiles of one quad each) and 8 wide, z 1..9.
NavMeshSetBuilder Corridor()
{
  NavMeshSetBuilder set(NavGrid {}, 4, 4);
  for (int x = 0; x < 4; ++x)
  {
    NavTileBuilder tile(NavGrid {}, x, 0);
    tile.AddPolygon(NavQuad(float(x) * 10, 1, float(x + 1) * 10, 9));
    set.AddTile(tile);
  }
  return set;
}

constexpr float kRadius = 0.4f;
constexpr int kPerSide = 25;

struct Walker
{
  int idx;
  float goal[2];
};

// 25 agents at each end in a 5 x 5 block, each bound for the same place in
// the block at the other end.
std::vector<Walker> FillCorridor(CrowdWorld& w)
{
  std::vector<Walker> walkers;
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < kPerSide; ++i)
    {
      // Agent 7 of a side has column 2 and row 1: near x 3, far x 37, z 3.5. Neighbours start 1
      // apart in x and 1.5 in z, more than the 0.8 of two radii, so no pair overlaps at the start.
      const float col = float(i % 5), row = float(i / 5);
      const float nearX = 1 + col, farX = 35 + col, z = 2 + 1.5f * row;
      const float startX = side == 0 ? nearX : farX, goalX = side == 0 ? farX : nearX;
      Walker walker { w.Add(startX, z, AgentParams(kDefaultFlags, kRadius)), { goalX, z } };
      if (walker.idx < 0 || !w.Request(walker.idx, goalX, z))
        ADD_FAILURE() << "agent " << walkers.size() << " not placed";
      walkers.push_back(walker);
    }
  return walkers;
}

// Folds the raw bytes of each position into the hash passed in, so calls chain from update to
// update. Comparing bits means the smallest drift shows, and the walker order must be the same in
// both runs.
uint64_t HashPositions(const CrowdWorld& w, const std::vector<Walker>& walkers, uint64_t hash)
{
  for (const Walker& walker : walkers)
  {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(w.Agent(walker.idx).npos);
    for (size_t i = 0; i < sizeof(float) * 3; ++i)
      hash = (hash ^ bytes[i]) * 1099511628211ull;
  }
  return hash;
}

struct SceneResult
{
  uint64_t hash = 1469598103934665603ull;
  float worstOverlap = 0;   // largest (sum of radii - distance) over pairs and updates
  int offMesh = 0;          // agent-updates off the surface or not finite
  int arrived = 0;
};

SceneResult RunCorridorScene(int updates)
{
  SceneResult result;
  CrowdWorld w(Corridor().Build());
  EXPECT_TRUE(w.ok);
  if (!w.ok)
    return result;
  const std::vector<Walker> walkers = FillCorridor(w);
  for (int u = 0; u < updates; ++u)
  {
    w.Run(1);
    result.hash = HashPositions(w, walkers, result.hash);
    for (size_t i = 0; i < walkers.size(); ++i)
    {
      const dtCrowdAgent& ag = w.Agent(walkers[i].idx);
      const float* p = ag.npos;
      float closest[3];
      const bool finite = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
      // The finite test comes first and short-circuits the query, so a NaN position never reaches
      // it. The x-z limit applies to the squared distance: 1e-6 means 0.001.
      const bool onMesh = finite
                          && dtStatusSucceed(w.m.query->closestPointOnPoly(ag.corridor.getFirstPoly(), p, closest))
                          && dtVdist2DSqr(p, closest) < 1e-6f && std::fabs(p[1] - closest[1]) < 1e-3f;
      result.offMesh += onMesh ? 0 : 1;
      for (size_t j = 0; j < i; ++j)
      {
        const float* q = w.Agent(walkers[j].idx).npos;
        // Centres 0.7 apart give 0.8 - 0.7 = 0.1. Separated pairs give a negative value, which
        // loses to the initial 0.
        result.worstOverlap = std::max(result.worstOverlap, 2 * kRadius - std::sqrt(dtVdist2DSqr(p, q)));
      }
    }
  }
  for (const Walker& walker : walkers)
    result.arrived += w.DistanceTo(walker.idx, walker.goal[0], walker.goal[1]) < 0.1f ? 1 : 0;
  return result;
}
} // namespace

TEST(DetourCrowdScene, FiftyAgentsCrossACorridorBothWays)
{
  // 400 updates of 0.1 make 40 time units. The 34 to cover take about 10 at the maximum speed of
  // 3.5, which leaves time for the jam in the middle.
  const SceneResult first = RunCorridorScene(400);
  EXPECT_EQ(first.arrived, 2 * kPerSide);
  EXPECT_EQ(first.offMesh, 0);
  // Avoidance and collision pushes leave brief overlaps of a fraction of a radius.
  EXPECT_LT(first.worstOverlap, 0.5f * kRadius);
  const SceneResult second = RunCorridorScene(400);
  EXPECT_EQ(second.hash, first.hash);
}

TEST(DetourCrowdScene, AgentsAddedPastTheCapacityWhileRequestsArePendingAllGetPaths)
{
  // Two search iterations per update keep requests in flight while the
  // tables double under them.
  const NavMeshSetBuilder set = Corridor();
  // Starting from 4 slots, the fifth, ninth, seventeenth and thirty-third agents find the tables
  // full, which leads to the 64 checked below.
  CrowdWorld w(set.Build(), 4, 2);
  ASSERT_TRUE(w.ok);
  const dtPolyRef last = set.Reference(1, 3, 0);
  std::vector<int> agents;
  for (int i = 0; i < 40; ++i)
  {
    const int idx = w.Add(1 + float(i % 8), 2 + float(i / 8));
    ASSERT_GE(idx, 0);
    ASSERT_TRUE(w.Request(idx, 38, 5));
    agents.push_back(idx);
    if (i % 3 == 0)
      w.Run(1);
  }
  EXPECT_EQ(w.crowd.getAgentCount(), 64);
  for (int i = 0; i < 100 && w.crowd.getMoveRequestCount() > 0; ++i)
    w.Run(1);
  EXPECT_EQ(w.crowd.getMoveRequestCount(), 0);
  for (int idx : agents)
  {
    EXPECT_EQ(w.Agent(idx).corridor.getLastPoly(), last) << idx;
    EXPECT_EQ(w.Agent(idx).requestPending, 0) << idx;
  }
}

// The terrain baked by the peer library: slopes over several tiles and
// off-mesh connections, every one switched on.
namespace
{
struct TerrainRun
{
  uint64_t hash = 1469598103934665603ull;
  int offMesh = 0;      // agent-updates off the surface (outside a traversal) or not finite
  int traversals = 0;   // agent-updates spent crossing a connection
  int crossers = 0, crossed = 0;   // agents sent over a connection, and those that reached its end
};

TerrainRun RunTerrainScene()
{
  TerrainRun run;
  CrowdWorld w(NavRecastReadFile(std::string(BRIMO_NAV_FIXTURES) + "/terrain.mset"));
  EXPECT_TRUE(w.ok);
  if (!w.ok)
    return run;
  const dtMeshTile* first = w.m.mesh->getTile(0);
  float lo[3], hi[3];
  dtVcopy(lo, first->header->bmin);
  dtVcopy(hi, first->header->bmax);
  // getMaxTiles counts slots, and an empty slot has no header, hence the test. Tile 0 seeds the
  // bounds and must therefore be loaded.
  for (int i = 1; i < w.m.mesh->getMaxTiles(); ++i)
    if (const dtMeshTile* tile = w.m.mesh->getTile(i); tile->header)
    {
      dtVmin(lo, tile->header->bmin);
      dtVmax(hi, tile->header->bmax);
    }
  // Agents at the first connections' starts bound for their ends, then
  // seeded points on the surface, each bound for the point seven places on.
  using Point = std::array<float, 3>;
  std::vector<Point> starts, goals;
  for (int i = 0; i < w.m.mesh->getMaxTiles() && starts.size() < 8; ++i)
    if (const dtMeshTile* tile = w.m.mesh->getTile(i); tile->header)
      for (int c = 0; c < tile->header->offMeshConCount && starts.size() < 8; ++c)
      {
        const float* pos = tile->offMeshCons[c].pos;
        starts.push_back({ pos[0], pos[1], pos[2] });
        goals.push_back({ pos[3], pos[4], pos[5] });
      }
  // Taken before the surface points are appended, so the first entries of walkers, this many, are
  // the agents sent over connections.
  run.crossers = int(starts.size());
  uint32_t seed = 45;
  // The unsigned product wraps, and the fixed seed gives the same sequence in each run. The top 24
  // bits fit a float exactly and yield 0 up to but not including 1: the first call makes the seed
  // 1088807848, and 4253155 / 16777216 is about 0.2535.
  auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return float(seed >> 8) / float(1 << 24); };
  const dtQueryFilter anyPolygon;
  std::vector<Point> points;
  for (int attempt = 0; attempt < 1000 && points.size() < 32; ++attempt)
  {
    // Braces evaluate left to right, so x takes the first draw and z the second. The probe sits at
    // mid-height and the search box extends the full height each way, so ground at any level can
    // be found.
    const float probe[3] = { lo[0] + (hi[0] - lo[0]) * next(), (lo[1] + hi[1]) * 0.5f, lo[2] + (hi[2] - lo[2]) * next() };
    const float ext[3] = { 2, hi[1] - lo[1], 2 };
    dtPolyRef ref = 0;
    float at[3];
    if (dtStatusSucceed(w.m.query->findNearestPoly(probe, ext, &anyPolygon, &ref, at)) && ref)
      points.push_back({ at[0], at[1], at[2] });
  }
  EXPECT_EQ(points.size(), 32u);
  for (size_t i = 0; i < points.size(); ++i)
  {
    starts.push_back(points[i]);
    // The index wraps: with 32 points, point 30 heads for point 5.
    goals.push_back(points[(i + 7) % points.size()]);
  }

  std::vector<Walker> walkers;
  const dtCrowdAgentParams params = AgentParams(kDefaultFlags, 0.6f);
  for (size_t i = 0; i < starts.size(); ++i)
  {
    // CrowdWorld's Add and Request fix y at 0, so on sloping ground the crowd is called directly
    // with full positions.
    Walker walker { w.crowd.addAgent(starts[i].data(), &params), { goals[i][0], goals[i][2] } };
    EXPECT_GE(walker.idx, 0);
    dtPolyRef ref = 0;
    float at[3];
    w.m.query->findNearestPoly(goals[i].data(), w.crowd.getQueryExtents(), w.crowd.getFilter(walker.idx), &ref, at);
    EXPECT_TRUE(w.crowd.requestMoveTarget(walker.idx, ref, at));
    walkers.push_back(walker);
  }
  for (int u = 0; u < 300; ++u)
  {
    w.Run(1);
    run.hash = HashPositions(w, walkers, run.hash);
    for (const Walker& walker : walkers)
    {
      const dtCrowdAgent& ag = w.Agent(walker.idx);
      const float* p = ag.npos;
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
      {
        ++run.offMesh;
        continue;
      }
      // A crossing agent may be away from any polygon, so it is counted apart. Its position has
      // already gone into the hash.
      if (ag.state == DT_CROWDAGENT_STATE_OFFMESH)
      {
        ++run.traversals;
        continue;
      }
      float closest[3];
      if (!dtStatusSucceed(w.m.query->closestPointOnPoly(ag.corridor.getFirstPoly(), p, closest))
          || dtVdist2DSqr(p, closest) > 1e-6f)
        ++run.offMesh;
    }
  }
  // Two of the connections end 0.3 apart: their agents share the place.
  for (int i = 0; i < run.crossers; ++i)
    run.crossed += w.DistanceTo(walkers[size_t(i)].idx, walkers[size_t(i)].goal[0], walkers[size_t(i)].goal[1]) < 1.2f;
  return run;
}
} // namespace

TEST(DetourCrowdScene, AgentsOnTheBakedTerrainStayOnItAndRepeat)
{
  BRIMO_REQUIRE_NAV_FIXTURES();
  const TerrainRun first = RunTerrainScene();
  EXPECT_EQ(first.offMesh, 0);
  // With no connection crossed, comparing crossed with crossers could pass as 0 == 0, so these
  // counts must first be above zero.
  EXPECT_GT(first.traversals, 0);
  EXPECT_GT(first.crossers, 0);
  EXPECT_EQ(first.crossed, first.crossers);
  EXPECT_EQ(RunTerrainScene().hash, first.hash);
}
