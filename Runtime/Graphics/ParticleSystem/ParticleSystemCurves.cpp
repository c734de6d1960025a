/*
 * Turns keyed curves into two-segment cubics and keeps a MinMaxCurve's fast forms in step with its
 * keys and scalar. BuildOptimized bakes the scalar into both forms, and its flag decides whether
 * the inline Evaluate uses them or falls back to EvaluateKeyed, which applies the scalar itself.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleSystemCurves.h"

#include <cmath>

OptimizedPolynomialCurve::OptimizedPolynomialCurve() : timeValue(1.0f)
{
  for (auto& segment : segments)
    for (float& c : segment)
      c = 0.0f;
}

bool OptimizedPolynomialCurve::BuildFromCurve(const AnimationCurve& curve, float scale)
{
  const int keys = curve.GetKeyCount();
  if (keys > 3)
    return false;
  // Evaluate feeds t straight into the first segment, so that segment has to start at time 0.
  if (keys >= 2 &&
      !(std::fabs(curve.GetKey(0).time) <= 0.0001f && std::fabs(curve.GetKey(keys - 1).time - 1.0f) <= 0.0001f))
    return false;

  for (auto& segment : segments)
    for (float& c : segment)
      c = 0.0f;
  timeValue = 1.0f;
  if (keys == 0)
    return true;
  if (keys == 1)
  {
    segments[0][3] = segments[1][3] = curve.GetKey(0).value * scale;
    return true;
  }

  AnimationCurve::Cache cache;
  curve.CalculateCacheData(cache, 0, 1, 0.0f);
  for (int i = 0; i < 4; ++i)
    segments[0][i] = cache.coeff[i];
  if (keys == 3)
  {
    curve.CalculateCacheData(cache, 1, 2, 0.0f);
    for (int i = 0; i < 4; ++i)
      segments[1][i] = cache.coeff[i];
    // Keys at 0, 0.4 and 1 split at 0.4, so t = 0.6 evaluates the second segment at u = 0.2.
    timeValue = curve.GetKey(1).time;
  }
  else
  {
    // The split stays at 1 here, so no t in 0..1 selects this copy.
    for (int i = 0; i < 4; ++i)
      segments[1][i] = segments[0][i];
  }
  for (auto& segment : segments)
    for (float& c : segment)
      c *= scale;
  return true;
}

MinMaxCurve::MinMaxCurve() : scalar(1.0f), minMaxState(kMMCScalar), optimized(false)
{
  SetConstantCurve(maxCurve, maxPolyCurve, 1.0f);
  SetConstantCurve(minCurve, minPolyCurve, 0.0f);
}

void MinMaxCurve::SetConstantCurve(AnimationCurve& curve, OptimizedPolynomialCurve& poly, float v)
{
  const Keyframe keys[2] = {Keyframe(0.0f, v), Keyframe(1.0f, v)};
  curve.Assign(keys, keys + 2);
  curve.InvalidateCache();
  poly.BuildFromCurve(curve, 1.0f);
}

float MinMaxCurve::EvaluateKeyed(float t, float r)
{
  const float v = maxCurve.Evaluate(t) * scalar;
  // With minimum 1, maximum 3, scalar 2 and r = 0.25 this gives 2 * 0.75 + 6 * 0.25 = 3.
  if (minMaxState == kMMCTwoCurves)
    return minCurve.Evaluate(t) * scalar * (1.0f - r) + v * r;
  return v;
}

bool MinMaxCurve::BuildOptimized()
{
  const bool separateMin = minMaxState == kMMCTwoCurves || minMaxState == kMMCTwoScalars;
  const bool maxBuilt = maxPolyCurve.BuildFromCurve(maxCurve, scalar);
  // A single curve fills both forms, so the blend in Evaluate gives the same value whatever r is.
  const bool minBuilt = minPolyCurve.BuildFromCurve(separateMin ? minCurve : maxCurve, scalar);
  optimized = maxBuilt && minBuilt;
  return optimized;
}
