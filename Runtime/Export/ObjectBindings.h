#pragma once
// The native side of BrimoEngine.Object and BrimoEngine.Behaviour: names and
// hide flags, clones and instances, immediate destruction and the text of the
// engine object behind a wrapper, and a behaviour's switch. A null wrapper or
// a gone object raises NullReferenceException, except in DestroyImmediate
// (does nothing) and ToString ("null").

#include <cstdint>
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

MonoString* Object_get_name(MonoObject* self);
void Object_set_name(MonoObject* self, MonoString* value);
int32_t Object_get_hideFlags(MonoObject* self);
void Object_set_hideFlags(MonoObject* self, int32_t value);
MonoObject* Object_Internal_CloneSingle(MonoObject* data);
MonoObject* Object_Internal_InstantiateSingle(MonoObject* data, const Vector3f* position, const Quaternionf* rotation);
// The flag is not looked at: assets are destroyed like scene objects.
void Object_DestroyImmediate(MonoObject* object, uint8_t allowDestroyingAssets);
MonoString* Object_ToString(MonoObject* object);

uint8_t Behaviour_get_enabled(MonoObject* self);
void Behaviour_set_enabled(MonoObject* self, uint8_t value);
