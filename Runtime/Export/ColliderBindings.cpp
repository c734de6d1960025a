#include "Runtime/Export/ColliderBindings.h"

#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingObjects.h"

namespace
{
MeshCollider& MeshOf(MonoObject* self) { return *ScriptingObjectToObject<MeshCollider>(self); }
RaycastCollider& RaycastOf(MonoObject* self) { return *ScriptingObjectToObject<RaycastCollider>(self); }
CharacterController& ControllerOf(MonoObject* self) { return *ScriptingObjectToObject<CharacterController>(self); }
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

int32_t CharacterController_Move(MonoObject* self, const Vector3f* motion) { return ControllerOf(self).Move(*motion); }
uint8_t CharacterController_SimpleMove(MonoObject* self, const Vector3f* speed) { return ControllerOf(self).SimpleMove(*speed) ? 1 : 0; }
uint8_t CharacterController_get_isGrounded(MonoObject* self) { return ControllerOf(self).IsGrounded() ? 1 : 0; }
void CharacterController_INTERNAL_get_velocity(MonoObject* self, Vector3f* value) { *value = ControllerOf(self).GetVelocity(); }
int32_t CharacterController_get_collisionFlags(MonoObject* self) { return ControllerOf(self).GetCollisionFlags(); }
float CharacterController_get_radius(MonoObject* self) { return ControllerOf(self).GetRadius(); }
void CharacterController_set_radius(MonoObject* self, float value) { ControllerOf(self).SetRadius(value); }
float CharacterController_get_height(MonoObject* self) { return ControllerOf(self).GetHeight(); }
void CharacterController_set_height(MonoObject* self, float value) { ControllerOf(self).SetHeight(value); }
void CharacterController_INTERNAL_get_center(MonoObject* self, Vector3f* value) { *value = ControllerOf(self).GetCenter(); }
void CharacterController_INTERNAL_set_center(MonoObject* self, const Vector3f* value) { ControllerOf(self).SetCenter(*value); }
float CharacterController_get_slopeLimit(MonoObject* self) { return ControllerOf(self).GetSlopeLimit(); }
void CharacterController_set_slopeLimit(MonoObject* self, float value) { ControllerOf(self).SetSlopeLimit(value); }
float CharacterController_get_stepOffset(MonoObject* self) { return ControllerOf(self).GetStepOffset(); }
void CharacterController_set_stepOffset(MonoObject* self, float value) { ControllerOf(self).SetStepOffset(value); }
uint8_t CharacterController_get_detectCollisions(MonoObject* self) { return ControllerOf(self).GetDetectCollisions() ? 1 : 0; }
void CharacterController_set_detectCollisions(MonoObject* self, uint8_t value) { ControllerOf(self).SetDetectCollisions(value != 0); }
