/*
 * Builds a runtime Detour mesh and a query from the baked bytes in m_MeshData, and answers scene
 * questions on them. Reading an asset or calling SetMeshData clears m_CreatedFromCurrentData;
 * Create sets it again, and CreateIfStale compares nothing else. The scene queries snap a given
 * point to a nearby polygon before they search, and all share the one m_NavMeshQuery.
 * HeightMeshQuery works apart from this: it weighs detail-mesh height against terrain height,
 * reaching terrains through one global provider pointer.
 */
#include "Runtime/NavMesh/NavMesh.h"

#include <cmath>
#include <limits>
#include "External/Recast/Detour/DetourCommon.h"
#include "External/Recast/Detour/DetourEndian.h"
#include "Runtime/NavMesh/NavMeshLayers.h"
#include "Runtime/NavMesh/NavMeshSettings.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/BaseClasses/ClassIDs.h"

using namespace BrimoDetour;

namespace
{
// Borrowed, and read again on each terrain lookup, so it has to be replaced or set to null before
// the object behind it is destroyed.
const NavMeshTerrainHeights* gTerrainHeights = nullptr;
// Size of the node pool handed to the query's init. It bounds how many nodes one search can hold,
// and so how far a search can spread.
constexpr int kQueryNodes = 2048;
// CalculatePolygonPath passes this to a single update call, so the sliced search runs to its end
// or to this bound within that call.
constexpr int kPathSearchIterations = 65535;
}

void SetNavMeshTerrainHeights(const NavMeshTerrainHeights* heights)
{
  gTerrainHeights = heights;
}

const NavMeshTerrainHeights* GetNavMeshTerrainHeights()
{
  return gTerrainHeights;
}

// --- HeightMeshQuery -----------------------------------------------------------

void HeightMeshQuery::Init(const dtNavMeshQuery* query, const HeightmapDataVector* heightmaps, float maxClimb)
{
  // Both pointers are borrowed and must stay valid for as long as GetHeight is called.
  m_Query = query;
  m_Heightmaps = heightmaps;
  m_Raise = maxClimb * 1.05f;
}

dtStatus HeightMeshQuery::GetHeight(dtPolyRef ref, const float* pos, float* height) const
{
  // Only the probe is raised, not the answer. With pos y 10 and a raise of 0.42 the probe is at
  // 10.42; a mesh height of 10.1 is 0.32 away and a terrain height of 10.3 is 0.12 away, so 10.3
  // is returned.
  const float probe[3] = {pos[0], pos[1] + m_Raise, pos[2]};
  float meshHeight = 0, terrainHeight = 0;
  const bool mesh = MeshHeight(ref, probe, &meshHeight);
  const bool terrain = TerrainHeight(probe, &terrainHeight);
  // The height is written on failure too, so a caller that ignores the status keeps the y it
  // passed in.
  if (!mesh && !terrain)
  {
    *height = pos[1];
    return DT_FAILURE;
  }
  if (mesh && terrain)
    *height = std::fabs(probe[1] - meshHeight) < std::fabs(probe[1] - terrainHeight) ? meshHeight : terrainHeight;
  else
    *height = mesh ? meshHeight : terrainHeight;
  return DT_SUCCESS;
}

