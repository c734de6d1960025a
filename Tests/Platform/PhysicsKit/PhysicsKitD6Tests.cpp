// The kit's six-axis joint beyond the locked form: the cone-and-twist limit
// of a ragdoll chain (held each step, replayed bit for bit), the slider and
// the free joint, the twist's sign on both limit paths, the drives, soft
// limits, and refused motions, limits and targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>
#include "Tests/Platform/PhysicsKit/PhysicsKitFixture.h"

namespace
{
struct Quat
{
  float x, y, z, w;
};

Quat Mul(const Quat& a, const Quat& b)
{
  return Quat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
              a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
Quat Conj(const Quat& q) { return Quat{-q.x, -q.y, -q.z, q.w}; }
Quat Q(const PhysicsQuat& q) { return Quat{q.x, q.y, q.z, q.w}; }

// The swing (as a rotation vector's y and z) and the twist about x of a
// relative rotation whose frames share the body axes: q = swing * twist.
struct SwingTwist
{
  float swingY, swingZ, twist;
};

SwingTwist Split(Quat q)
{
  if (q.w < 0.0f)
    q = Quat{-q.x, -q.y, -q.z, -q.w};
  // The twist about x, then the swing that is left.
  const float norm = std::hypot(q.x, q.w);
  const Quat twist{q.x / norm, 0.0f, 0.0f, q.w / norm};
  const Quat swing = Mul(q, Conj(twist));
  const float s = std::sqrt(swing.y * swing.y + swing.z * swing.z);
  const float angle = 2.0f * std::atan2(s, swing.w);
  const float scale = s > 1e-7f ? angle / s : 2.0f;
  return SwingTwist{swing.y * scale, swing.z * scale, 2.0f * std::atan2(twist.x, twist.w)};
}

class PhysicsKitD6 : public PhysicsKit
{
protected:
  PhysicsActor* Body(PhysicsScene& in, PhysicsVec3 position, PhysicsVec3 half = PhysicsVec3{0.1f, 0.1f, 0.1f})
  {
    PhysicsBodyDesc body;
    body.solverIterationCount = 20;
    PhysicsPose pose;
    pose.position = position;
    return AddShapeActor(in, pose, kPhysicsShapeBox, half, &body);
  }
  // Slot 0 is the body, slot 1 the world, both frames along the world axes
  // at the body's centre.
  static PhysicsD6JointDesc WorldJoint(PhysicsActor* body, PhysicsVec3 at)
  {
    PhysicsD6JointDesc desc;
    desc.actors[0] = body;
    desc.localAxis[0] = desc.localAxis[1] = PhysicsVec3{1.0f, 0.0f, 0.0f};
    desc.localNormal[0] = desc.localNormal[1] = PhysicsVec3{0.0f, 1.0f, 0.0f};
    desc.localAnchor[1] = at;
    return desc;
  }
  static SwingTwist Relative(PhysicsActor* child, PhysicsActor* parent)
  {
    const Quat c = Q(child->GetGlobalPose().rotation);
    return Split(parent != nullptr ? Mul(Conj(Q(parent->GetGlobalPose().rotation)), c) : c);
  }
};

struct Ragdoll
{
  std::vector<PhysicsActor*> links;
  std::vector<PhysicsD6JointDesc> joints;
};

// Five links along x half a unit above the floor, each joined to the
// previous one at its end by a character-style joint (linear locked, both
// swings and the twist limited); the chain falls onto the floor.
Ragdoll BuildRagdoll(PhysicsScene& scene, float swing1, float swing2, float low, float high)
{
  Ragdoll doll;
  PhysicsActor* previous = nullptr;
  for (int i = 0; i < 5; ++i)
  {
    PhysicsBodyDesc body;
    body.solverIterationCount = 20;
    PhysicsPose pose;
    pose.position = PhysicsVec3{0.5f * float(i), 0.5f, 0.0f};
    PhysicsActor* link = AddShapeActor(scene, pose, kPhysicsShapeBox, PhysicsVec3{0.2f, 0.06f, 0.06f}, &body);
    PhysicsD6JointDesc desc;
    desc.actors[0] = link;
    desc.actors[1] = previous;
    desc.localAxis[0] = desc.localAxis[1] = PhysicsVec3{1.0f, 0.0f, 0.0f};
    desc.localNormal[0] = desc.localNormal[1] = PhysicsVec3{0.0f, 1.0f, 0.0f};
    desc.localAnchor[0] = PhysicsVec3{-0.25f, 0.0f, 0.0f};
    desc.localAnchor[1] = previous != nullptr ? PhysicsVec3{0.25f, 0.0f, 0.0f} : PhysicsVec3{-0.25f, 0.5f, 0.0f};
    desc.xMotion = desc.yMotion = desc.zMotion = kPhysicsD6MotionLocked;
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = kPhysicsD6MotionLimited;
    desc.swing1Limit.value = swing1;
    desc.swing2Limit.value = swing2;
    desc.twistLimitLow.value = low;
    desc.twistLimitHigh.value = high;
    // The first link is free: the chain falls as a whole onto the floor.
    if (previous != nullptr)
    {
      EXPECT_NE(nullptr, scene.CreateJoint(desc));
    }
    doll.links.push_back(link);
    doll.joints.push_back(desc);
    previous = link;
  }
  return doll;
}
}  // namespace

TEST_F(PhysicsKitD6, RagdollChainStaysInsideItsConesAndTwistRangesEveryStep)
{
  Floor();
  const float swing1 = 0.7f, swing2 = 0.3f, low = -0.35f, high = 0.9f;
  Ragdoll doll = BuildRagdoll(*scene, swing1, swing2, low, high);
  // A spin about the chain and a kick across it, so every limit is met.
  doll.links.back()->SetAngularVelocity(PhysicsVec3{12.0f, 0.0f, 0.0f});
  doll.links[1]->SetAngularVelocity(PhysicsVec3{-12.0f, 0.0f, 0.0f});
  doll.links[2]->SetLinearVelocity(PhysicsVec3{0.0f, 0.0f, 6.0f});
  float worstSwing = 0.0f, worstTwist = 0.0f, lowestTwist = 0.0f, highestTwist = 0.0f, largestCone = 0.0f;
  for (int step = 0; step < 300; ++step)
  {
    Run(1);
    for (size_t i = 1; i < doll.links.size(); ++i)
    {
      const SwingTwist st = Relative(doll.links[i], doll.links[i - 1]);
      // Inside the ellipse of half-angles swing1 (about y) and swing2 (z).
      const float cone = std::hypot(st.swingY / swing1, st.swingZ / swing2);
      const float angle = std::hypot(st.swingY, st.swingZ);
      largestCone = std::max(largestCone, cone);
      worstSwing = std::max(worstSwing, angle > 1e-4f ? angle - angle / std::max(cone, 1.0f) : 0.0f);
      worstTwist = std::max({worstTwist, st.twist - high, low - st.twist});
      lowestTwist = std::min(lowestTwist, st.twist);
      highestTwist = std::max(highestTwist, st.twist);
    }
  }
  // A few degrees of give at most: the step that lands a link moves it out
  // of the floor without asking its joints.
  EXPECT_LT(worstSwing, 0.1f);
  EXPECT_LT(worstTwist, 0.1f);
  // The limits were reached, not just never approached.
  EXPECT_GT(largestCone, 0.9f);
  EXPECT_LT(lowestTwist, low + 0.1f);
  EXPECT_GT(highestTwist, high - 0.1f);
  // It lies on the floor.
  EXPECT_LT(doll.links.back()->GetGlobalPose().position.y, 0.5f);
}

TEST_F(PhysicsKitD6, RagdollReplaysBitForBit)
{
  auto run = [this](std::vector<PhysicsPose>& poses) {
    PhysicsScene* dollScene = CreateSteppedScene(*sdk, PhysicsVec3{0.0f, -10.0f, 0.0f});
    PhysicsPose floorPose;
    floorPose.position = PhysicsVec3{0.0f, -0.5f, 0.0f};
    AddShapeActor(*dollScene, floorPose, kPhysicsShapeBox, PhysicsVec3{20.0f, 0.5f, 20.0f}, nullptr);
    Ragdoll doll = BuildRagdoll(*dollScene, 0.7f, 0.3f, -0.35f, 0.9f);
    doll.links.back()->SetAngularVelocity(PhysicsVec3{12.0f, 0.0f, 0.0f});
    for (int i = 0; i < 150; ++i)
    {
      dollScene->Simulate(kStep);
      dollScene->FetchResults(true);
    }
    for (PhysicsActor* link : doll.links)
      poses.push_back(link->GetGlobalPose());
    sdk->ReleaseScene(*dollScene);
  };
  std::vector<PhysicsPose> first, second;
  run(first);
  run(second);
  ASSERT_EQ(5u, first.size());
  EXPECT_EQ(0, std::memcmp(first.data(), second.data(), first.size() * sizeof(PhysicsPose)));
}

// The twist is slot 0's turn about the axis against slot 1, on the Euler
// path (one swing locked) and on the cone path (both limited) alike.
TEST_F(PhysicsKitD6, TwistRangeHasOneSignOnBothLimitPaths)
{
  scene->SetGravity(PhysicsVec3{});
  for (int32_t swingMotion : {kPhysicsD6MotionLocked, kPhysicsD6MotionLimited})
  {
    PhysicsActor* body = Body(*scene, PhysicsVec3{0.0f, 0.0f, 0.0f});
    PhysicsD6JointDesc desc = WorldJoint(body, PhysicsVec3{});
    desc.xMotion = desc.yMotion = desc.zMotion = kPhysicsD6MotionLocked;
    desc.swing1Motion = desc.swing2Motion = swingMotion;
    desc.swing1Limit.value = desc.swing2Limit.value = 0.5f;
    desc.twistMotion = kPhysicsD6MotionLimited;
    desc.twistLimitLow.value = 0.3f;
    desc.twistLimitHigh.value = 0.6f;
    PhysicsJoint* joint = scene->CreateJoint(desc);
    ASSERT_NE(nullptr, joint);
    Run(100);
    const float twist = Relative(body, nullptr).twist;
    EXPECT_GT(twist, 0.28f) << "swing motion " << swingMotion;
    EXPECT_LT(twist, 0.62f) << "swing motion " << swingMotion;
    scene->ReleaseJoint(*joint);
    scene->ReleaseActor(*body);
  }
}

TEST_F(PhysicsKitD6, LimitedXWithTheRestLockedIsASlider)
{
  scene->SetGravity(PhysicsVec3{});
  PhysicsActor* body = Body(*scene, PhysicsVec3{0.0f, 1.0f, 0.0f});
  PhysicsD6JointDesc desc = WorldJoint(body, PhysicsVec3{0.0f, 1.0f, 0.0f});
  desc.xMotion = kPhysicsD6MotionLimited;
  desc.yMotion = desc.zMotion = kPhysicsD6MotionLocked;
  desc.swing1Motion = desc.swing2Motion = desc.twistMotion = kPhysicsD6MotionLocked;
  desc.linearLimit.value = 0.5f;
  ASSERT_NE(nullptr, scene->CreateJoint(desc));
  body->SetLinearVelocity(PhysicsVec3{1.0f, 1.0f, -1.0f});
  body->SetAngularVelocity(PhysicsVec3{1.0f, 2.0f, 3.0f});
  Run(20);
  PhysicsPose pose = body->GetGlobalPose();
  EXPECT_NEAR(0.2f, pose.position.x, 0.02f);
  EXPECT_NEAR(1.0f, pose.position.y, 0.005f);
  EXPECT_NEAR(0.0f, pose.position.z, 0.005f);
  EXPECT_NEAR(1.0f, pose.rotation.w, 0.001f);
  Run(100);
  EXPECT_NEAR(0.5f, body->GetGlobalPose().position.x, 0.02f);
}

TEST_F(PhysicsKitD6, EveryMotionFreeActsLikeNoJoint)
{
  // The same throw in two scenes, one body jointed to the world.
  PhysicsScene* other = CreateSteppedScene(*sdk, PhysicsVec3{0.0f, -10.0f, 0.0f});
  PhysicsActor* jointed = Body(*scene, PhysicsVec3{0.0f, 2.0f, 0.0f});
  PhysicsActor* loose = Body(*other, PhysicsVec3{0.0f, 2.0f, 0.0f});
  ASSERT_NE(nullptr, scene->CreateJoint(WorldJoint(jointed, PhysicsVec3{0.0f, 2.0f, 0.0f})));
  for (PhysicsActor* body : {jointed, loose})
  {
    body->SetLinearVelocity(PhysicsVec3{1.0f, 2.0f, 0.5f});
    body->SetAngularVelocity(PhysicsVec3{3.0f, -1.0f, 2.0f});
  }
  for (int i = 0; i < 50; ++i)
  {
    Run(1);
    other->Simulate(kStep);
    other->FetchResults(true);
  }
  const PhysicsPose a = jointed->GetGlobalPose(), b = loose->GetGlobalPose();
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(PhysicsPose)));
  EXPECT_LT(a.position.y, 2.0f);
  sdk->ReleaseScene(*other);
}

