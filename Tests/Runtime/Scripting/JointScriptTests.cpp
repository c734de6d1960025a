// The joints as scripts drive them, in a physics world stepped through the
// player loop: a script's target rotation turns a slerp-driven arm and a
// script's motor a hinge, every property reaches its own field and the kit,
// the base properties reach every joint, and a destroyed joint raises.
#include <gtest/gtest.h>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/Dynamics/JointTestSupport.h"
#include "Tests/Runtime/Scripting/PhysicsScriptsTest.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
class JointScripts : public PhysicsScriptsTest
{
protected:
  JointScripts() : PhysicsScriptsTest("JointFixtures") {}

  // A 1 m bar along x at height 2, weightless, jointed to the world at its
  // left end.
  template<class T>
  T& Arm()
  {
    Rigidbody& arm = m_World->AddBody("Arm", Vector3f(0.5f, 2.0f, 0.0f));
    AddJoint<BoxCollider>(arm.GetGameObject()).SetSize(Vector3f(1.0f, 0.1f, 0.1f));
    arm.SetUseGravity(false);
    T& joint = AddJoint<T>(arm.GetGameObject());
    joint.SetAnchor(Vector3f(-0.5f, 0.0f, 0.0f));
    return joint;
  }
  std::string Call(const char* method, std::vector<void*> arguments)
  {
    return CallStaticString(m_Fixtures, method, arguments.data(), int32_t(arguments.size()));
  }
  // A hinge on the arm's left end, turning about z.
  HingeJoint& Hinge()
  {
    HingeJoint& hinge = Arm<HingeJoint>();
    hinge.SetAxis(Vector3f(0.0f, 0.0f, 1.0f));
    return hinge;
  }
  std::string MembersNotRaisingOnDestroyed(Joint& joint, const char* className)
  {
    MonoObject* wrapper = ObjectToScriptObject(&joint);
    DestroyObjectImmediate(&joint);
    MonoString* name = mono_string_new_wrapper(className);
    MonoClass* probe = GameClass("BrimoTests", "DestroyedWrapperProbe");
    std::vector<void*> arguments = {wrapper, name};
    return CallStaticString(probe, "CallsThatDoNotRaise", arguments.data(), 2);
  }
};

float DegreesBetween(const Quaternionf& a, const Quaternionf& b)
{
  return float(2.0 * std::acos(std::min(1.0, double(std::abs(Dot(a, b))))) * 180.0 / 3.141592653589793);
}
}

TEST_F(JointScripts, ScriptTargetRotationTurnsASlerpDrivenArm)
{
  ConfigurableJoint& joint = Arm<ConfigurableJoint>();
  // Damped enough that the arm closes on its target without overshooting.
  float spring = 20.0f, damper = 8.0f;
  EXPECT_EQ("1 [1 20 8 340282300000000000000000000000000000000]",
            Call("DriveBySlerp", {ObjectToScriptObject(&joint), &spring, &damper}));
  Transform& arm = TransformOf(joint);
  m_World->FixedSteps(5);
  const Quaternionf rest = arm.GetRotation();
  ASSERT_LT(DegreesBetween(Quaternionf::identity(), rest), 0.5f) << "the drive holds the pose it started in";

  float degrees = 90.0f;
  EXPECT_EQ("(0 0 0.707 0.707)", Call("TurnTo", {ObjectToScriptObject(&joint), &degrees}));
  const Quaternionf target = AxisAngleToQuaternion(Vector3f(0, 0, 1), 1.5707964f);
  // The arm turns the target's way, closes on it step by step and settles
  // on it, about its anchor: its middle swings from (0.5, 2) up to (0, 2.5).
  float left = DegreesBetween(target, arm.GetRotation());
  for (int32_t round = 0; round < 6; ++round)
  {
    m_World->FixedSteps(10);
    const float now = DegreesBetween(target, arm.GetRotation());
    EXPECT_LT(now, left) << "after " << (round + 1) * 10 << " steps";
    left = now;
  }
  EXPECT_GT(arm.GetRotation().z, 0.0f) << "turned about +z, not away";
  m_World->FixedSteps(140);
  EXPECT_LT(DegreesBetween(target, arm.GetRotation()), 0.5f);
  EXPECT_NEAR(0.0f, arm.GetPosition().x, 0.01f);
  EXPECT_NEAR(2.5f, arm.GetPosition().y, 0.01f);
}