bool HeightMeshQuery::MeshHeight(dtPolyRef ref, const float* probe, float* height) const
{
  // Without an Init, or with a null query, there is no mesh to ask and only terrain can answer.
  const dtNavMesh* nav = m_Query != nullptr ? m_Query->getAttachedNavMesh() : nullptr;
  const dtMeshTile* tile = nullptr;
  const dtPoly* poly = nullptr;
  if (nav == nullptr || dtStatusFailed(nav->getTileAndPolyByRef(ref, &tile, &poly)))
    return false;

  if (poly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION)
  {
    // Along the connection by how far the probe is from either end.
    const float* a = &tile->verts[poly->verts[0] * 3];
    const float* b = &tile->verts[poly->verts[1] * 3];
    const float da = std::sqrt(dtVdistSqr(probe, a));
    const float db = std::sqrt(dtVdistSqr(probe, b));
    // With ends at heights 0 and 4 and distances 1 and 3, the height is 0 + 4 * 1 / 4 = 1. The sum
    // is zero only when the probe and both ends coincide, where the division would give NaN.
    const float sum = da + db;
    *height = sum > 0 ? a[1] + (b[1] - a[1]) * da / sum : a[1];
    return true;
  }

  // A loaded tile's detail ranges were checked when it was added.
  const uint32_t ip = uint32_t(poly - tile->polys);
  // Detail meshes run parallel to the tile's polygons, so the polygon's position in its array is
  // also its detail index. A polygon past the end of the detail array has no height here.
  if (ip >= uint32_t(tile->header->detailMeshCount))
    return false;
  const dtPolyDetail& pd = tile->detailMeshes[ip];
  float best = std::numeric_limits<float>::infinity();
  bool found = false;
  for (int j = 0; j < pd.triCount; ++j)
  {
    const dtDetailTri& t = tile->detailTris[pd.triBase + j];
    const float* v[3];
    // Corner indices below vertCount name the polygon's own vertices; the rest count on into the
    // detail vertices. With vertCount 5, index 3 is polygon vertex 3 and index 7 is detail vertex
    // vertBase + 2.
    for (int k = 0; k < 3; ++k)
      v[k] = t.v[k] < poly->vertCount ? &tile->verts[poly->verts[t.v[k]] * 3]
                                      : &tile->detailVerts[(pd.vertBase + (t.v[k] - poly->vertCount)) * 3];
    float h;
    if (!dtClosestHeightPointTriangle(probe, v[0], v[1], v[2], h))
      continue;
    // Where triangles overlap, the height nearest to the probe wins, whether above or below it.
    // Terrain differs: there a surface must lie below the probe.
    if (!found || std::fabs(probe[1] - h) < std::fabs(probe[1] - best))
      best = h;
    found = true;
  }
  if (found)
    *height = best;
  return found;
}

bool HeightMeshQuery::TerrainHeight(const float* probe, float* height) const
{
  if (m_Heightmaps == nullptr || m_Heightmaps->empty() || gTerrainHeights == nullptr)
    return false;
  float best = -std::numeric_limits<float>::infinity();
  bool found = false;
  for (const HeightmapData& record : *m_Heightmaps)
  {
    const int32_t id = record.terrainData.GetInstanceID();
    Vector3f size;
    if (id == 0 || !gTerrainHeights->GetSize(id, size))
      continue;
    // A flat or empty terrain covers no area to divide by.
    if (!(size.x > 0) || !(size.z > 0))
      continue;
    // A terrain at x 100 that is 50 wide puts a probe at x 120 at u = 20 / 50 = 0.4.
    const float u = (probe[0] - record.position.x) * (1.0f / size.x);
    const float v = (probe[2] - record.position.z) * (1.0f / size.z);
    // The range test is negated so that NaN coordinates are skipped as well.
    if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1))
      continue;
    const float h = gTerrainHeights->GetInterpolatedHeight(id, u, v) + record.position.y;
    // With the probe at 10.42 and surfaces at 3, 10.3 and 12, the one at 12 is ignored as overhead
    // and 10.3 wins over 3.
    if (probe[1] > h && h > best)
    {
      best = h;
      found = true;
    }
  }
  if (found)
    *height = best;
  return found;
}

// --- NavMesh -----------------------------------------------------------------------

NavMesh::NavMesh(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode), m_MeshData(label)
{
}

NavMesh::~NavMesh()
{
  DestroyRuntime();
}

// Serves the destructor, a rebuild and a failed build. Nulling both pointers makes a repeated call
// harmless and returns the scene queries to their answers for no mesh.
void NavMesh::DestroyRuntime()
{
  if (m_NavMesh != nullptr)
  {
    // Agents leave the crowd while the mesh they stand on still exists.
    if (NavMeshManager* manager = GetNavMeshManagerPtr())
      manager->NotifyNavMeshRemoved(m_NavMesh);
  }
  // The query was initialised with the mesh, so it is released first.
  dtFreeNavMeshQuery(m_NavMeshQuery);
  dtFreeNavMesh(m_NavMesh);
  m_NavMeshQuery = nullptr;
  m_NavMesh = nullptr;
}

void NavMesh::PostLoad(PostLoadMode)
{
  CreateIfStale();
}

void NavMesh::CreateIfStale()
{
  if (!m_CreatedFromCurrentData)
    Create();
}

