// The GUI manager as the player drives it: events queued as the window
// procedure hands them over, frames run through the player loop on a test
// clock, and probe scripts that log each OnGUI they get. The engine GUI's
// entry points the manager calls (windows, tab search, keyboard control,
// the end of each OnGUI) are swapped for logging stand-ins where a test
// needs to see when they run.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/GUI/GUIEvent.h"
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/GUI/GUIState.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Misc/UserAuthorization.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"

namespace
{
typedef std::vector<std::string> Lines;

// Tests share one pattern: add probes, run a frame so they join, call Logged and drop the result
// to empty the log, queue an event, run one more frame and compare the lines it left. A line from
// the warm-up frame that was not dropped would show up as a mismatch in the exact comparisons.
class GUIManagerTest : public ScriptBehaviourTest
{
protected:
  void SetUp() override
  {
    ScriptBehaviourTest::SetUp();
    SetDelayedCallClock(DelayedCallClock{nullptr, nullptr});
    m_Rig.Start();
  }
  void TearDown() override
  {
    // Without the flag m_SavedClasses is still the empty record it was initialised to, and copying
    // it back would wipe the manager's entries. The entries go back while the base class's
    // scripting setup is still up.
    if (m_DoublesInstalled)
      Classes() = m_SavedClasses;
    ScriptBehaviourTest::TearDown();
    m_Rig.Stop();
  }

  static CommonScriptingClasses& Classes()
  {
    // The record is the manager's own; the test only swaps entries for a while.
    return const_cast<CommonScriptingClasses&>(GetMonoManager()->GetCommonClasses());
  }

  // Points five entries of the manager's class record at the logging methods of GUIEntryDoubles. A
  // test that wants their lines must call this before the frames it measures. TearDown puts the
  // saved entries back.
  void InstallEntryDoubles()
  {
    MonoClass* doubles = GameClass("BrimoTests", "GUIEntryDoubles");
    ASSERT_NE(nullptr, doubles);
    m_SavedClasses = Classes();
    // Set straight after the copy and before the lookups, so that TearDown restores the record
    // even when an assertion below leaves this function early.
    m_DoublesInstalled = true;
    CommonScriptingClasses& classes = Classes();
    // The last argument of each lookup is the parameter count. A managed method with another
    // number of parameters is not found, gives null, and is caught by the loop below instead of
    // failing later inside a frame.
    classes.beginWindows = mono_class_get_method_from_name(doubles, "BeginWindows", 3);
    classes.endGUI = mono_class_get_method_from_name(doubles, "EndGUI", 3);
    classes.beginTabControlSearch = mono_class_get_method_from_name(doubles, "BeginTabControlSearch", 0);
    classes.endTabControlSearch = mono_class_get_method_from_name(doubles, "EndTabControlSearch", 1);
    classes.internalSetKeyboardControl = mono_class_get_method_from_name(doubles, "Internal_SetKeyboardControl", 1);
    for (MonoMethod* method : {classes.beginWindows, classes.endGUI, classes.beginTabControlSearch, classes.endTabControlSearch,
                               classes.internalSetKeyboardControl})
      ASSERT_NE(nullptr, method);
    SetWindowsUse(-1);
  }

  void SetWindowsUse(int32_t type)
  {
    void* arguments[] = {&type};
    CallStaticString(GameClass("BrimoTests", "GUIEntryDoubles"), "WindowsUse", arguments, 1);
  }

  // A probe on a game object of that name; fields as named.
  MonoBehaviour* Probe(const char* name, int32_t depth = 1)
  {
    MonoBehaviour* probe = Add(NewTransformGameObject(name), Script("GUIProbe"));
    SetField(probe, "depth", &depth);
    return probe;
  }

