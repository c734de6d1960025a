// Whole occlusion queries over a level of 1,024 cells (a 32 x 32 grid of
// rooms in four tiles, doorways of random width, some walls) and 5,120
// objects, from eight cameras taken in turn: the row, portal and ray modes in
// the vector and the plain form, beside frustum-only culling (every object's
// bounds against the planes, what a scene does without occlusion data) and
// the test oracle's frustum-plus-ray casting of the same objects. Counters:
// "us_per_query" and "culled" (the fraction of objects left off the list).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <new>
#include <vector>
#include "External/Occlusion/OcclusionDataLoading.h"
#include "External/Occlusion/OcclusionKernels.h"
#include "External/Occlusion/OcclusionQuery.h"
#include "Tests/Support/OcclusionDataBuilder.h"
#include "Tests/Support/OcclusionOracle.h"

namespace
{
struct Level
{
  OcclusionScene scene;
  OcclusionData* data = nullptr;
  std::unique_ptr<uint8_t[]> queryMemory;
  OcclusionQuery* query = nullptr;
  std::vector<uint8_t> scratch;
  std::vector<uint32_t> items;
  std::vector<Matrix4x4f> matrices;
  std::vector<Vector3f> eyes;
  std::vector<OcclusionCamera> cameras;
};

// World to clip for an eye looking along (sin yaw, 0, cos yaw), 90 degrees wide, near 0.05, far 40.
Matrix4x4f ViewProjection(const Vector3f& eye, float yaw)
{
  const float c = std::cos(yaw), s = std::sin(yaw), n = 0.05f, f = 40.0f, scale = f / (f - n);
  const float right[3] = {c, 0, -s}, up[3] = {0, 1, 0}, forward[3] = {s, 0, c};
  const float* axes[3] = {right, up, forward};
  float view[3][4];
  for (int r = 0; r < 3; ++r)
  {
    view[r][3] = 0;
    for (int k = 0; k < 3; ++k)
    {
      view[r][k] = axes[r][k];
      view[r][3] -= axes[r][k] * eye[k];
    }
  }
  Matrix4x4f m;
  m.SetZero();
  for (int k = 0; k < 4; ++k)
  {
    m.Get(0, k) = view[0][k];
    m.Get(1, k) = view[1][k];
    m.Get(2, k) = view[2][k] * scale;
    m.Get(3, k) = view[2][k];
  }
  m.Get(2, 3) -= n * scale;
  return m;
}

Level& GetLevel()
{
  static Level level = [] {
    Level l;
    OcclusionRoomGridOptions options;
    options.roomsX = options.roomsZ = 32;
    options.tilesX = options.tilesZ = 2;
    options.objectsPerRoom = 5;
    options.wallFraction = 0.3f;
    options.gateFraction = 0.0f;
    options.seed = 5;
    l.scene = MakeRoomGrid(options);
    const std::vector<uint8_t> bytes = BuildOcclusionData(l.scene);
    l.data = LoadOcclusionData(bytes.data(), bytes.size());
    l.queryMemory.reset(new uint8_t[kOcclusionQueryAllocationSize + 16]);
    l.query = new (l.queryMemory.get()) OcclusionQuery(l.data);
    l.scratch.resize(kOcclusionScratchSize);
    OcclusionScratch::Init(l.scratch.data());
    l.query->SetScratch(l.scratch.data());
    l.items.resize(l.scene.objects.size());
    for (uint32_t i = 0; i < 8; ++i)
    {
      const Vector3f eye(3.5f + 3.9f * float(i), 0.5f, 28.5f - 3.1f * float(i));
      l.eyes.push_back(eye);
      l.matrices.push_back(ViewProjection(eye, 0.7f + 0.8f * float(i)));
      OcclusionCamera camera;
      camera.Init();
      camera.SetMatrix(l.matrices.back(), eye);
      l.cameras.push_back(camera);
    }
    return l;
  }();
  return level;
}

template <class Core>
void Query(benchmark::State& state, uint32_t mode)
{
  Level& level = GetLevel();
  if (level.data == nullptr)
  {
    state.SkipWithError("the level did not load");
    return;
  }
  size_t queries = 0, listed = 0;
  for (auto _ : state)
  {
    ObjectIndexList list{level.items.data(), int32_t(level.items.size()), 0};
    const int32_t status = Core::Traverse(*level.query, mode, &list, level.cameras[queries % level.cameras.size()]);
    benchmark::DoNotOptimize(status);
    listed += size_t(list.count);
    ++queries;
  }
  state.counters["us_per_query"] = benchmark::Counter(double(queries) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["culled"] = 1.0 - double(listed) / double(queries * level.items.size());
}

// Mode 0: no pass, the list is the frustum test of every object's bounds.
void BM_FrustumOnly(benchmark::State& state) { Query<OcclusionVectorCore>(state, 0); }
void BM_RowsVector(benchmark::State& state) { Query<OcclusionVectorCore>(state, kOcclusionQueryModeRows); }
void BM_RowsPlain(benchmark::State& state) { Query<OcclusionPlainCore>(state, kOcclusionQueryModeRows); }
void BM_PortalsVector(benchmark::State& state) { Query<OcclusionVectorCore>(state, kOcclusionQueryModePortals); }
void BM_PortalsPlain(benchmark::State& state) { Query<OcclusionPlainCore>(state, kOcclusionQueryModePortals); }
void BM_RaysVector(benchmark::State& state) { Query<OcclusionVectorCore>(state, kOcclusionQueryModeRays); }
void BM_RaysPlain(benchmark::State& state) { Query<OcclusionPlainCore>(state, kOcclusionQueryModeRays); }
void BM_RowsAndPortalsVector(benchmark::State& state)
{
  Query<OcclusionVectorCore>(state, kOcclusionQueryModeRows | kOcclusionQueryModePortals);
}

// The oracle: 64 x 64 rays followed through the rooms and tested against every object of each room they cross.
void BM_OracleFrustumAndRays(benchmark::State& state)
{
  Level& level = GetLevel();
  size_t queries = 0, listed = 0;
  for (auto _ : state)
  {
    const size_t i = queries % level.cameras.size();
    const std::vector<uint32_t> seen = OracleVisibleObjects(level.scene, level.matrices[i], level.eyes[i]);
    listed += seen.size();
    ++queries;
  }
  state.counters["us_per_query"] = benchmark::Counter(double(queries) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["culled"] = 1.0 - double(listed) / double(queries * level.items.size());
}
} // namespace

BENCHMARK(BM_FrustumOnly);
BENCHMARK(BM_RowsVector);
BENCHMARK(BM_RowsPlain);
BENCHMARK(BM_PortalsVector);
BENCHMARK(BM_PortalsPlain);
BENCHMARK(BM_RaysVector);
BENCHMARK(BM_RaysPlain);
BENCHMARK(BM_RowsAndPortalsVector);
BENCHMARK(BM_OracleFrustumAndRays);
