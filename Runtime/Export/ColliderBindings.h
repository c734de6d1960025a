/*
 * Declares the functions that back the script members of these physics classes, together with the
 * managed layout of a wheel contact. The first parameter is the script wrapper of the object, and
 * the part of the name before the first underscore is its managed class. Small values are returned
 * directly, while vectors, bounds, springs, curves and hit records travel through pointers to
 * memory the caller owns. The two hit queries return a flag and fill their record when there is a
 * hit. Signatures and record fields must match the managed declarations, as both sides read the
 * same memory.
 */
#pragma once
// The native side of the colliders', the physic material's and the
// character controller's script members. Setters rebuild the shape as the
// colliders' own setters do. Materials and meshes cross as instance ids: a
// reference to an object of another class reads back null.

#include <cstdint>
#include "Runtime/Export/PhysicsBindings.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Dynamics/JointRecords.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

// The managed WheelHit: the engine's contact, then the collider's wrapper.
struct ScriptingWheelHit
{
  // Field order and sizes are a contract with the managed struct. With Vector3f as three 4-byte
  // floats, the four vectors start at bytes 0, 12, 24 and 36 and the three floats at 48, 52 and
  // 56, so the numbers end at byte 60. Adding or moving a field on one side alone would shift what
  // the other side reads.
  Vector3f point;
  Vector3f normal;
  Vector3f forwardDir;
  Vector3f sidewaysDir;
  float force;
  float forwardSlip;
  float sidewaysSlip;
  // A managed reference, so it must be written through the write barrier and not by plain
  // assignment. Its pointer alignment puts it at byte 64 in a 64-bit process, after four bytes of
  // padding, and at byte 60 in a 32-bit one.
  MonoObject* collider;
};

uint8_t Collider_get_enabled(MonoObject* self);
void Collider_set_enabled(MonoObject* self, uint8_t value);
MonoObject* Collider_get_attachedRigidbody(MonoObject* self);
uint8_t Collider_get_isTrigger(MonoObject* self);
void Collider_set_isTrigger(MonoObject* self, uint8_t value);
// This getter can create an object: the first read may make the collider's own copy. Use
// Collider_get_sharedMaterial to look at the material without asking for a copy.
MonoObject* Collider_get_material(MonoObject* self);
void Collider_set_material(MonoObject* self, MonoObject* value);
MonoObject* Collider_get_sharedMaterial(MonoObject* self);
// AABB is the engine's own type and is written straight into the script's memory, so the managed
// bounds struct has to have the same layout.
void Collider_INTERNAL_get_bounds(MonoObject* self, AABB* value);
// The result carries the point alone. The squared distance that the native query works out is not
// passed on.
void Collider_ClosestPointOnBounds(MonoObject* self, const Vector3f* position, Vector3f* result);
// Returns 1 on a hit and 0 on a miss. On a hit the record's collider is self, the very wrapper
// passed in.
uint8_t Collider_Internal_Raycast(MonoObject* self, const Ray* ray, ScriptingRaycastHit* hitInfo, float distance);
void BoxCollider_INTERNAL_get_center(MonoObject* self, Vector3f* value);
void BoxCollider_INTERNAL_set_center(MonoObject* self, const Vector3f* value);
void BoxCollider_INTERNAL_get_size(MonoObject* self, Vector3f* value);
void BoxCollider_INTERNAL_set_size(MonoObject* self, const Vector3f* value);
void SphereCollider_INTERNAL_get_center(MonoObject* self, Vector3f* value);
void SphereCollider_INTERNAL_set_center(MonoObject* self, const Vector3f* value);
float SphereCollider_get_radius(MonoObject* self);
void SphereCollider_set_radius(MonoObject* self, float value);
void CapsuleCollider_INTERNAL_get_center(MonoObject* self, Vector3f* value);
void CapsuleCollider_INTERNAL_set_center(MonoObject* self, const Vector3f* value);
float CapsuleCollider_get_radius(MonoObject* self);
void CapsuleCollider_set_radius(MonoObject* self, float value);
float CapsuleCollider_get_height(MonoObject* self);
void CapsuleCollider_set_height(MonoObject* self, float value);
int32_t CapsuleCollider_get_direction(MonoObject* self);
void CapsuleCollider_set_direction(MonoObject* self, int32_t value);
// Takes a wrapper that has no native material yet and gives it one with this name. The material
// members below need that native object to exist.
void PhysicMaterial_Internal_CreateDynamicsMaterial(MonoObject* self, MonoString* name);
float PhysicMaterial_get_dynamicFriction(MonoObject* self);
void PhysicMaterial_set_dynamicFriction(MonoObject* self, float value);
float PhysicMaterial_get_staticFriction(MonoObject* self);
void PhysicMaterial_set_staticFriction(MonoObject* self, float value);
float PhysicMaterial_get_bounciness(MonoObject* self);
void PhysicMaterial_set_bounciness(MonoObject* self, float value);
void PhysicMaterial_INTERNAL_get_frictionDirection2(MonoObject* self, Vector3f* value);
void PhysicMaterial_INTERNAL_set_frictionDirection2(MonoObject* self, const Vector3f* value);
float PhysicMaterial_get_dynamicFriction2(MonoObject* self);
void PhysicMaterial_set_dynamicFriction2(MonoObject* self, float value);
float PhysicMaterial_get_staticFriction2(MonoObject* self);
void PhysicMaterial_set_staticFriction2(MonoObject* self, float value);
int32_t PhysicMaterial_get_frictionCombine(MonoObject* self);
void PhysicMaterial_set_frictionCombine(MonoObject* self, int32_t value);
int32_t PhysicMaterial_get_bounceCombine(MonoObject* self);
void PhysicMaterial_set_bounceCombine(MonoObject* self, int32_t value);
MonoObject* MeshCollider_get_sharedMesh(MonoObject* self);
// The mesh is handed on by instance id, so a wrong class of object is not reported by this call
// and shows up when the mesh is read back.
void MeshCollider_set_sharedMesh(MonoObject* self, MonoObject* value);
uint8_t MeshCollider_get_convex(MonoObject* self);
void MeshCollider_set_convex(MonoObject* self, uint8_t value);
uint8_t MeshCollider_get_smoothSphereCollisions(MonoObject* self);
void MeshCollider_set_smoothSphereCollisions(MonoObject* self, uint8_t value);
void RaycastCollider_INTERNAL_get_center(MonoObject* self, Vector3f* value);
void RaycastCollider_INTERNAL_set_center(MonoObject* self, const Vector3f* value);
float RaycastCollider_get_length(MonoObject* self);
void RaycastCollider_set_length(MonoObject* self, float value);
// Move answers with an integer and SimpleMove with a flag, so the two return values are not
// interchangeable.
int32_t CharacterController_Move(MonoObject* self, const Vector3f* motion);
uint8_t CharacterController_SimpleMove(MonoObject* self, const Vector3f* speed);
uint8_t CharacterController_get_isGrounded(MonoObject* self);
// Velocity, the grounded state and the collision flags have no setters here: they are read from
// the controller and cannot be assigned by a script.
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
// JointSpring is shared with the native wheel code and copied whole in both directions, so a
// change to its fields also changes what the managed struct must look like.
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
// Returns 0 and leaves the record untouched when the wheel has no contact. On 1 the whole record
// is filled, with the collider given as its script wrapper.
uint8_t WheelCollider_GetGroundHit(MonoObject* self, ScriptingWheelHit* hit);
