// The character controller through the player loop: what it climbs and what
// blocks it (stairs, ramps, a wall), landing, SimpleMove's speeds, its hit
// messages, the kit capsule's size and bounds, teleports, refusals and a
// replay that must repeat bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
void Box(PhysicsWorld& world, const char* name, const Vector3f& position, const Vector3f& size,
         const Quaternionf& rotation = Quaternionf::identity())
{
  GameObject& gameObject = world.AddGameObject(name, position);
  gameObject.QueryComponent<Transform>()->SetRotation(rotation);
  Add<BoxCollider>(gameObject).SetSize(size);
}

// Six steps of the riser from z = 2, each 0.5 deep, all reaching to z = 12.
void Stairs(PhysicsWorld& world, float riser)
{
  for (int i = 0; i < 6; ++i)
  {
    const float front = 2.0f + 0.5f * float(i), height = riser * float(i + 1);
    Box(world, "Step", Vector3f(0, height * 0.5f, (front + 12.0f) * 0.5f), Vector3f(4, height, 12.0f - front));
  }
}

void MarginedStairs(PhysicsWorld& world, float riser)
{
  GetPhysicsSDK()->SetParameter(kPhysicsSkinWidth, 0.05f);
  Stairs(world, riser);
}

// A slab whose top face rises along +z from the floor at z = 2.
void Ramp(PhysicsWorld& world, float degrees)
{
  const float a = degrees / 180.0f * 3.1415927f, length = 20.0f, thickness = 2.0f;
  const Vector3f along(0, std::sin(a), std::cos(a)), normal(0, std::cos(a), -std::sin(a));
  const Vector3f centre = Vector3f(0, 0, 2) + along * (length * 0.5f) - normal * (thickness * 0.5f);
  Box(world, "Ramp", centre, Vector3f(4, thickness, length), AxisAngleToQuaternion(Vector3f(1, 0, 0), -a));
}

void Wall(PhysicsWorld& world) { Box(world, "Wall", Vector3f(0, 2, 2.25f), Vector3f(20, 4, 0.5f)); }

CharacterController& Walker(PhysicsWorld& world, const Vector3f& position = Vector3f(0, 1.1f, 0))
{
  return Add<CharacterController>(world.AddGameObject("Walker", position));
}

// SimpleMove at the speed for the frames; the union of the flags seen.
int32_t Walk(PhysicsWorld& world, CharacterController& controller, const Vector3f& speed, int frames)
{
  int32_t seen = 0;
  for (int i = 0; i < frames; ++i)
  {
    controller.SimpleMove(speed);
    seen |= controller.GetCollisionFlags();
    world.Frame(world.FixedDelta());
  }
  return seen;
}

void Settle(PhysicsWorld& world, CharacterController& controller) { Walk(world, controller, Vector3f(0, 0, 0), 30); }
}

// With the Reset step offset (0.3) and slope limit (45), walking at 2 m/s
// for three seconds towards each obstacle.
TEST(CharacterController, ClimbsLowStepsAndGentleRampsAndIsStoppedByTheRest)
{
  const struct
  {
    const char* name;
    void (*build)(PhysicsWorld&);
    float slopeLimit;
    bool climbs;
    float minimumHeight;
  } kCases[] = {
    {"stairs 0.25", [](PhysicsWorld& w) { Stairs(w, 0.25f); }, 45, true, 1.5f + 1.0f},
    {"stairs 0.5", [](PhysicsWorld& w) { Stairs(w, 0.5f); }, 45, false, 0},
    // Boxes made with a collision margin have rounded edges (each world's
    // manager puts the margin back to 0.01).
    {"stairs 0.25, margin 0.05", [](PhysicsWorld& w) { MarginedStairs(w, 0.25f); }, 45, true, 1.5f + 1.0f},
    {"stairs 0.5, margin 0.05", [](PhysicsWorld& w) { MarginedStairs(w, 0.5f); }, 45, false, 0},
    {"ramp 30", [](PhysicsWorld& w) { Ramp(w, 30); }, 45, true, 2.0f},
    {"ramp 60", [](PhysicsWorld& w) { Ramp(w, 60); }, 45, false, 0},
  };
  for (const auto& row : kCases)
  {
    SCOPED_TRACE(row.name);
    PhysicsWorld world;
    AddFloor(world, 40);
    row.build(world);
    CharacterController& walker = Walker(world);
    walker.SetSlopeLimit(row.slopeLimit);
    Settle(world, walker);
    ASSERT_TRUE(walker.IsGrounded());
    const int32_t seen = Walk(world, walker, Vector3f(0, 0, 2), 150);
    const Vector3f at = TransformOf(walker).GetPosition();
    if (row.climbs)
    {
      EXPECT_GT(at.y, row.minimumHeight);
      EXPECT_GT(at.z, 4.0f);
    }
    else
    {
      EXPECT_NE(0, seen & CharacterController::kCollidedSides);
      EXPECT_LT(at.y, 1.2f);
      EXPECT_LT(at.z, 2.2f);
    }
    EXPECT_TRUE(walker.IsGrounded());
  }
}

