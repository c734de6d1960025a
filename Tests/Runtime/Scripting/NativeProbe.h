#pragma once
// Test bindings: a plain call, and one that raises each kind of managed
// exception while guards with destructors are alive on the native stack.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

int32_t NativeProbe_Add(int32_t a, int32_t b);
// kind 0 NullReferenceException, 1 BrimoException, 2 ArgumentException,
// 3 a std::runtime_error, 4 a failed allocation, 6 a named core-library
// exception, 7 a System exception; anything else returns.
void NativeProbe_RaiseWhileHolding(int32_t kind);
// Guards constructed and not yet destroyed.
int32_t NativeProbe_get_liveGuards();
// The tag number of a defined tag; raises the engine exception otherwise.
int32_t NativeProbe_TagOf(MonoString* name);
// Raises the engine exception with a message of length 'x' characters.
void NativeProbe_RaiseEngineMessage(int32_t length);
// Whether the binding runs in the runtime's normal state: entering that state
// again changes nothing. Also true on a runtime without blocking transitions.
uint8_t NativeProbe_get_runsInRuntimeNormalState();
// Destroys the engine object behind a wrapper at once (a script's DestroyImmediate).
void NativeProbe_DestroyImmediate(MonoObject* target);