  // The value follows the convention of mono_field_set_value: the address of the data for a value
  // type, the object itself for a reference. That is why SetInt passes an address while SetString
  // passes the managed string directly.
  static void SetField(MonoBehaviour* behaviour, const char* field, void* value)
  {
    MonoObject* instance = behaviour->GetInstance();
    MonoClassField* managed = mono_class_get_field_from_name(mono_object_get_class(instance), field);
    ASSERT_NE(nullptr, managed) << field;
    mono_field_set_value(instance, managed, value);
  }
  static void SetInt(MonoBehaviour* behaviour, const char* field, int32_t value) { SetField(behaviour, field, &value); }
  static void SetBool(MonoBehaviour* behaviour, const char* field, bool value)
  {
    // A managed bool field is one byte wide, so the flag is copied into a one-byte integer whose
    // size does not depend on the C++ bool.
    uint8_t flag = value ? 1 : 0;
    SetField(behaviour, field, &flag);
  }
  static void SetString(MonoBehaviour* behaviour, const char* field, const char* value)
  {
    SetField(behaviour, field, mono_string_new_wrapper(value));
  }

  // Fills in a character and modifiers but no key code, so the tests that use it depend on the
  // character alone; the tab tests pass 9 for it.
  static GUIEvent Key(uint16_t character, uint32_t modifiers = 0)
  {
    GUIEvent event;
    event.type = kGUIKeyDown;
    event.character = character;
    event.modifiers = modifiers;
    return event;
  }
  static GUIEvent Mouse(int32_t type, float x = 0.0f, float y = 0.0f)
  {
    GUIEvent event;
    event.type = type;
    event.mousePositionX = x;
    event.mousePositionY = y;
    event.pressure = 1.0f;
    event.clickCount = 1;
    return event;
  }

  void Frame() { m_Rig.Frame(); }

  // Takes the entries out of the capture, so each call returns just what was logged since the last
  // one. Entries other than plain logs, such as warnings, are left out of the result.
  Lines Logged()
  {
    Lines lines;
    for (LogCapture::Entry& entry : m_Log.TakeEntries())
    {
      if (entry.type == kLogTypeLog)
        lines.push_back(entry.message);
    }
    return lines;
  }
  // The lines without the layout passes.
  Lines LoggedOutsideLayout()
  {
    Lines lines = Logged();
    // The match is case-sensitive and looks anywhere in the line. "Windows Layout 0 True 0" is
    // dropped, while a line such as "no layout KeyDown 0" stays.
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::string& line) { return line.find("Layout") != std::string::npos; }),
                lines.end());
    return lines;
  }
  // The lines that start with one of the prefixes.
  Lines LoggedStartingWith(std::initializer_list<const char*> prefixes)
  {
    Lines lines;
    for (const std::string& line : Logged())
    {
      for (const char* prefix : prefixes)
      {
        // With position 0, rfind can match only at the start of the line, which makes it a prefix
        // test. A line that fits two prefixes would be added twice, so the prefixes given should
        // not overlap.
        if (line.rfind(prefix, 0) == 0)
          lines.push_back(line);
      }
    }
    return lines;
  }

  // Goes by instance id, not by pointer: an object that a script has already destroyed is found as
  // null and skipped. Just the first object of that name is destroyed, and an unknown name does
  // nothing.
  void DestroyNamed(const char* name)
  {
    for (int32_t id : m_ObjectIDs)
    {
      GameObject* gameObject = static_cast<GameObject*>(FindObjectById(id));
      if (gameObject != nullptr && strcmp(gameObject->GetName(), name) == 0)
      {
        DestroyGameObjectHierarchy(*gameObject);
        return;
      }
    }
  }

  PlayerLoopRig m_Rig;
  CommonScriptingClasses m_SavedClasses{};
  bool m_DoublesInstalled = false;
};
}

// --- Depth order and the windows' place -------------------------------------------------

