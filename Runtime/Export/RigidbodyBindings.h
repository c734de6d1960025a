/*
 * Declares the flat functions through which scripts reach a rigid body and a constant force, each
 * taking the script wrapper as its first argument. Getters and setters mostly come in pairs over
 * one native property, while the force, motion and sleep calls act on the body directly. Structs
 * are passed by address, flags as uint8_t and modes as int32_t, so the signatures must stay in
 * step with the script-side declarations. The sweeps share their hit struct with the other physics
 * bindings.
 */
#pragma once
// The native side of the rigid body's and the constant force's script
// members. Every member raises NullReferenceException for a null or gone
// wrapper, except that the sweeps answer a too-short direction first.

#include <cstdint>
#include "Runtime/Export/PhysicsBindings.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

// In the struct getters value is the output and must point at writable storage; in the setters it
// is const and is only read. The pointer is not checked in either case.
void Rigidbody_INTERNAL_get_velocity(MonoObject* self, Vector3f* value);
void Rigidbody_INTERNAL_set_velocity(MonoObject* self, const Vector3f* value);
void Rigidbody_INTERNAL_get_angularVelocity(MonoObject* self, Vector3f* value);
void Rigidbody_INTERNAL_set_angularVelocity(MonoObject* self, const Vector3f* value);
float Rigidbody_get_drag(MonoObject* self);
void Rigidbody_set_drag(MonoObject* self, float value);
float Rigidbody_get_angularDrag(MonoObject* self);
void Rigidbody_set_angularDrag(MonoObject* self, float value);
float Rigidbody_get_mass(MonoObject* self);
void Rigidbody_set_mass(MonoObject* self, float value);
void Rigidbody_SetDensity(MonoObject* self, float density);
// Flags are returned as 1 or 0, and a setter takes any non-zero byte as true.
uint8_t Rigidbody_get_useGravity(MonoObject* self);
void Rigidbody_set_useGravity(MonoObject* self, uint8_t value);
uint8_t Rigidbody_get_isKinematic(MonoObject* self);
void Rigidbody_set_isKinematic(MonoObject* self, uint8_t value);
uint8_t Rigidbody_get_freezeRotation(MonoObject* self);
void Rigidbody_set_freezeRotation(MonoObject* self, uint8_t value);
// Passed as a raw integer both ways, so a caller that wants to change one constraint has to read
// the value, alter it and write the whole of it back.
int32_t Rigidbody_get_constraints(MonoObject* self);
void Rigidbody_set_constraints(MonoObject* self, int32_t value);
int32_t Rigidbody_get_collisionDetectionMode(MonoObject* self);
void Rigidbody_set_collisionDetectionMode(MonoObject* self, int32_t value);
// The relative and plain versions have the same signature, so the compiler will not notice if one
// is bound in place of the other.
void Rigidbody_AddForce(MonoObject* self, const Vector3f* force, int32_t mode);
void Rigidbody_AddRelativeForce(MonoObject* self, const Vector3f* force, int32_t mode);
void Rigidbody_AddTorque(MonoObject* self, const Vector3f* torque, int32_t mode);
void Rigidbody_AddRelativeTorque(MonoObject* self, const Vector3f* torque, int32_t mode);
void Rigidbody_AddForceAtPosition(MonoObject* self, const Vector3f* force, const Vector3f* position, int32_t mode);
// The explosion's position is passed by address but its force, radius and upwards modifier by
// value; the order of the floats matters, as they are all of one type.
void Rigidbody_AddExplosionForce(MonoObject* self, float explosionForce, const Vector3f* explosionPosition, float explosionRadius,
                                 float upwardsModifier, int32_t mode);
