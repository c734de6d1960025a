// The Direct3D 9 fixed-function shader generator: linking 1,000 distinct
// fixed-function keys into vs_2_0 text (selection, linking and the cache
// insert; no device, so nothing is assembled), then looking the same keys up
// again in a scrambled order through the engine's cache, beside an
// absl::flat_hash_map keyed by the same 64-bit keys. Items are links or
// lookups.
#include <benchmark/benchmark.h>
#include <absl/container/flat_hash_map.h>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>
#include "Runtime/GfxDevice/d3d/FixedFunctionShaderD3D9.h"

namespace
{
constexpr int32_t kKeyCount = 1000;

// Distinct keys as the device makes them: lit and unlit states with 0-8
// units of every source and transform kind.
const std::vector<FixedFunctionStateKey>& Keys()
{
  static const std::vector<FixedFunctionStateKey> keys = [] {
    std::vector<FixedFunctionStateKey> made;
    std::set<uint64_t> seen;
    uint32_t state = 12345;
    auto next = [&state](uint32_t range) {
      state = state * 1664525u + 1013904223u;
      return (state >> 8) % range;
    };
    while (int32_t(made.size()) < kKeyCount)
    {
      FixedFunctionStateKey key;
      key.SetLighting(next(2) != 0);
      key.SetSeparateSpecular(next(2) != 0);
      key.SetLightTypes(next(8));
      key.SetColorMaterial(next(3));
      key.SetVertexColor(next(2) != 0);
      key.SetNormalize(next(2) != 0);
      const uint32_t units = next(5);
      key.SetTexUnitCount(units);
      for (int32_t unit = 0; unit < int32_t(units); ++unit)
      {
        key.SetTexSource(unit, next(7));
        key.SetTexTransformKind(unit, next(4));
      }
      if (seen.insert(key.bits).second)
        made.push_back(key);
    }
    return made;
  }();
  return keys;
}

// The keys in a scrambled order for the lookups.
std::vector<FixedFunctionStateKey> ScrambledKeys()
{
  std::vector<FixedFunctionStateKey> keys = Keys();
  for (size_t i = 0; i < keys.size(); ++i)
    std::swap(keys[i], keys[(i * 7919u) % keys.size()]);
  return keys;
}

void BM_LinkDistinctKeys(benchmark::State& state)
{
  for (auto _ : state)
  {
    FixedFunctionShaderCacheD3D9 cache;
    for (const FixedFunctionStateKey& key : Keys())
      benchmark::DoNotOptimize(cache.Get(key, nullptr).text.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_LinkDistinctKeys)->Unit(benchmark::kMillisecond);

void BM_CachedLookups_Engine(benchmark::State& state)
{
  FixedFunctionShaderCacheD3D9 cache;
  for (const FixedFunctionStateKey& key : Keys())
    cache.Get(key, nullptr);
  const std::vector<FixedFunctionStateKey> order = ScrambledKeys();
  for (auto _ : state)
    for (const FixedFunctionStateKey& key : order)
      benchmark::DoNotOptimize(cache.Get(key, nullptr).constantMask);
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_CachedLookups_Engine);

void BM_CachedLookups_AbslFlatHashMap(benchmark::State& state)
{
  FixedFunctionShaderCacheD3D9 cache;
  absl::flat_hash_map<uint64_t, const FixedFunctionShaderEntryD3D9*> map;
  for (const FixedFunctionStateKey& key : Keys())
    map.emplace(key.bits, &cache.Get(key, nullptr));
  const std::vector<FixedFunctionStateKey> order = ScrambledKeys();
  for (auto _ : state)
    for (const FixedFunctionStateKey& key : order)
      benchmark::DoNotOptimize(map.find(key.bits)->second->constantMask);
  state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_CachedLookups_AbslFlatHashMap);
}
