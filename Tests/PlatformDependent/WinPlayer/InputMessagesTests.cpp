// Keyboard and mouse messages through the player's window procedure: the
// input manager's state, the mouse capture, typed text and the GUI events;
// and the pause that losing the focus starts.
#include "PlatformDependent/WinPlayer/MainWindowProc.h"
#include "PlatformDependent/WinPlayer/WinMain.h"
#include "PlatformDependent/Win/WindowClass.h"
#include "Platform/Win32/Win32Backend.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/WinInput.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Tests/Support/FakeWin32Backend.h"
#include "Tests/Support/TestObjectClasses.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
// Filled by the sink installed in SetUp. That lambda captures nothing, so the list has to live at
// namespace scope.
std::vector<InputGUIEvent> gGUIEvents;
// One entry for each call of the audio hook: true to pause, false to resume.
std::vector<bool> gAudioPauses;

// The player window, focused, with the input manager in its slot and the
// back end bound to the window; a 600-pixel-high screen.
class InputMessages : public testing::Test
{
protected:
  void SetUp() override
  {
    // A test before may have quit the player, which leaves it paused.
    ResetPlayerPauseForTests();
    gQuitRequested = false;
    gPlayerRunning = true;
    gHasFocus = true;
    CreateScreenManager();
    // A window class must be registered before a window of that class can be created. A fatal
    // failure here also makes the framework skip the test body.
    ASSERT_NE(0, RegisterPlayerWindowClass(kPlayerWindowClassName, MainWindowProc, CS_OWNDC));
    m_Input = CreateTestObject<InputManager>();
    SetManagerInSlot(kInputManagerSlot, m_Input);
    CreateMainWindow();
    // The height of 600 is what the mouse tests calculate with when they turn client y into the
    // manager's y.
    GetScreenManager().SetResolutionImmediate(800, 600, false, 0);
    InitializeInput(gMainWindow);
    ShowWindow(gMainWindow, SW_SHOW);
    ResetKeyStates();
    // Clearing the list and installing the sink come last, so events from an earlier test or from
    // creating and showing the window are not counted.
    gGUIEvents.clear();
    SetGUIEventSink([](const InputGUIEvent& event) { gGUIEvents.push_back(event); });
  }
  void TearDown() override
  {
    // Taken down in the reverse direction: the sink goes first so that nothing below is recorded,
    // and input is shut down while the window it was bound to still exists.
    SetGUIEventSink(nullptr);
    ShutdownInput();
    ResetKeyStates();
    if (gMainWindow != nullptr)
      DestroyWindow(gMainWindow);
    gMainWindow = nullptr;
    // Win32 refuses to unregister a class that still has windows, so this follows DestroyWindow.
    UnregisterClassW(kPlayerWindowClassName, nullptr);
    ReleaseScreenManager();
    // The window's destruction posted the quit message: leave the queue empty.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
    }
    // The slot is emptied before the object is deleted, so that no lookup through the slot can
    // reach a deleted manager.
    SetManagerInSlot(kInputManagerSlot, nullptr);
    DeleteObject(m_Input);
    ResetPlayerPauseForTests();
    gQuitRequested = false;
    gHasFocus = true;
  }
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
  {
    // SendMessageW runs the window procedure before it returns, so a test can check the effects on
    // the next line. No message loop translates keys here, which is why tests send WM_CHAR
    // themselves.
    return SendMessageW(gMainWindow, message, wParam, lParam);
  }
  void Key(WPARAM vk, bool down, bool extended = false)
  {
    // Packs the key data as Win32 does: repeat count 1 in the low bits, bit 24 for an extended
    // key, and bits 30 and 31 (was down, now released) for a key going up. An extended press gives
    // 0x01000001, a plain release 0xC0000001.
    uint32_t data = 1u | (extended ? 1u << 24 : 0u) | (down ? 0u : 3u << 30);
    Send(down ? WM_KEYDOWN : WM_KEYUP, vk, static_cast<LPARAM>(data));
  }
  // Needs at least one recorded event, since back() on an empty vector is undefined.
  const InputGUIEvent& LastGUIEvent() const { return gGUIEvents.back(); }

  // Members are constructed before SetUp runs, so the classes and the fake back end are in place
  // when it creates objects and the window.
  ScratchClassRegistry<InputManager, BuildSettings, PlayerSettings> m_Classes;
  FakeWin32Backend m_Display;
  InputManager* m_Input = nullptr;
};
}

