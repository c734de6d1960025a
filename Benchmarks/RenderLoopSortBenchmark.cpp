// Building and sorting a camera's render records. RenderLoopRadixSort packs
// each record's order into three words (MakeRenderObjectSortKeys) and sorts
// them with the render loop's radix sort, which skips the digits every key
// shares. The peers sort the same packed keys with std::sort (libstdc++)
// and boost::sort::pdqsort, comparing word by word. 10^4 records of a
// frame-like mix: 48 materials on 12 shaders, most in the geometry queue,
// some alpha-tested, a quarter lightmapped, one in eight statically batched,
// distances spread over a kilometre; the transparent order leads with the
// distance instead.

#include <benchmark/benchmark.h>
#include <boost/sort/pdqsort/pdqsort.hpp>
#include <algorithm>
#include <random>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderClasses.h"

namespace
{
constexpr int32_t kRecordCount = 10000;

struct Frame
{
  std::vector<Shader*> shaders;
  std::vector<Material*> materials;
  dynamic_array<RenderObjectData> records;
};

// The objects only lend their instance ids: no shader text, no device.
const Frame& GetFrame()
{
  static const Frame frame = [] {
    ProvideShaderClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    InitializeAllClasses();
    Frame made;
    for (int32_t i = 0; i < 12; ++i)
      made.shaders.push_back(static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemDefault, kCreateObjectDefault)));
    for (int32_t i = 0; i < 48; ++i)
      made.materials.push_back(
        static_cast<Material*>(CreateObjectOfClass(Material::kClassID, 0, kMemDefault, kCreateObjectDefault)));
    std::mt19937 random(10000);
    std::uniform_real_distribution<float> distance(-1.0e6f, -0.1f);
    for (int32_t i = 0; i < kRecordCount; ++i)
    {
      const uint32_t material = random() % 48;
      const int16_t queue = random() % 10 == 0 ? 2450 : 2000;
      const uint16_t lightmap = uint16_t(random() % 4 == 0 ? random() % 4 : 255);
      const int32_t staticBatch = random() % 8 == 0 ? int32_t(1 + random() % 6) : 0;
      made.records.push_back(RenderObjectData{made.materials[material], queue, 0, uint16_t(random() % 3), lightmap,
                                              staticBatch, distance(random), 0.0f, nullptr,
                                              made.shaders[material % 12]});
    }
    return made;
  }();
  return frame;
}

template<class Sort>
void TimeBuildAndSort(benchmark::State& state, Sort sort)
{
  const Frame& frame = GetFrame();
  const bool opaque = state.range(0) != 0;
  dynamic_array<RenderObjectSortKey> keys;
  dynamic_array<RenderObjectSortKey> scratch;
  for (auto _ : state)
  {
    MakeRenderObjectSortKeys(frame.records, opaque, keys);
    sort(keys, scratch);
    benchmark::DoNotOptimize(keys.data());
  }
  state.counters["records/s"] =
    benchmark::Counter(double(state.iterations()) * double(kRecordCount), benchmark::Counter::kIsRate);
}

void RenderLoopRadixSort(benchmark::State& state)
{
  TimeBuildAndSort(state, [](dynamic_array<RenderObjectSortKey>& keys, dynamic_array<RenderObjectSortKey>& scratch) {
    SortRenderObjectKeys(keys, scratch);
  });
}

// The share of every figure that building the keys takes.
void BuildKeysOnly(benchmark::State& state)
{
  TimeBuildAndSort(state, [](dynamic_array<RenderObjectSortKey>&, dynamic_array<RenderObjectSortKey>&) {});
}

void StdSort(benchmark::State& state)
{
  TimeBuildAndSort(state, [](dynamic_array<RenderObjectSortKey>& keys, dynamic_array<RenderObjectSortKey>&) {
    std::sort(keys.begin(), keys.end());
  });
}

void BoostPdqSort(benchmark::State& state)
{
  TimeBuildAndSort(state, [](dynamic_array<RenderObjectSortKey>& keys, dynamic_array<RenderObjectSortKey>&) {
    boost::sort::pdqsort(keys.begin(), keys.end());
  });
}
}

// Argument: 1 the opaque order, 0 the transparent one.
BENCHMARK(RenderLoopRadixSort)->Arg(1)->Arg(0);
BENCHMARK(StdSort)->Arg(1)->Arg(0);
BENCHMARK(BoostPdqSort)->Arg(1)->Arg(0);
BENCHMARK(BuildKeysOnly)->Arg(1)->Arg(0);
