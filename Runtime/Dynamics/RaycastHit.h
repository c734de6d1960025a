#pragma once
// RaycastHit: one hit of a ray query: point, normal, face index, distance,
// barycentric coordinate and the collider hit.

#include <cstdint>
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Collider;

struct RaycastHit
{
  Vector3f point{0.0f, 0.0f, 0.0f};
  Vector3f normal{0.0f, 0.0f, 0.0f};
  uint32_t faceID = 0;
  float distance = 0.0f;
  Vector2f barycentric{0.0f, 0.0f};
  Collider* collider = nullptr;
};
