#pragma once
// The engine's start-up stages around the creation of the graphics device,
// the data-folder lookup, the screen preferences applied before the first
// frame, and the engine's clean-up at quit. Main thread, once each.

#include "Runtime/Utilities/LabeledString.h"

// The folder named after the executable with "_Data" next to it, or else
// "Data" in the executable's folder, whichever holds "mainData"; "" when
// neither does. Computed on the first call.
const LabeledString& GetDataFolder();
// Tests move the executable; the next call looks again.
void ForgetDataFolder();

bool PlayerInitEngineNoGraphics(const LabeledString& dataFolder, const LabeledString& resourcesFolder);
bool InitializeEngine();
bool ApplyScreenPreferences();
bool PlayerInitEngineGraphics();
bool InitializeEngineGraphics();
void CleanupEngine();

// The first level of the game; loaded after graphics are up.
void LoadFirstLevel();

// The engine version the player reports.
inline constexpr const char* kEngineVersion = "3.5.6f4";
