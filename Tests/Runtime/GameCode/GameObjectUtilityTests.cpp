// The game-object utilities are compiled into the object-model library, so
// their tests live with the object-model tests here.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/BaseClasses/GameObjectTestSupport.h"
#include "Tests/Runtime/GameCode/ScopedClassFactories.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
// The template argument is the class id the test class answers to. Names and component rules are
// looked up by that id, so TestRigidbody is listed as "Rigidbody" and satisfies what a hinge joint
// requires.
typedef RecordingComponent<54> TestRigidbody;
typedef RecordingComponent<59> TestHingeJoint;
typedef RecordingComponent<136> TestCapsuleCollider;
typedef RecordingComponent<23> TestMeshRenderer;

// Records its own deletion, to check the order a hierarchy is torn down in.
class DeletionRecorder : public RecordingComponentBase
{
  BRIMO_OBJECT_CLASS(DeletionRecorder, Component, 193)
public:
  DeletionRecorder(MemLabelId label, ObjectCreationMode mode) : RecordingComponentBase(label, mode) {}
  // A derived destructor body runs before the base class is destroyed, so the label and the
  // recording code in the base are still usable here.
  ~DeletionRecorder() override { Record("deleted"); }
};

class GameObjectUtilityTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    EnsureTestMessageHandler();
    TestEvents().clear();
    // Only classes with a factory can be produced. Camera is not installed here, and a test below
    // relies on that.
    m_Factories.Install(TestRigidbody::kClassID, &ProduceObject<TestRigidbody>);
    m_Factories.Install(TestHingeJoint::kClassID, &ProduceObject<TestHingeJoint>);
    m_Factories.Install(TestBoxCollider::kClassID, &ProduceObject<TestBoxCollider>);
    m_Factories.Install(TestAudioSource::kClassID, &ProduceObject<TestAudioSource>);
    m_Factories.Install(TestLight::kClassID, &ProduceObject<TestLight>);
    m_Factories.Install(TestMeshFilter::kClassID, &ProduceObject<TestMeshFilter>);
    m_Factories.Install(TestCapsuleCollider::kClassID, &ProduceObject<TestCapsuleCollider>);
    m_Factories.Install(TestMeshRenderer::kClassID, &ProduceObject<TestMeshRenderer>);
  }

  // Game objects made here start with a Transform and are destroyed by TearDown. The id is kept
  // and not the pointer, since a test may destroy the object itself.
  GameObject& Make(const char* name)
  {
    GameObject& gameObject = CreateGameObject(name, "Transform", nullptr);
    m_Made.push_back(gameObject.GetInstanceID());
    return gameObject;
  }

  void TearDown() override
  {
    // Destroying one object takes its children along, and those may be in the list as well, so
    // each id is looked up afresh just before use.
    for (int32_t id : m_Made)
    {
      if (Object* object = FindObjectById(id))
        DestroyObjectImmediate(object, true);
    }
  }

  // Keeps the order of the components, so a comparison also shows which was added first.
  static std::vector<std::string> ClassesOf(const GameObject& gameObject)
  {
    std::vector<std::string> names;
    for (size_t i = 0; i < gameObject.GetComponentCount(); ++i)
      names.push_back(ClassNameFromId(gameObject.GetComponentClassIDAtIndex(i)).c_str());
    return names;
  }

  // A member, so the factories stay installed until TearDown has destroyed the objects made with
  // them.
  ScopedClassFactories m_Factories;
  std::vector<int32_t> m_Made;
};
}

