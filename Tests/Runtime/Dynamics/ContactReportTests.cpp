// Contact, trigger and joint-break messages: whole scenes through the player
// loop, and hand-built records for what a discrete step cannot produce
// (a pair that starts and ends within one step) or what scripts do to
// objects between queueing and sending.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsReports.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
using Lines = std::vector<std::string>;

BoxCollider& TriggerVolume(PhysicsWorld& world, const Vector3f& position)
{
  GameObject& volume = world.AddGameObject("Volume", position);
  BoxCollider& box = Add<BoxCollider>(volume);
  box.SetSize(Vector3f(4, 1, 4));
  box.SetIsTrigger(true);
  return box;
}

// The lines of the log that name the message, in order.
Lines LinesWith(const char* message)
{
  Lines lines;
  for (const std::string& line : PhysicsMessageLog())
  {
    if (line.find(message) != std::string::npos)
      lines.push_back(line);
  }
  return lines;
}

// Frames until the log holds a line, at most the given number.
bool StepUntilLogged(PhysicsWorld& world, const std::string& line, int32_t maxSteps)
{
  for (int32_t i = 0; i < maxSteps; ++i)
  {
    for (const std::string& logged : PhysicsMessageLog())
    {
      if (logged == line)
        return true;
    }
    world.FixedSteps(1);
  }
  return false;
}

// A falling box hits the floor, whose script hears the enter; lifted away,
// the floor hears the exit. The floor was made first, so it is side A.
TEST(ContactReports, ABoxLandingOnAndLiftedOffAFloorGivesItsScriptEnterThenExit)
{
  PhysicsWorld world;
  BoxCollider& floor = AddFloor(world);
  AddMessageProbe(floor.GetGameObject(), 2);
  Rigidbody& crate = world.AddBody("Crate", Vector3f(0, 2, 0));
  Add<BoxCollider>(crate.GetGameObject());

  ASSERT_TRUE(StepUntilLogged(world, "Floor OnCollisionEnter side 0 Crate", 100));
  world.FixedSteps(20);
  EXPECT_TRUE(LinesWith("OnCollisionStay").empty());
  EXPECT_TRUE(LinesWith("OnCollisionExit").empty());

  TransformOf(crate).SetPosition(Vector3f(0, 10, 0));
  crate.SetVelocity(Vector3f(0, 0, 0));
  world.FixedSteps(1);
  EXPECT_EQ((Lines{"Floor OnCollisionEnter side 0 Crate", "Floor OnCollisionExit side 0 Crate"}), PhysicsMessageLog());
}

// A ball falls through a trigger volume: the volume hears enter, stay while
// the ball is inside, and exit; the ball's own script hears the same with
// the volume as argument, after the volume each time.
TEST(ContactReports, ABallFallingThroughATriggerVolumeEntersStaysAndLeaves)
{
  PhysicsWorld world;
  AddMessageProbe(TriggerVolume(world, Vector3f(0, 3, 0)).GetGameObject());
  Rigidbody& ball = world.AddBody("Ball", Vector3f(0, 5, 0));
  Add<SphereCollider>(ball.GetGameObject());
  AddMessageProbe(ball.GetGameObject());

  ASSERT_TRUE(StepUntilLogged(world, "Volume OnTriggerExit Ball", 200));
  const Lines volume = LinesWith("Volume OnTrigger");
  ASSERT_GE(volume.size(), 3u);
  EXPECT_EQ("Volume OnTriggerEnter Ball", volume.front());
  EXPECT_EQ("Volume OnTriggerStay Ball", volume[1]);
  EXPECT_EQ("Volume OnTriggerExit Ball", volume.back());
  const Lines& log = PhysicsMessageLog();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ("Ball OnTriggerEnter Volume", log[1]);
  EXPECT_EQ("Ball OnTriggerExit Volume", log.back());
}

