// The character and configurable joints in the player's physics world: what
// their fields hand the kit's six-axis joint (Reset values, ordered twist
// pairs, clamping from files only, drive types, projection, slerp flag,
// swapped bodies, world-space axes, refused motions), and how they move: a
// ragdoll chain on a floor held in its limits and replayed bit for bit, a
// slider, a free joint, an arm turned by its target rotation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/Dynamics/JointTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
PhysicsD6JointDesc KitDesc(const Joint& joint) { return KitDesc<PhysicsD6JointDesc>(joint); }
float Rad(float degrees) { return DegreesToKit(degrees); }

void ExpectLimit(const PhysicsJointSoftLimitDesc& limit, float value, float restitution, float spring, float damping,
                 const char* what)
{
  EXPECT_EQ(value, limit.value) << what;
  EXPECT_EQ(restitution, limit.restitution) << what;
  EXPECT_EQ(spring, limit.spring) << what;
  EXPECT_EQ(damping, limit.damping) << what;
}

// The swing (rotation vector's y and z, degrees) and twist about x
// (degrees) of a child's rotation against its parent's: q = swing * twist.
struct SwingTwist
{
  float swingY, swingZ, twist;
};

SwingTwist Split(Quaternionf q)
{
  if (q.w < 0.0f)
    q = q * -1.0f;
  const float norm = std::hypot(q.x, q.w);
  const Quaternionf twist(q.x / norm, 0.0f, 0.0f, q.w / norm);
  const Quaternionf swing = q * Conjugate(twist);
  const float s = std::sqrt(swing.y * swing.y + swing.z * swing.z);
  const float angle = 2.0f * std::atan2(s, swing.w);
  const float scale = (s > 1e-7f ? angle / s : 2.0f) * 57.29578f;
  return SwingTwist{swing.y * scale, swing.z * scale, 2.0f * std::atan2(twist.x, twist.w) * 57.29578f};
}

// A box the size of its collider.
Rigidbody& AddBox(PhysicsWorld& world, const char* name, const Vector3f& position, const Vector3f& size)
{
  Rigidbody& body = world.AddBody(name, position);
  Add<BoxCollider>(body.GetGameObject()).SetSize(size);
  return body;
}

struct Doll
{
  std::vector<Rigidbody*> links;
  std::vector<CharacterJoint*> joints;
};

// Five links along x half a unit above the floor, each joined to the one
// before at its end (twist -20..40, swing 30 about y, 15 about z), two of
// them spun about the chain and one thrown across it.
Doll BuildRagdoll(PhysicsWorld& world)
{
  Doll doll;
  for (int i = 0; i < 5; ++i)
  {
    const std::string name = "Link" + std::to_string(i);
    Rigidbody& link = AddBox(world, name.c_str(), Vector3f(0.5f * float(i), 0.5f, 0.0f), Vector3f(0.4f, 0.12f, 0.12f));
    link.SetSolverIterationCount(20);
    doll.links.push_back(&link);
    if (i == 0)
      continue;
    CharacterJoint& joint = Add<CharacterJoint>(link.GetGameObject());
    joint.SetAnchor(Vector3f(-0.25f, 0.0f, 0.0f));
    joint.SetConnectedBody(doll.links[size_t(i) - 1]);
    joint.SetLowTwistLimit(SoftJointLimit{-20.0f, 0.0f, 0.0f, 0.0f});
    joint.SetHighTwistLimit(SoftJointLimit{40.0f, 0.0f, 0.0f, 0.0f});
    joint.SetSwing1Limit(SoftJointLimit{30.0f, 0.0f, 0.0f, 0.0f});
    joint.SetSwing2Limit(SoftJointLimit{15.0f, 0.0f, 0.0f, 0.0f});
    doll.joints.push_back(&joint);
  }
  doll.links.back()->SetAngularVelocity(Vector3f(10.0f, 0.0f, 0.0f));
  doll.links[1]->SetAngularVelocity(Vector3f(-10.0f, 0.0f, 0.0f));
  doll.links[2]->SetVelocity(Vector3f(0.0f, 0.0f, 5.0f));
  return doll;
}
}  // namespace

