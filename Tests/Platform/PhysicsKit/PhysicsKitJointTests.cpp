// The kit's joints over Bullet: the revolute joint's limits, motor and
// angle; the distance band; the locked six-axis joint and breaking; what a
// released actor leaves of its joints; refused descriptions; replay.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>
#include "Tests/Platform/PhysicsKit/PhysicsKitFixture.h"

namespace
{
constexpr float kPi = 3.14159265f;

// Records each break in step order and answers with release: true lets the scene drop the joint,
// false keeps it there broken. After a true answer the stored joint pointer is good only for
// comparing addresses.
class BreakLog : public PhysicsUserNotify
{
public:
  bool OnJointBreak(float impulse, PhysicsJoint& joint) override
  {
    impulses.push_back(impulse);
    joints.push_back(&joint);
    return release;
  }
  bool release = true;
  std::vector<float> impulses;
  std::vector<PhysicsJoint*> joints;
};

// A hinge about z at the world origin for a unit box hanging 1 to the side.
PhysicsRevoluteJointDesc WorldHinge(PhysicsActor* body)
{
  // The second actor slot stays empty, which ties the hinge to the world. The body's own anchor is
  // at x = -1, so a body placed at (1, 0, 0) starts with its anchor exactly on the origin.
  PhysicsRevoluteJointDesc desc;
  desc.actors[0] = body;
  desc.localAnchor[0] = PhysicsVec3{-1.0f, 0.0f, 0.0f};
  desc.localAxis[0] = desc.localAxis[1] = PhysicsVec3{0.0f, 0.0f, 1.0f};
  // The normals are the zero mark for the angle: both point along x, so an unrotated body reads 0.
  desc.localNormal[0] = desc.localNormal[1] = PhysicsVec3{1.0f, 0.0f, 0.0f};
  return desc;
}

class PhysicsKitJoints : public PhysicsKit
{
protected:
  // Makes a dynamic box 0.2 on a side. The iteration count is read here, so a change to iterations
  // affects only bodies made afterwards.
  PhysicsActor* Body(PhysicsVec3 position)
  {
    PhysicsBodyDesc body;
    body.solverIterationCount = iterations;
    PhysicsPose pose;
    pose.position = position;
    return AddShapeActor(*scene, pose, kPhysicsShapeBox, PhysicsVec3{0.1f, 0.1f, 0.1f}, &body);
  }
  int32_t iterations = 20;
};
}  // namespace

TEST_F(PhysicsKitJoints, HingeSwingsWithinItsLimitsAndReadsItsAngle)
{
  PhysicsActor* body = Body(PhysicsVec3{1.0f, 0.0f, 0.0f});
  PhysicsRevoluteJointDesc desc = WorldHinge(body);
  desc.limit.low.value = -kPi / 4.0f;
  desc.limit.high.value = kPi / 4.0f;
  desc.flags = kPhysicsRevoluteLimitEnabled;
  PhysicsJoint* joint = scene->CreateJoint(desc);
  ASSERT_NE(nullptr, joint);
  PhysicsRevoluteJoint* hinge = joint->IsRevoluteJoint();
  ASSERT_NE(nullptr, hinge);
  EXPECT_EQ(kPhysicsJointSimulating, joint->GetState());
  // Tracks the deepest swing as well as the final angle, because a body that shot through the
  // limit and came back would still pass the check at rest.
  float lowest = 0.0f;
  for (int i = 0; i < 200; ++i)
  {
    Run(1);
    lowest = std::min(lowest, hinge->GetAngle());
  }
  // Gravity turns the body clockwise about +z, down to the lower limit.
  EXPECT_NEAR(-kPi / 4.0f, hinge->GetAngle(), 0.05f);
  // The limit may be overrun by up to 0.1 rad while the body is being stopped.
  EXPECT_GT(lowest, -kPi / 4.0f - 0.1f);
  const PhysicsPose pose = body->GetGlobalPose();
  // The arm must keep its length of 1, so the anchor has not drifted. At -45 degrees the body is
  // near (0.707, -0.707), which is why x and -y must agree below.
  EXPECT_NEAR(1.0f, std::hypot(pose.position.x, pose.position.y), 0.02f);
  EXPECT_NEAR(-pose.position.y, pose.position.x, 0.05f);
}