TEST_F(GUIManagerTest, ScriptsGetEventsInDepthOrderWithTheWindowsBetweenFrontAndBack)
{
  InstallEntryDoubles();
  struct Probed
  {
    const char* name;
    int32_t depth;
  };
  struct Case
  {
    std::vector<Probed> probes;  // in the order they join
    Lines keyDown;               // front to back
    Lines repaint;               // back to front
  };
  // In these cases the windows get the key just ahead of the first probe with a depth above 0:
  // depths 5, 0, 2, -1 sort to -1, 0, 2, 5 and the windows come before p2. With 0 and -1 there is
  // no such probe, so they come before the last one, p0. On a repaint the windows line moves to
  // the very front, while the flag line still follows the same probe.
  const Case cases[] = {
    {{{"p5", 5}, {"p0", 0}, {"p2", 2}, {"n1", -1}},
     {"n1 KeyDown", "p0 KeyDown", "Windows KeyDown 0 True 0", "p2 KeyDown", "windows flag KeyDown", "p5 KeyDown"},
     {"Windows Repaint 0 True 0", "p5 Repaint", "p2 Repaint", "windows flag Repaint", "p0 Repaint", "n1 Repaint"}},
    {{{"p0", 0}, {"n1", -1}},
     {"n1 KeyDown", "Windows KeyDown 0 True 0", "p0 KeyDown", "windows flag KeyDown"},
     {"Windows Repaint 0 True 0", "p0 Repaint", "windows flag Repaint", "n1 Repaint"}},
    // Equal depths keep the order in which they joined.
    {{{"first", 3}, {"second", 3}},
     {"Windows KeyDown 0 True 0", "first KeyDown", "windows flag KeyDown", "second KeyDown"},
     {"Windows Repaint 0 True 0", "second Repaint", "first Repaint", "windows flag Repaint"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.probes.front().name + std::string(" first of ") + std::to_string(c.probes.size()));
    for (const Probed& probe : c.probes)
      Probe(probe.name, probe.depth);
    Frame();
    Logged();
    // One queued key gives two rounds in the next frame, the key itself and then the frame's
    // repaint, so the expected lines are the two lists joined in that order.
    GetGUIManager().QueueEvent(Key('k'));
    Frame();
    Lines expected = c.keyDown;
    expected.insert(expected.end(), c.repaint.begin(), c.repaint.end());
    EXPECT_EQ(expected, LoggedOutsideLayout());
    // The next case must start with its own probes alone. Names such as p0 and n1 come back in
    // later cases, and a survivor would add lines of its own.
    for (const Probed& probe : c.probes)
      DestroyNamed(probe.name);
  }
}

TEST_F(GUIManagerTest, AScriptWithoutLayoutGetsEachEventOnceBeforeTheLayoutPass)
{
  InstallEntryDoubles();
  MonoBehaviour* plain = Probe("plain", -5);
  SetBool(plain, "layout", false);
  Probe("laid", 1);
  Frame();
  Logged();
  GetGUIManager().QueueEvent(Key('k'));
  Frame();
  // The key and the repaint go through the same three steps: first the script without layout, on
  // its own; then a Layout pass over the windows and the laid-out script; then the event itself
  // over the same two. The plain probe therefore logs one line for each event and no Layout line.
  EXPECT_EQ((Lines{"plain KeyDown", "no layout KeyDown 0", "Windows Layout 0 True 0", "laid Layout", "windows flag Layout",
                   "Windows KeyDown 0 True 0", "laid KeyDown", "windows flag KeyDown",
                   "plain Repaint", "no layout Repaint 0", "Windows Layout 0 True 0", "laid Layout", "windows flag Layout",
                   "Windows Repaint 0 True 0", "laid Repaint", "windows flag Repaint"}),
            Logged());
  // It never takes the keyboard focus, even at the lowest depth.
  EXPECT_NE(plain->GetInstanceID(), GetGUIManager().GetKeyboardScriptInstanceID());
}

// --- Mouse used and keyboard control ------------------------------------------------------

TEST_F(GUIManagerTest, AnUnusedClickClearsTheKeyboardControlAndAUsedOneSetsMouseUsed)
{
  InstallEntryDoubles();
  struct Case
  {
    const char* what;
    int32_t scriptUses;
    int32_t windowsUse;
    Lines expected;
  };
  // The keyboard control is set to 0 only when neither side uses the click. In the last row the
  // windows come before the probe and use the click up, so the probe logs no MouseDown at all, yet
  // mouse used is still True.
  const Case cases[] = {
    {"nothing uses it", -1, -1, {"clicked MouseDown", "SetKeyboardControl 0", "clicked mouse used False"}},
    {"the script uses it", kGUIMouseDown, -1, {"clicked MouseDown", "clicked mouse used True"}},
    {"the windows use it", -1, kGUIMouseDown, {"clicked mouse used True"}},
  };
  MonoBehaviour* probe = Probe("clicked");
  SetBool(probe, "logMouseUsed", true);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    SetInt(probe, "use", c.scriptUses);
    SetWindowsUse(c.windowsUse);
    // This frame runs with the new settings but without a click, and its lines are dropped,
    // together with those of the mouse-up frame of the case before.
    Frame();
    Logged();
    GetGUIManager().QueueEvent(Mouse(kGUIMouseDown, 10.0f, 20.0f));
    Frame();
    EXPECT_EQ(c.expected, LoggedStartingWith({"clicked MouseDown", "SetKeyboardControl", "clicked mouse used"}));
    // Releases the button so that the next case starts with nothing held down; the check below
    // confirms that no touch is left over.
    GetGUIManager().QueueEvent(Mouse(kGUIMouseUp, 10.0f, 20.0f));
    Frame();
    EXPECT_FALSE(GetGUIManager().AnyTouchesOnScreen());
  }
}

