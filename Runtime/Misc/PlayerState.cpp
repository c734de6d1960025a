#include "Runtime/Misc/PlayerState.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Misc/PreloadManager.h"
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
ScriptingShutdownFunction gScriptingShutdown = nullptr;

void PauseGameTime()
{
  if (TimeManager* time = GetTimeManagerPtr())
    time->SetPause(true);
}
}

void SetPlayerPause(PlayerPauseState state)
{
  if (state == gPauseState || (gPauseState == PlayerPaused && state == PlayerPausing))
    return;
  // Nothing to pause before the game's settings exist.
  if (GetManagerFromSlot(kBuildSettingsSlot) == nullptr)
    return;
  // The frame after a pause or a resume takes a nominal step, not the
  // paused time.
  PauseGameTime();
  if (state == PlayerRunning)
    ResetInput();
  gPauseState = state;
}

PlayerPauseState GetPlayerPause()
{
  return gPauseState;
}

// The flag is the game's player setting, so scripts that change it change
// what is stored with the game's settings; without them the player pauses.
bool GetRunInBackground()
{
  PlayerSettings* settings = GetPlayerSettingsPtr();
  return settings != nullptr && settings->runInBackground;
}

void SetRunInBackground(bool run)
{
  PlayerSettings* settings = GetPlayerSettingsPtr();
  if (settings == nullptr || run == settings->runInBackground)
    return;
  settings->runInBackground = run;
  if (run && gPauseState != PlayerRunning && GetManagerFromSlot(kBuildSettingsSlot) != nullptr)
  {
    PauseGameTime();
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
  DeletePreloadManager();
  if (cleanupEngine)
  {
    CleanupEngine();
    if (gScriptingShutdown != nullptr)
      gScriptingShutdown();
  }
  ShutdownInput();
  return true;
}

bool NotifyPlayerQuit(bool forced)
{
  // Without the game's settings the engine never started: nobody to tell.
  if (GetPlayerSettingsPtr() == nullptr)
    return true;
  // Scripts see the request while they are told, and cancel it by clearing it.
  InputManager* input = GetInputManagerPtr();
  if (input != nullptr)
    input->SetShouldQuit(true);
  MessageData none;
  BroadcastMessageToActiveGameObjects(kOnApplicationQuit, none);
  if (!forced && input != nullptr && !input->GetShouldQuit())
    return false;
  StopPreloadManager();
  return true;
}

void SetScriptingShutdownFunction(ScriptingShutdownFunction shutdown)
{
  gScriptingShutdown = shutdown;
}
