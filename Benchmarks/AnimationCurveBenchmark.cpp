// Curve evaluation against what a user would otherwise pick: glm's hermite
// with a binary search for the segment on every call, and Eigen's
// interpolating spline through the same knots. Each benchmark makes 10^5
// evaluations on an 8- or 200-key curve, frame by frame (times moving
// forward in small steps, as an animation samples) or at random times.

#include <benchmark/benchmark.h>
#define GLM_ENABLE_EXPERIMENTAL
#include <eigen3/unsupported/Eigen/Splines>
#include <glm/glm.hpp>
#include <glm/gtx/spline.hpp>
#include <algorithm>
#include <random>
#include <vector>
#include "Runtime/Animation/AnimationCurve.h"

namespace
{
constexpr int kEvaluations = 100000;

// The first four vectors run parallel, one entry per key; the last two hold kEvaluations sample
// times each. The benchmarks read the same instance, so the contenders get equal keys and times.
struct CurveData
{
  std::vector<float> times;
  std::vector<float> values;
  std::vector<float> inSlopes;
  std::vector<float> outSlopes;
  std::vector<float> frameTimes;
  std::vector<float> randomTimes;

  // Seeding with the key count repeats the same curve on each run of the program, while 8 and 200
  // keys get curves of their own.
  explicit CurveData(int keyCount)
  {
    std::mt19937 random{uint32_t(keyCount)};
    std::uniform_real_distribution<float> gap(0.05f, 0.2f);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    float t = 0.0f;
    for (int i = 0; i < keyCount; ++i)
    {
      times.push_back(t);
      values.push_back(value(random));
      inSlopes.push_back(value(random));
      outSlopes.push_back(inSlopes.back());
      // A gap of at least 0.05 keeps the times strictly rising, which the binary search and the
      // division by dx rely on.
      t += gap(random);
    }
    const float begin = times.front();
    const float end = times.back();
    std::uniform_real_distribution<float> anywhere(begin, end);
    for (int i = 0; i < kEvaluations; ++i)
    {
      // Since i stays below kEvaluations, the last key's time is not reached: a curve one second
      // long is sampled every 10 microseconds.
      frameTimes.push_back(begin + (end - begin) * float(i) / float(kEvaluations));
      randomTimes.push_back(anywhere(random));
    }
  }

  const std::vector<float>& Times(int64_t mode) const { return mode == 0 ? frameTimes : randomTimes; }
};

const CurveData& Data(int64_t keyCount)
{
  static const CurveData small(8);
  static const CurveData large(200);
  return keyCount == 8 ? small : large;
}

void SetLabel(benchmark::State& state)
{
  // An item is one evaluation, not one pass over the times.
  state.SetItemsProcessed(state.iterations() * kEvaluations);
  state.SetLabel(state.range(1) == 0 ? "frame by frame" : "random times");
}

void BM_CurveEvaluate(benchmark::State& state)
{
  const CurveData& data = Data(state.range(0));
  AnimationCurve curve;
  for (size_t i = 0; i < data.times.size(); ++i)
  {
    Keyframe key(data.times[i], data.values[i]);
    key.inSlope = data.inSlopes[i];
    key.outSlope = data.outSlopes[i];
    curve.AddKey(key);
  }
  const std::vector<float>& times = data.Times(state.range(1));
  for (auto _ : state)
  {
    float sum = 0.0f;
    for (float t : times)
      sum += curve.Evaluate(t);
    benchmark::DoNotOptimize(sum);
  }
  SetLabel(state);
}

void BM_GlmHermiteWithUpperBound(benchmark::State& state)
{
  const CurveData& data = Data(state.range(0));
  const std::vector<float>& times = data.Times(state.range(1));
  const size_t n = data.times.size();
  for (auto _ : state)
  {
    float sum = 0.0f;
    for (float t : times)
    {
      const size_t upper = size_t(std::upper_bound(data.times.begin(), data.times.end(), t) - data.times.begin());
      // With 8 keys, a time equal to that of key 3 gives upper 4 and lhs 3. At or past the last
      // key upper is 8 and the min picks 6, the last segment, so rhs stays in range. The test for
      // 0 keeps upper - 1 from wrapping round.
      const size_t lhs = upper == 0 ? 0 : std::min(upper - 1, n - 2);
      const size_t rhs = lhs + 1;
      const float dx = data.times[rhs] - data.times[lhs];
      const float s = (t - data.times[lhs]) / dx;
      // The slopes are per unit of time while s runs from 0 to 1 across the segment, hence the
      // factor dx: slope 0.5 over a gap of 0.1 becomes a tangent of 0.05.
      const glm::vec1 v = glm::hermite(glm::vec1(data.values[lhs]), glm::vec1(data.outSlopes[lhs] * dx),
                                       glm::vec1(data.values[rhs]), glm::vec1(data.inSlopes[rhs] * dx), s);
      sum += v.x;
    }
    benchmark::DoNotOptimize(sum);
  }
  SetLabel(state);
}

// The fit takes only times and values, so between keys this curve differs from the other two,
// which are given the stored slopes.
void BM_EigenSpline(benchmark::State& state)
{
  typedef Eigen::Spline<float, 1> Spline1f;
  const CurveData& data = Data(state.range(0));
  const Eigen::Index n = Eigen::Index(data.times.size());
  Eigen::Matrix<float, 1, Eigen::Dynamic> points(1, n);
  Eigen::Matrix<float, 1, Eigen::Dynamic> knots(1, n);
  const float begin = data.times.front();
  const float length = data.times.back() - begin;
  for (Eigen::Index i = 0; i < n; ++i)
  {
    points(0, i) = data.values[size_t(i)];
    // Knots are scaled to 0..1, and the timed loop has to map t the same way before it asks the
    // spline.
    knots(0, i) = (data.times[size_t(i)] - begin) / length;
  }
  const Spline1f spline = Eigen::SplineFitting<Spline1f>::Interpolate(points, 3, knots);
  const std::vector<float>& times = data.Times(state.range(1));
  for (auto _ : state)
  {
    float sum = 0.0f;
    for (float t : times)
      sum += spline((t - begin) / length)(0);
    benchmark::DoNotOptimize(sum);
  }
  SetLabel(state);
}

void CurveArgs(benchmark::internal::Benchmark* benchmark)
{
  for (int64_t keys : {8, 200})
    for (int64_t mode : {0, 1})
      benchmark->Args({keys, mode});
}
}

BENCHMARK(BM_CurveEvaluate)->Apply(CurveArgs);
BENCHMARK(BM_GlmHermiteWithUpperBound)->Apply(CurveArgs);
BENCHMARK(BM_EigenSpline)->Apply(CurveArgs);
