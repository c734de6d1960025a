// Colliders over the real kit: where a shape lives (a body's compound, its
// own static actor) and how it follows the body, transform, layer, trigger
// flag and material; the primitive colliders' scaled sizes, skeletons and
// setters; failures refused with their messages.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
// Converts a kit vector to the engine's type so that the two can be compared.
Vector3f V(const PhysicsVec3& v) { return Vector3f(v.x, v.y, v.z); }
// Reads the size the kit holds, not the component's fields. A box gives half its edge lengths, a
// sphere (radius, 0, 0), and a capsule (radius, length of the straight part, 0). The shape must
// exist, as the pointer is not checked.
Vector3f KitSize(const Collider& collider) { return V(collider.GetShapeIfExists()->GetSize()); }
// Position of the shape relative to its actor, in world units. It needs an existing shape too.
Vector3f LocalPosition(const Collider& collider) { return V(collider.GetShapeIfExists()->GetLocalPose().position); }

// Compares axis by axis, so a failure shows which component is off. The tolerance applies to each
// axis on its own, not to the distance between the points.
void ExpectNear(const Vector3f& expected, const Vector3f& actual, float eps = 1e-5f)
{
  EXPECT_NEAR(expected.x, actual.x, eps);
  EXPECT_NEAR(expected.y, actual.y, eps);
  EXPECT_NEAR(expected.z, actual.z, eps);
}

// --- Sizes ---------------------------------------------------------------------------

TEST(PrimitiveCollider, KitSizesBakeInTheLossyScale)
{
  PhysicsWorld world;
  // One row per collider. A box ignores radius, height and direction and keeps its default size of
  // 1; a sphere uses the radius alone.
  struct Case
  {
    const char* what;
    int32_t classID;
    Vector3f scale;
    float radius, height;
    int32_t direction;
    Vector3f kitSize;
  };
  // The smallest radius or straight length expected for spheres and capsules. A box axis with zero
  // scale stays at 0 instead.
  const float eps = 0.00001f;
  // A capsule's straight part is its height less two radii, so height 1 with radius 0.5 leaves 0,
  // raised to eps. In the last row the x scale widens the radius to 0.5 * 3 = 1.5 while the height
  // stays 4, leaving 4 - 3 = 1, even though the capsule lies along x.
  const Case cases[] = {
    {"box with a mirrored and a zero axis", BoxCollider::kClassID, Vector3f(2, -1, 0), 0, 0, 0, Vector3f(1, 0.5f, 0)},
    {"sphere takes the largest scale", SphereCollider::kClassID, Vector3f(1, 3, 2), 0.5f, 0, 0, Vector3f(1.5f, 0, 0)},
    {"sphere under a zero scale", SphereCollider::kClassID, Vector3f(0, 0, 0), 0.5f, 0, 0, Vector3f(eps, 0, 0)},
    {"capsule as tall as it is wide", CapsuleCollider::kClassID, Vector3f(1, 1, 1), 0.5f, 1, 1, Vector3f(0.5f, eps, 0)},
    {"capsule along x, unit scale", CapsuleCollider::kClassID, Vector3f(1, 1, 1), 0.5f, 4, 0, Vector3f(0.5f, 3, 0)},
    {"capsule along x, wider: its total height stays", CapsuleCollider::kClassID, Vector3f(3, 1, 1), 0.5f, 4, 0,
     Vector3f(1.5f, 1, 0)},
  };
  for (const Case& c : cases)
  {
    GameObject& gameObject = world.AddGameObject(c.what, Vector3f(0, 0, 0));
    // Scaled before the collider is added, so the first shape is already built with this scale.
    TransformOf(gameObject).SetLocalScale(c.scale);
    Collider* collider = static_cast<Collider*>(AddComponent(gameObject, c.classID, nullptr, nullptr));
    if (c.classID == SphereCollider::kClassID)
      static_cast<SphereCollider*>(collider)->SetRadius(c.radius);
    if (c.classID == CapsuleCollider::kClassID)
    {
      CapsuleCollider& capsule = *static_cast<CapsuleCollider*>(collider);
      capsule.SetRadius(c.radius);
      capsule.SetHeight(c.height);
      capsule.SetDirection(c.direction);
      // SetRadius changes only the kit radius and leaves the straight length as it was, so the
      // shape is rebuilt to work out both from the final values.
      capsule.RecreateShape();
    }
    ASSERT_NE(nullptr, collider->GetShapeIfExists()) << c.what;
    ExpectNear(c.kitSize, KitSize(*collider));
  }
}