TEST(GameObjectUtilityTables, RequirementsReachDerivedClasses)
{
  // These tables are asked by class id alone, so this test needs neither the fixture nor a game
  // object.
  const int32_t transform = ClassIdFromName("Transform");
  const int32_t rigidbody = ClassIdFromName("Rigidbody");
  EXPECT_TRUE(GetRequiredComponents(ClassIdFromName("HingeJoint")).contains(rigidbody));
  EXPECT_TRUE(GetRequiredComponents(ClassIdFromName("BoxCollider")).contains(transform));
  EXPECT_TRUE(GetRequiredComponents(ClassIdFromName("SkinnedMeshRenderer")).contains(transform));
  // The requirement names a base class and not one concrete class, so it does not say which
  // component to add. The test of the refusal messages shows the consequence.
  EXPECT_TRUE(GetRequiredComponents(ClassIdFromName("AudioEchoFilter")).contains(ClassIdFromName("AudioBehaviour")));
  EXPECT_TRUE(GetRequiredComponents(ClassIdFromName("MonoBehaviour")).empty());

  EXPECT_TRUE(DoesComponentAllowMultiple(ClassIdFromName("AudioSource")));
  EXPECT_TRUE(DoesComponentAllowMultiple(ClassIdFromName("HingeJoint")));
  // HingeJoint allows several on one game object while Joint does not, so the answer has to be
  // looked up for the exact class.
  EXPECT_FALSE(DoesComponentAllowMultiple(ClassIdFromName("Joint")));
  EXPECT_FALSE(DoesComponentAllowMultiple(ClassIdFromName("BoxCollider")));
}

TEST_F(GameObjectUtilityTest, AddingAComponentAddsWhatItRequiresFirst)
{
  GameObject& gameObject = Make("Door");
  LabeledString error;
  Component* joint = AddComponent(gameObject, TestHingeJoint::kClassID, nullptr, &error);
  ASSERT_NE(nullptr, joint) << error.c_str();
  // The rigid body stands before the joint, so at no point does the joint exist without what it
  // requires.
  EXPECT_EQ((std::vector<std::string>{"Transform", "Rigidbody", "HingeJoint"}), ClassesOf(gameObject));
  EXPECT_EQ(&gameObject, joint->GetGameObjectPtr());

  // A Transform-less game object gets one before the rigid body.
  GameObject& bare = CreateGameObject("Bare", nullptr);
  // Not created through Make, so it has to be listed for TearDown by hand.
  m_Made.push_back(bare.GetInstanceID());
  ASSERT_NE(nullptr, AddComponent(bare, TestRigidbody::kClassID, nullptr, &error));
  EXPECT_EQ((std::vector<std::string>{"Transform", "Rigidbody"}), ClassesOf(bare));
}

TEST_F(GameObjectUtilityTest, AddingIsRefusedWithTheRulesMessages)
{
  GameObject& gameObject = Make("Speaker");
  LogCapture log;
  LabeledString error;
  // Either a listener or a source would satisfy the filter, so the choice is left to the user and
  // nothing is added. This refusal is read from the log, unlike the others, which are read from
  // error.
  EXPECT_EQ(nullptr, AddComponent(gameObject, ClassIdFromName("AudioEchoFilter"), nullptr, &error));
  EXPECT_EQ((std::vector<std::string>{
              "Adding component failed. Add required component of type 'AudioListener' or 'AudioSource' to the game object 'Speaker' first."}),
            log.Take());
  EXPECT_EQ((std::vector<std::string>{"Transform"}), ClassesOf(gameObject));

  ASSERT_NE(nullptr, AddComponent(gameObject, TestBoxCollider::kClassID, nullptr, &error));
  EXPECT_EQ(nullptr, AddComponent(gameObject, TestBoxCollider::kClassID, nullptr, &error));
  EXPECT_STREQ("Can't add component 'BoxCollider' to Speaker because such a component is already added to the game object!", error.c_str());
  // Both calls succeed, since an audio source may occur more than once; the box collider above is
  // refused the second time.
  EXPECT_NE(nullptr, AddComponent(gameObject, TestAudioSource::kClassID, nullptr, &error));
  EXPECT_NE(nullptr, AddComponent(gameObject, TestAudioSource::kClassID, nullptr, &error));

  // The BoxCollider already present counts as a Collider, and that rule is checked before the one
  // on abstract classes. Renderer is abstract too, but no renderer is present, so the next case
  // gets the message about being abstract.
  EXPECT_EQ(nullptr, AddComponent(gameObject, ClassIdFromName("Collider"), nullptr, &error));
  EXPECT_STREQ("Can't add component 'Collider' to Speaker because such a component is already added to the game object!", error.c_str());
  EXPECT_EQ(nullptr, AddComponent(gameObject, ClassIdFromName("Renderer"), nullptr, &error));
  EXPECT_STREQ("Cannot add component of type 'Renderer' because it is abstract. Add component of type that is derived from 'Renderer' instead.",
               error.c_str());
  EXPECT_EQ(nullptr, AddComponent(gameObject, ClassIdFromName("Mesh"), nullptr, &error));
  EXPECT_STREQ("Can't add component because 'Mesh' is not derived from Component.", error.c_str());
  EXPECT_EQ(nullptr, AddComponent(gameObject, ClassIdFromName("MonoBehaviour"), nullptr, &error));
  EXPECT_STREQ("Can't add script behaviour because the script couldn't be found.", error.c_str());
  // Passes the rules and fails at the last step, because no factory for Camera is installed.
  EXPECT_EQ(nullptr, AddComponent(gameObject, ClassIdFromName("Camera"), nullptr, &error));
  EXPECT_STREQ("Can't add component because the component 'Camera' can't be produced.", error.c_str());
}