TEST_F(PhysicsKitD6, DrivesPullTowardsTheirTargets)
{
  scene->SetGravity(PhysicsVec3{});
  struct Case
  {
    const char* name;
    int32_t driveType;
    bool slerp;
  };
  for (const Case& c : {Case{"slerp", kPhysicsD6DrivePosition, true}, Case{"twist and swing", kPhysicsD6DrivePosition, false}})
  {
    PhysicsActor* body = Body(*scene, PhysicsVec3{0.0f, 0.0f, 0.0f}, PhysicsVec3{0.3f, 0.1f, 0.1f});
    PhysicsD6JointDesc desc = WorldJoint(body, PhysicsVec3{});
    desc.xMotion = desc.yMotion = desc.zMotion = kPhysicsD6MotionLocked;
    const PhysicsJointDriveDesc drive{c.driveType, 20.0f, 2.0f, FLT_MAX};
    desc.slerpDrive = desc.twistDrive = desc.swingDrive = drive;
    desc.flags = c.slerp ? kPhysicsD6SlerpDrive : 0u;
    PhysicsJoint* joint = scene->CreateJoint(desc);
    ASSERT_NE(nullptr, joint);
    // A quarter turn about y, then a little twist about x.
    const float h = std::sqrt(0.5f);
    const Quat target = Mul(Quat{0.0f, h, 0.0f, h}, Quat{std::sin(0.2f), 0.0f, 0.0f, std::cos(0.2f)});
    joint->IsD6Joint()->SetDriveOrientation(PhysicsQuat{target.x, target.y, target.z, target.w});
    Run(300);
    const Quat pose = Q(body->GetGlobalPose().rotation);
    const float alignment = std::abs(pose.x * target.x + pose.y * target.y + pose.z * target.z + pose.w * target.w);
    EXPECT_GT(alignment, 0.999f) << c.name;
    scene->ReleaseJoint(*joint);
    scene->ReleaseActor(*body);
  }

  // The linear drives: position along x, a velocity along z.
  PhysicsActor* body = Body(*scene, PhysicsVec3{0.0f, 0.0f, 0.0f});
  PhysicsD6JointDesc desc = WorldJoint(body, PhysicsVec3{});
  desc.swing1Motion = desc.swing2Motion = desc.twistMotion = kPhysicsD6MotionLocked;
  desc.xDrive = PhysicsJointDriveDesc{kPhysicsD6DrivePosition, 50.0f, 5.0f, FLT_MAX};
  desc.zDrive = PhysicsJointDriveDesc{kPhysicsD6DriveVelocity, 0.0f, 10.0f, FLT_MAX};
  desc.drivePosition = PhysicsVec3{1.0f, 0.0f, 0.0f};
  desc.driveLinearVelocity = PhysicsVec3{0.0f, 0.0f, 2.0f};
  ASSERT_NE(nullptr, scene->CreateJoint(desc));
  Run(300);
  EXPECT_NEAR(1.0f, body->GetGlobalPose().position.x, 0.01f);
  EXPECT_NEAR(2.0f, body->GetLinearVelocity().z, 0.01f);
  EXPECT_NEAR(0.0f, body->GetGlobalPose().position.y, 0.01f);
}