TEST(SixAxisJoints, CharacterJointResetReachesTheKitAsALimitedBallJoint)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 1, 0));
  CharacterJoint& joint = Add<CharacterJoint>(body.GetGameObject());
  EXPECT_EQ(-20.0f, joint.GetLowTwistLimit().limit);
  EXPECT_EQ(70.0f, joint.GetHighTwistLimit().limit);
  EXPECT_EQ(40.0f, joint.GetSwing1Limit().limit);
  EXPECT_EQ(0.0f, joint.GetSwing2Limit().limit);
  EXPECT_EQ(50.0f, joint.GetRotationDrive().positionSpring);
  EXPECT_EQ(5.0f, joint.GetRotationDrive().positionDamper);
  EXPECT_EQ(20.0f, joint.GetRotationDrive().maximumForce);

  // The drive's mode is the script's: the kit always gets drive type 0.
  JointDrive drive = joint.GetRotationDrive();
  drive.mode = 3;
  joint.SetRotationDrive(drive);
  EXPECT_EQ(3, joint.GetRotationDrive().mode);
  const PhysicsD6JointDesc desc = KitDesc(joint);
  for (int32_t motion : {desc.xMotion, desc.yMotion, desc.zMotion})
    EXPECT_EQ(kPhysicsD6MotionLocked, motion);
  for (int32_t motion : {desc.swing1Motion, desc.swing2Motion, desc.twistMotion})
    EXPECT_EQ(kPhysicsD6MotionLimited, motion);
  ExpectLimit(desc.twistLimitLow, Rad(-20.0f), 0, 0, 0, "low twist");
  ExpectLimit(desc.twistLimitHigh, Rad(70.0f), 0, 0, 0, "high twist");
  ExpectLimit(desc.swing1Limit, Rad(40.0f), 0, 0, 0, "swing 1");
  ExpectLimit(desc.swing2Limit, 0.0f, 0, 0, 0, "swing 2");
  for (const PhysicsJointDriveDesc& kit : {desc.swingDrive, desc.twistDrive, desc.slerpDrive})
  {
    EXPECT_EQ(0, kit.driveType);
    EXPECT_EQ(50.0f, kit.spring);
    EXPECT_EQ(5.0f, kit.damping);
    EXPECT_EQ(20.0f, kit.forceLimit);
  }
  EXPECT_EQ(kPhysicsD6SlerpDrive, desc.flags);
  // Radians as the double computation with the float pi gives them.
  EXPECT_EQ(float(40.0 / 360.0 * 2.0 * 3.1415927410125732), desc.swing1Limit.value);
}

TEST(SixAxisJoints, CharacterJointTwistPairIsOrderedAndScriptLimitsGoUnclamped)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 1, 0));
  CharacterJoint& joint = Add<CharacterJoint>(body.GetGameObject());
  joint.SetLowTwistLimit(SoftJointLimit{30.0f, 0.1f, 2.0f, 3.0f});
  joint.SetHighTwistLimit(SoftJointLimit{-30.0f, 0.2f, 4.0f, 5.0f});
  joint.SetSwing1Limit(SoftJointLimit{200.0f, 0.0f, 0.0f, 0.0f});
  PhysicsD6JointDesc desc = KitDesc(joint);
  // Each record keeps its own bounciness, spring and damper.
  ExpectLimit(desc.twistLimitLow, Rad(-30.0f), 0.2f, 4.0f, 5.0f, "low");
  ExpectLimit(desc.twistLimitHigh, Rad(30.0f), 0.1f, 2.0f, 3.0f, "high");
  EXPECT_EQ(Rad(200.0f), desc.swing1Limit.value);

  // The consistency check (run on loaded data) clamps.
  joint.SetLowTwistLimit(SoftJointLimit{-250.0f, 0.0f, 0.0f, 0.0f});
  joint.SetSwing2Limit(SoftJointLimit{-5.0f, 0.0f, 0.0f, 0.0f});
  joint.CheckConsistency();
  EXPECT_EQ(-180.0f, joint.GetLowTwistLimit().limit);
  EXPECT_EQ(-30.0f, joint.GetHighTwistLimit().limit);
  EXPECT_EQ(180.0f, joint.GetSwing1Limit().limit);
  EXPECT_EQ(0.0f, joint.GetSwing2Limit().limit);
}

