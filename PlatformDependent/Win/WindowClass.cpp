/*
 * Registers a window class under the instance from GetInstanceHandle, which must be set
 * beforehand, and logs the reason when that fails.
 */
#include "PlatformDependent/Win/WindowClass.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

ATOM RegisterPlayerWindowClass(const WCHAR* className, WNDPROC windowProc, UINT classStyle)
{
  WNDCLASSW wc{};
  wc.style = classStyle;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = GetInstanceHandle();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = className;
  ATOM atom = RegisterClassW(&wc);
  if (atom == 0)
  {
    // Read at once, since the conversion and logging calls below could overwrite it.
    DWORD error = GetLastError();
    LogPrintf("Failed to register window class %s: %s\n", WidePathToUtf8(className).c_str(), GetWindowsErrorMessage(error).c_str());
  }
  return atom;
}
