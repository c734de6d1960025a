// The wheel collider as scripts drive it, in a physics world stepped through
// the player loop: every property reaching its field and the kit wheel, the
// ground hit in the air and on the floor, and a destroyed wheel raising.
#include <gtest/gtest.h>
#include <string>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/Dynamics/JointTestSupport.h"
#include "Tests/Runtime/Scripting/PhysicsScriptsTest.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
class WheelScripts : public PhysicsScriptsTest
{
protected:
  WheelScripts() : PhysicsScriptsTest("WheelFixtures") {}
  // A wheel under a body that cannot tip.
  WheelCollider& Wheel(const Vector3f& position)
  {
    Rigidbody& body = m_World->AddBody("Body", position);
    // A single wheel gives no balance, so freezing the rotation keeps the body upright while the
    // world steps.
    body.SetFreezeRotation(true);
    return AddJoint<WheelCollider>(body.GetGameObject());
  }
  std::string Call(const char* method, WheelCollider& wheel)
  {
    void* arguments[] = {ObjectToScriptObject(&wheel)};
    return CallStaticString(m_Fixtures, method, arguments, 1);
  }
};
}

TEST_F(WheelScripts, EveryPropertyReachesItsFieldAndTheKit)
{
  WheelCollider& wheel = Wheel(Vector3f(0, 10, 0));
  // The script sets the values and reads them back. The checks below then look at the kit's wheel,
  // to show that the values got past the component's own fields.
  EXPECT_EQ("(0 0.25 0) 0.4 0.3 30000 4000 0.5 1E-05 1 20000 2 10000 1 | 0.5 9000 1.5 7000 2 12 3 30", Call("SetEverything", wheel));
  PhysicsWheelShape* kit = wheel.GetWheel();
  ASSERT_NE(nullptr, kit);
  EXPECT_EQ(0.4f, kit->GetRadius());
  EXPECT_EQ(0.3f, kit->GetSuspensionTravel());
  EXPECT_EQ(30000.0f, kit->GetSuspension().spring);
  // The mass is 1E-05, and its inverse is 1 / 0.00001 = 100000. This and the steer angle are
  // computed, so they are compared with a tolerance; values handed through unchanged are compared
  // exactly.
  EXPECT_FLOAT_EQ(100000.0f, kit->GetInverseWheelMass());
  EXPECT_EQ(7000.0f, kit->GetLateralTireForceFunction().asymptoteValue);
  // Scripts give degrees and the kit holds radians: 30 * pi / 180 = 0.5235988.
  EXPECT_FLOAT_EQ(0.5235988f, kit->GetSteerAngle());
  EXPECT_EQ(12.0f, kit->GetMotorTorque());
  EXPECT_EQ(0.25f, wheel.GetShapeIfExists()->GetLocalPose().position.y);
}

TEST_F(WheelScripts, TheGroundHitNamesTheFloorAndLeavesTheRecordInTheAir)
{
  GameObject& floor = m_World->AddGameObject("Floor", Vector3f(0, -0.5f, 0));
  // A height of 1 centred at -0.5 puts the top at y = 0. The floor reaches 10 to each side, so the
  // wheel at x = 100 has nothing below it.
  AddJoint<BoxCollider>(floor).SetSize(Vector3f(20, 1, 20));
  WheelCollider& flying = Wheel(Vector3f(100, 10, 0));
  WheelCollider& standing = Wheel(Vector3f(0, 1, 0));
  m_World->FixedSteps(2);
  // Without a contact the hit record is not written, so the 7 it held before the call is still
  // there.
  EXPECT_EQ("False False null 0 7 0", Call("Ground", flying));
  EXPECT_EQ("True True Floor 1  0", Call("Ground", standing));
}

TEST_F(WheelScripts, DestroyedWheelRaisesNullReference)
{
  WheelCollider& wheel = Wheel(Vector3f(0, 10, 0));
  // The script object has to be fetched while the wheel is alive; the script then holds a
  // reference to something destroyed.
  void* arguments[] = {ObjectToScriptObject(&wheel)};
  DestroyObjectImmediate(&wheel);
  EXPECT_EQ("NullReferenceException", CallStaticString(m_Fixtures, "SteerOfDestroyed", arguments, 1));
}