TEST(SixAxisJoints, CharacterJointTargetRotationNeedsAKitJoint)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 1, 0));
  TransformOf(body).SetRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.5f));
  CharacterJoint& joint = Add<CharacterJoint>(body.GetGameObject());
  // Creation takes the body's rotation as the rest orientation.
  EXPECT_TRUE(CompareApproximately(AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.5f), joint.GetTargetRotation()));
  joint.SetTargetRotation(Quaternionf(0, 0, 2, 0));
  EXPECT_TRUE(CompareApproximately(Quaternionf(0, 0, 1, 0), joint.GetTargetRotation()));

  body.GetGameObject().Deactivate(kDeactivateNormal);
  ASSERT_EQ(nullptr, joint.GetKitJoint());
  joint.SetTargetRotation(Quaternionf(1, 0, 0, 0));
  EXPECT_TRUE(CompareApproximately(Quaternionf(0, 0, 1, 0), joint.GetTargetRotation()));
}

TEST(SixAxisJoints, RagdollOnTheFloorStaysInsideItsLimitsAndReplaysBitForBit)
{
  auto run = [](std::vector<float>& poses, float& worst, float& reached) {
    PhysicsWorld world;
    AddFloor(world, 40);
    Doll doll = BuildRagdoll(world);
    worst = 0.0f;
    reached = 0.0f;
    for (int step = 0; step < 150; ++step)
    {
      world.FixedSteps(1);
      for (size_t i = 1; i < doll.links.size(); ++i)
      {
        const Quaternionf parent = TransformOf(*doll.links[i - 1]).GetRotation();
        const SwingTwist st = Split(Conjugate(parent) * TransformOf(*doll.links[i]).GetRotation());
        const float cone = std::hypot(st.swingY / 30.0f, st.swingZ / 15.0f);
        const float angle = std::hypot(st.swingY, st.swingZ);
        worst = std::max({worst, angle - angle / std::max(cone, 1.0f), st.twist - 40.0f, -20.0f - st.twist});
        reached = std::max({reached, cone, st.twist / 40.0f, st.twist / -20.0f});
      }
    }
    for (Rigidbody* link : doll.links)
    {
      const Vector3f p = link->GetPosition();
      const Quaternionf q = TransformOf(*link).GetRotation();
      poses.insert(poses.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
    }
    EXPECT_LT(doll.links.back()->GetPosition().y, 0.5f);
  };
  std::vector<float> first, second;
  float worst = 0.0f, reached = 0.0f, worstAgain = 0.0f, reachedAgain = 0.0f;
  run(first, worst, reached);
  run(second, worstAgain, reachedAgain);
  // Within a few degrees of give (the step that lands a link moves it out
  // of the floor without asking its joints), and the limits were met.
  EXPECT_LT(worst, 4.0f);
  EXPECT_GT(reached, 0.9f);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(0, std::memcmp(first.data(), second.data(), first.size() * sizeof(float)));
}

TEST(SixAxisJoints, ConfigurableJointResetIsFreeAndActsLikeNoJoint)
{
  PhysicsWorld world;
  Rigidbody& jointed = AddBox(world, "Jointed", Vector3f(0, 2, 0), Vector3f(0.2f, 0.2f, 0.2f));
  Rigidbody& loose = AddBox(world, "Loose", Vector3f(5, 2, 0), Vector3f(0.2f, 0.2f, 0.2f));
  ConfigurableJoint& joint = Add<ConfigurableJoint>(jointed.GetGameObject());
  const PhysicsD6JointDesc desc = KitDesc(joint);
  for (int32_t motion : {desc.xMotion, desc.yMotion, desc.zMotion, desc.swing1Motion, desc.swing2Motion, desc.twistMotion})
    EXPECT_EQ(kPhysicsD6MotionFree, motion);
  EXPECT_EQ(Rad(5.0f), desc.projectionAngle);
  EXPECT_EQ(0.1f, desc.projectionDistance);
  EXPECT_EQ(0, desc.projectionMode);
  EXPECT_EQ(0u, desc.flags);
  EXPECT_EQ(FLT_MAX, desc.slerpDrive.forceLimit);
  EXPECT_EQ(Vector3f(0, 1, 0), joint.GetSecondaryAxis());
  for (Rigidbody* body : {&jointed, &loose})
  {
    body->SetVelocity(Vector3f(1, 2, 0.5f));
    body->SetAngularVelocity(Vector3f(3, -1, 2));
  }
  world.FixedSteps(40);
  EXPECT_FLOAT_EQ(jointed.GetPosition().x + 5.0f, loose.GetPosition().x);
  EXPECT_FLOAT_EQ(jointed.GetPosition().y, loose.GetPosition().y);
  EXPECT_FLOAT_EQ(TransformOf(jointed).GetRotation().w, TransformOf(loose).GetRotation().w);
}

TEST(SixAxisJoints, ConfigurableJointWithXLimitedAndTheRestLockedIsASlider)
{
  PhysicsWorld world;
  Rigidbody& body = AddBox(world, "Slider", Vector3f(0, 2, 0), Vector3f(0.2f, 0.2f, 0.2f));
  ConfigurableJoint& joint = Add<ConfigurableJoint>(body.GetGameObject());
  for (ConfigurableJoint::Motion m : {ConfigurableJoint::kY, ConfigurableJoint::kZ, ConfigurableJoint::kAngularX,
                                      ConfigurableJoint::kAngularY, ConfigurableJoint::kAngularZ})
    joint.SetMotion(m, kPhysicsD6MotionLocked);
  joint.SetMotion(ConfigurableJoint::kX, kPhysicsD6MotionLimited);
  joint.SetLinearLimit(SoftJointLimit{0.5f, 0.0f, 0.0f, 0.0f});
  body.SetVelocity(Vector3f(1, 1, -1));
  body.SetAngularVelocity(Vector3f(1, 2, 3));
  world.FixedSteps(10);
  EXPECT_NEAR(0.2f, body.GetPosition().x, 0.02f);
  // Gravity does not pull it down the locked y.
  EXPECT_NEAR(2.0f, body.GetPosition().y, 0.01f);
  EXPECT_NEAR(0.0f, body.GetPosition().z, 0.01f);
  EXPECT_NEAR(1.0f, std::abs(TransformOf(body).GetRotation().w), 0.001f);
  world.FixedSteps(50);
  EXPECT_NEAR(0.5f, body.GetPosition().x, 0.02f);
}

TEST(SixAxisJoints, ConfigurableJointFieldsReachTheKitAsTheTableSays)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 1, 0));
  ConfigurableJoint& joint = Add<ConfigurableJoint>(body.GetGameObject());
  struct ModeCase
  {
    int32_t mode;
    uint32_t flags;
  };
  for (const ModeCase& c : {ModeCase{1, kPhysicsD6SlerpDrive}, ModeCase{0, 0u}, ModeCase{2, kPhysicsD6SlerpDrive},
                            ModeCase{-1, kPhysicsD6SlerpDrive}})
  {
    joint.SetRotationDriveMode(c.mode);
    EXPECT_EQ(c.flags, KitDesc(joint).flags) << c.mode;
  }
  joint.SetLowAngularXLimit(SoftJointLimit{45.0f, 0.5f, 0.0f, 0.0f});
  joint.SetHighAngularXLimit(SoftJointLimit{-45.0f, 0.25f, 0.0f, 0.0f});
  joint.SetSlerpDrive(JointDrive{1, 7.0f, 8.0f, 9.0f});
  joint.SetProjectionAngle(90.0f);
  joint.SetTargetPosition(Vector3f(1, 2, 3));
  // Unnormalised, unconverted.
  joint.SetTargetRotation(Quaternionf(0, 2, 0, 0));
  PhysicsD6JointDesc desc = KitDesc(joint);
  ExpectLimit(desc.twistLimitLow, Rad(-45.0f), 0.25f, 0, 0, "low");
  ExpectLimit(desc.twistLimitHigh, Rad(45.0f), 0.5f, 0, 0, "high");
  EXPECT_EQ(1, desc.slerpDrive.driveType);
  EXPECT_EQ(9.0f, desc.slerpDrive.forceLimit);
  EXPECT_EQ(Rad(90.0f), desc.projectionAngle);
  EXPECT_EQ(Vector3f(1, 2, 3), V(desc.drivePosition));
  EXPECT_EQ(2.0f, desc.driveOrientation.y);
  EXPECT_EQ(0.0f, desc.driveOrientation.w);

  // A motion outside 0..2 is refused by the kit, which keeps the last one.
  joint.SetMotion(ConfigurableJoint::kY, kPhysicsD6MotionLocked);
  LogCapture log;
  joint.SetMotion(ConfigurableJoint::kY, 3);
  EXPECT_EQ(3, joint.GetMotion(ConfigurableJoint::kY));
  EXPECT_EQ(kPhysicsD6MotionLocked, KitDesc(joint).yMotion);
  EXPECT_EQ(1u, log.Take().size());
  joint.SetLinearLimit(SoftJointLimit{NAN, 0.0f, 0.0f, 0.0f});
  EXPECT_EQ(0.0f, KitDesc(joint).linearLimit.value);
  EXPECT_EQ(1u, log.Take().size());
}

