#pragma once
// A window class registered for one test, and the windows the test makes of
// it: destroyed (children first) and the class unregistered at the end.

#include "Platform/Win32/WinUser.h"

#include <vector>

// A window procedure with no behaviour of its own.
inline LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  return DefWindowProcW(window, message, wParam, lParam);
}

class TestWindows
{
public:
  TestWindows(const WCHAR* className, WNDPROC proc) : m_ClassName(className)
  {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = className;
    m_Registered = RegisterClassW(&wc) != 0;
  }
  ~TestWindows()
  {
    for (HWND window : m_Windows)
      DestroyWindow(window);
    UnregisterClassW(m_ClassName, nullptr);
  }
  TestWindows(const TestWindows&) = delete;
  TestWindows& operator=(const TestWindows&) = delete;

  bool IsRegistered() const { return m_Registered; }
  HWND Make(int32_t x, int32_t y, int32_t width, int32_t height, HWND parent = nullptr, DWORD style = WS_CAPTION)
  {
    HWND window = CreateWindowExW(0, m_ClassName, u"", style, x, y, width, height, parent, nullptr, nullptr, nullptr);
    m_Windows.insert(m_Windows.begin(), window);
    return window;
  }

private:
  const WCHAR* m_ClassName;
  bool m_Registered = false;
  std::vector<HWND> m_Windows;
};
