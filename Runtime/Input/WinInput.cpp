/*
 * Turns Windows messages and polled device state into the InputManager's keys, axes, mouse and
 * typed text, and into GUI events for a registered sink. ProcessInputMessage writes mouse buttons,
 * mouse position and characters to the manager at once, while key messages wait in the single
 * InputBackend until ProcessInputDevices applies or drops them. With no backend, keys and devices
 * are ignored but mouse buttons and text still arrive. GUI events take their position from the
 * manager, so a move must go through ProcessInputMessage first for its event to carry the new
 * place. Committed input method text feeds both the GUI events and the typed text.
 */
#include "Runtime/Input/WinInput.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Input/RawInput.h"
#include "Runtime/Math/FloatConversion.h"
#include "Platform/Win32/Imm.h"
#include "Platform/Win32/WindowPlacement.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/UTF8.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace
{
// Built on first use rather than before entry: no file's static construction order matters.
std::unique_ptr<InputBackend>& Backend()
{
  static std::unique_ptr<InputBackend> value;
  return value;
}
HWND gCaptureWindow = nullptr;
// Presses still held in gCaptureWindow; 0 whenever no window is recorded.
int32_t gCaptureCount = 0;
// Position of the last GUI mouse event other than a wheel, from which the next one's delta is
// measured.
float gLastGUIMouseX = 0.0f, gLastGUIMouseY = 0.0f;
GUIEventSink gGUIEventSink = nullptr;
// A high surrogate waiting for its low half: the window sends one WM_CHAR
// per UTF-16 unit, and a character outside the basic plane is two.
char16_t gPendingHighSurrogate = 0;

// Indexed by virtual key; 0 means the key has no key code.
int32_t gVirtualKeys[256];
std::once_flag gVirtualKeysBuilt;

void BuildVirtualKeyTable()
{
  // A run of consecutive virtual keys starting at vk; codes[i] belongs to vk + i, and a 0 inside
  // the run leaves a gap, as for 0x6C in the run from 0x6A.
  struct Range
  {
    uint32_t vk;
    int32_t codes[16];
    int32_t count;
  };
  const Range ranges[] = {
    {0x08, {8, 9}, 2}, {0x0D, {13}, 1}, {0x11, {306}, 1}, {0x13, {19, 301}, 2}, {0x1B, {27}, 1},
    {0x20, {32, 280, 281, 279, 278, 276, 273, 275, 274}, 9}, {0x2C, {317, 277, 127}, 3},
    {0x5B, {310, 309, 319}, 3}, {0x6A, {268, 270, 0, 269, 266, 267}, 6}, {0x90, {300, 302}, 2},
    {0xA0, {304, 303, 306, 305, 308, 307}, 6}, {0xBA, {59, 61, 44, 45, 46, 47, 96}, 7},
    {0xDB, {91, 92, 93, 39, 96}, 5}, {0xE2, {92}, 1}};
  for (const Range& r : ranges)
    for (int32_t i = 0; i < r.count; ++i)
      gVirtualKeys[r.vk + i] = r.codes[i];
  for (int32_t i = 0; i < 10; ++i)
  {
    // The digit row and the numeric pad get separate codes: 0x35 gives 53, 0x65 gives 261.
    gVirtualKeys[0x30 + i] = 48 + i;
    gVirtualKeys[0x60 + i] = 256 + i;
  }
  // Letters map to their lower-case codes, so 0x41 gives 97 whatever Shift is doing.
  for (int32_t i = 0; i < 26; ++i)
    gVirtualKeys[0x41 + i] = 97 + i;
  for (int32_t i = 0; i < 15; ++i)
    gVirtualKeys[0x70 + i] = 282 + i;
}

// The height used to flip y; 0 while there is no screen manager.
float ScreenHeight()
{
  ScreenManager* screen = GetScreenManagerPtr();
  return screen != nullptr ? static_cast<float>(screen->GetHeight()) : 0.0f;
}

void SetKey(int32_t code, bool down)
{
  if (InputManager* input = GetInputManagerPtr())
    input->SetKeyState(code, down);
}

// One capture for all buttons: it holds until the last of them is up.
void CaptureMouse(HWND window)
{
  if (gCaptureWindow == window && gCaptureCount > 0)
  {
    ++gCaptureCount;
    return;
  }
  // Released before the new window and count are stored: ReleaseCapture sends WM_CAPTURECHANGED
  // straight away, and its handler would otherwise wipe them.
  if (gCaptureWindow != nullptr && gCaptureWindow != window)
    ReleaseCapture();
  gCaptureWindow = window;
  gCaptureCount = 1;
  SetCapture(window);
}

void ReleaseMouse()
{
  // A button-up without a counted press, such as one arriving after WM_CAPTURECHANGED zeroed the
  // count, must not drive it negative.
  if (gCaptureCount <= 0)
    return;
  if (--gCaptureCount == 0)
  {
    gCaptureWindow = nullptr;
    ReleaseCapture();
  }
}

}

