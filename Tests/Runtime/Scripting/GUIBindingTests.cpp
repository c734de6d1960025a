// The GUI and text asset bindings as scripts see them: control-id lists
// handed out by hint and searched by id, the GUI's drawing state, the
// input and GUI managers' flags, the caret's flash speed, event copies and
// their owned command names, and a text asset's text and bytes.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Platform/Win32/WinUser.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/GUI/GUIEvent.h"
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/GUI/GUIState.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/python/TextAsset.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"

namespace
{
  // Runs static methods of the script class GUIFixtures and compares the one string each call
  // returns. Most tests then read the native record, state or manager as well, so a getter and
  // setter that merely agree with each other are not enough to pass.
  class GUIBindings : public LoadedScriptsTest
  {
  protected:
    void SetUp() override
    {
      LoadedScriptsTest::SetUp();
      // A fatal assertion in the base SetUp returns from that function alone, so the failure has
      // to be asked for before the class lookup uses the loaded scripts.
      if (HasFatalFailure())
        return;
      m_Fixtures = GameClass("BrimoTests", "GUIFixtures");
      ASSERT_NE(nullptr, m_Fixtures);
    }

    std::string Call(const char* method, std::vector<void*> arguments = {})
    {
      // Values go in as the address of a native variable (&on), objects as the MonoObject pointer
      // itself (list).
      return CallStaticString(m_Fixtures, method, arguments.data(), int32_t(arguments.size()));
    }

    // The wrapper is built over the caller's record, not over a copy made here, so the record has
    // to outlive the script's use of the object. The pinned handle is kept in the record, where
    // FreeScriptWrapperHandle gets it.
    MonoObject* NewIDList(ScriptIDListRecord& record)
    {
      record.handle = CreatePinnedScriptWrapper(&record, GetMonoManager()->GetCommonClasses().idList);
      return mono_gchandle_get_target(record.handle);
    }

    MonoClass* m_Fixtures = nullptr;
  };
}

TEST_F(GUIBindings, HintsHandOutIdsOnceAndSkipsMoveOnlyToIdsTheListHolds)
{
  ScriptIDListRecord record;
  // The id counter is global, so the expected ids are worked out from its present value.
  const int32_t firstID = GetGUIGlobalState().nextControlID;
  // Hints 7 and 9 get consecutive ids; after each reset hint 7 gets its id
  // again; hint 11 is appended; skipping finds 9's pair at index 1 and a
  // missing id stops at the pair count with the cursor left at 1.
  MonoObject* list = NewIDList(record);
  EXPECT_EQ("1 True True 1 1 3 True", Call("HintIds", {list}));
  ASSERT_EQ(6u, record.ids.size());
  EXPECT_EQ((std::vector<int32_t>{7, firstID, 9, firstID + 1, 11, firstID + 2}),
            std::vector<int32_t>(record.ids.begin(), record.ids.end()));
  EXPECT_EQ(2, record.value);
  // Three different hints drew three ids; asking again for hint 7 after a reset drew none.
  EXPECT_EQ(firstID + 3, GetGUIGlobalState().nextControlID);

  // The script object is still held here while its native side is let go, so the three methods
  // must report that instead of reaching the record.
  FreeScriptWrapperHandle(&record);
  EXPECT_EQ("CalculateNextFromHintList accessing GUI state from destroyed monobehaviour;"
            "SkipToControlID accessing GUI state from destroyed monobehaviour;"
            "ResetIDx accessing GUI state from destroyed monobehaviour",
            Call("GoneIds", {list}));
}

TEST_F(GUIBindings, AHintWhosePairHoldsNoIdGetsANewPairAppended)
{
  ScriptIDListRecord record;
  record.ids.push_back(5);
  // Id 0 counts as no id, so finding hint 5 is not enough. The old pair stays and a new one
  // follows it: 2 + 2 = 4 entries.
  record.ids.push_back(0);
  const int32_t next = GetGUIGlobalState().nextControlID;
  EXPECT_EQ(next, IDListCalculateNextFromHintList(record, 5));
  EXPECT_EQ(2, record.value);
  EXPECT_EQ(4u, record.ids.size());
}

TEST_F(GUIBindings, TheInGameWindowsListIsOneWrapperOverTheGlobalList)
{
  // Other users may already have filled the global list, so its growth is measured: one hint and
  // id pair, 2 entries.
  const size_t before = GetGUIGlobalState().inGameWindowsIDList.ids.size();
  const std::string answer = Call("InGameWindows");
  EXPECT_EQ(0u, answer.find("True True ")) << answer;
  EXPECT_EQ(before + 2, GetGUIGlobalState().inGameWindowsIDList.ids.size());
}