TEST_F(PhysicsKitJoints, MotorBringsTheHingeToItsTargetSpeedWhichTheAngleFollows)
{
  // Without gravity the motor is the only thing turning the arm, so the speed reached is its own
  // target.
  scene->SetGravity(PhysicsVec3{});
  PhysicsActor* body = Body(PhysicsVec3{1.0f, 0.0f, 0.0f});
  PhysicsRevoluteJointDesc desc = WorldHinge(body);
  desc.motor.velTarget = 1.0f;
  desc.motor.maxForce = 100.0f;
  desc.flags = kPhysicsRevoluteMotorEnabled;
  PhysicsRevoluteJoint* hinge = scene->CreateJoint(desc)->IsRevoluteJoint();
  // A long arm on a small box converges over a few dozen steps in
  // Bullet's iterative solver.
  Run(60);
  EXPECT_NEAR(1.0f, hinge->GetVelocity(), 0.01f);
  const float before = hinge->GetAngle();
  Run(10);
  // Ten steps of 0.01 s at 1 rad/s add 0.1 rad. Measuring from before leaves out the slower start.
  EXPECT_NEAR(before + 0.1f, hinge->GetAngle(), 0.01f);
  // Anticlockwise about +z: the body moves towards +y.
  EXPECT_GT(body->GetGlobalPose().position.y, 0.1f);
}

TEST_F(PhysicsKitJoints, RevoluteSettingsReadBackAsGiven)
{
  PhysicsActor* body = Body(PhysicsVec3{1.0f, 0.0f, 0.0f});
  PhysicsRevoluteJoint* hinge = scene->CreateJoint(WorldHinge(body))->IsRevoluteJoint();
  hinge->SetFlags(kPhysicsRevoluteMotorEnabled | kPhysicsRevoluteSpringEnabled);
  // The third number of each limit is its hardness. The low one is 0 and the high one 0.75, so
  // mixing up the two ends, or swapping the 0 for a default, would show below.
  hinge->SetLimits(PhysicsJointLimitPairDesc{{-1.0f, 0.25f, 0.0f}, {2.0f, 0.5f, 0.75f}});
  hinge->SetMotor(PhysicsMotorDesc{3.0f, 4.0f, 1});
  hinge->SetSpring(PhysicsSpringDesc{5.0f, 6.0f, 7.0f});
  hinge->SetBreakable(8.0f, FLT_MAX);
  EXPECT_EQ(kPhysicsRevoluteMotorEnabled | kPhysicsRevoluteSpringEnabled, hinge->GetFlags());
  EXPECT_EQ(0.0f, hinge->GetLimits().low.hardness);
  EXPECT_EQ(0.75f, hinge->GetLimits().high.hardness);
  EXPECT_EQ(1, hinge->GetMotor().freeSpin);
  EXPECT_EQ(7.0f, hinge->GetSpring().targetValue);
  PhysicsRevoluteJointDesc back;
  ASSERT_TRUE(hinge->SaveToDesc(back));
  EXPECT_EQ(body, back.actors[0]);
  // The first argument of SetBreakable comes back as maxForce.
  EXPECT_EQ(8.0f, back.maxForce);
  EXPECT_EQ(-1.0f, back.localAnchor[0].x);
  // A description of another joint kind is turned down in both directions, saving and loading.
  PhysicsDistanceJointDesc other;
  EXPECT_FALSE(hinge->SaveToDesc(other));
  EXPECT_FALSE(hinge->LoadFromDesc(other));
  // A refused setting keeps the old one.
  hinge->SetMotor(PhysicsMotorDesc{NAN, 1.0f, 0});
  EXPECT_EQ(3.0f, hinge->GetMotor().velTarget);
}

