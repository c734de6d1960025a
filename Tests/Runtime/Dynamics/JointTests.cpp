// Joints in the player's physics world: the fixed joint's description and
// lifecycle, the hinge's conversions, flags, swing and motor, the spring
// joint's band, breaking with its message, and what deactivating a jointed
// body leaves.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/Dynamics/JointTestSupport.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
// Drives joints through their component setters and then checks what arrived in the kit joint
// underneath, and in several tests how the body moves over some fixed steps. KitDesc reads back a
// whole description, while KitHinge gives the live revolute joint for its flags, limits and motor.
// KitHinge dereferences at once, so the hinge's kit joint must exist. A new connected body or a
// deactivation can replace or remove the kit joint, so it is fetched afresh for each check instead
// of being kept.
PhysicsRevoluteJoint& KitHinge(const HingeJoint& hinge) { return *hinge.GetKitJoint()->IsRevoluteJoint(); }
}  // namespace

TEST(Joints, FixedJointToTheWorldIsLockedAndUnbreakable)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 1, 0));
  FixedJoint& joint = AddJoint<FixedJoint>(body.GetGameObject());
  const PhysicsD6JointDesc desc = KitDesc<PhysicsD6JointDesc>(joint);
  EXPECT_EQ(body.GetActor(), desc.actors[0]);
  // A null second actor stands for the world.
  EXPECT_EQ(nullptr, desc.actors[1]);
  EXPECT_EQ(3.4028235e38f, desc.maxForce);
  EXPECT_EQ(3.4028235e38f, desc.maxTorque);
  // The kit joint points back to its component.
  EXPECT_EQ(&joint, desc.userData);
  // The fixed joint is a six-degree joint in the kit with every motion locked, so all six have to
  // be checked.
  for (int32_t motion : {desc.xMotion, desc.yMotion, desc.zMotion, desc.swing1Motion, desc.swing2Motion, desc.twistMotion})
    EXPECT_EQ(kPhysicsD6MotionLocked, motion);
  // Twenty steps of 0.02 s would let a free body fall about 0.8, far outside the tolerance.
  world.FixedSteps(20);
  EXPECT_NEAR(1.0f, body.GetPosition().y, 0.01f);

  // Breaking force to infinity while the kit joint lives: the largest float.
  joint.SetBreakForce(5.0f);
  // The finite limit set just before makes this a real change on a live joint, not a repeat of the
  // unbreakable default.
  joint.SetBreakForce(INFINITY);
  float force = 0.0f, torque = 0.0f;
  joint.GetKitJoint()->GetBreakable(force, torque);
  EXPECT_EQ(FLT_MAX, force);
}

TEST(Joints, ConnectedBodyChangesMakeANewKitJointOnlyForNewActors)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 0, 0));
  Rigidbody& first = world.AddBody("First", Vector3f(2, 0, 0));
  Rigidbody& second = world.AddBody("Second", Vector3f(0, 3, 0));
  FixedJoint& joint = AddJoint<FixedJoint>(body.GetGameObject());
  joint.SetConnectedBody(&first);
  EXPECT_EQ(first.GetActor(), KitDesc<PhysicsD6JointDesc>(joint).actors[1]);
  // The joint's anchor is at the world origin, and seen from a body at x = 2 that is x = -2.
  EXPECT_EQ(Vector3f(-2, 0, 0), V(KitDesc<PhysicsD6JointDesc>(joint).localAnchor[1]));
  const PhysicsJoint* kitJoint = joint.GetKitJoint();
  joint.SetConnectedBody(&first);
  // Same body and same actor, so the kit joint is kept and its address must not change.
  EXPECT_EQ(kitJoint, joint.GetKitJoint());
  joint.SetConnectedBody(&second);
  EXPECT_EQ(second.GetActor(), KitDesc<PhysicsD6JointDesc>(joint).actors[1]);
  EXPECT_EQ(Vector3f(0, -3, 0), V(KitDesc<PhysicsD6JointDesc>(joint).localAnchor[1]));
  // One joint after two changes of body: the replaced kit joint was released and not left in the
  // scene.
  EXPECT_EQ(1u, GetPhysicsScene()->GetJointCount());

  // An inactive connected body is the world, but its transform still sets
  // the second frame.
  second.GetGameObject().Deactivate(kDeactivateNormal);
  joint.SetConnectedBody(&second);
  const PhysicsD6JointDesc desc = KitDesc<PhysicsD6JointDesc>(joint);
  EXPECT_EQ(nullptr, desc.actors[1]);
  // In the world's own frame the anchor would be (0, 0, 0). The -3 shows that the inactive body's
  // transform was used.
  EXPECT_EQ(Vector3f(0, -3, 0), V(desc.localAnchor[1]));

  // A connected body that is the joint's own is cleared.
  joint.SetConnectedBody(&body);
  // The check for the joint's own body is tested after this call, so the setter alone is not
  // relied on to clear it.
  joint.CheckConsistency();
  EXPECT_TRUE(joint.GetConnectedBody().IsNull());
}

