// The fixed step and what happens between steps, through the player loop on
// a test clock: write-back parents first and out of the colliders' sight,
// interpolation and extrapolation, sleeping and kinematic bodies, zero-time
// steps, and replay.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
constexpr float kStep = PhysicsWorld::kDefaultFixedDelta;

Transform& TransformOf(const Rigidbody& body) { return body.GetTransform(); }

TEST(PhysicsStep, ABodyFallsUnderGravityAndItsTransformIsWrittenAfterEachStep)
{
  PhysicsWorld world(kStep);
  Rigidbody& body = world.AddBody("Ball", Vector3f(0, 10, 0));
  ASSERT_NE(nullptr, body.GetActor());
  EXPECT_TRUE(body.IsInMainScene());
  // The actor has the object's pose from the start, before any step has run.
  EXPECT_EQ(Vector3f(0, 10, 0), ActorPosition(body));

  float lastY = 10;
  for (int i = 0; i < 10; ++i)
  {
    world.FixedSteps(1);
    const Vector3f written = TransformOf(body).GetPosition();
    // Compared without tolerance, since the transform is meant to receive the actor's position as
    // it is and not a value worked out again.
    EXPECT_EQ(ActorPosition(body), written) << i;
    EXPECT_LT(written.y, lastY) << i;
    lastY = written.y;
  }
  // About g t^2 / 2.
  const float t = 10 * kStep;
  // The kit moves the body in finite steps, so the fall only comes close to the closed formula and
  // needs a tolerance.
  EXPECT_NEAR(10 - 0.5f * 9.81f * t * t, lastY, 0.05f);
}

TEST(PhysicsStep, ParentsAreWrittenBeforeChildrenAndTheWritesReachNoCollider)
{
  PhysicsWorld world(kStep);
  Rigidbody& parent = world.AddBody("Parent", Vector3f(0, 5, 0));
  // The child hangs under the parent's object but has a body of its own, so a write to the
  // parent's transform would carry it along.
  Rigidbody& child = world.AddBody("Child", Vector3f(1, 5, 0), &parent.GetGameObject());
  world.AddColliderProbe(parent.GetGameObject());
  world.AddColliderProbe(child.GetGameObject());
  EXPECT_TRUE(parent.GetDepthListNode().IsInList());

  // A script's move reaches the collider; physics' own writes do not.
  world.MessageLog().clear();
  TransformOf(child).SetPosition(Vector3f(2, 5, 0));
  // Only the child was moved, so the parent's probe adds no entry.
  EXPECT_EQ(std::vector<std::string>{"Child 1"}, world.MessageLog());
  // Emptied so that whatever appears from here on can only come from the steps.
  world.MessageLog().clear();
  world.FixedSteps(3);
  EXPECT_TRUE(world.MessageLog().empty());
  // The messages must be on again once the steps are over, or a later move by a script would never
  // reach its collider.
  EXPECT_TRUE(world.Manager().GetColliderTransformMessagesEnabled());

  // Both fall freely: written parent first, the child keeps its own pose.
  EXPECT_EQ(ActorPosition(parent), TransformOf(parent).GetPosition());
  // Written before its parent, the child would be shifted again by the parent's write and no
  // longer match its actor.
  EXPECT_EQ(ActorPosition(child), TransformOf(child).GetPosition());
  // The x from the script's move survives the steps, so the move reached the actor as well as the
  // transform.
  EXPECT_FLOAT_EQ(2.0f, TransformOf(child).GetPosition().x);
}

TEST(PhysicsStep, AHierarchyDeeperThan62LevelsFilesTheBodyInTheLastList)
{
  PhysicsWorld world(kStep);
  GameObject* parent = nullptr;
  // Nests 64 objects, each under the one before, and the body goes below the last of them, beyond
  // the 62 levels.
  for (int depth = 0; depth < 64; ++depth)
    parent = &world.AddGameObject("Level", Vector3f(0, 0, 0), parent);
  LogCapture log;
  Rigidbody& body = world.AddBody("Deep", Vector3f(0, 3, 0), parent);
  const std::vector<std::string> messages = log.Take();
  // The number of messages is left open; only their text is fixed.
  ASSERT_FALSE(messages.empty());
  for (const std::string& message : messages)
    EXPECT_EQ("Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange", message);
  EXPECT_TRUE(body.GetDepthListNode().IsInList());
  // Being filed in the last list still has to mean being written back, however deep the body sits.
  world.FixedSteps(1);
  EXPECT_EQ(ActorPosition(body), TransformOf(body).GetPosition());
}

