// The Object, Component, Behaviour and GameObject bindings as scripts reach
// them: clones and instances, immediate destruction, descriptions, the
// behaviour switch, sibling components, tags, layers, the active flag and
// finding game objects by tag and path; with the engine state checked here.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"

namespace
{
// Exceptions come back from the fixture methods as type name, colon and message; this is the whole
// text for a component without a game object.
constexpr const char* kNotAttached = "BrimoException:The component is not attached to any game object!";

// Tests pass wrapped engine objects to static methods of the managed ObjectFixtures class, compare
// the text that comes back, and then check the native objects directly. Call is the plain path;
// CallForObject is for methods that make an object and answer its instance id.
class ObjectBindings : public ScriptBehaviourTest
{
protected:
  void SetUp() override
  {
    ScriptBehaviourTest::SetUp();
    // An assertion that fails in the base SetUp does not stop this function, so the failure is
    // checked before the class is looked up.
    if (HasFatalFailure())
      return;
    m_Fixtures = GameClass("BrimoTests", "ObjectFixtures");
    ASSERT_NE(nullptr, m_Fixtures);
  }

  // The vector is taken by value so that data() gives the writable void** the call needs. Its
  // entries are wrappers for objects and addresses for plain values.
  std::string Call(const char* method, std::vector<void*> arguments = {})
  {
    return CallStaticString(m_Fixtures, method, arguments.data(), int32_t(arguments.size()));
  }

  // A static method answering an instance id as text; the object it names is
  // removed at the end of the test.
  Object* CallForObject(const char* method, std::vector<void*> arguments)
  {
    const std::string answer = Call(method, arguments);
    char* end = nullptr;
    const long id = std::strtol(answer.c_str(), &end, 10);
    // The whole answer must be a number: exception text or trailing characters leave end short of
    // the terminator and fail the test, naming the method.
    EXPECT_TRUE(!answer.empty() && *end == '\0') << method << ": " << answer;
    // Id 0 stands for no object, so there is nothing to remove later.
    if (id != 0)
      m_ObjectIDs.push_back(int32_t(id));
    return FindObjectById(int32_t(id));
  }

  static MonoObject* Wrap(Object& object) { return ObjectToScriptObject(&object); }

  static std::string Text(MonoString* text) { return text != nullptr ? MonoStringToUtf8String(text).c_str() : "<null>"; }