// Fills in the point alone; the distance to it is not reported.
void Rigidbody_ClosestPointOnBounds(MonoObject* self, const Vector3f* position, Vector3f* result);
void Rigidbody_GetPointVelocity(MonoObject* self, const Vector3f* worldPoint, Vector3f* result);
void Rigidbody_GetRelativePointVelocity(MonoObject* self, const Vector3f* relativePoint, Vector3f* result);
void Rigidbody_INTERNAL_get_centerOfMass(MonoObject* self, Vector3f* value);
void Rigidbody_INTERNAL_set_centerOfMass(MonoObject* self, const Vector3f* value);
// Read-only, whereas the centre of mass above can also be set.
void Rigidbody_INTERNAL_get_worldCenterOfMass(MonoObject* self, Vector3f* value);
void Rigidbody_INTERNAL_get_inertiaTensorRotation(MonoObject* self, Quaternionf* value);
void Rigidbody_INTERNAL_set_inertiaTensorRotation(MonoObject* self, const Quaternionf* value);
void Rigidbody_INTERNAL_get_inertiaTensor(MonoObject* self, Vector3f* value);
void Rigidbody_INTERNAL_set_inertiaTensor(MonoObject* self, const Vector3f* value);
uint8_t Rigidbody_get_detectCollisions(MonoObject* self);
void Rigidbody_set_detectCollisions(MonoObject* self, uint8_t value);
uint8_t Rigidbody_get_useConeFriction(MonoObject* self);
void Rigidbody_set_useConeFriction(MonoObject* self, uint8_t value);
void Rigidbody_INTERNAL_get_position(MonoObject* self, Vector3f* value);
void Rigidbody_INTERNAL_set_position(MonoObject* self, const Vector3f* value);
void Rigidbody_INTERNAL_get_rotation(MonoObject* self, Quaternionf* value);
void Rigidbody_INTERNAL_set_rotation(MonoObject* self, const Quaternionf* value);
void Rigidbody_MovePosition(MonoObject* self, const Vector3f* position);
void Rigidbody_MoveRotation(MonoObject* self, const Quaternionf* rotation);
int32_t Rigidbody_get_interpolation(MonoObject* self);
// Just the low eight bits of value reach the body, so keep it within 0 to 255.
void Rigidbody_set_interpolation(MonoObject* self, int32_t value);
void Rigidbody_Sleep(MonoObject* self);
uint8_t Rigidbody_IsSleeping(MonoObject* self);
void Rigidbody_WakeUp(MonoObject* self);
int32_t Rigidbody_get_solverIterationCount(MonoObject* self);
void Rigidbody_set_solverIterationCount(MonoObject* self, int32_t value);
float Rigidbody_get_sleepVelocity(MonoObject* self);
void Rigidbody_set_sleepVelocity(MonoObject* self, float value);
float Rigidbody_get_sleepAngularVelocity(MonoObject* self);
void Rigidbody_set_sleepAngularVelocity(MonoObject* self, float value);
float Rigidbody_get_maxAngularVelocity(MonoObject* self);
void Rigidbody_set_maxAngularVelocity(MonoObject* self, float value);
// Returns 1 with hitInfo filled in, or 0 with its collider cleared. hitInfo is written to even
// when nothing is hit, so it must always point at a real struct. The direction may have any length
// that can be normalised.
uint8_t Rigidbody_SweepTest(MonoObject* self, const Vector3f* direction, ScriptingRaycastHit* hitInfo, float distance);
// Gives an empty array, not null, for a direction that is too short.
MonoArray* Rigidbody_SweepTestAll(MonoObject* self, const Vector3f* direction, float distance);
// Four vectors, force and torque each in a plain and a relative form, are stored separately, so
// setting one leaves the other three as they were.
void ConstantForce_INTERNAL_get_force(MonoObject* self, Vector3f* value);
void ConstantForce_INTERNAL_set_force(MonoObject* self, const Vector3f* value);
void ConstantForce_INTERNAL_get_relativeForce(MonoObject* self, Vector3f* value);
void ConstantForce_INTERNAL_set_relativeForce(MonoObject* self, const Vector3f* value);
void ConstantForce_INTERNAL_get_torque(MonoObject* self, Vector3f* value);
void ConstantForce_INTERNAL_set_torque(MonoObject* self, const Vector3f* value);
void ConstantForce_INTERNAL_get_relativeTorque(MonoObject* self, Vector3f* value);
void ConstantForce_INTERNAL_set_relativeTorque(MonoObject* self, const Vector3f* value);