TEST_F(GUIManagerTest, OnlyTheRepaintMaySetMouseUsedAndItHoldsUntilTheNext)
{
  MonoBehaviour* probe = Probe("setter");
  SetBool(probe, "logMouseUsed", true);
  // The probe tries to set the flag during a key event. The False logged later in that frame shows
  // that the attempt had no effect.
  SetInt(probe, "setMouseUsedOn", kGUIKeyDown);
  Frame();
  Logged();
  GetGUIManager().QueueEvent(Key('k'));
  Frame();
  EXPECT_EQ((Lines{"setter mouse used False"}), LoggedStartingWith({"setter mouse used"}));

  SetInt(probe, "setMouseUsedOn", kGUIRepaint);
  Frame();
  // This frame's Update had already run when the repaint set the flag, so the value is read from
  // the manager here. The script sees it one frame later.
  EXPECT_TRUE(GetGUIManager().GetMouseUsed());
  Logged();
  SetInt(probe, "setMouseUsedOn", -1);
  Frame();
  // Update runs before the repaint that clears it.
  EXPECT_EQ((Lines{"setter mouse used True"}), LoggedStartingWith({"setter mouse used"}));
  EXPECT_FALSE(GetGUIManager().GetMouseUsed());
}

// --- Locked cursor, tab search, focus ------------------------------------------------------

TEST_F(GUIManagerTest, ALockedCursorIsFarOffScreenInEveryPassOfTheEvent)
{
  CreateScreenManager();
  MonoBehaviour* probe = Probe("pointer");
  SetBool(probe, "logPosition", true);
  Frame();
  GetScreenManager().SetLockCursor(true);
  ASSERT_TRUE(GetScreenManager().GetLockCursor());
  Logged();
  GetGUIManager().QueueEvent(Mouse(kGUIMouseDown, 30.0f, 40.0f));
  Frame();
  // The event was queued at 30,40, but the locked position replaces it in the layout pass, in the
  // click and also in the two passes of the repaint that follows.
  EXPECT_EQ((Lines{"pointer Layout -10000,-10000", "pointer MouseDown -10000,-10000", "pointer Layout -10000,-10000",
                   "pointer Repaint -10000,-10000"}),
            Logged());

  GetScreenManager().SetLockCursor(false);
  Frame();
  // No new event was queued after unlocking, so 30,40 can only come from the earlier click: its
  // real position was kept while the locked one was being reported.
  EXPECT_EQ((Lines{"pointer Layout 30,40", "pointer Repaint 30,40"}), Logged());
  ReleaseScreenManager();
}

