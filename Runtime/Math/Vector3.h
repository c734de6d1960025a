#pragma once
// Three-component float vector and its free functions. Every operation rounds
// to float after each step (the build forbids fused multiply-adds), so results
// match the engine's stored and replayed values bit for bit.

#include <cmath>
#include "Runtime/Math/FloatConversion.h"

struct Vector3f
{
  float x, y, z;

  Vector3f() = default;
  constexpr Vector3f(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}
  explicit Vector3f(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}

  void Set(float inX, float inY, float inZ) { x = inX; y = inY; z = inZ; }
  float* GetPtr() { return &x; }
  const float* GetPtr() const { return &x; }
  float& operator[](int i) { return (&x)[i]; }
  const float& operator[](int i) const { return (&x)[i]; }

  bool operator==(const Vector3f& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(const Vector3f& v) const { return x != v.x || y != v.y || z != v.z; }

  Vector3f& operator+=(const Vector3f& v) { x += v.x; y += v.y; z += v.z; return *this; }
  Vector3f& operator-=(const Vector3f& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
  Vector3f& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  Vector3f& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
  Vector3f operator-() const { return Vector3f(-x, -y, -z); }

  // The data-file layout: three floats "x", "y", "z".
  template <class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(z, "z");
  }

  static const Vector3f zero;
  static const Vector3f one;
  static const Vector3f infinityVec;
  static const Vector3f xAxis;
  static const Vector3f yAxis;
  static const Vector3f zAxis;
};

// +infinity as a float, for every reader that needs one (text layout, the
// script API, curves).
inline constexpr float kInfinity = INFINITY;

inline constexpr Vector3f Vector3f::zero(0.0f, 0.0f, 0.0f);
inline constexpr Vector3f Vector3f::one(1.0f, 1.0f, 1.0f);
inline constexpr Vector3f Vector3f::infinityVec(kInfinity, kInfinity, kInfinity);
inline constexpr Vector3f Vector3f::xAxis(1.0f, 0.0f, 0.0f);
inline constexpr Vector3f Vector3f::yAxis(0.0f, 1.0f, 0.0f);
inline constexpr Vector3f Vector3f::zAxis(0.0f, 0.0f, 1.0f);

inline Vector3f AddVector3f(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vector3f SubtractVector3f(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vector3f ScaleVector3f(const Vector3f& v, float s) { return Vector3f(v.x * s, v.y * s, v.z * s); }
inline Vector3f DivideVector3f(const Vector3f& v, float s) { return Vector3f(v.x / s, v.y / s, v.z / s); }

inline Vector3f operator+(const Vector3f& a, const Vector3f& b) { return AddVector3f(a, b); }
inline Vector3f operator-(const Vector3f& a, const Vector3f& b) { return SubtractVector3f(a, b); }
inline Vector3f operator*(const Vector3f& v, float s) { return ScaleVector3f(v, s); }
inline Vector3f operator*(float s, const Vector3f& v) { return ScaleVector3f(v, s); }
inline Vector3f operator/(const Vector3f& v, float s) { return DivideVector3f(v, s); }

// Component-wise product.
inline Vector3f Scale(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z); }

inline float Dot(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float SqrMagnitude(const Vector3f& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
inline float Magnitude(const Vector3f& v) { return std::sqrt(SqrMagnitude(v)); }

inline Vector3f CrossVector3f(const Vector3f& a, const Vector3f& b)
{
  return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline Vector3f Cross(const Vector3f& a, const Vector3f& b) { return CrossVector3f(a, b); }

// v mirrored about the plane whose unit normal is n: v - 2 (v · n) n.
inline Vector3f ReflectVector(const Vector3f& v, const Vector3f& n) { return v - n * (2.0f * Dot(v, n)); }

// Twice the triangle's area times its normal; callers normalise when they need to.
inline Vector3f CalcRawNormalFromTriangle(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
  return CrossVector3f(b - a, c - a);
}

inline Vector3f AbsVector3f(const Vector3f& v) { return Vector3f(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }

// Ties keep a's component, in both directions.
inline Vector3f MinVector3f(const Vector3f& a, const Vector3f& b)
{
  return Vector3f(a.x > b.x ? b.x : a.x, a.y > b.y ? b.y : a.y, a.z > b.z ? b.z : a.z);
}
inline Vector3f MaxVector3f(const Vector3f& a, const Vector3f& b)
{
  return Vector3f(b.x > a.x ? b.x : a.x, b.y > a.y ? b.y : a.y, b.z > a.z ? b.z : a.z);
}

// t is not clamped.
inline Vector3f LerpVector3f(const Vector3f& a, const Vector3f& b, float t)
{
  const float s = 1.0f - t;
  return Vector3f(t * b.x + s * a.x, t * b.y + s * a.y, t * b.z + s * a.z);
}

// No check: a zero vector gives NaNs. Use NormalizeSafe where that can happen.
inline Vector3f NormalizeVector3f(const Vector3f& v) { return v / Magnitude(v); }
inline Vector3f Normalize(const Vector3f& v) { return NormalizeVector3f(v); }

inline Vector3f NormalizeSafe(const Vector3f& v)
{
  const float mag = Magnitude(v);
  return mag > kNormalizeEpsilon ? v / mag : Vector3f::zero;
}

inline Vector3f NormalizeVector3fOrZero(const Vector3f& v)
{
  const float sq = SqrMagnitude(v);
  return sq != 0.0f ? v * (1.0f / std::sqrt(sq)) : Vector3f::zero;
}

// Per component 1/c, or 0 where the component is too small to invert.
inline Vector3f InverseSafe(const Vector3f& v)
{
  auto inv = [](float c) { return std::fabs(c) > kNormalizeEpsilon ? 1.0f / c : 0.0f; };
  return Vector3f(inv(v.x), inv(v.y), inv(v.z));
}

inline bool CompareApproximately(const Vector3f& a, const Vector3f& b, float epsilon = 0.00001f)
{
  return SqrMagnitude(a - b) < epsilon * epsilon;
}

// A unit vector from a vector of any size without overflow or underflow in the
// squared length; invLength receives 1/|v|. A vector with no usable component
// gives (0, 1, 0) and invLength 0.
Vector3f NormalizeRobust(const Vector3f& v, float& invLength);

// Some unit vector perpendicular to the unit vector n.
Vector3f OrthoNormalVector(const Vector3f& n);

// Gram-Schmidt in place; degenerate inputs are replaced by perpendicular axes.
void OrthoNormalize(Vector3f* u, Vector3f* v);
void OrthoNormalize(Vector3f* u, Vector3f* v, Vector3f* w);

Vector3f MoveTowards(const Vector3f& current, const Vector3f& target, float maxDistance);
Vector3f RotateTowards(const Vector3f& current, const Vector3f& target, float maxRadiansDelta, float maxMagnitudeDelta);
Vector3f SlerpVector3f(const Vector3f& from, const Vector3f& to, float t);
