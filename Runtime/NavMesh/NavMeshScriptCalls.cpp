/*
 * Answers script calls about the level's navigation mesh. Each query looks the mesh up afresh
 * through GetLevelNavMesh, turns the script's mask into a filter and hands the work to NavMesh;
 * without a usable mesh it gives a fixed answer. Path objects are made and destroyed here, and the
 * corner call reads a path that an earlier calculation filled.
 */
#include "Runtime/NavMesh/NavMeshScriptCalls.h"

#include <new>
#include "Runtime/NavMesh/NavMesh.h"
#include "Runtime/NavMesh/NavMeshSettings.h"

using namespace BrimoDetour;

namespace
{
dtQueryFilter ScriptFilter(int32_t mask)
{
  dtQueryFilter filter;
  // The signed script mask is taken bit for bit, so -1 sets all 32 include bits.
  filter.InitWithIncludeFlags(uint32_t(mask));
  return filter;
}
}

NavMesh* GetLevelNavMesh()
{
  const NavMeshSettings* settings = GetNavMeshSettingsPtr();
  NavMesh* navMesh = settings != nullptr ? settings->GetNavMesh().Dereference() : nullptr;
  // An asset that failed to build answers as no asset does.
  return navMesh != nullptr && navMesh->GetNavMeshQuery() != nullptr ? navMesh : nullptr;
}

bool NavMesh_INTERNAL_CALL_Raycast(const Vector3f& source, const Vector3f& target, NavMeshHitInfo& hit, int32_t mask)
{
  if (const NavMesh* navMesh = GetLevelNavMesh())
    return navMesh->Raycast(source, target, hit, ScriptFilter(mask));
  // The mask is left as the script passed it in.
  hit.position = target;
  hit.normal = Vector3f(0, 0, 0);
  hit.distance = Magnitude(target - source);
  hit.hit = 0;
  return false;
}

bool NavMesh_INTERNAL_CALL_SamplePosition(const Vector3f& source, NavMeshHitInfo& hit, float maxDistance, int32_t mask)
{
  if (const NavMesh* navMesh = GetLevelNavMesh())
    return navMesh->SamplePosition(source, hit, ScriptFilter(mask), maxDistance);
  hit.SetNothingFound();
  return false;
}

bool NavMesh_INTERNAL_CALL_FindClosestEdge(const Vector3f& source, NavMeshHitInfo& hit, int32_t mask)
{
  if (const NavMesh* navMesh = GetLevelNavMesh())
    return navMesh->DistanceToEdge(source, hit, ScriptFilter(mask));
  hit.SetNothingFound();
  return false;
}

bool NavMesh_INTERNAL_CALL_CalculatePathInternal(const Vector3f& source, const Vector3f& target, int32_t mask,
                                                 NavMeshPath& path)
{
  const NavMesh* navMesh = GetLevelNavMesh();
  // A result of 0 or less counts as failure, and the && keeps a null mesh from being used.
  return navMesh != nullptr && navMesh->CalculatePolygonPath(source, target, ScriptFilter(mask), path) > 0;
}

NavMeshPath* NavMeshPath_CreateNavMeshPath()
{
  // A plain new would throw when memory runs out; nothrow gives null, which the caller has to
  // check.
  return new (std::nothrow) NavMeshPath();
}

void NavMeshPath_DestroyNavMeshPath(NavMeshPath* path)
{
  delete path;
}

int32_t NavMeshPath_get_status(const NavMeshPath& path)
{
  return path.status;
}

std::vector<Vector3f> NavMeshPath_CalculateCornersInternal(const NavMeshPath& path)
{
  const NavMesh* navMesh = GetLevelNavMesh();
  if (navMesh == nullptr || path.polygonCount <= 0)
    return {};
  // Room for a corner per polygon and the two ends.
  std::vector<Vector3f> corners(size_t(path.polygonCount) + 2);
  // The buffer is cut to the count returned: 3 polygons give room for 5 corners, and a count of 2
  // leaves 2.
  corners.resize(size_t(navMesh->CalculatePathCorners(path, corners.data(), int32_t(corners.size()))));
  return corners;
}