// Shows which setters leave the kit size partly out of step: a capsule's radius and height each
// update one kit value, while a transform scale change refits the whole shape.
TEST(PrimitiveCollider, ScaleChangesRefitTheShapeAndTheCapsuleSettersTouchOnlyTheirOwnKitValue)
{
  PhysicsWorld world;
  GameObject& gameObject = world.AddGameObject("Capsule", Vector3f(0, 0, 0));
  CapsuleCollider& capsule = Add<CapsuleCollider>(gameObject);
  capsule.SetHeight(2);
  ExpectNear(Vector3f(0.5f, 1, 0), KitSize(capsule));
  // The straight part stays 1, the value worked out with the old radius, until the height is set
  // again.
  capsule.SetRadius(0.25f);
  ExpectNear(Vector3f(0.25f, 1, 0), KitSize(capsule));
  // Setting the same height again is not skipped: it works out 2 - 2 * 0.25 = 1.5 with the new
  // radius.
  capsule.SetHeight(2);
  ExpectNear(Vector3f(0.25f, 1.5f, 0), KitSize(capsule));

  GameObject& boxObject = world.AddGameObject("Box", Vector3f(0, 0, 0));
  BoxCollider& box = Add<BoxCollider>(boxObject);
  // No RecreateShape here; the transform change alone must refit the box, to half of each scaled
  // edge.
  TransformOf(boxObject).SetLocalScale(Vector3f(2, 4, 6));
  ExpectNear(Vector3f(1, 2, 3), KitSize(box));
}

TEST(PrimitiveCollider, DirectionTurnsTheCapsuleOnlyWhenItHasAShape)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 0, 0));
  GameObject& child = world.AddGameObject("Capsule", Vector3f(0, 0, 0), &body.GetGameObject());
  CapsuleCollider& capsule = Add<CapsuleCollider>(child);
  // The default capsule has height 1 and radius 0.5, practically a ball, with no long axis to
  // test. Height 4 makes the inertias differ clearly.
  capsule.SetHeight(4);
  capsule.SetDirection(0);
  // The kit capsule lies along its y axis: along x it is turned a quarter about z.
  const PhysicsQuat q = capsule.GetShapeIfExists()->GetLocalPose().rotation;
  const Quaternionf turn(q.x, q.y, q.z, q.w);
  // A quarter turn about z takes +y to -x. A capsule is symmetric end to end, so the sign does not
  // change its shape.
  ExpectNear(Vector3f(-1, 0, 0), turn * Vector3f(0, 1, 0));
  // The body turns most easily about the capsule's long axis, now x.
  const Vector3f inertia = body.GetInertiaTensor();
  EXPECT_GT(inertia.y, inertia.x);

  capsule.Deactivate(kDeactivateNormal);
  EXPECT_EQ(nullptr, capsule.GetShapeIfExists());
  // With no shape to turn, the setter must only store the direction and not build one.
  capsule.SetDirection(2);
  EXPECT_EQ(nullptr, capsule.GetShapeIfExists());
}

