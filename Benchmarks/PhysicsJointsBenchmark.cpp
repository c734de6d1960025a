// One simulation step of hanging hinge chains (ten links each, every joint
// breakable), through the physics kit and through Bullet used directly with
// the same six-axis spring constraints and Bullet's own breaking threshold,
// so the difference is the kit's joint work: frame upkeep, feedback reads and
// the force and torque break checks Bullet's single threshold cannot make.
// And one step of hanging ragdoll chains (ball joints with a swing cone and a
// twist range, driven towards rest): the kit's six-axis joint with its cone
// limit and drive impulses, beside Bullet's own cone-twist constraint with
// its motor.
#include <benchmark/benchmark.h>

#include <BulletDynamics/ConstraintSolver/btConeTwistConstraint.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <btBulletDynamicsCommon.h>
#include <cstdlib>
#include <vector>
#include "Benchmarks/PhysicsKitBenchmarkSupport.h"
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Tests/Support/PhysicsKitScenes.h"
#include "Tests/Support/RawBulletWorld.h"

namespace
{
// Times the same joint chains on two physics paths, with one pair of functions for hinges and one
// for ragdoll joints. Each function builds its chains first, from the pivot outwards, because the
// first link is pinned to a point in the world and each later link to the one before it. The timed
// loop then only steps the world, and the chains' motion carries over between iterations. The kit
// functions leave stepping and teardown to SleeplessKitScene, while the Bullet functions own their
// objects through raw pointers and free them themselves.
constexpr float kStep = 1.0f / 60.0f;
constexpr int32_t kSolverIterations = 4;
// Chain counts come from the integer division joints / kLinks, so 100 joints give 10 chains. The
// joint count must be a multiple of ten: 105 would still build 100 joints, yet the throughput
// figure would count 105.
constexpr int32_t kLinks = 10;
// Spacing and anchors both derive from this length, so neighbouring anchors meet: link 0 sits at x
// = 0.25 with its far anchor at 0.5, which is also link 1's near anchor, 0.75 - 0.25.
constexpr float kLinkLength = 0.5f;

// Link i of a chain along x from the chain's pivot; chains stand 1 apart in z.
btVector3 LinkPosition(int32_t chain, int32_t link) { return btVector3(kLinkLength * (float(link) + 0.5f), 0.0f, float(chain)); }

void KitJointStep(benchmark::State& state)
{
  const int32_t joints = int32_t(state.range(0));
  SleeplessKitScene kit;
  PhysicsScene* scene = kit.scene;
  PhysicsBodyDesc body;
  body.solverIterationCount = kSolverIterations;
  for (int32_t chain = 0; chain < joints / kLinks; ++chain)
  {
    PhysicsActor* previous = nullptr;
    for (int32_t link = 0; link < kLinks; ++link)
    {
      const btVector3 p = LinkPosition(chain, link);
      PhysicsPose pose;
      pose.position = PhysicsVec3{p.x(), p.y(), p.z()};
      PhysicsActor* actor = AddShapeActor(*scene, pose, kPhysicsShapeBox, PhysicsVec3{0.2f, 0.05f, 0.05f}, &body);
      PhysicsRevoluteJointDesc desc;
      desc.actors[0] = actor;
      desc.actors[1] = previous;
      desc.localAnchor[0] = PhysicsVec3{-0.5f * kLinkLength, 0, 0};
      // Without a previous link the second anchor is a world position, the chain's pivot at (0, 0,
      // chain), where the first link's own anchor already lies. The joint therefore starts with no
      // error to correct.
      desc.localAnchor[1] = previous != nullptr ? PhysicsVec3{0.5f * kLinkLength, 0, 0} : PhysicsVec3{0, 0, float(chain)};
      desc.maxForce = desc.maxTorque = 1e6f;
      scene->CreateJoint(desc);
      previous = actor;
    }
  }
  kit.Run(state, kStep, joints);
}

void BulletJointStep(benchmark::State& state)
{
  const int32_t joints = int32_t(state.range(0));
  RawBulletWorld raw;
  btDiscreteDynamicsWorld& world = raw.world;
  world.getSolverInfo().m_numIterations = kSolverIterations;
  btBoxShape box(btVector3(0.2f, 0.05f, 0.05f));
  btVector3 inertia;
  box.calculateLocalInertia(1.0f, inertia);
  std::vector<btDefaultMotionState*> motions;
  std::vector<btRigidBody*> bodies;
  std::vector<btTypedConstraint*> constraints;
  // The first column is what the frame's x axis turns into, here (0, 0, -1). The same matrix goes
  // into both frames of a joint, so the links start at zero angle to each other.
  const btMatrix3x3 axes(0, 0, 1, 0, 1, 0, -1, 0, 0);  // x along the hinge axis (z)
  for (int32_t chain = 0; chain < joints / kLinks; ++chain)
  {
    btRigidBody* previous = nullptr;
    for (int32_t link = 0; link < kLinks; ++link)
    {
      motions.push_back(new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), LinkPosition(chain, link))));
      btRigidBody::btRigidBodyConstructionInfo info(1.0f, motions.back(), &box, inertia);
      info.m_angularDamping = 0.05f;
      // Bullet counts a body towards sleep only while its speed is below the threshold, and no
      // speed is below zero, so later iterations keep simulating every link.
      info.m_linearSleepingThreshold = 0.0f;
      info.m_angularSleepingThreshold = 0.0f;
      btRigidBody* body = new btRigidBody(info);
      bodies.push_back(body);
      world.addRigidBody(body);
      const btTransform inBody(axes, btVector3(-0.5f * kLinkLength, 0, 0));
      const btTransform inPrevious(axes, previous != nullptr ? btVector3(0.5f * kLinkLength, 0, 0) : btVector3(0, 0, float(chain)));
      // The earlier link is body A and the new one body B, with the frames in that order. For the
      // first link, body A is Bullet's shared fixed body at the origin, so inPrevious is then a
      // world pose.
      btGeneric6DofSpring2Constraint* c =
          new btGeneric6DofSpring2Constraint(previous != nullptr ? *previous : btTypedConstraint::getFixedBody(), *body, inPrevious, inBody, RO_XYZ);
      c->setLinearLowerLimit(btVector3(0, 0, 0));
      c->setLinearUpperLimit(btVector3(0, 0, 0));
      // Bullet reads a lower limit above the upper one as a free axis and equal limits as a locked
      // one. So 1 to -1 frees the turn about the hinge axis, and 0 to 0 locks the other two
      // angles.
      c->setAngularLowerLimit(btVector3(1, 0, 0));
      c->setAngularUpperLimit(btVector3(-1, 0, 0));
      // Bullet compares an impulse, not a force, so the kit's force limit is multiplied by the
      // step: 1e6 / 60 is about 16667.
      c->setBreakingImpulseThreshold(1e6f * kStep);
      world.addConstraint(c, true);
      constraints.push_back(c);
      previous = body;
    }
  }
  // Zero substeps makes Bullet advance by exactly kStep in one step per call, rather than
  // splitting time into fixed substeps.
  for (auto _ : state)
    world.stepSimulation(kStep, 0);
  state.SetItemsProcessed(state.iterations() * joints);
  // Constraints go first because they hold references to their bodies, and removing one also
  // updates both bodies. Each motion state goes after the body that points to it.
  for (btTypedConstraint* c : constraints)
  {
    world.removeConstraint(c);
    delete c;
  }
  for (size_t i = 0; i < bodies.size(); ++i)
  {
    world.removeRigidBody(bodies[i]);
    delete bodies[i];
    delete motions[i];
  }
}

