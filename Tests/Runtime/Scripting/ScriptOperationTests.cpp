#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"

namespace
{
typedef std::vector<std::string> Lines;

// Whole frames of the player loop, and a timeline of what the scripts
// logged in which part of which frame ("F<frame> <part>: <line>"); the parts
// are the delayed-call passes and what runs between them. Errors and
// exceptions appear as "error: <message>" and "exception: <message>".
class ScriptFrames : public ScriptBehaviourTest
{
protected:
  void SetUp() override
  {
    ScriptBehaviourTest::SetUp();
    m_Rig.Start();
    SetCurrentFrame(0);
    m_Delayed.observer = [this](int32_t mask, bool done) { ObservePass(mask, done); };
  }
  void TearDown() override
  {
    m_Delayed.observer = nullptr;
    ScriptBehaviourTest::TearDown();
    m_Rig.Stop();
  }

  MonoBehaviour* Add(const char* className) { return ScriptBehaviourTest::Add(NewTransformGameObject("Holder"), Script(className)); }

  void Pass(const char* name)
  {
    for (LogCapture::Entry& entry : m_Log.TakeEntries())
    {
      if (entry.type == kLogTypeLog)
        m_Timeline.push_back("F" + std::to_string(CurrentFrame()) + " " + name + ": " + entry.message);
      else if (entry.type == kLogTypeError)
        m_Timeline.push_back("error: " + entry.message);
      else if (entry.type == kLogTypeException)
        m_Timeline.push_back("exception: " + entry.message);
    }
  }

  // Before a pass, what was logged since the previous one; after it, what
  // the pass itself logged. The dynamic pass runs twice a frame.
  void ObservePass(int32_t mask, bool done)
  {
    switch (mask)
    {
    case kRunStartupFrame:
      m_DynamicPasses = 0;
      Pass(done ? "startup" : "before");
      break;
    case kRunFixedFrameRate:
      Pass(done ? "fixed calls" : "fixed");
      break;
    case kRunDynamicFrameRate:
      if (done)
        Pass(m_DynamicPasses++ == 0 ? "after update" : "after late");
      else
        Pass(m_DynamicPasses == 0 ? "update" : "late");
      break;
    case kEndOfFrame:
      Pass(done ? "end of frame" : "render");
      break;
    default:
      break;
    }
  }

  void Frame()
  {
    Pass("before");
    AdvanceFrame();
    m_Rig.Frame();
    Pass("after frame");
  }

  Lines Timeline()
  {
    Pass("outside");
    Lines lines;
    lines.swap(m_Timeline);
    return lines;
  }

  // A public instance method of the behaviour's script, with its string result.
  std::string CallOn(MonoBehaviour* behaviour, const char* method, void** arguments = nullptr, int32_t count = 0)
  {
    MonoMethod* found = mono_class_get_method_from_name(behaviour->GetClass(), method, count);
    EXPECT_NE(nullptr, found) << method;
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(found, behaviour->GetInstance(), arguments, &exception);
    EXPECT_EQ(nullptr, exception) << method;
    if (result == nullptr || mono_object_get_class(result) != mono_get_string_class())
      return std::string();
    char* text = mono_string_to_utf8(reinterpret_cast<MonoString*>(result));
    std::string value(text != nullptr ? text : "");
    g_free(text);
    return value;
  }

  std::string CallStatic(const char* method, void** arguments = nullptr, int32_t count = 0, const char* className = "ObjectOperations")
  {
    return CallStaticString(GameClass("BrimoTests", className), method, arguments, count);
  }

  MonoObject* TypeOf(const char* className)
  {
    MonoClass* klass = GameClass("BrimoTests", className);
    return reinterpret_cast<MonoObject*>(mono_type_get_object(mono_domain_get(), mono_class_get_type(klass)));
  }

