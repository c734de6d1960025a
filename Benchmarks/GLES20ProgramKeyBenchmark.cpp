// The fixed-function program cache of the OpenGL ES 2.0 device: one lookup
// per draw, by the key made from the device's state. The cache is an ordered
// map over the key's compared words; absl::flat_hash_map over the same words
// is what a user would otherwise pick. Both make the key from the state on
// every lookup, as a draw does.

#include <benchmark/benchmark.h>
#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>
#include <map>
#include <vector>
#include "Runtime/GfxDevice/opengles20/ShaderGeneratorGLES20.h"

namespace
{
struct KeyHash
{
  size_t operator()(const FixedFunctionKeyGLES20& key) const
  {
    return absl::HashOf(absl::MakeConstSpan(key.words, size_t(key.count)));
  }
};

// Distinct states as a scene's materials give them: lighting, fog, one to
// three units with their own combiners.
std::vector<FixedFunctionStateGLES20> States(int32_t count)
{
  std::vector<FixedFunctionStateGLES20> states;
  for (int32_t i = 0; i < count; ++i)
  {
    FixedFunctionStateGLES20 state;
    state.lightingEnabled = i % 2 == 0;
    state.lightCount = int8_t(state.lightingEnabled ? 4 : 0);
    state.fogMode = int8_t(i % 4);
    state.texUnitCount = 1 + i % 3;
    for (int32_t unit = 0; unit < state.texUnitCount; ++unit)
    {
      state.texUnitColorCombiner[unit] = 0x01010100 + (i / 12) * 0x10001 + unit;
      state.texUnitAlphaCombiner[unit] = 0x01000001 + (i / 12);
    }
    states.push_back(state);
  }
  return states;
}

template<class Map>
void Lookups(benchmark::State& run)
{
  const std::vector<FixedFunctionStateGLES20> states = States(int32_t(run.range(0)));
  Map cache;
  for (size_t i = 0; i < states.size(); ++i)
    cache.emplace(MakeProgramKeyGLES20(states[i]), int32_t(i));
  // Draws in material order: each state a few times in a row, then the next.
  size_t at = 0;
  int64_t sum = 0;
  for (auto _ : run)
  {
    const FixedFunctionStateGLES20& state = states[(at++ / 4) % states.size()];
    sum += cache.find(MakeProgramKeyGLES20(state))->second;
  }
  benchmark::DoNotOptimize(sum);
  run.SetItemsProcessed(run.iterations());
}

void OrderedMap(benchmark::State& run)
{
  Lookups<std::map<FixedFunctionKeyGLES20, int32_t>>(run);
}

void AbslFlatHashMap(benchmark::State& run)
{
  Lookups<absl::flat_hash_map<FixedFunctionKeyGLES20, int32_t, KeyHash>>(run);
}
}

BENCHMARK(OrderedMap)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(AbslFlatHashMap)->Arg(16)->Arg(64)->Arg(256);