// The ragdoll's limits: swing half-angles 0.6 and 0.4, twist -0.3 to 0.5.
void KitRagdollStep(benchmark::State& state)
{
  const int32_t joints = int32_t(state.range(0));
  SleeplessKitScene kit;
  PhysicsScene* scene = kit.scene;
  PhysicsBodyDesc body;
  body.solverIterationCount = kSolverIterations;
  for (int32_t chain = 0; chain < joints / kLinks; ++chain)
  {
    PhysicsActor* previous = nullptr;
    for (int32_t link = 0; link < kLinks; ++link)
    {
      const btVector3 p = LinkPosition(chain, link);
      PhysicsPose pose;
      pose.position = PhysicsVec3{p.x(), p.y(), p.z()};
      PhysicsActor* actor = AddShapeActor(*scene, pose, kPhysicsShapeBox, PhysicsVec3{0.2f, 0.05f, 0.05f}, &body);
      PhysicsD6JointDesc desc;
      desc.actors[0] = actor;
      desc.actors[1] = previous;
      desc.localAxis[0] = desc.localAxis[1] = PhysicsVec3{1, 0, 0};
      desc.localNormal[0] = desc.localNormal[1] = PhysicsVec3{0, 1, 0};
      desc.localAnchor[0] = PhysicsVec3{-0.5f * kLinkLength, 0, 0};
      desc.localAnchor[1] = previous != nullptr ? PhysicsVec3{0.5f * kLinkLength, 0, 0} : PhysicsVec3{0, 0, float(chain)};
      desc.xMotion = desc.yMotion = desc.zMotion = kPhysicsD6MotionLocked;
      desc.swing1Motion = desc.swing2Motion = desc.twistMotion = kPhysicsD6MotionLimited;
      desc.swing1Limit.value = 0.6f;
      desc.swing2Limit.value = 0.4f;
      desc.twistLimitLow.value = -0.3f;
      desc.twistLimitHigh.value = 0.5f;
      desc.slerpDrive = PhysicsJointDriveDesc{kPhysicsD6DrivePosition, 5.0f, 0.5f, 10.0f};
      desc.flags = kPhysicsD6SlerpDrive;
      scene->CreateJoint(desc);
      previous = actor;
    }
  }
  kit.Run(state, kStep, joints);
}