  MonoClass* m_Fixtures = nullptr;
};

// Lists the components in index order, so a test can compare both which classes are present and
// their order.
std::vector<std::string> ClassNames(const GameObject& gameObject)
{
  std::vector<std::string> names;
  for (size_t i = 0; i < gameObject.GetComponentCount(); ++i)
    names.push_back(ClassNameFromId(gameObject.GetComponentClassIDAtIndex(i)).c_str());
  return names;
}

TEST_F(ObjectBindings, ClonesCopyTheHierarchyAndInstancesArePlaced)
{
  GameObject& root = NewTransformGameObject("Root");
  GameObject& child = NewTransformGameObject("Child");
  child.QueryComponent<Transform>()->SetParent(root.QueryComponent<Transform>());
  Add(root, Script("SwitchedBehaviour"));

  // The helper records the clone's id for removal, so the test does not destroy it.
  Object* clone = CallForObject("Clone", {Wrap(root)});
  ASSERT_NE(nullptr, clone);
  // The type is confirmed before the cast below, which checks nothing itself.
  ASSERT_TRUE(clone->IsDerivedFrom(GameObject::kClassID));
  GameObject& copy = *static_cast<GameObject*>(clone);
  EXPECT_STREQ("Root(Clone)", copy.GetName());
  EXPECT_EQ((std::vector<std::string>{"Transform", "MonoBehaviour"}), ClassNames(copy));
  // The child was cloned along with the root.
  EXPECT_EQ(1u, copy.QueryComponent<Transform>()->GetChildrenCount());

  // The three coordinates are passed by address, as float values.
  float x = 1, y = 2, z = 3;
  Object* placed = CallForObject("InstantiateAt", {Wrap(child), &x, &y, &z});
  ASSERT_NE(nullptr, placed);
  const Vector3f position = static_cast<GameObject*>(placed)->QueryComponent<Transform>()->GetPosition();
  EXPECT_EQ(Vector3f(1, 2, 3), position);

  // A null original is the script's fault: both forms raise.
  EXPECT_EQ("NullReferenceException:|NullReferenceException:", Call("CloneNull"));
}

TEST_F(ObjectBindings, DestroyImmediateRemovesAtOnceAndToleratesWhatIsGone)
{
  GameObject& doomed = NewTransformGameObject("Doomed");
  // The ids are read first, because the native references must not be used once the script has
  // destroyed the objects. Looking an id up afterwards is still valid and gives null.
  const int32_t id = doomed.GetInstanceID();
  MonoBehaviour* behaviour = Add(NewTransformGameObject("Holder"), Script("SwitchedBehaviour"));
  const int32_t behaviourID = behaviour->GetInstanceID();

  EXPECT_EQ("True null", Call("DestroyNow", {Wrap(doomed)}));
  EXPECT_EQ(nullptr, FindObjectById(id));
  EXPECT_EQ("True null", Call("DestroyNow", {Wrap(*behaviour)}));
  EXPECT_EQ(nullptr, FindObjectById(behaviourID));
}

TEST_F(ObjectBindings, ToStringNamesTheEngineOrScriptClass)
{
  // Nothing of the class exists yet, so the search answers null; the same call finds the holder's
  // name once the behaviour is added.
  EXPECT_EQ("null", Call("FirstSwitched"));
  GameObject& holder = NewTransformGameObject("Holder");
  MonoBehaviour* behaviour = Add(holder, Script("SwitchedBehaviour"));
  EXPECT_EQ("Holder", Call("FirstSwitched"));
  // The name is the game object's in all three cases; only the class in parentheses changes, with
  // the script's own class shown instead of MonoBehaviour.
  EXPECT_EQ("Holder (BrimoEngine.GameObject)", Call("Describe", {Wrap(holder)}));
  EXPECT_EQ("Holder (BrimoEngine.Transform)", Call("Describe", {Wrap(*holder.QueryComponent<Transform>())}));
  EXPECT_EQ("Holder (BrimoTests.SwitchedBehaviour)", Call("Describe", {Wrap(*behaviour)}));
}

TEST_F(ObjectBindings, TheBehaviourSwitchJoinsAndLeavesTheUpdateLists)
{
  MonoBehaviour* behaviour = Add(NewTransformGameObject("Holder"), Script("SwitchedBehaviour"));
  // The behaviour must begin in the update lists, or its leaving them below would prove nothing.
  ASSERT_TRUE(behaviour->IsAddedToManager());
  bool off = false, on = true;
  // The answer is the value before and after the write.
  EXPECT_EQ("True>False", Call("Switch", {Wrap(*behaviour), &off}));
  EXPECT_FALSE(behaviour->GetEnabled());
  EXPECT_FALSE(behaviour->IsAddedToManager());
  EXPECT_EQ("False>True", Call("Switch", {Wrap(*behaviour), &on}));
  EXPECT_TRUE(behaviour->IsAddedToManager());

  // The wrapper is fetched before the destruction, since the native pointer cannot be used
  // afterwards.
  MonoObject* wrapper = Wrap(*behaviour);
  DestroyObjectImmediate(behaviour);
  EXPECT_EQ("NullReferenceException:", Call("Switch", {wrapper, &off}));
}

TEST_F(ObjectBindings, SiblingGettersFindTheirClassOrNull)
{
  GameObject& holder = NewTransformGameObject("Holder");
  MonoBehaviour* behaviour = Add(holder, Script("SwitchedBehaviour"));
  // The holder has only a Transform and the script, so the seven getters for other components
  // answer null instead of raising.
  EXPECT_EQ("Holder,null,null,null,null,null,null,Holder,True", Call("Siblings", {Wrap(*behaviour)}));
  EXPECT_EQ("False 0 True Holder null null", Call("Facts", {Wrap(holder)}));
}

TEST_F(ObjectBindings, AComponentWithoutAGameObjectRaisesExceptForItsGameObjectAndActiveFlag)
{
  // Passing no game object leaves the behaviour unattached, which the next assertion confirms.
  MonoBehaviour* loose = CreateScriptObject(*Script("SwitchedBehaviour"), nullptr);
  ASSERT_NE(nullptr, loose);
  ASSERT_EQ(nullptr, loose->GetGameObjectPtr());
  // The game object reads as null and the active flag as False; the other four members raise.
  const std::string expected = std::string("null|False|") + kNotAttached + "|" + kNotAttached + "|" + kNotAttached + "|" + kNotAttached;
  EXPECT_EQ(expected, Call("Detached", {Wrap(*loose)}));
  // No game object owns this behaviour, so the test destroys it itself.
  DestroyObjectImmediate(loose);
}

TEST_F(ObjectBindings, TagsAreSetComparedAndCheckedByName)
{
  GameObject& holder = NewTransformGameObject("Holder");
  MonoBehaviour* behaviour = Add(holder, Script("SwitchedBehaviour"));
  MonoString* player = CStringToMonoString("Player");
  EXPECT_EQ("Untagged>Player True True", Call("ComponentTags", {Wrap(*behaviour), player}));
  // The script works with names while the engine keeps numbers: Player is 6 and Respawn is 1.
  EXPECT_EQ(6, holder.GetTag());
  EXPECT_EQ("Respawn True False", Call("Tags", {Wrap(holder), CStringToMonoString("Respawn")}));
  EXPECT_EQ(1, holder.GetTag());

  // An undefined name raises wherever a name is taken, and changes nothing.
  MonoString* missing = CStringToMonoString("NoSuchTag");
  const std::string undefined = "BrimoException:Tag: NoSuchTag is not defined!";
  EXPECT_EQ(undefined, Call("CompareWith", {Wrap(*behaviour), missing}));
  EXPECT_EQ(undefined, Call("ComponentTags", {Wrap(*behaviour), missing}));
  EXPECT_EQ(undefined, Call("Tags", {Wrap(holder), missing}));
  // Still Respawn's number, so the refused names left the tag as it was.
  EXPECT_EQ(1, holder.GetTag());

  // A tag number without a name cannot be shown to the script.
  holder.SetTag(12345);
  // The engine accepts a number without a name; the error comes only when a script reads the tag
  // as text.
  EXPECT_EQ("BrimoException:GameObject has undefined tag!", Call("TagOf", {Wrap(holder)}));
}

TEST_F(ObjectBindings, LayersOutsideTheMaskAreRefused)
{
  GameObject& holder = NewTransformGameObject("Holder");
  // Layers 0 to 31 are valid. The rows share one game object and depend on their order: 32 and -1
  // are refused and still read 31, the layer set by the row before them.
  struct Case
  {
    int32_t layer;
    const char* answer;
    bool refused;
  } cases[] = {{5, "5", false}, {31, "31", false}, {32, "31", true}, {-1, "31", true}, {0, "0", false}};
  for (Case& c : cases)
  {
    SCOPED_TRACE(c.layer);
    EXPECT_EQ(c.answer, Call("Layer", {Wrap(holder), &c.layer}));
    // Take hands over the log and empties it, so each row sees only its own lines. A refusal logs;
    // an accepted layer does not.
    EXPECT_EQ(c.refused, !m_Log.Take().empty());
  }
}

TEST_F(ObjectBindings, ActivationThroughTheComponentTheGameObjectAndTheHierarchy)
{
  GameObject& root = NewTransformGameObject("Root");
  GameObject& child = NewTransformGameObject("Child");
  child.QueryComponent<Transform>()->SetParent(root.QueryComponent<Transform>());
  MonoBehaviour* behaviour = Add(child, Script("SwitchedBehaviour"));
  bool off = false, on = true;

  // Switching the game object off through its component also takes the behaviour out of the update
  // lists.
  EXPECT_EQ("False False", Call("SwitchGameObjectOf", {Wrap(*behaviour), &off}));
  EXPECT_FALSE(child.IsActive());
  EXPECT_FALSE(behaviour->IsAddedToManager());
  // The second argument is the new state; the third is off here and on in the root's calls below,
  // where the child follows the root both ways.
  EXPECT_EQ("True", Call("Activate", {Wrap(child), &on, &off}));
  EXPECT_TRUE(behaviour->IsAddedToManager());

  EXPECT_EQ("False", Call("Activate", {Wrap(root), &off, &on}));
  EXPECT_FALSE(child.IsActive());
  EXPECT_EQ("True", Call("Activate", {Wrap(root), &on, &on}));
  EXPECT_TRUE(child.IsActive());

  // A game object stored in an asset is never made active.
  GameObject& stored = NewTransformGameObject("Stored", false);
  stored.SetIsPersistent(true);
  EXPECT_EQ("False", Call("Activate", {Wrap(stored), &on, &on}));
  // The whole log is compared, so this message must be the only one.
  EXPECT_EQ((std::vector<std::string>{"Prefab GameObject's can not be made active! (Stored)"}), m_Log.Take());
  // The flag is put back before the fixture's teardown runs.
  stored.SetIsPersistent(false);
}

TEST_F(ObjectBindings, FindingByTagGivesFreshArraysOfActiveObjectsInListOrder)
{
  GameObject& first = NewTransformGameObject("First");
  GameObject& second = NewTransformGameObject("Second");
  GameObject& hidden = NewTransformGameObject("Hidden", false);
  GameObject& finish = NewTransformGameObject("Finish");
  // First, Second and Hidden share Player's number, 6, while Finish has 2. Hidden is inactive and
  // so is missing from the results.
  first.SetTag(6);
  second.SetTag(6);
  hidden.SetTag(6);
  finish.SetTag(2);
  EXPECT_EQ("[First,Second] [Finish] GameObject First Finish",
            Call("FindTagged", {CStringToMonoString("Player"), CStringToMonoString("Finish")}));
  // A defined tag that no object carries gives empty arrays and null; only an undefined name
  // raises, as the next line checks.
  EXPECT_EQ("[] [] GameObject null null", Call("FindTagged", {CStringToMonoString("Respawn"), CStringToMonoString("Respawn")}));
  EXPECT_EQ("BrimoException:Tag: Nope is not defined!", Call("FindTagged", {CStringToMonoString("Nope"), CStringToMonoString("Player")}));
}

TEST_F(ObjectBindings, FindTakesNamesAndPathsOfActiveObjects)
{
  GameObject& root = NewTransformGameObject("Top");
  GameObject& child = NewTransformGameObject("Inner");
  child.QueryComponent<Transform>()->SetParent(root.QueryComponent<Transform>());
  NewTransformGameObject("Asleep", false);
  const struct
  {
    // A leading slash ties the path to a root object, so "/Top/Inner" is found but "/Inner" is
    // not, because Inner has a parent. An inactive name, an empty path and a lone slash all find
    // nothing.
    const char* path;
    const char* found;
  } cases[] = {{"Top", "Top"}, {"Top/Inner", "Inner"}, {"/Top/Inner", "Inner"}, {"/Inner", "null"},
               {"Asleep", "null"}, {"", "null"}, {"/", "null"}};
  for (const auto& c : cases)
    EXPECT_EQ(c.found, Call("Find", {CStringToMonoString(c.path)})) << c.path;
}

TEST_F(ObjectBindings, PrimitivesAreMadeForTheFiveKindsOnly)
{
  // The kinds run from 0 to 4, so 5 is the first number outside them.
  int32_t cube = 3, none = 5;
  Object* made = CallForObject("Primitive", {&cube});
  ASSERT_NE(nullptr, made);
  EXPECT_STREQ("Cube", made->GetName());
  EXPECT_TRUE(static_cast<GameObject*>(made)->IsActive());
  m_Log.Take();
  // The script answers id 0 here, which the helper turns into a null object without recording it.
  EXPECT_EQ(nullptr, CallForObject("Primitive", {&none}));
}

TEST_F(ObjectBindings, RetiredAnimationCallsOnlyLog)
{
  GameObject& holder = NewTransformGameObject("Holder");
  EXPECT_EQ("done", Call("OldAnimationCalls", {Wrap(holder)}));
  // Comparing the full list shows that each old call logs one line and nothing else.
  EXPECT_EQ((std::vector<std::string>{"gameObject.PlayAnimation(); is not supported anymore. Use animation.Stop();",
                                      "gameObject.StopAnimation(); is not supported anymore. Use animation.Stop();"}),
            m_Log.Take());
}

TEST_F(ObjectBindings, AGoneGameObjectRaisesInEveryCall)
{
  GameObject& holder = NewTransformGameObject("Holder");
  // Wrapped before the destruction; afterwards the holder reference is dead, but the wrapper can
  // still be passed.
  MonoObject* wrapper = Wrap(holder);
  DestroyGameObjectHierarchy(holder);
  EXPECT_EQ("NullReferenceException:|NullReferenceException:|NullReferenceException:|NullReferenceException:|NullReferenceException:",
            Call("Gone", {wrapper}));
  // Describing a gone object is the exception: it answers "null" and does not raise.
  EXPECT_EQ("null", Call("Describe", {wrapper}));
}
}
