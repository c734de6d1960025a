// The physics API as scripts call it, in a physics world stepped through the
// player loop: the scene queries and their direction rule, the rigid body,
// constant force, shape colliders and materials reaching the engine, every
// instance member raising on a gone object, and collision messages handing
// both scripts of a pair their own view of the contact.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/Scripting/PhysicsScriptsTest.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
class PhysicsScripts : public PhysicsScriptsTest
{
protected:
  PhysicsScripts() : PhysicsScriptsTest("PhysicsFixtures") {}
  // Constant forces and scripts join the behaviours' fixed-step lists.
  void SetUp() override
  {
    PhysicsScriptsTest::SetUp();
    Behaviour::InitializeClass();
  }
  void TearDown() override
  {
    PhysicsScriptsTest::TearDown();
    Behaviour::CleanupClass();
  }

  template<class... Arguments>
  std::string Call(const char* method, Arguments... arguments)
  {
    void* list[] = {Argument(arguments)..., nullptr};
    return CallStaticString(m_Fixtures, method, list, int32_t(sizeof...(Arguments)));
  }
  static void* Argument(Object* object) { return ObjectToScriptObject(object); }
  static void* Argument(Vector3f* value) { return value; }
  static void* Argument(float* value) { return value; }
  static void* Argument(int32_t* value) { return value; }
  static void* Argument(bool* value) { return value; }
  static void* Argument(MonoObject* wrapper) { return wrapper; }

  Rigidbody& FloatingBody(const char* name, const Vector3f& position)
  {
    Rigidbody& body = m_World->AddBody(name, position);
    Add<BoxCollider>(body.GetGameObject());
    body.SetUseGravity(false);
    return body;
  }
};
}

// A ray straight down from 5 m above the floor's top. Every single-hit form
// first meets a record that already names the floor: a query that asks the
// physics nothing must still clear its collider and leave the rest.
TEST_F(PhysicsScripts, QueriesAnswerATooShortDirectionBeforeThePhysicsAndNeverScaleTheDistance)
{
  AddFloor(*m_World);
  struct Case
  {
    Vector3f direction;
    float distance;
    const char* expected;
  };
  const Case cases[] = {
    {Vector3f(0, 0, 0), 10, "False null 5 | False | [] | False null 5 | []"},
    {Vector3f(0, -0.00001f, 0), 10, "False null 5 | False | [] | False null 5 | []"},
    // Longer than the limit: normalised, so the ray still reaches 10 m.
    {Vector3f(0, -0.00002f, 0), 10, "True Floor 5 | True | [Floor@5] | True Floor 4.9 | [Floor@4.9]"},
    // A long direction does not stretch a 3 m ray to the floor.
    {Vector3f(0, -100, 0), 3, "False null 5 | False | [] | False null 5 | []"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.expected);
    Vector3f origin(0, 5, 0), direction = c.direction;
    float distance = c.distance;
    EXPECT_EQ(c.expected, Call("Queries", &origin, &direction, &distance));
  }
}

// A box has no texture coordinates: both channels read zero.
TEST_F(PhysicsScripts, AHitOnAShapeWithoutTextureCoordinatesReadsZero)
{
  AddFloor(*m_World);
  Vector3f origin(1, 5, 1);
  EXPECT_EQ("Floor 0 0 0 0", Call("TexCoordBelow", &origin));
}

TEST_F(PhysicsScripts, OverlapsCollectCollidersAsTheirWrappers)
{
  AddFloor(*m_World);
  FloatingBody("Crate", Vector3f(3, 2, 0));
  Vector3f low(0, 0, 0), high(3, 2.2f, 0), empty(0, 50, 0);
  float small = 0.5f, large = 4.0f;
  EXPECT_EQ("[Floor] True True", Call("Overlaps", &low, &small));
  EXPECT_EQ("[Crate Floor] True True", Call("Overlaps", &high, &large));
  EXPECT_EQ("[] False False", Call("Overlaps", &empty, &small));
}

// The second collider is resolved first; a missing one raises the empty
// null reference, a live pair stops touching in the kit.
TEST_F(PhysicsScripts, IgnoreCollisionNeedsBothCollidersAndReachesTheKitPair)
{
  BoxCollider& floor = AddFloor(*m_World);
  Rigidbody& crate = FloatingBody("Crate", Vector3f(0, 2, 0));
  Collider& crateBox = *crate.GetGameObject().QueryComponent<BoxCollider>();
  EXPECT_EQ("NullReferenceException ''", Call("IgnoreCollision", &floor, static_cast<MonoObject*>(nullptr)));
  EXPECT_EQ("NullReferenceException ''", Call("IgnoreCollision", static_cast<MonoObject*>(nullptr), &crateBox));
  EXPECT_EQ(0u, GetPhysicsScene()->GetShapePairFlags(*floor.GetShapeIfExists(), *crateBox.GetShapeIfExists()) & kPhysicsIgnorePair);
  EXPECT_EQ("ignored", Call("IgnoreCollision", &floor, &crateBox));
  EXPECT_NE(0u, GetPhysicsScene()->GetShapePairFlags(*floor.GetShapeIfExists(), *crateBox.GetShapeIfExists()) & kPhysicsIgnorePair);
}

