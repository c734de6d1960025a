// Loads navigation mesh sets into a navigation mesh. The first input byte
// picks a hand-made fixture (the seeds), whose bytes the rest of the input
// overwrites at chosen offsets, or takes the rest of the input as the mesh
// set itself. Each input is converted to the opposite byte order on a copy,
// loaded, and every polygon and link of the loaded tiles is resolved: a
// link naming no polygon, a link list longer than its section or a sanitizer
// report is a finding. Then the queries run on the loaded mesh: the nearest
// polygons to two points taken from the input's last 24 bytes (any floats,
// NaN and infinities included), a box query around them, a sliced path
// between them and its corner points, and from the first point towards the
// second the rays, a disc sweep, a move along the surface and the local
// searches. Last, a crowd is built on the mesh the way the navigation
// manager builds it (ten times tile 0's agent radius) and two agents, at
// the two points with a radius and speed from the input, walk towards each
// other for a few updates: a hang there shows as libFuzzer's per-input
// timeout, a position that is not finite as a finding.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "External/Recast/Detour/DetourEndian.h"
#include "External/Recast/Detour/DetourNavMesh.h"
#include "External/Recast/Detour/DetourNavMeshQuery.h"
#include "External/Recast/Detour/DetourCommon.h"
#include "External/Recast/DetourCrowd/DetourCrowd.h"
#include <cstring>
#include "Tests/Support/FuzzSeedEdits.h"
#include "Tests/Support/NavTileFixtures.h"

using namespace BrimoDetour;