TEST(Joints, ResetAnchorAxisAndScaleReachTheKitAsTheFramesSay)
{
  PhysicsWorld world;
  Rigidbody& plain = world.AddBody("Plain", Vector3f(0, 0, 0));
  FixedJoint& plainJoint = AddJoint<FixedJoint>(plain.GetGameObject());
  EXPECT_EQ(Vector3f(0, 0, 0), plainJoint.GetAnchor());

  // The top of the mesh bounds: centre 0.5 plus extent 0.5.
  Rigidbody& meshed = world.AddBody("Meshed", Vector3f(5, 0, 0));
  // The mesh belongs to no game object, so the test destroys it at the end.
  Mesh& mesh = *static_cast<Mesh*>(CreateObjectOfClass(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  mesh.SetBounds(AABB(Vector3f(0, 0.5f, 0), Vector3f(0.5f, 0.5f, 0.5f)));
  MeshFilter& filter = *static_cast<MeshFilter*>(AddComponent(meshed.GetGameObject(), MeshFilter::kClassID, nullptr, nullptr));
  filter.SetSharedMesh(&mesh);
  // The filter and its mesh must be in place first, since the anchor is taken from the bounds when
  // the joint is added.
  HingeJoint& hinge = AddJoint<HingeJoint>(meshed.GetGameObject());
  EXPECT_EQ(Vector3f(0, 1, 0), hinge.GetAnchor());
  EXPECT_EQ(Vector3f(1, 0, 0), hinge.GetAxis());

  // Scale 2: the offset is rotated back into the body's frame, not divided.
  TransformOf(plain).SetLocalScale(Vector3f(2, 2, 2));
  plainJoint.SetAnchor(Vector3f(0, 1, 0));
  // The anchor (0, 1, 0) at scale 2 is an offset of 2 in the world, and the kit gets that length.
  // Dividing by the scale would give 1.
  EXPECT_EQ(Vector3f(0, 2, 0), V(KitDesc<PhysicsD6JointDesc>(plainJoint).localAnchor[0]));
  // The second frame is the world's. The body sits at the origin without rotation, so the same
  // point has the same numbers.
  EXPECT_EQ(Vector3f(0, 2, 0), V(KitDesc<PhysicsD6JointDesc>(plainJoint).localAnchor[1]));

  // A zero axis is the x axis; the normal follows the anchor.
  plainJoint.SetAxis(Vector3f(0, 0, 0));
  const PhysicsD6JointDesc desc = KitDesc<PhysicsD6JointDesc>(plainJoint);
  EXPECT_EQ(Vector3f(1, 0, 0), V(desc.localAxis[0]));
  // With the axis along x and the anchor along y, the normal is z, at right angles to both.
  EXPECT_EQ(Vector3f(0, 0, 1), V(desc.localNormal[0]));
  DestroyObjectImmediate(&mesh);
}

TEST(Joints, HingeConvertsDegreesAndKeepsTheKitFlagsInStep)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Door", Vector3f(1, 0, 0));
  HingeJoint& hinge = AddJoint<HingeJoint>(body.GetGameObject());
  JointLimits limits;
  // The limits are reversed on purpose: the kit must get an ordered pair, and each bounce and
  // hardness must move along with its angle.
  limits.min = 90.0f;
  limits.max = -90.0f;
  limits.minBounce = 0.25f;
  limits.maxBounce = 0.5f;
  limits.maxHardness = 0.75f;
  hinge.SetLimits(limits);
  const PhysicsJointLimitPairDesc pair = KitHinge(hinge).GetLimits();
  // -90 degrees is minus half pi. The constant is pi rounded to a float, and the comparison is
  // exact, so the conversion has to arrive at the same float.
  EXPECT_EQ(float(-3.1415927410125732 / 2.0), pair.low.value);
  // The low end came from max, so it carries maxBounce, 0.5, and not minBounce.
  EXPECT_EQ(0.5f, pair.low.restitution);
  EXPECT_EQ(0.75f, pair.low.hardness);
  EXPECT_EQ(float(3.1415927410125732 / 2.0), pair.high.value);
  EXPECT_EQ(0.25f, pair.high.restitution);
  EXPECT_EQ(0.0f, pair.high.hardness);

  JointMotor motor;
  motor.targetVelocity = 180.0f;
  motor.force = 10.0f;
  hinge.SetMotor(motor);
  EXPECT_EQ(float(3.1415927410125732), KitHinge(hinge).GetMotor().velTarget);
  // Setting limits re-sends the motor.
  KitHinge(hinge).SetMotor(PhysicsMotorDesc{});
  // The kit's motor was blanked directly just before, so the force of 10 found below can only have
  // come from this call.
  hinge.SetLimits(limits);
  EXPECT_EQ(10.0f, KitHinge(hinge).GetMotor().maxForce);

  // Each switch touches its own bit only.
  hinge.SetUseSpring(true);
  hinge.SetUseLimits(true);
  // Sets the motor bit in the kit alone; the component's motor switch stays off. Were the flags
  // rebuilt from the switches on the next change, this bit would be lost.
  KitHinge(hinge).SetFlags(KitHinge(hinge).GetFlags() | kPhysicsRevoluteMotorEnabled);
  hinge.SetUseLimits(false);
  EXPECT_EQ(kPhysicsRevoluteMotorEnabled | kPhysicsRevoluteSpringEnabled, KitHinge(hinge).GetFlags());

  // A new kit joint carries the switches as flags.
  hinge.SetConnectedBody(&world.AddBody("Frame", Vector3f(0, 0, 0)));
  // The motor bit is gone, because the new kit joint takes its flags from the component, where
  // only the spring is on.
  EXPECT_EQ(kPhysicsRevoluteSpringEnabled, KitHinge(hinge).GetFlags());

  body.GetGameObject().Deactivate(kDeactivateNormal);
  EXPECT_EQ(nullptr, hinge.GetKitJoint());
  // With no kit joint to ask, angle and velocity read as zero.
  EXPECT_EQ(0.0f, hinge.GetAngle());
  EXPECT_EQ(0.0f, hinge.GetVelocity());
}

TEST(Joints, HangingBodySwingsWithinItsHingeLimitsAndAMotorDrivesIt)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Arm", Vector3f(1, 0, 0));
  HingeJoint& hinge = AddJoint<HingeJoint>(body.GetGameObject());
  // The body is at x = 1, so this anchor puts the hinge at the world origin with an arm of length
  // 1. The z axis lets gravity swing it down, towards negative angles.
  hinge.SetAnchor(Vector3f(-1, 0, 0));
  hinge.SetAxis(Vector3f(0, 0, 1));
  JointLimits limits;
  limits.min = -45.0f;
  limits.max = 45.0f;
  hinge.SetLimits(limits);
  hinge.SetUseLimits(true);
  float lowest = 0.0f;
  for (int i = 0; i < 100; ++i)
  {
    world.FixedSteps(1);
    // The lowest angle is kept because the arm might swing through the limit and come back, which
    // the final angle would not show.
    lowest = std::min(lowest, hinge.GetAngle());
  }
  EXPECT_NEAR(-45.0f, hinge.GetAngle(), 2.0f);
  EXPECT_GT(lowest, -50.0f);
  // At 45 degrees an arm of length 1 reaches cos 45, the square root of 0.5, about 0.707.
  EXPECT_NEAR(std::sqrt(0.5f), body.GetPosition().x, 0.03f);

  // The motor lifts the arm at its target speed.
  hinge.SetUseLimits(false);
  JointMotor motor;
  motor.targetVelocity = 90.0f;
  motor.force = 100.0f;
  hinge.SetMotor(motor);
  hinge.SetUseMotor(true);
  world.FixedSteps(20);
  EXPECT_NEAR(90.0f, hinge.GetVelocity(), 1.0f);
  const float before = hinge.GetAngle();
  world.FixedSteps(10);
  // Ten steps of 0.02 s at 90 degrees per second make 18 degrees.
  EXPECT_NEAR(before + 18.0f, hinge.GetAngle(), 0.5f);
}