void NavMesh::Create()
{
  DestroyRuntime();
  // Set before anything can fail, so empty or unusable bytes are not tried again by CreateIfStale
  // until new ones arrive.
  m_CreatedFromCurrentData = true;
  // Extents of an earlier mesh must not outlive it when the new data is empty or fails.
  m_QueryExtents = Vector3f(1, 1, 1);
  if (m_MeshData.empty())
    return;

  m_NavMesh = dtAllocNavMesh();
  bool ok = m_NavMesh != nullptr && dtStatusSucceed(m_NavMesh->initFromMeshSet(m_MeshData.data(), m_MeshData.size()));
  if (ok)
  {
    m_NavMeshQuery = dtAllocNavMeshQuery();
    ok = m_NavMeshQuery != nullptr && dtStatusSucceed(m_NavMeshQuery->init(m_NavMesh, kQueryNodes));
  }
  // A mesh without a query is dropped too. After Create both pointers are set or both are null,
  // which lets the queries test m_NavMeshQuery alone.
  if (!ok)
  {
    ErrorString("Creating NavMesh failed");
    DestroyRuntime();
    return;
  }
  // The search box comes from tile 0 alone: a walkable radius of 0.5 and height of 2 give
  // half-extents (0.5, 2, 0.5). Without that tile the ones set above remain.
  const dtMeshTile* tile = m_NavMesh->getTile(0);
  if (tile != nullptr && tile->header != nullptr)
    m_QueryExtents = Vector3f(tile->header->walkableRadius, tile->header->walkableHeight, tile->header->walkableRadius);
}

void NavMesh::SetMeshData(const uint8_t* data, size_t size)
{
  m_MeshData.assign(data, data + size);
  // The runtime mesh still reflects the old bytes until Create or CreateIfStale runs.
  m_CreatedFromCurrentData = false;
}

void NavMesh::SwapMeshDataAfterRead()
{
  // Taking the address of element 0 needs at least one byte.
  if (m_MeshData.empty())
    return;
  if (!dtNavMeshSetSwapEndianToNative(&m_MeshData[0], m_MeshData.size()))
    ErrorString("!dtNavMeshSetSwapEndian (&data[0], data.size ())");
}

// --- Scene queries -------------------------------------------------------------------

bool NavMesh::Raycast(const Vector3f& source, const Vector3f& target, NavMeshHitInfo& hit,
                      const dtQueryFilter& filter) const
{
  if (m_NavMeshQuery == nullptr)
    return false;
  dtPolyRef startRef = 0;
  float startPos[3];
  // The search may succeed without finding a polygon, so the reference is tested as well. From
  // here on the cast starts at the snapped startPos, not at source.
  if (m_NavMeshQuery->findNearestPoly(source.GetPtr(), m_QueryExtents.GetPtr(), &filter, &startRef, startPos) != DT_SUCCESS ||
      startRef == 0)
    return false;

  float t = 1;
  float normal[3] = {0, 0, 0};
  uint32_t blockFlags = 0;
  const float radius = filter.getAgentRadius();
  if (radius > 0)
  {
    if (dtStatusFailed(m_NavMeshQuery->sweepDisc(startRef, startPos, target.GetPtr(), radius, &filter, &blockFlags, normal, &t)))
      return false;
  }
  else
  {
    // A cut-short ray still reports how far it got.
    float cost = 0;
    m_NavMeshQuery->raycastWithCost(startRef, startPos, target.GetPtr(), &filter, &t, normal, &blockFlags, &cost);
  }

  // t is the fraction of the way from startPos to target: from x 0 to x 10, t 0.4 stops at x 4. At
  // 1 or above nothing was in the way.
  if (t < 1)
  {
    hit.position = LerpVector3f(Vector3f(startPos), target, t);
    hit.mask = int32_t(blockFlags);
    hit.hit = 1;
  }
  else
  {
    hit.position = target;
    hit.mask = 0;
    hit.hit = 0;
  }
  // Measured from the caller's source, so the snap onto the mesh is part of the distance.
  hit.distance = Magnitude(hit.position - source);
  hit.normal = Vector3f(normal);
  return hit.hit != 0;
}

bool NavMesh::SamplePosition(const Vector3f& source, NavMeshHitInfo& hit, const dtQueryFilter& filter,
                             float maxDistance) const
{
  if (m_NavMeshQuery == nullptr)
    return false;
  const float extents[3] = {maxDistance, maxDistance, maxDistance};
  dtPolyRef ref = 0;
  float nearest[3] = {0, 0, 0};
  m_NavMeshQuery->findNearestPoly(source.GetPtr(), extents, &filter, &ref, nearest);
  // The search box is a cube, whose corners lie beyond maxDistance. With a limit of 1, a point
  // offset by (0.9, 0, 0.9) is inside the box but about 1.27 away and is refused below.
  const float distance = Magnitude(Vector3f(nearest) - source);
  // Written so that a NaN distance fails.
  if (ref != 0 && distance <= maxDistance)
  {
    hit.position = Vector3f(nearest);
    hit.normal = Vector3f(0, 0, 0);
    hit.distance = distance;
    hit.mask = int32_t(m_NavMeshQuery->getPolyFlags(ref));
    hit.hit = 1;
    return true;
  }
  hit.SetNothingFound();
  return false;
}

