// The character controller as scripts drive it, in a physics world stepped
// through the player loop: moves and their state, every property reaching
// its own field and the kit controller, and a destroyed controller raising.
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/Dynamics/JointTestSupport.h"
#include "Tests/Runtime/Scripting/PhysicsScriptsTest.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
class ControllerScripts : public PhysicsScriptsTest
{
protected:
  ControllerScripts() : PhysicsScriptsTest("ControllerFixtures") {}
  void SetUp() override
  {
    PhysicsScriptsTest::SetUp();
    if (HasFatalFailure())
      return;
    GameObject& floor = m_World->AddGameObject("Floor", Vector3f(0, -0.5f, 0));
    AddJoint<BoxCollider>(floor).SetSize(Vector3f(20, 1, 20));
  }
  CharacterController& Walker()
  {
    return AddJoint<CharacterController>(m_World->AddGameObject("Walker", Vector3f(0, 3, 0)));
  }
  std::string Call(const char* method, CharacterController& controller)
  {
    void* arguments[] = {ObjectToScriptObject(&controller)};
    return CallStaticString(m_Fixtures, method, arguments, 1);
  }
};
}

// Move reports the landing; SimpleMove then walks on the ground at the
// speed's x and ignores its y. The world's frames last 0.02 s.
TEST_F(ControllerScripts, MovesLandAndSimpleMoveIgnoresTheVerticalSpeed)
{
  CharacterController& walker = Walker();
  // Down 1.92 m in a frame of 0.02 s: -96 m/s.
  EXPECT_EQ("0 False (0 0 0) | 4 4 True (0 -96 0) | True 1 1.08", Call("DropAndWalk", walker));
}

TEST_F(ControllerScripts, EveryPropertyReachesItsFieldAndTheKit)
{
  CharacterController& walker = Walker();
  EXPECT_EQ("0.25 1.5 (0 0.5 0) 30 0.2 False", Call("SetEverything", walker));
  EXPECT_EQ(0.25f, walker.GetRadius());
  EXPECT_EQ(30.0f, walker.GetSlopeLimit());
  EXPECT_FALSE(walker.GetDetectCollisions());
  PhysicsController* kit = walker.GetController();
  ASSERT_NE(nullptr, kit);
  EXPECT_EQ(0.25f, kit->GetRadius());
  EXPECT_EQ(1.0f, kit->GetHeight());
  EXPECT_EQ(0.2f, kit->GetStepOffset());
  EXPECT_NEAR(0.8660254f, kit->GetSlopeLimit(), 1e-6f);
  // The new centre put the kit capsule half a metre above the transform.
  EXPECT_EQ(3.5, kit->GetPosition().y);
}

TEST_F(ControllerScripts, DestroyedControllerRaisesNullReference)
{
  CharacterController& walker = Walker();
  void* arguments[] = {ObjectToScriptObject(&walker)};
  DestroyObjectImmediate(&walker);
  EXPECT_EQ("NullReferenceException", CallStaticString(m_Fixtures, "MoveOfDestroyed", arguments, 1));
}
