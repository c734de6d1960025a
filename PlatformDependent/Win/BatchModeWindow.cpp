/*
 * Creates an unshown window and routes its messages to a heap object. CreateBatchModeWindow passes
 * the object through CreateWindowExW, WM_NCCREATE stores it in the window's extra bytes, and
 * WM_DESTROY cuts the link from both sides. The object outlives its window until Destroy frees it,
 * and a count of uses decides when the window class is registered and unregistered.
 */
#include "PlatformDependent/Win/BatchModeWindow.h"
#include "PlatformDependent/Win/ErrorDetails.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
int32_t gClassUses = 0;

LabeledString LastErrorText()
{
  return GetWindowsErrorMessage(GetLastError());
}

void ReleaseClassUse()
{
  if (gClassUses == 0 || --gClassUses != 0)
    return;
  if (!UnregisterWindowClass(kBatchModeWindowClassName))
    LogPrintf("Failed to unregister batch mode window class: %s\n", LastErrorText().c_str());
}
}

BatchModeWindow* CreateBatchModeWindow(const WCHAR* title)
{
  if (gClassUses == 0)
  {
    WNDCLASSW wc{};
    wc.lpfnWndProc = BatchModeWindowProc;
    // Room for one pointer at offset 0, where the window procedure keeps the object.
    wc.cbWndExtra = static_cast<int32_t>(sizeof(LONG_PTR));
    wc.hInstance = GetInstanceHandle();
    wc.lpszClassName = kBatchModeWindowClassName;
    if (RegisterClassW(&wc) == 0)
    {
      AppendErrorDetails("Failed to register batch mode window class: %s", LastErrorText().c_str());
      return nullptr;
    }
  }
  // Counted before the window exists, so the failure path below can undo it with ReleaseClassUse.
  ++gClassUses;

  BatchModeWindow* object = BRIMO_NEW(BatchModeWindow, kMemDefault)();
  HWND window = CreateWindowExW(0, kBatchModeWindowClassName, title, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                nullptr, nullptr, GetInstanceHandle(), object);
  if (window == nullptr)
  {
    // Comes first because the calls after it may replace the last error.
    AppendErrorDetails("Failed to create batch mode window: %s", LastErrorText().c_str());
    BRIMO_DELETE(object, kMemDefault);
    ReleaseClassUse();
    return nullptr;
  }
  return object;
}

void BatchModeWindow::Destroy()
{
  // DestroyWindow sends WM_DESTROY before it returns, and that handler writes to m_Window, so the
  // object must still be alive here.
  if (m_Window != nullptr && IsWindow(m_Window) && !DestroyWindow(m_Window))
    LogPrintf("Failed to destroy batch mode window: %s\n", LastErrorText().c_str());
  BatchModeWindow* self = this;
  BRIMO_DELETE(self, kMemDefault);
  ReleaseClassUse();
}

LRESULT BatchModeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == WM_NCCREATE)
  {
    auto* object = static_cast<BatchModeWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
    object->m_Window = window;
    // SetWindowLongPtrW returns the previous value, which is 0 here even on success; only a last
    // error cleared beforehand tells a failure apart.
    SetLastError(0);
    if (SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(object)) == 0 && GetLastError() != 0)
    {
      AppendErrorDetails("Failed to initialize batch mode window: %s", LastErrorText().c_str());
      return FALSE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  SetLastError(0);
  auto* object = reinterpret_cast<BatchModeWindow*>(GetWindowLongPtrW(window, 0));
  // The slot is empty before WM_NCCREATE and again after WM_DESTROY, so messages such as
  // WM_GETMINMAXINFO and WM_NCDESTROY take the default path.
  if (object == nullptr)
  {
    if (GetLastError() != 0)
    {
      PlayerQuit(true, true);
      ShowFatalErrorAndExit("Invalid batch mode window handle.");
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  switch (message)
  {
  case WM_CLOSE:
    // When PlayerQuit returns false the window stays, as returning 0 keeps the default handling
    // from destroying it.
    if (PlayerQuit(true, false) && !DestroyWindow(window))
      LogPrintf("Failed to destroy batch mode window: %s\n", LastErrorText().c_str());
    return 0;
  case WM_DESTROY:
    PostQuitMessage(0);
    object->m_Window = nullptr;
    SetWindowLongPtrW(window, 0, 0);
    return 0;
  default:
    return DefWindowProcW(window, message, wParam, lParam);
  }
}
