#pragma once
// dtQueryFilter decides which polygons a query may enter and what crossing
// them costs. dtNavMeshQuery is the query object every user of a navigation
// mesh goes through: point queries (nearest polygon, polygons in a box,
// closest points, heights through a pluggable height provider), the sliced
// A* path search and string pulling into corner points.
//
// A query belongs to one owner and one thread. Its node pools and open list
// are sized once by init and cleared between searches. References and
// positions come from scripts and data: every reference is resolved before
// use, box queries stay bounded for any box (infinite and NaN included), and
// every walk over parent links ends. The filter given to a sliced search is
// kept by pointer and must outlive the search.

#include <cstdint>
#include <functional>
#include "External/Recast/Detour/DetourNavMesh.h"
#include "External/Recast/Detour/DetourNode.h"

namespace BrimoDetour
{

// Corner flags of findStraightPath.
enum dtStraightPathFlags
{
  DT_STRAIGHTPATH_START = 1,
  DT_STRAIGHTPATH_END = 2,
  DT_STRAIGHTPATH_OFFMESH_CONNECTION = 4
};

class dtQueryFilter
{
public:
  dtQueryFilter();

  // The defaults with these include flags.
  void InitWithIncludeFlags(uint32_t includeFlags);

  bool passFlags(uint32_t flags) const { return (flags & m_includeFlags) != 0 && (flags & m_excludeFlags) == 0; }
  // Flags pass, and an off-mesh connection must be switched on.
  bool passFilter(dtPolyRef, const dtMeshTile*, const dtPoly* poly) const
  {
    if (!passFlags(poly->flags))
      return false;
    if (poly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION)
      return (poly->verts[DT_OFFMESH_STATE_SLOT] & DT_OFFMESH_ACTIVATED) != 0;
    return true;
  }
  // The 3-D length from pa to pb times the cost of crossing poly.
  float getCost(const float* pa, const float* pb, const dtMeshTile* tile, const dtPoly* poly) const;

  float getAreaCost(int area) const { return m_areaCost[area & (DT_MAX_AREAS - 1)]; }
  void setAreaCost(int area, float cost) { m_areaCost[area & (DT_MAX_AREAS - 1)] = cost; }
  uint32_t getIncludeFlags() const { return m_includeFlags; }
  void setIncludeFlags(uint32_t flags) { m_includeFlags = flags; }
  uint32_t getExcludeFlags() const { return m_excludeFlags; }
  void setExcludeFlags(uint32_t flags) { m_excludeFlags = flags; }
  float getAgentRadius() const { return m_agentRadius; }
  void setAgentRadius(float radius) { m_agentRadius = radius; }

private:
  float m_areaCost[DT_MAX_AREAS];
  uint32_t m_includeFlags;
  uint32_t m_excludeFlags;
  float m_agentRadius;
};

class dtNavMeshQuery;

// Where ground heights come from. The base answers with the detail mesh of
// its query (a plain failure without one); the NavMesh asset's sampler
// derives from it.
class dtHeightProvider
{
public:
  explicit dtHeightProvider(const dtNavMeshQuery* query = nullptr) : m_query(query) {}
  virtual ~dtHeightProvider() = default;
  virtual dtStatus GetHeight(dtPolyRef ref, const float* pos, float* height) const;

private:
  const dtNavMeshQuery* m_query;
};

class dtNavMeshQuery
{
public:
  dtNavMeshQuery() = default;
  ~dtNavMeshQuery() = default;
  dtNavMeshQuery(const dtNavMeshQuery&) = delete;
  dtNavMeshQuery& operator=(const dtNavMeshQuery&) = delete;

  // Sizes the main pool and the open list for maxNodes (1..65535); pools
  // already big enough are kept and cleared.
  dtStatus init(const dtNavMesh* nav, int maxNodes);
  const dtNavMesh* getAttachedNavMesh() const { return m_nav; }
  // Not owned; null asks the detail mesh.
  void setHeightProvider(const dtHeightProvider* provider) { m_heightProvider = provider; }
  const dtNodePool* getNodePool() const { return &m_nodePool; }

  // --- Point queries
  dtStatus findNearestPoly(const float* center, const float* extents, const dtQueryFilter* filter, dtPolyRef* nearestRef,
                           float* nearestPt) const;
  dtStatus queryPolygons(const float* center, const float* extents, const dtQueryFilter* filter, dtPolyRef* polys,
                         int* polyCount, int maxPolys) const;
  int queryPolygonsInTile(const dtMeshTile* tile, const float* qmin, const float* qmax, const dtQueryFilter* filter,
                          dtPolyRef* polys, int maxPolys) const;

