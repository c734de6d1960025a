// Instance-id lookups at 10^5 live objects: the engine's table against the
// hash maps a user would otherwise pick. Hits walk the live ids in a shuffled
// order (as references resolve in no particular order); misses ask for ids
// that were never given out.
#include <benchmark/benchmark.h>
#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>
#include "Runtime/BaseClasses/BaseObject.h"

namespace
{
constexpr int32_t kLiveObjects = 100000;

Object* FakeObject(int32_t id)
{
  return reinterpret_cast<Object*>(static_cast<uintptr_t>(static_cast<uint32_t>(id)) * 16u + 16u);
}

// Run-time ids as the engine hands them out: -12, -14, ...
struct Ids
{
  std::vector<int32_t> live;
  std::vector<int32_t> hits;
  std::vector<int32_t> misses;
  Ids()
  {
    for (int32_t i = 0; i < kLiveObjects; ++i)
      live.push_back(-12 - 2 * i);
    hits = live;
    std::mt19937 rng(42);
    std::shuffle(hits.begin(), hits.end(), rng);
    for (int32_t i = 0; i < kLiveObjects; ++i)
      misses.push_back(2 + 2 * i);
    std::shuffle(misses.begin(), misses.end(), rng);
  }
};

const Ids& GetIds()
{
  static const Ids ids;
  return ids;
}

void FillEngineTable()
{
  if (GetInstanceIdMap() != nullptr)
    return;
  CreateInstanceIdMap();
  for (int32_t id : GetIds().live)
    GetInstanceIdMap()->Insert(id, FakeObject(id));
}

template<class Find>
void RunLookups(benchmark::State& state, const std::vector<int32_t>& ids, Find find)
{
  size_t i = 0;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(find(ids[i]));
    if (++i == ids.size())
      i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FindObjectById(benchmark::State& state)
{
  FillEngineTable();
  const Ids& ids = GetIds();
  RunLookups(state, state.range(0) ? ids.hits : ids.misses, [](int32_t id) { return FindObjectById(id); });
}

template<class Map>
void BM_HashMap(benchmark::State& state)
{
  Map map;
  for (int32_t id : GetIds().live)
    map.emplace(id, FakeObject(id));
  const Ids& ids = GetIds();
  RunLookups(state, state.range(0) ? ids.hits : ids.misses, [&map](int32_t id) {
    auto it = map.find(id);
    return it != map.end() ? it->second : nullptr;
  });
}
}

// Argument 1: lookups that hit; 0: lookups that miss.
BENCHMARK(BM_FindObjectById)->Arg(1)->Arg(0);
BENCHMARK_TEMPLATE(BM_HashMap, std::unordered_map<int32_t, Object*>)->Arg(1)->Arg(0);
BENCHMARK_TEMPLATE(BM_HashMap, absl::flat_hash_map<int32_t, Object*>)->Arg(1)->Arg(0);
