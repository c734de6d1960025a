#pragma once
// Scalar helpers and constants shared by every math type. The constants are the
// exact float values the engine has always used; several differ slightly from
// the mathematical value (57.295776 rather than 57.29578, for instance), and
// changing them would change stored and replayed results.

#include <cmath>
#include <cstdint>

inline constexpr float kPI = 3.1415927f;
inline constexpr float kTwoPI = 6.2831855f;
inline constexpr float kHalfPI = 1.5707964f;
inline constexpr float kDeg2Rad = 0.017453292f;
inline constexpr float kRad2Deg = 57.295776f;

// Below this length a vector or quaternion is too short to normalise.
inline constexpr float kNormalizeEpsilon = 0.00001f;

inline float Deg2Rad(float degrees) { return degrees * kDeg2Rad; }
inline float Rad2Deg(float radians) { return radians * kRad2Deg; }

inline bool CompareApproximately(float a, float b, float epsilon = 0.00001f)
{
  return std::fabs(a - b) < epsilon;
}

// The lower bound is tested first, so a lower bound above the upper one wins.
template <class T>
inline T Clamp(T value, T lower, T upper)
{
  if (lower > value)
    return lower;
  if (upper < value)
    return upper;
  return value;
}

inline float Clamp01(float value)
{
  if (value < 0.0f)
    return 0.0f;
  if (value > 1.0f)
    return 1.0f;
  return value;
}

// Each step is rounded to float on its own, then truncated towards zero
// (so -1.7 gives -1). NaN gives 0 and values beyond the int range saturate:
// colours and times come from data and scripts, and the plain cast of such a
// value is undefined.
inline int32_t RoundToIntHalfUp(float x)
{
  const float biased = x + 0.5f;
  if (std::isnan(biased))
    return 0;
  if (biased >= 2147483648.0f)
    return INT32_MAX;
  if (biased < -2147483648.0f)
    return INT32_MIN;
  return static_cast<int32_t>(biased);
}

// 0..1 to 0..scale with round-half-up; out-of-range input is clamped first
// and NaN, which no comparison clamps, gives 0.
inline int32_t NormalizedToScaled(float x, float scale)
{
  if (std::isnan(x))
    return 0;
  float v = Clamp01(x);
  v = v * scale;
  v = v + 0.5f;
  return static_cast<int32_t>(v);
}

inline uint8_t NormalizedToByte(float x)
{
  return static_cast<uint8_t>(NormalizedToScaled(x, 255.0f));
}

// The time stamp of a gradient key.
inline uint16_t NormalizedToWord(float x)
{
  return static_cast<uint16_t>(NormalizedToScaled(x, 65535.0f));
}

// Steps current towards target by at most maxDelta without overshooting.
inline float MoveTowards(float current, float target, float maxDelta)
{
  const float d = target - current;
  if (d > 0.0f)
    return current + (maxDelta < d ? maxDelta : d);
  const float back = -d;
  return current - (maxDelta < back ? maxDelta : back);
}
