#pragma once
// The native side of the managed AnimationCurve: its constructor makes the
// native curve it holds, its finalizer frees it. The curve transfers of
// script fields are installed with the bindings (InstallEngineBindings).

#include "Runtime/Mono/MonoTypes.h"

void AnimationCurve_Init(MonoObject* self);
void AnimationCurve_Cleanup(MonoObject* self);
// Gives the scripting host the transfers of AnimationCurve script fields.
void InstallScriptCurveTransfers();
