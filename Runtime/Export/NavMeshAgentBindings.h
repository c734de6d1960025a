/*
 * Declares the flat functions through which scripts drive one agent, with the managed wrapper as
 * first parameter throughout. Vectors cross by pointer: the const ones are read as input, the
 * others are storage the caller provides and the call fills. Truth values travel as uint8_t and
 * enumerations as int32_t, so neither depends on the size of a C++ bool or enum. The calls that
 * involve a path also take a managed NavMeshPath, which goes on owning its native record.
 */
#pragma once
// The native side of BrimoEngine.NavMeshAgent. Every call resolves the
// wrapper's agent (a null wrapper or a destroyed agent raises
// NullReferenceException) and forwards to it; an agent outside the crowd
// answers its neutral values and logs the errors NavMeshAgent.h names. Path
// arguments are checked like NavMeshBindings.h's: null or gone raises "(null)".
// Flags from scripts count as true when not zero.

#include <cstdint>
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/NavMesh/NavMeshAgent.h"
#include "Runtime/NavMesh/NavMeshPath.h"

// Answers with a flag, unlike the destination setter below, which takes the same kind of point but
// has no way to report an outcome.
uint8_t NavMeshAgent_SetDestination(MonoObject* self, const Vector3f* target);
void NavMeshAgent_INTERNAL_get_destination(MonoObject* self, Vector3f* value);
void NavMeshAgent_INTERNAL_set_destination(MonoObject* self, const Vector3f* value);
float NavMeshAgent_get_stoppingDistance(MonoObject* self);
void NavMeshAgent_set_stoppingDistance(MonoObject* self, float value);
void NavMeshAgent_INTERNAL_get_velocity(MonoObject* self, Vector3f* value);
void NavMeshAgent_INTERNAL_set_velocity(MonoObject* self, const Vector3f* value);
void NavMeshAgent_INTERNAL_get_nextPosition(MonoObject* self, Vector3f* value);
void NavMeshAgent_INTERNAL_set_nextPosition(MonoObject* self, const Vector3f* value);
void NavMeshAgent_INTERNAL_get_steeringTarget(MonoObject* self, Vector3f* value);
void NavMeshAgent_INTERNAL_get_desiredVelocity(MonoObject* self, Vector3f* value);
float NavMeshAgent_get_remainingDistance(MonoObject* self);
float NavMeshAgent_get_baseOffset(MonoObject* self);
void NavMeshAgent_set_baseOffset(MonoObject* self, float value);
uint8_t NavMeshAgent_get_isOnOffMeshLink(MonoObject* self);
void NavMeshAgent_ActivateCurrentOffMeshLink(MonoObject* self, uint8_t activated);
// The record is returned by value, so the managed declaration must agree with the native struct in
// field order and size.
OffMeshLinkData NavMeshAgent_GetCurrentOffMeshLinkDataInternal(MonoObject* self);
void NavMeshAgent_CompleteOffMeshLink(MonoObject* self);
uint8_t NavMeshAgent_get_autoTraverseOffMeshLink(MonoObject* self);
void NavMeshAgent_set_autoTraverseOffMeshLink(MonoObject* self, uint8_t value);
uint8_t NavMeshAgent_get_autoRepath(MonoObject* self);
void NavMeshAgent_set_autoRepath(MonoObject* self, uint8_t value);
uint8_t NavMeshAgent_get_hasPath(MonoObject* self);
uint8_t NavMeshAgent_get_pathPending(MonoObject* self);
uint8_t NavMeshAgent_get_isPathStale(MonoObject* self);
int32_t NavMeshAgent_get_pathStatus(MonoObject* self);
void NavMeshAgent_INTERNAL_get_pathEndPosition(MonoObject* self, Vector3f* value);
void NavMeshAgent_Move(MonoObject* self, const Vector3f* offset);
void NavMeshAgent_Stop(MonoObject* self, uint8_t stopUpdates);
void NavMeshAgent_Resume(MonoObject* self);
void NavMeshAgent_ResetPath(MonoObject* self);
// The native path belongs to the managed object and is deleted by its finalizer, so an agent must
// not hold on to the pointer after the call.
uint8_t NavMeshAgent_SetPath(MonoObject* self, MonoObject* path);
void NavMeshAgent_CopyPathTo(MonoObject* self, MonoObject* path);
// There are two results: the returned flag and the hit record, which the caller must provide.
uint8_t NavMeshAgent_FindClosestEdge(MonoObject* self, NavMeshHitInfo* hit);
uint8_t NavMeshAgent_Raycast(MonoObject* self, const Vector3f* target, NavMeshHitInfo* hit);
uint8_t NavMeshAgent_CalculatePathInternal(MonoObject* self, const Vector3f* target, MonoObject* path);
uint8_t NavMeshAgent_SamplePathPosition(MonoObject* self, int32_t passableMask, float maxDistance, NavMeshHitInfo* hit);
// Addresses the costs through one agent, while NavMeshBinding_SetLayerCost writes to the game's
// shared layers.
void NavMeshAgent_SetLayerCost(MonoObject* self, int32_t layer, float cost);
float NavMeshAgent_GetLayerCost(MonoObject* self, int32_t layer);
// The mask is signed on this side: all 32 bits set reads as -1 and bit 31 alone as -2147483648, so
// a negative value is no error mark.
int32_t NavMeshAgent_get_walkableMask(MonoObject* self);
void NavMeshAgent_set_walkableMask(MonoObject* self, int32_t value);
float NavMeshAgent_get_speed(MonoObject* self);
void NavMeshAgent_set_speed(MonoObject* self, float value);
float NavMeshAgent_get_angularSpeed(MonoObject* self);
void NavMeshAgent_set_angularSpeed(MonoObject* self, float value);
float NavMeshAgent_get_acceleration(MonoObject* self);
void NavMeshAgent_set_acceleration(MonoObject* self, float value);
uint8_t NavMeshAgent_get_updatePosition(MonoObject* self);
void NavMeshAgent_set_updatePosition(MonoObject* self, uint8_t value);
uint8_t NavMeshAgent_get_updateRotation(MonoObject* self);
void NavMeshAgent_set_updateRotation(MonoObject* self, uint8_t value);
float NavMeshAgent_get_radius(MonoObject* self);
void NavMeshAgent_set_radius(MonoObject* self, float value);
float NavMeshAgent_get_height(MonoObject* self);
void NavMeshAgent_set_height(MonoObject* self, float value);
int32_t NavMeshAgent_get_obstacleAvoidanceType(MonoObject* self);
void NavMeshAgent_set_obstacleAvoidanceType(MonoObject* self, int32_t value);