TEST_F(GameObjectUtilityTest, AddingByName)
{
  GameObject& gameObject = Make("Lamp");
  LabeledString error;
  // The name may carry the engine's namespace; it is found as plain "Light".
  EXPECT_NE(nullptr, AddComponentByName(gameObject, "BrimoEngine.Light", &error));
  EXPECT_EQ((std::vector<std::string>{"Transform", "Light"}), ClassesOf(gameObject));
  EXPECT_EQ(nullptr, AddComponentByName(gameObject, "NoSuchThing", &error));
  EXPECT_STREQ("Can't add component because class 'NoSuchThing' doesn't exist!", error.c_str());
  // TimeManager is a known class but not a component, so it gets a different message from a name
  // that is not known at all.
  EXPECT_EQ(nullptr, AddComponentByName(gameObject, "TimeManager", &error));
  EXPECT_STREQ("Can't add component because 'TimeManager' is not derived from Component.", error.c_str());

  LogCapture log;
  // The null ends the list of names. There is no error string to fill, so the failure is logged,
  // and the AudioSource named before it stays.
  AddComponentsByName(gameObject, "AudioSource", "NoSuchThing", nullptr);
  EXPECT_EQ((std::vector<std::string>{"Can't add component because class 'NoSuchThing' doesn't exist!"}), log.Take());
  EXPECT_EQ((std::vector<std::string>{"Transform", "Light", "AudioSource"}), ClassesOf(gameObject));
}

TEST_F(GameObjectUtilityTest, RemovingARequiredComponentIsRefused)
{
  GameObject& gameObject = Make("Door");
  LabeledString error;
  // Brings the Rigidbody along, so the game object now holds three components that depend on one
  // another.
  Component* joint = AddComponent(gameObject, TestHingeJoint::kClassID, nullptr, &error);
  Component* rigidbody = FindComponentOfClass(gameObject, TestRigidbody::kClassID);
  ASSERT_NE(nullptr, joint);
  ASSERT_NE(nullptr, rigidbody);

  EXPECT_FALSE(CanRemoveComponent(*rigidbody, &error));
  EXPECT_STREQ("Can't remove Rigidbody because HingeJoint depends on it", error.c_str());
  Transform* transform = gameObject.QueryComponent<Transform>();
  // Refused as well, since the rigid body on the same game object requires a Transform.
  EXPECT_FALSE(CanRemoveComponent(*transform, &error));
  EXPECT_TRUE(CanRemoveComponent(*joint, &error));
  // The string still held the message of an earlier refusal, so a successful check must clear it.
  EXPECT_TRUE(error.empty());

  LogCapture log;
  // Destroying applies the same rule as the check and logs the reason. The transform has its own
  // message, which points to destroying the whole game object.
  DestroyObjectImmediate(rigidbody);
  DestroyObjectImmediate(transform);
  EXPECT_EQ((std::vector<std::string>{
              "Can't remove Rigidbody because HingeJoint depends on it",
              "Can't destroy Transform component. If you want to destroy the game object please call 'Destroy' on the game object instead. Destroying the transform component is not allowed."}),
            log.Take());
  EXPECT_EQ(3u, gameObject.GetComponentCount());

  // With a second rigid body the first may go.
  ASSERT_NE(nullptr, ProduceAndAddComponent(gameObject, TestRigidbody::kClassID, nullptr, &error));
  // What counts is whether some rigid body would remain for the joint, not which one was there
  // first.
  EXPECT_TRUE(CanRemoveComponent(*rigidbody, &error));
  // Taken beforehand, as the pointer may not be used once the component is destroyed.
  const int32_t rigidbodyID = rigidbody->GetInstanceID();
  DestroyObjectImmediate(rigidbody);
  EXPECT_EQ(nullptr, FindObjectById(rigidbodyID));
  // The Rigidbody listed last is the second one; the first stood between Transform and HingeJoint.
  EXPECT_EQ((std::vector<std::string>{"Transform", "HingeJoint", "Rigidbody"}), ClassesOf(gameObject));
}

