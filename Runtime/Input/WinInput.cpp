#include "Runtime/Input/WinInput.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
bool gInputInitialized = false;
bool gInputActive = false;
HWND gInputWindow = nullptr;
}

void InitializeInput(HWND window)
{
  if (gInputInitialized)
    return;
  LogPrintf("<RI> Initializing input.\r\n");
  gInputInitialized = true;
  gInputActive = false;
  gInputWindow = window;
}

void ShutdownInput()
{
  gInputInitialized = false;
  gInputActive = false;
  gInputWindow = nullptr;
}

bool IsInputInitialized()
{
  return gInputInitialized;
}

void RebindInputWindow(HWND window)
{
  SetInputWindow(false, window);
}

void SetInputWindow(bool, HWND window)
{
  if (gInputInitialized)
    gInputWindow = window;
}

void SetInputActive(bool active)
{
  if (gInputInitialized)
    gInputActive = active;
}

bool IsInputActive()
{
  return gInputActive;
}

HWND GetInputWindow()
{
  return gInputWindow;
}

void ProcessInputDevices()
{
}

LRESULT ProcessInputMessage(HWND, UINT, WPARAM, LPARAM, bool& handled)
{
  handled = false;
  return 0;
}

void ResetInput()
{
}
