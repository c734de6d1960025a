#include "Runtime/Misc/PlayerState.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Input/WinInput.h"
#include "Platform/Win32/WinUser.h"

bool gPlayerRunning = false;
bool gQuitRequested = false;
bool gPlayerShutDown = false;
bool gHasFocus = true;
bool gBatchMode = false;
bool gPopupWindow = false;

namespace
{
PlayerPauseState gPauseState = PlayerRunning;
bool gRunInBackground = false;
ScriptingShutdownFunction gScriptingShutdown = nullptr;
}

void SetPlayerPause(PlayerPauseState state)
{
  if (state == gPauseState || (gPauseState == PlayerPaused && state == PlayerPausing))
    return;
  // Nothing to pause before the game's settings exist.
  if (GetManagerFromSlot(kBuildSettingsSlot) == nullptr)
    return;
  if (state == PlayerRunning)
    ResetInput();
  gPauseState = state;
}

PlayerPauseState GetPlayerPause()
{
  return gPauseState;
}

bool GetRunInBackground()
{
  return gRunInBackground;
}

void SetRunInBackground(bool run)
{
  if (run == gRunInBackground)
    return;
  gRunInBackground = run;
  if (run && gPauseState != PlayerRunning && GetManagerFromSlot(kBuildSettingsSlot) != nullptr)
  {
    ResetInput();
    gPauseState = PlayerRunning;
  }
}

// The broadcasts to game objects arrive with the message system; until the
// game's settings and objects exist there is nobody to tell.
void SendApplicationFocus(bool)
{
}

void SendInitialPauseAndFocus()
{
}

bool RequestPlayerQuit(bool postQuitMessage)
{
  if (gPlayerShutDown || gQuitRequested)
    return true;
  gPlayerRunning = false;
  if (!PlayerQuit(true, false))
  {
    gPlayerRunning = true;
    return false;
  }
  gQuitRequested = true;
  if (postQuitMessage)
    PostQuitMessage(0);
  return true;
}

bool PlayerQuit(bool cleanupEngine, bool forced)
{
  gPauseState = PlayerPaused;
  if (!NotifyPlayerQuit(forced))
  {
    gPauseState = PlayerRunning;
    return false;
  }
  if (cleanupEngine)
  {
    CleanupEngine();
    if (gScriptingShutdown != nullptr)
      gScriptingShutdown();
  }
  ShutdownInput();
  return true;
}

bool NotifyPlayerQuit(bool)
{
  // Scripts are told (and may cancel) once the game's settings exist; until
  // then the engine never started and the quit goes ahead.
  return true;
}

void SetScriptingShutdownFunction(ScriptingShutdownFunction shutdown)
{
  gScriptingShutdown = shutdown;
}
