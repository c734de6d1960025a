// Whole scenes through the player loop: boxes that settle, a ball that
// bounces on its material, a kinematic box that pushes, a constant force;
// the physic material's kit settings, instances and the default material.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
// Builds a material by class ID and runs the steps a load would run, handing the caller an object
// it must delete; the tests that call this do so with DeleteObject. A PhysicsWorld should already
// exist, since the material takes an index among the scene's kit materials.
PhysicMaterial& NewMaterial()
{
  PhysicMaterial& material = *static_cast<PhysicMaterial*>(CreateObjectOfClass(PhysicMaterial::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  // Reset has to come before PostLoad: PostLoad sends the current values to the kit, so the
  // defaults must be in place by then.
  material.Reset();
  material.PostLoad(kPostLoadDefault);
  return material;
}

// Reads a material back from the kit, not from the PhysicMaterial, so a test sees what the
// simulation would use. The result is a copy taken at the time of the call, so call it again after
// each change.
PhysicsMaterialDesc KitDesc(int32_t index)
{
  PhysicsMaterialDesc desc;
  GetPhysicsScene()->GetMaterialFromIndex(uint16_t(index))->SaveToDesc(desc);
  return desc;
}

// A unit box whose centre settles at y = 0.5 has its lower face at 0, the top of the floor. 150
// steps of 0.02 s give it 3 s to fall and come to rest; the x check catches sideways drift.
TEST(ColliderScene, ABoxDroppedOnAStaticBoxRestsOnTop)
{
  PhysicsWorld world;
  AddFloor(world);
  Rigidbody& body = world.AddBody("Crate", Vector3f(0, 3, 0));
  Add<BoxCollider>(body.GetGameObject());
  world.FixedSteps(150);
  EXPECT_NEAR(0.5f, TransformOf(body).GetPosition().y, 0.05f);
  EXPECT_NEAR(0.0f, TransformOf(body).GetPosition().x, 1e-3f);
}

// A trigger on a body passes through what its solid sibling lands on; a ray
// into the body names the child shape it met.
TEST(ColliderScene, ATriggerChildPushesNothingAndRaysNameTheChildTheyHit)
{
  PhysicsWorld world;
  AddFloor(world);
  Rigidbody& body = world.AddBody("Crate", Vector3f(0, 3, 0));
  BoxCollider& solid = Add<BoxCollider>(body.GetGameObject());
  // The sensor sits 2 below the crate, so it reaches the floor first. If it were solid it would
  // hold the crate up.
  GameObject& below = world.AddGameObject("Sensor", Vector3f(0, 1, 0), &body.GetGameObject());
  BoxCollider& sensor = Add<BoxCollider>(below);
  sensor.SetIsTrigger(true);
  // A second solid box, 3 to the side and level with the first, so the two land together and the
  // body stays upright.
  GameObject& beside = world.AddGameObject("Side", Vector3f(3, 3, 0), &body.GetGameObject());
  BoxCollider& side = Add<BoxCollider>(beside);

  PhysicsRaycastHit hit;
  // Both rays are cast before any step, while the crate is still at its starting height. This one
  // runs down x = 3, where only the side box lies above the floor.
  const PhysicsRay down{PhysicsVec3{3, 10, 0}, PhysicsVec3{0, -1, 0}};
  ASSERT_NE(nullptr, GetPhysicsScene()->RaycastClosestShape(down, kPhysicsAllShapes, hit, 0xFFFFFFFFu, 100));
  // A shape's user data points back to its collider, which is how a hit on a compound body is
  // traced to one child.
  EXPECT_EQ(&side, hit.shape->GetUserData());
  // Down the middle, the ray meets the crate's own box, with its top at 3.5, before the sensor,
  // whose top is at 1.5.
  const PhysicsRay centre{PhysicsVec3{0, 10, 0}, PhysicsVec3{0, -1, 0}};
  ASSERT_NE(nullptr, GetPhysicsScene()->RaycastClosestShape(centre, kPhysicsAllShapes, hit, 0xFFFFFFFFu, 100));
  EXPECT_EQ(&solid, hit.shape->GetUserData());

  world.FixedSteps(150);
  EXPECT_NEAR(0.5f, TransformOf(body).GetPosition().y, 0.05f);
  // The sensor keeps its offset of 1 - 3 = -2 from the crate, so with the crate at 0.5 it ends at
  // -1.5, below the floor's surface.
  EXPECT_NEAR(-1.5f, TransformOf(sensor).GetPosition().y, 0.05f);
}

// Runs the same drop twice in separate worlds, first with the default material and then with a
// bouncy one, and compares the highest point reached after the first landing.
TEST(ColliderScene, ABallWithBouncinessOneReboundsAndWithoutItStays)
{
  float peaks[2] = {0, 0};
  for (int bouncy = 0; bouncy < 2; ++bouncy)
  {
    PhysicsWorld world;
    BoxCollider& floor = AddFloor(world);
    Rigidbody& body = world.AddBody("Ball", Vector3f(0, 2, 0));
    SphereCollider& ball = Add<SphereCollider>(body.GetGameObject());
    PhysicMaterial* material = nullptr;
    if (bouncy != 0)
    {
      material = &NewMaterial();
      material->SetBounciness(1);
      ball.SetMaterial(material);
      // Both surfaces carry the material, so the combined bounciness is 1 whether the two values
      // are averaged, multiplied or reduced to the smaller or larger.
      floor.SetMaterial(material);
    }
    world.FixedSteps(40);  // down by now
    for (int i = 0; i < 60; ++i)
    {
      world.FixedSteps(1);
      // Recording starts only after the fall, otherwise the starting height of 2 would count as a
      // peak in both runs.
      peaks[bouncy] = std::max(peaks[bouncy], TransformOf(body).GetPosition().y);
    }
    if (material != nullptr)
      DeleteObject(material);
  }
  // A resting ball has its centre at its radius, 0.5. The bouncy one should climb back most of the
  // way to 2, with some loss allowed.
  EXPECT_LT(peaks[0], 0.6f);
  EXPECT_GT(peaks[1], 1.5f);
}

TEST(ColliderScene, AKinematicBoxMovedByScriptPushesADynamicOne)
{
  PhysicsWorld world;
  // Without gravity the boxes stay level with no floor, so contact is the only thing that can move
  // the crate.
  world.Manager().SetGravity(Vector3f(0, 0, 0));
  Rigidbody& pusher = world.AddBody("Pusher", Vector3f(-2, 0, 0));
  pusher.SetIsKinematic(true);
  Add<BoxCollider>(pusher.GetGameObject());
  Rigidbody& crate = world.AddBody("Crate", Vector3f(0, 0, 0));
  Add<BoxCollider>(crate.GetGameObject());
  for (int i = 1; i <= 50; ++i)
  {
    // The target is worked out from the start position, so rounding does not build up. The faces
    // are 1 apart and meet after about 20 steps; at i = 50 the pusher is at 0.5 and its front face
    // at 1, well into where the crate stood.
    pusher.MovePosition(Vector3f(-2 + 0.05f * float(i), 0, 0));
    world.FixedSteps(1);
  }
  EXPECT_GT(TransformOf(crate).GetPosition().x, 0.4f);
}

TEST(ColliderScene, AConstantForceAcceleratesItsBodyAndNothingElse)
{
  PhysicsWorld world;
  world.Manager().SetGravity(Vector3f(0, 0, 0));
  Rigidbody& body = world.AddBody("Rocket", Vector3f(0, 0, 0));
  body.SetMass(2);
  ConstantForce& force = Add<ConstantForce>(body.GetGameObject());
  force.m_Force = Vector3f(4, 0, 0);
  // The relative force follows the body's own axes. The body is not rotated, so here local y is
  // also world y.
  force.m_RelativeForce = Vector3f(0, 2, 0);
  // Put to sleep on purpose: the velocities below are reached only if the force wakes the body.
  body.Sleep();
  world.FixedSteps(10);
  // a = F / m for 10 steps of 0.02 s.
  const Vector3f v = body.GetVelocity();
  // Along x, 4 / 2 = 2 units/s² over 0.2 s gives 0.4; along y, 2 / 2 = 1 gives 0.2.
  EXPECT_NEAR(2.0f * 0.2f, v.x, 1e-3f);
  EXPECT_NEAR(1.0f * 0.2f, v.y, 1e-3f);

  Rigidbody& kinematic = world.AddBody("Kinematic", Vector3f(5, 0, 0));
  kinematic.SetIsKinematic(true);
  Add<ConstantForce>(kinematic.GetGameObject()).m_Force = Vector3f(100, 0, 0);
  GameObject& loose = world.AddGameObject("Loose", Vector3f(9, 0, 0));
  // Adding the force adds a rigidbody; one removed afterwards leaves the force idle.
  Add<ConstantForce>(loose).m_Force = Vector3f(100, 0, 0);
  Rigidbody* added = loose.QueryComponent<Rigidbody>();
  ASSERT_NE(nullptr, added);
  DestroyObjectImmediate(added, true);
  ASSERT_EQ(nullptr, loose.QueryComponent<Rigidbody>());
  world.FixedSteps(5);
  // Compared exactly, because neither object may move at all, even under a force of 100.
  EXPECT_EQ(Vector3f(5, 0, 0), TransformOf(kinematic).GetPosition());
  EXPECT_EQ(Vector3f(9, 0, 0), TransformOf(*loose.QueryComponent<Transform>()).GetPosition());
}

// --- The material --------------------------------------------------------------------

TEST(PhysicMaterial, LoadingClampsTheBouncinessForTheKitWhileTheSetterDoesNot)
{
  PhysicsWorld world;
  PhysicMaterial& material = NewMaterial();
  // Index 0 belongs to the default material, so a real material must have a higher one. With 0,
  // KitDesc would read the wrong entry.
  ASSERT_GT(material.GetMaterialIndex(), 0);
  material.SetBounciness(1.5f);
  EXPECT_EQ(1.5f, KitDesc(material.GetMaterialIndex()).restitution);
  // Loading again clamps only the value sent to the kit, from 1.5 to 1; the material itself still
  // reports 1.5.
  material.PostLoad(kPostLoadDefault);
  EXPECT_EQ(1.0f, KitDesc(material.GetMaterialIndex()).restitution);
  EXPECT_EQ(1.5f, material.GetBounciness());
  DeleteObject(&material);
}

// A direction of length 0.05 is treated as none: the flag is off and the kit gets a zero vector.
// One of length 3 sets the flag and reaches the kit normalised, as (0, 1, 0).
TEST(PhysicMaterial, FrictionDirectionsBelowATenthAreIsotropic)
{
  PhysicsWorld world;
  PhysicMaterial& material = NewMaterial();
  const struct
  {
    Vector3f direction;
    bool anisotropic;
    Vector3f kit;
  } cases[] = {{Vector3f(0, 0.05f, 0), false, Vector3f(0, 0, 0)}, {Vector3f(0, 3, 0), true, Vector3f(0, 1, 0)}};
  for (const auto& c : cases)
  {
    material.SetFrictionDirection2(c.direction);
    const PhysicsMaterialDesc desc = KitDesc(material.GetMaterialIndex());
    EXPECT_EQ(c.anisotropic, (desc.flags & kPhysicsMaterialAnisotropic) != 0);
    EXPECT_EQ(c.kit, Vector3f(desc.dirOfAnisotropy.x, desc.dirOfAnisotropy.y, desc.dirOfAnisotropy.z));
  }
  DeleteObject(&material);
}

// The first GetMaterialInstance call makes a copy named after its source and puts it on the
// collider; later calls return that same copy. The test deletes the copies itself, along with the
// source.
TEST(PhysicMaterial, EachColliderGetsOneInstanceOfItsMaterial)
{
  PhysicsWorld world;
  GameObject& gameObject = world.AddGameObject("Box", Vector3f(0, 0, 0));
  BoxCollider& box = Add<BoxCollider>(gameObject);
  PhysicMaterial* first = box.GetMaterialInstance();
  ASSERT_NE(nullptr, first);
  // The box was given no material, so its instance is a copy of the default one.
  EXPECT_STREQ("Default (Instance)", first->GetName());
  EXPECT_EQ(first, box.GetMaterialInstance());
  // The live shape must already use the new instance, not just the component.
  EXPECT_EQ(first->GetMaterialIndex(), box.GetShapeIfExists()->GetMaterialIndex());

  PhysicMaterial& ice = NewMaterial();
  ice.SetName("Ice");
  ice.SetDynamicFriction(0.05f);
  GameObject& other = world.AddGameObject("Other", Vector3f(0, 0, 0));
  BoxCollider& sliding = Add<BoxCollider>(other);
  sliding.SetMaterial(&ice);
  PhysicMaterial* copy = sliding.GetMaterialInstance();
  EXPECT_NE(&ice, copy);
  EXPECT_STREQ("Ice (Instance)", copy->GetName());
  EXPECT_EQ(0.05f, copy->GetDynamicFriction());
  EXPECT_EQ(copy, sliding.GetMaterialInstance());
  DeleteObject(first);
  DeleteObject(copy);
  DeleteObject(&ice);
}

// Kit material 0 follows whichever material the manager names as default, both when it is chosen
// and when it is edited later. The frictions tell them apart: 0.6 with none chosen, 0.4 for a
// fresh material, 0.9 once edited.
TEST(PhysicMaterial, TheDefaultMaterialIsMirroredIntoKitMaterialZero)
{
  PhysicsWorld world;
  EXPECT_FLOAT_EQ(0.6f, KitDesc(0).dynamicFriction);
  PhysicMaterial& material = NewMaterial();
  world.Manager().SetDefaultMaterialID(material.GetInstanceID());
  EXPECT_FLOAT_EQ(0.4f, KitDesc(0).dynamicFriction);
  material.SetDynamicFriction(0.9f);
  material.SetBounceCombine(3);
  EXPECT_FLOAT_EQ(0.9f, KitDesc(0).dynamicFriction);
  EXPECT_EQ(3, KitDesc(0).restitutionCombineMode);
  // ID 0 brings the built-in values back, and it is set before the material is deleted so that the
  // manager no longer names it.
  world.Manager().SetDefaultMaterialID(0);
  EXPECT_FLOAT_EQ(0.6f, KitDesc(0).dynamicFriction);
  DeleteObject(&material);
}
}

namespace
{
TEST(ColliderScene, PrimitivesComeWithTheirColliders)
{
  PhysicsWorld world;
  const struct
  {
    int32_t type;
    int32_t colliderClass;
  } cases[] = {{kPrimitiveCube, BoxCollider::kClassID}, {kPrimitiveSphere, SphereCollider::kClassID}, {kPrimitiveCapsule, 136}};
  for (const auto& c : cases)
  {
    GameObject* primitive = CreatePrimitive(c.type);
    ASSERT_NE(nullptr, primitive);
    // The cast is unchecked, so every ID in the table must belong to a class derived from
    // Collider.
    const Collider* collider = static_cast<Collider*>(FindComponentOfClass(*primitive, c.colliderClass));
    ASSERT_NE(nullptr, collider) << c.type;
    // The shape must be there as soon as the primitive is created, with no step run.
    EXPECT_NE(nullptr, collider->GetShapeIfExists()) << c.type;
    DestroyObjectImmediate(primitive, true);
  }
}
}