TEST(SixAxisJoints, SwappedBodiesPutTheConnectedBodyFirstWithItsFrame)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 0, 0));
  Rigidbody& other = world.AddBody("Other", Vector3f(2, 0, 0));
  ConfigurableJoint& joint = Add<ConfigurableJoint>(body.GetGameObject());
  joint.SetAnchor(Vector3f(1, 0, 0));
  joint.SetConnectedBody(&other);
  joint.SetSwapBodies(true);
  PhysicsD6JointDesc desc = KitDesc(joint);
  EXPECT_EQ(other.GetActor(), desc.actors[0]);
  EXPECT_EQ(body.GetActor(), desc.actors[1]);
  EXPECT_EQ(Vector3f(-1, 0, 0), V(desc.localAnchor[0]));
  EXPECT_EQ(Vector3f(1, 0, 0), V(desc.localAnchor[1]));
  // Made again through the read-back (same actors): the frames stay with
  // their bodies.
  joint.CreateJoint();
  desc = KitDesc(joint);
  EXPECT_EQ(Vector3f(-1, 0, 0), V(desc.localAnchor[0]));

  // Without a connected body the first slot is the world.
  joint.SetConnectedBody(PPtr<Rigidbody>());
  desc = KitDesc(joint);
  EXPECT_EQ(nullptr, desc.actors[0]);
  EXPECT_EQ(body.GetActor(), desc.actors[1]);
  EXPECT_EQ(Vector3f(1, 0, 0), V(desc.localAnchor[0]));
  EXPECT_EQ(Vector3f(1, 0, 0), V(desc.localAnchor[1]));

  // An inactive game object gets no kit joint from the switch.
  body.GetGameObject().Deactivate(kDeactivateNormal);
  joint.SetSwapBodies(false);
  EXPECT_EQ(nullptr, joint.GetKitJoint());
  EXPECT_FALSE(joint.GetSwapBodies());
}