TEST_F(InputMessages, KeysReachTheManagerWhenTheFrameAppliesThem)
{
  ASSERT_TRUE(IsInputActive()) << "the window has the focus";
  Key(VK_CONTROL, true, true);
  // Key messages only join a queue; ProcessInputDevices applies them. Mouse buttons differ: the
  // capture test sees them change without that call.
  EXPECT_FALSE(m_Input->GetKey(305)) << "queued until the frame";
  ProcessInputDevices();
  EXPECT_TRUE(m_Input->GetKey(305)) << "right Ctrl is the extended one";
  EXPECT_FALSE(m_Input->GetKey(306));

  // One Shift message for either key: both codes from the key state.
  NotifyKeyState(VK_RSHIFT, true);
  Key(VK_SHIFT, true);
  ProcessInputDevices();
  EXPECT_TRUE(m_Input->GetKey(303));
  EXPECT_FALSE(m_Input->GetKey(304));
  m_Input->InputEndFrame();
  // The key state now says left instead of right. The same VK_SHIFT message must therefore set 304
  // and also clear 303, although no release of the right key was sent.
  NotifyKeyState(VK_LSHIFT, true);
  NotifyKeyState(VK_RSHIFT, false);
  Key(VK_SHIFT, true);
  ProcessInputDevices();
  EXPECT_TRUE(m_Input->GetKey(304));
  EXPECT_FALSE(m_Input->GetKey(303));

  // Letters map to their lower-case character code: virtual key 65 becomes 97. The extended flag
  // on the next line is what separates keypad Enter from the main one.
  Key('A', true);
  Key(VK_RETURN, true, true);
  Key(0x07, true);  // no key code
  ProcessInputDevices();
  EXPECT_TRUE(m_Input->GetKey(97));
  EXPECT_TRUE(m_Input->GetKey(271)) << "keypad enter";
}

TEST_F(InputMessages, LosingTheFocusReleasesEverythingAndKeepsTheQueue)
{
  Key('W', true);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 0);
  ProcessInputDevices();
  m_Input->InputEndFrame();
  // Both must be held, and past the frame of their press, or the releases checked below would
  // prove nothing. 119 is 'w' and 323 the left mouse button.
  ASSERT_TRUE(m_Input->GetKey(119) && m_Input->GetKey(323));
  SetInputActive(false);
  EXPECT_FALSE(m_Input->GetKey(119));
  EXPECT_FALSE(m_Input->GetKey(323));

  // Unfocused, nothing is applied and nothing dropped.
  Key('S', true);
  ProcessInputDevices();
  EXPECT_FALSE(m_Input->GetKey(115));
  SetInputActive(true);
  // The key pressed while input was inactive is still queued and is applied by the first
  // processing after input becomes active.
  ProcessInputDevices();
  EXPECT_TRUE(m_Input->GetKey(115));
}

TEST_F(InputMessages, AFocusedTextFieldEatsKeysButNotCharacters)
{
  m_Input->m_TextFieldInput = true;
  Key('Q', true);
  Send(WM_CHAR, 'q', 1);
  ProcessInputDevices();
  // The key press is swallowed, yet the character of the same keystroke still reaches the input
  // string, so typing works while game keys stay quiet.
  EXPECT_FALSE(m_Input->GetKey(113));
  EXPECT_EQ("q", m_Input->m_InputString);
  // With this option off, the same press gets through even though the text field still has the
  // focus.
  m_Input->m_EatKeyPressOnTextFieldFocus = false;
  Key('Q', true);
  ProcessInputDevices();
  EXPECT_TRUE(m_Input->GetKey(113));
}