  PlayerLoopRig m_Rig;
  Lines m_Timeline;
  int32_t m_DynamicPasses = 0;
};

// --- Coroutines -------------------------------------------------------------------

TEST_F(ScriptFrames, CoroutineTimingTable)
{
  struct Case
  {
    const char* script;
    Lines timeline;
  } cases[] = {
    {"YieldNull", {"F1 startup: null 0", "F2 after update: null 1"}},
    {"YieldZeroSeconds", {"F1 startup: seconds 0", "F2 after update: seconds 1"}},
    {"YieldFixedUpdate", {"F1 startup: fixed 0", "F1 fixed calls: fixed 1"}},
    {"YieldEndOfFrame", {"F1 startup: eof 0", "F1 end of frame: eof 1"}},
    {"WaitsForOthers",
     {"F1 startup: inner 0", "F1 startup: outer waits", "F2 after update: inner 1", "F2 after update: outer resumes",
      "F3 after update: outer yields the finished one", "F3 after update: outer passes the finished one"}},
    {"TwoWaiters",
     {"F1 startup: first waits", "F1 startup: second waits",
      "F1 startup: Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can wait for another coroutine!",
      "F2 after update: inner done", "F2 after update: first resumes"}},
    {"YieldsItsResumer",
     {"F1 startup: outer waits", "F2 after update: inner ends", "F2 after update: outer resumed",
      "F2 after update: outer passes its resumer"}},
    // Stepped in a loop: recursing once per yield overflowed the stack.
    {"YieldsFinishedOften", {"F2 after update: a million yields later"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.script);
    SetCurrentFrame(0);
    Timeline();
    MonoBehaviour* behaviour = Add(c.script);
    for (int32_t frame = 0; frame < 4; ++frame)
      Frame();
    EXPECT_EQ(c.timeline, Timeline());
    EXPECT_FALSE(behaviour->HasActiveCoroutines());
    DestroyGameObjectHierarchy(behaviour->GetGameObject());
  }
}

TEST_F(ScriptFrames, ACoroutineEndingInItsFirstStepGivesNullAndLeavesNoRecord)
{
  MonoBehaviour* probe = Add("CoroutineProbe");
  Timeline();
  EXPECT_EQ("null", CallOn(probe, "StartEndingAtOnce"));
  EXPECT_FALSE(probe->HasActiveCoroutines());
  EXPECT_EQ("null", CallOn(probe, "StartUnknown"));
  EXPECT_EQ((Lines{"F0 outside: ends at once", "error: Coroutine 'NoSuchMethod' couldn't be started!"}), Timeline());
}

// An inactive game object starts nothing; a null enumerator raises.
TEST_F(ScriptFrames, CoroutinesRefusedFromScripts)
{
  MonoBehaviour* probe = ScriptBehaviourTest::Add(NewTransformGameObject("Sleeper", false), Script("CoroutineProbe"));
  Timeline();
  EXPECT_EQ("null", CallOn(probe, "StartEndingAtOnce"));
  EXPECT_EQ("null", CallOn(probe, "StartUnknown"));
  EXPECT_EQ("(null)", CallOn(probe, "StartNull"));
  EXPECT_EQ((Lines{"error: Coroutine couldn't be started because the the game object 'Sleeper' is inactive!",
                   "error: Coroutine 'NoSuchMethod' couldn't be started because the the game object 'Sleeper' is inactive!"}),
            Timeline());
  EXPECT_FALSE(probe->HasActiveCoroutines());
}

TEST_F(ScriptFrames, StopCoroutineByNameStopsOnlyCoroutinesStartedByName)
{
  MonoBehaviour* tickers = Add("Tickers");
  Frame();
  EXPECT_EQ((Lines{"F1 startup: named tick", "F1 startup: auto tick"}), Timeline());
  CallOn(tickers, "StopNamed");
  Frame();
  EXPECT_EQ((Lines{"F2 after update: auto tick"}), Timeline());

  // Deactivation stops the rest; activating again does not restart them.
  tickers->GetGameObject().Deactivate(kDeactivateNormal);
  EXPECT_FALSE(tickers->HasActiveCoroutines());
  tickers->GetGameObject().Activate();
  Frame();
  EXPECT_TRUE(Timeline().empty());
}

TEST_F(ScriptFrames, AKeptCoroutineObjectOutlivesItsCoroutineUntilFinalized)
{
  MonoBehaviour* probe = Add("CoroutineProbe");
  CallOn(probe, "Keep");
  MonoClassField* field = mono_class_get_field_from_name(probe->GetClass(), "kept");
  MonoObject* kept = nullptr;
  mono_field_get_value(probe->GetInstance(), field, &kept);
  ASSERT_NE(nullptr, kept);
  Coroutine* record = GetCoroutineFromScriptObject(kept);
  ASSERT_NE(nullptr, record);
  Frame();
  Frame();
  EXPECT_EQ((Lines{"F1 after update: once done"}), Timeline());
  EXPECT_TRUE(record->m_DoneRunning);
  EXPECT_FALSE(probe->HasActiveCoroutines());
  EXPECT_EQ(record, GetCoroutineFromScriptObject(kept));

  // The finalizer's call frees the record (a leak or a second free shows
  // under the sanitizers) and cuts the object off it.
  void* arguments[] = {kept};
  CallStatic("ReleaseNow", arguments, 1);
  EXPECT_EQ(nullptr, GetWrapperNativePtr(kept));
  CallStatic("ReleaseNow", arguments, 1);
}

// A coroutine waiting for an operation resumes through the operation's
// completion callback; stopping it first detaches it from the operation.
TEST_F(ScriptFrames, AnOperationResumesItsCoroutineOnCompletion)
{
  for (bool stopFirst : {false, true})
  {
    SCOPED_TRACE(stopFirst);
    SetCurrentFrame(0);
    MonoBehaviour* waiter = Add("OperationWaiter");
    AsyncOperation* operation = new AsyncOperation();
    MonoObject* wrapper = MonoManager::NewScriptObject(m_Manager->GetCommonClasses().asyncOperation);
    SetWrapperNativePtr(wrapper, operation);
    mono_field_set_value(waiter->GetInstance(), mono_class_get_field_from_name(waiter->GetClass(), "operation"), wrapper);
    Timeline();
    CallOn(waiter, "Begin");
    Frame();
    EXPECT_TRUE(operation->HasCompletionCallback());
    EXPECT_EQ(2, operation->GetReferenceCount());
    if (stopFirst)
    {
      waiter->StopAllCoroutines();
      EXPECT_FALSE(operation->HasCompletionCallback());
      EXPECT_EQ(1, operation->GetReferenceCount());
    }
    operation->MarkDone();
    operation->InvokeCoroutine();
    const Lines expected = stopFirst ? Lines{"F0 before: operation waits"}
                                     : Lines{"F0 before: operation waits", "F1 outside: operation resumes"};
    EXPECT_EQ(expected, Timeline());
    EXPECT_FALSE(waiter->HasActiveCoroutines());
    EXPECT_EQ(1, operation->GetReferenceCount());
    SetWrapperNativePtr(wrapper, nullptr);
    operation->Release();
  }
}

// --- Invoke ------------------------------------------------------------------------

// InvokeRepeating due at once starts at the next pass and then keeps its
// rate; it does not make up for the second that "due at once" stands for.
TEST_F(ScriptFrames, InvokeRepeatingFromNowCallsOncePerRate)
{
  MonoBehaviour* invoker = Add("Invoker");
  Frame();
  Timeline();
  float start = 0.0f, rate = 0.05f;
  void* repeat[] = {&start, &rate};
  CallOn(invoker, "Repeat", repeat, 2);
  for (int32_t i = 0; i < 6; ++i)
    Frame();
  EXPECT_EQ((Lines{"F2 fixed calls: Tick", "F4 fixed calls: Tick", "F6 fixed calls: Tick"}), Timeline());
}

TEST_F(ScriptFrames, InvokeAndInvokeRepeatingFireOnTheirFrames)
{
  MonoBehaviour* invoker = Add("Invoker");
  Frame();
  Timeline();
  float time = 0.05f;
  void* once[] = {&time};
  CallOn(invoker, "InvokeOnce", once, 1);
  float start = 0.03f, rate = 0.04f;
  void* repeat[] = {&start, &rate};
  CallOn(invoker, "Repeat", repeat, 2);
  EXPECT_EQ("True,True,True", CallOn(invoker, "Invoking"));
  for (int32_t i = 0; i < 4; ++i)
    Frame();
  EXPECT_EQ((Lines{"F3 fixed calls: Tick", "F4 fixed calls: Once", "F5 fixed calls: Tick"}), Timeline());
  EXPECT_EQ("True,False,True", CallOn(invoker, "Invoking"));
  CallOn(invoker, "CancelTick");
  EXPECT_EQ("False,False,False", CallOn(invoker, "Invoking"));
  Frame();
  Frame();
  EXPECT_TRUE(Timeline().empty());
}

TEST_F(ScriptFrames, InvokeRepeatRates)
{
  MonoBehaviour* invoker = Add("Invoker");
  struct Case
  {
    float rate;
    const char* result;
    bool queued;
  } cases[] = {
    {0.0f, "queued", true},
    {0.0001f, "queued", true},
    {0.00001f, "Invoke repeat rate has to be larger than 0.00001F)", false},
    {-1.0f, "Invoke repeat rate has to be larger than 0.00001F)", false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.rate);
    float rate = c.rate;
    void* arguments[] = {&rate};
    EXPECT_EQ(c.result, CallOn(invoker, "TryRate", arguments, 1));
    EXPECT_EQ(c.queued, invoker->IsInvoking("Tick"));
    invoker->CancelAllInvokes();
  }

  // Rate 0 is a single call.
  EXPECT_TRUE(invoker->ScheduleInvoke("Tick", 0.0f, 0.0f));
  Frame();
  Frame();
  const Lines lines = Timeline();
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "F1 fixed calls: Tick"));
  EXPECT_EQ(1u, lines.size());
}
// --- Script object operations -------------------------------------------------------

