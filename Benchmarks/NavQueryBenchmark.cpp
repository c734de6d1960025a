// Navigation queries on the baked maze (about 1.3e4 polygons), ours beside
// the peer library's dtNavMeshQuery on the same tiles: the nearest polygon
// to seeded points, sliced path searches that expand 2048 to 4096 nodes, and
// string pulling of those paths. Both sides use pools of 65535 nodes and the
// default filter.

#include <benchmark/benchmark.h>

#ifdef BRIMO_NAV_FIXTURE_DIR
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <string>
#include <vector>
#include "External/Recast/Detour/DetourNavMesh.h"
#include "External/Recast/Detour/DetourNavMeshQuery.h"
#include "Tests/Support/NavRecast/NavRecastBake.h"

namespace
{
namespace ours = BrimoDetour;

constexpr int kPoolNodes = 65535;
constexpr int kMaxPath = 4096;
const float kExtents[3] = { 2, 4, 2 };

struct Maze
{
  std::vector<uint8_t> bytes;
  ours::dtNavMesh* mesh = nullptr;
  ours::dtNavMeshQuery* query = nullptr;
  ::dtNavMesh* peerMesh = nullptr;
  ::dtNavMeshQuery* peerQuery = nullptr;
  std::vector<NavRecastPair> pairs;   // all seeded pairs
  std::vector<NavRecastPair> long_;   // pairs whose search expands 2048..4096 nodes
};

const std::string kDir = BRIMO_NAV_FIXTURE_DIR;

Maze& TheMaze()
{
  static Maze maze = [] {
    Maze m;
    m.bytes = NavRecastReadFile(kDir + "/maze.mset");
    m.mesh = ours::dtAllocNavMesh();
    m.mesh->initFromMeshSet(m.bytes.data(), m.bytes.size());
    m.query = ours::dtAllocNavMeshQuery();
    m.query->init(m.mesh, kPoolNodes);
    m.peerMesh = NavRecastLoadPeer(NavRecastReadFile(kDir + "/maze.peer"));
    m.peerQuery = ::dtAllocNavMeshQuery();
    m.peerQuery->init(m.peerMesh, kPoolNodes);
    m.pairs = NavRecastDecodePairs(NavRecastReadFile(kDir + "/maze.pairs"));
    ours::dtQueryFilter filter;
    for (const NavRecastPair& p : m.pairs)
    {
      int done = 0;
      m.query->initSlicedFindPath(p.startRef, p.endRef, p.start, p.end, &filter);
      m.query->updateSlicedFindPath(kPoolNodes, &done);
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
  std::vector<ours::dtPolyRef> path(kMaxPath);
  size_t i = 0;
  int64_t expanded = 0;
  for (auto _ : state)
  {
    const NavRecastPair& p = m.long_[i++ % m.long_.size()];
    int count = 0, done = 0;
    m.query->initSlicedFindPath(p.startRef, p.endRef, p.start, p.end, &filter);
    m.query->updateSlicedFindPath(kPoolNodes, &done);
    m.query->finalizeSlicedFindPath(path.data(), &count, kMaxPath);
    expanded += done;
    benchmark::DoNotOptimize(count);
  }
  state.counters["pairs"] = double(m.long_.size());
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
      std::vector<uint32_t> path(kMaxPath);
      int count = 0;
      m.query->initSlicedFindPath(p.startRef, p.endRef, p.start, p.end, &filter);
      m.query->updateSlicedFindPath(kPoolNodes, nullptr);
      m.query->finalizeSlicedFindPath(path.data(), &count, kMaxPath);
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
  std::vector<float> points(256 * 3);
  std::vector<uint8_t> flags(256);
  std::vector<ours::dtPolyRef> refs(256);
  size_t i = 0;
  for (auto _ : state)
  {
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
}
#endif