TEST_F(GUIManagerTest, TabSearchesGoBackWithShiftAndEndOnlyWhenNoControlUsedTheKey)
{
  InstallEntryDoubles();
  struct Case
  {
    uint16_t character;
    uint32_t modifiers;
    int32_t scriptUses;
    Lines expected;
  };
  // The direction comes from the shift modifier and not from the character: 9 with shift ends the
  // search with -1, while 9 and 25 without shift both end it with 1. When the script uses the key
  // the search begins but has no end call, and an ordinary character starts none even with shift
  // held.
  const Case cases[] = {
    {9, kGUIModifierShift, -1, {"BeginTabControlSearch", "EndTabControlSearch -1"}},
    {9, 0, -1, {"BeginTabControlSearch", "EndTabControlSearch 1"}},
    {25, 0, -1, {"BeginTabControlSearch", "EndTabControlSearch 1"}},
    {9, 0, kGUIKeyDown, {"BeginTabControlSearch"}},
    {'a', kGUIModifierShift, -1, {}},
  };
  MonoBehaviour* probe = Probe("field");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.character << " modifiers " << c.modifiers << " used " << c.scriptUses);
    SetInt(probe, "use", c.scriptUses);
    Frame();
    Logged();
    GetGUIManager().QueueEvent(Key(c.character, c.modifiers));
    Frame();
    EXPECT_EQ(c.expected, LoggedStartingWith({"BeginTabControlSearch", "EndTabControlSearch"}));
  }
}

// Runs without the entry doubles, so the engine's own search methods are called. The -1 agrees
// with the shifted row of the test above.
TEST_F(GUIManagerTest, TheEngineTabSearchEndsWithTheDirection)
{
  Probe("field");
  Frame();
  GetGUIManager().QueueEvent(Key(9, kGUIModifierShift));
  Frame();
  EXPECT_EQ("False -1", CallStaticString(GameClass("BrimoTests", "GUIEventFixtures"), "TabSearch", nullptr, 0));
}

TEST_F(GUIManagerTest, WhenTheFocusedScriptIsDestroyedTheFocusPassesToTheLowestDepth)
{
  MonoBehaviour* back = Probe("back", 3);
  MonoBehaviour* front = Probe("front", 1);
  MonoBehaviour* taker = Probe("taker", 2);
  // The front probe has the lowest depth, 1, and would be the default choice. Taking the focus
  // explicitly from depth 2 lets the test tell a kept focus from a default one.
  SetBool(taker, "takeFocus", true);
  for (MonoBehaviour* probe : {back, front, taker})
    SetBool(probe, "logFocus", true);
  Frame();
  EXPECT_EQ(taker->GetInstanceID(), GetGUIManager().GetKeyboardScriptInstanceID());
  Logged();
  Frame();
  // The prefix stops before the word focus, so a repaint without focus would still be collected
  // and fail the comparison instead of vanishing from the list.
  EXPECT_EQ((Lines{"taker Repaint focus"}), LoggedStartingWith({"taker Repaint"}));

  const int32_t frontID = front->GetInstanceID();
  DestroyNamed("taker");
  Frame();
  // Depths 3 and 1 are left once the taker is gone, so the focus goes to the probe at 1, although
  // the one at 3 was added first.
  EXPECT_EQ(frontID, GetGUIManager().GetKeyboardScriptInstanceID());
  EXPECT_EQ((Lines{"back Repaint", "front Repaint focus"}), LoggedStartingWith({"back Repaint", "front Repaint"}));
  // Outside an OnGUI no script is current.
  EXPECT_FALSE(GetGUIManager().CurrentScriptHasKeyboardFocus());
}

TEST_F(GUIManagerTest, ScriptsDestroyedOrAddedByAnotherDuringADispatchAreNeverTouchedAfterwards)
{
  MonoBehaviour* killer = Probe("killer", 0);
  SetString(killer, "destroyOnKey", "victim");
  Probe("victim", 1);
  Frame();
  Logged();
  GetGUIManager().QueueEvent(Key('k'));
  Frame();
  // The victim had its layout turn; after the killer's key it is gone. The
  // probe the killer added joins from the repaint on.
  EXPECT_EQ((Lines{"killer Layout", "victim Layout", "killer KeyDown", "killer Layout", "killer Layout", "killer Repaint",
                   "killer Repaint"}),
            Logged());
}

// --- Authorization dialog --------------------------------------------------------------------