TEST_F(PhysicsKitJoints, DistanceJointKeepsTheBodyInsideItsBand)
{
  scene->SetGravity(PhysicsVec3{});
  // Both passes give the same spring numbers; only the flag differs, so the first pass must treat
  // the band's ends as rigid.
  for (bool sprung : {false, true})
  {
    PhysicsActor* body = Body(PhysicsVec3{1.0f, 0.0f, 0.0f});
    PhysicsDistanceJointDesc desc;
    desc.actors[0] = body;
    desc.minDistance = 0.5f;
    desc.maxDistance = 2.0f;
    desc.spring = PhysicsSpringDesc{50.0f, 5.0f, 0.0f};
    desc.flags = kPhysicsDistanceMinEnabled | kPhysicsDistanceMaxEnabled | (sprung ? kPhysicsDistanceSpringEnabled : 0u);
    PhysicsJoint* joint = scene->CreateJoint(desc);
    ASSERT_NE(nullptr, joint);
    // Inside the band the body moves freely.
    body->SetLinearVelocity(PhysicsVec3{2.0f, 0.0f, 0.0f});
    // 25 steps of 0.01 s at 2 units a second cover 0.5, from x = 1 to 1.5, still short of the far
    // end at 2. Any pull from the joint here would show as a shortfall.
    Run(25);
    EXPECT_NEAR(1.5f, body->GetGlobalPose().position.x, 0.01f) << sprung;
    float farthest = 0.0f;
    for (int i = 0; i < 300; ++i)
    {
      Run(1);
      farthest = std::max(farthest, body->GetGlobalPose().position.x);
    }
    const float x = body->GetGlobalPose().position.x;
    if (sprung)
    {
      // A sprung end must give way visibly, beyond 2.05, yet still turn the body back before 3.
      // The rigid end below allows only 0.02 of overrun.
      EXPECT_GT(farthest, 2.05f);
      EXPECT_LT(farthest, 3.0f);
    }
    else
      EXPECT_LT(farthest, 2.02f);
    EXPECT_GE(x, 0.45f) << sprung;
    EXPECT_LE(x, 2.05f) << sprung;
    // The joint goes before its actor, since releasing the actor first would leave a broken joint
    // in the scene. The next pass then starts with nothing left over.
    scene->ReleaseJoint(*joint);
    scene->ReleaseActor(*body);
  }
}

TEST_F(PhysicsKitJoints, LockedJointHoldsUntilOverloadedThenBreaksOnce)
{
  BreakLog log;
  scene->SetUserNotify(&log);
  PhysicsActor* body = Body(PhysicsVec3{0.0f, 1.0f, 0.0f});
  PhysicsD6JointDesc desc;
  desc.actors[0] = body;
  // The second anchor is in world space and matches the body's starting centre, so the joint
  // begins with no error to correct.
  desc.localAnchor[1] = PhysicsVec3{0.0f, 1.0f, 0.0f};
  desc.xMotion = desc.yMotion = desc.zMotion = kPhysicsD6MotionLocked;
  desc.swing1Motion = desc.swing2Motion = desc.twistMotion = kPhysicsD6MotionLocked;
  desc.maxForce = 50.0f;
  PhysicsJoint* joint = scene->CreateJoint(desc);
  ASSERT_NE(nullptr, joint);
  // Carrying the weight alone, a force of about 10, stays well under the limit of 50, so nothing
  // may break yet.
  Run(50);
  EXPECT_NEAR(1.0f, body->GetGlobalPose().position.y, 0.01f);
  EXPECT_TRUE(log.impulses.empty());
  // Ten times the weight it carries: the joint gives.
  body->AddForce(PhysicsVec3{0.0f, -100.0f, 0.0f}, kPhysicsForce, true);
  Run(1);
  ASSERT_EQ(1u, log.impulses.size());
  EXPECT_EQ(joint, log.joints[0]);
  // The report is an impulse over one step: (100 + 10) * 0.01 = 1.1. The tolerance takes anything
  // from 0.1 to 2.1.
  EXPECT_NEAR(110.0f * kStep, log.impulses[0], 1.0f);
  // The log answered true, so the scene has already released the joint and the pointer must not be
  // used from here on.
  EXPECT_EQ(0u, scene->GetJointCount());
  Run(20);
  // Free fall for 0.2 s alone drops the body by about 0.2, so being under 0.9 shows that nothing
  // holds it any more.
  EXPECT_LT(body->GetGlobalPose().position.y, 0.9f);
  EXPECT_EQ(1u, log.impulses.size());
}

TEST_F(PhysicsKitJoints, BrokenJointStaysUntilReleasedWhenTheNotifyKeepsIt)
{
  BreakLog log;
  // Answering false leaves the broken joint to the caller, who must release it.
  log.release = false;
  scene->SetUserNotify(&log);
  PhysicsActor* body = Body(PhysicsVec3{1.0f, 0.0f, 0.0f});
  PhysicsRevoluteJointDesc desc = WorldHinge(body);
  desc.maxTorque = 0.5f;
  desc.flags = kPhysicsRevoluteLimitEnabled;
  PhysicsJoint* joint = scene->CreateJoint(desc);
  // Gravity on the arm is held by the limit: a torque of about 1 at the anchor.
  Run(5);
  // Several steps run after the break, and the joint must still be reported just once.
  ASSERT_EQ(1u, log.impulses.size());
  EXPECT_EQ(kPhysicsJointBroken, joint->GetState());
  // A broken joint can still be queried, but its angle reads 0.
  EXPECT_EQ(0.0f, joint->IsRevoluteJoint()->GetAngle());
  EXPECT_EQ(1u, scene->GetJointCount());
  scene->ReleaseJoint(*joint);
  EXPECT_EQ(0u, scene->GetJointCount());
}

