// Min-max curve evaluation in its four states against what a user would
// otherwise write with glm: glm::hermite on the segment std::upper_bound
// finds, per call, over the same keys (a three-key curve spanning 0..1, the
// shape particle modules use), scaled and blended by r the same way. Each
// benchmark makes 10^5 evaluations at times and randoms drawn once.

#include <benchmark/benchmark.h>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtx/spline.hpp>
#include <algorithm>
#include <random>
#include <vector>
#include "Runtime/Graphics/ParticleSystem/ParticleSystemCurves.h"

namespace
{
// SetLabel multiplies the iteration count by this, so the reported item rate is evaluations per
// second.
constexpr int kEvaluations = 100000;
constexpr float kScalar = 2.5f;

// Index i in all four arrays describes one key. Times must ascend, because GlmEvaluate searches
// them with std::upper_bound.
struct Keys
{
  std::vector<float> times, values, inSlopes, outSlopes;
};

const Keys kMaxKeys{{0.0f, 0.4f, 1.0f}, {0.0f, 1.0f, 0.25f}, {0.0f, 0.5f, -1.0f}, {1.5f, 0.5f, 0.0f}};
const Keys kMinKeys{{0.0f, 0.6f, 1.0f}, {0.5f, -0.5f, 0.0f}, {0.0f, 0.25f, 2.0f}, {-1.0f, 0.25f, 0.0f}};

struct Samples
{
  std::vector<float> t, r;
  Samples()
  {
    std::mt19937 random{7};
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < kEvaluations; ++i)
    {
      t.push_back(unit(random));
      r.push_back(unit(random));
    }
  }
};
// Filled on the first call, which both benchmarks make before their timed loop, so drawing the
// numbers is not measured.
const Samples& GetSamples()
{
  static const Samples samples;
  return samples;
}

AnimationCurve MakeCurve(const Keys& keys)
{
  AnimationCurve curve;
  for (size_t i = 0; i < keys.times.size(); ++i)
  {
    Keyframe key(keys.times[i], keys.values[i]);
    key.inSlope = keys.inSlopes[i];
    key.outSlope = keys.outSlopes[i];
    curve.AddKey(key);
  }
  return curve;
}

void SetLabel(benchmark::State& state)
{
  // Indexed by the state's numeric value, so the order has to follow the kMMC constants.
  static const char* const kStates[] = {"scalar", "curve", "two curves", "two scalars"};
  state.SetItemsProcessed(state.iterations() * kEvaluations);
  state.SetLabel(kStates[state.range(0)]);
}

void BM_MinMaxCurve(benchmark::State& state)
{
  MinMaxCurve curve;
  curve.minMaxState = int16_t(state.range(0));
  curve.scalar = kScalar;
  curve.maxCurve = MakeCurve(kMaxKeys);
  curve.minCurve = MakeCurve(kMinKeys);
  curve.BuildOptimized();
  const Samples& s = GetSamples();
  for (auto _ : state)
  {
    float sum = 0.0f;
    for (int i = 0; i < kEvaluations; ++i)
      sum += curve.Evaluate(s.t[size_t(i)], s.r[size_t(i)]);
    benchmark::DoNotOptimize(sum);
  }
  SetLabel(state);
}

// Slopes are per unit of time, while glm::hermite takes tangents over a 0..1 segment, hence the
// products with dx. For kMaxKeys at t = 0.5 the segment is keys 1 to 2, dx = 0.6, u = 0.1 / 0.6 =
// 0.167 and the tangents are 0.3 and -0.6. Needs at least two keys.
float GlmEvaluate(const Keys& keys, float t)
{
  const size_t n = keys.times.size();
  const size_t upper = size_t(std::upper_bound(keys.times.begin(), keys.times.end(), t) - keys.times.begin());
  // At or past the last key upper equals n, and the min keeps rhs in range: with three keys and t
  // = 1, upper is 3 and lhs is 1.
  const size_t lhs = upper == 0 ? 0 : std::min(upper - 1, n - 2);
  const size_t rhs = lhs + 1;
  const float dx = keys.times[rhs] - keys.times[lhs];
  const float u = (t - keys.times[lhs]) / dx;
  return glm::hermite(glm::vec1(keys.values[lhs]), glm::vec1(keys.outSlopes[lhs] * dx), glm::vec1(keys.values[rhs]),
                      glm::vec1(keys.inSlopes[rhs] * dx), u).x;
}

void BM_GlmHermiteWithUpperBound(benchmark::State& state)
{
  const int64_t mode = state.range(0);
  const Samples& s = GetSamples();
  for (auto _ : state)
  {
    float sum = 0.0f;
    for (int i = 0; i < kEvaluations; ++i)
    {
      const float t = s.t[size_t(i)];
      const float r = s.r[size_t(i)];
      float v;
      // r weights the maximum and 1 - r the minimum. Two scalars use only each set's first value:
      // 1.25 * (1 - r) + r * 0.
      if (mode == kMMCScalar)
        v = kScalar;
      else if (mode == kMMCTwoScalars)
        v = kScalar * kMinKeys.values[0] * (1.0f - r) + r * (kScalar * kMaxKeys.values[0]);
      else if (mode == kMMCCurve)
        v = GlmEvaluate(kMaxKeys, t) * kScalar;
      else
        v = GlmEvaluate(kMaxKeys, t) * kScalar * r + GlmEvaluate(kMinKeys, t) * kScalar * (1.0f - r);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  SetLabel(state);
}

void States(benchmark::internal::Benchmark* b)
{
  for (int64_t mode : {kMMCScalar, kMMCCurve, kMMCTwoCurves, kMMCTwoScalars})
    b->Args({mode});
}
}

BENCHMARK(BM_MinMaxCurve)->Apply(States);
BENCHMARK(BM_GlmHermiteWithUpperBound)->Apply(States);