// root (receiver) -> child (receiver, disabled) -> grandchild (receiver, inactive)
TEST_F(ScriptFrames, MessagesByNameReachDisabledBehavioursButNotInactiveGameObjects)
{
  GameObject& root = NewTransformGameObject("root");
  GameObject& child = NewTransformGameObject("child");
  GameObject& grand = NewTransformGameObject("grand", false);
  ScriptBehaviourTest::Add(root, Script("NamedReceiver"));
  ScriptBehaviourTest::Add(child, Script("NamedReceiver"))->SetEnabled(false);
  ScriptBehaviourTest::Add(grand, Script("NamedReceiver"));
  auto transform = [](GameObject& g) { return static_cast<Transform*>(FindComponentOfExactClass(g, Transform::kClassID)); };
  transform(child)->SetParent(transform(root));
  transform(grand)->SetParent(transform(child));

  struct Case
  {
    GameObject* target;
    int32_t kind;
    Lines timeline;
  } cases[] = {
    {&root, 0, {"F0 outside: root ping send"}},
    {&root, 1, {"F0 outside: root ping broadcast", "F0 outside: child ping broadcast"}},
    {&child, 2, {"F0 outside: child ping upwards", "F0 outside: root ping upwards"}},
    {&grand, 0, {"error: SendMessage Ping has no receiver!"}},
    {&root, 4, {}},
    {&root, 5, {"error: SendMessage NoReceiver has no receiver!"}},
  };
  Timeline();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.kind);
    int32_t kind = c.kind;
    void* arguments[] = {ObjectToScriptObject(c.target), &kind};
    CallStatic("Send", arguments, 2);
    EXPECT_EQ(c.timeline, Timeline());
  }

  // A method that returns an enumerator runs as a coroutine.
  int32_t later = 3;
  void* arguments[] = {ObjectToScriptObject(&root), &later};
  CallStatic("Send", arguments, 2);
  Frame();
  EXPECT_EQ((Lines{"F1 after update: root ping later"}), Timeline());
}

