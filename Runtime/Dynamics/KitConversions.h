#pragma once
// The engine's vectors and rotations as the physics kit takes them, and
// back. The two lay out the same floats; only the types differ. IsFinite
// guards values from scripts and files before they reach the kit.

#include <cmath>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

inline PhysicsVec3 ToKit(const Vector3f& v) { return PhysicsVec3{v.x, v.y, v.z}; }
inline PhysicsQuat ToKit(const Quaternionf& q) { return PhysicsQuat{q.x, q.y, q.z, q.w}; }
inline Vector3f FromKit(const PhysicsVec3& v) { return Vector3f(v.x, v.y, v.z); }
inline Quaternionf FromKit(const PhysicsQuat& q) { return Quaternionf(q.x, q.y, q.z, q.w); }
inline bool IsFinite(const Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The least a scaled radius, height or length of a collider becomes, so that
// no shape reaches the kit with a zero or negative size.
inline constexpr float kMinimumShapeSize = 0.00001f;