void BulletConeTwistStep(benchmark::State& state)
{
  const int32_t joints = int32_t(state.range(0));
  RawBulletWorld raw;
  btDiscreteDynamicsWorld& world = raw.world;
  world.getSolverInfo().m_numIterations = kSolverIterations;
  btBoxShape box(btVector3(0.2f, 0.05f, 0.05f));
  btVector3 inertia;
  box.calculateLocalInertia(1.0f, inertia);
  std::vector<btDefaultMotionState*> motions;
  std::vector<btRigidBody*> bodies;
  std::vector<btTypedConstraint*> constraints;
  for (int32_t chain = 0; chain < joints / kLinks; ++chain)
  {
    btRigidBody* previous = nullptr;
    for (int32_t link = 0; link < kLinks; ++link)
    {
      motions.push_back(new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), LinkPosition(chain, link))));
      btRigidBody::btRigidBodyConstructionInfo info(1.0f, motions.back(), &box, inertia);
      info.m_linearSleepingThreshold = 0.0f;
      info.m_angularSleepingThreshold = 0.0f;
      btRigidBody* body = new btRigidBody(info);
      bodies.push_back(body);
      world.addRigidBody(body);
      const btTransform inBody(btMatrix3x3::getIdentity(), btVector3(-0.5f * kLinkLength, 0, 0));
      const btTransform inPrevious(btMatrix3x3::getIdentity(),
                                   previous != nullptr ? btVector3(0.5f * kLinkLength, 0, 0) : btVector3(0, 0, float(chain)));
      btConeTwistConstraint* c =
          new btConeTwistConstraint(previous != nullptr ? *previous : btTypedConstraint::getFixedBody(), *body, inPrevious, inBody);
      // Bullet takes two swing spans and then a twist span that is symmetric about zero. The kit's
      // twist from -0.3 to 0.5 is 0.8 wide, so 0.4 to each side keeps the width but not the
      // centre.
      c->setLimit(0.4f, 0.6f, 0.4f);
      // This limit is an impulse per step, so a force of 10 becomes 10 / 60, about 0.167.
      c->setMaxMotorImpulse(10.0f * kStep);
      c->setMotorTarget(btQuaternion::getIdentity());
      c->enableMotor(true);
      world.addConstraint(c, true);
      constraints.push_back(c);
      previous = body;
    }
  }
  for (auto _ : state)
    world.stepSimulation(kStep, 0);
  state.SetItemsProcessed(state.iterations() * joints);
  for (btTypedConstraint* c : constraints)
  {
    world.removeConstraint(c);
    delete c;
  }
  for (size_t i = 0; i < bodies.size(); ++i)
  {
    world.removeRigidBody(bodies[i]);
    delete bodies[i];
    delete motions[i];
  }
}
}

BENCHMARK(KitJointStep)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BulletJointStep)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(KitRagdollStep)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BulletConeTwistStep)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