bool NavMesh::DistanceToEdge(const Vector3f& source, NavMeshHitInfo& hit, const dtQueryFilter& filter) const
{
  if (m_NavMeshQuery == nullptr)
    return false;
  dtPolyRef ref = 0;
  float nearest[3];
  if (m_NavMeshQuery->findNearestPoly(source.GetPtr(), m_QueryExtents.GetPtr(), &filter, &ref, nearest) != DT_SUCCESS ||
      ref == 0)
    return false;
  uint32_t blockFlags = 0;
  // Position and normal are written straight into hit, so they may change even when hit.hit ends
  // up 0.
  const dtStatus status = m_NavMeshQuery->findClosestEdge(ref, nearest, &filter, &blockFlags, hit.position.GetPtr(),
                                                          hit.normal.GetPtr());
  hit.mask = int32_t(blockFlags);
  hit.distance = Magnitude(hit.position - source);
  hit.hit = status == DT_SUCCESS ? 1 : 0;
  return hit.hit != 0;
}

int32_t NavMesh::CalculatePolygonPath(const Vector3f& source, const Vector3f& target, const dtQueryFilter& filter,
                                      NavMeshPath& path) const
{
  if (m_NavMeshQuery == nullptr)
    return 0;
  dtPolyRef targetRef = 0, sourceRef = 0;
  float targetPos[3], sourcePos[3];
  m_NavMeshQuery->findNearestPoly(target.GetPtr(), m_QueryExtents.GetPtr(), &filter, &targetRef, targetPos);
  // The references start at 0, so a failed search and an empty one both leave here, before path is
  // touched.
  if (targetRef == 0)
    return 0;
  m_NavMeshQuery->findNearestPoly(source.GetPtr(), m_QueryExtents.GetPtr(), &filter, &sourceRef, sourcePos);
  if (sourceRef == 0)
    return 0;

  // Script paths always cross areas at the project's current layer costs.
  dtQueryFilter costed = filter;
  // The costs go into a copy because the caller's filter may be an agent's own. Without a layers
  // object that filter's costs stand.
  if (const NavMeshLayers* layers = GetNavMeshLayersPtr())
  {
    for (int32_t area = 0; area < NavMeshLayers::kLayerCount; ++area)
      costed.setAreaCost(area, layers->GetLayerCost(uint32_t(area)));
  }

  int count = 0;
  // The search keeps its progress inside the query between these three calls, so no other sliced
  // search may use the same query in between. A failed stage skips the later ones.
  dtStatus status = m_NavMeshQuery->initSlicedFindPath(sourceRef, targetRef, sourcePos, targetPos, &costed);
  if (!dtStatusFailed(status))
    status = m_NavMeshQuery->updateSlicedFindPath(kPathSearchIterations, nullptr);
  if (!dtStatusFailed(status))
    status = m_NavMeshQuery->finalizeSlicedFindPath(path.polygons, &count, NavMeshPath::kMaxPolygons);

  // Records which state of the mesh the polygon references belong to.
  path.changeCounter = m_NavMesh->getChangeCounter();
  path.targetPosition = Vector3f(targetPos);
  path.sourcePosition = Vector3f(sourcePos);
  path.polygonCount = dtStatusFailed(status) ? 0 : count;
  if (dtStatusFailed(status))
  {
    path.status = kPathInvalid;
    return 0;
  }
  // A path that does not end on the target's polygon got only part of the way. An empty result
  // without failure counts as complete.
  path.status = count == 0 || path.polygons[count - 1] == targetRef ? kPathComplete : kPathPartial;
  return count;
}

int32_t NavMesh::CalculatePathCorners(const NavMeshPath& path, Vector3f* corners, int32_t maxCorners) const
{
  // The path is filled in by callers, so its count is checked against the fixed array before
  // polygons are read from it.
  if (m_NavMeshQuery == nullptr || corners == nullptr || maxCorners <= 0 || path.polygonCount <= 0 ||
      path.polygonCount > NavMeshPath::kMaxPolygons)
    return 0;
  static_assert(sizeof(Vector3f) == 3 * sizeof(float), "corners are written as packed float triples");
  int count = 0;
  const dtStatus status =
    m_NavMeshQuery->findStraightPath(path.sourcePosition.GetPtr(), path.targetPosition.GetPtr(), path.polygons,
                                     path.polygonCount, corners->GetPtr(), nullptr, nullptr, &count, maxCorners);
  // Anything but plain success answers 0, so corners already written to the buffer must not be
  // used then.
  return status == DT_SUCCESS ? count : 0;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(NavMesh)
