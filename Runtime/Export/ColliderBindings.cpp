#include "Runtime/Export/ColliderBindings.h"

#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingObjects.h"

namespace
{
MeshCollider& MeshOf(MonoObject* self) { return *ScriptingObjectToObject<MeshCollider>(self); }
RaycastCollider& RaycastOf(MonoObject* self) { return *ScriptingObjectToObject<RaycastCollider>(self); }
CharacterController& ControllerOf(MonoObject* self) { return *ScriptingObjectToObject<CharacterController>(self); }
WheelCollider& WheelOf(MonoObject* self) { return *ScriptingObjectToObject<WheelCollider>(self); }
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

void WheelCollider_INTERNAL_get_center(MonoObject* self, Vector3f* value) { *value = WheelOf(self).GetCenter(); }
void WheelCollider_INTERNAL_set_center(MonoObject* self, const Vector3f* value) { WheelOf(self).SetCenter(*value); }
float WheelCollider_get_radius(MonoObject* self) { return WheelOf(self).GetRadius(); }
void WheelCollider_set_radius(MonoObject* self, float value) { WheelOf(self).SetRadius(value); }
float WheelCollider_get_suspensionDistance(MonoObject* self) { return WheelOf(self).GetSuspensionDistance(); }
void WheelCollider_set_suspensionDistance(MonoObject* self, float value) { WheelOf(self).SetSuspensionDistance(value); }
void WheelCollider_INTERNAL_get_suspensionSpring(MonoObject* self, JointSpring* value) { *value = WheelOf(self).GetSuspensionSpring(); }
void WheelCollider_INTERNAL_set_suspensionSpring(MonoObject* self, const JointSpring* value) { WheelOf(self).SetSuspensionSpring(*value); }
float WheelCollider_get_mass(MonoObject* self) { return WheelOf(self).GetMass(); }
void WheelCollider_set_mass(MonoObject* self, float value) { WheelOf(self).SetMass(value); }
void WheelCollider_INTERNAL_get_forwardFriction(MonoObject* self, WheelFrictionCurve* value) { *value = WheelOf(self).GetForwardFriction(); }
void WheelCollider_INTERNAL_set_forwardFriction(MonoObject* self, const WheelFrictionCurve* value)
{
  WheelOf(self).SetForwardFriction(*value);
}
void WheelCollider_INTERNAL_get_sidewaysFriction(MonoObject* self, WheelFrictionCurve* value) { *value = WheelOf(self).GetSidewaysFriction(); }
void WheelCollider_INTERNAL_set_sidewaysFriction(MonoObject* self, const WheelFrictionCurve* value)
{
  WheelOf(self).SetSidewaysFriction(*value);
}
float WheelCollider_get_motorTorque(MonoObject* self) { return WheelOf(self).GetMotorTorque(); }
void WheelCollider_set_motorTorque(MonoObject* self, float value) { WheelOf(self).SetMotorTorque(value); }
float WheelCollider_get_brakeTorque(MonoObject* self) { return WheelOf(self).GetBrakeTorque(); }
void WheelCollider_set_brakeTorque(MonoObject* self, float value) { WheelOf(self).SetBrakeTorque(value); }
float WheelCollider_get_steerAngle(MonoObject* self) { return WheelOf(self).GetSteerAngle(); }
void WheelCollider_set_steerAngle(MonoObject* self, float value) { WheelOf(self).SetSteerAngle(value); }
uint8_t WheelCollider_get_isGrounded(MonoObject* self) { return WheelOf(self).IsGrounded() ? 1 : 0; }
float WheelCollider_get_rpm(MonoObject* self) { return WheelOf(self).GetRpm(); }

// The record may sit inside a managed object, so the wrapper goes in
// through the collector's write barrier.
uint8_t WheelCollider_GetGroundHit(MonoObject* self, ScriptingWheelHit* hit)
{
  WheelHit contact;
  if (!WheelOf(self).GetGroundHit(contact))
    return 0;
  hit->point = contact.point;
  hit->normal = contact.normal;
  hit->forwardDir = contact.forwardDir;
  hit->sidewaysDir = contact.sidewaysDir;
  hit->force = contact.force;
  hit->forwardSlip = contact.forwardSlip;
  hit->sidewaysSlip = contact.sidewaysSlip;
  mono_gc_wbarrier_generic_store(&hit->collider, ObjectToScriptObject(contact.collider));
  return 1;
}