// Sleeping bodies and kinematic bodies with a move target are left alone.
TEST(PhysicsStep, SleepingAndKinematicTargetBodiesAreNotWritten)
{
  PhysicsWorld world(kStep);
  Rigidbody& sleeper = world.AddBody("Sleeper", Vector3f(0, 5, 0));
  Rigidbody& kinematic = world.AddBody("Kinematic", Vector3f(3, 5, 0));
  kinematic.SetIsKinematic(true);
  sleeper.Sleep();
  // Moving the transform of a kinematic body gives it a target to travel to in the next step, as
  // the assertion below confirms.
  TransformOf(kinematic).SetPosition(Vector3f(3, 6, 0));
  ASSERT_TRUE(kinematic.HasKinematicTarget());

  world.FixedSteps(2);
  EXPECT_TRUE(sleeper.IsSleeping());
  // Without sleep, two steps of gravity would have pulled it below 5.
  EXPECT_EQ(Vector3f(0, 5, 0), TransformOf(sleeper).GetPosition());
  EXPECT_EQ(Vector3f(0, 5, 0), ActorPosition(sleeper));
  EXPECT_EQ(Vector3f(3, 6, 0), TransformOf(kinematic).GetPosition());
  // The step drove the actor to the target at 6, while the transform kept the exact value the
  // script had set.
  EXPECT_NEAR(6.0f, ActorPosition(kinematic).y, 1e-5f);

  // A kinematic move by script clears the target: the step writes the pose.
  kinematic.MovePosition(Vector3f(3, 7, 0));
  world.FixedSteps(1);
  EXPECT_NEAR(7.0f, TransformOf(kinematic).GetPosition().y, 1e-5f);
}

TEST(PhysicsStep, ZeroTimeStepsMoveNothingAndWriteNothing)
{
  PhysicsWorld world(kStep);
  Rigidbody& body = world.AddBody("Ball", Vector3f(0, 5, 0));
  world.AddColliderProbe(body.GetGameObject());
  world.FixedSteps(1);
  // Taken after one real step, so the body already has some speed and would visibly move if a
  // zero-time step advanced it.
  const Vector3f before = TransformOf(body).GetPosition();
  world.Time().SetTimeScale(0);
  world.MessageLog().clear();
  for (int i = 0; i < 5; ++i)
    world.Frame(kStep);
  EXPECT_EQ(before, TransformOf(body).GetPosition());
  EXPECT_EQ(before, ActorPosition(body));
  world.Time().SetTimeScale(1);
  world.FixedSteps(1);
  // Falling goes on once time runs again, so the pause did not leave the body stuck.
  EXPECT_LT(TransformOf(body).GetPosition().y, before.y);
}

TEST(PhysicsStep, AFrameWithSeveralFixedStepsWritesAfterEachOfThem)
{
  PhysicsWorld world(kStep);
  Rigidbody& body = world.AddBody("Ball", Vector3f(0, 5, 0));
  world.FixedSteps(1);
  const float y0 = TransformOf(body).GetPosition().y;
  // Three steps due in one frame: the same fall as three frames of one.
  world.Frame(3 * kStep);
  const float afterOneFrame = TransformOf(body).GetPosition().y;

  PhysicsWorld again(kStep);
  Rigidbody& twin = again.AddBody("Ball", Vector3f(0, 5, 0));
  // One step and then three at once make four in the first world, so the twin takes four single
  // steps.
  again.FixedSteps(4);
  // Exact equality holds only if each of the three steps used the full fixed delta, and not one
  // longer step in their place.
  EXPECT_EQ(TransformOf(twin).GetPosition().y, afterOneFrame);
  EXPECT_LT(afterOneFrame, y0);
}

// --- Interpolation ------------------------------------------------------------------

struct InterpolationCase
{
  const char* what;
  uint8_t mode;
  // Time since the last fixed step, in steps, and whether the fixed step
  // is then made shorter than that time.
  float elapsedSteps;
  // Needed because a longer frame would run a further fixed step. Shortening the step afterwards
  // gets the elapsed time above it without moving the body.
  bool elapsedAboveAStep;
  // Interpolation: the share of the way from the pose before the last step
  // to the pose after it.
  float t;
};