// Compares the skeletons used for continuous collision with exact tables. They are built from the
// colliders' own sizes, so the child's scale of 5 must not show up in them.
TEST(PrimitiveCollider, SkeletonsAreHalfTheUnscaledShapeVertexForVertex)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 0, 0));
  // Turned on before the colliders are added, since shapes carry a skeleton only while the body's
  // mode asks for one.
  body.SetCollisionDetectionMode(1);
  GameObject& child = world.AddGameObject("Shapes", Vector3f(0, 0, 0), &body.GetGameObject());
  TransformOf(child).SetLocalScale(Vector3f(5, 5, 5));
  BoxCollider& box = Add<BoxCollider>(child);
  box.SetSize(Vector3f(2, 4, 8));
  box.SetCenter(Vector3f(1, 0, 0));
  // Rebuilt after the setters, here and for the two below, so that the skeleton comes from the
  // final size and centre.
  box.RecreateShape();
  SphereCollider& sphere = Add<SphereCollider>(child);
  sphere.SetRadius(2);
  sphere.SetCenter(Vector3f(0, 1, 0));
  sphere.RecreateShape();
  CapsuleCollider& capsule = Add<CapsuleCollider>(child);
  capsule.SetRadius(2);
  capsule.SetHeight(4);
  // This centre must not appear in the result: the capsule's expected vertices lie around the
  // origin, unlike those of the box and sphere.
  capsule.SetCenter(Vector3f(7, 7, 7));
  capsule.RecreateShape();

  // Vertices and triangles are compared in order, so a mesh of the same form with another
  // numbering fails.
  struct Expected
  {
    const Collider* collider;
    std::vector<Vector3f> vertices;
    std::vector<uint32_t> triangles;
  };
  // The box has half extents (1, 2, 4), halved to (0.5, 1, 2) around x = 1, so x is 1.5 or 0.5.
  // The sphere's radius of 2 becomes 1 around (0, 1, 0). The capsule has tips at y = -2 and 2 and
  // two rings of radius 1 at y = -1 and 1.
  const Expected expected[] = {
    {&box,
     {{1.5f, -1, -2}, {1.5f, -1, 2}, {1.5f, 1, -2}, {1.5f, 1, 2}, {0.5f, -1, -2}, {0.5f, -1, 2}, {0.5f, 1, -2}, {0.5f, 1, 2}},
     {0, 1, 3, 0, 3, 2, 3, 7, 6, 3, 6, 2, 1, 5, 7, 1, 7, 3, 4, 6, 7, 4, 7, 5, 1, 0, 4, 5, 1, 4, 4, 0, 2, 4, 2, 6}},
    {&sphere,
     {{0, 0, 0}, {-1, 1, 0}, {0, 1, -1}, {1, 1, 0}, {0, 1, 1}, {0, 2, 0}},
     {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 5, 2, 1, 5, 3, 2, 5, 4, 3, 5, 1, 4}},
    {&capsule,
     {{0, -2, 0}, {-1, -1, 0}, {0, -1, -1}, {1, -1, 0}, {0, -1, 1}, {-1, 1, 0}, {0, 1, -1}, {1, 1, 0}, {0, 1, 1}, {0, 2, 0}},
     {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 1, 5, 6, 1, 6, 2, 2, 6, 7, 2, 7, 3, 3, 7, 8, 3, 8, 4, 4, 8, 5, 4, 5, 1, 9, 6, 5, 9, 7, 6, 9, 8, 7, 9, 5, 8}},
  };
  for (const Expected& e : expected)
  {
    const PhysicsCCDSkeleton* skeleton = e.collider->GetShapeIfExists()->GetCCDSkeleton();
    ASSERT_NE(nullptr, skeleton);
    // Must stop on a mismatch, because the loop below indexes the skeleton by the expected count.
    ASSERT_EQ(e.vertices.size(), skeleton->GetVertexCount());
    for (size_t i = 0; i < e.vertices.size(); ++i)
      EXPECT_EQ(e.vertices[i], V(skeleton->GetVertices()[i])) << i;
    // Three indices per triangle, so the range ends at 3 * GetTriangleCount().
    EXPECT_EQ(e.triangles, std::vector<uint32_t>(skeleton->GetTriangles(), skeleton->GetTriangles() + 3 * skeleton->GetTriangleCount()));
  }
  // Mode 2 also sweeps against other bodies; back to 0, no skeleton is left over.
  body.SetCollisionDetectionMode(2);
  EXPECT_NE(0u, box.GetShapeIfExists()->GetFlags() & kPhysicsShapeDynamicDynamicCCD);
  body.SetCollisionDetectionMode(0);
  EXPECT_EQ(nullptr, box.GetShapeIfExists()->GetCCDSkeleton());
  // The count covers the whole SDK, so a skeleton left by the sphere or the capsule, or by an
  // earlier test, would show up here as well.
  EXPECT_EQ(0u, GetPhysicsSDK()->GetCCDSkeletonCount());
}