  dtStatus closestPointOnPoly(dtPolyRef ref, const float* pos, float* closest) const;
  dtStatus closestPointOnPolyOrLink(dtPolyRef ref, const float* pos, float* closest) const;
  dtStatus closestPointOnPolyBoundary(dtPolyRef ref, const float* pos, float* closest) const;

  dtStatus getPolyHeight(dtPolyRef ref, const float* pos, float* height) const;
  dtStatus getPolyHeightDetail(dtPolyRef ref, const float* pos, float* height) const;
  dtStatus getPolyHeightFan(const dtMeshTile* tile, const dtPoly* poly, const float* pos, float* height) const;

  dtStatus getPortalPoints(dtPolyRef from, dtPolyRef to, float* left, float* right, uint8_t* fromType,
                           uint8_t* toType) const;
  dtStatus getEdgeMidPoint(dtPolyRef from, dtPolyRef to, float* mid) const;

  // The polygon's flags, 0xFFFF for a bad reference.
  uint32_t getPolyFlags(dtPolyRef ref) const;
  bool isPolyPassable(dtPolyRef ref, const dtQueryFilter* filter) const;

  // --- Path finding
  dtStatus initSlicedFindPath(dtPolyRef startRef, dtPolyRef endRef, const float* startPos, const float* endPos,
                              const dtQueryFilter* filter);
  dtStatus updateSlicedFindPath(int maxIter, int* doneIters);
  dtStatus finalizeSlicedFindPath(dtPolyRef* path, int* pathCount, int maxPath);
  dtStatus finalizeSlicedFindPathPartial(const dtPolyRef* existing, int existingSize, dtPolyRef* path, int* pathCount,
                                         int maxPath);
  // Corner points of the corridor; flags and refs may be null.
  dtStatus findStraightPath(const float* startPos, const float* endPos, const dtPolyRef* path, int pathSize,
                            float* straightPath, uint8_t* straightPathFlags, dtPolyRef* straightPathRefs,
                            int* straightPathCount, int maxStraightPath) const;

  // --- Raycasts and sweeps (x-z geometry, heights interpolated)
  // t is the hit fraction along start -> end, 3.4028235e38 when the ray ends
  // inside a polygon; hitPos is written at a wall only. path, hitPos and
  // pathCount may be null.
  dtStatus raycast(dtPolyRef startRef, const float* startPos, const float* endPos, const dtQueryFilter* filter, float* t,
                   float* hitPos, float* hitNormal, dtPolyRef* path, int* pathCount, int maxPath) const;
  // Parallel rays either side for a body of the given radius.
  dtStatus raycastWithRadius(dtPolyRef startRef, const float* startPos, const float* endPos,
                             const dtQueryFilter* filter, float radius, float* t, float* hitPos, float* hitNormal,
                             dtPolyRef* path, int* pathCount, int maxPath) const;
  // A point agent's ray: the area cost travelled and the flags of a polygon
  // that refused entry (0 at a wall); t is 1 when the end is reached.
  dtStatus raycastWithCost(dtPolyRef startRef, const float* startPos, const float* endPos,
                           const dtQueryFilter* filter, float* t, float* hitNormal, uint32_t* blockFlags,
                           float* cost) const;
  // The first time of contact of a moving disc with a wall or a polygon the
  // filter refuses, searched in order of contact time; t stays 1 when nothing
  // is touched. Reference 0 succeeds with t = 1.
  dtStatus sweepDisc(dtPolyRef startRef, const float* startPos, const float* endPos, float radius,
                     const dtQueryFilter* filter, uint32_t* blockFlags, float* hitNormal, float* t);