TEST_F(PhysicsKitJoints, ReleasedActorLeavesItsJointsBrokenWithoutReport)
{
  BreakLog log;
  scene->SetUserNotify(&log);
  PhysicsActor* a = Body(PhysicsVec3{0.0f, 0.0f, 0.0f});
  PhysicsActor* b = Body(PhysicsVec3{1.0f, 0.0f, 0.0f});
  // The hinge's body-side anchor lands on the origin, which is the centre of a, so the default
  // second anchor fits there too.
  PhysicsRevoluteJointDesc desc = WorldHinge(b);
  desc.actors[1] = a;
  PhysicsJoint* joint = scene->CreateJoint(desc);
  ASSERT_NE(nullptr, joint);
  Run(2);
  scene->ReleaseActor(*a);
  // The joint outlives its actor: it turns broken, the released actor's slot becomes null and the
  // other slot keeps b.
  EXPECT_EQ(kPhysicsJointBroken, joint->GetState());
  EXPECT_EQ(nullptr, joint->GetActor(1));
  EXPECT_EQ(b, joint->GetActor(0));
  Run(10);
  EXPECT_TRUE(log.impulses.empty());
  // Loading a description into a broken joint keeps it broken.
  desc.actors[1] = nullptr;
  // The description still named the released actor, so that slot was cleared before loading it.
  // The load succeeds even though the joint stays broken.
  EXPECT_TRUE(joint->LoadFromDesc(desc));
  EXPECT_EQ(kPhysicsJointBroken, joint->GetState());
  scene->ReleaseJoint(*joint);
  scene->ReleaseActor(*b);
  // The SDK is released here rather than in TearDown so the block count can be read afterwards.
  // Clearing the pointer keeps TearDown from releasing it a second time.
  ReleasePhysicsSDK(*sdk);
  sdk = nullptr;
  EXPECT_EQ(0, allocator.live);
}

TEST_F(PhysicsKitJoints, RefusedDescriptionsMakeNoJoint)
{
  PhysicsActor* body = Body(PhysicsVec3{1.0f, 0.0f, 0.0f});
  PhysicsActor* wall = Box(PhysicsVec3{0.0f, 0.0f, 0.0f}, PhysicsVec3{0.1f, 0.1f, 0.1f}, false);
  PhysicsScene* other = CreateSteppedScene(*sdk, PhysicsVec3{});
  PhysicsActor* stranger = AddShapeActor(*other, PhysicsPose{}, kPhysicsShapeBox, PhysicsVec3{1, 1, 1}, nullptr);
  struct Case
  {
    const char* what;
    // Each edit spoils one thing in an otherwise valid hinge. The lambdas capture nothing, which
    // lets them convert to this plain function pointer, so the actors must come in as arguments.
    void (*edit)(PhysicsRevoluteJointDesc&, PhysicsActor* wall, PhysicsActor* stranger);
  };
  const Case cases[] = {
      {"world to world", [](PhysicsRevoluteJointDesc& d, PhysicsActor*, PhysicsActor*) { d.actors[0] = nullptr; }},
      {"static to world", [](PhysicsRevoluteJointDesc& d, PhysicsActor* w, PhysicsActor*) { d.actors[0] = w; }},
      {"same actor twice", [](PhysicsRevoluteJointDesc& d, PhysicsActor*, PhysicsActor*) { d.actors[1] = d.actors[0]; }},
      {"actor of another scene", [](PhysicsRevoluteJointDesc& d, PhysicsActor*, PhysicsActor* s) { d.actors[1] = s; }},
      {"zero axis", [](PhysicsRevoluteJointDesc& d, PhysicsActor*, PhysicsActor*) { d.localAxis[1] = PhysicsVec3{}; }},
      {"NaN anchor", [](PhysicsRevoluteJointDesc& d, PhysicsActor*, PhysicsActor*) { d.localAnchor[0].y = NAN; }},
      {"negative force", [](PhysicsRevoluteJointDesc& d, PhysicsActor*, PhysicsActor*) { d.maxForce = -1.0f; }},
      {"NaN torque", [](PhysicsRevoluteJointDesc& d, PhysicsActor*, PhysicsActor*) { d.maxTorque = NAN; }},
      {"limits reversed", [](PhysicsRevoluteJointDesc& d, PhysicsActor*, PhysicsActor*) { d.limit.low.value = 1.0f; }},
      {"negative spring", [](PhysicsRevoluteJointDesc& d, PhysicsActor*, PhysicsActor*) { d.spring.spring = -1.0f; }},
  };
  for (const Case& c : cases)
  {
    PhysicsRevoluteJointDesc desc = WorldHinge(body);
    c.edit(desc, wall, stranger);
    // Cleared for each case, so the comparison below demands exactly one error from this refusal.
    output.codes.clear();
    EXPECT_EQ(nullptr, scene->CreateJoint(desc)) << c.what;
    EXPECT_EQ(std::vector<int32_t>{kPhysicsErrorInvalidParameter}, output.codes) << c.what;
  }
  PhysicsD6JointDesc d6;
  d6.actors[0] = body;
  d6.twistMotion = 3;
  EXPECT_EQ(nullptr, scene->CreateJoint(d6));
  PhysicsDistanceJointDesc distance;
  distance.actors[0] = body;
  distance.maxDistance = -1.0f;
  EXPECT_EQ(nullptr, scene->CreateJoint(distance));
  // None of the refusals above may leave a joint registered in the scene.
  EXPECT_EQ(0u, scene->GetJointCount());
  // Plus infinity is a break limit, not a refusal.
  PhysicsRevoluteJointDesc unbreakable = WorldHinge(body);
  unbreakable.maxForce = INFINITY;
  EXPECT_NE(nullptr, scene->CreateJoint(unbreakable));
}

