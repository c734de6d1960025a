/*
 * Moves text between UTF-8 strings and the clipboard's UTF-16 memory blocks, and works out the
 * position that centres a window. Both clipboard functions close the clipboard on each path after
 * a successful open, because other programs cannot use it meanwhile. Setting text converts it
 * before opening, which keeps that time short.
 */
#include "PlatformDependent/Win/WinHelpers.h"
#include "Platform/Win32/Clipboard.h"
#include "Platform/Win32/WindowPlacement.h"
#include "Runtime/Utilities/UTF8.h"

#include <cstring>
#include <string>

bool SetClipboardTextUTF8(const char* text)
{
  std::u16string wide;
  if (!Utf8ToUtf16String(text != nullptr ? text : "", wide))
    wide.clear();
  if (!OpenClipboard(nullptr))
    return false;
  bool placed = false;
  if (EmptyClipboard())
  {
    // Counts the terminating zero, which CF_UNICODETEXT data must have.
    const size_t bytes = (wide.size() + 1) * sizeof(char16_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes))
    {
      memcpy(GlobalLock(memory), wide.c_str(), bytes);
      GlobalUnlock(memory);
      placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
      // Placed memory belongs to the clipboard; refused memory is still ours.
      if (!placed)
        GlobalFree(memory);
    }
  }
  CloseClipboard();
  return placed;
}

LabeledString GetClipboardTextUTF8()
{
  LabeledString text;
  if (!OpenClipboard(nullptr))
    return text;
  if (HANDLE memory = GetClipboardData(CF_UNICODETEXT))
  {
    const char16_t* wide = static_cast<const char16_t*>(GlobalLock(memory));
    if (wide != nullptr)
    {
      // The block's size bounds the search, so text without a terminating zero does not run past
      // its end. The block stays the clipboard's and is not freed here.
      const size_t units = GlobalSize(memory) / sizeof(char16_t);
      size_t length = 0;
      while (length < units && wide[length] != 0)
        ++length;
      if (!Utf16ToUtf8String(std::u16string_view(wide, length), text))
        text.clear();
    }
    GlobalUnlock(memory);
  }
  CloseClipboard();
  return text;
}

bool CenterWindowOnParent(HWND window)
{
  RECT area;
  HWND parent = GetParent(window);
  if (parent != nullptr)
  {
    if (!GetWindowRect(parent, &area))
      return false;
  }
  else
  {
    area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (area.right <= 0 || area.bottom <= 0)
      return false;
  }
  RECT own;
  if (!GetWindowRect(window, &own))
    return false;
  const int32_t width = own.right - own.left;
  const int32_t height = own.bottom - own.top;
  // A parent from 100 to 500 and a window 200 wide give x = 100 + (400 - 200) / 2 = 200. A window
  // wider than the parent sticks out on both sides.
  int32_t x = area.left + ((area.right - area.left) - width) / 2;
  int32_t y = area.top + ((area.bottom - area.top) - height) / 2;
  // GetWindowRect answers in screen coordinates; a child is placed within its parent.
  if (parent != nullptr && (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0)
  {
    x -= area.left;
    y -= area.top;
  }
  // The flags make the call ignore the zero size and leave stacking order and focus alone.
  return SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}
