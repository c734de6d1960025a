/*
 * Runs real C# behaviours through their whole life and compares, line by line, what they write to
 * the log. A test adds scripts by class name, drives frames through the player loop rig, and then
 * takes the log. Taking it also empties it, so tests do so once before the step they measure, to
 * drop the lines of the setup. Logged keeps only plain script messages; tests that look for
 * warnings, errors or exceptions take the raw entries from m_Log. The later tests call script
 * methods and engine messages directly on a behaviour, without a frame.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
typedef std::vector<std::string> Lines;

// Behaviours added by their scripts to game objects; frames run through the
// player loop (see PlayerLoopRig); the script log is captured.
class ScriptBehaviour : public ScriptBehaviourTest
{
protected:
  void SetUp() override
  {
    ScriptBehaviourTest::SetUp();
    // The delayed calls follow the time manager's clock here.
    SetDelayedCallClock(DelayedCallClock{nullptr, nullptr});
    m_Rig.Start();
  }
  void TearDown() override
  {
    // Not the mirror of SetUp: the base clean-up runs while the rig is still started, and the rig
    // stops after it.
    ScriptBehaviourTest::TearDown();
    m_Rig.Stop();
  }

  Camera& AddCamera(GameObject& gameObject)
  {
    LabeledString error;
    Component* camera = AddComponent(gameObject, Camera::kClassID, nullptr, &error);
    // A null camera is recorded with the reason AddComponent gave. The fatal form cannot be used
    // in a function that returns a reference.
    EXPECT_NE(nullptr, camera) << error;
    return *static_cast<Camera*>(camera);
  }

  // One frame of the player loop, rendering included.
  void Frame() { m_Rig.Frame(); }

  // What scripts logged through Debug.Log since the last call.
  Lines Logged()
  {
    Lines lines;
    // Entries of other types are dropped here for good, since taking them empties the capture. A
    // test that expects an exception or a warning must not call this first.
    for (LogCapture::Entry& entry : m_Log.TakeEntries())
    {
      if (entry.type == kLogTypeLog)
        lines.push_back(entry.message);
    }
    return lines;
  }

  PlayerLoopRig m_Rig;
  // Refers to a member of m_Rig, so it has to be declared after it: members are built in the order
  // of declaration.
  RenderManager& m_Render = m_Rig.m_Render;
};

// Awake and OnEnable run inside Add, before any frame. Start waits for the first frame, where it
// comes ahead of even FixedUpdate, and does not return in the second. NoEnable shows that
// callbacks a script lacks are simply left out.
TEST_F(ScriptBehaviour, LifecycleOrderOnTheCapturedLog)
{
  struct Case
  {
    const char* name;
    std::vector<Lines> frames; // what is logged when adding, then after each frame
  };
  const Case cases[] = {
    {"FullLife",
     {{"FullLife Awake", "FullLife OnEnable"},
      {"FullLife Start", "FullLife FixedUpdate", "FullLife Update", "FullLife LateUpdate"},
      {"FullLife FixedUpdate", "FullLife Update", "FullLife LateUpdate"}}},
    {"NoEnable", {{"NoEnable Awake"}, {"NoEnable Start", "NoEnable Update"}, {"NoEnable Update"}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Logged();
    MonoBehaviour* behaviour = Add(c.name);
    EXPECT_EQ(c.frames[0], Logged());
    for (size_t i = 1; i < c.frames.size(); ++i)
    {
      Frame();
      EXPECT_EQ(c.frames[i], Logged()) << "frame " << i;
    }
    // Removed before the next case, whose expected lines would otherwise be mixed with this
    // behaviour's updates.
    DestroyGameObjectHierarchy(behaviour->GetGameObject());
  }
}

// Loaded (not created) behaviours queue Awake: every Awake of a frame runs
// before every Start of it, once.
TEST_F(ScriptBehaviour, AQueuedAwakeRunsOnceBeforeAnyStartOfTheFrame)
{
  // This one is created live, so its Awake runs inside Add and only its Start is still due when
  // the frame begins.
  GameObject& gameObject = NewGameObject();
  MonoBehaviour* first = Add(gameObject, Script("NoEnable"));
  // Simulate the loaded second one: made without the creation mode.
  GameObject& other = NewGameObject(false);
  MonoBehaviour* second = Add(other, Script("NoEnable"));
  Logged();
  // Sets the flag alone. Activate would run Awake on the spot, and then nothing would be left for
  // the queue; the empty log below confirms that neither this nor PostLoad calls the script.
  other.SetActiveFlagInternal(true);
  second->PostLoad(kPostLoadFromFile);
  EXPECT_TRUE(Logged().empty());
  Frame();
  // Both behaviours log under the same name. The single Awake is the second one's, and the two
  // Starts are one from each.
  EXPECT_EQ((Lines{"NoEnable Awake", "NoEnable Start", "NoEnable Start", "NoEnable Update", "NoEnable Update"}), Logged());
  // A second post-load of a behaviour that is already awake must not queue Awake again, so the
  // next frame holds updates only.
  second->PostLoad(kPostLoadFromFile);
  Frame();
  EXPECT_EQ((Lines{"NoEnable Update", "NoEnable Update"}), Logged());
  EXPECT_TRUE(first->DidAwake());
}

// OrderB is added first but has the higher number, so the lower number wins over the order of
// adding. Each pass goes through both behaviours before the next pass starts.
TEST_F(ScriptBehaviour, ExecutionOrderDecidesTheOrderInEveryPass)
{
  Add("OrderB", 5);
  Add("OrderA", -5);
  Logged();
  Frame();
  EXPECT_EQ((Lines{"OrderA FixedUpdate", "OrderB FixedUpdate", "OrderA Update", "OrderB Update", "OrderA LateUpdate",
                   "OrderB LateUpdate"}),
            Logged());
}

TEST_F(ScriptBehaviour, DisablingBeforeStartCancelsItAndReEnablingRunsItOnce)
{
  MonoBehaviour* behaviour = Add("FullLife");
  Logged();
  // Start is still pending here. OnDisable is called all the same, because OnEnable already ran
  // when the script was added.
  behaviour->SetEnabled(false);
  EXPECT_EQ((Lines{"FullLife OnDisable"}), Logged());
  Frame();
  EXPECT_TRUE(Logged().empty());
  EXPECT_FALSE(behaviour->DidStart());
  behaviour->SetEnabled(true);
  EXPECT_EQ((Lines{"FullLife OnEnable"}), Logged());
  Frame();
  // Two frames, so that a Start which ran again would be counted. It must also be the first line,
  // ahead of the first FixedUpdate.
  Frame();
  const Lines lines = Logged();
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "FullLife Start"));
  EXPECT_EQ("FullLife Start", lines.front());
}

TEST_F(ScriptBehaviour, AnInactiveGameObjectGetsAwakeOnActivation)
{
  // Made inactive, so adding the script, and even a whole frame, calls nothing.
  GameObject& gameObject = NewGameObject(false);
  Logged();
  MonoBehaviour* behaviour = Add(gameObject, Script("FullLife"));
  Frame();
  EXPECT_TRUE(Logged().empty());
  EXPECT_FALSE(behaviour->DidAwake());
  gameObject.Activate();
  // Both calls come from Activate itself; no frame has run since.
  EXPECT_EQ((Lines{"FullLife Awake", "FullLife OnEnable"}), Logged());
}

TEST_F(ScriptBehaviour, DestructionGivesOnDisableThenOnDestroy)
{
  MonoBehaviour* behaviour = Add("FullLife");
  Frame();
  Logged();
  DestroyObjectImmediate(behaviour);
  EXPECT_EQ((Lines{"FullLife OnDisable", "FullLife OnDestroy"}), Logged());
  // A further frame shows that the behaviour has left the update lists. The pointer is dead by now
  // and is not used again.
  Frame();
  EXPECT_TRUE(Logged().empty());
}

// Destroying a behaviour again from its own OnDestroy is refused (the object
// model's guard answers first); the behaviour's own guard logs when its
// destruction callbacks are asked for twice.
TEST_F(ScriptBehaviour, DestroyingAgainWhileDestroyingIsRefused)
{
  const auto hasMessage = [](const std::vector<LogCapture::Entry>& entries, const char* text) {
    return std::any_of(entries.begin(), entries.end(), [&](const LogCapture::Entry& entry) { return entry.message == text; });
  };
  MonoBehaviour* fromScript = Add("DestroysAgain");
  // Kept because the object is gone after the next call, and the id is then the only way to ask
  // for it.
  const int32_t id = fromScript->GetInstanceID();
  m_Log.TakeEntries();
  DestroyObjectImmediate(fromScript);
  std::vector<LogCapture::Entry> entries = m_Log.TakeEntries();
  EXPECT_TRUE(hasMessage(entries, "Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or OnDestroy."));
  // Only the nested request is refused; the destruction that was under way still completes.
  EXPECT_EQ(nullptr, FindObjectById(id));

  MonoBehaviour* twice = Add("FullLife");
  // Called directly to get past the object model's guard. The first call runs the destruction
  // callbacks and the second must only log: the single entry below shows that no script callback
  // ran twice.
  twice->WillDestroy();
  m_Log.TakeEntries();
  twice->WillDestroy();
  entries = m_Log.TakeEntries();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ("DestroyImmediate should not be called on the same game object when destroying a MonoBehaviour", entries[0].message);
}

// A throwing Update is logged with its trace; the other behaviours still run.
TEST_F(ScriptBehaviour, AThrowingScriptCallIsLoggedAndTheFrameGoesOn)
{
  // Order -1 puts the throwing script ahead of OrderA. If its exception ended the pass, OrderA's
  // Update and LateUpdate would be missing from the log.
  Add("ThrowingUpdate", -1);
  Add("OrderA", 1);
  m_Log.TakeEntries();
  Frame();
  bool thrown = false;
  Lines logged;
  for (const LogCapture::Entry& entry : m_Log.TakeEntries())
  {
    // The type and the text have to match in the same entry. The |= keeps an earlier hit while
    // later entries are looked at.
    thrown |= entry.type == kLogTypeException && entry.message.find("update failed") != std::string::npos;
    if (entry.type == kLogTypeLog)
      logged.push_back(entry.message);
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ((Lines{"OrderA FixedUpdate", "OrderA Update", "OrderA LateUpdate"}), logged);
}

TEST_F(ScriptBehaviour, AMissingScriptOrAClassOfNeitherBaseWarnsAndGetsNoCalls)
{
  MonoScript* neither = Script("PlainClass");
  // Fatal, because the second case means nothing if the class were taken for one of the two script
  // types.
  ASSERT_EQ(kScriptTypeNeither, neither->GetScriptType());
  struct Case
  {
    MonoScript* script;
    std::string warning;
  } cases[] = {
    {nullptr, "The referenced script on this Behaviour is missing!"},
    {neither, "The class defined in the script file named 'PlainClass' is not derived from MonoBehaviour or ScriptableObject!"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.warning);
    GameObject& gameObject = NewGameObject();
    // Built by hand and attached before it has a script, so that the warning can be traced to
    // SetScript and the missing instance to PostLoad.
    Component* behaviour = static_cast<Component*>(CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    gameObject.AttachComponent(*behaviour);
    m_Log.TakeEntries();
    static_cast<MonoBehaviour*>(behaviour)->SetScript(PPtr<MonoScript>(c.script));
    if (c.script == nullptr)
      static_cast<MonoBehaviour*>(behaviour)->SetScript(PPtr<MonoScript>());
    std::vector<LogCapture::Entry> entries = m_Log.TakeEntries();
    // Fatal, since front() on an empty list is undefined. Only the first entry is compared; others
    // may follow it.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(c.warning, entries.front().message);
    EXPECT_EQ(kLogTypeWarning, entries.front().type);
    behaviour->PostLoad(kPostLoadCreated);
    EXPECT_EQ(nullptr, static_cast<MonoBehaviour*>(behaviour)->GetInstance());
    Frame();
    EXPECT_TRUE(Logged().empty());
  }
}

// A script object has no game object: OnEnable then Awake at post-load,
// OnDisable then OnDestroy when destroyed.
TEST_F(ScriptBehaviour, AScriptObjectGetsItsCallsWithoutAGameObject)
{
  // Never attached to a game object, so it has no active state or frame to wait for: its calls
  // hang on PostLoad and on its destruction alone.
  MonoBehaviour* object =
    static_cast<MonoBehaviour*>(CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  object->SetScript(PPtr<MonoScript>(Script("ScriptObjectLife")));
  ASSERT_EQ(kScriptTypeScriptableObject, object->GetScriptType());
  Logged();
  object->PostLoad(kPostLoadCreated);
  // The repeated post-load adds no lines, so the two calls run once. Their order is the reverse of
  // a behaviour's on a game object, where Awake comes before OnEnable.
  object->PostLoad(kPostLoadCreated);
  EXPECT_EQ((Lines{"ScriptObjectLife OnEnable", "ScriptObjectLife Awake"}), Logged());
  object->SetName("Settings");
  EXPECT_STREQ("Settings", object->GetName());
  DestroyObjectImmediate(object);
  EXPECT_EQ((Lines{"ScriptObjectLife OnDisable", "ScriptObjectLife OnDestroy"}), Logged());
}

// Until the script fields come, the stored form is the behaviour's fields,
// the script reference and the own name.
TEST_F(ScriptBehaviour, StoredFormIsBehaviourFieldsScriptAndName)
{
  MonoBehaviour* stored =
    static_cast<MonoBehaviour*>(CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  stored->SetName("Ab");
  TypeTree tree;
  GenerateTypeTree(*stored, tree, 0);
  std::vector<std::string> fields;
  // The children are compared in order, because the stored bytes follow the same order without any
  // names.
  for (const TypeTree& child : tree.children)
    fields.push_back(std::string(child.fieldName) + ":" + std::string(child.typeName));
  EXPECT_EQ((std::vector<std::string>{"m_GameObject:PPtr<GameObject>", "m_Enabled:UInt8", "m_Script:PPtr<MonoScript>",
                                      "m_Name:string"}),
            fields);
  const std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*stored);
  // A string is stored as a four-byte length, low byte first, then its letters, then zeros up to a
  // multiple of four: 2, "Ab" and two zeros make 8 bytes.
  const std::vector<uint8_t> tail = {0x02, 0, 0, 0, 'A', 'b', 0, 0};
  // The total adds up as 8 bytes for the game object, 1 for the enabled flag with 3 of padding, 8
  // for the script and 8 for the name. So the flag is byte 8 and the name begins at byte 20.
  ASSERT_EQ(28u, bytes.size());
  EXPECT_EQ(1, bytes[8]);
  EXPECT_EQ(tail, std::vector<uint8_t>(bytes.begin() + 20, bytes.end()));
  DeleteObject(stored);

  // Reading binds the script it names.
  MonoScript* script = Script("FullLife");
  MonoBehaviour* source =
    static_cast<MonoBehaviour*>(CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  source->SetScript(PPtr<MonoScript>(script));
  MonoBehaviour* read =
    static_cast<MonoBehaviour*>(CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  // The target was given no script and gets no post-load. Reading alone must both restore the
  // reference and create the managed instance, which the last check asks for.
  ReadStream<StreamReadTransfer>(WriteStream<StreamWriteTransfer>(*source), *read);
  EXPECT_EQ(script->GetInstanceID(), read->GetScript().GetInstanceID());
  EXPECT_NE(nullptr, read->GetInstance());
  DeleteObject(source);
  DeleteObject(read);
}

// --- Render manager, cameras and the GUI manager ----------------------------------

// A camera's render calls OnRenderObject; the GUI repaint follows with a
// layout pass; a disabled behaviour has left both lists.
TEST_F(ScriptBehaviour, OnRenderObjectAndOnGUIRunAfterTheUpdatesOfARenderedFrame)
{
  MonoBehaviour* behaviour = Add("RenderAndGUI");
  Frame();
  // No camera exists yet, so there is no OnRenderObject, but the GUI is still drawn. The script
  // logs none of its updates, which keeps these lists short.
  EXPECT_EQ((Lines{"RenderAndGUI Start", "RenderAndGUI OnGUI Layout", "RenderAndGUI OnGUI Repaint"}), Logged());

  GameObject& viewer = NewGameObject();
  Camera& camera = AddCamera(viewer);
  Frame();
  EXPECT_EQ((Lines{"RenderAndGUI OnRenderObject", "RenderAndGUI OnGUI Layout", "RenderAndGUI OnGUI Repaint"}), Logged());
  // The current camera stays set after the frame has ended.
  EXPECT_EQ(&camera, m_Render.GetCurrentCamera());

  // A batch frame renders nothing.
  m_Rig.Frame(true, false);
  EXPECT_TRUE(Logged().empty());

  behaviour->SetEnabled(false);
  Frame();
  EXPECT_TRUE(Logged().empty());
  behaviour->SetEnabled(true);
  // With the behaviour on and the camera off, only OnRenderObject drops out. The two lists are
  // independent: one depends on cameras, the other does not.
  camera.SetEnabled(false);
  Frame();
  EXPECT_EQ((Lines{"RenderAndGUI OnGUI Layout", "RenderAndGUI OnGUI Repaint"}), Logged());
}

// A queued mouse-down goes front to back after the layout pass and stops at
// the script that uses it; the repaint then goes back to front.
TEST_F(ScriptBehaviour, AQueuedEventStopsAtTheScriptThatUsesIt)
{
  Add("TakesClicks");
  Add("RenderAndGUI");
  // Lets the scripts start and repaint once, so that the next list holds the queued event's frame
  // alone.
  Frame();
  Logged();
  GUIManager& gui = GetGUIManager();
  GUIEvent down;
  down.type = kGUIMouseDown;
  down.button = 1;
  GUIEvent move;
  move.type = kGUIMouseMove;
  GUIEvent ignored;
  for (const GUIEvent& event : {down, move, ignored})
    gui.QueueEvent(event);
  // Of the three, only the mouse-down is kept: the queue takes neither the move nor the event with
  // its default type.
  EXPECT_EQ(1u, gui.GetQueuedEventCount());
  // Held buttons are bits, so button 1 gives 1 << 1 = 2.
  EXPECT_EQ(2u, gui.GetHeldButtons());
  Frame();
  // Two rounds. The mouse-down has its own layout pass over both scripts, then reaches
  // TakesClicks, which uses it, so RenderAndGUI never sees it. The repaint lays out both again and
  // draws RenderAndGUI first, which leaves the front script on top.
  EXPECT_EQ((Lines{"TakesClicks OnGUI Layout", "RenderAndGUI OnGUI Layout", "TakesClicks OnGUI MouseDown",
                   "TakesClicks OnGUI Layout", "RenderAndGUI OnGUI Layout", "RenderAndGUI OnGUI Repaint",
                   "TakesClicks OnGUI Repaint"}),
            Logged());
  EXPECT_EQ(0u, gui.GetQueuedEventCount());
  // The repaint pass clears what the mouse-down set.
  EXPECT_FALSE(gui.GetMouseUsed());
  down.type = kGUIMouseDown;
  // Sent straight to the manager with no repaint after it, so the flag stays up. This shows that
  // the event sets the flag and that in the frame above it was the repaint that cleared it.
  gui.DoGUIEvent(down, true);
  EXPECT_TRUE(gui.GetMouseUsed());
}

// Each repaint clears the text-field flag first: a field that no longer has
// the keyboard focus must not keep eating keys.
TEST_F(ScriptBehaviour, TheRepaintPassClearsTheTextFieldFlag)
{
  InputManager* input =
    static_cast<InputManager*>(CreateObjectOfClass(InputManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  ASSERT_NE(nullptr, input);
  // The repaint reaches the input manager through this slot, so the test's own one has to be filed
  // there first.
  SetManagerInSlot(kInputManagerSlot, input);
  Add("RenderAndGUI");
  input->m_TextFieldInput = true;
  GetGUIManager().Repaint();
  EXPECT_FALSE(input->m_TextFieldInput);
  DeleteObject(input);
}

// Behaviours with OnRenderImage join their camera's filters, after-opaque
// ones apart, in the order of the components; leaving removes them.
TEST_F(ScriptBehaviour, ImageFiltersJoinTheCameraOfTheirGameObject)
{
  GameObject& viewer = NewGameObject();
  Camera& camera = AddCamera(viewer);
  MonoBehaviour* first = Add(viewer, Script("FinalFilter"));
  MonoBehaviour* opaque = Add(viewer, Script("OpaqueFilter"));
  MonoBehaviour* second = Add(viewer, Script("FinalFilter"));
  // Reduces the filters to their components and keeps the order, which is what these checks are
  // about.
  const auto components = [](const dynamic_array<ImageFilter>& filters) {
    std::vector<Behaviour*> list;
    for (const ImageFilter& filter : filters)
      list.push_back(filter.component);
    return list;
  };
  EXPECT_EQ((std::vector<Behaviour*>{first, second}), components(camera.GetImageFilters().GetFinalFilters()));
  EXPECT_EQ((std::vector<Behaviour*>{opaque}), components(camera.GetImageFilters().GetAfterOpaqueFilters()));

  // Re-joining keeps the place on the game object, not the order of joining.
  first->SetEnabled(false);
  EXPECT_EQ((std::vector<Behaviour*>{second}), components(camera.GetImageFilters().GetFinalFilters()));
  first->SetEnabled(true);
  // Adding at the end on joining would give second, first here.
  EXPECT_EQ((std::vector<Behaviour*>{first, second}), components(camera.GetImageFilters().GetFinalFilters()));

  // Without a camera there is nothing to join.
  MonoBehaviour* alone = Add("FinalFilter");
  // A filter on a game object without a camera still counts as added, so it is enabled as usual
  // and has nothing to undo in a camera later.
  EXPECT_TRUE(alone->IsAddedToManager());
  DestroyObjectImmediate(opaque);
  EXPECT_TRUE(camera.GetImageFilters().GetAfterOpaqueFilters().empty());
}

// --- Message calls ----------------------------------------------------------------

class ScriptMessages : public ScriptBehaviour
{
protected:
  // Mono copies the value into a new managed object, so the source may be a const local; the cast
  // is there only because the call takes a plain pointer.
  MonoObject* Boxed(MonoClass* klass, const void* value) { return mono_value_box(mono_domain_get(), klass, const_cast<void*>(value)); }
  const CommonScriptingClasses& Classes() const { return m_Manager->GetCommonClasses(); }
  // Invokes one script method by name, as a message would, and keeps the managed exception for the
  // test. It starts from null, so after each call m_LastException tells about that call alone.
  void Call(MonoBehaviour* behaviour, const char* method, MonoObject* argument)
  {
    MonoObject* exception = nullptr;
    behaviour->InvokeWithArgument(behaviour->FindMethod(method), argument, &exception);
    m_LastException = exception;
  }
  MonoObject* m_LastException = nullptr;
};

TEST_F(ScriptMessages, ArgumentsAreConvertedToTheParameter)
{
  MonoBehaviour* receiver = Add("Receiver");
  // The pair fixes how the fraction is dropped: 2.9 gives 2 and -2.9 gives -2, toward zero.
  // Rounding down would give -3, and rounding to nearest would give 3 and -3.
  const double positive = 2.9, negative = -2.9;
  const int32_t seven = 7;
  const float half = 0.5f;
  struct Case
  {
    const char* method;
    MonoObject* argument;
    const char* logged;
  } cases[] = {
    {"TakeInt", Boxed(Classes().floatDouble, &positive), "TakeInt 2"},
    {"TakeInt", Boxed(Classes().floatDouble, &negative), "TakeInt -2"},
    {"TakeFloat", Boxed(Classes().systemInt32, &seven), "TakeFloat 7"},
    {"TakeDouble", Boxed(Classes().floatSingle, &half), "TakeDouble 0.5"},
    {"TakeInt", Boxed(Classes().floatSingle, &half), "TakeInt 0"},
    {"TakeString", reinterpret_cast<MonoObject*>(mono_string_new_wrapper("text")), "TakeString text"},
  };
  Logged();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.logged);
    Call(receiver, c.method, c.argument);
    EXPECT_EQ(nullptr, m_LastException);
    // Exactly one line also proves that the method ran once, with no second attempt after the
    // conversion.
    EXPECT_EQ((Lines{c.logged}), Logged());
  }
}

// A string for a Vector3 is no match: the reflection helper takes the call
// and its failure comes back as the exception, without a call.
TEST_F(ScriptMessages, AMismatchedArgumentGoesThroughInvokeMember)
{
  MonoBehaviour* receiver = Add("Receiver");
  Logged();
  Call(receiver, "TakeVector", reinterpret_cast<MonoObject*>(mono_string_new_wrapper("1,2,3")));
  ASSERT_NE(nullptr, m_LastException);
  EXPECT_TRUE(Logged().empty());
}

TEST_F(ScriptMessages, AParameterCountThatCannotBeMetLogsTheTwoLineError)
{
  MonoBehaviour* receiver = Add("Receiver");
  m_Log.TakeEntries();
  // A null argument stands for a call without parameters, not for one null parameter, as the
  // message text shows.
  Call(receiver, "TakeInt", nullptr);
  Call(receiver, "TakeTwo", reinterpret_cast<MonoObject*>(mono_string_new_wrapper("x")));
  const std::vector<LogCapture::Entry> entries = m_Log.TakeEntries();
  // One entry for each call: neither method ran, as its own log line would have been a further
  // entry.
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("Failed to call function TakeInt of class Receiver\nCalling function TakeInt with no parameters but the function requires 1.",
            entries[0].message);
  EXPECT_EQ("Failed to call function TakeTwo of class Receiver\nCalling function TakeTwo with 1 parameter but the function requires 2.",
            entries[1].message);
}

TEST_F(ScriptMessages, EngineMessagesByKindAndTheDisabledOption)
{
  MonoBehaviour* receiver = Add("Receiver");
  Logged();
  MessageData level = MessageData::FromInt(3);
  SendMessageToComponent(*receiver, kOnLevelWasLoaded, level);
  MessageData none;
  SendMessageToComponent(*receiver, kOnWillRenderObject, none);
  SendMessageToComponent(*receiver, kOnBecameVisible, none);
  // The level number travels in the message data and comes out as the script's integer parameter;
  // the other two messages carry nothing.
  EXPECT_EQ((Lines{"OnLevelWasLoaded 3", "OnWillRenderObject", "OnBecameVisible"}), Logged());

  // Option bit 2 withholds the message from a disabled behaviour only.
  receiver->SetEnabled(false);
  SendMessageToComponent(*receiver, kOnWillRenderObject, none);
  SendMessageToComponent(*receiver, kOnBecameVisible, none);
  EXPECT_EQ((Lines{"OnBecameVisible"}), Logged());
  EXPECT_EQ(0x10u, receiver->GetMessageFlags());
}

TEST_F(ScriptMessages, AManagedObjectOfTheWrongClassIsRefused)
{
  MonoBehaviour* receiver = Add("Receiver");
  m_Log.TakeEntries();
  MonoObject* wrong = reinterpret_cast<MonoObject*>(mono_string_new_wrapper("not a hit"));
  // Carries a managed pointer whose class is checked only when the message is delivered. The
  // string is refused there, with one log entry and no script call.
  MessageData data = MessageData::FromPointer(wrong, kMessageParameterManagedObject);
  SendMessageToComponent(*receiver, kOnControllerColliderHit, data);
  std::vector<LogCapture::Entry> entries = m_Log.TakeEntries();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ("OnControllerColliderHit couldn't be called because the expected parameter String doesn't match ControllerColliderHit.",
            entries[0].message);
  MessageData null = MessageData::FromPointer(nullptr, kMessageParameterManagedObject);
  // Null has no class that could mismatch, so it passes the check and the script is called with
  // null.
  SendMessageToComponent(*receiver, kOnControllerColliderHit, null);
  EXPECT_EQ((Lines{"OnControllerColliderHit null"}), Logged());
}

TEST_F(ScriptMessages, AnOnGUIExceptionTheGUIRefusesIsLoggedAndTheEventIsNotUsed)
{
  MonoBehaviour* behaviour = Add("ThrowingGUI");
  m_Log.TakeEntries();
  MonoObject* event = MonoManager::NewScriptObject(Classes().guiEvent);
  // False means the event was not used, so a script that throws does not swallow it. The exception
  // goes to the log and does not reach the caller.
  EXPECT_FALSE(behaviour->DoGUI(event, true, 0, 0, 0));
  bool logged = false;
  for (const LogCapture::Entry& entry : m_Log.TakeEntries())
    logged |= entry.type == kLogTypeException && entry.message.find("gui failed") != std::string::npos;
  EXPECT_TRUE(logged);
  // The list of GUI ids exists after the call although the script threw during it.
  EXPECT_NE(nullptr, behaviour->GetGUIIDList());
}

// Debug.Log, LogWarning and LogError reach the log with their types.
TEST_F(ScriptMessages, ScriptLogLevels)
{
  MonoClass* debug = m_Manager->FindEngineClass("Debug", false);
  ASSERT_NE(nullptr, debug);
  MonoMethod* internalLog = mono_class_get_method_from_name(debug, "Internal_Log", 3);
  ASSERT_NE(nullptr, internalLog);
  m_Log.TakeEntries();
  // 7 is beyond the known levels and is treated as an error, not dropped.
  for (int32_t level : {0, 1, 2, 7})
  {
    // The level goes in as the address of a value and the string as its object. The third
    // argument, the object the entry is about, may be null.
    void* arguments[] = {&level, mono_string_new_wrapper("entry"), nullptr};
    MonoObject* exception = nullptr;
    mono_runtime_invoke(internalLog, nullptr, arguments, &exception);
    ASSERT_EQ(nullptr, exception);
  }
  std::vector<int32_t> types;
  for (const LogCapture::Entry& entry : m_Log.TakeEntries())
    types.push_back(entry.type);
  EXPECT_EQ((std::vector<int32_t>{kLogTypeLog, kLogTypeWarning, kLogTypeError, kLogTypeError}), types);

  // The origin is the bindings' generated file and its log line, not where
  // this engine's source happens to be built.
  LogFileCapture file;
  int32_t level = 0;
  void* arguments[] = {&level, mono_string_new_wrapper("origin"), nullptr};
  MonoObject* exception = nullptr;
  mono_runtime_invoke(internalLog, nullptr, arguments, &exception);
  const std::string log = file.Finish();
  // The origin is looked for in the log file's own text, because the captured entries compared
  // above hold only type and message. The line break, space and line break before the bracket are
  // part of the expected form.
  EXPECT_NE(std::string::npos, log.find("origin\n \n(Filename: Runtime/ExportGenerated/StandalonePlayer/BrimoEngineDebug Line: 43)")) << log;
}
}
