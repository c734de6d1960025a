#pragma once
// The native side of BrimoEngine.LODGroup. Calls resolve the wrapper's group
// (a null wrapper or a destroyed group raises NullReferenceException);
// changing the reference point or the size re-registers a registered group.

#include <cstdint>
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

void LODGroup_INTERNAL_get_localReferencePoint(MonoObject* self, Vector3f* value);
void LODGroup_INTERNAL_set_localReferencePoint(MonoObject* self, const Vector3f* value);
float LODGroup_get_size(MonoObject* self);
void LODGroup_set_size(MonoObject* self, float value);
int32_t LODGroup_get_lodCount(MonoObject* self);
