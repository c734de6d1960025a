/*
 * Declares plain functions that managed code calls, so parameter order and widths must agree with
 * the managed declarations: booleans cross as uint8_t, enums as int32_t and text as MonoString
 * pointers. The functions keep no state themselves; related calls meet in the engine's managers,
 * such as the input manager for quitting and the authorization manager for requests and replies.
 */
#pragma once
// The native side of BrimoEngine.Application's player facts (quitting,
// streaming, folders, versions, frame-rate target, log callback, user
// authorization), of LayerMask, PlayerPrefs, the graphics half of SystemInfo,
// the Profiler's setters, Reproduction and ScriptableObject.SetDirty.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

void Application_Quit();
void Application_CancelQuit();
// Ignores the name and reports 1.0.
float Application_GetStreamProgressForLevelByName(MonoString* levelName);
float Application_GetStreamProgressForLevel(int32_t levelIndex);
// Accepts streamed levels as well as those in the build list; the index form covers only indices
// below the level count.
uint8_t Application_CanStreamedLevelBeLoadedByName(MonoString* levelName);
uint8_t Application_CanStreamedLevelBeLoaded(int32_t levelIndex);
uint8_t Application_get_isPlaying();
int32_t Application_get_platform();
uint8_t Application_get_runInBackground();
void Application_set_runInBackground(uint8_t value);
MonoString* Application_get_dataPath();
MonoString* Application_get_streamingAssetsPath();
MonoString* Application_get_persistentDataPath();
MonoString* Application_get_temporaryCachePath();
MonoString* Application_get_srcValue();
MonoString* Application_get_absoluteURL();
// Only writes the script text to the log.
void Application_Internal_ExternalCall(MonoString* script);
MonoString* Application_get_brimoVersion();
int32_t Application_GetBuildBrimoVersion();
int32_t Application_GetNumericBrimoVersion(MonoString* version);
// A mode other than 0, 1 or 2 has no effect.
void Application_CommitSuicide(int32_t mode);
int32_t Application_get_targetFrameRate();
void Application_set_targetFrameRate(int32_t value);
int32_t Application_get_systemLanguage();
// A zero for defined removes the callback. A nonzero threaded lets entries arrive from threads the
// script runtime has not seen, so the managed callback must cope with that.
void Application_SetLogCallbackDefined(uint8_t defined, uint8_t threaded);
int32_t Application_get_internetReachability();
MonoObject* Application_RequestUserAuthorization(int32_t mode);
uint8_t Application_HasUserAuthorization(int32_t mode);
// The remember argument is accepted to match the managed signature but has no effect.
void Application_ReplyToUserAuthorizationRequest(uint8_t reply, uint8_t remember);
int32_t Application_GetUserAuthorizationRequestMode_Internal();

// The forwarder SetLogCallbackDefined installs: the engine assembly's
// Application.CallLogCallback with the entry, when scripting runs.
void ForwardLogToScripts(const char* message, const char* stackTrace, int32_t type);

MonoString* LayerMask_LayerToName(int32_t layer);
int32_t LayerMask_NameToLayer(MonoString* layerName);

// The three setters return 1 on success and 0 when the value was not stored; a null key is treated
// as default text.
uint8_t PlayerPrefs_TrySetInt(MonoString* key, int32_t value);
uint8_t PlayerPrefs_TrySetFloat(MonoString* key, float value);
uint8_t PlayerPrefs_TrySetSetString(MonoString* key, MonoString* value);
int32_t PlayerPrefs_GetInt(MonoString* key, int32_t defaultValue);
float PlayerPrefs_GetFloat(MonoString* key, float defaultValue);
MonoString* PlayerPrefs_GetString(MonoString* key, MonoString* defaultValue);
uint8_t PlayerPrefs_HasKey(MonoString* key);
void PlayerPrefs_DeleteKey(MonoString* key);
void PlayerPrefs_DeleteAll();

int32_t SystemInfo_get_graphicsMemorySize();
MonoString* SystemInfo_get_graphicsDeviceName();
MonoString* SystemInfo_get_graphicsDeviceVendor();
MonoString* SystemInfo_get_graphicsDeviceVersion();
int32_t SystemInfo_get_graphicsDeviceID();
int32_t SystemInfo_get_graphicsDeviceVendorID();
int32_t SystemInfo_get_graphicsShaderLevel();
// Comes from a table keyed by vendor and device id.
int32_t SystemInfo_get_graphicsPixelFillrate();
uint8_t SystemInfo_get_supportsVertexPrograms();

// Takes no arguments and uses none; a call only logs an error.
void Profiler_NotSupported();
void Reproduction_CaptureScreenshot();
// Resolves the wrapper as a check and changes nothing.
void ScriptableObject_SetDirty(MonoObject* self);
