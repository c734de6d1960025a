// The rigidbody over the real kit: its stored layout (pinned by bytes laid
// out by hand from the field table) and the older layout, the settings and
// forces that have edge cases, values refused at the kit, and the move
// through the parking scene on deactivation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
// NaN makes every ordered comparison false, so a range check such as x < 0 lets it through. The
// tests that pass it to setters show that non-finite values are caught by a check of their own.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// --- Stored layout -----------------------------------------------------------------

TEST(Rigidbody, StoredBytesFollowTheFieldTable)
{
  PhysicsWorld world;
  // The body is created without a game object, so the mass and constraints are read back below
  // through the GetStored getters rather than from a kit actor. Nothing else owns it, hence the
  // DeleteObject at the end.
  Rigidbody& body = *static_cast<Rigidbody*>(CreateObjectOfClass(Rigidbody::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  ByteBuilder b;
  b.I32(0).I32(0);                    // m_GameObject: none
  b.F32(2.5f).F32(0.25f).F32(0.75f);  // m_Mass, m_Drag, m_AngularDrag
  // The three one-byte fields end at offset 23, and the alignment adds one pad byte so that the
  // constraints start at 24.
  b.U8(0).U8(1).U8(2).AlignTo(4);     // m_UseGravity, m_IsKinematic, m_Interpolate
  b.I32(0x12);                        // m_Constraints: freeze position x, rotation x
  b.I32(1);                           // m_CollisionDetection
  // 8 for the pointer, 12 for the floats, 3 flag bytes and 1 pad byte, then 4 for each of the two
  // ints: 32.
  ASSERT_EQ(32u, b.Size());

  // The returned count must equal the whole buffer. A field missing from the transfer, or one too
  // many, would show here even if the values before it were right.
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), body));
  EXPECT_EQ(2.5f, body.GetStoredMass());
  EXPECT_EQ(0.25f, body.GetDrag());
  EXPECT_EQ(0.75f, body.GetAngularDrag());
  EXPECT_FALSE(body.GetUseGravity());
  EXPECT_TRUE(body.GetIsKinematic());
  EXPECT_EQ(Rigidbody::kExtrapolate, body.GetInterpolation());
  EXPECT_EQ(0x12, body.GetStoredConstraints());
  EXPECT_EQ(1, body.GetCollisionDetectionMode());
  // Writing the body just read must give back identical bytes, pad byte included, so reading and
  // writing agree on order and alignment.
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(body));

  TypeTree tree;
  TypeTreeTransfer transfer(tree, kNoTransferInstructionFlags, &body, sizeof(Rigidbody));
  body.TransferTypeTree(transfer);
  // The layout with m_Constraints is version 2. The number has to differ from the 1 declared by
  // RigidbodyVersion1 below, so that a reader can tell the two layouts apart.
  EXPECT_EQ(2, tree.version);
  EXPECT_EQ("Rigidbody", tree.typeName);
  const struct
  {
    const char* path;
    const char* type;
    TransferMetaFlags flags;
  } nodes[] = {{"m_GameObject", "PPtr<GameObject>", 1}, {"m_Mass", "float", 0x800},       {"m_Drag", "float", 0x800},
               {"m_AngularDrag", "float", 0x800},      {"m_UseGravity", "bool", 0x800},   {"m_IsKinematic", "bool", 0},
               {"m_Interpolate", "UInt8", 0},          {"m_Constraints", "int", 0x400001}, {"m_CollisionDetection", "int", 0}};
  for (const auto& node : nodes)
  {
    const TypeTree* found = FindTypeTreeNodeByPath(tree, node.path);
    // Stops the test on a missing node, because the next two checks dereference the pointer.
    ASSERT_NE(nullptr, found) << node.path;
    EXPECT_EQ(node.type, found->typeName) << node.path;
    // Only the bits 0x800, 0x400000 and 1 are compared, and other flags on a node are ignored. A
    // node listed with 0x800 must also have the other two bits clear, and one listed with 0 must
    // have none of the three.
    EXPECT_EQ(node.flags, found->metaFlags & (0x800 | 0x400001)) << node.path;
  }
  DeleteObject(&body);
}

