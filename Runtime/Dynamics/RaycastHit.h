#pragma once
// RaycastHit: one hit of a ray query or a sweep: point, normal, face index,
// distance, barycentric coordinate and the collider hit. Scripts get a copy
// at once, so the collider pointer never outlives the query.

#include <cstdint>
#include "Platform/PhysicsKit/PhysicsKit.h"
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

// A kit ray hit as the engine reports it; the shape's user data is its collider.
inline RaycastHit RaycastHitFromKit(const PhysicsRaycastHit& hit)
{
  RaycastHit result;
  result.point = Vector3f(hit.worldImpact.x, hit.worldImpact.y, hit.worldImpact.z);
  result.normal = Vector3f(hit.worldNormal.x, hit.worldNormal.y, hit.worldNormal.z);
  result.faceID = hit.faceID;
  result.distance = hit.distance;
  result.barycentric = Vector2f(hit.u, hit.v);
  result.collider = static_cast<Collider*>(hit.shape->GetUserData());
  return result;
}

// A kit sweep hit over a sweep of the given length: the distance is the
// fraction travelled times the length, and a sweep has no barycentric coordinate.
inline RaycastHit RaycastHitFromSweep(const PhysicsSweepQueryHit& hit, float length)
{
  RaycastHit result;
  result.point = Vector3f(hit.point.x, hit.point.y, hit.point.z);
  result.normal = Vector3f(hit.normal.x, hit.normal.y, hit.normal.z);
  result.faceID = hit.faceID;
  result.distance = hit.t * length;
  result.collider = static_cast<Collider*>(hit.hitShape->GetUserData());
  return result;
}
