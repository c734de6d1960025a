#pragma once
// The native side of the scripts' navigation API: BrimoEngine.NavMesh (queries
// on the level's navigation mesh, the game's layer costs), OffMeshLink and
// OffMeshLinkData (link components), NavMeshPath (a path a script owns) and
// NavMeshAgent (one agent of the crowd).
//
// The queries answer fixed values when the level has no mesh and never log
// then (NavMeshScriptCalls.h). A managed NavMeshPath holds its native path in
// m_Ptr, made by its constructor and deleted by its finalizer; a path argument
// that is null or whose path is gone raises NullReferenceException "(null)",
// never reads freed memory. A null or destroyed link or agent raises
// NullReferenceException too. An agent outside the crowd logs its operation's
// error and answers a neutral value (NavMeshAgent.h).

#include <cstdint>
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/NavMesh/NavMeshAgent.h"
#include "Runtime/NavMesh/NavMeshPath.h"

// The native path of a managed NavMeshPath argument (raises as above).
NavMeshPath& ScriptingNavMeshPathArgument(MonoObject* path);

MonoObject* OffMeshLinkData_GetOffMeshLinkInternal(int32_t instanceID);
uint8_t NavMeshBinding_Raycast(const Vector3f* source, const Vector3f* target, NavMeshHitInfo* hit, int32_t mask);
uint8_t NavMeshBinding_CalculatePathInternal(const Vector3f* source, const Vector3f* target, int32_t mask, MonoObject* path);
uint8_t NavMeshBinding_FindClosestEdge(const Vector3f* source, NavMeshHitInfo* hit, int32_t mask);
uint8_t NavMeshBinding_SamplePosition(const Vector3f* source, NavMeshHitInfo* hit, float maxDistance, int32_t mask);
// Layers outside 0 to 31 log "Index out of bounds" (the getter answers 0);
// before the layers are loaded the setter does nothing and the getter answers 0.
void NavMeshBinding_SetLayerCost(int32_t layer, float cost);
float NavMeshBinding_GetLayerCost(int32_t layer);
// -1 when no layer has the name (or before the layers are loaded).
int32_t NavMeshBinding_GetNavMeshLayerFromName(MonoString* name);

uint8_t OffMeshLink_get_activated(MonoObject* self);
void OffMeshLink_set_activated(MonoObject* self, uint8_t value);
uint8_t OffMeshLink_get_occupied(MonoObject* self);
float OffMeshLink_get_costOverride(MonoObject* self);
void OffMeshLink_set_costOverride(MonoObject* self, float value);

void NavMeshPathBinding_ctor(MonoObject* self);
// From the finalizer thread.
void NavMeshPathBinding_DestroyNavMeshPath(MonoObject* self);
// A new Vector3 array, empty without a level mesh or for an empty path.
MonoArray* NavMeshPathBinding_CalculateCornersInternal(MonoObject* self);
int32_t NavMeshPathBinding_get_status(MonoObject* self);