// Appends one UTF-16 unit to the manager's typed text as UTF-8, holding a high surrogate back
// until its partner comes. For U+1F600 the unit D83D is only stored; DE00 then completes the pair
// and four bytes are appended.
void AppendCharToInputString(char16_t unit)
{
  InputManager* input = GetInputManagerPtr();
  if (input == nullptr)
    return;
  std::u16string text;
  if (unit >= 0xD800 && unit <= 0xDBFF)
  {
    gPendingHighSurrogate = unit;
    return;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF)
  {
    if (gPendingHighSurrogate == 0)
      return;  // a lone low half converts to nothing
    text.push_back(gPendingHighSurrogate);
  }
  // An ordinary character after an unpaired high half also lands here, so the stale half is
  // forgotten instead of joining a later low half.
  gPendingHighSurrogate = 0;
  text.push_back(unit);
  LabeledString utf8;
  if (Utf16ToUtf8String(text, utf8))
    input->m_InputString.append(utf8.data(), utf8.size());
}

namespace
{
// The key code for a side button, or 0 for a value that names neither, which callers take as
// nothing to do.
int32_t XButtonCode(WPARAM wParam)
{
  WORD button = HIWORD(wParam);
  return button == XBUTTON1 ? 326 : button == XBUTTON2 ? 327 : 0;
}
}

InputJoystick::InputJoystick(int32_t joystickNumber) : number(joystickNumber)
{
  char name[40];
  for (int32_t b = 0; b < 20; ++b)
  {
    // Names count joysticks from 1 but buttons from 0: number 0 with b 3 asks for "joystick 1
    // button 3". The codes are looked up once here so that Process needs no string work.
    std::snprintf(name, sizeof(name), "joystick %d button %d", number + 1, b);
    buttonCodes[b] = KeyNameToCode(name);
  }
  buttonEvents.reserve(256);
}

InputBackend::InputBackend()
{
  m_KeyEvents.reserve(256);
  char name[32];
  // Codes that name no joystick: a button on whichever joystick sets these as well as the
  // joystick's own.
  for (int32_t b = 0; b < 20; ++b)
  {
    std::snprintf(name, sizeof(name), "joystick button %d", b);
    m_GenericButtonCodes[b] = KeyNameToCode(name);
  }
}

bool InputBackend::Initialize(HWND window)
{
  Shutdown();
  m_Window = window;
  return true;
}

bool InputBackend::SetWindow(bool, HWND window)
{
  m_Window = window;
  return true;
}

