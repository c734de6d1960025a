/*
 * Provides a plain pair of floats with componentwise arithmetic, plus free functions for length,
 * blending and comparison. Dot underlies SqrMagnitude, which Magnitude and CompareApproximately
 * use. Division by a scalar has no zero check, so NormalizeSafe tests the length before dividing.
 */
#pragma once
// Two-component float vector: screen positions, texture coordinates, GUI.

#include <cmath>
#include "Runtime/Math/FloatConversion.h"

struct Vector2f
{
  // operator[] steps from the address of x, so y must directly follow it and the index must be 0
  // or 1.
  float x, y;

  Vector2f() = default;
  constexpr Vector2f(float inX, float inY) : x(inX), y(inY) {}

  float& operator[](int i) { return (&x)[i]; }
  const float& operator[](int i) const { return (&x)[i]; }

  bool operator==(const Vector2f& v) const { return x == v.x && y == v.y; }
  bool operator!=(const Vector2f& v) const { return x != v.x || y != v.y; }

  Vector2f& operator+=(const Vector2f& v) { x += v.x; y += v.y; return *this; }
  Vector2f& operator-=(const Vector2f& v) { x -= v.x; y -= v.y; return *this; }
  Vector2f& operator*=(float s) { x *= s; y *= s; return *this; }
  Vector2f& operator/=(float s) { x /= s; y /= s; return *this; }
  Vector2f operator-() const { return Vector2f(-x, -y); }

  template <class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
  }
};

inline Vector2f operator+(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x + b.x, a.y + b.y); }
inline Vector2f operator-(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x - b.x, a.y - b.y); }
inline Vector2f operator*(const Vector2f& v, float s) { return Vector2f(v.x * s, v.y * s); }
inline Vector2f operator*(float s, const Vector2f& v) { return Vector2f(v.x * s, v.y * s); }
inline Vector2f operator/(const Vector2f& v, float s) { return Vector2f(v.x / s, v.y / s); }

inline float Dot(const Vector2f& a, const Vector2f& b) { return a.x * b.x + a.y * b.y; }
inline float SqrMagnitude(const Vector2f& v) { return Dot(v, v); }
inline float Magnitude(const Vector2f& v) { return std::sqrt(SqrMagnitude(v)); }
inline Vector2f Scale(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x * b.x, a.y * b.y); }
inline Vector2f Lerp(const Vector2f& a, const Vector2f& b, float t)
{
  // t is not clamped; for finite inputs 0 gives a and 1 gives b without rounding error.
  return Vector2f(t * b.x + (1.0f - t) * a.x, t * b.y + (1.0f - t) * a.y);
}
inline Vector2f NormalizeSafe(const Vector2f& v)
{
  const float mag = Magnitude(v);
  // Too short a vector yields zero, so a caller cannot count on unit length.
  return mag > kNormalizeEpsilon ? v / mag : Vector2f(0.0f, 0.0f);
}
inline bool CompareApproximately(const Vector2f& a, const Vector2f& b, float epsilon = 0.00001f)
{
  // Squares on both sides avoid the root. The test is strict, so epsilon 0 rejects even equal
  // vectors.
  return SqrMagnitude(a - b) < epsilon * epsilon;
}