  // --- Local searches
  dtStatus moveAlongSurface(dtPolyRef startRef, const float* startPos, const float* endPos,
                            const dtQueryFilter* filter, float* resultPos, dtPolyRef* visited, int* visitedCount,
                            int maxVisited);
  // parents may be null.
  dtStatus findLocalNeighbourhood(dtPolyRef startRef, const float* centerPos, float radius,
                                  const dtQueryFilter* filter, dtPolyRef* resultRef, dtPolyRef* resultParent,
                                  int* resultCount, int maxResult);
  // Segments are 6 floats (start, end); segmentRefs may be null.
  dtStatus getPolyWallSegments(dtPolyRef ref, const dtQueryFilter* filter, float* segmentVerts,
                               dtPolyRef* segmentRefs, int* segmentCount, int maxSegments) const;
  // hitPos is left as it was when no wall lies within maxRadius.
  dtStatus findDistanceToWall(dtPolyRef startRef, const float* centerPos, float maxRadius,
                              const dtQueryFilter* filter, float* hitDist, float* hitPos, float* hitNormal);
  // The nearest edge of the walkable area; blockFlags are the flags of the
  // polygon beyond it, 0 at the mesh border.
  dtStatus findClosestEdge(dtPolyRef startRef, const float* centerPos, const dtQueryFilter* filter,
                           uint32_t* blockFlags, float* hitPos, float* hitNormal);
  // Moves pos clear of walls by the filter's agent radius, away from origin
  // when no wall normal says where; resultRef may be null.
  dtStatus pushAwayFromWalls(const float* pos, dtPolyRef ref, const dtQueryFilter* filter, const float* origin,
                             dtPolyRef* resultRef, float* resultPos);
  dtStatus findNearestPolyWithClearance(const float* center, const float* extents, const dtQueryFilter* filter,
                                        dtPolyRef* nearestRef, float* nearestPt);

private:
  struct QueryData
  {
    dtStatus status;
    dtNode* lastBestNode;
    float lastBestNodeHeuristic;
    dtPolyRef startRef, endRef;
    float startPos[3], endPos[3];
    const dtQueryFilter* filter;
  };

  dtStatus getPortalPoints(dtPolyRef from, const dtPoly* fromPoly, const dtMeshTile* fromTile, dtPolyRef to,
                           const dtPoly* toPoly, const dtMeshTile* toTile, float* left, float* right) const;
  // Heights of a resolved polygon.
  dtStatus polyHeight(dtPolyRef ref, const dtMeshTile* tile, const dtPoly* poly, const float* pos, float* height) const;
  dtStatus polyHeightDetail(const dtMeshTile* tile, const dtPoly* poly, const float* pos, float* height) const;
  dtStatus closestPointOnResolvedPoly(dtPolyRef ref, const dtMeshTile* tile, const dtPoly* poly, const float* pos,
                                      float* closest) const;
  dtStatus closestPointOnResolvedPolyOrLink(dtPolyRef ref, const dtMeshTile* tile, const dtPoly* poly,
                                            const float* pos, float* closest) const;
  // Queries tiles in row, column and chain order until the buffer is full.
  dtStatus visitTilesInRange(int minx, int miny, int maxx, int maxy, const float* bmin, const float* bmax,
                             const dtQueryFilter* filter, dtPolyRef* polys, int* count, int maxPolys) const;
  bool appendTilePolys(const dtMeshTile* tile, const float* bmin, const float* bmax, const dtQueryFilter* filter,
                       dtPolyRef* polys, int* count, int maxPolys) const;
  // The polygons from the tiny pool's start node to node, written from the
  // start; 0x10 when they do not fit.
  dtStatus writeTinyChain(const dtNode* node, dtPolyRef* path, int* count, int maxPath) const;
  // The search of sweepDisc and findClosestEdge over the main pool: a node's
  // total is the entry cost of its edge (edgeCost gives it, negative to skip
  // the edge; edges in order, or the last one first) and the first node
  // popped that is the outside (reference 0) or a polygon the filter refuses
  // ends it, with the edge it was entered through in a and b. found is false
  // when the list empties.
  dtStatus searchBlockingEdge(dtPolyRef startRef, const dtQueryFilter& filter, bool lastEdgeFirst,
                              const std::function<float(const float* a, const float* b)>& edgeCost, bool* found,
                              uint32_t* blockFlags, const float** a, const float** b, float* total);
  dtStatus writePathFrom(dtNode* endNode, dtPolyRef* path, int* pathCount, int maxPath) const;
  void clearQuery();

  const dtNavMesh* m_nav = nullptr;
  const dtHeightProvider* m_heightProvider = nullptr;
  QueryData m_query {};
  dtNodePool m_tinyNodePool;
  dtNodePool m_nodePool;
  dtNodeQueue m_openList;
};

// A cleared query or null; dtFreeNavMeshQuery ignores null.
dtNavMeshQuery* dtAllocNavMeshQuery();
void dtFreeNavMeshQuery(dtNavMeshQuery* query);

} // namespace BrimoDetour
