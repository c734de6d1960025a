#pragma once
// The native side of the scripts' scene queries (BrimoEngine.NavMesh) and of
// their path object (BrimoEngine.NavMeshPath). The queries run on the level's
// NavMesh, the one its NavMeshSettings names; without one, or without a
// runtime mesh, they answer fixed values and never log. Each script query
// crosses every area at cost 1 and lets in the polygons whose flags meet its
// mask.
//
// How the managed object holds its native path, and its corner cache, are
// the bindings' concern: they create the path here and destroy it here.

#include <cstdint>
#include <vector>
#include "Runtime/Math/Vector3.h"
#include "Runtime/NavMesh/NavMeshPath.h"

class NavMesh;

// The level's NavMesh (found or loaded) when it has a runtime mesh, or null.
NavMesh* GetLevelNavMesh();

// Without a level mesh: position = target, normal zero, distance
// |target - source|, no hit, the mask as it was; false.
bool NavMesh_INTERNAL_CALL_Raycast(const Vector3f& source, const Vector3f& target, NavMeshHitInfo& hit, int32_t mask);
// Without a level mesh: position and distance +infinity, normal zero, no hit; false.
bool NavMesh_INTERNAL_CALL_SamplePosition(const Vector3f& source, NavMeshHitInfo& hit, float maxDistance, int32_t mask);
bool NavMesh_INTERNAL_CALL_FindClosestEdge(const Vector3f& source, NavMeshHitInfo& hit, int32_t mask);
// Whether a path of at least one polygon was found; the path is left as it
// was without a level mesh.
bool NavMesh_INTERNAL_CALL_CalculatePathInternal(const Vector3f& source, const Vector3f& target, int32_t mask,
                                                 NavMeshPath& path);

// A new invalid, empty path; null when out of memory.
NavMeshPath* NavMeshPath_CreateNavMeshPath();
// Null is ignored.
void NavMeshPath_DestroyNavMeshPath(NavMeshPath* path);
int32_t NavMeshPath_get_status(const NavMeshPath& path);
// The path's corner points; empty without a level mesh or for an empty path.
std::vector<Vector3f> NavMeshPath_CalculateCornersInternal(const NavMeshPath& path);