TEST(CharacterController, SlidesAlongAWallAndItsVelocityIsTheDistanceMade)
{
  PhysicsWorld world;
  AddFloor(world, 40);
  Wall(world);
  CharacterController& walker = Walker(world);
  Settle(world, walker);
  const int32_t seen = Walk(world, walker, Vector3f(2, 0, 2), 100);
  EXPECT_NE(0, seen & CharacterController::kCollidedSides);
  const Vector3f at = TransformOf(walker).GetPosition();
  EXPECT_GT(at.x, 3.0f);
  EXPECT_LT(at.z, 2.0f - walker.GetRadius());
  EXPECT_NEAR(1.08f, at.y, 0.02f);
  // Pressed into the wall, the controller makes no way along z whatever it asks.
  EXPECT_NEAR(2.0f, walker.GetVelocity().x, 0.05f);
  EXPECT_NEAR(0.0f, walker.GetVelocity().z, 0.05f);
}

// Falling from 2 m: SimpleMove gathers the fall speed, the landing resets it
// and the probe script hears the floor.
TEST(CharacterController, LandsWithTheBelowFlagAndTellsTheScriptWhatItTouched)
{
  PhysicsWorld world;
  AddFloor(world, 40);
  CharacterController& walker = Walker(world, Vector3f(0, 3, 0));
  AddMessageProbe(walker.GetGameObject());
  walker.SimpleMove(Vector3f(0, 0, 0));
  EXPECT_FALSE(walker.IsGrounded());
  EXPECT_LT(walker.GetFallSpeed(), 0.0f);
  EXPECT_TRUE(PhysicsMessageLog().empty());
  Walk(world, walker, Vector3f(0, 0, 0), 60);
  EXPECT_EQ(CharacterController::kCollidedBelow, walker.GetCollisionFlags());
  EXPECT_EQ(0.0f, walker.GetFallSpeed());
  EXPECT_NEAR(1.08f, TransformOf(walker).GetPosition().y, 0.01f);
  ASSERT_FALSE(PhysicsMessageLog().empty());
  EXPECT_EQ("Walker OnControllerColliderHit no script object", PhysicsMessageLog()[0]);
}

// Grounded, the speed given is taken (x and z) and gravity pulls for one
// frame only; in the air the last grounded speed is kept whatever is given.
TEST(CharacterController, SimpleMoveKeepsTheGroundedSpeedInTheAir)
{
  PhysicsWorld world;
  Box(world, "Ledge", Vector3f(0, -0.5f, 0), Vector3f(4, 1, 4));
  CharacterController& walker = Walker(world);
  Settle(world, walker);
  const float y = TransformOf(walker).GetPosition().y;
  EXPECT_TRUE(walker.SimpleMove(Vector3f(1.5f, 7, 0)));
  world.Frame(world.FixedDelta());
  EXPECT_NEAR(1.5f, walker.GetVelocity().x, 1e-3f);
  EXPECT_EQ(y, TransformOf(walker).GetPosition().y);
  // Off the ledge at x = 2 (plus the radius) the controller falls, still at 1.5 m/s.
  Walk(world, walker, Vector3f(1.5f, 0, 0), 100);
  ASSERT_FALSE(walker.IsGrounded());
  EXPECT_FALSE(walker.SimpleMove(Vector3f(-5, 0, 3)));
  EXPECT_NEAR(1.5f, walker.GetVelocity().x, 1e-3f);
  EXPECT_NEAR(0.0f, walker.GetVelocity().z, 1e-6f);
  EXPECT_LT(walker.GetVelocity().y, -1.0f);
}

TEST(CharacterController, MovingTheTransformTeleportsTheControllerAndStopsTheFall)
{
  PhysicsWorld world;
  AddFloor(world, 40);
  CharacterController& walker = Walker(world, Vector3f(0, 10, 0));
  Walk(world, walker, Vector3f(0, 0, 0), 10);
  ASSERT_LT(walker.GetFallSpeed(), 0.0f);
  TransformOf(walker).SetPosition(Vector3f(5, 20, 0));
  EXPECT_EQ(0.0f, walker.GetFallSpeed());
  const PhysicsExtendedVec3 kit = walker.GetController()->GetPosition();
  EXPECT_EQ(5.0, kit.x);
  EXPECT_EQ(20.0, kit.y);
  // The move starts from there.
  walker.Move(Vector3f(0, -1, 0));
  EXPECT_FLOAT_EQ(19.0f, TransformOf(walker).GetPosition().y);
}