TEST_F(PhysicsKitJoints, ChainReplaysBitForBit)
{
  // Builds, steps and releases a whole chain in a scene of its own, so the second run inherits no
  // solver state from the first.
  auto run = [this](std::vector<PhysicsPose>& poses) {
    PhysicsScene* chainScene = CreateSteppedScene(*sdk, PhysicsVec3{0.0f, -10.0f, 0.0f});
    PhysicsActor* previous = nullptr;
    std::vector<PhysicsActor*> links;
    for (int i = 0; i < 5; ++i)
    {
      const PhysicsBodyDesc body;
      PhysicsPose pose;
      pose.position = PhysicsVec3{0.5f * float(i + 1), 0.0f, 0.1f * float(i)};
      PhysicsActor* link = AddShapeActor(*chainScene, pose, kPhysicsShapeBox, PhysicsVec3{0.2f, 0.05f, 0.05f}, &body);
      PhysicsRevoluteJointDesc desc = WorldHinge(link);
      // Neighbours meet halfway along x: link 1 at x = 1.0 has its anchor at 0.75, and so does
      // link 0 at 0.5 + 0.25. The first link has no previous one and hangs from the world at x =
      // 0.25.
      desc.localAnchor[0] = PhysicsVec3{-0.25f, 0.0f, 0.0f};
      desc.actors[1] = previous;
      desc.localAnchor[1] = previous != nullptr ? PhysicsVec3{0.25f, 0.0f, -0.1f} : PhysicsVec3{0.25f, 0.0f, 0.0f};
      EXPECT_NE(nullptr, chainScene->CreateJoint(desc));
      links.push_back(link);
      previous = link;
    }
    for (int i = 0; i < 120; ++i)
    {
      chainScene->Simulate(kStep);
      chainScene->FetchResults(true);
    }
    for (PhysicsActor* link : links)
      poses.push_back(link->GetGlobalPose());
    // The poses are copied out before this, because the links belong to the scene.
    sdk->ReleaseScene(*chainScene);
  };
  std::vector<PhysicsPose> first, second;
  run(first);
  run(second);
  ASSERT_EQ(5u, first.size());
  // Comparing bytes rather than values makes even a last-bit difference fail.
  EXPECT_EQ(0, std::memcmp(first.data(), second.data(), first.size() * sizeof(PhysicsPose)));
  // Shows that the chain really fell, since two chains that never moved would also match.
  EXPECT_LT(first.back().position.y, -0.5f);
}
