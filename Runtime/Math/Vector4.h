/*
 * Packs four floats that can be read by name, by index or through a raw pointer, with
 * component-wise arithmetic and exact comparison. Pointer and index access both count from x, so
 * x, y, z and w must stay adjacent and in this order.
 */
#pragma once
// Four-component float vector: shader parameters, homogeneous points, planes.

#include "Runtime/Math/Vector3.h"

struct Vector4f
{
  float x, y, z, w;

  // Vector4f v; leaves the components indeterminate, while Vector4f() sets them to zero.
  Vector4f() = default;
  constexpr Vector4f(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}
  constexpr Vector4f(const Vector3f& v, float inW) : x(v.x), y(v.y), z(v.z), w(inW) {}
  explicit Vector4f(const float* v) : x(v[0]), y(v[1]), z(v[2]), w(v[3]) {}

  void Set(float inX, float inY, float inZ, float inW) { x = inX; y = inY; z = inZ; w = inW; }
  float* GetPtr() { return &x; }
  const float* GetPtr() const { return &x; }
  // The index is not checked and must be 0 to 3.
  float& operator[](int i) { return (&x)[i]; }
  const float& operator[](int i) const { return (&x)[i]; }

  // Comparison is exact: a NaN component makes a vector unequal even to itself.
  bool operator==(const Vector4f& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
  bool operator!=(const Vector4f& v) const { return x != v.x || y != v.y || z != v.z || w != v.w; }

  Vector4f operator-() const { return Vector4f(-x, -y, -z, -w); }

  // The data-file layout: four floats "x", "y", "z", "w".
  template <class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(z, "z");
    transfer.Transfer(w, "w");
  }
};

inline Vector4f operator+(const Vector4f& a, const Vector4f& b) { return Vector4f(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
inline Vector4f operator-(const Vector4f& a, const Vector4f& b) { return Vector4f(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
inline Vector4f operator*(const Vector4f& v, float s) { return Vector4f(v.x * s, v.y * s, v.z * s, v.w * s); }
inline Vector4f operator*(float s, const Vector4f& v) { return v * s; }
// With plane (0, 1, 0, -2) and point (3, 5, 7, 1) this gives 5 - 2 = 3, the signed distance.
inline float Dot(const Vector4f& a, const Vector4f& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
