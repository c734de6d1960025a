// Choosing the program variant for the enabled shader keywords, as every pass
// application does, with 8 and 64 variants: "Hit" keeps the keywords
// unchanged between calls (the one-entry cache answers), "Miss" alternates
// two keyword sets that variants were compiled for, "Partial" two sets that
// no variant matches exactly (every variant is scored). The peer is an
// absl::flat_hash_map from keyword mask to variant, asked for the same sets
// (it finds exact masks only, where the score also picks the best partial
// match). PassApply applies a pass with a vertex and a fragment program of 64
// variants and three texture stages on the null device.

#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>
#include <vector>
#include "External/glazekit/Library/Pass.h"
#include "External/glazekit/Library/Program.h"
#include "External/glazekit/Library/SubProgram.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"

namespace
{
using GlazeKit::Program;
using GlazeKit::SubProgram;

struct NullDevice
{
  NullDevice()
  {
    if (!IsGfxDevice())
      SetGfxDevice(CreateNullGfxDevice());
  }
};

struct Variants
{
  Program* program;
  absl::flat_hash_map<ShaderKeywordSet, SubProgram*> map;
  ShaderKeywordSet keywords[2];

  // Masks 0 .. count-1: every combination of the low keyword bits.
  explicit Variants(int32_t count) : program(new Program(count))
  {
    static NullDevice device;
    for (int32_t i = 0; i < count; ++i)
      program->AddSubProgram(new SubProgram(), ShaderKeywordSet(i));
    for (int32_t i = 0; i < program->GetSubProgramCount(); ++i)
      map.emplace(program->GetSubProgramKeywords(i), program->GetSubProgram(i));
    keywords[0] = ShaderKeywordSet(count - 1) & 0x2D;
    keywords[1] = ShaderKeywordSet(count - 1) & 0x12;
  }
  ~Variants() { program->Release(); }
};

// An enabled keyword no variant uses: the best partial match wins.
constexpr ShaderKeywordSet kUnusedKeyword = ShaderKeywordSet(1) << 40;

enum Pattern
{
  kHit = 0,      // the same set every call
  kMiss = 1,     // two exactly matched sets in turn
  kPartial = 2   // two sets no variant matches exactly, in turn
};

// Asks find for the pattern's keyword sets, one per iteration.
template<class Find>
void AskInTurn(benchmark::State& state, Pattern pattern, Find find)
{
  Variants variants(int32_t(state.range(0)));
  const ShaderKeywordSet extra = pattern == kPartial ? kUnusedKeyword : 0;
  const ShaderKeywordSet sets[2] = {variants.keywords[0] | extra, variants.keywords[pattern == kHit ? 0 : 1] | extra};
  uint32_t turn = 0;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(find(variants, sets[turn & 1]));
    ++turn;
  }
}

// Lambdas, so each loop inlines its lookup.
constexpr auto Match = [](Variants& variants, ShaderKeywordSet keywords) {
  return variants.program->GetMatchingSubProgram(keywords);
};
constexpr auto MapFind = [](Variants& variants, ShaderKeywordSet keywords) { return variants.map.find(keywords); };

void BM_MatchingSubProgram_Hit(benchmark::State& state) { AskInTurn(state, kHit, Match); }
void BM_FlatHashMap_Hit(benchmark::State& state) { AskInTurn(state, kHit, MapFind); }
void BM_MatchingSubProgram_Miss(benchmark::State& state) { AskInTurn(state, kMiss, Match); }
void BM_FlatHashMap_Miss(benchmark::State& state) { AskInTurn(state, kMiss, MapFind); }
void BM_MatchingSubProgram_Partial(benchmark::State& state) { AskInTurn(state, kPartial, Match); }
void BM_FlatHashMap_Partial(benchmark::State& state) { AskInTurn(state, kPartial, MapFind); }
BENCHMARK(BM_MatchingSubProgram_Hit)->Arg(8)->Arg(64);
BENCHMARK(BM_FlatHashMap_Hit)->Arg(8)->Arg(64);
BENCHMARK(BM_MatchingSubProgram_Miss)->Arg(8)->Arg(64);
BENCHMARK(BM_FlatHashMap_Miss)->Arg(8)->Arg(64);
BENCHMARK(BM_MatchingSubProgram_Partial)->Arg(8)->Arg(64);
BENCHMARK(BM_FlatHashMap_Partial)->Arg(8)->Arg(64);

void BM_PassApply(benchmark::State& state)
{
  Variants vertex(64);
  Variants fragment(64);
  GlazeKit::Pass* pass = new GlazeKit::Pass(GlazeKit::kPassNormal);
  pass->GetState().CreateDeviceStates(GfxBlendState(), GfxDepthState(), GfxRasterState());
  vertex.program->Retain();
  fragment.program->Retain();
  pass->GetState().SetVertexProgram(vertex.program);
  pass->GetState().SetFragmentProgram(fragment.program);
  pass->GetState().lighting = true;
  pass->GetStages().resize(3);
  GlazeKit::PropertySheet* sheet = new GlazeKit::PropertySheet();
  pass->CanRun(sheet);
  SetEnabledShaderKeywords(vertex.keywords[0]);
  for (auto _ : state)
    benchmark::DoNotOptimize(pass->Apply(sheet));
  pass->Release();
  sheet->Release();
}
BENCHMARK(BM_PassApply);
}
