// Sorting a camera's pass entries into the forward loop's order, as the
// loop does: RenderLoopRadixSort packs each entry's order into three words
// and sorts them with the render loop's radix sort, which skips the digits
// every key shares (SortRenderPasses). The peers sort the same entries with
// std::sort (libstdc++) and boost::sort::pdqsort, comparing field by field
// through the records (ReferencePassLess). 10^4 records of a frame-like mix:
// 48 materials on 12 shaders, most in the geometry queue, some
// alpha-tested, a quarter lightmapped, one in eight statically batched,
// distances spread over a kilometre, one pass each and a second on one in
// four; the transparent order leads with the distance instead.

#include <benchmark/benchmark.h>
#include <boost/sort/pdqsort/pdqsort.hpp>
#include <algorithm>
#include <random>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Camera/ForwardRenderLoop.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderPassList.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderClasses.h"
#include "Tests/Support/RenderPassReferenceOrder.h"

namespace
{
constexpr int32_t kRecordCount = 10000;

struct Frame
{
  std::vector<Shader*> shaders;
  std::vector<Material*> materials;
  dynamic_array<RenderObjectData> records;
  dynamic_array<RenderPassEntry> entries;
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
      made.entries.push_back(RenderPassEntry{i, kForwardFirstPassBit});
      if (random() % 4 == 0)
        made.entries.push_back(RenderPassEntry{i, 1u});
    }
    return made;
  }();
  return frame;
}

// Every iteration sorts a fresh copy of the entries in list order.
template<class Sort>
void TimeSort(benchmark::State& state, Sort sort)
{
  const Frame& frame = GetFrame();
  const bool opaque = state.range(0) != 0;
  dynamic_array<RenderPassEntry> entries;
  for (auto _ : state)
  {
    entries = frame.entries;
    sort(frame.records, opaque, entries);
    benchmark::DoNotOptimize(entries.data());
  }
  state.counters["entries/s"] =
    benchmark::Counter(double(state.iterations()) * double(frame.entries.size()), benchmark::Counter::kIsRate);
}

void RenderLoopRadixSort(benchmark::State& state)
{
  RenderPassSortScratch scratch;
  TimeSort(state, [&](const dynamic_array<RenderObjectData>& list, bool opaque, dynamic_array<RenderPassEntry>& entries) {
    SortRenderPasses(kForwardPassOrder, list, opaque, entries, scratch);
  });
}

// The share of the radix sort's figure that building the keys takes.
void BuildKeysOnly(benchmark::State& state)
{
  dynamic_array<RenderObjectSortKey> keys;
  TimeSort(state, [&](const dynamic_array<RenderObjectData>& list, bool opaque, dynamic_array<RenderPassEntry>& entries) {
    MakeRenderPassSortKeys(kForwardPassOrder, list, entries, opaque, keys);
  });
}

void StdSort(benchmark::State& state)
{
  TimeSort(state, [](const dynamic_array<RenderObjectData>& list, bool opaque, dynamic_array<RenderPassEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [&](const RenderPassEntry& a, const RenderPassEntry& b) {
      return ReferencePassLess(kForwardPassOrder, opaque, list, a, b);
    });
  });
}

void BoostPdqSort(benchmark::State& state)
{
  TimeSort(state, [](const dynamic_array<RenderObjectData>& list, bool opaque, dynamic_array<RenderPassEntry>& entries) {
    boost::sort::pdqsort(entries.begin(), entries.end(), [&](const RenderPassEntry& a, const RenderPassEntry& b) {
      return ReferencePassLess(kForwardPassOrder, opaque, list, a, b);
    });
  });
}
}

// Argument: 1 the opaque order, 0 the transparent one.
BENCHMARK(RenderLoopRadixSort)->Arg(1)->Arg(0);
BENCHMARK(StdSort)->Arg(1)->Arg(0);
BENCHMARK(BoostPdqSort)->Arg(1)->Arg(0);
BENCHMARK(BuildKeysOnly)->Arg(1)->Arg(0);