TEST_F(PhysicsKitD6, ForceLimitCapsADrive)
{
  scene->SetGravity(PhysicsVec3{});
  PhysicsActor* body = Body(*scene, PhysicsVec3{0.0f, 0.0f, 0.0f});
  PhysicsD6JointDesc desc = WorldJoint(body, PhysicsVec3{});
  desc.xDrive = PhysicsJointDriveDesc{kPhysicsD6DriveVelocity, 0.0f, 1e6f, 0.5f};
  desc.driveLinearVelocity = PhysicsVec3{10.0f, 0.0f, 0.0f};
  ASSERT_NE(nullptr, scene->CreateJoint(desc));
  Run(10);
  // 0.5 force units for 0.1 time units on the box's mass.
  const float mass = body->GetMass();
  EXPECT_NEAR(0.05f / mass, body->GetLinearVelocity().x, 1e-4f);
}

TEST_F(PhysicsKitD6, SoftLinearLimitLetsTheBodyPastAndPushesItBack)
{
  PhysicsActor* body = Body(*scene, PhysicsVec3{0.0f, 0.0f, 0.0f});
  PhysicsD6JointDesc desc = WorldJoint(body, PhysicsVec3{});
  desc.localAxis[0] = desc.localAxis[1] = PhysicsVec3{0.0f, 1.0f, 0.0f};
  desc.localNormal[0] = desc.localNormal[1] = PhysicsVec3{1.0f, 0.0f, 0.0f};
  desc.xMotion = kPhysicsD6MotionLimited;
  desc.yMotion = desc.zMotion = kPhysicsD6MotionLocked;
  desc.swing1Motion = desc.swing2Motion = desc.twistMotion = kPhysicsD6MotionLocked;
  desc.linearLimit = PhysicsJointSoftLimitDesc{0.2f, 0.0f, 0.0f, 0.0f};
  PhysicsD6JointDesc soft = desc;
  soft.linearLimit.spring = 100.0f;
  soft.linearLimit.damping = 10.0f;
  PhysicsActor* other = Body(*scene, PhysicsVec3{3.0f, 0.0f, 0.0f});
  soft.actors[0] = other;
  soft.localAnchor[1] = PhysicsVec3{3.0f, 0.0f, 0.0f};
  ASSERT_NE(nullptr, scene->CreateJoint(desc));
  ASSERT_NE(nullptr, scene->CreateJoint(soft));
  Run(400);
  // Hanging along the axis: the hard one at its limit, the soft one past it
  // by its weight over the spring.
  EXPECT_NEAR(-0.2f, body->GetGlobalPose().position.y, 0.01f);
  const float stretch = other->GetMass() * 10.0f / 100.0f;
  ASSERT_GT(stretch, 0.05f);
  EXPECT_NEAR(-0.2f - stretch, other->GetGlobalPose().position.y, 0.02f);
}