// --- Where the shape lives ----------------------------------------------------------------

TEST(Collider, TwoChildBoxesPutTheCentreOfMassBetweenThemAndRemovingOneMovesIt)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Body", Vector3f(10, 0, 0));
  body.SetMass(2);
  GameObject& left = world.AddGameObject("Left", Vector3f(9, 0, 0), &body.GetGameObject());
  GameObject& right = world.AddGameObject("Right", Vector3f(13, 0, 0), &body.GetGameObject());
  BoxCollider& leftBox = Add<BoxCollider>(left);
  BoxCollider& rightBox = Add<BoxCollider>(right);
  EXPECT_EQ(&body, leftBox.GetRigidbody());
  EXPECT_EQ(2u, body.GetActor()->GetShapeCount());
  // Two equal boxes at x = 9 and 13 balance at 11. The set mass of 2 is shared between them, not
  // added to, and the actor's pose stays at the body's own position of 10; only the centre of mass
  // moves.
  ExpectNear(Vector3f(11, 0, 0), body.GetWorldCenterOfMass());
  EXPECT_FLOAT_EQ(2.0f, body.GetMass());
  ExpectNear(Vector3f(10, 0, 0), V(body.GetActor()->GetGlobalPose().position));

  rightBox.SetEnabled(false);
  EXPECT_EQ(nullptr, rightBox.GetShapeIfExists());
  EXPECT_EQ(1u, body.GetActor()->GetShapeCount());
  // Recomputes the centre from the shapes that remain, just the left box at x = 9, and again keeps
  // the mass at 2.
  body.UpdateMassFromShapes();
  ExpectNear(Vector3f(9, 0, 0), body.GetWorldCenterOfMass());
  EXPECT_FLOAT_EQ(2.0f, body.GetMass());
}

TEST(Collider, AChildShapeIsPosedInWorldUnitsAndSizedByItsOwnScale)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 0, 0));
  TransformOf(body.GetGameObject()).SetLocalScale(Vector3f(2, 2, 2));
  GameObject& child = world.AddGameObject("Child", Vector3f(0, 0, 0), &body.GetGameObject());
  TransformOf(child).SetLocalPosition(Vector3f(1, 0, 0));
  // Set explicitly, so the child's total scale is exactly the parent's 2.
  TransformOf(child).SetLocalScale(Vector3f(1, 1, 1));
  BoxCollider& box = Add<BoxCollider>(child);
  // The local offset of 1 is doubled by the parent's scale, because the actor itself has no scale.
  // The half size is likewise 0.5 * 2 = 1.
  ExpectNear(Vector3f(2, 0, 0), LocalPosition(box));
  ExpectNear(Vector3f(1, 1, 1), KitSize(box));
  const PhysicsQuat q = box.GetShapeIfExists()->GetLocalPose().rotation;
  EXPECT_NEAR(1.0f, q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1e-5f) << "no scale in the pose's rotation";

  // The centre is scaled too: a local y of 1 becomes 2. The shape moves without being rebuilt.
  box.SetCenter(Vector3f(0, 1, 0));
  ExpectNear(Vector3f(2, 2, 0), LocalPosition(box));
}

// A collider with no body above it gets a static actor of its own. Joining a body must remove that
// actor, and leaving must make a new one, which the scene's actor count reveals.
TEST(Collider, ReparentingMovesTheShapeBetweenItsStaticActorAndTheBody)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 5, 0));
  GameObject& loose = world.AddGameObject("Loose", Vector3f(3, 0, 0));
  SphereCollider& sphere = Add<SphereCollider>(loose);
  EXPECT_EQ(nullptr, sphere.GetRigidbody());
  EXPECT_FALSE(sphere.GetShapeIfExists()->GetActor().IsDynamic());
  // Counted while the sphere still has its own static actor, so the checks below are relative to
  // that state.
  const size_t actors = GetPhysicsScene()->GetActorCount();

  TransformOf(loose).SetParent(&TransformOf(body.GetGameObject()));
  EXPECT_EQ(&body, sphere.GetRigidbody());
  // Parenting keeps the world position, so the offset from the body is (3, 0, 0) - (0, 5, 0).
  ExpectNear(Vector3f(3, -5, 0), LocalPosition(sphere));
  EXPECT_EQ(actors - 1, GetPhysicsScene()->GetActorCount());

  TransformOf(loose).SetParent(nullptr);
  EXPECT_EQ(nullptr, sphere.GetRigidbody());
  EXPECT_EQ(actors, GetPhysicsScene()->GetActorCount());
  ExpectNear(Vector3f(3, 0, 0), V(sphere.GetShapeIfExists()->GetGlobalPose().position));
}

