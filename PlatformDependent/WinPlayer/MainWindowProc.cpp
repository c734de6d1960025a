/*
 * Answers the main window's messages and keeps the player's focus, pause and quit state in step
 * with them. A message goes to the single-instance object, then the switch, then the input and GUI
 * code while the player runs, then the IME and last DefWindowProcW; a case that returns ends that
 * path, one that breaks lets it go on. The flags gHasFocus and gQuitRequested set here decide in
 * MainMessageLoop whether the loop polls or blocks.
 */
#include "PlatformDependent/WinPlayer/MainWindowProc.h"
#include "PlatformDependent/WinPlayer/WinMain.h"
#include "PlatformDependent/Win/SingleInstance.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Input/WinInput.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Misc/ScreenManager.h"

namespace
{
bool IsOpenGLDevice()
{
  return IsGfxDevice() && GetGfxDevice().GetRenderer() == kGfxRendererOpenGL;
}

void CallHook(void (*hook)())
{
  if (hook != nullptr)
    hook();
}

void ToggleScreenFullscreen()
{
  if (ScreenManager* screen = GetScreenManagerPtr())
    screen->SetFullscreenImmediate(!screen->IsFullscreen());
}

FullscreenToggle gFullscreenToggle = &ToggleScreenFullscreen;

// The last scene again, nothing updated.
void PaintWhilePaused()
{
  const PlayerLoopHooks& hooks = GetPlayerLoopHooks();
  CallHook(hooks.gfxBeginFrame);
  // A missing validity hook counts as a valid device. On an invalid one only the drawing is
  // skipped; begin, end and present still run.
  if (hooks.gfxIsValidState == nullptr || hooks.gfxIsValidState())
  {
    CallHook(hooks.renderOffscreenCameras);
    CallHook(hooks.renderAllCameras);
    CallHook(hooks.guiRepaint);
  }
  CallHook(hooks.gfxEndFrame);
  CallHook(hooks.gfxPresentFrame);
}
}

void SetFullscreenToggle(FullscreenToggle toggle)
{
  gFullscreenToggle = toggle != nullptr ? toggle : &ToggleScreenFullscreen;
}

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (gSingleInstance != nullptr)
  {
    // A nonzero answer ends the handling here; zero sends the message on to the switch.
    if (LRESULT answer = gSingleInstance->HandleMessage(message, wParam, lParam))
      return answer;
  }

  ScreenManager* screen = GetScreenManagerPtr();
  switch (message)
  {
  case WM_DESTROY:
    gQuitRequested = true;
    gPlayerRunning = false;
    PostQuitMessage(0);
    break;
  case WM_ACTIVATE:
    if (LOWORD(wParam) == WA_INACTIVE)
    {
      // Only the change from focused to unfocused counts, so a repeated deactivation does not
      // pause again. PlayerPausing gives RunIdleFrame one last frame before it settles on
      // PlayerPaused.
      if (gHasFocus && !gQuitRequested)
      {
        // An OpenGL context cannot stay full screen behind other windows.
        if (IsOpenGLDevice() && screen != nullptr)
          screen->SetFullscreenImmediate(false);
        if (screen != nullptr)
          screen->SetAllowCursorLock(false);
        if (!GetRunInBackground())
          SetPlayerPause(PlayerPausing);
      }
      gHasFocus = false;
    }
    else
    {
      if (!gHasFocus)
      {
        SetPlayerPause(PlayerRunning);
        if (screen != nullptr)
          screen->SetAllowCursorLock(true);
      }
      SetFocus(window);
      gHasFocus = true;
    }
    break;
  case WM_SETFOCUS:
    SetInputActive(true);
    SendApplicationFocus(true);
    break;
  case WM_KILLFOCUS:
    SendApplicationFocus(false);
    SetInputActive(false);
    break;
  case WM_PAINT:
    if (gPlayerRunning && GetPlayerPause() == PlayerPaused)
      PaintWhilePaused();
    // Marks the window as painted; without this Windows would keep sending WM_PAINT.
    ValidateRect(window, nullptr);
    return 0;
  case WM_CLOSE:
    if (RequestPlayerQuit(false))
    {
      // The OpenGL context belongs to the window: release it first.
      if (IsOpenGLDevice())
        ReleaseGraphicsForQuit();
      // Sends WM_DESTROY into this procedure before it returns, so the quit flags are already set
      // on the next line. The class can be unregistered only once its window is gone.
      DestroyWindow(window);
      UnregisterWindowClass(kPlayerWindowClassName);
      if (window == gMainWindow)
        gMainWindow = nullptr;
    }
    // A refused quit keeps the window.
    return 0;
  case WM_ERASEBKGND:
    return 1;
  case WM_SYSKEYDOWN:
    // Alt+Enter toggles full screen; key repeats are ignored.
    if (wParam == VK_RETURN && (static_cast<uintptr_t>(lParam) & (1u << 30)) == 0)
    {
      gFullscreenToggle();
      return 0;
    }
    break;
  case WM_SYSCOMMAND:
  {
    // The system uses the low four bits itself, so they are masked off before comparing: 0xF012
    // becomes 0xF010.
    WPARAM command = wParam & 0xFFF0;
    if (command == SC_KEYMENU || command == SC_SCREENSAVE || command == SC_MONITORPOWER)
      return 0;
    break;
  }
  default:
    break;
  }

  if (gPlayerRunning)
  {
    bool handled = false;
    LRESULT result = ProcessInputMessage(window, message, wParam, lParam, handled);
    // The GUI sees every message, the handled ones too.
    QueueGUIEventFromMessage(window, message, wParam, lParam);
    if (handled)
      return result;
  }
  bool imeHandled = false;
  LRESULT imeResult = ProcessIMEMessage(window, message, wParam, lParam, imeHandled);
  if (imeHandled)
    return imeResult;
  return DefWindowProcW(window, message, wParam, lParam);
}
