#pragma once
// Ray by origin and direction; the direction need not be normalised, and
// distances along the ray are in units of its length.

#include "Runtime/Math/Vector3.h"

class Ray
{
public:
  Vector3f m_Origin;
  Vector3f m_Direction;

  Ray() = default;
  Ray(const Vector3f& origin, const Vector3f& direction) : m_Origin(origin), m_Direction(direction) {}

  const Vector3f& GetOrigin() const { return m_Origin; }
  const Vector3f& GetDirection() const { return m_Direction; }
  Vector3f GetPoint(float t) const { return m_Origin + m_Direction * t; }
};
