/*
 * Property calls on a LOD group, each of which resolves the wrapper and then forwards to one
 * native getter or setter.
 */
#include "Runtime/Export/LODGroupBindings.h"

#include "Runtime/Camera/LODGroup.h"
#include "Runtime/Scripting/ScriptingBindings.h"

namespace
{
// Dereferences without a check, because the resolver raises for a null or destroyed wrapper.
LODGroup& Group(MonoObject* self)
{
  return *ScriptingObjectToObject<LODGroup>(self);
}
}

void LODGroup_INTERNAL_get_localReferencePoint(MonoObject* self, Vector3f* value)
{
  *value = Group(self).GetLocalReferencePoint();
}
void LODGroup_INTERNAL_set_localReferencePoint(MonoObject* self, const Vector3f* value)
{
  Group(self).SetLocalReferencePoint(*value);
}
float LODGroup_get_size(MonoObject* self) { return Group(self).GetSize(); }
void LODGroup_set_size(MonoObject* self, float value) { Group(self).SetSize(value); }
int32_t LODGroup_get_lodCount(MonoObject* self) { return Group(self).GetLODCount(); }