TEST_F(ScriptFrames, ComponentsByTypeAndNameIncludingInactiveGameObjects)
{
  GameObject& inactive = NewTransformGameObject("inactive", false);
  ScriptBehaviourTest::Add(inactive, Script("Marker"));
  ScriptBehaviourTest::Add(inactive, Script("DerivedMarker"));
  Script("NamedReceiver");
  void* arguments[] = {ObjectToScriptObject(&inactive)};
  EXPECT_EQ("True,True,True,2,True,True", CallStatic("Components", arguments, 1));

  GameObject& target = NewTransformGameObject("target");
  void* addTo[] = {ObjectToScriptObject(&target)};
  m_Log.TakeEntries();
  EXPECT_EQ("True,True,True,2", CallStatic("Add", addTo, 1));
  bool refusalLogged = false;
  for (const LogCapture::Entry& entry : m_Log.TakeEntries())
    refusalLogged |= entry.message.find("NoSuchComponent") != std::string::npos;
  EXPECT_TRUE(refusalLogged);
}

// Negative (runtime) ids first, then positive ones; inactive game objects'
// behaviours are not scene objects; subclasses count.
TEST_F(ScriptFrames, FindObjectsOfTypeGivesAscendingIds)
{
  std::vector<int32_t> expected;
  expected.push_back(Add("Marker")->GetInstanceID());
  expected.push_back(Add("DerivedMarker")->GetInstanceID());
  ScriptBehaviourTest::Add(NewTransformGameObject("off", false), Script("Marker"));
  GameObject& holder = NewTransformGameObject("stored");
  MonoBehaviour* stored = static_cast<MonoBehaviour*>(CreateObjectOfClass(MonoBehaviour::kClassID, 2000001, kMemBaseObject, kCreateObjectDefault));
  holder.AttachComponent(*stored);
  stored->SetScript(PPtr<MonoScript>(Script("Marker")));
  stored->PostLoad(kPostLoadCreated);
  expected.push_back(stored->GetInstanceID());
  std::sort(expected.begin(), expected.end());
  std::string ids;
  for (int32_t id : expected)
    ids += (ids.empty() ? "" : ",") + std::to_string(id);

  void* arguments[] = {TypeOf("Marker")};
  EXPECT_EQ(ids, CallStatic("Find", arguments, 1));
  void* none[] = {nullptr};
  m_Log.TakeEntries();
  EXPECT_EQ("null", CallStatic("Find", none, 1));
  void* plain[] = {TypeOf("PlainClass")};
  EXPECT_EQ("null", CallStatic("Find", plain, 1));
  Lines errors;
  for (const LogCapture::Entry& entry : m_Log.TakeEntries())
    errors.push_back(entry.message);
  EXPECT_EQ((Lines{"FindAllObjectsOfType: Invalid Type",
                   "FindAllObjectsOfType: The type has to be derived from BrimoEngine.Object. Type is PlainClass."}),
            errors);
}