TEST_F(GameObjectUtilityTest, DestroyingAGameObjectTakesItsHierarchyChildrenFirst)
{
  // Parent and child are not listed for TearDown, because destroying them is what the test does.
  GameObject& parent = CreateGameObject("Parent", "Transform", nullptr);
  GameObject& child = CreateGameObject("Child", "Transform", nullptr);
  GameObject& outside = Make("Outside");
  Transform* outsideTransform = outside.QueryComponent<Transform>();
  // Gives the destroyed root a parent that survives, so the test can see whether it was taken out
  // of that parent's child list.
  parent.QueryComponent<Transform>()->SetParent(outsideTransform);
  child.QueryComponent<Transform>()->SetParent(parent.QueryComponent<Transform>());
  DeletionRecorder* parentRecorder = MakeTestComponent<DeletionRecorder>("parent");
  DeletionRecorder* childRecorder = MakeTestComponent<DeletionRecorder>("child");
  parent.AttachComponent(*parentRecorder);
  child.AttachComponent(*childRecorder);
  const int32_t childID = child.GetInstanceID();
  const int32_t parentID = parent.GetInstanceID();
  // Drops what attaching the recorders produced, leaving just the entries of the destruction.
  TestEvents().clear();

  DestroyObjectImmediate(&parent);
  // Two walks in opposite order: the notices go from parent to child while the whole hierarchy
  // still exists, and then the deletions go from child to parent.
  EXPECT_EQ((std::vector<std::string>{"parent Deactivate 3", "parent WillDestroy", "child Deactivate 3", "child WillDestroy",
                                      "child deleted", "parent deleted"}),
            TestEvents());
  EXPECT_EQ(nullptr, FindObjectById(childID));
  EXPECT_EQ(nullptr, FindObjectById(parentID));
  EXPECT_EQ(0u, outsideTransform->GetChildrenCount());
}

TEST_F(GameObjectUtilityTest, DestroyingAHierarchyDeeperThanTheCallStack)
{
  std::vector<GameObject*> chain = MakeTestChain(kStackBreakingDepth);
  // Recorders sit at the two ends only, so the expected list stays at four entries and still shows
  // the order across the full depth.
  chain.front()->AttachComponent(*MakeTestComponent<DeletionRecorder>("root"));
  chain.back()->AttachComponent(*MakeTestComponent<DeletionRecorder>("leaf"));
  // The ids are read while the chain exists; after the destruction they are the one way left to
  // ask for these objects.
  const int32_t leafID = chain.back()->GetInstanceID();
  const int32_t middleID = chain[kStackBreakingDepth / 2]->GetInstanceID();
  TestEvents().clear();

  DestroyObjectImmediate(chain.front());
  EXPECT_EQ((std::vector<std::string>{"root WillDestroy", "leaf WillDestroy", "leaf deleted", "root deleted"}), TestEvents());
  EXPECT_EQ(nullptr, FindObjectById(leafID));
  EXPECT_EQ(nullptr, FindObjectById(middleID));
}