TEST_F(PhysicsKitD6, RefusedValuesLeaveTheJointAsItWas)
{
  PhysicsActor* body = Body(*scene, PhysicsVec3{0.0f, 0.0f, 0.0f});
  PhysicsD6JointDesc desc = WorldJoint(body, PhysicsVec3{});
  desc.twistMotion = kPhysicsD6MotionLimited;
  desc.slerpDrive = PhysicsJointDriveDesc{kPhysicsD6DrivePosition, 1.0f, 2.0f, 3.0f};
  desc.projectionMode = 1;
  desc.projectionAngle = 0.25f;
  desc.flags = kPhysicsD6SlerpDrive;
  PhysicsJoint* joint = scene->CreateJoint(desc);
  ASSERT_NE(nullptr, joint);
  struct Case
  {
    const char* name;
    void (*spoil)(PhysicsD6JointDesc&);
  };
  const Case cases[] = {
    {"motion 3", [](PhysicsD6JointDesc& d) { d.twistMotion = 3; }},
    {"motion -1", [](PhysicsD6JointDesc& d) { d.xMotion = -1; }},
    {"NaN limit", [](PhysicsD6JointDesc& d) { d.swing1Limit.value = NAN; }},
    {"infinite target", [](PhysicsD6JointDesc& d) { d.drivePosition.y = INFINITY; }},
    {"NaN orientation", [](PhysicsD6JointDesc& d) { d.driveOrientation.w = NAN; }},
    {"negative drive spring", [](PhysicsD6JointDesc& d) { d.xDrive.spring = -1.0f; }},
    {"NaN force limit", [](PhysicsD6JointDesc& d) { d.zDrive.forceLimit = NAN; }},
  };
  for (const Case& c : cases)
  {
    PhysicsD6JointDesc spoiled = desc;
    c.spoil(spoiled);
    const size_t reports = output.codes.size();
    EXPECT_FALSE(joint->LoadFromDesc(spoiled)) << c.name;
    EXPECT_EQ(nullptr, scene->CreateJoint(spoiled)) << c.name;
    EXPECT_GT(output.codes.size(), reports) << c.name;
  }
  joint->IsD6Joint()->SetDriveAngularVelocity(PhysicsVec3{NAN, 0.0f, 0.0f});
  joint->IsD6Joint()->SetDriveOrientation(PhysicsQuat{0.0f, 0.0f, 2.0f, 0.0f});
  PhysicsD6JointDesc back;
  ASSERT_TRUE(joint->SaveToDesc(back));
  EXPECT_EQ(kPhysicsD6MotionLimited, back.twistMotion);
  EXPECT_EQ(kPhysicsD6MotionFree, back.xMotion);
  EXPECT_EQ(0.0f, back.driveAngularVelocity.x);
  // Given unnormalised, read back as given.
  EXPECT_EQ(2.0f, back.driveOrientation.z);
  EXPECT_EQ(3.0f, back.slerpDrive.forceLimit);
  EXPECT_EQ(0.25f, back.projectionAngle);
  EXPECT_EQ(kPhysicsD6SlerpDrive, back.flags);
  EXPECT_EQ(kPhysicsJointSimulating, joint->GetState());
}