// Both gaining and losing focus drop the gathered mouse motion, so movement from before the switch
// cannot jump into the next frame. Losing it also releases what the manager holds as pressed.
bool InputBackend::SetActive(bool active)
{
  m_Active = active;
  m_MouseDeltaX = m_MouseDeltaY = m_MouseWheel = 0.0f;
  if (active)
    return true;
  // Keys held when the focus went would otherwise stay down for good.
  InputManager* input = GetInputManagerPtr();
  // Emptied before the manager check, so queued presses are dropped even when there is no manager
  // to update.
  m_KeyEvents.clear();
  if (input == nullptr)
    return true;
  input->m_MouseDelta = Vector3f(0.0f, 0.0f, 0.0f);
  // Two ranges: mouse buttons up to, but not including, the first joystick button, then the
  // keyboard. Joystick buttons are released per device below.
  for (int32_t code = kMouseButtonFirstKeyCode; code < kJoystickButtonFirstKeyCode; ++code)
    input->SetKeyState(code, false);
  for (int32_t code = 0; code <= kLastKeyboardKeyCode; ++code)
    input->SetKeyState(code, false);
  for (auto& entry : m_Joysticks)
  {
    InputJoystick& joystick = *entry.second;
    joystick.buttonEvents.clear();
    for (int32_t i = 0; i < 20; ++i)
    {
      joystick.axes[i] = 0.0f;
      input->SetJoystickAxis(joystick.number + 1, i, 0.0f);
      input->SetKeyState(m_GenericButtonCodes[i], false);
      input->SetKeyState(joystick.buttonCodes[i], false);
    }
  }
  return true;
}

// Moves everything gathered since the last call into the manager, or with discard throws it away.
// The devices are polled in both cases, so discarded input does not turn up on a later call.
bool InputBackend::Process(bool discard)
{
  if (!discard)
    UpdateMousePosition();
  // Unfocused: nothing is applied or dropped.
  if (!m_Active)
    return true;
  // A failed poll returns before the clearing below, so queued events stay for the next call.
  if (!PollDevices())
    return false;
  InputManager* input = GetInputManagerPtr();
  if (!discard && input != nullptr)
  {
    // Half scale with y negated, and the wheel unscaled in z: a gathered (10, 4) and wheel 1
    // become (5, -2, 1).
    input->m_MouseDelta = Vector3f(m_MouseDeltaX * 0.5f, m_MouseDeltaY * -0.5f, m_MouseWheel);
    // A focused text field eats the keys; its characters still arrive.
    if (!(input->m_EatKeyPressOnTextFieldFocus && input->m_TextFieldInput))
      for (const auto& key : m_KeyEvents)
        input->SetKeyState(key.first, key.second);
    for (auto& entry : m_Joysticks)
    {
      InputJoystick& joystick = *entry.second;
      for (int32_t i = 0; i < 20; ++i)
        input->SetJoystickAxis(joystick.number + 1, i, joystick.axes[i]);
      for (const auto& button : joystick.buttonEvents)
      {
        // Both code tables have 20 entries, so an event for a higher button number is passed over.
        if (button.first < 0 || button.first >= 20)
          continue;
        input->SetKeyState(m_GenericButtonCodes[button.first], button.second);
        input->SetKeyState(joystick.buttonCodes[button.first], button.second);
      }
    }
  }
  // Gathered input counts for one frame only; left in place, the same motion and presses would be
  // applied again next time.
  m_MouseDeltaX = m_MouseDeltaY = m_MouseWheel = 0.0f;
  m_KeyEvents.clear();
  for (auto& entry : m_Joysticks)
    entry.second->buttonEvents.clear();
  return true;
}

// Queues key changes for Process and does not touch the manager itself. Bit 31 of lParam is set on
// release, and bit 24 marks the extended keys, which is how right Control and Alt and the keypad
// Enter are told from their twins.
LRESULT InputBackend::OnKeyMessage(HWND, UINT, WPARAM wParam, LPARAM lParam)
{
  uint32_t data = static_cast<uint32_t>(lParam);
  bool down = (data & 0x80000000u) == 0;
  bool extended = (data & (1u << 24)) != 0;
  switch (wParam)
  {
  case VK_SHIFT:
    // One message for either shift key: ask which are down.
    m_KeyEvents.emplace_back(304, GetAsyncKeyState(static_cast<int32_t>(VK_LSHIFT)) != 0);
    m_KeyEvents.emplace_back(303, GetAsyncKeyState(static_cast<int32_t>(VK_RSHIFT)) != 0);
    return 0;
  case VK_RETURN: m_KeyEvents.emplace_back(extended ? 271 : 13, down); return 0;
  case VK_CONTROL: m_KeyEvents.emplace_back(extended ? 305 : 306, down); return 0;
  case VK_MENU: m_KeyEvents.emplace_back(extended ? 307 : 308, down); return 0;
  default: break;
  }
  // Tested before the cast to 32 bits, which could otherwise fold a large wParam onto a real key:
  // 0x100000041 would become 0x41.
  if (wParam > 255)
    return 0;
  // Keys without a code give 0 and are not queued.
  if (int32_t code = VirtualKeyToKeyCode(static_cast<uint32_t>(wParam)))
    m_KeyEvents.emplace_back(code, down);
  return 0;
}

