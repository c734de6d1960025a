#pragma once
// Bindings that many managed names share: calls the player answers with a
// constant. Each is registered under every name the tables give it; arguments
// are ignored (the caller cleans them up), and a zero in the integer return
// register reads as 0, false or null for whatever the managed side expects.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

void ScriptingStubNothing();
intptr_t ScriptingStubZero();
uint8_t ScriptingStubFalse();
int32_t ScriptingStubOne();
int32_t ScriptingStubThree();
int32_t ScriptingStubMinusOne();
float ScriptingStubFloatZero();
MonoString* ScriptingStubEmptyString();
