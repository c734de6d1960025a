#pragma once
// The window side of keyboard and mouse input. The player window's messages
// become the input manager's state (key and mouse-button edges, the mouse
// position, typed text) and GUI events; the one input back end, bound to the
// window, queues key events until the frame applies them, and releases
// everything when the window loses the focus.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "Platform/Win32/WinUser.h"

// One joystick's state as its device reports it; the frame applies it.
struct InputJoystick
{
  explicit InputJoystick(int32_t number);
  int32_t number;  // 0-based: input manager row number + 1
  bool isXInput = false;
  int32_t xinputSlot = 0;
  int32_t buttonCodes[20];  // 0 past joystick 11, which has no key names: such buttons set no key code
  std::vector<std::pair<int32_t, bool>> buttonEvents;
  float axes[20] = {};
};

class InputBackend
{
public:
  InputBackend();
  virtual ~InputBackend() = default;

  virtual bool Initialize(HWND window);
  virtual void Shutdown() {}
  virtual bool SetWindow(bool fullscreen, HWND window);
  virtual bool SetActive(bool active);
  // Applies (or with discard drops) what was queued since the last frame.
  virtual bool Process(bool discard);
  virtual bool PollDevices() { return true; }
  virtual LRESULT OnKeyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT OnRawInput(HWND, UINT, WPARAM, LPARAM) { return 0; }
  // The product names of the connected joysticks, by joystick number.
  virtual bool GetJoystickNames(std::vector<std::string>& names)
  {
    names.clear();
    return true;
  }
  bool UpdateMousePosition();

  bool IsActive() const { return m_Active; }
  HWND GetWindow() const { return m_Window; }
  const std::vector<std::pair<int32_t, bool>>& GetKeyEvents() const { return m_KeyEvents; }

protected:
  float m_MouseDeltaX = 0.0f, m_MouseDeltaY = 0.0f, m_MouseWheel = 0.0f;
  std::vector<std::pair<int32_t, bool>> m_KeyEvents;
  std::map<int32_t, std::shared_ptr<InputJoystick>> m_Joysticks;
  HWND m_Window = nullptr;
  int32_t m_GenericButtonCodes[20];
  bool m_Active = false;
};

void InitializeInput(HWND window);
void ShutdownInput();
bool IsInputInitialized();
void RebindInputWindow(HWND window);
void SetInputWindow(bool fullscreen, HWND window);
void SetInputActive(bool active);
bool IsInputActive();
HWND GetInputWindow();
void ProcessInputDevices();
// Empty without an input back end; index i is not joystick number i when one left.
void GetJoystickNames(std::vector<std::string>& names);
// Input messages of the player window; handled tells whether the answer counts.
LRESULT ProcessInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
// Queued input dropped and the axes reset (script call, resume, level load).
void ResetInput();
int32_t VirtualKeyToKeyCode(uint32_t virtualKey);
// Client pixel to the input manager's position (origin bottom-left); false,
// logged, when the window cannot convert it.
bool ScreenToClientPosition(HWND window, int32_t x, int32_t y, float& outX, float& outY);

// A GUI event made from a window message; the field names are the GUI's own.
struct InputGUIEvent
{
  int32_t type = 11;  // 0 down, 1 up, 2 move, 3 drag, 4 key down, 5 key up, 6 wheel, 11 ignored
  float mousePositionX = 0.0f;
  float mousePositionY = 0.0f;  // pixels from the top
  float deltaX = 0.0f;
  float deltaY = 0.0f;
  int32_t button = 0;
  uint32_t modifiers = 0;  // 1 shift, 2 control, 4 alt, 8 Windows key, 0x20 caps lock, 0x40 function key
  float pressure = 0.0f;
  int32_t clickCount = 0;
  uint16_t character = 0;
  uint16_t keyCode = 0;
};
// Where the events go: the GUI manager, once it exists.
typedef void (*GUIEventSink)(const InputGUIEvent& event);
void SetGUIEventSink(GUIEventSink sink);
// Builds the message's event and hands it to the sink (ignored ones too).
void QueueGUIEventFromMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
InputGUIEvent MakeGUIEventFromMessage(UINT message, WPARAM wParam, LPARAM lParam);

// The input method: on only while the input manager wants composition; what
// is being composed goes to m_CompositionString, committed text arrives as
// GUI character events and in m_InputString, and a click commits. Messages
// the window procedure did not handle come here; handled tells whether the
// answer counts.
LRESULT ProcessIMEMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
// One typed UTF-16 unit into m_InputString as UTF-8; a surrogate pair's
// halves are joined, a lone half is dropped.
void AppendCharToInputString(char16_t unit);
// Where the candidate list goes: the composition cursor (truncated) from the
// window's left edge and 30 below its top edge, in screen pixels.
bool GetIMECandidatePoint(HWND window, POINT& point);
