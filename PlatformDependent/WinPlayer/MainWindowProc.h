#pragma once
// The player window's procedure: focus and pause, painting while paused, and
// the quit handshake on close.

#include "Platform/Win32/WinUser.h"

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// What Alt+Enter does: the screen manager switches between full screen and a
// window. Replaceable (null restores it), since the null device never leaves
// the window and a test needs to count the switches.
typedef void (*FullscreenToggle)();
void SetFullscreenToggle(FullscreenToggle toggle);