// Polls the cursor, so the position follows it even outside the window, where no move messages
// come. On failure the manager keeps its last position.
bool InputBackend::UpdateMousePosition()
{
  InputManager* input = GetInputManagerPtr();
  if (input == nullptr)
    return true;
  POINT point;
  if (!GetCursorPos(&point))
  {
    DWORD error = GetLastError();
    // Access denied is expected while another desktop, such as the lock screen, has the input, so
    // it is not logged on every poll.
    if (error != ERROR_ACCESS_DENIED)
      LogPrintf("<I> Failed to get cursor position:\r\n%s", GetWindowsErrorMessage(error).c_str());
    return false;
  }
  float x, y;
  if (!ScreenToClientPosition(m_Window, point.x, point.y, x, y))
  {
    ErrorString("Failed to convert to client area coordinates");
    return false;
  }
  input->m_MousePosition = Vector2f(x, y);
  return true;
}

int32_t VirtualKeyToKeyCode(uint32_t virtualKey)
{
  // The table is built on the first call, exactly once even if threads race to it.
  std::call_once(gVirtualKeysBuilt, BuildVirtualKeyTable);
  return virtualKey < 256 ? gVirtualKeys[virtualKey] : 0;
}

// Converts to client coordinates with y counted up from the bottom row. At a height of 720, row 0
// gives 719 and row 719 gives 0. The outputs are left untouched on failure.
bool ScreenToClientPosition(HWND window, int32_t x, int32_t y, float& outX, float& outY)
{
  POINT point{x, y};
  if (!ScreenToClient(window, &point))
  {
    LogPrintf("<I.Mouse> Failed to convert screen coordinates to client:\r\n%s",
              GetWindowsErrorMessage(GetLastError()).c_str());
    return false;
  }
  outX = static_cast<float>(point.x);
  outY = ScreenHeight() - static_cast<float>(point.y) - 1.0f;
  return true;
}

// Creates the backend; a second call does nothing while one exists. If Initialize fails the
// backend is dropped again, so IsInputInitialized answers false and a later call may retry.
void InitializeInput(HWND window)
{
  if (Backend())
    return;
  // Builds the key table now, not during the first key press.
  VirtualKeyToKeyCode(0);
  LogPrintf("<RI> Initializing input.\r\n");
  Backend() = std::make_unique<RawInput>();
  if (!Backend()->Initialize(window))
  {
    Backend().reset();
    LogPrintf("<RI> Input initialization failed.\r\n");
  }
}

void ShutdownInput()
{
  if (!Backend())
    return;
  Backend()->Shutdown();
  Backend().reset();
}

bool IsInputInitialized()
{
  return Backend() != nullptr;
}

void RebindInputWindow(HWND window)
{
  if (!Backend())
    return;
  Backend()->SetWindow(false, window);
  // Input gathered under the previous window is dropped, not applied to the new one.
  Backend()->Process(true);
  if (InputManager* input = GetInputManagerPtr())
    input->InputEndFrame();
}

void SetInputWindow(bool fullscreen, HWND window)
{
  // Mouse trails are a setting of the Windows desktop; this platform has none.
  if (Backend())
    Backend()->SetWindow(fullscreen, window);
}

void SetInputActive(bool active)
{
  if (Backend())
    Backend()->SetActive(active);
}

bool IsInputActive()
{
  return Backend() && Backend()->IsActive();
}

HWND GetInputWindow()
{
  return Backend() ? Backend()->GetWindow() : nullptr;
}