TEST_F(PhysicsScripts, EveryBodyPropertyReachesTheBody)
{
  Rigidbody& body = FloatingBody("Body", Vector3f(0, 10, 0));
  EXPECT_EQ("2 0.5 0.25 False False (1 2 3) (0 1 0) (0 0.25 0) (1 2 3) True True 9 0.5 0.75 11 Continuous Interpolate (4 5 6) 0.707 "
            "(4 5.25 6) False",
            Call("SetBody", &body));
  EXPECT_EQ(2.0f, body.GetMass());
  EXPECT_EQ(1, body.GetCollisionDetectionMode());
  EXPECT_EQ(9, body.GetSolverIterationCount());
  EXPECT_EQ(Vector3f(4, 5, 6), body.GetPosition());
}

// Velocity changes of 1 along x, y (relative, the body unturned) and z at
// its centre take effect at once; the zero torques and explosion change
// nothing.
TEST_F(PhysicsScripts, ForcesMoveTheBodyAndPointQueriesAnswerFromIt)
{
  Rigidbody& body = FloatingBody("Body", Vector3f(0, 0, 0));
  EXPECT_EQ("(0.5 0 0) (1 1 1) (1 1 1)", Call("Push", &body));
  m_World->FixedSteps(1);
  EXPECT_EQ("(1 1 1)", Call("Velocity", &body));
  EXPECT_EQ(Vector3f(0.02f, 0.02f, 0.02f), body.GetPosition());
  EXPECT_EQ("True False", Call("SleepAndWake", &body));
  // A kinematic body moves there in the next step.
  body.SetIsKinematic(true);
  EXPECT_EQ("(0.02 0.02 0.02)", Call("MovePosition", &body));
  m_World->FixedSteps(1);
  EXPECT_EQ(Vector3f(0, 3, 0), body.GetPosition());
  EXPECT_EQ("0", Call("MoveRotation", &body));
  m_World->FixedSteps(1);
  EXPECT_NEAR(0.7071068f, std::fabs(body.GetRotation().y), 1e-6f);
}

TEST_F(PhysicsScripts, ConstraintBitsAndFreezeRotation)
{
  Rigidbody& body = FloatingBody("Body", Vector3f(0, 10, 0));
  struct Case
  {
    int32_t written;
    const char* constraints;
  };
  // Bit 1 and bits above 64 are never kept; rotation is frozen only with
  // all three rotation bits.
  for (const Case& c : {Case{255, "126 True"}, Case{1, "0 False"}, Case{16, "16 False"}, Case{112, "112 True"}, Case{2, "2 False"}})
  {
    int32_t written = c.written;
    EXPECT_EQ(c.constraints, Call("Constraints", &body, &written)) << c.written;
  }
  // Freezing rotation keeps the position bits.
  bool no = false, yes = true;
  EXPECT_EQ("114 True", Call("FreezeRotation", &body, &yes));
  EXPECT_EQ("2 False", Call("FreezeRotation", &body, &no));
}

TEST_F(PhysicsScripts, SweepsJudgeTheDirectionBeforeTheBody)
{
  AddFloor(*m_World);
  Rigidbody& body = FloatingBody("Body", Vector3f(0, 5.5f, 0));
  Vector3f down(0, -3, 0), none(0, 0, 0);
  float far = 10, near = 2;
  EXPECT_EQ("True Floor 5 | [Floor@5]", Call("Sweep", &body, &down, &far));
  EXPECT_EQ("False null 0 | []", Call("Sweep", &body, &down, &near));
  EXPECT_EQ("False null 0 | []", Call("Sweep", &body, &none, &far));
  MonoObject* gone = ObjectToScriptObject(&body);
  DestroyObjectImmediate(&body);
  EXPECT_EQ("False 0", Call("SweepOfGone", gone, &none));
  EXPECT_EQ("NullReferenceException", Call("SweepOfGone", gone, &down));
}

TEST_F(PhysicsScripts, ConstantForceVectorsRoundTrip)
{
  Rigidbody& body = FloatingBody("Body", Vector3f(0, 10, 0));
  ConstantForce& force = Add<ConstantForce>(body.GetGameObject());
  EXPECT_EQ("(1 2 3) (4 5 6) (7 8 9) (0.5 -1 0.001)", Call("ConstantForces", &force));
  EXPECT_EQ(Vector3f(7, 8, 9), force.m_Torque);
  EXPECT_EQ(Vector3f(0.5f, -1, 1e-3f), force.m_RelativeTorque);
}