TEST(Joints, SpringJointBandReachesTheKitOrderedAndHoldsTheBody)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Weight", Vector3f(0, -1, 0));
  SpringJoint& spring = AddJoint<SpringJoint>(body.GetGameObject());
  PhysicsDistanceJointDesc desc = KitDesc<PhysicsDistanceJointDesc>(spring);
  EXPECT_EQ(0.0f, desc.minDistance);
  EXPECT_EQ(0.5f, desc.maxDistance);
  EXPECT_EQ(2.0f, desc.spring.spring);
  EXPECT_EQ(0.2f, desc.spring.damper);
  EXPECT_EQ(7u, desc.flags);
  EXPECT_EQ(Vector3f(1, 0, 0), spring.GetAxis());

  struct Band
  {
    // The first two are set on the component and the last two are expected in the kit.
    float min, max, kitMin, kitMax;
  };
  // Covers a reversed band, an empty one and an ordered one. The last, 0.5 to 1.5, stays set on
  // the component for the hanging test below.
  for (const Band& band : {Band{3, 1, 1, 3}, Band{2, 2, 2, 2}, Band{0.5f, 1.5f, 0.5f, 1.5f}})
  {
    spring.SetMinDistance(band.min);
    spring.SetMaxDistance(band.max);
    desc = KitDesc<PhysicsDistanceJointDesc>(spring);
    EXPECT_EQ(band.kitMin, desc.minDistance) << band.min << " " << band.max;
    EXPECT_EQ(band.kitMax, desc.maxDistance) << band.min << " " << band.max;
  }
  // A spring change leaves what the kit holds.
  PhysicsDistanceJointDesc held = KitDesc<PhysicsDistanceJointDesc>(spring);
  // Flags and distance are given values the component does not hold, so a setter that sent the
  // whole description again would overwrite them and fail the checks.
  held.flags = 1;
  held.minDistance = 0.25f;
  spring.GetKitJoint()->LoadFromDesc(held);
  spring.SetSpring(40.0f);
  spring.SetDamper(4.0f);
  desc = KitDesc<PhysicsDistanceJointDesc>(spring);
  EXPECT_EQ(40.0f, desc.spring.spring);
  EXPECT_EQ(1u, desc.flags);
  EXPECT_EQ(0.25f, desc.minDistance);

  // Hanging from the world point where its anchor started, the weight
  // settles where the spring carries it below the band.
  spring.SetConnectedBody(PPtr<Rigidbody>());
  world.FixedSteps(300);
  // Starts at -1, hangs 1.5 lower at the end of the band, and stretches the spring by weight over
  // stiffness, 9.81 / 40 or about 0.245 for a mass of 1: about -2.745.
  EXPECT_NEAR(-1.0f - 1.5f - 9.81f / 40.0f, body.GetPosition().y, 0.05f);
}