void ProcessInputDevices()
{
  // While the player is paused the devices are still polled but their input is thrown away, so it
  // does not burst in on resume.
  if (Backend())
    Backend()->Process(GetPlayerPause() == PlayerPaused);
}

// Clears both places input can sit: events queued in the backend would otherwise reach the manager
// on the next Process, after its axes were reset.
void ResetInput()
{
  if (Backend())
    Backend()->Process(true);
  if (InputManager* input = GetInputManagerPtr())
    input->ResetInputAxes();
}

// Feeds one window message into the input state. handled is set only for the wheel; for the rest
// the caller sees false and can go on with its own processing.
LRESULT ProcessInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
  handled = false;
  InputManager* input = GetInputManagerPtr();
  switch (message)
  {
  case WM_INPUT:
    if (Backend())
      Backend()->OnRawInput(window, message, wParam, lParam);
    break;
  case WM_KEYDOWN: case WM_KEYUP: case WM_SYSKEYDOWN: case WM_SYSKEYUP:
    if (Backend())
      Backend()->OnKeyMessage(window, message, wParam, lParam);
    break;
  case WM_CHAR:
    // Of the control characters only backspace, line feed and carriage return pass; tab and escape
    // are not typed text.
    if (wParam >= 32 || wParam == 8 || wParam == 10 || wParam == 13)
      AppendCharToInputString(static_cast<char16_t>(wParam & 0xFFFF));
    break;
  case WM_MOUSEMOVE:
  {
    // The halves are signed, because a captured mouse can be left of or above the client area:
    // 0xFFFB means -5. The trip through screen coordinates reuses the y flip of
    // ScreenToClientPosition.
    POINT point{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
    float x, y;
    if (ClientToScreen(window, &point) && ScreenToClientPosition(window, point.x, point.y, x, y) && input != nullptr)
      input->m_MousePosition = Vector2f(x, y);
    break;
  }
  // A double click replaces the second button-down message, so it must count as a press too;
  // otherwise the key would stay up and the capture count would fall out of step with the
  // releases.
  case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: CaptureMouse(window); SetKey(323, true); break;
  case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: CaptureMouse(window); SetKey(324, true); break;
  case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: CaptureMouse(window); SetKey(325, true); break;
  case WM_XBUTTONDOWN: case WM_XBUTTONDBLCLK:
    if (int32_t code = XButtonCode(wParam))
    {
      CaptureMouse(window);
      SetKey(code, true);
    }
    break;
  case WM_LBUTTONUP: SetKey(323, false); ReleaseMouse(); break;
  case WM_RBUTTONUP: SetKey(324, false); ReleaseMouse(); break;
  case WM_MBUTTONUP: SetKey(325, false); ReleaseMouse(); break;
  case WM_XBUTTONUP:
    if (int32_t code = XButtonCode(wParam))
    {
      SetKey(code, false);
      ReleaseMouse();
    }
    break;
  case WM_MOUSEWHEEL:
    // The wheel is read from the raw device input.
    handled = true;
    break;
  case WM_CAPTURECHANGED:
    // The capture is already gone, so only the bookkeeping is reset. Releases that follow find a
    // count of 0 and leave the new owner's capture alone.
    gCaptureWindow = nullptr;
    gCaptureCount = 0;
    break;
  default:
    break;
  }
  return 0;
}

void SetGUIEventSink(GUIEventSink sink)
{
  gGUIEventSink = sink;
}

