#pragma once
// Values and allocation shared by the kit's Bullet files: conversions between
// the kit's records and Bullet's, finiteness checks, and object creation on
// Bullet's aligned allocator (and so on the allocator the kit was given).
#include <btBulletDynamicsCommon.h>
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include "Platform/PhysicsKit/PhysicsKit.h"

namespace BulletKit
{
template<class T, class... Args>
T* KitNew(Args&&... args)
{
  void* memory = btAlignedAlloc(sizeof(T), int(std::max<size_t>(alignof(T), 16)));
  return ::new (memory) T(std::forward<Args>(args)...);
}

template<class T>
void KitDelete(T* object)
{
  if (object == nullptr)
    return;
  object->~T();
  btAlignedFree(object);
}

inline bool IsFinite(float v) { return std::isfinite(v); }
inline bool IsFinite(const PhysicsVec3& v) { return IsFinite(v.x) && IsFinite(v.y) && IsFinite(v.z); }
inline bool IsFinite(const PhysicsQuat& q) { return IsFinite(q.x) && IsFinite(q.y) && IsFinite(q.z) && IsFinite(q.w); }
inline bool IsFinite(const PhysicsPose& p) { return IsFinite(p.position) && IsFinite(p.rotation); }

inline btVector3 ToBullet(const PhysicsVec3& v) { return btVector3(v.x, v.y, v.z); }
inline PhysicsVec3 FromBullet(const btVector3& v) { return PhysicsVec3{v.x(), v.y(), v.z()}; }
inline btTransform ToBullet(const PhysicsPose& p)
{
  btQuaternion q(p.rotation.x, p.rotation.y, p.rotation.z, p.rotation.w);
  // A zero quaternion would divide by zero; it stands for no rotation.
  if (q.length2() == 0.0f)
    q = btQuaternion::getIdentity();
  return btTransform(q.normalized(), ToBullet(p.position));
}
inline PhysicsPose FromBullet(const btTransform& t)
{
  const btQuaternion q = t.getRotation();
  return PhysicsPose{FromBullet(t.getOrigin()), PhysicsQuat{q.x(), q.y(), q.z(), q.w()}};
}
}  // namespace BulletKit

#define KIT_REPORT(output, code, message) (output).ReportError((code), (message), __FILE__, __LINE__)
