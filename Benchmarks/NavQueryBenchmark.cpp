// Navigation queries on the baked maze (about 1.3e4 polygons), ours beside
// the peer library's dtNavMeshQuery on the same tiles: the nearest polygon
// to seeded points, sliced path searches that expand 2048 to 4096 nodes, and
// string pulling of those paths; rays, wall distances and moves along the
// surface from the seeded points. Both sides use pools of 65535 nodes and the
// default filter.

#include <benchmark/benchmark.h>

#ifdef BRIMO_NAV_FIXTURE_DIR
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <cmath>
#include <string>
#include <vector>
#include "External/Recast/Detour/DetourNavMesh.h"
#include "External/Recast/Detour/DetourNavMeshQuery.h"
#include "Tests/Support/NavRecast/NavRecastBake.h"

namespace
{
namespace ours = BrimoDetour;

// Times each query in a pair of benchmarks, one on our library and one on the peer, over inputs
// both sides share. TheMaze loads both meshes once and picks the long searches by running ours;
// Corridors and LongRays derive further inputs from it, again with our query, so both sides get
// identical work. The benchmark bodies fetch these lazily built statics before their timing loops,
// which keeps loading and selection out of the measured time. A query object holds the state of a
// sliced search between calls, so initialise, update and finalise have to run in that order on the
// same object.
constexpr int kPoolNodes = 65535;
// Room for polygons in a path buffer. The calls pass it beside a vector of this size, so the two
// have to change together.
constexpr int kMaxPath = 4096;
// Reach to either side of the point on each axis, so the peer searches a box of 4 by 8 by 4 around
// it.
const float kExtents[3] = { 2, 4, 2 };

// The one instance lives in TheMaze until the process ends, and its raw pointers are shared by the
// benchmarks. A copy would share the same meshes and queries.
struct Maze
{
  // Kept beside the mesh so the buffer given to initFromMeshSet stays alive as long as the mesh
  // does.
  std::vector<uint8_t> bytes;
  ours::dtNavMesh* mesh = nullptr;
  ours::dtNavMeshQuery* query = nullptr;
  ::dtNavMesh* peerMesh = nullptr;
  ::dtNavMeshQuery* peerQuery = nullptr;
  std::vector<NavRecastPair> pairs;   // all seeded pairs
  // Corridors has one entry per element here, at the same index, so this list must not change once
  // it is filled.
  std::vector<NavRecastPair> long_;   // pairs whose search expands 2048..4096 nodes
};

// Read only from code that runs inside benchmark bodies, after static initialisation, so its order
// against the registrations below does not matter.
const std::string kDir = BRIMO_NAV_FIXTURE_DIR;

// Built on the first call by whichever benchmark runs first; later calls return the same object.
Maze& TheMaze()
{
  static Maze maze = [] {
    Maze m;
    m.bytes = NavRecastReadFile(kDir + "/maze.mset");
    m.mesh = ours::dtAllocNavMesh();
    m.mesh->initFromMeshSet(m.bytes.data(), m.bytes.size());
    m.query = ours::dtAllocNavMeshQuery();
    m.query->init(m.mesh, kPoolNodes);
    // The file buffer here is a temporary that is gone after this statement, unlike our bytes,
    // which stay in the struct.
    m.peerMesh = NavRecastLoadPeer(NavRecastReadFile(kDir + "/maze.peer"));
    m.peerQuery = ::dtAllocNavMeshQuery();
    // The same pool size as ours, so neither side gets more nodes to search with.
    m.peerQuery->init(m.peerMesh, kPoolNodes);
    m.pairs = NavRecastDecodePairs(NavRecastReadFile(kDir + "/maze.pairs"));
    ours::dtQueryFilter filter;
    for (const NavRecastPair& p : m.pairs)
    {
      // Starts at 0, so a search that reports no count falls below the lower limit and is left
      // out.
      int done = 0;
      m.query->initSlicedFindPath(p.startRef, p.endRef, p.start, p.end, &filter);
      // The pool size doubles as the iteration limit. It lies far above the 4096 expansions of the
      // longest search kept, so one call is enough for those.
      m.query->updateSlicedFindPath(kPoolNodes, &done);
      // Both limits are inclusive: 2048 and 4096 are kept, 2047 and 4097 are not. The search is
      // not finalised because only its count matters here; the next initialisation starts afresh.
      if (done >= 2048 && done <= 4096 && p.reached)
        m.long_.push_back(p);
    }
    return m;
  }();
  return maze;
}

void BM_FindNearestPoly_Ours(benchmark::State& state)
{
  Maze& m = TheMaze();
  ours::dtQueryFilter filter;
  size_t i = 0;
  for (auto _ : state)
  {
    // Walks the pairs in a circle: with three pairs the indices run 0, 1, 2, 0. The list must not
    // be empty, as the remainder by zero is undefined.
    const NavRecastPair& p = m.pairs[i++ % m.pairs.size()];
    ours::dtPolyRef ref = 0;
    float nearest[3];
    m.query->findNearestPoly(p.start, kExtents, &filter, &ref, nearest);
    benchmark::DoNotOptimize(ref);
  }
}
BENCHMARK(BM_FindNearestPoly_Ours);

void BM_FindNearestPoly_Peer(benchmark::State& state)
{
  Maze& m = TheMaze();
  ::dtQueryFilter filter;
  // Starts at 0 as on our side, so both walk the same pairs in the same order.
  size_t i = 0;
  for (auto _ : state)
  {
    const NavRecastPair& p = m.pairs[i++ % m.pairs.size()];
    ::dtPolyRef ref = 0;
    float nearest[3];
    m.peerQuery->findNearestPoly(p.start, kExtents, &filter, &ref, nearest);
    benchmark::DoNotOptimize(ref);
  }
}
BENCHMARK(BM_FindNearestPoly_Peer);

void BM_SlicedPath_Ours(benchmark::State& state)
{
  Maze& m = TheMaze();
  ours::dtQueryFilter filter;
  // Allocated once outside the loop, so the timing covers the search and not the allocation.
  std::vector<ours::dtPolyRef> path(kMaxPath);
  size_t i = 0;
  // 64 bits wide because the sum grows with the iterations: at 4096 nodes each, 2^31 is reached
  // after 524288 of them.
  int64_t expanded = 0;
  for (auto _ : state)
  {
    const NavRecastPair& p = m.long_[i++ % m.long_.size()];
    int count = 0, done = 0;
    // One iteration is a complete search: the update gets a limit large enough to finish, and
    // finalising writes the polygons and their count.
    m.query->initSlicedFindPath(p.startRef, p.endRef, p.start, p.end, &filter);
    m.query->updateSlicedFindPath(kPoolNodes, &done);
    m.query->finalizeSlicedFindPath(path.data(), &count, kMaxPath);
    expanded += done;
    benchmark::DoNotOptimize(count);
  }
  state.counters["pairs"] = double(m.long_.size());
  // The flag divides the sum by the iterations: searches of 2048, 3000 and 4096 nodes add up to
  // 9144 and report 3048.
  state.counters["expanded"] = benchmark::Counter(double(expanded), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SlicedPath_Ours);

void BM_SlicedPath_Peer(benchmark::State& state)
{
  Maze& m = TheMaze();
  ::dtQueryFilter filter;
  std::vector<::dtPolyRef> path(kMaxPath);
  size_t i = 0;
  int64_t expanded = 0;
  for (auto _ : state)
  {
    const NavRecastPair& p = m.long_[i++ % m.long_.size()];
    int count = 0, done = 0;
    m.peerQuery->initSlicedFindPath(p.startRef, p.endRef, p.start, p.end, &filter);
    m.peerQuery->updateSlicedFindPath(kPoolNodes, &done);
    m.peerQuery->finalizeSlicedFindPath(path.data(), &count, kMaxPath);
    expanded += done;
    benchmark::DoNotOptimize(count);
  }
  // Comparable with our counter of the same name; a difference would mean the two searches do
  // different amounts of work.
  state.counters["expanded"] = benchmark::Counter(double(expanded), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SlicedPath_Peer);

// The corridors are found once (by our search) and pulled by both sides.
std::vector<std::vector<uint32_t>>& Corridors()
{
  static std::vector<std::vector<uint32_t>> corridors = [] {
    Maze& m = TheMaze();
    ours::dtQueryFilter filter;
    std::vector<std::vector<uint32_t>> out;
    for (const NavRecastPair& p : m.long_)
    {
      // The element type has to match the reference type of both libraries, since the same buffers
      // are handed to either query by pointer.
      std::vector<uint32_t> path(kMaxPath);
      int count = 0;
      m.query->initSlicedFindPath(p.startRef, p.endRef, p.start, p.end, &filter);
      m.query->updateSlicedFindPath(kPoolNodes, nullptr);
      m.query->finalizeSlicedFindPath(path.data(), &count, kMaxPath);
      // Cut to the polygons found. A count of 0 gives an empty corridor that is still added, which
      // keeps the indices in step with long_.
      path.resize(size_t(count));
      out.push_back(path);
    }
    return out;
  }();
  return corridors;
}

void BM_StraightPath_Ours(benchmark::State& state)
{
  Maze& m = TheMaze();
  const auto& corridors = Corridors();
  // Three floats for each of the 256 points. The 256 passed to the call below is the limit for the
  // points, flags and references alike.
  std::vector<float> points(256 * 3);
  std::vector<uint8_t> flags(256);
  std::vector<ours::dtPolyRef> refs(256);
  size_t i = 0;
  for (auto _ : state)
  {
    // One index picks both the corridor and the pair it was found for; the end points would not
    // fit another corridor.
    const size_t k = i++ % corridors.size();
    const NavRecastPair& p = m.long_[k];
    int count = 0;
    m.query->findStraightPath(p.start, p.end, corridors[k].data(), int(corridors[k].size()), points.data(),
                              flags.data(), refs.data(), &count, 256);
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_StraightPath_Ours);

void BM_StraightPath_Peer(benchmark::State& state)
{
  Maze& m = TheMaze();
  const auto& corridors = Corridors();
  std::vector<float> points(256 * 3);
  std::vector<unsigned char> flags(256);
  std::vector<::dtPolyRef> refs(256);
  size_t i = 0;
  for (auto _ : state)
  {
    const size_t k = i++ % corridors.size();
    const NavRecastPair& p = m.long_[k];
    int count = 0;
    m.peerQuery->findStraightPath(p.start, p.end, corridors[k].data(), int(corridors[k].size()), points.data(),
                                  flags.data(), refs.data(), &count, 256);
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_StraightPath_Peer);

// Long rays from the seeded starts (see LongRays), the
// distance to the nearest wall within 2 m of each start, and moves of at most
// 4 m towards each end with 16 visited polygons, as the crowd makes them.
constexpr float kWallRadius = 2;
constexpr float kMoveLength = 4;

// The pair's end, or the point kMoveLength towards it.
void MoveTarget(const NavRecastPair& p, float* target)
{
  const float dx = p.end[0] - p.start[0], dy = p.end[1] - p.start[1], dz = p.end[2] - p.start[2];
  const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  // A distance of 10 gives 0.4, so from the origin an end of (6, 0, 8) becomes (2.4, 0, 3.2). Up
  // to 4 the factor is 1 and the end is kept, which also avoids dividing by a zero length.
  const float f = length > kMoveLength ? kMoveLength / length : 1.0f;
  target[0] = p.start[0] + dx * f;
  target[1] = p.start[1] + dy * f;
  target[2] = p.start[2] + dz * f;
}

// Long rays: the pairs and their starts' points a half, a quarter and a
// tenth of the way, kept when our ray crosses at least 8 polygons.
std::vector<NavRecastPair>& LongRays()
{
  static std::vector<NavRecastPair> rays = [] {
    Maze& m = TheMaze();
    ours::dtQueryFilter filter;
    std::vector<ours::dtPolyRef> path(kMaxPath);
    std::vector<NavRecastPair> out;
    for (const NavRecastPair& p : m.pairs)
    {
      // A pair can give from none to four rays: if these cross 20, 12, 7 and 3 polygons, the first
      // two are kept.
      for (const float f : { 1.0f, 0.5f, 0.25f, 0.1f })
      {
        // The copy keeps the start and its polygon, so only the end has to be replaced.
        NavRecastPair ray = p;
        for (int k = 0; k < 3; ++k)
          ray.end[k] = p.start[k] + (p.end[k] - p.start[k]) * f;
        float t, hit[3], normal[3];
        int count = 0;
        m.query->raycast(ray.startRef, ray.start, ray.end, &filter, &t, hit, normal, path.data(), &count, kMaxPath);
        if (count >= 8)
          out.push_back(ray);
      }
    }
    return out;
  }();
  return rays;
}

void BM_Raycast_Ours(benchmark::State& state)
{
  Maze& m = TheMaze();
  const std::vector<NavRecastPair>& rays = LongRays();
  ours::dtQueryFilter filter;
  std::vector<ours::dtPolyRef> path(kMaxPath);
  size_t i = 0;
  int64_t visited = 0;
  for (auto _ : state)
  {
    const NavRecastPair& p = rays[i++ % rays.size()];
    float t, hit[3], normal[3];
    int count = 0;
    // Ours also returns the hit point, which the peer's call below has no argument for.
    m.query->raycast(p.startRef, p.start, p.end, &filter, &t, hit, normal, path.data(), &count, kMaxPath);
    visited += count;
    benchmark::DoNotOptimize(t);
  }
  state.counters["rays"] = double(rays.size());
  // Mean number of polygons crossed per ray cast, to be read beside the peer's figure.
  state.counters["polys"] = benchmark::Counter(double(visited), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Raycast_Ours);

void BM_Raycast_Peer(benchmark::State& state)
{
  Maze& m = TheMaze();
  const std::vector<NavRecastPair>& rays = LongRays();
  ::dtQueryFilter filter;
  std::vector<::dtPolyRef> path(kMaxPath);
  size_t i = 0;
  int64_t visited = 0;
  for (auto _ : state)
  {
    const NavRecastPair& p = rays[i++ % rays.size()];
    float t, normal[3];
    int count = 0;
    m.peerQuery->raycast(p.startRef, p.start, p.end, &filter, &t, normal, path.data(), &count, kMaxPath);
    visited += count;
    benchmark::DoNotOptimize(t);
  }
  state.counters["polys"] = benchmark::Counter(double(visited), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Raycast_Peer);

// The same calls on either side: both queries spell them alike.
template<class Query, class Filter>
void DistanceToWall(benchmark::State& state, Query* query)
{
  Maze& m = TheMaze();
  Filter filter;
  size_t i = 0;
  for (auto _ : state)
  {
    const NavRecastPair& p = m.pairs[i++ % m.pairs.size()];
    float dist, hit[3], normal[3];
    query->findDistanceToWall(p.startRef, p.start, kWallRadius, &filter, &dist, hit, normal);
    benchmark::DoNotOptimize(dist);
  }
}

// Ref is a parameter of its own because the visited array is declared here with the library's
// reference type.
template<class Query, class Filter, class Ref>
void MoveAlongSurface(benchmark::State& state, Query* query)
{
  Maze& m = TheMaze();
  Filter filter;
  size_t i = 0;
  for (auto _ : state)
  {
    const NavRecastPair& p = m.pairs[i++ % m.pairs.size()];
    float target[3], result[3];
    // Worked out inside the timed loop, so its small cost falls on both sides equally.
    MoveTarget(p, target);
    // The size must match the limit of 16 passed to the call.
    Ref visited[16];
    int count = 0;
    query->moveAlongSurface(p.startRef, p.start, target, &filter, result, visited, &count, 16);
    benchmark::DoNotOptimize(result[0]);
  }
}

void BM_FindDistanceToWall_Ours(benchmark::State& state)
{
  // Filter appears in no function parameter and cannot be deduced, so the types are spelled out.
  // The argument builds the maze before the loop starts.
  DistanceToWall<ours::dtNavMeshQuery, ours::dtQueryFilter>(state, TheMaze().query);
}
BENCHMARK(BM_FindDistanceToWall_Ours);

void BM_FindDistanceToWall_Peer(benchmark::State& state)
{
  DistanceToWall<::dtNavMeshQuery, ::dtQueryFilter>(state, TheMaze().peerQuery);
}
BENCHMARK(BM_FindDistanceToWall_Peer);

void BM_MoveAlongSurface_Ours(benchmark::State& state)
{
  MoveAlongSurface<ours::dtNavMeshQuery, ours::dtQueryFilter, ours::dtPolyRef>(state, TheMaze().query);
}
BENCHMARK(BM_MoveAlongSurface_Ours);

void BM_MoveAlongSurface_Peer(benchmark::State& state)
{
  MoveAlongSurface<::dtNavMeshQuery, ::dtQueryFilter, ::dtPolyRef>(state, TheMaze().peerQuery);
}
BENCHMARK(BM_MoveAlongSurface_Peer);
}
#endif
