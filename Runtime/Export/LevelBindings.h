#pragma once
// The native side of the scripts' level API: BrimoEngine.Application's level
// loads and level facts, Object.DontDestroyOnLoad and
// Resources.UnloadUnusedAssets; and the managed AsyncOperation's own calls.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

class AsyncOperation;

// The managed wrapper (of klass, AsyncOperation when null) standing for the
// operation; it takes over the caller's reference. Null (the reference
// released) when no wrapper can be made.
MonoObject* WrapAsyncOperation(AsyncOperation* operation, MonoClass* klass = nullptr);
void AsyncOperation_InternalDestroy(MonoObject* self);
uint8_t AsyncOperation_get_isDone(MonoObject* self);
float AsyncOperation_get_progress(MonoObject* self);
int32_t AsyncOperation_get_priority(MonoObject* self);
void AsyncOperation_set_priority(MonoObject* self, int32_t value);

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