TEST_F(InputMessages, TheCaptureHoldsUntilTheLastButtonIsUp)
{
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 0);
  EXPECT_EQ(gMainWindow, GetCapture());
  Send(WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 0);
  // On a button message wParam lists the buttons still held. The right one remains, so the capture
  // must stay; the later release with wParam 0 ends it.
  Send(WM_LBUTTONUP, MK_RBUTTON, 0);
  EXPECT_EQ(gMainWindow, GetCapture());
  EXPECT_TRUE(m_Input->GetKeyUp(323));
  EXPECT_TRUE(m_Input->GetKey(324));
  Send(WM_RBUTTONUP, 0, 0);
  EXPECT_EQ(nullptr, GetCapture());

  // The high word says which extra button it is. Button codes count up from 323 for the left one,
  // so the second extra button is 323 + 4 = 327.
  Send(WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON2), 0);
  EXPECT_TRUE(m_Input->GetKey(327));
  Send(WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), 0);
  EXPECT_TRUE(m_Input->GetKeyUp(327));
  EXPECT_EQ(nullptr, GetCapture());
}

TEST_F(InputMessages, MousePositionAndGUIEvents)
{
  // Client y grows downwards and the manager's y upwards: 600 - 1 - 0 = 599. The GUI value is then
  // 600 - 599 = 1, not 0.
  Send(WM_MOUSEMOVE, 0, MAKELPARAM(0, 0));
  EXPECT_EQ(0.0f, m_Input->m_MousePosition.x);
  EXPECT_EQ(599.0f, m_Input->m_MousePosition.y) << "origin at the bottom-left";
  ASSERT_FALSE(gGUIEvents.empty());
  EXPECT_EQ(2, LastGUIEvent().type);
  EXPECT_EQ(0.0f, LastGUIEvent().mousePositionX);
  EXPECT_EQ(1.0f, LastGUIEvent().mousePositionY) << "the GUI's y is the height less the manager's y";
  EXPECT_EQ(1.0f, LastGUIEvent().pressure);

  // The position is unchanged, so the event is still delivered but with type 11, which the checks
  // here use for "nothing happened".
  Send(WM_MOUSEMOVE, 0, MAKELPARAM(0, 0));
  EXPECT_EQ(11, LastGUIEvent().type) << "no move, no event";
  // Held buttons turn the move (type 2) into type 3. The delta is measured from the previous
  // position, (0, 0), with y growing downwards as in the client area.
  Send(WM_MOUSEMOVE, MK_RBUTTON | MK_MBUTTON, MAKELPARAM(10, 20));
  EXPECT_EQ(3, LastGUIEvent().type);
  EXPECT_EQ(3, LastGUIEvent().button);
  EXPECT_EQ(10.0f, LastGUIEvent().deltaX);
  EXPECT_EQ(20.0f, LastGUIEvent().deltaY);

  // The wheel distance is a signed value in the high word. One notch towards the user is -120 and
  // comes out as a positive y delta of 3, so the sign is turned round.
  EXPECT_EQ(0, Send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0));
  EXPECT_EQ(6, LastGUIEvent().type);
  EXPECT_EQ(0.0f, LastGUIEvent().deltaX);
  EXPECT_EQ(3.0f, LastGUIEvent().deltaY) << "one notch down";

  // Windows sends this message in place of the second button-down, so it must count as a press as
  // well, with a click count of 2.
  Send(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 20));
  EXPECT_EQ(0, LastGUIEvent().type);
  EXPECT_EQ(2, LastGUIEvent().clickCount);
  // Lets the button go again, which also ends the mouse capture.
  Send(WM_LBUTTONUP, 0, MAKELPARAM(10, 20));
}

