#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
bool gDataFolderKnown = false;
LabeledString gDataFolder;
bool gEngineInitialized = false;
bool gEngineGraphicsInitialized = false;
}

const LabeledString& GetDataFolder()
{
  if (gDataFolderKnown)
    return gDataFolder;
  gDataFolderKnown = true;
  LabeledString named = DeletePathNameExtension(GetApplicationPath()) + "_Data";
  LabeledString plain = AppendPathName(GetApplicationFolder(), "Data");
  if (IsFileCreated(AppendPathName(named, "mainData")))
    gDataFolder = named;
  else if (IsFileCreated(AppendPathName(plain, "mainData")))
    gDataFolder = plain;
  else
    gDataFolder.clear();
  return gDataFolder;
}

void ForgetDataFolder()
{
  gDataFolderKnown = false;
  gDataFolder.clear();
}

bool PlayerInitEngineNoGraphics(const LabeledString& dataFolder, const LabeledString&)
{
  if (!IsFileCreated(AppendPathName(dataFolder, "mainData")))
  {
    LogPrintf("No mainData file was found, quitting player!\n");
    return false;
  }
  SetCurrentDirectory(dataFolder);
  if (!InitializeEngine())
  {
    LogPrintf("PlayerInitEngineNoGraphics: InitializeEngine failed\n");
    return false;
  }
  return true;
}

bool InitializeEngine()
{
  if (gEngineInitialized)
    return true;
  gEngineInitialized = true;
  CreateScreenManager();
  return true;
}

bool ApplyScreenPreferences()
{
  // The stored preferences' defaults until the registry preferences exist.
  const int32_t fullscreen = 1;
  const int32_t height = 480;
  const int32_t width = 640;
  bool switched = GetScreenManager().SetResolutionImmediate(width, height, fullscreen != 0, 0);
  GetScreenManager().SetShowCursor(true);
  return switched;
}

bool PlayerInitEngineGraphics()
{
  if (!InitializeEngineGraphics())
  {
    LogPrintf("PlayerInitEngineGraphics: InitializeEngineGraphics failed\n");
    return false;
  }
  return true;
}

bool InitializeEngineGraphics()
{
  if (gEngineGraphicsInitialized)
    return true;
  gEngineGraphicsInitialized = true;
  LogPrintf("Initialize engine version: %s\n", kEngineVersion);
  CreateJobScheduler();
  return true;
}

void CleanupEngine()
{
  if (gEngineGraphicsInitialized)
  {
    DestroyJobScheduler();
    gEngineGraphicsInitialized = false;
  }
  if (gEngineInitialized)
  {
    ReleaseScreenManager();
    gEngineInitialized = false;
  }
  CleanupLogSinks();
}

void LoadFirstLevel()
{
}
