// The input method over SDL text input, on SDL's dummy video driver: text
// editing and text input events are pushed into SDL's queue, come out as IME
// messages and reach the input manager through ProcessIMEMessage.
#include "Platform/Win32/Imm.h"
#include "Platform/Win32/SdlBackend.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/WinInput.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Outside the fixture because the sink is a lambda without captures. SetUp empties it.
std::vector<InputGUIEvent> gEvents;

// The input method sees each message first. Its result counts only if it sets handled; otherwise
// the default procedure answers.
LRESULT ImeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  bool handled = false;
  LRESULT result = ProcessIMEMessage(window, message, wParam, lParam, handled);
  return handled ? result : DefWindowProcW(window, message, wParam, lParam);
}

// Records when the display's text input is switched.
class RecordingSdlBackend : public SdlWin32Backend
{
public:
  // Notes the switch and still passes it on, so the real text input follows.
  void SetTextInput(void* native, bool on) override
  {
    switches.push_back(on);
    SdlWin32Backend::SetTextInput(native, on);
  }
  std::vector<bool> switches;
};

class IMEText : public testing::Test
{
protected:
  void SetUp() override
  {
    // Has to come before the backend is made, since SDL reads the variable when its video starts.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    m_Backend = std::make_unique<RecordingSdlBackend>();
    SetWin32DisplayBackend(m_Backend.get());
    AddWin32EventSource(m_Backend.get());
    WNDCLASSW wc{};
    wc.lpfnWndProc = ImeWindowProc;
    wc.lpszClassName = u"ImeTestClass";
    ASSERT_NE(0, RegisterClassW(&wc));
    // The corner at (100, 50) is part of the numbers in the candidate point test.
    m_Window = CreateWindowExW(0, u"ImeTestClass", u"Ime", WS_POPUP, 100, 50, 320, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, m_Window);
    // Pushed events must carry this ID, as SDL events name their window by it.
    m_WindowId = SDL_GetWindowID(static_cast<SDL_Window*>(GetNativeWindow(m_Window)));
    gEvents.clear();
    SetGUIEventSink([](const InputGUIEvent& event) { gEvents.push_back(event); });
  }
  void TearDown() override
  {
    SetGUIEventSink(nullptr);
    DestroyWindow(m_Window);
    UnregisterClassW(u"ImeTestClass", nullptr);
    // Drains what the destroyed window left behind while the backend is still registered. The
    // backend is unregistered before it is freed, so no pointer to it remains.
    Pump();
    RemoveWin32EventSource(m_Backend.get());
    SetWin32DisplayBackend(nullptr);
    m_Backend.reset();
  }
  void Pump()
  {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&msg);
  }
  // Any message lets the input method follow the input manager's wish.
  void Nudge() { SendMessageW(m_Window, WM_NULL, 0, 0); }
  void PushEditing(const char* utf8)
  {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = m_WindowId;
    // The event starts zeroed and the last byte is left alone, so longer text is cut but stays
    // terminated.
    std::strncpy(e.edit.text, utf8, sizeof(e.edit.text) - 1);
    SDL_PushEvent(&e);
  }
  void PushText(const char* utf8)
  {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = m_WindowId;
    std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
    SDL_PushEvent(&e);
  }
  // Collects the UTF-16 units in order of arrival, skipping other event types and events without a
  // character.
  std::u16string Characters() const
  {
    std::u16string out;
    for (const InputGUIEvent& event : gEvents)
      if (event.type == 4 && event.character != 0)
        out.push_back(static_cast<char16_t>(event.character));
    return out;
  }

  ScopedManager<InputManager> m_Input{kInputManagerSlot};
  std::unique_ptr<RecordingSdlBackend> m_Backend;
  HWND m_Window = nullptr;
  uint32_t m_WindowId = 0;
};
}

