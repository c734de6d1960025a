// Loading baked occlusion data: the whole-block check against its floor, an
// aligned copy of the same bytes (what any loader must do), and the
// conversion of the older bit stream.

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "External/Occlusion/OcclusionData.h"
#include "External/Occlusion/OcclusionDataLoading.h"
#include "Tests/Support/OcclusionDataBuilder.h"

namespace
{
// 256 rooms in four tiles, two of them compressed, with doorways and gates.
const std::vector<uint8_t>& SceneBytes()
{
  static const std::vector<uint8_t> bytes = [] {
    OcclusionScene scene = MakeRoomsInARow(256, 4, true);
    for (int t : {1, 3})
    {
      scene.tiles[size_t(t)].compressed = true;
      scene.tiles[size_t(t)].candidates = t == 3;
    }
    return BuildOcclusionData(scene);
  }();
  return bytes;
}

const std::vector<uint8_t>& LegacyBytes()
{
  static const std::vector<uint8_t> bytes = [] {
    LegacyOcclusionScene scene;
    scene.columns = 200;
    scene.rows = 300;
    for (uint32_t r = 0; r < scene.rows; ++r)
      for (uint32_t c = 0; c < scene.columns; ++c)
        scene.matrix.push_back((c / 16 + r / 16) % 3 != 0);
    for (int32_t o = 0; o < 1000; ++o)
      scene.objectMap.push_back(o % 200);
    std::vector<float> splits;
    for (int i = 1; i <= 30; ++i)
      splits.push_back(std::ldexp(1.0f, -i));
    scene.nodes = MakeLegacyChain(splits);
    for (uint32_t leaf = 0; leaf <= splits.size(); ++leaf)
      scene.leafMap.push_back(int32_t(leaf % 300));
    for (uint32_t o = 0; o < 1000; ++o)
      scene.objectTable.push_back(o);
    return WriteLegacyOcclusionStream(scene);
  }();
  return bytes;
}

void BM_LoadOcclusionData(benchmark::State& state)
{
  const std::vector<uint8_t>& bytes = SceneBytes();
  for (auto _ : state)
  {
    OcclusionData* data = LoadOcclusionData(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(data);
    FreeOcclusionData(data);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_LoadOcclusionData);

// The peer: an aligned private copy with no checks at all.
void BM_AlignedCopyOnly(benchmark::State& state)
{
  const std::vector<uint8_t>& bytes = SceneBytes();
  for (auto _ : state)
  {
    void* copy = std::aligned_alloc(16, (bytes.size() + 15) / 16 * 16);
    std::memcpy(copy, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy);
    std::free(copy);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_AlignedCopyOnly);

void BM_ConvertLegacyOcclusionData(benchmark::State& state)
{
  const std::vector<uint8_t>& bytes = LegacyBytes();
  for (auto _ : state)
  {
    OcclusionData* data = LoadOcclusionData(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(data);
    FreeOcclusionData(data);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ConvertLegacyOcclusionData);
} // namespace