// Builds a GUI event from one message. Type 11 stands for a message with nothing to act on: it is
// the default, and later steps fall back to it for idle moves, unmapped keys and control
// characters.
InputGUIEvent MakeGUIEventFromMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
  InputGUIEvent event;
  bool keyEvent = false, mouseEvent = false, wheel = false;
  switch (message)
  {
  case WM_KEYDOWN: case WM_SYSKEYDOWN: event.type = 4; keyEvent = true; break;
  case WM_CHAR: event.type = (static_cast<uint32_t>(lParam) & 0x80000000u) ? 11 : 4; keyEvent = true; break;
  case WM_KEYUP: case WM_SYSKEYUP: event.type = 5; keyEvent = true; break;
  case WM_MOUSEMOVE:
    event.type = 2;
    mouseEvent = true;
    if (wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))
    {
      event.type = 3;
      // Left wins over right, and middle adds 2: right alone gives 1, right with middle gives 3.
      event.button = (wParam & MK_LBUTTON) ? 0 : (wParam & MK_RBUTTON) ? 1 : 0;
      if (wParam & MK_MBUTTON)
        event.button |= 2;
    }
    break;
  case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
  case WM_LBUTTONDBLCLK: case WM_RBUTTONDBLCLK: case WM_MBUTTONDBLCLK:
  case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_MBUTTONUP:
  {
    bool up = message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP;
    bool dbl = message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK;
    event.type = up ? 1 : 0;
    event.button = (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_LBUTTONUP) ? 0
                   : (message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK || message == WM_RBUTTONUP) ? 1 : 2;
    event.clickCount = dbl ? 2 : 1;
    mouseEvent = true;
    break;
  }
  case WM_MOUSEWHEEL:
    event.type = 6;
    // One notch is 120 and counts as three lines, with the sign turned so that scrolling down is
    // positive: 120 gives -3, and a half notch of -60 gives 1.5.
    event.deltaY = -static_cast<float>(static_cast<int16_t>(HIWORD(wParam))) / 120.0f * 3.0f;
    mouseEvent = wheel = true;
    break;
  case WM_MOUSEHWHEEL:
    event.type = 6;
    event.deltaX = static_cast<float>(static_cast<int16_t>(HIWORD(wParam))) / 120.0f * 3.0f;
    mouseEvent = wheel = true;
    break;
  default: event.type = 11; break;
  }

  if (event.type != 11)
  {
    // A negative result means the key is down. The bits add up, so Shift with Control gives 3.
    if (GetKeyState(static_cast<int32_t>(VK_SHIFT)) < 0) event.modifiers |= 1;
    if (GetKeyState(static_cast<int32_t>(VK_CONTROL)) < 0) event.modifiers |= 2;
    if (GetKeyState(static_cast<int32_t>(VK_MENU)) < 0) event.modifiers |= 4;
    if (GetKeyState(static_cast<int32_t>(VK_LWIN)) < 0 || GetKeyState(static_cast<int32_t>(VK_RWIN)) < 0) event.modifiers |= 8;
    if (GetKeyState(static_cast<int32_t>(VK_CAPITAL)) < 0) event.modifiers |= 0x20;
  }

  // The GUI's y runs down from the top: h - y of the manager's bottom-up
  // position, which is one more than the pixel row (stored GUI code relies on it).
  InputManager* input = GetInputManagerPtr();
  float h = ScreenHeight();
  event.mousePositionX = input != nullptr ? input->m_MousePosition.x : 0.0f;
  event.mousePositionY = h - (input != nullptr ? input->m_MousePosition.y : 0.0f);
  if (mouseEvent)
  {
    event.pressure = 1.0f;
    // A wheel event's deltas already hold the scroll amount. It also leaves the last position
    // alone, so the next move still reports the full distance.
    if (!wheel)
    {
      event.deltaX = event.mousePositionX - gLastGUIMouseX;
      event.deltaY = event.mousePositionY - gLastGUIMouseY;
      gLastGUIMouseX = event.mousePositionX;
      gLastGUIMouseY = event.mousePositionY;
      // Windows also sends move messages when the cursor has not moved.
      if ((event.type == 2 || event.type == 3) && event.deltaX == 0.0f && event.deltaY == 0.0f)
        event.type = 11;
    }
  }
  else
  {
    event.button = 0;
    event.clickCount = 0;
  }

  if (keyEvent)
  {
    if (message == WM_CHAR)
    {
      event.character = static_cast<uint16_t>(wParam);
      uint16_t c = event.character;
      // Tab (9), line feed (10) and carriage return (13) survive; the other control characters and
      // 127 do not.
      if (c <= 8 || c == 11 || c == 12 || (c >= 14 && c <= 31) || c == 127)
        event.type = 11;
    }
    else
    {
      WPARAM vk = wParam;
      bool extended = (static_cast<uint32_t>(lParam) & (1u << 24)) != 0;
      // Messages carry the side-neutral Control and Alt, so the extended bit picks the side before
      // the table lookup.
      if (vk == VK_CONTROL)
        vk = extended ? VK_RCONTROL : VK_LCONTROL;
      else if (vk == VK_MENU)
        vk = extended ? VK_RMENU : VK_LMENU;
      event.keyCode = static_cast<uint16_t>(VirtualKeyToKeyCode(static_cast<uint32_t>(vk)));
      if (event.keyCode == 0)
        event.type = 11;
      // Sets 0x40 for 0x21 to 0x2F and from 0x70 up, except 0xBA to 0xDF. F1 (0x70) and the left
      // arrow (0x25) get it; A (0x41) and the semicolon key (0xBA) do not.
      if ((vk >= 0x70 || (vk >= 0x21 && vk <= 0x2F)) && !(vk >= 0xBA && vk <= 0xDF))
        event.modifiers |= 0x40;
    }
  }
  // Backspace is virtual key 0x08, below both ranges above, so it gets the flag here.
  if (event.keyCode == 8)
    event.modifiers |= 0x40;
  // Enter arrives as a carriage return, and the GUI is given a line feed.
  if (event.character == 13)
    event.character = 10;
  return event;
}