// A collider belongs to the nearest body above it. When that body gives up its actor, the argument
// decides whether the colliders pass to the next body up (true) or lose their shapes (false).
TEST(Collider, ABodyThatGivesUpItsActorHandsItsCollidersOnAndLeavesNoShapeBehind)
{
  PhysicsWorld world;
  Rigidbody& outer = world.AddBody("Outer", Vector3f(0, 0, 0));
  Rigidbody& inner = world.AddBody("Inner", Vector3f(0, 0, 0), &outer.GetGameObject());
  GameObject& leaf = world.AddGameObject("Leaf", Vector3f(1, 0, 0), &inner.GetGameObject());
  BoxCollider& box = Add<BoxCollider>(leaf);
  EXPECT_EQ(&inner, box.GetRigidbody());

  // Asks which body would take over if inner were left out, which is the question the release
  // below has to answer.
  EXPECT_EQ(&outer, box.FindNewAttachedRigidbody(&inner));
  inner.ReleaseActor(true);
  EXPECT_EQ(&outer, box.GetRigidbody());
  outer.ReleaseActor(false);
  EXPECT_EQ(nullptr, box.GetShapeIfExists());
}

TEST(Collider, EnablingForcedRecreationAndDestructionLeakNothing)
{
  PhysicsWorld world;
  GameObject& gameObject = world.AddGameObject("Box", Vector3f(0, 0, 0));
  BoxCollider& box = Add<BoxCollider>(gameObject);
  // Includes the box's own static actor, so actors - 1 means that the actor is gone.
  const size_t actors = GetPhysicsScene()->GetActorCount();
  box.SetEnabled(true);
  EXPECT_NE(nullptr, box.GetShapeIfExists()) << "setting the current value does nothing";
  box.SetEnabled(false);
  EXPECT_EQ(nullptr, box.GetShapeIfExists());
  EXPECT_EQ(actors - 1, GetPhysicsScene()->GetActorCount());
  EXPECT_EQ(nullptr, box.GetRigidbody());

  // The forced re-creation ignores the switch; it builds one shape, not two.
  SendToComponents(gameObject, kForceRecreateCollider);
  // Sent twice, because a second re-creation must replace the first shape; an extra actor would
  // raise the count.
  SendToComponents(gameObject, kForceRecreateCollider);
  EXPECT_NE(nullptr, box.GetShapeIfExists());
  EXPECT_EQ(actors, GetPhysicsScene()->GetActorCount());
  // The component is still switched off although it has a shape, so this is a real change to on
  // and must cope with the shape already there.
  box.SetEnabled(true);
  box.SetEnabled(false);
  box.SetEnabled(true);
  EXPECT_NE(nullptr, box.GetShapeIfExists());
  DestroyObjectImmediate(&box, true);
  // The last check on the whole sequence: any actor left behind by the toggles or forced rebuilds
  // would keep the count too high.
  EXPECT_EQ(actors - 1, GetPhysicsScene()->GetActorCount());
}

// The mask picks the actor's group. Bit 1 gives group 2 and wins when both bits are set (3 gives
// 2); bit 2 alone gives group 1; an empty mask gives 0.
TEST(Collider, StaticActorGroupFollowsTheCollisionMessagesOfItsScripts)
{
  PhysicsWorld world;
  GameObject& gameObject = world.AddGameObject("Wall", Vector3f(0, 0, 0));
  BoxCollider& box = Add<BoxCollider>(gameObject);
  const struct
  {
    uint32_t mask;
    uint16_t group;
  } cases[] = {{0, 0}, {1, 2}, {2, 1}, {3, 2}};
  for (const auto& c : cases)
  {
    box.SupportedMessagesDidChange(c.mask);
    EXPECT_EQ(c.group, box.GetShapeIfExists()->GetActor().GetGroup()) << c.mask;
  }
}

