/*
 * Answers script calls about the player by asking the engine's managers, settings and capability
 * records, and converts the results to script types. Some answers are constants because this
 * player has just one possible value. Managers and settings fetched by pointer may be absent, and
 * those calls then do nothing or return a neutral value. Script text passes through one helper
 * that accepts null. The log forwarder runs the other way, from native logging into the scripts,
 * and is installed or removed by a script call.
 */
#include "Runtime/Export/ApplicationBindings.h"
#include <cstdio>
#include <cstdlib>
#include "PlatformDependent/Win/SystemInfo.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Export/LevelBindings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/ApplicationFolders.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Misc/UserAuthorization.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Scripting/ScriptThreadAttach.h"
#include "Runtime/Utilities/GPUTable.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/VersionNumber.h"

namespace
{
  // The player is the Windows standalone player to scripts, reachable through
  // a local network.
  constexpr int32_t kPlatformWindowsPlayer = 2;
  constexpr int32_t kReachableViaLocalAreaNetwork = 2;

  // Takes the getter as a member pointer so that its callers share one null check. Without player
  // settings the script receives the text of a default LabeledString.
  MonoString* PlayerSettingsText(const LabeledString& (PlayerSettings::*field)() const)
  {
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return StdStringToMonoString(settings != nullptr ? (settings->*field)() : LabeledString());
  }

  // Turns a null managed string into a default LabeledString, so the calls below need no null test
  // of their own.
  LabeledString KeyText(MonoString* key)
  {
    return key != nullptr ? MonoStringToUtf8String(key) : LabeledString();
  }
}

void Application_Quit()
{
  // Quitting is a request: this sets a flag on the input manager and returns, so the calling
  // script goes on. Application_CancelQuit clears the same flag, and the later of the two calls
  // decides its value. Without an input manager both do nothing.
  if (InputManager* input = GetInputManagerPtr())
    input->SetShouldQuit(true);
}

void Application_CancelQuit()
{
  if (InputManager* input = GetInputManagerPtr())
    input->SetShouldQuit(false);
}

float Application_GetStreamProgressForLevelByName(MonoString*)
{
  // No lookup is made, so any name reports full progress, even one that belongs to no level. The
  // index form below does check and gives 0 for an index out of range.
  return 1.0f;
}

float Application_GetStreamProgressForLevel(int32_t levelIndex)
{
  return Application_CanStreamedLevelBeLoaded(levelIndex) != 0 ? 1.0f : 0.0f;
}

uint8_t Application_CanStreamedLevelBeLoadedByName(MonoString* levelName)
{
  const LabeledString name = KeyText(levelName);
  const BuildSettings* build = GetBuildSettingsPtr();
  // The build's own list is asked first, with -1 meaning not found; only then is the name tried as
  // a streamed level. Without build settings the streamed levels alone decide.
  if (build != nullptr && build->GetLevelIndexByName(name) != -1)
    return 1;
  return IsStreamedLevel(name) ? 1 : 0;
}

uint8_t Application_CanStreamedLevelBeLoaded(int32_t levelIndex)
{
  // With three levels, 0 to 2 answer 1, while -1 and 3 answer 0.
  return levelIndex >= 0 && levelIndex < GetLevelCount() ? 1 : 0;
}

uint8_t Application_get_isPlaying()
{
  return 1;
}

int32_t Application_get_platform()
{
  return kPlatformWindowsPlayer;
}

uint8_t Application_get_runInBackground()
{
  return GetRunInBackground() ? 1 : 0;
}

void Application_set_runInBackground(uint8_t value)
{
  SetRunInBackground(value != 0);
}

MonoString* Application_get_dataPath()
{
  return StdStringToMonoString(GetDataPath());
}

MonoString* Application_get_streamingAssetsPath()
{
  return StdStringToMonoString(GetStreamingAssetsPath());
}

MonoString* Application_get_persistentDataPath()
{
  return StdStringToMonoString(GetPersistentDataPath());
}

MonoString* Application_get_temporaryCachePath()
{
  return StdStringToMonoString(GetTemporaryCachePath());
}

MonoString* Application_get_srcValue()
{
  return PlayerSettingsText(&PlayerSettings::GetSrcValue);
}

