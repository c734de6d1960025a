#pragma once
// The native side of the mesh and raycast colliders' script properties.
// Setters rebuild the shape as the colliders' own setters do.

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
