#pragma once
// Registration of the player's window classes: the module instance, the
// arrow cursor, no background brush and no menu.

#include "Platform/Win32/WinUser.h"

// The class atom, or 0 after logging "Failed to register window class %s: %s\n".
ATOM RegisterPlayerWindowClass(const WCHAR* className, WNDPROC windowProc, UINT classStyle);
