#pragma once
// The native side of BrimoEngine.Debug's log: one log entry per call, with
// the context object's instance id.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

// Level 0 logs a message, 1 a warning, anything else an error.
void Debug_Internal_Log(int32_t level, MonoString* message, MonoObject* context);
// The mode bits of a level.
int32_t DebugLogLevelToMode(int32_t level);
// The build settings' development-build flag; false before they are loaded.
uint8_t Debug_get_isDebugBuild();
