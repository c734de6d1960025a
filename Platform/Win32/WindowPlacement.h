#pragma once
// Where windows are: their rectangles in screen coordinates, moving and
// sizing them, their parent, and the size of the screen. A window's rectangle
// is its client area: the window manager draws the decorations outside it.

#include "Platform/Win32/WinUser.h"

// SetWindowPos flags. Z-order requests other than topmost and not topmost
// are accepted and have no effect: the window manager keeps the stacking order.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_NOCOPYBITS = 0x0100;
#define HWND_TOP (static_cast<HWND>(nullptr))
// Topmost windows stay above the others (WS_EX_TOPMOST); the backend hears of
// the change together with the window's frame style.
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-2)))

// GetSystemMetrics indices.
inline constexpr int32_t SM_CXSCREEN = 0;
inline constexpr int32_t SM_CYSCREEN = 1;
inline constexpr int32_t SM_XVIRTUALSCREEN = 76;
inline constexpr int32_t SM_YVIRTUALSCREEN = 77;
inline constexpr int32_t SM_CXVIRTUALSCREEN = 78;
inline constexpr int32_t SM_CYVIRTUALSCREEN = 79;

// SystemParametersInfo: SPI_GETWORKAREA fills a RECT with the primary
// monitor's work area.
inline constexpr UINT SPI_GETWORKAREA = 0x0030;
BOOL SystemParametersInfoA(UINT action, UINT param, void* data, UINT winIni);

// Screen coordinates; a child window's position is relative to its parent.
BOOL GetWindowRect(HWND window, RECT* rect);
// A new position and size (x, y relative to the parent for a child window);
// a changed size sends WM_SIZE, a changed position WM_MOVE. Fails when the
// window's native window cannot be placed.
BOOL SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width, int32_t height, UINT flags);
// The parent (or owner) given at creation; null for none.
HWND GetParent(HWND window);
// The primary screen's width or height, or the virtual screen's position or
// size, in pixels; 0 when unknown or for other indices. Without a virtual
// screen from the backend it is the primary screen.
int32_t GetSystemMetrics(int32_t index);