MonoString* Application_get_absoluteURL()
{
  return PlayerSettingsText(&PlayerSettings::GetAbsoluteURL);
}

void Application_Internal_ExternalCall(MonoString* script)
{
  // No browser hosts this player: the call is only shown.
  LogString(FormatString("External Call: %s", KeyText(script).c_str()).c_str());
}

MonoString* Application_get_brimoVersion()
{
  return CStringToMonoString(kEngineVersion);
}

int32_t Application_GetBuildBrimoVersion()
{
  const BuildSettings* build = GetBuildSettingsPtr();
  // Without build settings the answer is 0.
  return build != nullptr ? static_cast<int32_t>(build->GetBuildVersionNumber()) : 0;
}

int32_t Application_GetNumericBrimoVersion(MonoString* version)
{
  return static_cast<int32_t>(VersionStringToNumber(KeyText(version)));
}

void Application_CommitSuicide(int32_t mode)
{
  // Modes 0 and 2 abort, mode 1 goes through the fatal error report, and any other value returns
  // with no effect.
  switch (mode)
  {
    case 0:
      // A deliberate null dereference is undefined behaviour the compiler may
      // drop; the crash is raised the defined way instead.
      LogPrintf("Committing suicide -- Intentionally Dereferencing NULL pointer\n");
      // Abort does not promise to flush open streams, so all of them are flushed first; otherwise
      // the message just logged could be lost.
      std::fflush(nullptr);
      std::abort();
    case 1:
      // Should the report come back, the return keeps control from falling into the abort of mode
      // 2.
      FatalErrorString("Intentionally caused fatal error");
      return;
    case 2:
      // Unlike mode 0, this logs and flushes nothing, so buffered output may be lost.
      std::abort();
    default:
      return;
  }
}

int32_t Application_get_targetFrameRate()
{
  return GetTargetFrameRate();
}

void Application_set_targetFrameRate(int32_t value)
{
  SetTargetFrameRate(value);
}

int32_t Application_get_systemLanguage()
{
  return GetSystemLanguage();
}

// Passes one log entry to the managed callback. It can run on whichever thread logged, so the
// checks go from the scripting host to the method and then to the thread, and a failed check drops
// the entry without a message. Logging from here could lead straight back into this function.
void ForwardLogToScripts(const char* message, const char* stackTrace, int32_t type)
{
  MonoManager* manager = GetMonoManager();
  if (manager == nullptr || mono_runtime_invoke == nullptr)
    return;
  MonoMethod* method = manager->GetCommonClasses().callLogCallback;
  if (method == nullptr)
    return;
  // A threaded callback reaches threads the runtime has not seen yet: such a
  // thread is attached for this call only, so it never ends attached.
  ScopedScriptThreadAttach attach(mono_get_root_domain());
  // This test must precede the argument array, because building the two strings already allocates
  // managed objects and needs an attached thread.
  if (!attach.CanCall())
    return;
  // Mono's invoke convention takes strings as object pointers but value types by address, hence
  // &type. The parameter outlives the call, so the address stays valid.
  void* arguments[] = {CStringToMonoString(message), CStringToMonoString(stackTrace), &type};
  CallStaticMonoMethod(method, arguments);
}

void Application_SetLogCallbackDefined(uint8_t defined, uint8_t threaded)
{
  // Passing 0 for defined installs a null callback, which takes the forwarder out again.
  SetLogCallback(defined != 0 ? &ForwardLogToScripts : nullptr, threaded != 0);
}

int32_t Application_get_internetReachability()
{
  return kReachableViaLocalAreaNetwork;
}

MonoObject* Application_RequestUserAuthorization(int32_t mode)
{
  // The script gets a wrapped operation, not the answer itself. Request, reply and check all go
  // through the same manager, which holds the state between them.
  return WrapAsyncOperation(GetUserAuthorizationManager().RequestUserAuthorization(mode));
}

uint8_t Application_HasUserAuthorization(int32_t mode)
{
  return GetUserAuthorizationManager().HasUserAuthorization(mode) ? 1 : 0;
}

void Application_ReplyToUserAuthorizationRequest(uint8_t reply, uint8_t)
{
  // This player keeps no answer across runs: "remember" changes nothing.
  GetUserAuthorizationManager().ReplyToUserAuthorizationRequest(reply != 0);
}