// Who hears a trigger: the trigger's game object gets the entering collider,
// and the other side is its rigidbody's game object when it has one (not a
// child's), else the static collider's own.
TEST(ContactReports, TriggerReceiversAreTheTriggerAndTheOtherSidesBodyOrStaticCollider)
{
  PhysicsWorld world;
  BoxCollider& trigger = TriggerVolume(world, Vector3f(0, 0, 0));
  AddMessageProbe(trigger.GetGameObject());
  Rigidbody& body = world.AddBody("Body", Vector3f(10, 0, 0));
  body.SetUseGravity(false);
  AddMessageProbe(body.GetGameObject());
  GameObject& child = world.AddGameObject("Child", Vector3f(10, 0, 0), &body.GetGameObject());
  Add<SphereCollider>(child);
  AddMessageProbe(child);
  GameObject& wall = world.AddGameObject("Wall", Vector3f(-10, 0, 0));
  Add<BoxCollider>(wall);
  AddMessageProbe(wall);

  TransformOf(body).SetPosition(Vector3f(0, 0, 0));
  world.FixedSteps(1);
  EXPECT_EQ((Lines{"Volume OnTriggerEnter Child", "Body OnTriggerEnter Volume"}), PhysicsMessageLog());

  // A static collider only meets a trigger that moves: the trigger rides a body.
  PhysicsMessageLog().clear();
  TransformOf(body).SetPosition(Vector3f(10, 0, 0));
  Rigidbody& carrier = world.AddBody("Carrier", Vector3f(-10, 5, 0));
  carrier.SetUseGravity(false);
  BoxCollider& moving = Add<BoxCollider>(carrier.GetGameObject());
  moving.SetIsTrigger(true);
  AddMessageProbe(carrier.GetGameObject());
  TransformOf(carrier).SetPosition(Vector3f(-10, 0, 0));
  world.FixedSteps(1);
  EXPECT_EQ((Lines{"Volume OnTriggerExit Child", "Body OnTriggerExit Volume", "Carrier OnTriggerEnter Wall", "Wall OnTriggerEnter Carrier"}),
            PhysicsMessageLog());
}

// Two triggers that overlap report nothing to each other.
TEST(ContactReports, TwoTriggersDoNotReportEachOther)
{
  PhysicsWorld world;
  AddMessageProbe(TriggerVolume(world, Vector3f(0, 0, 0)).GetGameObject());
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 0.2f, 0));
  body.SetUseGravity(false);
  Add<BoxCollider>(body.GetGameObject()).SetIsTrigger(true);
  AddMessageProbe(body.GetGameObject());
  world.FixedSteps(3);
  EXPECT_TRUE(PhysicsMessageLog().empty());
}

// Stay messages come only when a side asks for them: a body that handles
// enter and exit alone, resting on a floor that asks for nothing, hears enter
// and never stay; once the floor asks for stay, both hear it.
TEST(ContactReports, StayComesOnlyWhenEitherSideAsksForIt)
{
  PhysicsWorld world;
  BoxCollider& floor = AddFloor(world);
  PhysicsMessageProbe& floorProbe = AddMessageProbe(floor.GetGameObject());
  Rigidbody& crate = world.AddBody("Crate", Vector3f(0, 0.6f, 0));
  Add<BoxCollider>(crate.GetGameObject());
  AddMessageProbe(crate.GetGameObject(), 2);

  world.FixedSteps(30);
  EXPECT_EQ((Lines{"Floor OnCollisionEnter side 0 Crate", "Crate OnCollisionEnter side 1 Floor"}), PhysicsMessageLog());

  floorProbe.SetMessageFlags(1);
  world.FixedSteps(1);
  EXPECT_EQ((Lines{"Floor OnCollisionStay side 0 Crate", "Crate OnCollisionStay side 1 Floor"}), LinesWith("Stay"));
}