TEST_F(IMEText, AutomaticModeWithoutATextFieldStartsNoTextInput)
{
  m_Input->m_IMECompositionMode = 0;
  Nudge();
  PushEditing("ni");
  Pump();
  EXPECT_EQ(nullptr, ImmGetContext(m_Window));
  EXPECT_EQ(std::vector<bool>{false}, m_Backend->switches) << "off from the start, never on";
  EXPECT_TRUE(m_Input->m_CompositionString.empty());

  // Mode 0 follows this flag: setting it turns text input on and clearing it turns it off, each at
  // the next message.
  m_Input->m_TextFieldInput = true;
  Nudge();
  EXPECT_NE(nullptr, ImmGetContext(m_Window));
  EXPECT_EQ((std::vector<bool>{false, true}), m_Backend->switches);
  m_Input->m_TextFieldInput = false;
  Nudge();
  EXPECT_EQ((std::vector<bool>{false, true, false}), m_Backend->switches);
}

TEST_F(IMEText, CommittedTextArrivesAsCharactersInOrderAndInTheInputString)
{
  // In mode 1 composing works without a text field.
  m_Input->m_IMECompositionMode = 1;
  Nudge();
  PushEditing("\xE3\x81\xAB\xE3\x81\xBB");  // "niho" in kana
  Pump();
  EXPECT_EQ("\xE3\x81\xAB\xE3\x81\xBB", m_Input->m_CompositionString);
  EXPECT_TRUE(Characters().empty());

  PushText("\xE6\x97\xA5\xE6\x9C\xAC");  // the two-character result
  Pump();
  EXPECT_EQ(u"\u65E5\u672C", Characters());
  EXPECT_EQ("\xE6\x97\xA5\xE6\x9C\xAC", m_Input->m_InputString);
  EXPECT_TRUE(m_Input->m_CompositionString.empty()) << "the composition ended";

  // A character outside the basic plane keeps both halves.
  PushEditing("x");
  PushText("\xF0\x9F\x98\x80");
  Pump();
  // The input string grows across commits. The two UTF-16 halves have to be joined to give this
  // one four-byte character.
  EXPECT_EQ("\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x98\x80", m_Input->m_InputString);
}

TEST_F(IMEText, AClickWhileComposingCommitsTheComposition)
{
  m_Input->m_IMECompositionMode = 1;
  Nudge();
  PushEditing("\xE3\x81\x8B\xE3\x81\xAA");  // "kana"
  Pump();
  ASSERT_EQ("\xE3\x81\x8B\xE3\x81\xAA", m_Input->m_CompositionString);
  // Reaches the window procedure directly; the pump then delivers the characters the commit
  // produced.
  SendMessageW(m_Window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  Pump();
  EXPECT_EQ(u"\u304B\u306A", Characters());
  EXPECT_EQ("\xE3\x81\x8B\xE3\x81\xAA", m_Input->m_InputString);
  EXPECT_TRUE(m_Input->m_CompositionString.empty());
  EXPECT_FALSE(IsImeComposing(m_Window));

  // Without a composition a click types nothing.
  SendMessageW(m_Window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(u"\u304B\u306A", Characters());
}

TEST_F(IMEText, TheCandidatePointIsTheCursorFromTheWindowsCornerAndThirtyBelow)
{
  m_Input->m_IMECompositionMode = 1;
  m_Input->m_CompositionCursorPos = Vector2f(10.7f, 20.2f);
  Nudge();
  POINT point{};
  ASSERT_TRUE(GetIMECandidatePoint(m_Window, point));
  // 100 + 10.7 gives 110 and 50 + 20.2 + 30 gives 100, with the fraction cut off.
  EXPECT_EQ(110, point.x);
  EXPECT_EQ(100, point.y);
  IMECHARPOSITION position{};
  position.dwSize = sizeof(position);
  // The request answers with the same screen point, and 1 says that the structure was filled.
  EXPECT_EQ(1, SendMessageW(m_Window, WM_IME_REQUEST, IMR_QUERYCHARPOSITION, reinterpret_cast<LPARAM>(&position)));
  EXPECT_EQ(110, position.pt.x);
  EXPECT_EQ(100, position.pt.y);
}
