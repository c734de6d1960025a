#include "Runtime/Export/ColliderBindings.h"

#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingObjects.h"

namespace
{
MeshCollider& MeshOf(MonoObject* self) { return *ScriptingObjectToObject<MeshCollider>(self); }
RaycastCollider& RaycastOf(MonoObject* self) { return *ScriptingObjectToObject<RaycastCollider>(self); }
}

MonoObject* MeshCollider_get_sharedMesh(MonoObject* self) { return ObjectToScriptObject(MeshOf(self).GetSharedMesh().Dereference()); }
void MeshCollider_set_sharedMesh(MonoObject* self, MonoObject* value)
{
  MeshOf(self).SetSharedMesh(PPtr<Mesh>(ScriptingOptionalObjectArgument<Mesh>(value)));
}
uint8_t MeshCollider_get_convex(MonoObject* self) { return MeshOf(self).GetConvex() ? 1 : 0; }
void MeshCollider_set_convex(MonoObject* self, uint8_t value) { MeshOf(self).SetConvex(value != 0); }
uint8_t MeshCollider_get_smoothSphereCollisions(MonoObject* self) { return MeshOf(self).GetSmoothSphereCollisions() ? 1 : 0; }
void MeshCollider_set_smoothSphereCollisions(MonoObject* self, uint8_t value) { MeshOf(self).SetSmoothSphereCollisions(value != 0); }
void RaycastCollider_INTERNAL_get_center(MonoObject* self, Vector3f* value) { *value = RaycastOf(self).GetCenter(); }
void RaycastCollider_INTERNAL_set_center(MonoObject* self, const Vector3f* value) { RaycastOf(self).SetCenter(*value); }
float RaycastCollider_get_length(MonoObject* self) { return RaycastOf(self).GetLength(); }
void RaycastCollider_set_length(MonoObject* self, float value) { RaycastOf(self).SetLength(value); }
