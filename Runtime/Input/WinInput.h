#pragma once
// The window side of keyboard and mouse input: the back end bound to the
// player window, told about focus, and asked once per frame to apply what was
// queued. The back end's devices come later; until then the binding, focus
// and frame calls keep their state and nothing is queued.

#include "Platform/Win32/WinTypes.h"

void InitializeInput(HWND window);
void ShutdownInput();
bool IsInputInitialized();
void RebindInputWindow(HWND window);
void SetInputWindow(bool fullscreen, HWND window);
void SetInputActive(bool active);
bool IsInputActive();
HWND GetInputWindow();
void ProcessInputDevices();
// Input messages of the player window; handled tells whether the answer counts.
LRESULT ProcessInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
void ResetInput();