TEST_F(InputMessages, KeyGUIEvents)
{
  struct Case
  {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int32_t type;
    uint16_t keyCode;
    uint16_t character;
    uint32_t modifiers;
  };
  // The extended Ctrl release gives 305, the right-hand code. Character 13 is delivered as 10, a
  // line feed. Character 3 and a character whose bit 31 marks a key release both become type 11
  // but keep their character. In these rows Ctrl, F1, the left arrow and Backspace carry modifier
  // 0x40, while 'A' and the semicolon key do not.
  const Case cases[] = {
    {WM_KEYDOWN, 'A', 1, 4, 97, 0, 0},
    {WM_KEYUP, VK_CONTROL, (1 << 24) | (3u << 30), 5, 305, 0, 0x40},
    {WM_KEYDOWN, VK_F1, 1, 4, 282, 0, 0x40},
    {WM_KEYDOWN, VK_LEFT, 1, 4, 276, 0, 0x40},
    {WM_KEYDOWN, VK_BACK, 1, 4, 8, 0, 0x40},
    {WM_KEYDOWN, VK_OEM_1, 1, 4, 59, 0, 0},
    {WM_KEYDOWN, 0x07, 1, 11, 0, 0, 0},
    {WM_CHAR, 'x', 1, 4, 0, 'x', 0},
    {WM_CHAR, 13, 1, 4, 0, 10, 0},
    {WM_CHAR, 3, 1, 11, 0, 3, 0},
    {WM_CHAR, 'x', static_cast<LPARAM>(0x80000001u), 11, 0, 'x', 0},
  };
  for (const Case& c : cases)
  {
    Send(c.message, c.wParam, c.lParam);
    const InputGUIEvent& e = LastGUIEvent();
    EXPECT_EQ(c.type, e.type) << c.message << " " << c.wParam;
    EXPECT_EQ(c.keyCode, e.keyCode) << c.wParam;
    EXPECT_EQ(c.character, e.character) << c.wParam;
    // Modifiers are not compared for ignored events, so the zeros in those rows promise nothing.
    if (c.type != 11)
    {
      EXPECT_EQ(c.modifiers, e.modifiers) << c.wParam;
    }
    EXPECT_EQ(0.0f, e.pressure);
  }
  // The 'B' message says nothing about Shift or Caps Lock; both come from the recorded key state
  // and add up to two bits, 0x20 + 0x01 = 0x21.
  NotifyKeyState(VK_LSHIFT, true);
  NotifyKeyState(VK_CAPITAL, true);
  Send(WM_KEYDOWN, 'B', 1);
  EXPECT_EQ(0x21u, LastGUIEvent().modifiers);
}

TEST_F(InputMessages, TypedTextArrivesWhole)
{
  // U+1F600 comes as two units; a lone half and control characters do not count.
  Send(WM_CHAR, 0xD83D, 1);
  // Completes the pair: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, stored as four UTF-8 bytes. The
  // next 0xDE00 has no first half before it and is dropped.
  Send(WM_CHAR, 0xDE00, 1);
  Send(WM_CHAR, 0xDE00, 1);
  // A first half followed by something other than a second half is dropped too, and must not spoil
  // the 0x00E9 that comes later.
  Send(WM_CHAR, 0xD83D, 1);
  Send(WM_CHAR, 0x1B, 1);
  Send(WM_CHAR, 0x00E9, 1);
  Send(WM_CHAR, 8, 1);
  // Backspace is the exception among the control characters sent here: it is kept in the string,
  // while 0x1B is not.
  EXPECT_EQ("\xF0\x9F\x98\x80\xC3\xA9\b", m_Input->m_InputString);
}

TEST_F(InputMessages, InputStopsWhileThePlayerIsNotRunning)
{
  gPlayerRunning = false;
  Send(WM_CHAR, 'x', 1);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 0);
  EXPECT_TRUE(m_Input->m_InputString.empty());
  EXPECT_FALSE(m_Input->GetKey(323));
  EXPECT_TRUE(gGUIEvents.empty());
  // TearDown does not restore this flag, so the test has to.
  gPlayerRunning = true;
}

namespace
{
// Adds the build and player settings objects and an audio hook, which the pause logic is tested
// against.
class FocusAndPause : public InputMessages
{
protected:
  void SetUp() override
  {
    InputMessages::SetUp();
    m_Build = CreateTestObject<BuildSettings>();
    m_Settings = CreateTestObject<PlayerSettings>();
    SetManagerInSlot(kBuildSettingsSlot, m_Build);
    SetManagerInSlot(kPlayerSettingsSlot, m_Settings);
    gAudioPauses.clear();
    // Installed after the base SetUp has reset the pause, so the list holds only calls the test
    // itself causes.
    GetPlayerLoopHooks().audioSetPause = [](bool pause) { gAudioPauses.push_back(pause); };
  }
  void TearDown() override
  {
    // Resumes while the settings and the hook are still in place. The hook and slots are cleared
    // next, the objects deleted after that, and the base goes last because it destroys the window.
    SetPlayerPause(PlayerRunning);
    GetPlayerLoopHooks().audioSetPause = nullptr;
    SetManagerInSlot(kBuildSettingsSlot, nullptr);
    SetManagerInSlot(kPlayerSettingsSlot, nullptr);
    DeleteObject(m_Build);
    DeleteObject(m_Settings);
    InputMessages::TearDown();
  }
  BuildSettings* m_Build = nullptr;
  PlayerSettings* m_Settings = nullptr;
};
}

