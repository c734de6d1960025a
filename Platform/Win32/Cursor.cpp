// The cursor display counter and clip, and message boxes: process-wide state
// handed to the display backend when there is one.
#include "Platform/Win32/Win32Internal.h"

#include <atomic>
#include <climits>

namespace
{
// Guards the counter and the clip below. The backend is called after the lock is released, so it
// can call back into these functions without blocking on this mutex.
std::mutex gCursorMutex;
// The cursor counts as visible at zero or above, so it starts out visible.
int32_t gCursorCount = 0;
bool gCursorClipped = false;
RECT gCursorClip{};
std::atomic<UINT> gCaretBlinkTime{530};
}

UINT GetCaretBlinkTime()
{
  return gCaretBlinkTime.load(std::memory_order_relaxed);
}

BOOL SetCaretBlinkTime(UINT milliseconds)
{
  // Zero is refused, so GetCaretBlinkTime never returns it.
  if (milliseconds == 0)
    return FALSE;
  gCaretBlinkTime.store(milliseconds, std::memory_order_relaxed);
  return TRUE;
}

int32_t ShowCursor(BOOL show)
{
  int32_t count;
  bool changed;
  {
    std::lock_guard<std::mutex> lock(gCursorMutex);
    bool wasVisible = gCursorCount >= 0;
    gCursorCount += show ? 1 : -1;
    count = gCursorCount;
    // Only a step across zero changes visibility. Going from 0 to -1 hides the cursor and -1 to -2
    // changes nothing; from -2 it takes two shows to reach 0 and bring it back.
    changed = wasVisible != (gCursorCount >= 0);
  }
  if (changed)
  {
    if (Win32DisplayBackend* backend = GetWin32DisplayBackend())
      backend->ShowSystemCursor(count >= 0);
  }
  return count;
}

BOOL ClipCursor(const RECT* rect)
{
  {
    std::lock_guard<std::mutex> lock(gCursorMutex);
    // The clip is recorded even without a backend, so GetClipCursor still reports it. When the
    // clip is lifted the old rectangle stays stored, and only this flag says whether it counts.
    gCursorClipped = rect != nullptr;
    if (rect != nullptr)
      gCursorClip = *rect;
  }
  if (Win32DisplayBackend* backend = GetWin32DisplayBackend())
    backend->ClipSystemCursor(rect);
  return TRUE;
}

BOOL GetClipCursor(RECT* rect)
{
  if (rect == nullptr)
  {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(gCursorMutex);
  // Unclipped, the cursor may go anywhere.
  *rect = gCursorClipped ? gCursorClip : RECT{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  return TRUE;
}

int32_t MessageBoxA(HWND owner, const char* text, const char* caption, UINT type)
{
  Win32DisplayBackend* backend = GetWin32DisplayBackend();
  if (backend == nullptr)
  {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  void* native = owner != nullptr ? GetNativeWindow(owner) : nullptr;
  // An answer of 0 is taken as failure to show the box, so it also sets the last error.
  int32_t answer = backend->ShowMessageBox(native, text != nullptr ? text : "", caption != nullptr ? caption : "Error", type);
  if (answer == 0)
    SetLastError(ERROR_NOT_SUPPORTED);
  return answer;
}

int32_t MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type)
{
  std::string narrowText = win32::Utf16ToUtf8(text);
  std::string narrowCaption = caption != nullptr ? win32::Utf16ToUtf8(caption) : "Error";
  return MessageBoxA(owner, narrowText.c_str(), narrowCaption.c_str(), type);
}