TEST(Collider, TriggersSkipRaycastsOnlyWhenAskedAndNeverWeighOnTheBody)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 0, 0));
  GameObject& solid = world.AddGameObject("Solid", Vector3f(-1, 0, 0), &body.GetGameObject());
  GameObject& sensor = world.AddGameObject("Sensor", Vector3f(5, 0, 0), &body.GetGameObject());
  Add<BoxCollider>(solid);
  BoxCollider& trigger = Add<BoxCollider>(sensor);
  // Both boxes count while solid, so the centre is (-1 + 5) / 2 = 2. Once the sensor is a trigger,
  // only the solid box at -1 is left.
  ExpectNear(Vector3f(2, 0, 0), body.GetWorldCenterOfMass());
  trigger.SetIsTrigger(true);
  // Compares the whole flag word, so any other flag left on the shape would fail.
  EXPECT_EQ(kPhysicsShapeTrigger, trigger.GetShapeIfExists()->GetFlags());
  ExpectNear(Vector3f(-1, 0, 0), body.GetWorldCenterOfMass());

  // A ray test of the collider alone, and the layer on the shape.
  RaycastHit hit;
  EXPECT_TRUE(trigger.Raycast(Ray(Vector3f(5, 10, 0), Vector3f(0, -1, 0)), std::numeric_limits<float>::infinity(), hit));
  // The box's top is at y = 0.5, so a ray from y = 10 meets it after 9.5. The trigger is still
  // hit, since the test is against this one collider.
  EXPECT_NEAR(9.5f, hit.distance, 1e-4f);
  EXPECT_EQ(&trigger, hit.collider);
  // A range of 9 ends half a unit above the box.
  EXPECT_FALSE(trigger.Raycast(Ray(Vector3f(5, 10, 0), Vector3f(0, -1, 0)), 9.0f, hit));
  sensor.SetLayer(7);
  EXPECT_EQ(7, trigger.GetShapeIfExists()->GetGroup());
}

TEST(Collider, IllegalSizesAndPosesAreRefusedWithTheirMessages)
{
  PhysicsWorld world;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  GameObject& gameObject = world.AddGameObject("Bad", Vector3f(0, 0, 0));
  BoxCollider& box = Add<BoxCollider>(gameObject);
  // Switched off first, so the bad size is only stored and the refusal comes when a shape is to be
  // built.
  box.SetEnabled(false);
  box.SetSize(Vector3f(nan, 1, 1));
  // Capture starts after the setter, so the log holds only what enabling reports; exactly one
  // message is expected.
  LogCapture log;
  box.SetEnabled(true);
  EXPECT_EQ(nullptr, box.GetShapeIfExists());
  EXPECT_EQ(std::vector<std::string>{"This collider has some illegal parameters. Choose 'Reset' in the component popup menu to fix it."},
            log.Take());

  Rigidbody& body = world.AddBody("Body", Vector3f(0, 0, 0));
  GameObject& child = world.AddGameObject("Child", Vector3f(0, 0, 0), &body.GetGameObject());
  SphereCollider& sphere = Add<SphereCollider>(child);
  // Empties the log, so that the messages read below come from SetCenter alone.
  log.Take();
  sphere.SetCenter(Vector3f(std::numeric_limits<float>::infinity(), 0, 0));
  const std::vector<std::string> messages = log.Take();
  ASSERT_FALSE(messages.empty());
  // Only the first message is compared; others may follow it.
  EXPECT_EQ("Invalid parameter because it was infinity or nan.", messages[0]);
  // The refused pose leaves the shape where it was.
  ExpectNear(Vector3f(0, 0, 0), LocalPosition(sphere));
}

