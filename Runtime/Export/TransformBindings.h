#pragma once
// The native side of BrimoEngine.Transform: thin forwards to the engine
// Transform, the busiest calls of a game's scripts. Every call resolves the
// wrapper's transform first (a null wrapper or a destroyed transform raises
// NullReferenceException); values cross through the caller's slots and
// nothing allocates except Find's path and the first wrapping of a result.

#include <cstdint>
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

class Transform;

void Transform_INTERNAL_get_position(MonoObject* self, Vector3f* value);
void Transform_INTERNAL_set_position(MonoObject* self, const Vector3f* value);
void Transform_INTERNAL_get_localPosition(MonoObject* self, Vector3f* value);
void Transform_INTERNAL_set_localPosition(MonoObject* self, const Vector3f* value);
void Transform_INTERNAL_get_localEulerAngles(MonoObject* self, Vector3f* value);
void Transform_INTERNAL_set_localEulerAngles(MonoObject* self, const Vector3f* value);
void Transform_INTERNAL_get_rotation(MonoObject* self, Quaternionf* value);
void Transform_INTERNAL_set_rotation(MonoObject* self, const Quaternionf* value);
void Transform_INTERNAL_get_localRotation(MonoObject* self, Quaternionf* value);
void Transform_INTERNAL_set_localRotation(MonoObject* self, const Quaternionf* value);
void Transform_INTERNAL_get_localScale(MonoObject* self, Vector3f* value);
void Transform_INTERNAL_set_localScale(MonoObject* self, const Vector3f* value);
MonoObject* Transform_get_parent(MonoObject* self);
// A null or gone parent makes the transform a root; the world pose stays.
void Transform_set_parent(MonoObject* self, MonoObject* value);
void Transform_INTERNAL_get_worldToLocalMatrix(MonoObject* self, Matrix4x4f* value);
void Transform_INTERNAL_get_localToWorldMatrix(MonoObject* self, Matrix4x4f* value);
// Turns the z axis onto the target; nothing when the target is where the
// transform stands.
void Transform_LookAt(MonoObject* self, const Vector3f* worldPosition, const Vector3f* worldUp);
Vector3f Transform_TransformDirection(MonoObject* self, const Vector3f* direction);
Vector3f Transform_InverseTransformDirection(MonoObject* self, const Vector3f* direction);
Vector3f Transform_TransformPoint(MonoObject* self, const Vector3f* position);
Vector3f Transform_InverseTransformPoint(MonoObject* self, const Vector3f* position);
MonoObject* Transform_get_root(MonoObject* self);
int32_t Transform_get_childCount(MonoObject* self);
void Transform_DetachChildren(MonoObject* self);
MonoObject* Transform_Find(MonoObject* self, MonoString* name);
void Transform_INTERNAL_get_lossyScale(MonoObject* self, Vector3f* value);
// A null or gone other transform raises NullReferenceException.
uint8_t Transform_IsChildOf(MonoObject* self, MonoObject* parent);
// Angles in radians, as passed.
void Transform_RotateAround(MonoObject* self, const Vector3f* axis, float angle);
void Transform_RotateAroundLocal(MonoObject* self, const Vector3f* axis, float angle);
// An index outside the children raises "Transform child out of bounds".
MonoObject* Transform_GetChild(MonoObject* self, int32_t index);
int32_t Transform_GetChildCount(MonoObject* self);

// Makes every child of the transform a root, keeping their world poses.
// Children that refuse (their game object is being destroyed) or whose
// reference names no transform stay; the walk always ends.
void DetachTransformChildren(Transform& transform);
