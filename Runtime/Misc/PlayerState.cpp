#include "Runtime/Misc/PlayerState.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/VersionNumber.h"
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

void PauseAudio(bool pause)
{
  if (void (*setPause)(bool) = GetPlayerLoopHooks().audioSetPause)
    setPause(pause);
}

void BroadcastBool(const MessageIdentifier& message, bool value)
{
  MessageData data = MessageData::FromBool(value);
  BroadcastMessageToActiveGameObjects(message, data);
}

// Content made with 2.6.1f3 or older never heard of focus messages.
bool gContentNewerKnown = false;
bool gContentNewer = false;
}

void SetPlayerPause(PlayerPauseState state)
{
  if (state == gPauseState || (gPauseState == PlayerPaused && state == PlayerPausing))
    return;
  // Nothing to pause before the game's settings exist.
  if (GetManagerFromSlot(kBuildSettingsSlot) == nullptr)
    return;
  PauseAudio(state != PlayerRunning);
  // The frame after a pause or a resume takes a nominal step, not the
  // paused time.
  PauseGameTime();
  if (state == PlayerPaused)
  {
    if (void (*setInside)(bool) = GetPlayerLoopHooks().setCursorInsideWindow)
      setInside(false);
    if (ScreenManager* screen = GetScreenManagerPtr())
      screen->SetAllowCursorLock(false);
  }
  else if (state == PlayerRunning)
  {
    ResetInput();
  }
  gPauseState = state;
  // Pausing sends nothing: the idle frame completes the pause, so scripts
  // hear one message per pause.
  if (state != PlayerPausing)
    BroadcastBool(kOnApplicationPause, state == PlayerPaused);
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
    PauseAudio(false);
    PauseGameTime();
    ResetInput();
    gPauseState = PlayerRunning;
    BroadcastBool(kOnApplicationPause, false);
  }
}

void SendApplicationFocus(bool focus)
{
  BuildSettings* build = GetBuildSettingsPtr();
  if (build == nullptr)
    return;
  if (!gContentNewerKnown)
  {
    gContentNewer = build->GetBuildVersionNumber() > VersionStringToNumber("2.6.1f3");
    gContentNewerKnown = true;
  }
  if (gContentNewer)
    BroadcastBool(kOnApplicationFocus, focus);
}

void SendInitialPauseAndFocus()
{
  BroadcastBool(kOnApplicationPause, gPauseState == PlayerPaused);
  ScreenManager* screen = GetScreenManagerPtr();
  SendApplicationFocus(screen != nullptr ? screen->HasFocus() : gHasFocus);
}

void ForgetContentVersionForTests()
{
  gContentNewerKnown = false;
}

void ResetPlayerPauseForTests()
{
  gPauseState = PlayerRunning;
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
  // The quit stands: managers let go of what lives outside the process (the
  // network peer tells its connections goodbye).
  for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
    if (GameManager* manager = static_cast<GameManager*>(GetManagerFromSlot(slot)))
      manager->BeforeQuit();
  StopPreloadManager();
  return true;
}

void SetScriptingShutdownFunction(ScriptingShutdownFunction shutdown)
{
  gScriptingShutdown = shutdown;
}
