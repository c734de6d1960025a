#pragma once
// Whether frames may run: the player's process-wide state, the pause state,
// focus, running in the background, and the quit handshake in which scripts
// may refuse to quit. All of it belongs to the main thread.

#include <cstdint>

enum PlayerPauseState : int32_t
{
  PlayerRunning = 0,
  PlayerPausing = 1,  // focus was lost; the next idle frame completes the pause
  PlayerPaused = 2    // paused, or quitting
};

extern bool gPlayerRunning;   // frames may run
extern bool gQuitRequested;   // a quit was accepted; no further frame runs
extern bool gPlayerShutDown;  // graphics were released for quitting
extern bool gHasFocus;        // the player window is active
extern bool gBatchMode;       // -batchmode
extern bool gPopupWindow;     // -popupwindow

void SetPlayerPause(PlayerPauseState state);
PlayerPauseState GetPlayerPause();

bool GetRunInBackground();
void SetRunInBackground(bool run);

// "OnApplicationFocus" and "OnApplicationPause" for the game's scripts; nothing
// before the game's settings exist.
void SendApplicationFocus(bool focus);
void SendInitialPauseAndFocus();
// The content version is read once per process; tests load other content.
void ForgetContentVersionForTests();
// Running again, as at start-up, without pause messages: a quit leaves the
// player paused for good, and tests that follow one in the process start over.
void ResetPlayerPauseForTests();

// Asks the player to quit; on acceptance gQuitRequested is set and, when
// asked, the quit message posted. A refusal leaves the player running.
bool RequestPlayerQuit(bool postQuitMessage);
bool PlayerQuit(bool cleanupEngine, bool forced);
bool NotifyPlayerQuit(bool forced);

// Scripting shuts down with the engine's clean-up at quit; the scripting host
// sits above this library, so the player entry hands the call in.
typedef void (*ScriptingShutdownFunction)();
void SetScriptingShutdownFunction(ScriptingShutdownFunction shutdown);
