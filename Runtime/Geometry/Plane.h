#pragma once
// Plane a·x + b·y + c·z + d = 0. Points with a negative signed distance are
// outside (behind the plane); frustum planes point inwards.

#include "Runtime/Math/Vector3.h"

class Plane
{
public:
  float a, b, c, d;

  Plane() = default;
  constexpr Plane(float inA, float inB, float inC, float inD) : a(inA), b(inB), c(inC), d(inD) {}
  Plane(const Vector3f& normal, float distance) : a(normal.x), b(normal.y), c(normal.z), d(distance) {}

  Vector3f GetNormal() const { return Vector3f(a, b, c); }
  float GetDistanceToPoint(const Vector3f& p) const { return a * p.x + b * p.y + c * p.z + d; }

  // Plane through point with the given unit normal.
  void SetNormalAndPosition(const Vector3f& normal, const Vector3f& point)
  {
    a = normal.x;
    b = normal.y;
    c = normal.z;
    d = -Dot(normal, point);
  }
};
