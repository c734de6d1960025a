#pragma once
// Process and thread services the player shell calls.

#include "Platform/Win32/WinTypes.h"

// The executable's module for null (the only module asked for by name here).
HMODULE GetModuleHandleW(const WCHAR* moduleName);
void Sleep(DWORD milliseconds);