TEST(Joints, OverloadedFixedJointBreaksTellsItsGameObjectAndGoes)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Crate", Vector3f(0, 0, 0));
  GameObject& gameObject = body.GetGameObject();
  FixedJoint& joint = AddJoint<FixedJoint>(gameObject);
  joint.SetBreakForce(50.0f);
  ProduceAndAddComponent(gameObject, PhysicsMessageProbe::kClassID, nullptr, nullptr);
  // Taken while the joint lives: the break destroys the component, so the reference must not be
  // used afterwards, only the id.
  const int32_t jointID = joint.GetInstanceID();
  // The log is shared between tests, so older entries are dropped before counting.
  PhysicsMessageLog().clear();
  world.FixedSteps(5);
  // The weight alone stays below the limit of 50, so five steps pass without a message.
  EXPECT_TRUE(PhysicsMessageLog().empty());
  body.AddForce(Vector3f(0, 0, 100), kPhysicsForce);
  world.FixedSteps(1);
  ASSERT_EQ(1u, PhysicsMessageLog().size());
  EXPECT_EQ(0u, PhysicsMessageLog()[0].find("Crate OnJointBreak "));
  // "Crate OnJointBreak " is 19 characters long, so the number starts at index 19. It is the
  // impulse of one step and not the force: 100 * 0.02 = 2.
  EXPECT_NEAR(100.0f * world.FixedDelta(), std::stof(PhysicsMessageLog()[0].substr(19)), 0.5f);
  EXPECT_EQ(nullptr, FindObjectById(jointID));
  EXPECT_EQ(0u, GetPhysicsScene()->GetJointCount());
  // Free now, the crate falls.
  world.FixedSteps(10);
  EXPECT_LT(body.GetPosition().y, -0.05f);
}

