#pragma once
// The engine's start-up stages around the creation of the graphics device,
// the data-folder lookup, the load of the global managers from the game's
// "mainData", the screen preferences applied before the first frame, and the
// engine's clean-up at quit. Main thread, once each.
//
// mainData's objects with local ids 1 to 18 are the global managers of slots
// 0 to 17. Five of them (player, input, build, render and quality settings)
// are read before the graphics device exists; the rest after it. A manager
// that is not stored is made with its defaults.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include "Runtime/Utilities/LabeledString.h"

class GameManager;

// The folder named after the executable with "_Data" next to it, or else
// "Data" in the executable's folder, whichever holds "mainData"; "" when
// neither does. Computed on the first call.
const LabeledString& GetDataFolder();
// Tests move the executable; the next call looks again.
void ForgetDataFolder();

bool PlayerInitEngineNoGraphics(const LabeledString& dataFolder, const LabeledString& resourcesFolder);
bool InitializeEngine();
// Empty on success, else the error text.
LabeledString PreloadGlobalManagers(std::string_view path);
bool ApplyScreenPreferences();
bool PlayerInitEngineGraphics();
bool InitializeEngineGraphics();
LabeledString PlayerLoadGlobalManagers(std::string_view path);
// Puts the one live manager of each slot's class into the slot; reports
// " Too many instances of X" or " Missing X" for the global slots.
LabeledString ValidateGlobalManagers();
// A fresh manager with its defaults, named after its class; null when the
// class cannot be made.
GameManager* CreateDefaultManager(int32_t classID);
void CleanupEngine();
void DestroyWorld();

// The first level of the game; loaded after graphics are up.
void LoadFirstLevel();

// The main thread's stack of temporary memory, given at start-up and taken
// back by the clean-up.
inline constexpr size_t kMainThreadTempAllocatorSize = 256 * 1024;

// The engine version the player reports.
inline constexpr const char* kEngineVersion = "3.5.6f4";

// What start-up asks of the player's persistent manager: mapping the built-in
// resources, the instance id and stored class of an object in a file, and the
// reservation of low ids once the managers are in. Objects themselves are
// read through LoadObjectById.
class StartupPersistence
{
public:
  virtual ~StartupPersistence() {}
  virtual void SetPathRemap(std::string_view path, std::string_view file) = 0;
  virtual int32_t LocalIdToInstanceId(std::string_view path, int32_t localId) = 0;
  // -1 when nothing is stored under the local id.
  virtual int32_t GetStoredClassId(std::string_view path, int32_t localId) = 0;
  virtual void ReserveLowInstanceIds() = 0;
};

// Makes the player's persistent manager (created by the first start-up stage,
// deleted by the clean-up). Installed by the persistence layer; tests install
// their own.
typedef StartupPersistence* (*StartupPersistenceFactory)();
void SetStartupPersistenceFactory(StartupPersistenceFactory factory);
// Null before the first stage made it and after clean-up.
StartupPersistence* GetStartupPersistence();