// Version 1 stored a rotation freeze flag where the constraints now stand.
struct RigidbodyVersion1
{
  static const char* GetClassStringStatic() { return "Rigidbody"; }
  PPtr<Object> m_GameObject;
  float m_Mass = 3.0f, m_Drag = 0.0f, m_AngularDrag = 0.05f;
  bool m_UseGravity = true, m_IsKinematic = false;
  uint8_t m_Interpolate = 0;
  bool m_FreezeRotation = false;
  int32_t m_CollisionDetection = 0;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.DeclareVersion(1);
    // The member is a PPtr<Object>, so the type name is given explicitly to match the
    // PPtr<GameObject> that the current layout declares.
    transfer.TransferWithTypeString(m_GameObject, "m_GameObject", "PPtr<GameObject>");
    transfer.Transfer(m_Mass, "m_Mass");
    transfer.Transfer(m_Drag, "m_Drag");
    transfer.Transfer(m_AngularDrag, "m_AngularDrag");
    transfer.Transfer(m_UseGravity, "m_UseGravity");
    transfer.Transfer(m_IsKinematic, "m_IsKinematic");
    transfer.TransferWithTypeString(m_Interpolate, "m_Interpolate", "UInt8");
    transfer.Transfer(m_FreezeRotation, "m_FreezeRotation");
    // The four one-byte fields fill offsets 20 to 23, so no pad byte is added here and the
    // collision detection starts at 24. The whole record is 28 bytes against 32 in version 2.
    transfer.Align();
    transfer.Transfer(m_CollisionDetection, "m_CollisionDetection");
  }
};