int32_t Application_GetUserAuthorizationRequestMode_Internal()
{
  return GetUserAuthorizationManager().GetAuthorizationRequest();
}

MonoString* LayerMask_LayerToName(int32_t layer)
{
  // A negative layer becomes a large index, which is refused like 32.
  return StdStringToMonoString(LayerToName(static_cast<uint32_t>(layer)));
}

int32_t LayerMask_NameToLayer(MonoString* layerName)
{
  return LayerNameToIndex(KeyText(layerName));
}

uint8_t PlayerPrefs_TrySetInt(MonoString* key, int32_t value)
{
  // A refused write comes back as 0; nothing is raised here, so the managed caller has to look at
  // the result.
  return PlayerPrefs::SetInt(KeyText(key), value) ? 1 : 0;
}

uint8_t PlayerPrefs_TrySetFloat(MonoString* key, float value)
{
  return PlayerPrefs::SetFloat(KeyText(key), value) ? 1 : 0;
}

uint8_t PlayerPrefs_TrySetSetString(MonoString* key, MonoString* value)
{
  // The value goes through the same null handling as the key, so a null string is passed on as
  // default text.
  return PlayerPrefs::SetString(KeyText(key), KeyText(value)) ? 1 : 0;
}

int32_t PlayerPrefs_GetInt(MonoString* key, int32_t defaultValue)
{
  return PlayerPrefs::GetInt(KeyText(key), defaultValue);
}

float PlayerPrefs_GetFloat(MonoString* key, float defaultValue)
{
  return PlayerPrefs::GetFloat(KeyText(key), defaultValue);
}

MonoString* PlayerPrefs_GetString(MonoString* key, MonoString* defaultValue)
{
  // A null default is converted as well, so the store is never handed a null pointer for it.
  return StdStringToMonoString(PlayerPrefs::GetString(KeyText(key), KeyText(defaultValue)));
}

uint8_t PlayerPrefs_HasKey(MonoString* key)
{
  return PlayerPrefs::HasKey(KeyText(key)) ? 1 : 0;
}

void PlayerPrefs_DeleteKey(MonoString* key)
{
  PlayerPrefs::DeleteKey(KeyText(key));
}

void PlayerPrefs_DeleteAll()
{
  PlayerPrefs::DeleteAll();
}

int32_t SystemInfo_get_graphicsMemorySize()
{
  return static_cast<int32_t>(GetGraphicsCaps().videoMemoryMB);
}

MonoString* SystemInfo_get_graphicsDeviceName()
{
  return CStringToMonoString(GetGraphicsCaps().rendererString.c_str());
}

MonoString* SystemInfo_get_graphicsDeviceVendor()
{
  return CStringToMonoString(GetGraphicsCaps().vendorString.c_str());
}

MonoString* SystemInfo_get_graphicsDeviceVersion()
{
  return CStringToMonoString(GetGraphicsCaps().driverVersionString.c_str());
}

int32_t SystemInfo_get_graphicsDeviceID()
{
  return GetGraphicsCaps().rendererID;
}

int32_t SystemInfo_get_graphicsDeviceVendorID()
{
  return GetGraphicsCaps().vendorID;
}

int32_t SystemInfo_get_graphicsShaderLevel()
{
  return GetGraphicsCaps().shaderCaps;
}

int32_t SystemInfo_get_graphicsPixelFillrate()
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  // The fill rate is not measured: it is looked up by the vendor and device ids.
  return LookupGraphicsPixelFillrate(caps.vendorID, caps.rendererID);
}

uint8_t SystemInfo_get_supportsVertexPrograms()
{
  return GetGraphicsCaps().hasVertexPrograms ? 1 : 0;
}

void Profiler_NotSupported()
{
  // This logs and returns, so a script touching the profiler keeps running. The screenshot call
  // below raises instead, which ends the calling script method unless it catches the exception.
  ErrorString("Profiler is not supported in this build");
}

void Reproduction_CaptureScreenshot()
{
  RaiseEngineException("This method only works with internal development builds.");
}

void ScriptableObject_SetDirty(MonoObject* self)
{
  // Only the check: the player keeps no dirty state.
  ScriptingObjectToObject<MonoBehaviour>(self);
}