// The sink is called directly, before this returns, and also receives events of type 11.
void QueueGUIEventFromMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
  InputGUIEvent event = MakeGUIEventFromMessage(message, wParam, lParam);
  if (gGUIEventSink != nullptr)
    gGUIEventSink(event);
}

void GetJoystickNames(std::vector<std::string>& names)
{
  // Cleared first, so without a backend the caller gets an empty list and not its old contents.
  names.clear();
  if (Backend())
    Backend()->GetJoystickNames(names);
}

namespace
{
// Asks for the size, then for the text. Sizes are in bytes, so 6 means three units; zero or a
// negative error code gives an empty string, and the final resize trims to what the second call
// really wrote.
std::u16string ReadCompositionString(HIMC context, DWORD index)
{
  LONG bytes = ImmGetCompositionStringW(context, index, nullptr, 0);
  if (bytes <= 0)
    return std::u16string();
  std::u16string text(static_cast<size_t>(bytes) / sizeof(char16_t), u'\0');
  LONG got = ImmGetCompositionStringW(context, index, text.data(), static_cast<DWORD>(text.size() * sizeof(char16_t)));
  text.resize(got > 0 ? static_cast<size_t>(got) / sizeof(char16_t) : 0);
  return text;
}

// Committed text arrives as if typed: one GUI character event per unit.
void DeliverIMEText(HWND window, const std::u16string& text)
{
  for (char16_t unit : text)
  {
    // An lParam of 1 leaves bit 31 clear, so the event is built as a key press (type 4) and not
    // dropped as a release.
    QueueGUIEventFromMessage(window, WM_CHAR, unit, 1);
    AppendCharToInputString(unit);
  }
}

void PlaceCandidateWindow(HWND window, HIMC context)
{
  CANDIDATEFORM form{};
  form.dwStyle = CFS_CANDIDATEPOS;
  if (GetIMECandidatePoint(window, form.ptCurrentPos))
    ImmSetCandidateWindow(context, &form);
}

LRESULT HandleIMEMessage(HWND window, HIMC context, InputManager& input, UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
  switch (message)
  {
  case WM_IME_STARTCOMPOSITION:
    // Marked handled so that default processing does not open the system's own composition window;
    // the game can draw m_CompositionString instead.
    handled = true;
    return 0;
  case WM_IME_COMPOSITION:
  {
    std::u16string composition = ReadCompositionString(context, GCS_COMPSTR);
    LabeledString utf8;
    if (!composition.empty() && Utf16ToUtf8String(composition, utf8))
      input.m_CompositionString.assign(utf8.data(), utf8.size());
    // One message can carry both the running composition and a finished result. Marking it handled
    // keeps default processing from sending the result again as character messages.
    if (static_cast<DWORD>(lParam) & GCS_RESULTSTR)
      DeliverIMEText(window, ReadCompositionString(context, GCS_RESULTSTR));
    PlaceCandidateWindow(window, context);
    handled = true;
    return 0;
  }
  case WM_IME_ENDCOMPOSITION:
    input.m_CompositionString.clear();
    return 0;
  case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
  {
    std::u16string composition = ReadCompositionString(context, GCS_COMPSTR);
    if (!composition.empty())
    {
      // A click during composition commits the text as it stands. It is delivered first, then the
      // input method is closed and its string emptied, so the same text is not left to be
      // committed again.
      DeliverIMEText(window, composition);
      ImmSetOpenStatus(context, FALSE);
      ImmSetCompositionStringW(context, SCS_SETSTR, u"", 0, u"", 0);
    }
    return 0;
  }
  case WM_IME_NOTIFY:
  {
    DWORD conversion = 0, sentence = 0;
    if (wParam == IMN_SETCONVERSIONMODE && ImmGetConversionStatus(context, &conversion, &sentence))
      input.m_IMEIsSelected = (conversion & IME_CMODE_NATIVE) != 0;
    // No candidate list over a full-screen game.
    ScreenManager* screen = GetScreenManagerPtr();
    // The change, close and open candidate notifications have consecutive values, so one range
    // test covers all three.
    if (screen != nullptr && screen->IsFullscreen() && wParam >= IMN_CHANGECANDIDATE && wParam <= IMN_OPENCANDIDATE)
      handled = true;
    return 0;
  }
  case WM_IME_REQUEST:
    if (wParam == IMR_QUERYCHARPOSITION && lParam != 0)
    {
      IMECHARPOSITION* position = reinterpret_cast<IMECHARPOSITION*>(lParam);
      if (GetIMECandidatePoint(window, position->pt))
      {
        handled = true;
        // A non-zero answer tells the input method that the position was filled in.
        return 1;
      }
    }
    return 0;
  default:
    return 0;
  }
}
}

