// Resolving shader property values the way a pass does: the material's sheet,
// then the global sheet, then the default. Floats and vectors are resolved
// for ids the material has (own), ids only the global sheet has (global) and
// ids neither has (miss), in sheets of 30 and 200 properties. The peer is a
// pair of absl::flat_hash_map tables on the same ids with the same fallback.

#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <random>
#include <string>
#include <vector>
#include "External/glazekit/Library/PropertySheet.h"

namespace
{
enum LookupKind
{
  kOwn = 0,
  kGlobal = 1,
  kMiss = 2
};

const size_t kQueries = 256;

struct Fixture
{
  GlazeKit::PropertySheet* sheet = new GlazeKit::PropertySheet();
  absl::flat_hash_map<int32_t, float> ownFloats, globalFloats;
  absl::flat_hash_map<int32_t, Vector4f> ownVectors, globalVectors;
  std::vector<FastPropertyName> queries[3];

  explicit Fixture(int count)
  {
    GlazeKit::PropertySheet& global = GlazeKit::GetGlobalProperties();
    std::vector<FastPropertyName> names[3];
    for (int kind = 0; kind < 3; ++kind)
      for (int i = 0; i < count; ++i)
        names[kind].push_back(FastPropertyName(("_Bench" + std::to_string(count) + "_" + std::to_string(kind) + "_" + std::to_string(i)).c_str()));
    // Interleave the kinds' ids so neither table gets a contiguous run.
    std::mt19937 random(count);
    for (int kind = 0; kind < 2; ++kind)
      std::shuffle(names[kind].begin(), names[kind].end(), random);
    for (int i = 0; i < count; ++i)
    {
      float f = float(i);
      Vector4f v(f, f, f, f);
      sheet->SetFloat(names[kOwn][i], f);
      sheet->SetVector(names[kOwn][i], v);
      ownFloats[names[kOwn][i].index] = f;
      ownVectors[names[kOwn][i].index] = v;
      global.SetFloat(names[kGlobal][i], f);
      global.SetVector(names[kGlobal][i], v);
      globalFloats[names[kGlobal][i].index] = f;
      globalVectors[names[kGlobal][i].index] = v;
    }
    for (int kind = 0; kind < 3; ++kind)
    {
      for (size_t q = 0; q < kQueries; ++q)
        queries[kind].push_back(names[kind][random() % names[kind].size()]);
    }
  }
  ~Fixture() { sheet->Release(); }
};

Fixture& GetFixture(int count)
{
  static Fixture small(30);
  static Fixture large(200);
  return count == 30 ? small : large;
}

template<class T>
const T& PeerLookup(const absl::flat_hash_map<int32_t, T>& own, const absl::flat_hash_map<int32_t, T>& global,
                    FastPropertyName id, const T& fallback)
{
  auto found = own.find(id.index);
  if (found != own.end())
    return found->second;
  found = global.find(id.index);
  return found != global.end() ? found->second : fallback;
}

// Sums lookup(fixture, id) over the queries of the case's kind.
template<class Lookup>
void RunQueries(benchmark::State& state, Lookup lookup)
{
  Fixture& f = GetFixture(int(state.range(0)));
  const std::vector<FastPropertyName>& queries = f.queries[state.range(1)];
  for (auto _ : state)
  {
    float sum = 0.0f;
    for (FastPropertyName id : queries)
      sum += lookup(f, id);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(queries.size()));
}

const float kZero = 0.0f;
const Vector4f kZeroVector(0, 0, 0, 0);

void SheetFloats(benchmark::State& state)
{
  RunQueries(state, [](Fixture& f, FastPropertyName id) { return GlazeKit::LookupFloat(f.sheet, id); });
}

void AbslFloats(benchmark::State& state)
{
  RunQueries(state, [](Fixture& f, FastPropertyName id) { return PeerLookup(f.ownFloats, f.globalFloats, id, kZero); });
}

void SheetVectors(benchmark::State& state)
{
  RunQueries(state, [](Fixture& f, FastPropertyName id) { return GlazeKit::LookupVector(f.sheet, id).w; });
}

void AbslVectors(benchmark::State& state)
{
  RunQueries(state, [](Fixture& f, FastPropertyName id) { return PeerLookup(f.ownVectors, f.globalVectors, id, kZeroVector).w; });
}

// Arguments: sheet size, then 0 own, 1 global, 2 miss.
void Cases(benchmark::internal::Benchmark* b)
{
  b->ArgNames({"props", "kind"});
  for (int count : {30, 200})
    for (int kind : {kOwn, kGlobal, kMiss})
      b->Args({count, kind});
}
}

BENCHMARK(SheetFloats)->Apply(Cases);
BENCHMARK(AbslFloats)->Apply(Cases);
BENCHMARK(SheetVectors)->Apply(Cases);
BENCHMARK(AbslVectors)->Apply(Cases);