TEST(PhysicsStep, InterpolationAndExtrapolationPlaceTheBodyBetweenSteps)
{
  // For extrapolation t plays no part: the expected pose is worked out from the velocity, so the
  // column just holds 0.
  const InterpolationCase cases[] = {
      {"interpolate, elapsed 0", Rigidbody::kInterpolate, 0.0f, false, 0.0f},
      {"interpolate, half a step", Rigidbody::kInterpolate, 0.5f, false, 0.5f},
      {"interpolate, elapsed above a step", Rigidbody::kInterpolate, 0.5f, true, 1.0f},
      {"extrapolate, elapsed 0", Rigidbody::kExtrapolate, 0.0f, false, 0.0f},
      {"extrapolate, half a step", Rigidbody::kExtrapolate, 0.5f, false, 0.0f},
      {"extrapolate, elapsed above a step", Rigidbody::kExtrapolate, 0.5f, true, 0.0f},
  };
  for (const InterpolationCase& c : cases)
  {
    // A new world for each case, since some cases change the fixed delta.
    PhysicsWorld world(kStep);
    Rigidbody& body = world.AddBody("Ball", Vector3f(0, 5, 0));
    body.SetInterpolation(c.mode);
    ASSERT_NE(nullptr, body.GetInterpolationNode()) << c.what;
    body.SetVelocity(Vector3f(1, 0, 0));
    world.FixedSteps(2);
    // The poses after the second and third step are the two ends that interpolation blends
    // between.
    const Vector3f before = ActorPosition(body);
    world.FixedSteps(1);
    const Vector3f after = ActorPosition(body);
    const Vector3f velocity = body.GetVelocity();
    const float elapsed = c.elapsedSteps * kStep;
    // A frame that reaches no further step: only the interpolation moves it.
    if (elapsed > 0.0f)
      world.Frame(elapsed);
    if (c.elapsedAboveAStep)
    {
      // With half a step elapsed, the new delta is an eighth of the old one. Elapsed time over
      // delta is then 4, which interpolation has to limit to 1.
      world.Time().SetFixedDeltaTime(elapsed / 4);
      // Called directly to place the body again with the new delta; another frame could run steps
      // and change the poses.
      world.Manager().AfterFixedSteps();
    }
    // Interpolation lags behind and shows a pose between the last two steps; extrapolation runs
    // ahead from the last one at its velocity, without adding gravity, and is not limited to one
    // step.
    const Vector3f expected = c.mode == Rigidbody::kInterpolate ? LerpVector3f(before, after, c.t) : after + velocity * elapsed;
    const Vector3f shown = TransformOf(body).GetPosition();
    EXPECT_NEAR(expected.x, shown.x, 1e-5f) << c.what;
    EXPECT_NEAR(expected.y, shown.y, 1e-5f) << c.what;
    // Only the transform is moved for display. If the actor moved too, the next step would start
    // from the wrong place.
    EXPECT_EQ(after, ActorPosition(body)) << c.what;
  }
}

TEST(PhysicsStep, ATeleportSkipsOneInterpolationAndItResumesAfterTheNextStep)
{
  PhysicsWorld world(kStep);
  Rigidbody& body = world.AddBody("Ball", Vector3f(0, 5, 0));
  body.SetInterpolation(Rigidbody::kInterpolate);
  world.FixedSteps(2);
  body.SetPosition(Vector3f(4, 5, 0));
  // The mark makes the next interpolation pass the body over; without it the body would be drawn
  // somewhere between the old pose and the new one.
  EXPECT_EQ(1, body.GetInterpolationNode()->skip);
  const Vector3f shownBefore = TransformOf(body).GetPosition();
  // No time passes, so no fixed step is due and nothing but the interpolation could move the body.
  world.Frame(0.0);
  EXPECT_EQ(shownBefore, TransformOf(body).GetPosition()) << "left out of this frame's interpolation";
  world.FixedSteps(1);
  EXPECT_EQ(0, body.GetInterpolationNode()->skip);
  // Right after a step the pose shown is the one before that step. Reading 4 therefore means the
  // blend starts at the new place and not at the old x = 0.
  EXPECT_NEAR(4.0f, TransformOf(body).GetPosition().x, 1e-5f);
}

// --- Replay ----------------------------------------------------------------------------

std::vector<float> RunScene()
{
  // Each run builds its own world, so nothing is carried over from the one before.
  PhysicsWorld world(kStep);
  std::vector<Rigidbody*> bodies;
  for (int i = 0; i < 50; ++i)
  {
    // Spreads the bodies over a grid seven wide, each half a unit higher than the last: body 9
    // starts at (2, 6.5, 1).
    Rigidbody& body = world.AddBody("Body", Vector3f(float(i % 7), 2.0f + float(i) * 0.5f, float(i / 7)));
    body.SetVelocity(Vector3f(0.1f * float(i % 3), 0, -0.05f * float(i % 5)));
    body.SetAngularVelocity(Vector3f(0.3f, 0.01f * float(i), 0));
    bodies.push_back(&body);
  }
  // Uneven frame times make the number of fixed steps vary from frame to frame, so the loop's
  // bookkeeping of leftover time is replayed as well.
  for (int frame = 0; frame < 40; ++frame)
    world.Frame(frame % 3 == 0 ? 0.033 : 0.017);
  std::vector<float> out;
  // Read in order of creation, seven floats for each body, so equal indices in two runs mean the
  // same value of the same body.
  for (Rigidbody* body : bodies)
  {
    const Vector3f p = TransformOf(*body).GetPosition();
    const Quaternionf q = TransformOf(*body).GetRotation();
    out.insert(out.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
  }
  return out;
}

TEST(PhysicsStep, ReplayingASceneOf50BodiesGivesBitIdenticalTransforms)
{
  const std::vector<float> first = RunScene();
  const std::vector<float> second = RunScene();
  // Must come first: the comparison below takes its length from the first run and would read past
  // the end of a shorter second one.
  ASSERT_EQ(first.size(), second.size());
  // Compares the bits and not the values, so even 0 and -0 would count as a difference.
  EXPECT_EQ(0, std::memcmp(first.data(), second.data(), first.size() * sizeof(float)));
}
}
