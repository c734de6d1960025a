#pragma once
// The native side of the mesh and raycast colliders' and the character
// controller's script members. Setters rebuild the shape as the colliders'
// own setters do.

#include <cstdint>
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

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