TEST(Collider, BoundsWithAndWithoutAShape)
{
  PhysicsWorld world;
  GameObject& gameObject = world.AddGameObject("Ball", Vector3f(1, 2, 3));
  SphereCollider& sphere = Add<SphereCollider>(gameObject);
  // The bounds below already show the new radius, so the setter updates the live shape with no
  // RecreateShape.
  sphere.SetRadius(2);
  AABB bounds = sphere.GetBounds();
  ExpectNear(Vector3f(1, 2, 3), bounds.GetCenter());
  ExpectNear(Vector3f(2, 2, 2), bounds.GetExtent());
  Vector3f point;
  float distance = 0;
  sphere.ClosestPointOnBounds(Vector3f(10, 2, 3), point, distance);
  ExpectNear(Vector3f(3, 2, 3), point);
  // The distance is squared: the nearest point is at x = 3, 7 away from x = 10, which gives 49.
  EXPECT_NEAR(49.0f, distance, 1e-4f);
  sphere.SetEnabled(false);
  // Without a shape, the bounds shrink to an empty box at the object's position.
  EXPECT_EQ(AABB(Vector3f(1, 2, 3), Vector3f(0, 0, 0)), sphere.GetBounds());
}

// A new shape collider, and a joint's anchor, fit what the object shows: the
// bounds of the renderer beside them (centre (0, 0.5, 0), extents (1, 0.5, 2)
// here). Without one they take their plain Reset sizes.
TEST(Collider, NewShapesAndJointAnchorsFitTheBoundsOfARendererBesideThem)
{
  PhysicsWorld world;
  Mesh& mesh = *static_cast<Mesh*>(CreateObjectOfClass(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  // The bounds are set directly, so the mesh needs no vertices for the fit.
  mesh.SetBounds(AABB(Vector3f(0, 0.5f, 0), Vector3f(1, 0.5f, 2)));
  // Both objects are made as bodies because the hinge joint added below works on a Rigidbody. This
  // one stands at (3, 1, 0), yet the expected centres stay local.
  GameObject& shown = world.AddBody("Shown", Vector3f(3, 1, 0)).GetGameObject();
  Add<MeshFilter>(shown).SetSharedMesh(&mesh);
  Add<MeshRenderer>(shown).SetSharedMesh(&mesh);
  GameObject& bare = world.AddBody("Bare", Vector3f(-3, 1, 0)).GetGameObject();

  // Apart from the object, the fields are expected results.
  struct Case
  {
    GameObject* gameObject;
    Vector3f center, boxSize;
    float sphereRadius, capsuleRadius, capsuleHeight;
    Vector3f anchor;
  };
  // From extents (1, 0.5, 2), the box takes twice each extent, the sphere and capsule radii take
  // the largest, 2, and the capsule height is 2 * 0.5 = 1. The anchor sits at the top of the
  // bounds, 0.5 + 0.5 = 1.
  for (const Case& c : {Case{&shown, Vector3f(0, 0.5f, 0), Vector3f(2, 1, 4), 2, 2, 1, Vector3f(0, 1, 0)},
                        Case{&bare, Vector3f(0, 0, 0), Vector3f(1, 1, 1), 0.5f, 0.5f, 1, Vector3f(0, 0, 0)}})
  {
    SCOPED_TRACE(c.gameObject->GetName());
    BoxCollider& box = Add<BoxCollider>(*c.gameObject);
    EXPECT_EQ(c.center, box.GetCenter());
    EXPECT_EQ(c.boxSize, box.GetSize());
    // Added next to the box on the same object; its fit must still come from the renderer, not
    // from the collider already there.
    SphereCollider& sphere = Add<SphereCollider>(*c.gameObject);
    EXPECT_EQ(c.center, sphere.GetCenter());
    EXPECT_EQ(c.sphereRadius, sphere.GetRadius());
    CapsuleCollider& capsule = Add<CapsuleCollider>(*c.gameObject);
    EXPECT_EQ(c.center, capsule.GetCenter());
    EXPECT_EQ(c.capsuleRadius, capsule.GetRadius());
    EXPECT_EQ(c.capsuleHeight, capsule.GetHeight());
    EXPECT_EQ(c.anchor, Add<HingeJoint>(*c.gameObject).GetAnchor());
  }
  // The object goes first, since its filter and renderer still refer to the mesh.
  DestroyObjectImmediate(&shown);
  DestroyObjectImmediate(&mesh);
}
}
