#pragma once
// What the joint tests share: adding a component by class, reading a live
// kit joint's description back, and vector and transform shorthands.

#include <gtest/gtest.h>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Support/PhysicsWorld.h"

template<class T>
T& AddJoint(GameObject& gameObject)
{
  return *static_cast<T*>(AddComponent(gameObject, T::kClassID, nullptr, nullptr));
}

template<class Desc>
Desc KitDesc(const Joint& joint)
{
  Desc desc;
  EXPECT_NE(nullptr, joint.GetKitJoint());
  if (joint.GetKitJoint() != nullptr)
  {
    EXPECT_TRUE(joint.GetKitJoint()->SaveToDesc(desc));
  }
  return desc;
}

inline Vector3f V(const PhysicsVec3& v) { return Vector3f(v.x, v.y, v.z); }