// What each side sees of a record, and the send order of a record that
// starts and ends within one step.
TEST(ContactReports, EachSideSeesTheOtherBodyItsVelocityAndNormalsFromItsOwnSide)
{
  PhysicsWorld world;
  Rigidbody& a = world.AddBody("A", Vector3f(0, 0, 0));
  BoxCollider& colliderA = Add<BoxCollider>(a.GetGameObject());
  Rigidbody& b = world.AddBody("B", Vector3f(5, 0, 0));
  BoxCollider& colliderB = Add<BoxCollider>(b.GetGameObject());
  struct Seen
  {
    int32_t side;
    int32_t rigidbodyID;
    Vector3f relativeVelocity;
    int32_t thisColliderID;
    Vector3f normal;
  };
  std::vector<Seen> seen;
  for (Rigidbody* body : {&a, &b})
    AddMessageProbe(body->GetGameObject()).action = [&](PhysicsMessageProbe&, int32_t, MessageData& data) {
      const Collision& record = *reinterpret_cast<const Collision*>(data.data);
      const CollisionView view = GetCollisionView(record);
      const ContactPoint contact = GetContactView(record, 0);
      seen.push_back(Seen{record.receiverSide, view.rigidbodyID, view.relativeVelocity, contact.thisColliderID, contact.normal});
    };

  PhysicsReportQueues& queues = world.Manager().GetReportQueues();
  Collision record;
  record.events = kPhysicsNotifyOnStartTouch | kPhysicsNotifyOnEndTouch;
  record.rigidbodyAID = a.GetInstanceID();
  record.rigidbodyBID = b.GetInstanceID();
  record.colliderAID = colliderA.GetInstanceID();
  record.colliderBID = colliderB.GetInstanceID();
  record.relativeVelocity = Vector3f(1, 2, 3);
  record.contactCount = 1;
  queues.contacts.push_back(record);
  queues.contactPoints.push_back(ContactPoint{colliderA.GetInstanceID(), colliderB.GetInstanceID(), Vector3f(1, 0, 0), Vector3f(0, 1, 0)});
  world.FixedSteps(1);

  EXPECT_EQ((Lines{"A OnCollisionEnter side 0 B", "B OnCollisionEnter side 1 A", "A OnCollisionExit side 0 B", "B OnCollisionExit side 1 A"}),
            PhysicsMessageLog());
  ASSERT_EQ(4u, seen.size());
  EXPECT_EQ(b.GetInstanceID(), seen[0].rigidbodyID);
  EXPECT_EQ(Vector3f(-1, -2, -3), seen[0].relativeVelocity);
  EXPECT_EQ(colliderA.GetInstanceID(), seen[0].thisColliderID);
  EXPECT_EQ(Vector3f(0, 1, 0), seen[0].normal);
  EXPECT_EQ(a.GetInstanceID(), seen[1].rigidbodyID);
  EXPECT_EQ(Vector3f(1, 2, 3), seen[1].relativeVelocity);
  EXPECT_EQ(colliderB.GetInstanceID(), seen[1].thisColliderID);
  EXPECT_EQ(Vector3f(0, -1, 0), seen[1].normal);
}

// Objects that go between queueing and sending: a record naming a deleted
// object is dropped, and a handler that deletes the other side of its record
// leaves the rest of the dispatch intact.
TEST(ContactReports, RecordsNamingObjectsThatAreGoneAreDroppedAndTheRestAreSent)
{
  PhysicsWorld world;
  GameObject& first = world.AddGameObject("First", Vector3f(0, 0, 0));
  BoxCollider& firstCollider = Add<BoxCollider>(first);
  GameObject& second = world.AddGameObject("Second", Vector3f(5, 0, 0));
  BoxCollider& secondCollider = Add<BoxCollider>(second);
  GameObject& third = world.AddGameObject("Third", Vector3f(10, 0, 0));
  BoxCollider& thirdCollider = Add<BoxCollider>(third);
  GameObject& gone = world.AddGameObject("Gone", Vector3f(-5, 0, 0));
  const int32_t goneID = Add<BoxCollider>(gone).GetInstanceID();
  AddMessageProbe(first).action = [&](PhysicsMessageProbe&, int32_t messageID, MessageData&) {
    if (messageID == kOnCollisionEnter.messageID)
    {
      // What a deferred destruction from an earlier frame leaves: the object is gone.
      SetImmediateDestroyForbidden(false);
      DestroyObjectImmediate(&second);
      SetImmediateDestroyForbidden(true);
    }
  };
  AddMessageProbe(third);

  const auto pair = [](int32_t a, int32_t b, int32_t events) {
    Collision record;
    record.events = events;
    record.colliderAID = a;
    record.colliderBID = b;
    return record;
  };
  PhysicsReportQueues& queues = world.Manager().GetReportQueues();
  queues.triggers.push_back(TriggerEvent{kPhysicsShapeTriggerOnEnter, thirdCollider.GetInstanceID(), goneID, 0});
  queues.contacts.push_back(pair(firstCollider.GetInstanceID(), secondCollider.GetInstanceID(), kPhysicsNotifyOnStartTouch | kPhysicsNotifyOnTouch));
  queues.contacts.push_back(pair(goneID, thirdCollider.GetInstanceID(), kPhysicsNotifyOnStartTouch));
  queues.contacts.push_back(pair(thirdCollider.GetInstanceID(), firstCollider.GetInstanceID(), kPhysicsNotifyOnEndTouch));
  DestroyObjectImmediate(&gone);
  world.FixedSteps(1);

  EXPECT_EQ((Lines{"First OnCollisionEnter side 0 Second", "Third OnCollisionExit side 0 First", "First OnCollisionExit side 1 Third"}),
            PhysicsMessageLog());
  EXPECT_TRUE(queues.Empty());
}

