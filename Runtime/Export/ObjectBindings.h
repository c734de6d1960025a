#pragma once
// The native side of BrimoEngine.Object: names and hide flags of the engine
// object behind a wrapper. A null wrapper or a gone object raises
// NullReferenceException.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

MonoString* Object_get_name(MonoObject* self);
void Object_set_name(MonoObject* self, MonoString* value);
int32_t Object_get_hideFlags(MonoObject* self);
void Object_set_hideFlags(MonoObject* self, int32_t value);
