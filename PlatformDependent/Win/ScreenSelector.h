#pragma once
// The screen selector dialog before a windowed start. The player settings'
// displayResolutionDialog decides: 1 shows it, 2 shows it while Shift, Ctrl
// or Alt is held; otherwise the defaults are written and the player starts
// at once. Shown, it applies the stored input rebindings first, and its
// choices go into the preferences that start-up reads.

#include <vector>
#include "PlatformDependent/Win/ScreenSelectorController.h"

// False when the user chose to quit.
bool ShowScreenSelector();

// Where the dialog's mode list comes from: the display's modes by default;
// tests give their own list (null restores the default).
typedef std::vector<ScreenSelectorResolution> (*ScreenSelectorResolutionSource)();
void SetScreenSelectorResolutionSource(ScreenSelectorResolutionSource source);
// The primary display's sizes, smallest first, each once; none before the
// display backend opened the display.
std::vector<ScreenSelectorResolution> GetDisplayResolutions();
