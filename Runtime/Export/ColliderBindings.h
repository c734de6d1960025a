#pragma once
// The native side of the mesh, raycast and wheel colliders' and the
// character controller's script members. Setters rebuild the shape as the
// colliders' own setters do.

#include <cstdint>
#include "Runtime/Dynamics/JointRecords.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

// The managed WheelHit: the engine's contact, then the collider's wrapper.
struct ScriptingWheelHit
{
  Vector3f point;
  Vector3f normal;
  Vector3f forwardDir;
  Vector3f sidewaysDir;
  float force;
  float forwardSlip;
  float sidewaysSlip;
  MonoObject* collider;
};

MonoObject* MeshCollider_get_sharedMesh(MonoObject* self);
void MeshCollider_set_sharedMesh(MonoObject* self, MonoObject* value);
uint8_t MeshCollider_get_convex(MonoObject* self);
void MeshCollider_set_convex(MonoObject* self, uint8_t value);
uint8_t MeshCollider_get_smoothSphereCollisions(MonoObject* self);
void MeshCollider_set_smoothSphereCollisions(MonoObject* self, uint8_t value);
void RaycastCollider_INTERNAL_get_center(MonoObject* self, Vector3f* value);
void RaycastCollider_INTERNAL_set_center(MonoObject* self, const Vector3f* value);
float RaycastCollider_get_length(MonoObject* self);
void RaycastCollider_set_length(MonoObject* self, float value);
int32_t CharacterController_Move(MonoObject* self, const Vector3f* motion);
uint8_t CharacterController_SimpleMove(MonoObject* self, const Vector3f* speed);
uint8_t CharacterController_get_isGrounded(MonoObject* self);
void CharacterController_INTERNAL_get_velocity(MonoObject* self, Vector3f* value);
int32_t CharacterController_get_collisionFlags(MonoObject* self);
float CharacterController_get_radius(MonoObject* self);
void CharacterController_set_radius(MonoObject* self, float value);
float CharacterController_get_height(MonoObject* self);
void CharacterController_set_height(MonoObject* self, float value);
void CharacterController_INTERNAL_get_center(MonoObject* self, Vector3f* value);
void CharacterController_INTERNAL_set_center(MonoObject* self, const Vector3f* value);
float CharacterController_get_slopeLimit(MonoObject* self);
void CharacterController_set_slopeLimit(MonoObject* self, float value);
float CharacterController_get_stepOffset(MonoObject* self);
void CharacterController_set_stepOffset(MonoObject* self, float value);
uint8_t CharacterController_get_detectCollisions(MonoObject* self);
void CharacterController_set_detectCollisions(MonoObject* self, uint8_t value);
void WheelCollider_INTERNAL_get_center(MonoObject* self, Vector3f* value);
void WheelCollider_INTERNAL_set_center(MonoObject* self, const Vector3f* value);
float WheelCollider_get_radius(MonoObject* self);
void WheelCollider_set_radius(MonoObject* self, float value);
float WheelCollider_get_suspensionDistance(MonoObject* self);
void WheelCollider_set_suspensionDistance(MonoObject* self, float value);
void WheelCollider_INTERNAL_get_suspensionSpring(MonoObject* self, JointSpring* value);
void WheelCollider_INTERNAL_set_suspensionSpring(MonoObject* self, const JointSpring* value);
float WheelCollider_get_mass(MonoObject* self);
void WheelCollider_set_mass(MonoObject* self, float value);
void WheelCollider_INTERNAL_get_forwardFriction(MonoObject* self, WheelFrictionCurve* value);
void WheelCollider_INTERNAL_set_forwardFriction(MonoObject* self, const WheelFrictionCurve* value);
void WheelCollider_INTERNAL_get_sidewaysFriction(MonoObject* self, WheelFrictionCurve* value);
void WheelCollider_INTERNAL_set_sidewaysFriction(MonoObject* self, const WheelFrictionCurve* value);
float WheelCollider_get_motorTorque(MonoObject* self);
void WheelCollider_set_motorTorque(MonoObject* self, float value);
float WheelCollider_get_brakeTorque(MonoObject* self);
void WheelCollider_set_brakeTorque(MonoObject* self, float value);
float WheelCollider_get_steerAngle(MonoObject* self);
void WheelCollider_set_steerAngle(MonoObject* self, float value);
uint8_t WheelCollider_get_isGrounded(MonoObject* self);
float WheelCollider_get_rpm(MonoObject* self);
uint8_t WheelCollider_GetGroundHit(MonoObject* self, ScriptingWheelHit* hit);