// Destroy with delay 0 disables at once: the behaviour after the destroyer
// on the same game object gets no Update; the object goes in a later pass.
TEST_F(ScriptFrames, DestroyDisablesAtOnceAndDestroysLater)
{
  GameObject& doomed = NewTransformGameObject("doomed");
  ScriptBehaviourTest::Add(doomed, Script("SelfDestroyer", -1));
  ScriptBehaviourTest::Add(doomed, Script("LateUpdater", 1));
  GameObject& child = NewTransformGameObject("child");
  static_cast<Transform*>(FindComponentOfExactClass(child, Transform::kClassID))
    ->SetParent(static_cast<Transform*>(FindComponentOfExactClass(doomed, Transform::kClassID)));
  MonoBehaviour* childBehaviour = ScriptBehaviourTest::Add(child, Script("LateUpdater", 2));
  const int32_t id = doomed.GetInstanceID();
  Timeline();
  AdvanceFrame();
  m_Delayed.Update(kRunStartupFrame);
  GetUpdateBehaviourList().Update();
  Pass("update");
  EXPECT_EQ((Lines{"F1 update: destroyer update"}), Timeline());
  EXPECT_NE(nullptr, FindObjectById(id));
  EXPECT_FALSE(childBehaviour->GetEnabled());
  m_Delayed.Update(kRunDynamicFrameRate);
  EXPECT_EQ(nullptr, FindObjectById(id));

  // A delay waits for its time; a gone object is ignored.
  GameObject& later = NewTransformGameObject("later");
  MonoObject* wrapper = ObjectToScriptObject(&later);
  float delay = 0.05f;
  void* arguments[] = {wrapper, &delay};
  CallStatic("DestroyLater", arguments, 2);
  Frame();
  EXPECT_NE(nullptr, FindObjectById(later.GetInstanceID()));
  Frame();
  Frame();
  EXPECT_EQ(nullptr, GetWrapperCachedPtr(wrapper));
  CallStatic("DestroyLater", arguments, 2);
}