TEST_F(GameObjectUtilityTest, DelayedDestructionOfNothingIsDropped)
{
  // Without a delayed-call manager nothing is queued and nothing fails.
  DestroyObjectDelayed(nullptr, 1.0f);
  LogCapture log;
  // This setting outlives the call and affects all immediate destruction, so it must be lifted
  // again before TearDown destroys "Kept" with the same function.
  SetImmediateDestroyForbidden(true);
  GameObject& gameObject = Make("Kept");
  DestroyObjectImmediate(&gameObject);
  SetImmediateDestroyForbidden(false);
  EXPECT_EQ((std::vector<std::string>{"Destroying object immediately is not permitted during physics trigger and contact callbacks. You must use Destroy instead."}),
            log.Take());
  // The refused object is still registered under its id, so the message was not logged on top of a
  // deletion.
  EXPECT_EQ(&gameObject, FindObjectById(gameObject.GetInstanceID()));
}

TEST_F(GameObjectUtilityTest, PrimitivesGetTheirComponents)
{
  // Values on either side of the valid range give null and do not create a game object.
  EXPECT_EQ(nullptr, CreatePrimitive(5));
  EXPECT_EQ(nullptr, CreatePrimitive(-1));
  GameObject* cylinder = CreatePrimitive(kPrimitiveCylinder);
  ASSERT_NE(nullptr, cylinder);
  // CreatePrimitive does not go through Make, so the result is listed for TearDown here.
  m_Made.push_back(cylinder->GetInstanceID());
  EXPECT_STREQ("Cylinder", cylinder->GetName());
  EXPECT_TRUE(cylinder->IsActive());
  // A cylinder gets a capsule collider; the order is the one in which the components were added.
  EXPECT_EQ((std::vector<std::string>{"Transform", "MeshFilter", "CapsuleCollider", "MeshRenderer"}), ClassesOf(*cylinder));
}

TEST_F(GameObjectUtilityTest, FindingByTagAndBroadcasting)
{
  GameObject& first = Make("First");
  GameObject& second = Make("Second");
  GameObject& inactive = Make("Inactive");
  first.SetTag(20001);
  second.SetTag(20001);
  inactive.SetTag(20001);
  // Shares the tag with the other two, so being inactive is all that can keep it out of the
  // results.
  inactive.Deactivate(kDeactivateNormal);
  EXPECT_EQ(&first, FindGameObjectWithTag(20001));
  std::vector<GameObject*> tagged;
  FindGameObjectsWithTag(20001, tagged);
  // The search returns the objects in the order they were made, which is the reverse of the
  // broadcast order below.
  EXPECT_EQ((std::vector<GameObject*>{&first, &second}), tagged);
  EXPECT_EQ(nullptr, FindGameObjectWithTag(20002));

  first.AttachComponent(*MakeTestComponent<TestBoxCollider>("first"));
  second.AttachComponent(*MakeTestComponent<TestBoxCollider>("second"));
  inactive.AttachComponent(*MakeTestComponent<TestBoxCollider>("inactive"));
  // Attaching the colliders may have recorded entries of its own, and the broadcast is to be
  // checked alone.
  TestEvents().clear();
  MessageData none;
  BroadcastMessageToActiveGameObjects(kOnLayersChanged, none);
  // Ascending instance ids: later objects have lower run-time ids.
  EXPECT_EQ((std::vector<std::string>{"second OnLayersChanged", "first OnLayersChanged"}), TestEvents());
}

TEST_F(GameObjectUtilityTest, Descriptions)
{
  GameObject& gameObject = Make("Box");
  // Null is valid input and is described by the word itself.
  EXPECT_STREQ("null", GetObjectDescription(nullptr).c_str());
  EXPECT_STREQ("Box (BrimoEngine.GameObject)", GetObjectDescription(&gameObject).c_str());
  // A component has no name of its own here: the name is that of its game object, and the class in
  // brackets tells the two apart.
  EXPECT_STREQ("Box (BrimoEngine.Transform)", GetObjectDescription(gameObject.QueryComponent<Transform>()).c_str());
  EXPECT_STREQ("Transform", GetComponentDisplayName(*gameObject.QueryComponent<Transform>()).c_str());
}