TEST(CharacterController, KitCapsuleSizeAndBoundsFollowTheScaledRadius)
{
  PhysicsWorld world;
  CharacterController& walker = Walker(world, Vector3f(0, 5, 0));
  // Added in context without bounds: radius 0.5, height 2.
  EXPECT_EQ(0.5f, walker.GetRadius());
  EXPECT_EQ(2.0f, walker.GetHeight());
  walker.Reset();
  walker.PostLoad(kPostLoadDefault);
  ASSERT_NE(nullptr, walker.GetController());
  EXPECT_EQ(0.3f, walker.GetController()->GetRadius());
  EXPECT_FLOAT_EQ(1.4f, walker.GetController()->GetHeight());

  // A tall capsule's bounds are still a cube of the radius times the largest scale.
  walker.SetHeight(4.0f);
  walker.SetRadius(0.5f);
  TransformOf(walker).SetLocalScale(Vector3f(1, 2, 1));
  // The radius takes the x and z scales, the height the y scale.
  EXPECT_EQ(0.5f, walker.GetController()->GetRadius());
  EXPECT_FLOAT_EQ(7.0f, walker.GetController()->GetHeight());
  const AABB bounds = walker.GetBounds();
  EXPECT_EQ(Vector3f(1, 1, 1), bounds.GetExtent());
  EXPECT_EQ(Vector3f(0, 5, 0), bounds.GetCenter());
}

// Controllers block each other but are never reported as hits.
TEST(CharacterController, AnotherControllerBlocksWithoutAHitMessage)
{
  PhysicsWorld world;
  CharacterController& walker = Walker(world, Vector3f(0, 5, 0));
  AddMessageProbe(walker.GetGameObject());
  Walker(world, Vector3f(0, 5, 3));
  EXPECT_EQ(CharacterController::kCollidedSides, walker.Move(Vector3f(0, 0, 5)));
  EXPECT_LT(TransformOf(walker).GetPosition().z, 2.0f);
  EXPECT_TRUE(PhysicsMessageLog().empty());
}

// The kit gets the limit as a cosine, never below 0.
TEST(CharacterController, SlopeLimitReachesTheKitAsAClampedCosine)
{
  PhysicsWorld world;
  CharacterController& walker = Walker(world);
  const struct
  {
    float degrees, cosine;
  } kLimits[] = {{45, 0.70710677f}, {0, 1}, {90, 0}, {120, 0}};
  for (const auto& row : kLimits)
  {
    walker.SetSlopeLimit(row.degrees);
    ASSERT_NE(nullptr, walker.GetController());
    EXPECT_NEAR(row.cosine, walker.GetController()->GetSlopeLimit(), 1e-7f) << row.degrees;
  }
}

// A script that disables the controller from its hit handler ends the move:
// the flags stay those of the move before.
TEST(CharacterController, DisablingFromTheHitHandlerEndsTheMoveUnrecorded)
{
  PhysicsWorld world;
  AddFloor(world, 40);
  Wall(world);
  CharacterController& walker = Walker(world);
  Settle(world, walker);
  ASSERT_EQ(CharacterController::kCollidedBelow, walker.GetCollisionFlags());
  PhysicsMessageProbe& probe = AddMessageProbe(walker.GetGameObject());
  probe.action = [&](PhysicsMessageProbe&, int32_t, MessageData&) { walker.SetEnabled(false); };
  EXPECT_NE(0, walker.Move(Vector3f(0, -0.1f, 5)));
  EXPECT_EQ(1u, PhysicsMessageLog().size());
  EXPECT_EQ(CharacterController::kCollidedBelow, walker.GetCollisionFlags());
  EXPECT_EQ(nullptr, walker.GetController());
  EXPECT_EQ(0, walker.Move(Vector3f(0, 0, 1)));
}

// Non-finite motion never reaches the kit: the controller keeps its place,
// flags, velocity and fall speed.
TEST(CharacterController, NonFiniteMotionIsRefused)
{
  PhysicsWorld world;
  AddFloor(world, 40);
  CharacterController& walker = Walker(world);
  Settle(world, walker);
  const Vector3f before = TransformOf(walker).GetPosition();
  const Vector3f velocity = walker.GetVelocity();
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  LogCapture log;
  EXPECT_EQ(CharacterController::kCollidedBelow, walker.Move(Vector3f(nan, 0, 0)));
  EXPECT_TRUE(walker.SimpleMove(Vector3f(0, 0, inf)));
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "is not finite"));
  EXPECT_EQ(before, TransformOf(walker).GetPosition());
  EXPECT_EQ(velocity, walker.GetVelocity());
  EXPECT_EQ(0.0f, walker.GetFallSpeed());
  const PhysicsExtendedVec3 kit = walker.GetController()->GetPosition();
  EXPECT_EQ(before.y, float(kit.y));
}

// Walking up the stairs and along the wall twice gives the same poses, bit for bit.
TEST(CharacterController, ReplaysAreBitIdentical)
{
  const auto run = [] {
    PhysicsWorld world;
    AddFloor(world, 40);
    Stairs(world, 0.25f);
    Box(world, "Wall", Vector3f(1.5f, 2, 4), Vector3f(0.5f, 4, 20));
    CharacterController& walker = Walker(world);
    std::vector<Vector3f> poses;
    for (int i = 0; i < 120; ++i)
    {
      walker.SimpleMove(Vector3f(1, 0, 2));
      world.Frame(world.FixedDelta());
      poses.push_back(TransformOf(walker).GetPosition());
    }
    return poses;
  };
  const std::vector<Vector3f> first = run(), second = run();
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i)
    ASSERT_EQ(0, std::memcmp(&first[i], &second[i], sizeof(Vector3f))) << i;
}