namespace
{
void Check(bool condition)
{
  if (!condition)
    abort();
}

const std::vector<std::vector<uint8_t>>& Seeds()
{
  static const std::vector<std::vector<uint8_t>> seeds = [] {
    std::vector<std::vector<uint8_t>> out;
    for (const NavFixture& fixture : AllNavFixtures())
      out.push_back(fixture.set.Build());
    return out;
  }();
  return seeds;
}

void ResolveEverything(const dtNavMesh& mesh)
{
  for (int i = 0; i < mesh.getMaxTiles(); ++i)
  {
    const dtMeshTile* tile = mesh.getTile(i);
    if (tile->header == nullptr)
      continue;
    const dtPolyRef base = mesh.getPolyRefBase(tile);
    Check(mesh.getTileAt(tile->header->x, tile->header->y, tile->header->layer) == tile);
    for (int p = 0; p < tile->header->polyCount; ++p)
    {
      const dtPolyRef ref = base | dtPolyRef(p);
      Check(mesh.isValidPolyRef(ref));
      int steps = 0;
      for (uint32_t l = tile->polys[p].firstLink; l != DT_NULL_LINK; l = tile->links[l].next)
      {
        Check(l < uint32_t(tile->header->maxLinkCount) && ++steps <= tile->header->maxLinkCount);
        Check(mesh.isValidPolyRef(tile->links[l].ref));
      }
      if (tile->polys[p].getType() == DT_POLYTYPE_OFFMESH_CONNECTION)
      {
        float start[3], end[3];
        Check(mesh.getOffMeshConnectionPolyEndPoints(0, ref, start, end) == DT_SUCCESS);
        uint16_t state;
        Check(mesh.getOffMeshLinkState(ref, &state) == DT_SUCCESS);
      }
    }
  }
}

// Rays, a disc sweep, a move along the surface and the wall distance from
// the first point (any floats) towards the second, from its nearest polygon.
void RunLocalQueries(const dtNavMesh& mesh, dtNavMeshQuery& query, dtQueryFilter& filter, dtPolyRef start,
                     const float* a, const float* b)
{
  dtPolyRef path[16];
  int count = -1;
  float t = -1, hit[3] = { 0, 0, 0 }, normal[3];
  // A ray from a point beside its polygon may miss it: no polygon visited.
  if (!dtStatusFailed(query.raycast(start, a, b, &filter, &t, hit, normal, path, &count, 16)))
  {
    Check(count >= 0 && count <= 16);
    for (int i = 0; i < count; ++i)
      Check(mesh.isValidPolyRef(path[i]));
  }
  uint32_t flags = 0;
  float cost = 0;
  query.raycastWithCost(start, a, b, &filter, &t, normal, &flags, &cost);
  // The radius from the input's own coordinates, so that it varies too.
  const float radius = std::fabs(a[1]) < 100 ? std::fabs(a[1]) : 1.0f;
  if (!dtStatusFailed(query.sweepDisc(start, a, b, radius, &filter, &flags, normal, &t)))
    Check(!(t > 1));
  query.raycastWithRadius(start, a, b, &filter, radius, &t, hit, normal, path, &count, 16);

  float result[3];
  if (!dtStatusFailed(query.moveAlongSurface(start, a, b, &filter, result, path, &count, 16)))
  {
    Check(count >= 0 && count <= 16 && (count == 0 || path[0] == start));
    for (int i = 0; i < count; ++i)
      Check(mesh.isValidPolyRef(path[i]));
  }
  float dist = 0;
  query.findDistanceToWall(start, a, radius, &filter, &dist, hit, normal);
  float segments[8 * 6];
  dtPolyRef segmentRefs[8];
  query.getPolyWallSegments(start, &filter, segments, segmentRefs, &count, 8);
  dtPolyRef parents[8];
  query.findLocalNeighbourhood(start, a, radius, &filter, path, parents, &count, 8);
  filter.setAgentRadius(radius);
  query.findClosestEdge(start, a, &filter, &flags, hit, normal);
  query.pushAwayFromWalls(a, start, &filter, b, &start, result);
  filter.setAgentRadius(0);
}

void RunQueries(const dtNavMesh& mesh, const uint8_t* data, size_t size)
{
  float points[6] = { 1, 0, 1, 15, 0, 15 };
  if (size >= sizeof(points))
    memcpy(points, data + size - sizeof(points), sizeof(points));
  dtNavMeshQuery* query = dtAllocNavMeshQuery();
  Check(query != nullptr);
  if (query->init(&mesh, 64) != DT_SUCCESS)
  {
    dtFreeNavMeshQuery(query);
    return;
  }
  dtQueryFilter filter;
  const float extents[3] = { 4, 8, 4 };
  dtPolyRef refs[2] = { 0, 0 };
  float nearest[6] = { 0, 0, 0, 0, 0, 0 };
  for (int i = 0; i < 2; ++i)
  {
    Check(!dtStatusFailed(query->findNearestPoly(points + 3 * i, extents, &filter, &refs[i], nearest + 3 * i)));
    Check(refs[i] == 0 || mesh.isValidPolyRef(refs[i]));
  }
  dtPolyRef polys[16];
  int count = 0;
  query->queryPolygons(points, points + 3, &filter, polys, &count, 16);
  Check(count >= 0 && count <= 16);

  RunLocalQueries(mesh, *query, filter, refs[0], points, points + 3);

  if (!dtStatusFailed(query->initSlicedFindPath(refs[0], refs[1], nearest, nearest + 3, &filter)))
  {
    query->updateSlicedFindPath(256, nullptr);
    dtPolyRef path[32];
    int pathCount = 0;
    if (!dtStatusFailed(query->finalizeSlicedFindPath(path, &pathCount, 32)))
    {
      Check(pathCount >= 1 && pathCount <= 32);
      for (int i = 0; i < pathCount; ++i)
        Check(mesh.isValidPolyRef(path[i]));
      float corners[8 * 3];
      uint8_t flags[8];
      dtPolyRef cornerRefs[8];
      int cornerCount = 0;
      query->findStraightPath(nearest, nearest + 3, path, pathCount, corners, flags, cornerRefs, &cornerCount, 8);
      Check(cornerCount >= 0 && cornerCount <= 8);
    }
  }
  dtFreeNavMeshQuery(query);
}

// The agent component's parameters, with the radius held to the crowd's
// maximum as the component holds it.
dtCrowdAgentParams AgentParams(const dtCrowd& crowd, float radius, float speed)
{
  dtCrowdAgentParams params {};
  params.radius = dtMin(std::isfinite(radius) && radius > 0.00001f ? radius : 0.5f, crowd.getMaxAgentRadius());
  params.height = 2;
  params.maxAcceleration = 8;
  params.maxSpeed = std::isfinite(speed) ? dtClamp(speed, 0.0f, 1e15f) : 3.5f;
  params.updateFlags = 0x3E;
  params.obstacleAvoidanceType = 3;
  params.walkableMask = 0xFFFFFFFF;
  return params;
}

void RunCrowd(dtNavMesh& mesh, const uint8_t* data, size_t size)
{
  const dtMeshTile* tile0 = mesh.getTile(0);
  if (mesh.getTileCount() == 0 || tile0 == nullptr || tile0->header == nullptr)
    return;
  float points[6] = { 1, 0, 1, 15, 0, 15 };
  if (size >= sizeof(points))
    memcpy(points, data + size - sizeof(points), sizeof(points));
  // Radius and speed from the bytes before the points.
  float knobs[2] = { 0.5f, 3.5f };
  if (size >= sizeof(points) + sizeof(knobs))
    memcpy(knobs, data + size - sizeof(points) - sizeof(knobs), sizeof(knobs));

  dtCrowd* crowd = dtAllocCrowd();
  Check(crowd != nullptr);
  if (crowd->init(4, tile0->header->walkableRadius * 10.0f, &mesh, 100))
  {
    const dtCrowdAgentParams params = AgentParams(*crowd, knobs[0], knobs[1]);
    const int agents[2] = { crowd->addAgent(points, &params), crowd->addAgent(points + 3, &params) };
    for (int i = 0; i < 2; ++i)
    {
      const int other = agents[1 - i];
      if (agents[i] < 0 || other < 0)
        continue;
      const dtCrowdAgent* target = crowd->getAgent(other);
      crowd->requestMoveTarget(agents[i], target->corridor.getFirstPoly(), target->npos);
    }
    for (int update = 0; update < 8; ++update)
      crowd->update(0.1f, nullptr, nullptr);
    for (int agent : agents)
    {
      if (agent < 0)
        continue;
      const float* pos = crowd->getAgent(agent)->npos;
      Check(std::isfinite(pos[0]) && std::isfinite(pos[1]) && std::isfinite(pos[2]));
    }
  }
  dtFreeCrowd(crowd);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  const std::vector<uint8_t> bytes = SeededFuzzInput(Seeds(), data, size);

  std::vector<uint8_t> swapped = bytes;
  dtNavMeshSetSwapEndian(swapped.data(), swapped.size());

  dtNavMesh* mesh = dtAllocNavMesh();
  Check(mesh != nullptr);
  mesh->initFromMeshSet(bytes.data(), bytes.size());
  ResolveEverything(*mesh);
  RunQueries(*mesh, data, size);
  RunCrowd(*mesh, data, size);
  dtFreeNavMesh(mesh);
  return 0;
}