TEST_F(PhysicsScripts, ShapesBoundsAndTheCollidersOwnRaycast)
{
  Rigidbody& body = FloatingBody("Body", Vector3f(0, 10, 0));
  GameObject& gameObject = body.GetGameObject();
  BoxCollider& box = *gameObject.QueryComponent<BoxCollider>();
  SphereCollider& sphere = Add<SphereCollider>(gameObject);
  CapsuleCollider& capsule = Add<CapsuleCollider>(gameObject);
  EXPECT_EQ("(0 0.5 0) (1 2 3) (0 1 0) 0.75 (1 0 0) 0.25 3 2 True False True", Call("SetShapes", &box, &sphere, &capsule));
  EXPECT_EQ(Vector3f(1, 2, 3), box.GetSize());
  EXPECT_EQ(2, capsule.GetDirection());
  EXPECT_EQ("(0 10.5 0) (0.5 1 1.5) (0.5 9.5 0) Body", Call("Bounds", &box));

  // From 20 m to the right, along -x: the box's face at x = 0.5.
  Vector3f origin(20, 10.5f, 0), left(-1, 0, 0), up(0, 1, 0);
  EXPECT_EQ("True True 19.5 (1 0 0)", Call("OwnRaycast", &box, &origin, &left));
  EXPECT_EQ("False False 0 (0 0 0)", Call("OwnRaycast", &box, &origin, &up));
}

// "material" makes the collider's own copy once; a new shared material
// replaces it, and null leaves none.
TEST_F(PhysicsScripts, MaterialIsTheCollidersOwnInstance)
{
  Rigidbody& body = FloatingBody("Body", Vector3f(0, 10, 0));
  BoxCollider& box = *body.GetGameObject().QueryComponent<BoxCollider>();
  EXPECT_EQ("null Default (Instance) True True | Ice 0.1 0.2 0.3 (0 0 1) 0.4 0.5 Minimum Maximum | Ice (Instance) 0.2 Minimum | null 0",
            Call("Materials", &box));
  EXPECT_TRUE(box.GetMaterial().IsNull());
}

TEST_F(PhysicsScripts, EveryInstanceMemberRaisesOnAGoneObject)
{
  Rigidbody& body = FloatingBody("Body", Vector3f(0, 10, 0));
  GameObject& gameObject = body.GetGameObject();
  std::vector<Object*> objects = {&body,
                                  &Add<ConstantForce>(gameObject),
                                  gameObject.QueryComponent<BoxCollider>(),
                                  &Add<SphereCollider>(gameObject),
                                  &Add<CapsuleCollider>(gameObject),
                                  CreateObjectOfClass(PhysicMaterial::kClassID, 0, kMemBaseObject, kCreateObjectDefault)};
  // On the stack, where the collector sees them once their objects are gone.
  MonoObject* wrappers[6];
  for (size_t i = 0; i < objects.size(); ++i)
    wrappers[i] = ObjectToScriptObject(objects[i]);
  for (auto it = objects.rbegin(); it != objects.rend(); ++it)
    DestroyObjectImmediate(*it);
  // 62 rigid body, 8 constant force, 28 collider and 16 material members.
  EXPECT_EQ("114 ", Call("SilentOnDestroyed", wrappers[0], wrappers[1], wrappers[2], wrappers[3], wrappers[4], wrappers[5]));
}

// A box dropped on a kinematic floor: both scripts hear the enter with the
// other side's body and collider, opposite relative velocities and normals,
// and the contact's colliders swapped. Then the scripts' queries and forces
// act on the same world.
TEST_F(PhysicsScripts, BothBodiesOfACollisionHearItFromTheirOwnSide)
{
  PrepareScriptMessages();
  MonoClass* recorderClass = GameClass("BrimoTests", "CollisionRecorder");
  ASSERT_NE(nullptr, recorderClass);
  MonoScript* script = CreateMonoScriptForClass(recorderClass);
  script->SetName("CollisionRecorder");
  Call("ClearCollisionLines");

  Rigidbody& floor = m_World->AddBody("Floor", Vector3f(0, -0.5f, 0));
  floor.SetIsKinematic(true);
  Add<BoxCollider>(floor.GetGameObject()).SetSize(Vector3f(20, 1, 20));
  Rigidbody& box = m_World->AddBody("Box", Vector3f(0, 1, 0));
  Add<BoxCollider>(box.GetGameObject());
  LabeledString error;
  ASSERT_NE(nullptr, AddComponent(floor.GetGameObject(), MonoBehaviour::kClassID, script, &error)) << error.c_str();
  ASSERT_NE(nullptr, AddComponent(box.GetGameObject(), MonoBehaviour::kClassID, script, &error)) << error.c_str();

  m_World->FixedSteps(40);
  // The floor was made first: it is side A and hears first.
  EXPECT_EQ("Floor body Box collider Box object Box contacts 4 n (0 -1 0) this Floor other Box\n"
            "Box body Floor collider Floor object Floor contacts 4 n (0 1 0) this Box other Floor",
            Call("CollisionLines"));
  EXPECT_EQ("True", Call("OppositeVelocities"));
  EXPECT_EQ("Floor Box", Call("RaysFromAbove"));
  const float before = box.GetPosition().x;
  EXPECT_EQ("", Call("PushSideways", &box));
  m_World->FixedSteps(5);
  EXPECT_GT(box.GetPosition().x, before + 0.05f);

  DestroyObjectImmediate(&box.GetGameObject(), true);
  DestroyObjectImmediate(&floor.GetGameObject(), true);
  DeleteObject(script);
}
