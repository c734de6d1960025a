/*
 * Carries the script-side screen properties and the screenshot call to native code. Nearly all
 * functions follow one pattern: fetch the screen manager, test it for null, then forward a value
 * or return a fallback. The pointer is fetched again on each call and never kept, so a call made
 * before the manager exists or after it is gone is harmless. Booleans cross the script boundary as
 * single bytes, with any non-zero input counting as true and results normalised to 0 or 1. The
 * screenshot call goes to the capture queue instead and does not consult the screen manager.
 */
#include "Runtime/Export/ScreenBindings.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Utilities/LogAssert.h"

#include <vector>

namespace
{
  // Auto-rotation mask bits, as the screen manager keeps them.
  constexpr int32_t kPortrait = 1;
  // Each orientation has its own power of two, so allowed orientations combine without clashing:
  // portrait with landscape left is 1 + 4 = 5.
  constexpr int32_t kPortraitUpsideDown = 2;
  constexpr int32_t kLandscapeLeft = 4;
  constexpr int32_t kLandscapeRight = 8;

  uint8_t Autorotation(int32_t bit)
  {
    ScreenManager* screen = GetScreenManagerPtr();
    // The conditional operator binds more loosely than &&, so this reads as (manager exists and
    // bit allowed) ? 1 : 0; a missing manager short-circuits to 0.
    return screen != nullptr && screen->GetAllowedAutorotation(bit) ? 1 : 0;
  }

  void SetAutorotation(int32_t bit, uint8_t value)
  {
    if (ScreenManager* screen = GetScreenManagerPtr())
      screen->SetAllowedAutorotation(bit, value != 0);
  }
}

Resolution Screen_get_currentResolution()
{
  ScreenManager* screen = GetScreenManagerPtr();
  return screen != nullptr ? screen->GetCurrentResolution() : Resolution{};
}

MonoArray* Screen_get_resolutions()
{
  std::vector<Resolution> resolutions;
  if (ScreenManager* screen = GetScreenManagerPtr())
    screen->GetResolutions(resolutions, 0);
  // Without a screen manager the vector stays empty, and the array is still built, from zero
  // elements. The element class comes from the Mono manager and is null when that is absent.
  MonoManager* manager = GetMonoManager();
  MonoClass* klass = manager != nullptr ? manager->GetCommonClasses().resolution : nullptr;
  return ValuesToScriptArray(klass, resolutions.data(), resolutions.size());
}

void Screen_SetResolution(int32_t width, int32_t height, uint8_t fullscreen, int32_t preferredRefreshRate)
{
  // An empty or negative window would reach the display switch and the
  // device's aspect; refuse it where the script's numbers come in.
  if (width < 1 || height < 1)
  {
    // The bad size is reported and the call returns before any request is made, so 0x600 leaves
    // the window as it was while 1x1 passes.
    ErrorString(FormatString("Screen.SetResolution: the size %dx%d is not a window size", width, height).c_str());
    return;
  }
  if (ScreenManager* screen = GetScreenManagerPtr())
    screen->RequestResolution(width, height, fullscreen != 0, preferredRefreshRate);
}

uint8_t Screen_get_showCursor()
{
  ScreenManager* screen = GetScreenManagerPtr();
  return screen != nullptr && screen->GetShowCursor() ? 1 : 0;
}

void Screen_set_showCursor(uint8_t value)
{
  if (ScreenManager* screen = GetScreenManagerPtr())
    screen->SetShowCursor(value != 0);
}

uint8_t Screen_get_lockCursor()
{
  ScreenManager* screen = GetScreenManagerPtr();
  return screen != nullptr && screen->GetLockCursor() ? 1 : 0;
}

void Screen_set_lockCursor(uint8_t value)
{
  if (ScreenManager* screen = GetScreenManagerPtr())
    screen->SetLockCursor(value != 0);
}

int32_t Screen_get_width()
{
  ScreenManager* screen = GetScreenManagerPtr();
  return screen != nullptr ? screen->GetWidth() : 0;
}

int32_t Screen_get_height()
{
  ScreenManager* screen = GetScreenManagerPtr();
  return screen != nullptr ? screen->GetHeight() : 0;
}

float Screen_get_dpi()
{
  ScreenManager* screen = GetScreenManagerPtr();
  return screen != nullptr ? screen->GetDPI() : 0.0f;
}

uint8_t Screen_get_fullScreen()
{
  ScreenManager* screen = GetScreenManagerPtr();
  return screen != nullptr && screen->IsFullscreen() ? 1 : 0;
}

// The byte is reduced to a bool before the comparison; otherwise a non-zero value such as 2 would
// differ from true and trigger a needless request.
void Screen_set_fullScreen(uint8_t value)
{
  ScreenManager* screen = GetScreenManagerPtr();
  // Asking for the state the window is already in would still cost a switch.
  if (screen != nullptr && (value != 0) != screen->IsFullscreen())
    screen->RequestSetFullscreen(value != 0);
}

// These pairs differ only in the mask bit they pass on; the null handling and byte conversion live
// in the two helpers at the top.
uint8_t Screen_get_autorotateToPortrait() { return Autorotation(kPortrait); }
void Screen_set_autorotateToPortrait(uint8_t value) { SetAutorotation(kPortrait, value); }
uint8_t Screen_get_autorotateToPortraitUpsideDown() { return Autorotation(kPortraitUpsideDown); }
void Screen_set_autorotateToPortraitUpsideDown(uint8_t value) { SetAutorotation(kPortraitUpsideDown, value); }
uint8_t Screen_get_autorotateToLandscapeLeft() { return Autorotation(kLandscapeLeft); }
void Screen_set_autorotateToLandscapeLeft(uint8_t value) { SetAutorotation(kLandscapeLeft, value); }
uint8_t Screen_get_autorotateToLandscapeRight() { return Autorotation(kLandscapeRight); }
void Screen_set_autorotateToLandscapeRight(uint8_t value) { SetAutorotation(kLandscapeRight, value); }

// Reads the manager's screen orientation, whereas the setter stores a requested one, so a script
// need not read back the value it just wrote.
int32_t Screen_get_orientation()
{
  ScreenManager* screen = GetScreenManagerPtr();
  return screen != nullptr ? screen->GetScreenOrientation() : 0;
}

void Screen_set_orientation(int32_t value)
{
  // Only stored: a desktop window does not turn.
  if (ScreenManager* screen = GetScreenManagerPtr())
    screen->SetRequestedOrientation(value);
}

int32_t Screen_get_sleepTimeout()
{
  ScreenManager* screen = GetScreenManagerPtr();
  // The fallback here is -1, not the 0 the other integer getters use.
  return screen != nullptr ? screen->GetSleepTimeout() : -1;
}

void Screen_set_sleepTimeout(int32_t value)
{
  if (ScreenManager* screen = GetScreenManagerPtr())
    screen->SetSleepTimeout(value);
}

void Application_CaptureScreenshot(MonoString* filename, int32_t superSize)
{
  // The name is checked before it is converted. The converted string is a temporary that lives
  // only until the end of the call statement, so the pointer must not be kept beyond it.
  ScriptingRequireArgument(filename);
  QueueScreenshot(MonoStringToStdString(filename).c_str(), superSize);
}