TEST_F(JointScripts, EveryConfigurablePropertyReachesItsOwnFieldAndTheKit)
{
  ConfigurableJoint& joint = Arm<ConfigurableJoint>();
  EXPECT_EQ("102011 [0.5 0.25 3 4][-10 0.5 5 6][20 0.75 7 8][30 1 9 10][40 0.125 11 12] "
            "[1 13 14 15][2 16 17 18][3 19 20 21][1 22 23 24][2 25 26 27][3 28 29 30] "
            "(1 2 3)(4 5 6)(7 8 9)(0 0 2 0) 1 2 0.375 12 (0 0 1) True False",
            Call("ConfigureEverything", {ObjectToScriptObject(&joint)}));
  // The native fields a neighbour's binding would most easily reach.
  EXPECT_EQ(16.0f, joint.GetYDrive().positionSpring);
  EXPECT_EQ(22.0f, joint.GetAngularXDrive().positionSpring);
  EXPECT_EQ(25.0f, joint.GetAngularYZDrive().positionSpring);
  EXPECT_EQ(20.0f, joint.GetHighAngularXLimit().limit);
  EXPECT_EQ(1, joint.GetMotion(ConfigurableJoint::kAngularZ));

  // What the kit holds: the motions, the slerp flag, the swing drive from
  // the YZ drive, the target handed over unnormalised.
  PhysicsD6JointDesc desc = KitDesc<PhysicsD6JointDesc>(joint);
  EXPECT_EQ(1, desc.xMotion);
  EXPECT_EQ(0, desc.yMotion);
  EXPECT_EQ(1, desc.swing2Motion);
  EXPECT_EQ(kPhysicsD6SlerpDrive, desc.flags);
  EXPECT_EQ(25.0f, desc.swingDrive.spring);
  EXPECT_EQ(2.0f, desc.driveOrientation.z);

  // Swapping the bodies of a live joint makes a new kit joint; the other
  // settings survive it.
  PhysicsActor* const arm = joint.GetGameObject().QueryComponent<Rigidbody>()->GetActor();
  EXPECT_EQ(arm, desc.actors[0]);
  EXPECT_EQ("True [3 28 29 30]", Call("SwapBodies", {ObjectToScriptObject(&joint)}));
  desc = KitDesc<PhysicsD6JointDesc>(joint);
  EXPECT_EQ(nullptr, desc.actors[0]) << "the world, as the connected body, comes first";
  EXPECT_EQ(arm, desc.actors[1]);
  EXPECT_EQ(28.0f, desc.slerpDrive.spring);
  EXPECT_EQ(1, desc.swing2Motion);
}

TEST_F(JointScripts, CharacterPropertiesKeepWhatScriptsGive)
{
  CharacterJoint& joint = Arm<CharacterJoint>();
  // The twist pair is stored as given and ordered only for the kit; 200
  // stays 200 (only a loaded joint is clamped); the target is normalised.
  EXPECT_EQ("(0 0 1) [30 0.25 1 2][-30 0.5 3 4][200 0.75 5 6][15 1 7 8] [3 9 10 11] (1 2 3) (0 0 1 0)",
            Call("ConfigureCharacter", {ObjectToScriptObject(&joint)}));
  const PhysicsD6JointDesc desc = KitDesc<PhysicsD6JointDesc>(joint);
  EXPECT_EQ(DegreesToKit(-30.0f), desc.twistLimitLow.value);
  EXPECT_EQ(0.5f, desc.twistLimitLow.restitution);
  EXPECT_EQ(DegreesToKit(200.0f), desc.swing1Limit.value);
  EXPECT_EQ(0, desc.slerpDrive.driveType) << "drive type 0 whatever the mode";
  EXPECT_EQ(9.0f, desc.slerpDrive.spring);
}

TEST_F(JointScripts, BasePropertiesReachTheJointAndTheKit)
{
  ConfigurableJoint& joint = Arm<ConfigurableJoint>();
  Rigidbody& other = m_World->AddBody("Other", Vector3f(0.5f, 3.0f, 0.0f));
  EXPECT_EQ("Infinity 5 (0 1 0) (0 0 1) Other",
            Call("ConfigureBase", {ObjectToScriptObject(&joint), ObjectToScriptObject(&other)}));
  EXPECT_EQ(Vector3f(0, 1, 0), joint.GetAxis());
  const PhysicsD6JointDesc desc = KitDesc<PhysicsD6JointDesc>(joint);
  EXPECT_EQ(other.GetActor(), desc.actors[1]);
  EXPECT_EQ(5.0f, desc.maxTorque);
  EXPECT_EQ(FLT_MAX, desc.maxForce) << "only the kit gets the largest float for infinity";

  DestroyObjectImmediate(&other.GetGameObject());
  EXPECT_EQ("null", Call("ConnectedBodyOf", {ObjectToScriptObject(&joint)}));
}

TEST_F(JointScripts, DestroyedJointRaisesNullReference)
{
  ConfigurableJoint& joint = Arm<ConfigurableJoint>();
  MonoObject* wrapper = ObjectToScriptObject(&joint);
  DestroyObjectImmediate(&joint);
  EXPECT_EQ("NullReferenceException", Call("TargetOfDestroyed", {wrapper}));
}