// Version 1 had one flag for all rotation axes, so a set flag has to become the three rotation
// bits 16 + 32 + 64 = 112, and a clear one 0.
TEST(Rigidbody, Version1ReadsTheRotationFreezeAsConstraints)
{
  PhysicsWorld world;
  Rigidbody& body = *static_cast<Rigidbody*>(CreateObjectOfClass(Rigidbody::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  // Both values are read into the same body, true first. The second pass therefore also shows that
  // a stored false clears the 112 left by the first.
  for (const bool freeze : {true, false})
  {
    RigidbodyVersion1 stored;
    stored.m_FreezeRotation = freeze;
    SafeReadAs(stored, body);
    EXPECT_EQ(freeze ? 112 : 0, body.GetStoredConstraints()) << freeze;
    // 3 is not the default mass of 1, so this shows that the fields around the converted one are
    // still read from the old data.
    EXPECT_EQ(3.0f, body.GetStoredMass());
  }
  DeleteObject(&body);
}

// --- Edge cases -----------------------------------------------------------------------

struct BodyCase
{
  const char* what;
  // act receives the world so that it can advance time. check sees only the body and the lines
  // logged while act ran.
  std::function<void(Rigidbody&, PhysicsWorld&)> act;
  std::function<void(Rigidbody&, const std::vector<std::string>& log)> check;
};

// Each row runs on a new world with one body at (0, 5, 0) that has no collider. Expected positions
// count from that height, and no row can depend on what an earlier one did.
TEST(Rigidbody, EdgeCases)
{
  const BodyCase cases[] = {
      {"constraints keep only the freezes",
       [](Rigidbody& b, PhysicsWorld&) { b.SetConstraints(0xFF); },
       [](Rigidbody& b, const std::vector<std::string>&) {
         // 0xFF has all eight low bits set. The freezes are 2 to 64, which add up to 0x7E, so 1
         // and 0x80 are dropped. The kinematic and gravity checks below show that the dropped bits
         // change no other setting.
         EXPECT_EQ(0x7E, b.GetConstraints());
         EXPECT_EQ(0x7E, b.GetStoredConstraints());
         EXPECT_FALSE(b.GetIsKinematic());
         EXPECT_TRUE(b.GetUseGravity());
       }},
      {"unfreezing rotation keeps the position freezes",
       [](Rigidbody& b, PhysicsWorld&) {
         b.SetConstraints(2 | 8 | Rigidbody::kFreezeRotation);
         b.SetFreezeRotation(false);
       },
       [](Rigidbody& b, const std::vector<std::string>&) {
         EXPECT_EQ(2 | 8, b.GetConstraints());
         EXPECT_FALSE(b.GetFreezeRotation());
       }},
      {"a frozen position does not fall",
       [](Rigidbody& b, PhysicsWorld& w) {
         // 4 is the freeze along y, the axis gravity acts on. The height is compared exactly
         // because a frozen axis must not drift at all.
         b.SetConstraints(4);
         w.FixedSteps(5);
       },
       [](Rigidbody& b, const std::vector<std::string>&) { EXPECT_EQ(5.0f, ActorPosition(b).y); }},
      {"a force on a kinematic body neither moves nor wakes it",
       [](Rigidbody& b, PhysicsWorld& w) {
         // Without gravity the step leaves the body at rest at its starting point, so any later
         // movement could come only from the three pushes.
         b.SetUseGravity(false);
         w.FixedSteps(1);
         b.Sleep();
         b.SetIsKinematic(true);
         b.AddForce(Vector3f(0, 1000, 0), kPhysicsVelocityChange);
         b.AddForceAtPosition(Vector3f(0, 1000, 0), Vector3f(1, 5, 0), kPhysicsImpulse);
         // Radius 0 has no falloff, so distance cannot be the reason this push has no effect. Only
         // the body being kinematic can.
         b.AddExplosionForce(1000, Vector3f(0, 0, 0), 0, 0, kPhysicsImpulse);
         w.FixedSteps(2);
       },
       [](Rigidbody& b, const std::vector<std::string>&) {
         EXPECT_EQ(Vector3f(0, 5, 0), ActorPosition(b));
         EXPECT_EQ(Vector3f(0, 0, 0), b.GetVelocity());
       }},
      {"the centre of mass, then the mass, sets only the mass",
       [](Rigidbody& b, PhysicsWorld&) {
         b.SetCenterOfMass(Vector3f(0, 1, 0));
         b.SetInertiaTensor(Vector3f(2, 3, 4));
         // The centre and inertia set by hand leave automatic mass properties off, so this call
         // must not recompute them. With automatic properties on, as in the next case, a new mass
         // overwrites both.
         b.SetMass(3);
       },
       [](Rigidbody& b, const std::vector<std::string>&) {
         EXPECT_FALSE(b.GetAutomaticMassProperties());
         EXPECT_EQ(3.0f, b.GetMass());
         EXPECT_EQ(Vector3f(0, 1, 0), b.GetCenterOfMass());
         EXPECT_EQ(Vector3f(2, 3, 4), b.GetInertiaTensor());
         // The centre of mass moved inside the body; the body did not move.
         EXPECT_EQ(Vector3f(0, 5, 0), ActorPosition(b));
         EXPECT_EQ(Vector3f(0, 6, 0), b.GetWorldCenterOfMass());
       }},
      {"a body without solid shapes gets its mass, centre 0 and inertia (1, 1, 1)",
       [](Rigidbody& b, PhysicsWorld&) {
         // These values go straight to the actor, past the rigidbody's setters, so automatic mass
         // properties stay on. Starting away from the defaults proves that SetMass writes them
         // again instead of leaving them alone.
         b.GetActor()->SetCMassOffsetLocalPose(PhysicsPose{PhysicsVec3{1, 0, 0}, PhysicsQuat{}});
         b.GetActor()->SetMassSpaceInertiaTensor(PhysicsVec3{5, 5, 5});
         b.SetMass(4);
       },
       [](Rigidbody& b, const std::vector<std::string>&) {
         EXPECT_EQ(4.0f, b.GetMass());
         EXPECT_EQ(Vector3f(0, 0, 0), b.GetCenterOfMass());
         EXPECT_EQ(Vector3f(1, 1, 1), b.GetInertiaTensor());
       }},
      {"a mass at or below 1e-7 reaches the kit as 1e-7",
       [](Rigidbody& b, PhysicsWorld&) { b.SetMass(-2); },
       [](Rigidbody& b, const std::vector<std::string>& log) {
         // -2 is raised to the minimum in the stored value as well as in the kit, and without an
         // error. That differs from NaN, which is refused and logged.
         EXPECT_EQ(Rigidbody::kMinimumMass, b.GetStoredMass());
         EXPECT_EQ(Rigidbody::kMinimumMass, b.GetMass());
         EXPECT_TRUE(log.empty());
       }},
      {"an explosion of radius 0 pushes with its whole force at any distance",
       [](Rigidbody& b, PhysicsWorld&) {
         // The explosion is 105 units below the body. A velocity change ignores mass, so the full
         // force of 10 appears directly as an upward speed of 10.
         b.AddExplosionForce(10, Vector3f(0, -100, 0), 0, 0, kPhysicsVelocityChange);
       },
       [](Rigidbody& b, const std::vector<std::string>&) { EXPECT_EQ(Vector3f(0, 10, 0), b.GetVelocity()); }},
      {"an explosion falls off linearly with the distance: 4.5 m inside a radius of 10 gives 0.55",
       [](Rigidbody& b, PhysicsWorld&) {
         b.AddExplosionForce(10, Vector3f(0, 0.5f, 0), 10, 0, kPhysicsVelocityChange);
       },
       [](Rigidbody& b, const std::vector<std::string>&) {
         EXPECT_NEAR(0.0f, b.GetVelocity().x, 1e-6f);
         // The distance is 5 - 0.5 = 4.5, so the factor is 1 - 4.5 / 10 = 0.55 and the speed 10 *
         // 0.55 = 5.5.
         EXPECT_NEAR(5.5f, b.GetVelocity().y, 1e-5f);
       }},
      {"an explosion out of range pushes with no force",
       [](Rigidbody& b, PhysicsWorld&) {
         // At distance 105 the linear falloff would give 1 - 105 / 50 = -1.1. Unless it stops at
         // 0, the explosion would pull the body towards itself.
         b.AddExplosionForce(10, Vector3f(0, -100, 0), 50, 0, kPhysicsVelocityChange);
       },
       [](Rigidbody& b, const std::vector<std::string>&) { EXPECT_EQ(Vector3f(0, 0, 0), b.GetVelocity()); }},
      {"non-finite values from a script are refused and the body keeps its state",
       [](Rigidbody& b, PhysicsWorld&) {
         // A valid velocity is set first, so that keeping the old state can be told apart from
         // being reset to zero.
         b.SetVelocity(Vector3f(1, 0, 0));
         b.SetMass(kNaN);
         b.SetPosition(Vector3f(kNaN, 0, 0));
         b.SetRotation(Quaternionf(0, std::numeric_limits<float>::infinity(), 0, 1));
         b.SetVelocity(Vector3f(0, kNaN, 0));
         b.AddForce(Vector3f(kNaN, 0, 0), kPhysicsForce);
         b.SetDrag(kNaN);
       },
       [](Rigidbody& b, const std::vector<std::string>& log) {
         EXPECT_EQ(1.0f, b.GetMass());
         EXPECT_EQ(Vector3f(0, 5, 0), ActorPosition(b));
         EXPECT_EQ(Vector3f(1, 0, 0), b.GetVelocity());
         EXPECT_EQ(0.0f, b.GetDrag());
         // One line for each of the six refused calls; the valid velocity logs nothing.
         EXPECT_EQ(6u, log.size());
       }},
      {"a kinematic body moved by physics animation only gets the target",
       [](Rigidbody& b, PhysicsWorld&) {
         b.SetIsKinematic(true);
         // Moving the transform silently keeps it from notifying the body, so the next line can
         // deliver the change by hand with the extra bit 0x10. That bit is what separates this
         // case from the scripted move below.
         b.GetTransform().SetPositionWithoutNotification(Vector3f(0, 7, 0));
         b.TransformChanged(kPositionChanged | 0x10);
       },
       [](Rigidbody& b, const std::vector<std::string>&) {
         EXPECT_EQ(5.0f, ActorPosition(b).y);
         EXPECT_TRUE(b.HasKinematicTarget());
       }},
      {"a kinematic body moved by a script is teleported and gets the target",
       [](Rigidbody& b, PhysicsWorld&) {
         b.SetIsKinematic(true);
         b.GetTransform().SetPosition(Vector3f(0, 7, 0));
       },
       [](Rigidbody& b, const std::vector<std::string>&) {
         // No step has run, so the actor can be at 7 only because the notification from
         // SetPosition moved it at once.
         EXPECT_EQ(7.0f, ActorPosition(b).y);
         EXPECT_TRUE(b.HasKinematicTarget());
       }},
  };
  for (const BodyCase& c : cases)
  {
    SCOPED_TRACE(c.what);
    PhysicsWorld world;
    Rigidbody& body = world.AddBody("Body", Vector3f(0, 5, 0));
    // Capture starts after the body exists, so a row's log holds only what its own act caused.
    LogCapture log;
    c.act(body, world);
    c.check(body, log.Take());
  }
}

// Drag is a damping coefficient per second: a body falling with drag d
// reaches g / d (1 - e^(-d t)), whatever the fixed step, and more drag
// means a slower fall.
TEST(Rigidbody, DragDampsTheFallTowardsGravityOverDrag)
{
  for (const float step : {0.01f, 0.02f})
  {
    // Starts above any speed reached here, so the first drag passes the comparison. It is reset
    // for each step length because speeds are compared only within one.
    float previous = 1e9f;
    for (const float drag : {0.5f, 1.0f, 5.0f})
    {
      SCOPED_TRACE(testing::Message() << "step " << step << ", drag " << drag);
      PhysicsWorld world(step);
      Rigidbody& body = world.AddBody("Body", Vector3f(0, 100, 0));
      body.SetDrag(drag);
      // Two seconds are 200 or 100 steps. The quotient is rounded because a float division landing
      // just under the whole number would lose a step if truncated.
      world.FixedSteps(int32_t(std::lround(2.0f / step)));
      const float g = 9.81f;
      // For drags 0.5, 1 and 5 this gives about 12.4, 8.5 and 1.96. Stepping only approximates the
      // curve, hence the 5 % tolerance below.
      const float expected = g / drag * (1.0f - std::exp(-drag * 2.0f));
      const float speed = -body.GetVelocity().y;
      EXPECT_NEAR(expected, speed, 0.05f * expected);
      EXPECT_LT(speed, previous);
      previous = speed;
    }
  }
}

// One error for the drag, then one for the angular drag, each naming it.
void ExpectDragErrors(const std::vector<std::string>& lines)
{
  // Guards the two indexed reads below. A failure here returns from this helper only, and the
  // calling test goes on.
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("Rigidbody.drag")) << lines[0];
  EXPECT_NE(std::string::npos, lines[1].find("Rigidbody.angularDrag")) << lines[1];
}

// A drag that is negative or not finite is refused where it enters, with
// an error naming the property: from a script the body keeps its drag, from
// a file the body still gets its actor, with the default.
TEST(Rigidbody, ADragBelowZeroOrNotFiniteIsRefusedWhereItEnters)
{
  PhysicsWorld world;
  {
    Rigidbody& body = world.AddBody("Scripted", Vector3f(0, 5, 0));
    // Neither value is a default (0 and 0.05), so the checks can tell a kept drag from one that
    // was reset.
    body.SetDrag(2);
    body.SetAngularDrag(3);
    LogCapture log;
    body.SetDrag(-1);
    body.SetAngularDrag(kNaN);
    EXPECT_EQ(2.0f, body.GetDrag());
    EXPECT_EQ(3.0f, body.GetAngularDrag());
    ExpectDragErrors(log.Take());
  }
  GameObject& gameObject = world.AddGameObject("Stored", Vector3f(0, 5, 0));
  Rigidbody& body = *static_cast<Rigidbody*>(CreateObjectOfClass(Rigidbody::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  ByteBuilder b;
  b.I32(0).I32(0);
  b.F32(1.0f).F32(-2.0f).F32(std::numeric_limits<float>::infinity());
  b.U8(1).U8(0).U8(0).AlignTo(4);
  b.I32(0).I32(0);
  // The bad values are read while the body is still detached. The log capture starts only
  // afterwards, so the two errors expected below must come from attaching, when the stored drags
  // are handed to the actor.
  ReadStream<StreamReadTransfer>(b.Data(), body);
  LogCapture log;
  gameObject.AttachComponent(body);
  ASSERT_NE(nullptr, body.GetActor());
  EXPECT_EQ(0.0f, body.GetDrag());
  EXPECT_EQ(0.05f, body.GetAngularDrag());
  ExpectDragErrors(log.Take());
}

// A kinematic move takes the body there in one step, with the velocity that
// does it: it pushes what it meets.
TEST(Rigidbody, AKinematicMoveArrivesInOneStepWithVelocity)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Mover", Vector3f(0, 5, 0));
  body.SetIsKinematic(true);
  body.MovePosition(Vector3f(1, 5, 0));
  // The move only records a target; the actor stays where it is until the next step.
  EXPECT_EQ(Vector3f(0, 5, 0), ActorPosition(body));
  world.FixedSteps(1);
  EXPECT_NEAR(1.0f, ActorPosition(body).x, 1e-5f);
  // One unit in one step: with a step of 0.02 s that would be 50 units per second. The tolerance
  // is wider than for the position because the number is so much larger.
  EXPECT_NEAR(1.0f / world.FixedDelta(), body.GetVelocity().x, 1e-2f);
  EXPECT_NEAR(1.0f, body.GetTransform().GetPosition().x, 1e-5f);
}

// A script that moves a kinematic body's position and then its rotation in
// one step gets both: the second move starts from the first one's target.
TEST(Rigidbody, KinematicPositionAndRotationMovesInOneStepBothArrive)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Mover", Vector3f(0, 5, 0));
  body.SetIsKinematic(true);
  const Quaternionf turned = AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.5f);
  body.MovePosition(Vector3f(1, 5, 0));
  // This has to take its position from the pending target. Taken from the actor, which is still at
  // x = 0, it would cancel the move just requested.
  body.MoveRotation(turned);
  world.FixedSteps(1);
  EXPECT_NEAR(1.0f, ActorPosition(body).x, 1e-5f);
  EXPECT_NEAR(1.0f, body.GetTransform().GetPosition().x, 1e-5f);
  const Quaternionf rotation = body.GetTransform().GetRotation();
  // A quaternion and its negative are the same rotation, so the absolute value of the dot product
  // is compared with 1.
  EXPECT_NEAR(1.0f, std::fabs(Dot(rotation, turned)), 1e-5f);

  // And the other order.
  body.MoveRotation(Quaternionf::identity());
  // The mirrored risk: starting from the actor's current pose, this move would bring back the old
  // turn and lose the identity rotation requested before it.
  body.MovePosition(Vector3f(2, 5, 0));
  world.FixedSteps(1);
  EXPECT_NEAR(2.0f, body.GetTransform().GetPosition().x, 1e-5f);
  EXPECT_NEAR(1.0f, std::fabs(Dot(body.GetTransform().GetRotation(), Quaternionf::identity())), 1e-5f);
}

