/*
 * Declares the free functions behind the script members of the cloth classes. The part of a name
 * before the first underscore is the managed class, and self is that class's script object. Floats
 * and integers cross by value, flags as one byte, vectors through pointers, and arrays or engine
 * objects as Mono pointers. The functions work on the cloth behind self, so calls are tied
 * together by that object and not by anything declared here.
 */
#pragma once
// The native side of the cloth components' script members: the cloth base,
// the interactive and skinned cloths and the cloth renderer. Settings go
// through the cloths' own setters, which log and clamp a value out of range;
// the vertices, normals and coefficients cross as copies. A coefficient
// array of another length than the cloth's is refused with its message.

#include <cstdint>
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

float Cloth_get_bendingStiffness(MonoObject* self);
void Cloth_set_bendingStiffness(MonoObject* self, float value);
float Cloth_get_stretchingStiffness(MonoObject* self);
void Cloth_set_stretchingStiffness(MonoObject* self, float value);
float Cloth_get_damping(MonoObject* self);
void Cloth_set_damping(MonoObject* self, float value);
float Cloth_get_thickness(MonoObject* self);
void Cloth_set_thickness(MonoObject* self, float value);
// The vector is written through the caller's pointer, so no struct has to be returned by value
// across the managed boundary.
void Cloth_INTERNAL_get_externalAcceleration(MonoObject* self, Vector3f* value);
void Cloth_INTERNAL_set_externalAcceleration(MonoObject* self, const Vector3f* value);
void Cloth_INTERNAL_get_randomAcceleration(MonoObject* self, Vector3f* value);
void Cloth_INTERNAL_set_randomAcceleration(MonoObject* self, const Vector3f* value);
// Flags are uint8_t because the size of a C++ bool is left to the implementation, while this
// boundary needs a fixed one-byte width.
uint8_t Cloth_get_useGravity(MonoObject* self);
void Cloth_set_useGravity(MonoObject* self, uint8_t value);
uint8_t Cloth_get_selfCollision(MonoObject* self);
void Cloth_set_selfCollision(MonoObject* self, uint8_t value);
uint8_t Cloth_get_enabled(MonoObject* self);
void Cloth_set_enabled(MonoObject* self, uint8_t value);
// As the array is a copy, a script that writes into it changes its own data and leaves the cloth
// as it was.
MonoArray* Cloth_get_vertices(MonoObject* self);
MonoArray* Cloth_get_normals(MonoObject* self);
MonoObject* InteractiveCloth_get_mesh(MonoObject* self);
void InteractiveCloth_set_mesh(MonoObject* self, MonoObject* value);
float InteractiveCloth_get_friction(MonoObject* self);
void InteractiveCloth_set_friction(MonoObject* self, float value);
float InteractiveCloth_get_density(MonoObject* self);
void InteractiveCloth_set_density(MonoObject* self, float value);
float InteractiveCloth_get_pressure(MonoObject* self);
void InteractiveCloth_set_pressure(MonoObject* self, float value);
float InteractiveCloth_get_collisionResponse(MonoObject* self);
void InteractiveCloth_set_collisionResponse(MonoObject* self, float value);
float InteractiveCloth_get_tearFactor(MonoObject* self);
void InteractiveCloth_set_tearFactor(MonoObject* self, float value);
float InteractiveCloth_get_attachmentTearFactor(MonoObject* self);
void InteractiveCloth_set_attachmentTearFactor(MonoObject* self, float value);
float InteractiveCloth_get_attachmentResponse(MonoObject* self);
void InteractiveCloth_set_attachmentResponse(MonoObject* self, float value);
// This one has a getter and no setter: scripts can read the state but cannot set it through these
// functions.
uint8_t InteractiveCloth_get_isTeared(MonoObject* self);
void InteractiveCloth_AddForceAtPosition(MonoObject* self, const Vector3f* force, const Vector3f* position, float radius,
                                         int32_t mode);
// The two flags have the same type, so swapping tearable and twoWayInteraction at a call compiles
// without complaint. Keep the order in step with the managed declaration.
void InteractiveCloth_AttachToCollider(MonoObject* self, MonoObject* collider, uint8_t tearable, uint8_t twoWayInteraction);
void InteractiveCloth_DetachFromCollider(MonoObject* self, MonoObject* collider);
// Editing the returned array has no effect on the cloth until it is handed back to the setter, at
// the same length.
MonoArray* SkinnedCloth_get_coefficients(MonoObject* self);
void SkinnedCloth_set_coefficients(MonoObject* self, MonoArray* value);
float SkinnedCloth_get_worldVelocityScale(MonoObject* self);
void SkinnedCloth_set_worldVelocityScale(MonoObject* self, float value);
float SkinnedCloth_get_worldAccelerationScale(MonoObject* self);
void SkinnedCloth_set_worldAccelerationScale(MonoObject* self, float value);
void SkinnedCloth_SetEnabledFading(MonoObject* self, uint8_t enabled, float interpolationTime);
uint8_t ClothRenderer_get_pauseWhenNotVisible(MonoObject* self);
void ClothRenderer_set_pauseWhenNotVisible(MonoObject* self, uint8_t value);