TEST(SixAxisJoints, WorldSpaceAxesIgnoreTheGameObjectsRotation)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 0, 0));
  TransformOf(body).SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f));
  ConfigurableJoint& joint = Add<ConfigurableJoint>(body.GetGameObject());
  joint.SetAxis(Vector3f(0, 0, 1));
  joint.SetConfiguredInWorldSpace(true);
  PhysicsD6JointDesc desc = KitDesc(joint);
  // The world slot gets the axes as given; the body's own slot sees them
  // turned back by its rotation.
  EXPECT_EQ(Vector3f(0, 0, 1), V(desc.localAxis[1]));
  EXPECT_EQ(Vector3f(0, 1, 0), V(desc.localNormal[1]));
  EXPECT_NEAR(-1.0f, desc.localAxis[0].x, 1e-5f);
  joint.SetConfiguredInWorldSpace(false);
  desc = KitDesc(joint);
  EXPECT_NEAR(1.0f, desc.localAxis[1].x, 1e-5f);
}

TEST(SixAxisJoints, TargetRotationTurnsADrivenArm)
{
  PhysicsWorld world;
  Rigidbody& arm = AddBox(world, "Arm", Vector3f(0.5f, 2, 0), Vector3f(1.0f, 0.1f, 0.1f));
  arm.SetUseGravity(false);
  ConfigurableJoint& joint = Add<ConfigurableJoint>(arm.GetGameObject());
  joint.SetAnchor(Vector3f(-0.5f, 0, 0));
  for (ConfigurableJoint::Motion m : {ConfigurableJoint::kX, ConfigurableJoint::kY, ConfigurableJoint::kZ})
    joint.SetMotion(m, kPhysicsD6MotionLocked);
  joint.SetRotationDriveMode(1);
  joint.SetSlerpDrive(JointDrive{1, 20.0f, 2.0f, FLT_MAX});
  world.FixedSteps(5);
  EXPECT_NEAR(0.5f, arm.GetPosition().x, 0.01f);
  // A quarter turn about z: the arm swings from +x up to +y about its anchor.
  const Quaternionf target = AxisAngleToQuaternion(Vector3f(0, 0, 1), 1.5707964f);
  joint.SetTargetRotation(target);
  world.FixedSteps(200);
  EXPECT_GT(std::abs(Dot(target, TransformOf(arm).GetRotation())), 0.999f);
  EXPECT_NEAR(0.0f, arm.GetPosition().x, 0.02f);
  EXPECT_NEAR(2.5f, arm.GetPosition().y, 0.02f);
}
