#pragma once
// The invisible top-level window the player owns in batch mode: closing it
// asks the player to quit, and its destruction ends the message loop.

#include "Platform/Win32/WinUser.h"

class BatchModeWindow
{
public:
  HWND GetWindowHandle() const { return m_Window; }
  // Destroys the window when it still exists, frees the object and releases
  // the class (unregistered with its last window).
  void Destroy();

private:
  friend BatchModeWindow* CreateBatchModeWindow(const WCHAR* title);
  friend LRESULT BatchModeWindowProc(HWND, UINT, WPARAM, LPARAM);
  HWND m_Window = nullptr;
};

// Null after writing the reason to the error details.
BatchModeWindow* CreateBatchModeWindow(const WCHAR* title);
LRESULT BatchModeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

inline constexpr const WCHAR* kBatchModeWindowClassName = u"Brimo.BatchModeWindow";