// The actor outlives deactivation by moving to the second scene, so its velocity, mass and gravity
// setting stay with it. The interpolation node and the depth list entry belong to active bodies
// only: they are dropped on the way out and made again on return.
TEST(Rigidbody, DeactivatingAndActivatingKeepsTheVelocityThroughTheParkingScene)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 5, 0));
  body.SetUseGravity(false);
  body.SetMass(2);
  body.SetInterpolation(Rigidbody::kInterpolate);
  body.SetVelocity(Vector3f(3, 0, 0));
  body.GetGameObject().Deactivate(kDeactivateNormal);
  ASSERT_NE(nullptr, body.GetActor());
  EXPECT_FALSE(body.IsInMainScene());
  EXPECT_EQ(&body.GetActor()->GetScene(), GetSecondPhysicsScene());
  EXPECT_EQ(nullptr, body.GetInterpolationNode());
  EXPECT_FALSE(body.GetDepthListNode().IsInList());

  body.GetGameObject().Activate();
  EXPECT_TRUE(body.IsInMainScene());
  EXPECT_EQ(&body.GetActor()->GetScene(), GetPhysicsScene());
  EXPECT_EQ(Vector3f(3, 0, 0), body.GetVelocity());
  EXPECT_EQ(2.0f, body.GetMass());
  EXPECT_FALSE(body.GetUseGravity());
  // The new node follows from the interpolation setting made before deactivation, which is not set
  // again.
  EXPECT_NE(nullptr, body.GetInterpolationNode());
  EXPECT_TRUE(body.GetDepthListNode().IsInList());
  // No step runs in this test, so despite the speed of 3 the position must be exactly the starting
  // one. Changing scenes must not move the body.
  EXPECT_EQ(Vector3f(0, 5, 0), ActorPosition(body));
}
}