// --- Behaviours destroyed from inside their own calls -------------------------------
// Each call runs under the sanitizers: touching the freed behaviour after the
// script returned shows there.

// AddComponent of a behaviour that destroys its game object in Awake or
// OnEnable gives null, and the rest of its start-up calls never come.
TEST_F(ScriptFrames, AddingABehaviourThatDestroysItselfGivesNull)
{
  Script("DestroysInAwake");
  Script("DestroysInOnEnable");
  for (bool inAwake : {true, false})
  {
    SCOPED_TRACE(inAwake);
    Timeline();
    GameObject& target = NewTransformGameObject("target");
    const int32_t id = target.GetInstanceID();
    void* arguments[] = {ObjectToScriptObject(&target), &inAwake};
    EXPECT_EQ("null", CallStatic("AddSelfDestroying", arguments, 2, "DestroyingOperations"));
    EXPECT_EQ(nullptr, FindObjectById(id));
    EXPECT_EQ((Lines{inAwake ? "F0 outside: Awake destroys" : "F0 outside: OnEnable destroys"}), Timeline());
    Frame();
    EXPECT_TRUE(Timeline().empty());
    SetCurrentFrame(0);
  }
  // The engine's own AddComponent answers the same.
  LabeledString error;
  EXPECT_EQ(nullptr, AddComponent(NewTransformGameObject("again"), MonoBehaviour::kClassID, Script("DestroysInAwake"), &error));
  EXPECT_EQ("", error);
}

