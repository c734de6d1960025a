#pragma once
// Helpers of the curve tests: values of each curve type made from one float,
// curves made from (time, value) lists, and per-component comparisons.

#include <gtest/gtest.h>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>
#include "Runtime/Animation/AnimationCurve.h"

inline const float kNaN = std::numeric_limits<float>::quiet_NaN();
inline const float kInf = INFINITY;

// The three value types, for typed tests over every curve form.
typedef ::testing::Types<float, Vector3f, Quaternionf> CurveValueTypes;

// A value whose components differ, so a mixed-up component shows.
template<class T> T CurveValue(float x);
template<> inline float CurveValue<float>(float x) { return x; }
template<> inline Vector3f CurveValue<Vector3f>(float x) { return Vector3f(x, 2.0f * x, -x); }
template<> inline Quaternionf CurveValue<Quaternionf>(float x) { return Quaternionf(x, -x, 0.5f * x, 1.0f + x); }

template<class T>
AnimationCurveTpl<T> MakeCurve(std::initializer_list<std::pair<float, float>> keys)
{
  AnimationCurveTpl<T> curve;
  for (const auto& key : keys)
    curve.GetKeys().push_back(KeyframeTpl<T>(key.first, CurveValue<T>(key.second)));
  curve.InvalidateCache();
  return curve;
}

template<class T>
::testing::AssertionResult CurveValuesNear(const T& actual, const T& expected, float tolerance)
{
  typedef CurveValueTraits<T> Traits;
  for (int c = 0; c < Traits::kComponents; ++c)
  {
    const float a = Traits::Component(actual, c);
    const float e = Traits::Component(expected, c);
    if (!(std::fabs(a - e) <= tolerance))
      return ::testing::AssertionFailure() << "component " << c << ": " << a << " != " << e;
  }
  return ::testing::AssertionSuccess();
}

template<class T>
bool AllFinite(const T& value)
{
  for (int c = 0; c < CurveValueTraits<T>::kComponents; ++c)
    if (!std::isfinite(CurveValueTraits<T>::Component(value, c)))
      return false;
  return true;
}
