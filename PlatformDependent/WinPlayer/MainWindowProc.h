#pragma once
// The player window's procedure: focus and pause, painting while paused, and
// the quit handshake on close.

#include "Platform/Win32/WinUser.h"

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
