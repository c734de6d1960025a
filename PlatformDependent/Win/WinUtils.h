#pragma once
// Small process-wide services of the player shell: the module instance handle,
// the silent-crash flag that -no-dialogs and -silent-crashes set (read by the
// error dialog and the crash reporter), and the system's text for an error code.

#include <cstdint>
#include "Platform/Win32/WinTypes.h"
#include "Runtime/Utilities/LabeledString.h"

void SetInstanceHandle(HINSTANCE instance);
HINSTANCE GetInstanceHandle();

void SetSilentCrashes(bool silent);
bool GetSilentCrashes();

// The system's message for the code, or "Unknown error [%i]".
LabeledString GetWindowsErrorMessage(DWORD code);

// Unregisters a window class of the player's module instance.
bool UnregisterWindowClass(const WCHAR* className);

// A per-user base folder of the XDG rules: $variable when it is absolute
// (relative values are ignored), else $HOME/belowHome; empty without an
// absolute home.
LabeledString GetXdgUserFolder(const char* variable, const char* belowHome);