TEST_F(JointScripts, HingeRecordsReadBackInDegreesAndReachTheKitInRadians)
{
  HingeJoint& joint = Hinge();
  EXPECT_EQ("[90 10 True][-30 0.5 45 0.25][5 1 20] True False True", Call("ConfigureHinge", {ObjectToScriptObject(&joint)}));
  const PhysicsRevoluteJointDesc desc = KitDesc<PhysicsRevoluteJointDesc>(joint);
  EXPECT_EQ(DegreesToKit(90.0f), desc.motor.velTarget);
  EXPECT_EQ(10.0f, desc.motor.maxForce);
  EXPECT_EQ(1, desc.motor.freeSpin);
  EXPECT_EQ(DegreesToKit(-30.0f), desc.limit.low.value);
  EXPECT_EQ(0.5f, desc.limit.low.restitution);
  EXPECT_EQ(DegreesToKit(45.0f), desc.limit.high.value);
  EXPECT_EQ(DegreesToKit(20.0f), desc.spring.targetValue);
  EXPECT_EQ(kPhysicsRevoluteMotorEnabled | kPhysicsRevoluteSpringEnabled, desc.flags);

  // freeSpin is a whole word: a set bit above its first byte still reads true.
  JointMotor motor = joint.GetMotor();
  motor.freeSpin = 0x100;
  joint.SetMotor(motor);
  EXPECT_EQ("[90 10 True] True", Call("HingeMotorOf", {ObjectToScriptObject(&joint)}));
}

TEST_F(JointScripts, HingeSwitchesTakeAnyNonzeroByteAsTrue)
{
  HingeJoint& joint = Hinge();
  const struct
  {
    int32_t raw;
    const char* read;
  } cases[] = {{2, "True True True"}, {0, "False False False"}, {255, "True True True"}, {1, "True True True"}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.raw);
    int32_t raw = c.raw;
    EXPECT_EQ(c.read, Call("SwitchHingeWithByte", {ObjectToScriptObject(&joint), &raw}));
    const uint32_t all = kPhysicsRevoluteMotorEnabled | kPhysicsRevoluteLimitEnabled | kPhysicsRevoluteSpringEnabled;
    EXPECT_EQ(c.raw != 0 ? all : 0u, KitDesc<PhysicsRevoluteJointDesc>(joint).flags);
  }
}

TEST_F(JointScripts, AScriptMotorTurnsTheHingeAndItsAngleGrows)
{
  HingeJoint& joint = Hinge();
  EXPECT_EQ("0 0", Call("HingeMotion", {ObjectToScriptObject(&joint)})) << "at rest";
  float velocity = 90.0f, force = 50.0f;
  EXPECT_EQ("[90 50 False] True", Call("DriveHinge", {ObjectToScriptObject(&joint), &velocity, &force}));
  float last = 0.0f;
  for (int32_t round = 0; round < 5; ++round)
  {
    m_World->FixedSteps(10);
    const std::string motion = Call("HingeMotion", {ObjectToScriptObject(&joint)});
    const float angle = std::stof(motion.substr(0, motion.find(' ')));
    EXPECT_GT(angle, last) << motion << " after " << (round + 1) * 10 << " steps";
    last = angle;
  }
  // A second at full speed with the motor's strength: about 90 degrees
  // turned, turning at 90 degrees a second, and the arm's middle gone up.
  const std::string motion = Call("HingeMotion", {ObjectToScriptObject(&joint)});
  EXPECT_NEAR(90.0f, std::stof(motion.substr(motion.find(' ') + 1)), 1.0f) << motion;
  EXPECT_GT(last, 60.0f);
  EXPECT_LT(last, 95.0f);
  EXPECT_GT(TransformOf(joint).GetPosition().y, 2.4f);
}

TEST_F(JointScripts, SpringSettingsReadBackAsSetAndReachTheKitBandOrdered)
{
  const struct
  {
    float spring, damper, minDistance, maxDistance;
    const char* read;
    float kitMin, kitMax;
  } cases[] = {{10.0f, 0.5f, 0.25f, 0.75f, "10 0.5 0.25 0.75", 0.25f, 0.75f},
               {3.0f, 0.0f, 2.0f, 1.0f, "3 0 2 1", 1.0f, 2.0f}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.read);
    SpringJoint& joint = Arm<SpringJoint>();
    float spring = c.spring, damper = c.damper, minDistance = c.minDistance, maxDistance = c.maxDistance;
    EXPECT_EQ(c.read, Call("ConfigureSpring", {ObjectToScriptObject(&joint), &spring, &damper, &minDistance, &maxDistance}));
    const PhysicsDistanceJointDesc desc = KitDesc<PhysicsDistanceJointDesc>(joint);
    EXPECT_EQ(c.spring, desc.spring.spring);
    EXPECT_EQ(c.damper, desc.spring.damper);
    EXPECT_EQ(c.kitMin, desc.minDistance);
    EXPECT_EQ(c.kitMax, desc.maxDistance);
  }
}

TEST_F(JointScripts, EveryHingeAndSpringMemberOfADestroyedJointRaises)
{
  EXPECT_EQ("14 raised", MembersNotRaisingOnDestroyed(Hinge(), "HingeJoint"));
  EXPECT_EQ("8 raised", MembersNotRaisingOnDestroyed(Arm<SpringJoint>(), "SpringJoint"));
}