// Activating or deactivating a game object whose behaviour destroys it stops
// at that behaviour: the components after it are not visited.
TEST_F(ScriptFrames, ActivationStopsWhenABehaviourDestroysItsGameObject)
{
  struct Case
  {
    const char* script;
    bool startActive;
    Lines timeline;
  } cases[] = {
    {"DestroysInAwake", false, {"F0 outside: Awake destroys"}},
    {"DestroysInOnEnable", false, {"F0 outside: OnEnable destroys"}},
    // The behaviour after it had woken up: it still hears of its end.
    {"DestroysInOnDisable", true, {"F0 outside: OnDisable destroys", "F0 outside: FullLife OnDestroy"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.script);
    GameObject& target = NewTransformGameObject("target", c.startActive);
    ScriptBehaviourTest::Add(target, Script(c.script));
    ScriptBehaviourTest::Add(target, Script("FullLife"));
    const int32_t id = target.GetInstanceID();
    Timeline();
    m_Log.TakeEntries();
    if (c.startActive)
      target.Deactivate(kDeactivateNormal);
    else
      target.Activate();
    EXPECT_EQ(nullptr, FindObjectById(id));
    EXPECT_EQ(c.timeline, Timeline());
  }
}

// Start, invokes and messages (by name and from the engine) whose script
// destroys the receiver: nothing runs for it afterwards, an exception it
// threw is still logged, and an enumerator it returned starts no coroutine.
TEST_F(ScriptFrames, CallsThatDestroyTheirBehaviourLeaveItAlone)
{
  Add("DestroysInStart");
  Frame();
  Frame();
  EXPECT_EQ((Lines{"F1 startup: Start destroys"}), Timeline());

  MonoBehaviour* invoked = Add("DestroysWhenCalled");
  CallOn(invoked, "InvokeGo");
  Frame();
  EXPECT_EQ((Lines{"F3 fixed calls: Go destroys", "exception: InvalidOperationException: after destroying"}), Timeline());

  GameObject& named = NewTransformGameObject("named");
  ScriptBehaviourTest::Add(named, Script("DestroysWhenCalled"));
  int32_t send = 0;
  void* arguments[] = {ObjectToScriptObject(&named), &send};
  CallStatic("Send", arguments, 2);
  MonoBehaviour* engineMessage = Add("DestroysWhenCalled");
  MessageData none;
  // Straight to the behaviour's handler: what the message handler's tables
  // hold depends on the other tests that set them up.
  MonoBehaviour::HandleMessage(engineMessage, kOnBecameVisible.messageID, none);
  EXPECT_EQ((Lines{"F3 outside: Ping destroys", "F3 outside: OnBecameVisible destroys"}), Timeline());
  Frame();
  EXPECT_TRUE(Timeline().empty());
}

// root -> (a -> a1), b, every one a receiver; one of them destroys a game
// object when it gets the message. The walk goes on by what still exists.
TEST_F(ScriptFrames, MessagesByNameSurviveReceiversDestroyingTheHierarchy)
{
  struct Case
  {
    const char* destroyer;
    const char* victim;
    bool broadcast;
    Lines timeline;
  } cases[] = {
    {"root", "root", true, {"root down"}},
    {"a", "b", true, {"root down", "a down", "a1 down"}},
    {"a", "a", true, {"root down", "a down", "b down"}},
    {"a1", "root", true, {"root down", "a down", "a1 down"}},
    {"a1", "a1", false, {"a1 up"}},
    {"a1", "a", false, {"a1 up"}},
    {"a", "root", false, {"a1 up", "a up"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.destroyer) + " destroys " + c.victim);
    std::map<std::string, GameObject*> objects;
    for (const char* name : {"root", "a", "a1", "b"})
    {
      objects[name] = &NewTransformGameObject(name);
      ScriptBehaviourTest::Add(*objects[name], Script("HierarchyDestroyer"));
    }
    auto transform = [](GameObject* g) { return static_cast<Transform*>(FindComponentOfExactClass(*g, Transform::kClassID)); };
    transform(objects["a"])->SetParent(transform(objects["root"]));
    transform(objects["a1"])->SetParent(transform(objects["a"]));
    transform(objects["b"])->SetParent(transform(objects["root"]));

    void* arm[] = {CStringToMonoString(c.destroyer), ObjectToScriptObject(objects[c.victim])};
    CallStatic("Arm", arm, 2, "HierarchyDestroyer");
    Timeline();
    bool broadcast = c.broadcast;
    void* send[] = {ObjectToScriptObject(objects[c.broadcast ? "root" : "a1"]), &broadcast};
    CallStatic("Message", send, 2, "DestroyingOperations");
    Lines expected;
    for (const std::string& line : c.timeline)
      expected.push_back("F0 outside: " + line);
    EXPECT_EQ(expected, Timeline());
  }
}

// A failed call's exception names the engine object it ran on; a static call
// or a call on another class's instance names none.
TEST_F(ScriptFrames, AFailedCallIsLoggedWithItsEngineObjectOnly)
{
  GameObject& holder = NewTransformGameObject("holder");
  MonoObject* engineObject = ObjectToScriptObject(&holder);
  MonoClass* gameObjectClass = mono_object_get_class(engineObject);
  MonoMethod* instanceMethod = FindMethodInHierarchy(gameObjectClass, "get_name", false);
  MonoClass* target = GameClass("BrimoTests", "InvokeTarget");
  MonoMethod* staticMethod = FindMethodInHierarchy(target, "StaticThrows", true);
  MonoObject* plain = MonoManager::NewScriptObject(GameClass("BrimoTests", "FilledRecord"));
  mono_runtime_object_init(plain);
  ASSERT_NE(nullptr, instanceMethod);
  ASSERT_NE(nullptr, staticMethod);
  EXPECT_EQ(holder.GetInstanceID(), ScriptCallContextID(instanceMethod, engineObject));
  EXPECT_EQ(0, ScriptCallContextID(staticMethod, engineObject));
  EXPECT_EQ(0, ScriptCallContextID(FindMethodInHierarchy(mono_object_get_class(plain), "ToString", false), plain));
  EXPECT_EQ(0, ScriptCallContextID(instanceMethod, nullptr));
}

TEST_F(ScriptFrames, WrappersOfDestroyedObjectsCompareEqualAndEqualNull)
{
  EXPECT_EQ("True,False,True,New Game Object|True,True,True,False,False", CallStatic("CompareDestroyed"));
}

TEST_F(ScriptFrames, ScriptableObjectCreation)
{
  Script("SettingsAsset");
  Script("Marker");
  Timeline();
  EXPECT_EQ("True,True,True,True,True", CallStatic("CreateSettings"));
  EXPECT_EQ((Lines{"F0 outside: SettingsAsset OnEnable", "F0 outside: SettingsAsset Awake", "F0 outside: SettingsAsset OnValidate",
                   "F0 outside: SettingsAsset OnEnable", "F0 outside: SettingsAsset Awake", "F0 outside: SettingsAsset OnValidate",
                   "error: Instance of Missing couldn't be created because there is no script with that name.",
                   "error: Instance of Marker couldn't be created. The the script class needs to derive from ScriptableObject.",
                   "error: Instance couldn't be created because type was null."}),
            Timeline());

  // new warns and still gives a usable object.
  m_Log.TakeEntries();
  EXPECT_EQ("True,True", CallStatic("NewSettings"));
  std::vector<LogCapture::Entry> entries = m_Log.TakeEntries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(kLogTypeWarning, entries[0].type);
  EXPECT_EQ("BrimoTests.SettingsAsset must be instantiated using the ScriptableObject.CreateInstance method instead of new SettingsAsset.",
            entries[0].message);
}
// Both forms give the cached wrapper of a live object; a script behaviour
// gives its instance; 0 and unknown ids give null.
TEST_F(ScriptFrames, InstanceIdToScriptObject)
{
  GameObject& gameObject = NewTransformGameObject("looked up");
  MonoBehaviour* behaviour = ScriptBehaviourTest::Add(gameObject, Script("Marker"));
  for (bool threaded : {false, true})
  {
    SCOPED_TRACE(threaded);
    EXPECT_EQ(ObjectToScriptObject(&gameObject), InstanceIdToScriptObject(gameObject.GetInstanceID(), threaded));
    EXPECT_EQ(behaviour->GetInstance(), InstanceIdToScriptObject(behaviour->GetInstanceID(), threaded));
    EXPECT_EQ(nullptr, InstanceIdToScriptObject(0, threaded));
  }
  EXPECT_EQ(nullptr, InstanceIdToScriptObject(-999999, false));
}
}