TEST_F(GUIBindings, ColoursAndTheEnabledFlagReachTheDrawingState)
{
  EXPECT_EQ("0.25 False", Call("State"));
  const GUIDrawingState& state = GetGUIDrawingState();
  EXPECT_FALSE(state.enabled);
  EXPECT_FLOAT_EQ(0.5f, state.color.r);
  EXPECT_FLOAT_EQ(1.0f, state.color.b);
  EXPECT_FLOAT_EQ(0.5f, state.backgroundColor.a);
  EXPECT_FLOAT_EQ(0.3f, state.contentColor.b);
  // The script left the global flag false; later tests expect an enabled GUI.
  SetGUIEnabled(true);
}

TEST_F(GUIBindings, FlagsGoToTheirManagersAndAreFalseWithoutThem)
{
  // A managed bool is one byte, hence uint8_t.
  uint8_t on = 1;
  EXPECT_EQ("False False", Call("Flags", {&on}));

  InputManager* input = static_cast<InputManager*>(CreateObjectOfClass(InputManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  SetManagerInSlot(kInputManagerSlot, input);
  CreateGUIManager();
  // Mouse used is the repaint's to say; outside it the call is ignored.
  EXPECT_EQ("True False", Call("Flags", {&on}));
  EXPECT_TRUE(input->m_TextFieldInput);
  EXPECT_FALSE(GetGUIManager().GetMouseUsed());
  uint8_t off = 0;
  EXPECT_EQ("False False", Call("Flags", {&off}));
  EXPECT_FALSE(input->m_TextFieldInput);
  DestroyGUIManager();
  // The slot is emptied first so that it does not point at a deleted manager.
  SetManagerInSlot(kInputManagerSlot, nullptr);
  DeleteObject(input);
}

TEST_F(GUIBindings, TheClipboardWithoutADisplayReadsEmpty)
{
  MonoString* text = mono_string_new_wrapper("copied");
  EXPECT_EQ("[]", Call("Clipboard", {text}));
}

TEST_F(GUIBindings, TheCursorFlashesOnceEachBlinkTimeAndNotAtAllWhenItNeverBlinks)
{
  const UINT saved = GetCaretBlinkTime();
  struct Case { UINT blink; const char* speed; };
  // The speed is 1000 ms over the blink time: 1000 / 530 = 1.887. The largest UINT means no
  // blinking and gives 0.
  for (const Case& c : {Case{530, "1.887"}, Case{1000, "1.000"}, Case{0xFFFFFFFFu, "0.000"}})
  {
    SCOPED_TRACE(c.blink);
    ASSERT_TRUE(SetCaretBlinkTime(c.blink));
    EXPECT_EQ(c.speed, Call("FlashSpeed"));
  }
  EXPECT_FALSE(SetCaretBlinkTime(0));
  SetCaretBlinkTime(saved);
}

TEST_F(GUIBindings, GizmosReadWhiteAndTheIdentityWhateverIsSet)
{
  EXPECT_EQ("1,1,1,1 1000010000100001", Call("Gizmo"));
}

TEST_F(GUIBindings, AnEventCopyHoldsEveryFieldAndCommandNamesAreOwnedCopies)
{
  GUIEvent event;
  event.type = kGUIMouseDown;
  event.button = 2;
  event.clickCount = 3;
  event.character = 'q';
  event.mousePositionX = 12.5f;
  MonoObject* source = CreateScriptEvent(event);
  ASSERT_NE(nullptr, source);
  EXPECT_EQ("MouseDown 2 3 q raised", Call("CopyEvent", {source}));

  // The first name mixes two-byte and three-byte UTF-8 characters and still reads whole after the
  // second was set.
  EXPECT_EQ("caf\xC3\xA9 \xE2\x98\xBA|second|True|[]", Call("CommandNames"));
}

TEST_F(GUIBindings, ATextAssetGivesItsTextToTheFirstZeroAndEveryByte)
{
  TextAsset* asset = static_cast<TextAsset*>(ProduceObject<TextAsset>(kMemDefault, kCreateObjectDefault));
  AssignInstanceId(asset);
  // The explicit length of 4 takes in the zero and the 'c'; a plain literal would end at "ab".
  ASSERT_TRUE(asset->AssignScriptText(std::string_view("ab\0c", 4), true));
  EXPECT_EQ("2:ab | 97 98 0 99", Call("Text", {ObjectToScriptObject(asset)}));
  ASSERT_TRUE(asset->AssignScriptText("", true));
  EXPECT_EQ("0: |", Call("Text", {ObjectToScriptObject(asset)}));
  EXPECT_EQ("raised", Call("Text", {nullptr}));
  DeleteObject(asset);
}
