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

// The clamp for values from data and scripts: NaN, which every comparison
// lets through (std::clamp returns it), gives the lower bound.
inline float ClampOrLower(float value, float lower, float upper)
{
  if (!(value >= lower))
    return lower;
  if (value > upper)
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

// Hermite step from "from" to "to": t is clamped to 0..1, then eased with
// 3t^2 - 2t^3 so the slope is zero at both ends (terrain blending).
inline float SmoothStep(float from, float to, float t)
{
  t = Clamp01(t);
  const float s = t * t * 3.0f - t * t * t * 2.0f;
  return (1.0f - s) * from + s * to;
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

// --- Curve and animation time helpers ----------------------------------------
// Unlike a plain cast, these never hand an out-of-range float to the int
// conversion: values beyond the int range saturate and NaN gives 0, so time
// and frame arithmetic on data-made numbers stays defined.

inline int32_t SaturatingTruncateToInt(float x)
{
  if (!(x == x))
    return 0;
  if (x >= 2147483648.0f)
    return INT32_MAX;
  if (x < -2147483648.0f)
    return INT32_MIN;
  return static_cast<int32_t>(x);
}

// Rounds towards negative infinity. A truncation of x - 0.99999994 would
// turn -1 into -2 in float arithmetic (the sum rounds to -2), so negative
// values take the exact floor.
inline int32_t FloorToInt(float x)
{
  if (x >= 0.0f)
    return SaturatingTruncateToInt(x);
  return SaturatingTruncateToInt(std::floor(x));
}

// Half up, towards positive infinity (-1.5 gives -1).
inline int32_t RoundToInt(float x) { return FloorToInt(x + 0.5f); }
// The product is rounded to float before it is rounded to an int.
inline int32_t RoundToInt(float a, float b) { return RoundToInt(a * b); }

inline float Floorf(float x) { return std::floor(x); }
inline float Abs(float x) { return std::fabs(x); }

// t wrapped into [begin, end); begin == end divides by zero, so callers
// guard empty ranges.
inline float Repeat(float t, float begin, float end)
{
  const float length = end - begin;
  const float local = t - begin;
  return begin + (local - length * std::floor(local / length));
}
inline double Repeat(double t, double begin, double end)
{
  const double length = end - begin;
  const double local = t - begin;
  return begin + (local - length * std::floor(local / length));
}

// Back and forth over [0, length].
inline float PingPong(float t, float length)
{
  const float twice = 2.0f * length;
  const float r = (t - twice * std::floor(t / twice)) - length;
  return length - std::fabs(r);
}
inline float PingPong(float t, float begin, float end) { return PingPong(t - begin, end - begin) + begin; }

// Cubic Hermite value and derivative over s in [0, 1]; T is float or a record
// of floats with + and * by a float (vectors, quaternions).
template<class T>
inline T HermiteInterpolate(float s, const T& p0, const T& m0, const T& m1, const T& p1)
{
  const float s2 = s * s;
  const float s3 = s2 * s;
  const float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
  const float h10 = s3 - 2.0f * s2 + s;
  const float h01 = s3 - s2;
  const float h11 = 3.0f * s2 - 2.0f * s3;
  return p0 * h00 + m0 * h10 + m1 * h01 + p1 * h11;
}
template<class T>
inline T HermiteDerivative(float s, const T& p0, const T& m0, const T& m1, const T& p1)
{
  const float s2 = s * s;
  const float d00 = 6.0f * s2 - 6.0f * s;
  const float d10 = 3.0f * s2 - 4.0f * s + 1.0f;
  const float d01 = 3.0f * s2 - 2.0f * s;
  const float d11 = 6.0f * s - 6.0f * s2;
  return p0 * d00 + m0 * d10 + m1 * d01 + p1 * d11;
}

// a / b, or zero when b is too small to divide by. The vector and quaternion
// forms divide each float of a by b; T is then a record of floats with [].
inline float SafeDivide(float a, float b) { return std::fabs(b) > 0.00001f ? a / b : 0.0f; }
template<class T>
  requires requires(const T& v) { v[0]; }
inline T SafeDivide(const T& a, float b)
{
  T result = a;
  const bool divides = std::fabs(b) > 0.00001f;
  for (int i = 0; i < int(sizeof(T) / sizeof(float)); ++i)
    result[i] = divides ? a[i] / b : 0.0f;
  return result;
}
