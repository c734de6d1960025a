// Keyboard state, the mouse capture and the cursor position of the window layer.
#include "Platform/Win32/Win32Internal.h"

#include "Platform/Win32/WindowPlacement.h"

namespace
{
// One mutex guards the key table, the capture and the cursor position. Code that calls the display
// backend or a window procedure gives the lock up first.
struct KeyboardMouseState
{
  std::mutex mutex;
  uint8_t keys[256] = {};  // bit 0x80 down, bit 0x01 toggled
  HWND capture = nullptr;
  int32_t cursorX = 0;
  int32_t cursorY = 0;
};

KeyboardMouseState& S()
{
  static KeyboardMouseState state;
  return state;
}

void SetDown(uint8_t& key, bool down)
{
  // Rewrites the down bit and keeps the toggle bit: releasing a key stored as 0x81 leaves 0x01.
  key = static_cast<uint8_t>((key & 0x01) | (down ? 0x80 : 0));
}

// The generic modifier keys are down while either side is.
void UpdateGeneric(uint8_t* keys, WPARAM generic, WPARAM left, WPARAM right)
{
  SetDown(keys[generic], ((keys[left] | keys[right]) & 0x80) != 0);
}

int16_t KeyStateOf(int32_t virtualKey)
{
  if (virtualKey < 0 || virtualKey > 255)
    return 0;
  std::lock_guard<std::mutex> lock(S().mutex);
  uint8_t key = S().keys[virtualKey];
  // The down bit moves to the sign bit of the 16-bit result, so a held key reads as negative; held
  // and toggled gives 0x8001.
  return static_cast<int16_t>(((key & 0x80) ? 0x8000 : 0) | (key & 0x01));
}
}

void NotifyKeyState(WPARAM virtualKey, bool down)
{
  if (virtualKey > 255)
    return;
  std::lock_guard<std::mutex> lock(S().mutex);
  uint8_t* keys = S().keys;
  uint8_t& key = keys[virtualKey];
  // The toggle flips only when the key goes from up to down, so auto-repeat leaves it alone: from
  // 0x00 a press gives 0x81, a repeat 0x81, the release 0x01 and the next press 0x80.
  if (down && (key & 0x80) == 0)
    key ^= 0x01;
  SetDown(key, down);
  // Recomputed on each report, so with both shift keys held, releasing one leaves VK_SHIFT down.
  // The down bit of a generic key comes from its two sides alone; a report for VK_SHIFT itself is
  // overwritten here.
  UpdateGeneric(keys, VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
  UpdateGeneric(keys, VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
  UpdateGeneric(keys, VK_MENU, VK_LMENU, VK_RMENU);
}

void ResetKeyStates()
{
  std::lock_guard<std::mutex> lock(S().mutex);
  for (uint8_t& key : S().keys)
    key = 0;
}

void NotifyCursorPosition(int32_t screenX, int32_t screenY)
{
  std::lock_guard<std::mutex> lock(S().mutex);
  S().cursorX = screenX;
  S().cursorY = screenY;
}

int16_t GetKeyState(int32_t virtualKey)
{
  return KeyStateOf(virtualKey);
}

int16_t GetAsyncKeyState(int32_t virtualKey)
{
  // Drops the toggle bit that GetKeyState reports.
  return static_cast<int16_t>(KeyStateOf(virtualKey) & 0x8000);
}

HWND SetCapture(HWND window)
{
  HWND previous;
  {
    // The lock ends before the calls below: the window losing the capture may call GetCapture or
    // SetCapture from its procedure, and std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(S().mutex);
    previous = S().capture;
    S().capture = window;
  }
  if (Win32DisplayBackend* backend = GetWin32DisplayBackend())
    backend->CaptureMouse(window != nullptr);
  if (previous != nullptr && previous != window)
    SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
  return previous;
}

BOOL ReleaseCapture()
{
  HWND previous;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    previous = S().capture;
    S().capture = nullptr;
  }
  if (previous == nullptr)
    return TRUE;
  if (Win32DisplayBackend* backend = GetWin32DisplayBackend())
    backend->CaptureMouse(false);
  SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture()
{
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().capture;
}

BOOL GetCursorPos(POINT* point)
{
  if (point == nullptr)
  {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(S().mutex);
  *point = POINT{S().cursorX, S().cursorY};
  return TRUE;
}

BOOL SetCursorPos(int32_t x, int32_t y)
{
  // Stored before the display is told, so a GetCursorPos right after this already answers the new
  // point.
  NotifyCursorPosition(x, y);
  if (Win32DisplayBackend* backend = GetWin32DisplayBackend())
    backend->WarpSystemCursor(x, y);
  return TRUE;
}

// Client areas start at the window's position: the layer's windows have no
// frame of their own (the display draws it outside the client size).
BOOL ClientToScreen(HWND window, POINT* point)
{
  RECT rect;
  if (point == nullptr || !GetWindowRect(window, &rect))
    return FALSE;
  point->x += rect.left;
  point->y += rect.top;
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point)
{
  RECT rect;
  if (point == nullptr || !GetWindowRect(window, &rect))
    return FALSE;
  point->x -= rect.left;
  point->y -= rect.top;
  return TRUE;
}
