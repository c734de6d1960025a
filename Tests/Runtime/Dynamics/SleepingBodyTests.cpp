// Sleeping bodies through the player loop: they wake when what held them
// goes (a floor disabled, moved, filtered out, a box below destroyed) and
// when they are teleported, so nothing is left hanging in mid-air.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
// Steps until every body sleeps.
void SettleAsleep(PhysicsWorld& world, const std::vector<Rigidbody*>& bodies)
{
  for (int step = 0; step < 600; ++step)
  {
    bool asleep = true;
    for (const Rigidbody* body : bodies)
      asleep = asleep && body->IsSleeping();
    if (asleep)
      return;
    world.FixedSteps(1);
  }
  FAIL() << "the bodies never fell asleep";
}

Rigidbody& AddBox(PhysicsWorld& world, const char* name, const Vector3f& position)
{
  Rigidbody& body = world.AddBody(name, position);
  Add<BoxCollider>(body.GetGameObject());
  return body;
}

// The upper floor's own layer, and a layer the boxes' layer ignores.
constexpr int32_t kFloorLayer = 8;
constexpr int32_t kIgnoredLayer = 9;

struct SupportCase
{
  const char* what;
  std::function<void(PhysicsWorld&, BoxCollider& floor, std::vector<Rigidbody*>& stack)> act;
  // Where the top box of the stack comes to rest.
  float topRestsAt;
};

// A stack of three boxes on a small floor, with a wide floor 2 m below to
// catch them: once the stack sleeps, its support goes and the boxes above
// land within 50 steps.
TEST(SleepingBody, AStackFallsWhenItsSupportGoes)
{
  const SupportCase cases[] = {
      {"the floor is disabled", [](PhysicsWorld&, BoxCollider& floor, std::vector<Rigidbody*>&) { floor.SetEnabled(false); }, 0.5f},
      {"the floor is moved down",
       [](PhysicsWorld&, BoxCollider& floor, std::vector<Rigidbody*>&) { TransformOf(floor).SetPosition(Vector3f(0, -2.5f, 0)); }, 0.5f},
      {"the floor moves to a layer the boxes ignore",
       [](PhysicsWorld&, BoxCollider& floor, std::vector<Rigidbody*>&) { floor.GetGameObject().SetLayer(kIgnoredLayer); }, 0.5f},
      {"the floor's layer stops colliding with the boxes'",
       [](PhysicsWorld& world, BoxCollider&, std::vector<Rigidbody*>&) { world.Manager().IgnoreLayerCollision(0, kFloorLayer, true); },
       0.5f},
      {"the floor and the bottom box ignore each other",
       [](PhysicsWorld& world, BoxCollider& floor, std::vector<Rigidbody*>& stack) {
         Collider* bottom = stack[0]->GetGameObject().QueryComponent<Collider>();
         world.Manager().IgnoreCollision(floor.GetShape(), bottom->GetShape(), true);
       },
       1.5f},
      {"the bottom box is destroyed",
       [](PhysicsWorld&, BoxCollider&, std::vector<Rigidbody*>& stack) {
         DestroyObjectImmediate(&stack[0]->GetGameObject());
         stack.erase(stack.begin());
       },
       1.5f},
  };
  for (const SupportCase& c : cases)
  {
    SCOPED_TRACE(c.what);
    PhysicsWorld world;
    BoxCollider& floor = AddFloor(world, 4);
    floor.GetGameObject().SetLayer(kFloorLayer);
    BoxCollider& lower = AddFloor(world, 20);
    TransformOf(lower).SetPosition(Vector3f(0, -2.5f, 0));
    world.Manager().IgnoreLayerCollision(0, kIgnoredLayer, true);
    std::vector<Rigidbody*> stack = {&AddBox(world, "Box0", Vector3f(0, 0.5f, 0)), &AddBox(world, "Box1", Vector3f(0, 1.5f, 0)),
                                     &AddBox(world, "Box2", Vector3f(0, 2.5f, 0))};
    SettleAsleep(world, stack);
    ASSERT_NEAR(2.5f, TransformOf(*stack.back()).GetPosition().y, 0.05f);

    c.act(world, floor, stack);
    world.FixedSteps(50);
    EXPECT_NEAR(c.topRestsAt, TransformOf(*stack.back()).GetPosition().y, 0.1f);
  }
}