TEST(Joints, DeactivatingJointedBodiesLeavesNoConstraintOnReleasedActors)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Link", Vector3f(0, 0, 0));
  Rigidbody& anchor = world.AddBody("Anchor", Vector3f(0, 1, 0));
  // Kinematic, so the anchor is not pulled down by gravity or by the link.
  anchor.SetIsKinematic(true);
  HingeJoint& hinge = AddJoint<HingeJoint>(body.GetGameObject());
  hinge.SetConnectedBody(&anchor);
  world.FixedSteps(2);

  // The connected body goes: the kit joint stays with the component, broken.
  anchor.GetGameObject().Deactivate(kDeactivateNormal);
  ASSERT_NE(nullptr, hinge.GetKitJoint());
  EXPECT_EQ(kPhysicsJointBroken, hinge.GetKitJoint()->GetState());
  EXPECT_EQ(nullptr, hinge.GetKitJoint()->GetActor(1));
  // Steps the scene while the broken joint is still there, which it has to survive.
  world.FixedSteps(5);
  // Activated before the link's body returns, so that the new kit joint finds an actor for its
  // second side.
  anchor.GetGameObject().Activate();
  // The joint's own body goes and comes back: a new kit joint on new actors.
  body.GetGameObject().Deactivate(kDeactivateNormal);
  // Unlike the loss of the connected body, deactivating the joint's own body releases the kit
  // joint.
  EXPECT_EQ(0u, GetPhysicsScene()->GetJointCount());
  world.FixedSteps(2);
  body.GetGameObject().Activate();
  ASSERT_NE(nullptr, hinge.GetKitJoint());
  EXPECT_EQ(kPhysicsJointSimulating, hinge.GetKitJoint()->GetState());
  EXPECT_EQ(body.GetActor(), hinge.GetKitJoint()->GetActor(0));
  EXPECT_EQ(anchor.GetActor(), hinge.GetKitJoint()->GetActor(1));
  EXPECT_EQ(1u, GetPhysicsScene()->GetJointCount());
  world.FixedSteps(5);
  // Destroying the component takes its kit joint out of the scene too, while both bodies stay.
  DestroyObjectImmediate(&hinge);
  EXPECT_EQ(0u, GetPhysicsScene()->GetJointCount());
}