TEST_F(GUIManagerTest, WhileAnAuthorizationRequestWaitsOnlyItsDialogGetsTheEvents)
{
  Script("UserAuthorizationDialog");
  Probe("game");
  Frame();
  Logged();
  UserAuthorizationManager& authorization = GetUserAuthorizationManager();
  const int32_t granted = authorization.GetGrantedModes();
  // With no mode granted the webcam request cannot be answered at once and has to wait for a
  // reply, which the check below relies on. The earlier modes are kept aside and put back at the
  // end, since the manager outlives this test.
  authorization.SetGrantedModes(0);
  AsyncOperation* request = authorization.RequestUserAuthorization(kUserAuthorizationWebCam);
  ASSERT_FALSE(request->IsDone());
  GetGUIManager().QueueEvent(Mouse(kGUIMouseDown));
  Frame();
  // The game probe is missing even from the repaint, so a waiting request holds back the frame's
  // own events as well as the queued click.
  EXPECT_EQ((Lines{"dialog Layout", "dialog MouseDown", "dialog Layout", "dialog Repaint"}), Logged());

  // The reply finishes the request inside the call: no frame runs before IsDone is checked.
  authorization.ReplyToUserAuthorizationRequest(true);
  EXPECT_TRUE(request->IsDone());
  // The test holds a reference to the operation and gives it up only after its last look at it.
  request->Release();
  Frame();
  // The click that the dialog received is not sent again to the game, which gets just the usual
  // layout and repaint.
  EXPECT_EQ((Lines{"game Layout", "game Repaint"}), Logged());
  authorization.SetGrantedModes(granted);
}

// --- Event records and id lists ---------------------------------------------------------------

TEST_F(GUIManagerTest, EveryCopyOfAnEventOwnsItsCommandName)
{
  GUIEvent none;
  GUIEvent noneCopy(none);
  EXPECT_EQ(nullptr, noneCopy.commandName);

  GUIEvent named;
  named.type = kGUIKeyDown;
  named.SetCommandName("Copy");
  GUIEvent copy(named);
  ASSERT_NE(nullptr, copy.commandName);
  // The pointers must differ, not merely the text match: each record frees its own name, and a
  // shared one would be freed twice.
  EXPECT_NE(named.commandName, copy.commandName);
  EXPECT_STREQ("Copy", copy.commandName);
  // Assignment frees the old name (the sanitizer's leak check sees it) and
  // takes a copy; a null source leaves null.
  copy = none;
  EXPECT_EQ(nullptr, copy.commandName);
  copy = named;
  const GUIEvent& self = copy;
  // Going through a reference makes this a true self-assignment. An operator that freed the old
  // name before copying would read freed memory here.
  copy = self;
  EXPECT_STREQ("Copy", copy.commandName);

  // The queue keeps its own copy; the script's copy comes back as its own too.
  GetGUIManager().QueueEvent(named);
  // Clearing the source after queueing shows whether the queue really copied: a shared name would
  // be gone by the next check.
  named.SetCommandName(nullptr);
  EXPECT_STREQ("Copy", GetGUIManager().GetCurrentEvent().commandName);
  MonoObject* scriptEvent = CreateScriptEvent(GetGUIManager().GetCurrentEvent());
  GUIEvent read;
  // A round trip from native event to script event and back. The different pointer checked below
  // shows that the reader allocated its own name instead of borrowing the queue's.
  ReadScriptEvent(scriptEvent, read);
  EXPECT_STREQ("Copy", read.commandName);
  EXPECT_NE(GetGUIManager().GetCurrentEvent().commandName, read.commandName);

  EXPECT_EQ("[] Copy Paste [] Paste", CallStaticString(GameClass("BrimoTests", "GUIEventFixtures"), "CommandNameCopies", nullptr, 0));
}

TEST_F(GUIManagerTest, IdListsHandOutIdsByHintAndCursor)
{
  ScriptIDListRecord record;
  record.handle = CreatePinnedScriptWrapper(&record, GetMonoManager()->GetCommonClasses().idList);
  MonoObject* list = mono_gchandle_get_target(record.handle);
  void* arguments[] = {list};
  // Hint 5 twice gives two ids; after a reset the same two again; a skip to
  // an id the list lacks stops at the pair count and leaves the cursor.
  EXPECT_EQ("True True True 2 True", CallStaticString(GameClass("BrimoTests", "GUIEventFixtures"), "Hints", arguments, 1));
  // The wrapper was created around the address of a record on this stack frame, so its handle must
  // be freed before the function returns.
  FreeScriptWrapperHandle(&record);
}