// A sleeping box teleported up, by its transform or by its rigidbody, wakes
// and falls again; after one step its transform and its actor agree.
TEST(SleepingBody, ATeleportedSleepingBoxFallsAgain)
{
  const struct
  {
    const char* what;
    void (*teleport)(Rigidbody& box, const Vector3f& to);
  } cases[] = {
      {"Transform.position", [](Rigidbody& box, const Vector3f& to) { TransformOf(box).SetPosition(to); }},
      {"Rigidbody.position", [](Rigidbody& box, const Vector3f& to) { box.SetPosition(to); }},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    PhysicsWorld world;
    AddFloor(world);
    Rigidbody& box = AddBox(world, "Box", Vector3f(0, 0.5f, 0));
    SettleAsleep(world, {&box});

    c.teleport(box, Vector3f(0, 3, 0));
    world.FixedSteps(1);
    EXPECT_FALSE(box.IsSleeping());
    EXPECT_LT(ActorPosition(box).y, 3.0f);
    EXPECT_EQ(ActorPosition(box), TransformOf(box).GetPosition());
    world.FixedSteps(60);
    EXPECT_NEAR(0.5f, TransformOf(box).GetPosition().y, 0.05f);
  }
}

// Layers and ignored pairs hold per collider: the lower child of a body is
// filtered out against the floor and sinks through it until its upper
// sibling lands, while a one-collider control beside it rests on the floor.
TEST(SleepingBody, FiltersHoldForEachColliderOfABody)
{
  const struct
  {
    const char* what;
    bool ignorePair;
  } cases[] = {{"the lower child's layer ignores the floor's", false}, {"the lower child and the floor ignore each other", true}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    PhysicsWorld world;
    BoxCollider& floor = AddFloor(world);
    Rigidbody& body = world.AddBody("Body", Vector3f(0, 3, 0));
    GameObject& lowerChild = world.AddGameObject("Lower", Vector3f(0, 2, 0), &body.GetGameObject());
    BoxCollider& lower = Add<BoxCollider>(lowerChild);
    GameObject& upperChild = world.AddGameObject("Upper", Vector3f(0, 4, 0), &body.GetGameObject());
    Add<BoxCollider>(upperChild);
    Rigidbody& control = AddBox(world, "Control", Vector3f(5, 3, 0));
    if (c.ignorePair)
      world.Manager().IgnoreCollision(floor.GetShape(), lower.GetShape(), true);
    else
    {
      lowerChild.SetLayer(kIgnoredLayer);
      world.Manager().IgnoreLayerCollision(0, kIgnoredLayer, true);
    }
    world.FixedSteps(150);
    // The upper box's bottom, 0.5 above the body's origin, is on the floor.
    EXPECT_NEAR(-0.5f, TransformOf(body).GetPosition().y, 0.05f);
    EXPECT_NEAR(0.5f, TransformOf(control).GetPosition().y, 0.05f);
  }
}
}  // namespace

// Five aligned boxes stacked on a floor come to rest where they were put:
// nothing in the contacts pushes them sideways, so the stack stands
// straight and falls asleep with every box within 1 cm of its column, at
// either fixed step.
TEST(SleepingBody, AStackOfFiveAlignedBoxesSleepsWithoutDrifting)
{
  for (const float fixedDelta : {0.02f, 0.01f})
  {
    SCOPED_TRACE(fixedDelta);
    PhysicsWorld world(fixedDelta);
    AddFloor(world, 20);
    std::vector<Rigidbody*> stack;
    for (int i = 0; i < 5; ++i)
      stack.push_back(&AddBox(world, ("Box" + std::to_string(i)).c_str(), Vector3f(0, 0.5f + float(i), 0)));
    float drift = 0;
    for (int step = 0; step < 1200; ++step)
    {
      world.FixedSteps(1);
      bool asleep = true;
      for (const Rigidbody* body : stack)
      {
        const Vector3f p = TransformOf(*body).GetPosition();
        drift = std::max(drift, std::hypot(p.x, p.z));
        asleep = asleep && body->IsSleeping();
      }
      if (asleep)
        break;
    }
    for (const Rigidbody* body : stack)
      EXPECT_TRUE(body->IsSleeping());
    EXPECT_LT(drift, 0.01f);
    EXPECT_NEAR(4.5f, TransformOf(*stack.back()).GetPosition().y, 0.02f);
  }
}
