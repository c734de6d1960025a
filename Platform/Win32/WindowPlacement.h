#pragma once
// Where windows are: their rectangles in screen coordinates, moving and
// sizing them, their parent, and the size of the screen. A window's rectangle
// is its client area: the window manager draws the decorations outside it.

#include "Platform/Win32/WinUser.h"

// SetWindowPos flags. Z-order requests are accepted and have no effect: the
// window manager keeps the stacking order.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
#define HWND_TOP (static_cast<HWND>(nullptr))

// GetSystemMetrics indices.
inline constexpr int32_t SM_CXSCREEN = 0;
inline constexpr int32_t SM_CYSCREEN = 1;

// Screen coordinates; a child window's position is relative to its parent.
BOOL GetWindowRect(HWND window, RECT* rect);
// A new position and size (x, y relative to the parent for a child window);
// a changed size sends WM_SIZE, a changed position WM_MOVE. Fails when the
// window's native window cannot be placed.
BOOL SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width, int32_t height, UINT flags);
// The parent (or owner) given at creation; null for none.
HWND GetParent(HWND window);
// The primary screen's width or height in pixels; 0 when unknown or for
// other indices.
int32_t GetSystemMetrics(int32_t index);