// Immediate destruction is refused while the messages go out; a deferred
// one goes through at the end of the frame.
TEST(ContactReports, HandlersMayDestroyOnlyByDeferral)
{
  PhysicsWorld world;
  GameObject& a = world.AddGameObject("A", Vector3f(0, 0, 0));
  BoxCollider& colliderA = Add<BoxCollider>(a);
  GameObject& b = world.AddGameObject("B", Vector3f(5, 0, 0));
  BoxCollider& colliderB = Add<BoxCollider>(b);
  GameObject& c = world.AddGameObject("C", Vector3f(10, 0, 0));
  const int32_t cID = c.GetInstanceID();
  AddMessageProbe(a).action = [&](PhysicsMessageProbe&, int32_t, MessageData&) {
    DestroyObjectImmediate(&b);
    DestroyObjectDelayed(&c, 0.0f);
  };
  LogCapture log;
  world.Manager().GetReportQueues().triggers.push_back(
      TriggerEvent{kPhysicsShapeTriggerOnStay, colliderA.GetInstanceID(), colliderB.GetInstanceID(), 0});
  world.FixedSteps(1);
  const std::vector<std::string> errors = log.Take();

  EXPECT_EQ((Lines{"A OnTriggerStay B"}), PhysicsMessageLog());
  EXPECT_EQ((std::vector<std::string>{
                "Destroying object immediately is not permitted during physics trigger and contact callbacks. You must use Destroy instead."}),
            errors);
  EXPECT_NE(nullptr, FindObjectById(b.GetInstanceID()));
  EXPECT_EQ(nullptr, FindObjectById(cID));
}

// A broken joint's game object hears "OnJointBreak" when active, and the
// joint goes either way, once, even when the handler destroys it itself.
TEST(ContactReports, JointBreaksReachActiveGameObjectsAndTheJointGoesOnce)
{
  PhysicsWorld world;
  GameObject& active = world.AddGameObject("Active", Vector3f(0, 0, 0));
  PhysicsMessageProbe& activeJoint = AddMessageProbe(active);
  const int32_t activeID = activeJoint.GetInstanceID();
  activeJoint.action = [](PhysicsMessageProbe& probe, int32_t, MessageData&) { DestroyObjectDelayed(&probe, 0.0f); };
  GameObject& inactive = world.AddGameObject("Inactive", Vector3f(0, 0, 0));
  const int32_t inactiveID = AddMessageProbe(inactive).GetInstanceID();
  inactive.Deactivate(kDeactivateNormal);

  world.Manager().QueueJointBreak(12.5f, activeID);
  world.Manager().QueueJointBreak(3.0f, inactiveID);
  world.FixedSteps(2);

  EXPECT_EQ((Lines{"Active OnJointBreak 12.500000"}), PhysicsMessageLog());
  EXPECT_EQ(nullptr, FindObjectById(activeID));
  EXPECT_EQ(nullptr, FindObjectById(inactiveID));
}

// A zero-time step's records wait for the next fixed step.
TEST(ContactReports, RecordsOfAZeroTimeStepWaitForTheNextFixedStep)
{
  PhysicsWorld world;
  AddMessageProbe(TriggerVolume(world, Vector3f(0, 0, 0)).GetGameObject());
  GameObject& wall = world.AddGameObject("Wall", Vector3f(0, 0, 0));
  Add<BoxCollider>(wall);
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 0, 0));
  body.SetUseGravity(false);
  Add<SphereCollider>(body.GetGameObject());
  world.Manager().ZeroTimeStep();
  EXPECT_TRUE(PhysicsMessageLog().empty());
  EXPECT_FALSE(world.Manager().GetReportQueues().Empty());
  world.FixedSteps(1);
  ASSERT_FALSE(PhysicsMessageLog().empty());
  EXPECT_EQ("Volume OnTriggerEnter Body", PhysicsMessageLog().front());
}
}