// The script's cursor position, offset by the window's outer corner and 30 pixels down, in screen
// coordinates. With a cursor at (100, 200) and a window at (50, 40) the point is (150, 270).
// False, with point untouched, when there is no manager or no window rectangle.
bool GetIMECandidatePoint(HWND window, POINT& point)
{
  InputManager* input = GetInputManagerPtr();
  RECT rect;
  if (input == nullptr || !GetWindowRect(window, &rect))
    return false;
  // The position is a script's: saturate it, and the sum, to the int range.
  const int64_t x = int64_t(SaturatingTruncateToInt(input->m_CompositionCursorPos.x)) + rect.left;
  const int64_t y = int64_t(SaturatingTruncateToInt(input->m_CompositionCursorPos.y)) + rect.top + 30;
  point.x = static_cast<LONG>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
  point.y = static_cast<LONG>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
  return true;
}

// Each context taken with ImmGetContext is released on the way out. When composition is off or no
// context can be had, the message is left unhandled.
LRESULT ProcessIMEMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
  handled = false;
  HIMC context = ImmGetContext(window);
  InputManager* input = GetInputManagerPtr();
  if (input == nullptr)
  {
    ImmReleaseContext(window, context);
    return 0;
  }
  // The input method follows the game's wish at once.
  if (input->GetEnableIMEComposition() && context == nullptr)
  {
    ImmAssociateContextEx(window, nullptr, IACE_DEFAULT);
    context = ImmGetContext(window);
  }
  else if (!input->GetEnableIMEComposition() && context != nullptr)
  {
    // The context is released before the window is detached from it, and nulled so that the
    // release at the end does not run on it again.
    ImmReleaseContext(window, context);
    ImmAssociateContext(window, nullptr);
    context = nullptr;
    // Cleared here because with no context the end-of-composition message no longer reaches
    // HandleIMEMessage.
    input->m_CompositionString.clear();
  }
  if (context == nullptr)
    return 0;
  LRESULT result = HandleIMEMessage(window, context, *input, message, wParam, lParam, handled);
  ImmReleaseContext(window, context);
  return result;
}