TEST_F(FocusAndPause, LosingTheFocusPausesUnlessRunningInTheBackground)
{
  // With this set, losing the focus is still recorded in gHasFocus, but neither the pause state
  // nor the audio changes.
  m_Settings->runInBackground = true;
  Send(WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(PlayerRunning, GetPlayerPause());
  EXPECT_TRUE(gAudioPauses.empty()) << "audio plays on";
  EXPECT_FALSE(gHasFocus);
  Send(WM_ACTIVATE, WA_ACTIVE, 0);

  m_Settings->runInBackground = false;
  Send(WM_ACTIVATE, WA_INACTIVE, 0);
  // Losing the focus only begins the pause. The test completes it with the next call, and the
  // audio hook hears true at both steps.
  EXPECT_EQ(PlayerPausing, GetPlayerPause());
  SetPlayerPause(PlayerPaused);
  EXPECT_EQ((std::vector<bool>{true, true}), gAudioPauses) << "the pause begins and completes";

  // Unlike a plain SetInputActive round trip, which keeps the queue, resuming from a pause
  // discards it, so keys pressed meanwhile do not act in the game.
  Key('A', true);
  Send(WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(PlayerRunning, GetPlayerPause());
  EXPECT_EQ((std::vector<bool>{true, true, false}), gAudioPauses);
  ProcessInputDevices();
  EXPECT_FALSE(m_Input->GetKey(97)) << "input queued while paused is dropped on resume";
}

TEST_F(FocusAndPause, PaintWhilePausedDrawsTheLastSceneWithoutUpdating)
{
  // Static so that the captureless lambdas can reach it; cleared because it would survive a
  // repeated run of the test.
  static std::vector<std::string> calls;
  calls.clear();
  PlayerLoopHooks& hooks = GetPlayerLoopHooks();
  // A copy of the whole table, not a reference, so the last line can put every hook back at once.
  const PlayerLoopHooks saved = hooks;
  hooks.gfxBeginFrame = [] { calls.push_back("begin"); };
  hooks.renderAllCameras = [] { calls.push_back("cameras"); };
  hooks.renderOffscreenCameras = [] { calls.push_back("offscreen"); };
  hooks.guiRepaint = [] { calls.push_back("gui"); };
  hooks.gfxEndFrame = [] { calls.push_back("end"); };
  hooks.gfxPresentFrame = [] { calls.push_back("present"); };
  Send(WM_PAINT);
  EXPECT_TRUE(calls.empty()) << "a running player draws in its frames";
  SetPlayerPause(PlayerPaused);
  Send(WM_PAINT);
  // The order counts: offscreen cameras come before the ordinary ones, and the GUI is drawn on
  // top, all between begin and end.
  EXPECT_EQ((std::vector<std::string>{"begin", "offscreen", "cameras", "gui", "end", "present"}), calls);
  calls.clear();
  // The frame is still begun, ended and presented; only the drawing calls between are left out.
  hooks.gfxIsValidState = [] { return false; };
  Send(WM_PAINT);
  EXPECT_EQ((std::vector<std::string>{"begin", "end", "present"}), calls) << "a lost device draws nothing";
  hooks = saved;
}

// Holding Alt+Enter repeats the key; only the first press switches.
TEST_F(InputMessages, AltEnterHeldTogglesFullScreenOnce)
{
  static int32_t toggles;
  toggles = 0;
  SetFullscreenToggle([] { ++toggles; });
  const LPARAM press = 1 | (1 << 29);  // Alt held
  // Bit 30 says the key was already down before this message, which is how an auto-repeat is told
  // from a first press.
  const LPARAM repeat = press | (1 << 30);
  EXPECT_EQ(0, Send(WM_SYSKEYDOWN, VK_RETURN, press));
  for (int32_t i = 0; i < 5; ++i)
    Send(WM_SYSKEYDOWN, VK_RETURN, repeat);
  EXPECT_EQ(1, toggles);
  // The release is 0x20000001 | 0xC0000000 = 0xE0000001, with the Alt bit still set.
  Send(WM_SYSKEYUP, VK_RETURN, static_cast<LPARAM>(static_cast<uint32_t>(press) | (3u << 30)));
  Send(WM_SYSKEYDOWN, VK_RETURN, press);
  EXPECT_EQ(2, toggles) << "a new press switches back";
  Send(WM_KEYDOWN, VK_RETURN, 1);
  Send(WM_SYSKEYDOWN, VK_F1, press);
  EXPECT_EQ(2, toggles) << "Enter without Alt, or Alt with another key";
  SetFullscreenToggle(nullptr);

  // The null device's screen manager stays windowed.
  Send(WM_SYSKEYUP, VK_RETURN, static_cast<LPARAM>(static_cast<uint32_t>(press) | (3u << 30)));
  Send(WM_SYSKEYDOWN, VK_RETURN, press);
  EXPECT_FALSE(GetScreenManager().IsFullscreen());
}

namespace
{
// A script stand-in: records every script message it hears, with the value
// of a bool one, and cancels quits while asked to.
class MessageRecorder : public Component
{
  // The class id given here is the one RegisterAllMessagesHandler receives below, which ties the
  // recorder's callbacks to this component type.
  BRIMO_OBJECT_CLASS(MessageRecorder, Component, 1130)
public:
  MessageRecorder(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}
};

std::vector<std::string> gMessages;
bool gCancelQuit = false;

// Writes each message as its name, plus the value when it carries a bool, such as
// "OnApplicationPause true", so the tests can compare plain strings. A quit is cancelled from
// inside the message, before the code that sent it looks at the answer.
void RecordScriptMessage(Object*, int32_t messageID, MessageData& data)
{
  std::string text = GetMessageHandler().GetMessageName(messageID);
  if (data.type == kMessageParameterBool)
    text += data.data != 0 ? " true" : " false";
  gMessages.push_back(text);
  if (messageID == kOnApplicationQuit.messageID && gCancelQuit)
    GetInputManagerPtr()->SetShouldQuit(false);
}

// Accepts every message, so nothing is filtered out before it reaches the recorder.
bool HearsEveryScriptMessage(Object*, int32_t, MessageData&)
{
  return true;
}

// Adds an active game object with a recorder attached, so that messages sent to scripts have a
// listener.
class ScriptMessages : public FocusAndPause
{
protected:
  void SetUp() override
  {
    FocusAndPause::SetUp();
    // The handler is built once for the process (building it uses up the
    // registrations); the recorder's class id is the same in every test.
    static bool built = false;
    if (!built)
    {
      // The order matters: identifiers get their numbers first, and the recorder is registered
      // before the handler is set up from the registrations.
      NumberMessageIdentifiers();
      RegisterAllMessagesHandler(MessageRecorder::kClassID, &RecordScriptMessage, &HearsEveryScriptMessage);
      SetupMessageHandler();
      built = true;
    }
    m_GameObject = CreateTestObject<GameObject>();
    m_GameObject->Reset();
    m_Recorder = CreateTestObject<MessageRecorder>();
    m_GameObject->AttachComponent(*m_Recorder);
    m_GameObject->Activate();
    // Cleared after activation, so messages caused by the set-up itself are not counted.
    gMessages.clear();
    gCancelQuit = false;
  }
  void TearDown() override
  {
    // Detaches the recorder, the only component attached here, so the game object does not refer
    // to it once it is deleted.
    m_GameObject->RemoveComponentAtIndex(0);
    DeleteObject(m_Recorder);
    DeleteObject(m_GameObject);
    ForgetContentVersionForTests();
    FocusAndPause::TearDown();
  }
  void SetContentVersion(const char* version)
  {
    m_Build->m_Version = version;
    m_Build->PostLoad(kPostLoadDefault);
    // The version is remembered once worked out, so the remembered one must be dropped or the new
    // text would have no effect.
    ForgetContentVersionForTests();
  }
  // Hands over what was recorded since the last call and leaves the log empty, so each check
  // covers only the steps just before it.
  std::vector<std::string> TakeMessages()
  {
    std::vector<std::string> taken;
    taken.swap(gMessages);
    return taken;
  }

  ScratchClassRegistry<InputManager, BuildSettings, PlayerSettings, GameObject, MessageRecorder> m_MessageClasses;
  GameObject* m_GameObject = nullptr;
  MessageRecorder* m_Recorder = nullptr;
};
typedef std::vector<std::string> Messages;
}

TEST_F(ScriptMessages, FocusLossInTheBackgroundSendsNoPauseAndAPauseSendsOne)
{
  SetContentVersion("3.5.6f4");
  m_Settings->runInBackground = true;
  // Two messages with separate effects: WM_ACTIVATE drives the pause, and WM_KILLFOCUS drives the
  // focus message that scripts hear. The second half of the test sends only WM_ACTIVATE and hears
  // only pause messages.
  Send(WM_ACTIVATE, WA_INACTIVE, 0);
  Send(WM_KILLFOCUS);
  EXPECT_EQ((Messages{"OnApplicationFocus false"}), TakeMessages());
  Send(WM_ACTIVATE, WA_ACTIVE, 0);
  Send(WM_SETFOCUS);
  EXPECT_EQ((Messages{"OnApplicationFocus true"}), TakeMessages());

  // Without running in the background the pause is heard once it completes.
  m_Settings->runInBackground = false;
  Send(WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_TRUE(TakeMessages().empty()) << "pausing is not paused yet";
  SetPlayerPause(PlayerPaused);
  Send(WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ((Messages{"OnApplicationPause true", "OnApplicationPause false"}), TakeMessages());
}

TEST_F(ScriptMessages, FocusMessagesGoOnlyToContentNewerThan261f3)
{
  // The cases sit on both sides of the limit. 2.6.0f7 counts as older although 7 is above 3,
  // because the version numbers are compared before the final one; 2.6.1f4 is just past the limit.
  const struct
  {
    const char* version;
    bool told;
  } cases[] = {{"2.6.1f3", false}, {"2.6.0f7", false}, {"1.6.0", false}, {"2.6.1f4", true}, {"3.0.0f1", true}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.version);
    SetContentVersion(c.version);
    Send(WM_KILLFOCUS);
    Send(WM_SETFOCUS);
    const Messages told{"OnApplicationFocus false", "OnApplicationFocus true"};
    EXPECT_EQ(c.told ? told : Messages(), TakeMessages());
  }
  // The start-up pair: the pause state, then the focus.
  SetContentVersion("3.0.0f1");
  SendInitialPauseAndFocus();
  // The count is checked first because TakeMessages on the next line empties the log.
  EXPECT_EQ(2u, gMessages.size());
  EXPECT_EQ("OnApplicationPause false", TakeMessages()[0]);
}

TEST_F(ScriptMessages, AScriptThatCancelsTheQuitKeepsThePlayerRunningUnlessTheQuitIsForced)
{
  gCancelQuit = true;
  // The recorder answers the quit message by clearing the quit wish, so closing must leave the
  // window, the running flag and the pause state as they were.
  Send(WM_CLOSE);
  EXPECT_EQ((Messages{"OnApplicationQuit"}), TakeMessages());
  EXPECT_TRUE(IsWindow(gMainWindow)) << "the window stays";
  EXPECT_TRUE(gPlayerRunning);
  EXPECT_FALSE(gQuitRequested);
  EXPECT_EQ(PlayerRunning, GetPlayerPause());
  EXPECT_FALSE(m_Input->GetShouldQuit());

  // The recorder still tries to cancel. Scripts are told once as before, but with the second
  // argument true the quit goes through.
  EXPECT_TRUE(PlayerQuit(false, true)) << "a forced quit cannot be cancelled";
  EXPECT_EQ((Messages{"OnApplicationQuit"}), TakeMessages());
}
