#pragma once
// The native side of the scripts' level API: BrimoEngine.Application's level
// loads and level facts, Object.DontDestroyOnLoad and
// Resources.UnloadUnusedAssets.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

MonoObject* Application_LoadLevelAsync(MonoString* levelName, int32_t index, uint8_t additive,
                                       uint8_t mustCompleteNextFrame);
int32_t Application_get_loadedLevel();
MonoString* Application_get_loadedLevelName();
uint8_t Application_get_isLoadingLevel();
int32_t Application_get_levelCount();
int32_t Application_get_backgroundLoadingPriority();
void Application_set_backgroundLoadingPriority(int32_t priority);
void Object_DontDestroyOnLoad(MonoObject* target);
MonoObject* Resources_UnloadUnusedAssets();
