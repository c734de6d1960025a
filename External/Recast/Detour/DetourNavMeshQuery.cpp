/*
 * Answers spatial questions about a navigation mesh and finds routes across it. Box searches
 * collect polygons tile by tile, and the nearest-point and height methods resolve a polygon
 * reference once, then work on the tile and polygon it names. A route takes several calls: init
 * sizes the node pool and open list, initSlicedFindPath seeds them, updateSlicedFindPath runs A*
 * in slices, and one of the two finalize methods writes the polygon path and resets the search.
 * The search state lives in m_query and points into the node pool, so one query object holds one
 * search at a time. findStraightPath needs none of that state and turns a polygon path into corner
 * points.
 */
#include "External/Recast/Detour/DetourNavMeshQuery.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include "External/Recast/Detour/DetourCommon.h"
#include "External/Recast/Detour/DetourQueryHelpers.h"

namespace BrimoDetour
{

namespace
{
// Keeps the A* estimate just under the straight distance: 10 units left are estimated as 9.99.
constexpr float H_SCALE = 0.999f;
constexpr int kTinyPoolNodes = 64;
constexpr int kTinyPoolHash = 32;
constexpr int kMaxTilesPerCell = 32;
constexpr int kNearestPolys = 128;

// The polygon must belong to this tile, because the index is the pointer's offset in the tile's
// own array.
uint32_t PolyIndex(const dtMeshTile* tile, const dtPoly* poly)
{
  return uint32_t(poly - tile->polys);
}

// The off-mesh connection record of a connection polygon, null when the
// polygon has none.
const dtOffMeshConnection* OffMeshCon(const dtMeshTile* tile, const dtPoly* poly)
{
  // Signed 64-bit arithmetic lets a polygon before the connection range come out negative instead
  // of wrapping. With offMeshBase 10, polygon 12 gives record 2 and polygon 3 gives -7, which is
  // rejected.
  const int64_t index = int64_t(PolyIndex(tile, poly)) - tile->header->offMeshBase;
  if (index < 0 || index >= tile->header->offMeshConCount)
    return nullptr;
  return &tile->offMeshCons[index];
}

// pos itself when it lies inside the polygon in x-z, else the closest point
// of the nearest edge (the first on a tie).
void ClosestPointInOrOnPoly(const dtMeshTile* tile, const dtPoly* poly, const float* pos, float* closest)
{
  // Inside the polygon, pos is returned with its own height. On an edge the height is interpolated
  // between the edge's two vertices. Callers that need the surface height look it up afterwards.
  float verts[DT_VERTS_PER_POLYGON * 3];
  float edged[DT_VERTS_PER_POLYGON];
  float edget[DT_VERTS_PER_POLYGON];
  const int nv = dtCopyPolyVerts(tile, poly, verts);
  dtVcopy(closest, pos);
  // Fills edged with the squared distance to each edge and edget with the position along it, and
  // returns whether pos is inside. Edge i runs from vertex i to the next one, wrapping at the
  // last, which the interpolation below relies on.
  if (nv < 2 || dtDistancePtPolyEdgesSqr(pos, verts, nv, edged, edget))
    return;
  int imin = 0;
  for (int i = 1; i < nv; ++i)
  {
    if (edged[i] < edged[imin])
      imin = i;
  }
  dtVlerp(closest, &verts[imin * 3], &verts[((imin + 1) % nv) * 3], edget[imin]);
}

}

// --- Filter -----------------------------------------------------------------

dtQueryFilter::dtQueryFilter()
  : m_includeFlags(0xffffffff)
  , m_excludeFlags(0)
  , m_agentRadius(0)
{
  // With every area at 1, a step costs its plain length until a caller changes the table.
  for (float& cost : m_areaCost)
    cost = 1.0f;
}

// Replaces the whole filter, so area costs, exclude flags and agent radius set earlier are lost.
// Call it before customising the rest.
void dtQueryFilter::InitWithIncludeFlags(uint32_t includeFlags)
{
  *this = dtQueryFilter();
  m_includeFlags = includeFlags;
}

// Cost is distance times a multiplier. A 5-unit step through an area of cost 2 costs 10; a
// connection with an override uses its own multiplier in place of the area's.
float dtQueryFilter::getCost(const float* pa, const float* pb, const dtMeshTile* tile, const dtPoly* poly) const
{
  const float length = std::sqrt(dtVdistSqr(pa, pb));
  if (poly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION &&
      (poly->verts[DT_OFFMESH_STATE_SLOT] & DT_OFFMESH_HAS_COST_OVERRIDE) != 0)
  {
    const dtOffMeshConnection* con = OffMeshCon(tile, poly);
    if (con != nullptr)
      return length * con->cost;
  }
  // The mask keeps the area inside the cost table, which holds as long as DT_MAX_AREAS is a power
  // of two.
  return length * m_areaCost[poly->getArea() & (DT_MAX_AREAS - 1)];
}

// Goes to the detail mesh directly. Calling getPolyHeight here would lead back through polyHeight
// to the provider and recurse without end.
dtStatus dtHeightProvider::GetHeight(dtPolyRef ref, const float* pos, float* height) const
{
  if (m_query == nullptr)
    return DT_FAILURE;
  return m_query->getPolyHeightDetail(ref, pos, height);
}

// --- Life cycle ---------------------------------------------------------------

dtNavMeshQuery* dtAllocNavMeshQuery()
{
  // Storage comes from dtAlloc and the object is built in place, so it must be released with
  // dtFreeNavMeshQuery and not with delete.
  void* mem = dtAlloc(sizeof(dtNavMeshQuery), DT_ALLOC_PERM);
  if (mem == nullptr)
    return nullptr;
  return new (mem) dtNavMeshQuery;
}

void dtFreeNavMeshQuery(dtNavMeshQuery* query)
{
  if (query == nullptr)
    return;
  query->~dtNavMeshQuery();
  dtFree(query, DT_ALLOC_PERM);
}

// May be called again to change the mesh or ask for more nodes. Storage that is already large
// enough is emptied and kept, so capacity grows but does not shrink. The running search is dropped
// before the pool is touched, because m_query holds pointers to its nodes.
dtStatus dtNavMeshQuery::init(const dtNavMesh* nav, int maxNodes)
{
  // Node indexes are 16-bit.
  if (nav == nullptr || maxNodes < 1 || maxNodes > DT_MAX_POOL_NODES)
    return DT_FAILURE | DT_INVALID_PARAM;
  m_nav = nav;
  clearQuery();

  if (m_nodePool.getMaxNodes() < maxNodes)
  {
    if (!m_nodePool.create(maxNodes, int(dtNextPow2(uint32_t(maxNodes / 4)))))
      return DT_FAILURE | DT_OUT_OF_MEMORY;
  }
  else
    m_nodePool.clear();

  if (m_tinyNodePool.getMaxNodes() == 0)
  {
    if (!m_tinyNodePool.create(kTinyPoolNodes, kTinyPoolHash))
      return DT_FAILURE | DT_OUT_OF_MEMORY;
  }
  else
    m_tinyNodePool.clear();

  // Sized by the same count as the pool: a node is in the open list at most once, so all nodes can
  // be open together.
  if (m_openList.getCapacity() < maxNodes)
  {
    if (!m_openList.create(maxNodes))
      return DT_FAILURE | DT_OUT_OF_MEMORY;
  }
  else
    m_openList.clear();
  return DT_SUCCESS;
}

// --- Box queries ----------------------------------------------------------------

int dtNavMeshQuery::queryPolygonsInTile(const dtMeshTile* tile, const float* qmin, const float* qmax,
                                        const dtQueryFilter* filter, dtPolyRef* polys, int maxPolys) const
{
  return m_nav->queryPolygonsInTile(tile, qmin, qmax, polys, maxPolys, filter);
}

// Uses *count both as the write offset and as the running total. Returns true once the buffer is
// full, even when the last polygon fitted exactly: with 120 of 128 used, a tile that adds 8 stops
// the search.
bool dtNavMeshQuery::appendTilePolys(const dtMeshTile* tile, const float* bmin, const float* bmax,
                                     const dtQueryFilter* filter, dtPolyRef* polys, int* count, int maxPolys) const
{
  *count += queryPolygonsInTile(tile, bmin, bmax, filter, polys + *count, maxPolys - *count);
  return *count >= maxPolys;
}

// Clamps the box to the range of cells in use, then picks the cheaper of two walks: over the
// cells, or over the tiles when there are fewer of them. A full buffer is still a success, marked
// DT_BUFFER_TOO_SMALL, and the polygons found so far are kept.
dtStatus dtNavMeshQuery::queryPolygons(const float* center, const float* extents, const dtQueryFilter* filter,
                                       dtPolyRef* polys, int* polyCount, int maxPolys) const
{
  if (m_nav == nullptr || center == nullptr || extents == nullptr || filter == nullptr || polys == nullptr ||
      polyCount == nullptr || maxPolys < 0)
    return DT_FAILURE | DT_INVALID_PARAM;
  *polyCount = 0;
  float bmin[3], bmax[3];
  dtVsub(bmin, center, extents);
  dtVadd(bmax, center, extents);

  int minx, miny, maxx, maxy;
  m_nav->calcTileLoc(bmin, &minx, &miny);
  m_nav->calcTileLoc(bmax, &maxx, &maxy);
  // Scripts pass any box: only cells that hold tiles are visited.
  int tminx, tminy, tmaxx, tmaxy;
  if (!m_nav->getTileCellRange(&tminx, &tminy, &tmaxx, &tmaxy))
    return DT_SUCCESS;
  minx = dtMax(minx, tminx);
  miny = dtMax(miny, tminy);
  maxx = dtMin(maxx, tmaxx);
  maxy = dtMin(maxy, tmaxy);
  // A box beside the mesh, or one with negative extents, can leave an empty range. That is a valid
  // search with no result.
  if (minx > maxx || miny > maxy)
    return DT_SUCCESS;

  // Widened before subtracting and multiplying, since a range of 100000 by 100000 cells is 10^10
  // and overflows an int. A range of 50 by 50 cells over 40 live tiles would mean 2500 lookups, so
  // the tile walk is used instead.
  const int64_t cells = (int64_t(maxx) - minx + 1) * (int64_t(maxy) - miny + 1);
  if (cells > m_nav->getLiveTileCount())
    return visitTilesInRange(minx, miny, maxx, maxy, bmin, bmax, filter, polys, polyCount, maxPolys);

  const dtMeshTile* neis[kMaxTilesPerCell];
  for (int y = miny; y <= maxy; ++y)
  {
    for (int x = minx; x <= maxx; ++x)
    {
      const int n = m_nav->getTilesAt(x, y, neis, kMaxTilesPerCell);
      for (int j = 0; j < n; ++j)
      {
        if (appendTilePolys(neis[j], bmin, bmax, filter, polys, polyCount, maxPolys))
          return DT_SUCCESS | DT_BUFFER_TOO_SMALL;
      }
    }
  }
  return DT_SUCCESS;
}

dtStatus dtNavMeshQuery::visitTilesInRange(int minx, int miny, int maxx, int maxy, const float* bmin,
                                           const float* bmax, const dtQueryFilter* filter, dtPolyRef* polys,
                                           int* count, int maxPolys) const
{
  // Fewer tiles than cells: gather the cells of the tiles in range, then visit
  // them in the cell loop's order, each cell's tiles in chain order.
  struct Cell
  {
    // Compares y before x, so that sorting gives the same row-by-row order as the nested loops in
    // queryPolygons. The same polygons are then kept on both routes when the buffer fills up.
    int y, x;
    bool operator<(const Cell& o) const { return y != o.y ? y < o.y : x < o.x; }
    bool operator==(const Cell& o) const { return y == o.y && x == o.x; }
  };
  const int live = m_nav->getLiveTileCount();
  Cell* cells = static_cast<Cell*>(dtAlloc(sizeof(Cell) * size_t(live), DT_ALLOC_TEMP));
  if (cells == nullptr)
    return DT_FAILURE | DT_OUT_OF_MEMORY;
  int n = 0;
  // The live count bounds both the array and the loop, so slots after the last match are skipped
  // once that many cells are gathered.
  for (int i = 0; i < m_nav->getMaxTiles() && n < live; ++i)
  {
    const dtMeshHeader* h = m_nav->getTile(i)->header;
    if (h != nullptr && h->x >= minx && h->x <= maxx && h->y >= miny && h->y <= maxy)
      cells[n++] = Cell { h->y, h->x };
  }
  std::sort(cells, cells + n);
  // Several tiles can share a cell, and getTilesAt returns them together, so a repeated cell would
  // report its polygons twice. Cells (2,5), (1,7), (2,5) sort to (1,7), (2,5), (2,5) and shrink to
  // two.
  n = int(std::unique(cells, cells + n) - cells);

  dtStatus status = DT_SUCCESS;
  const dtMeshTile* neis[kMaxTilesPerCell];
  for (int c = 0; c < n && status == DT_SUCCESS; ++c)
  {
    const int tiles = m_nav->getTilesAt(cells[c].x, cells[c].y, neis, kMaxTilesPerCell);
    for (int j = 0; j < tiles; ++j)
    {
      if (appendTilePolys(neis[j], bmin, bmax, filter, polys, count, maxPolys))
      {
        status = DT_SUCCESS | DT_BUFFER_TOO_SMALL;
        // Leaves the inner loop only; the changed status ends the outer one, so the cell array is
        // still freed below.
        break;
      }
    }
  }
  dtFree(cells, DT_ALLOC_TEMP);
  return status;
}

// Success with a reference of 0 means nothing was found, and nearestPt is then left untouched.
// Callers must test the reference as well as the status.
dtStatus dtNavMeshQuery::findNearestPoly(const float* center, const float* extents, const dtQueryFilter* filter,
                                         dtPolyRef* nearestRef, float* nearestPt) const
{
  if (nearestRef == nullptr)
    return DT_FAILURE | DT_INVALID_PARAM;
  *nearestRef = 0;
  // Any box is a valid search, but a centre that is not a point has no
  // nearest polygon (every distance to it is NaN): found nothing, as far away.
  if (!dtValidVector(center))
    return DT_SUCCESS;
  dtPolyRef polys[kNearestPolys];
  int polyCount = 0;
  // A full buffer does not count as failure, so in a crowded box the nearest is chosen among the
  // first kNearestPolys candidates.
  if (dtStatusFailed(queryPolygons(center, extents, filter, polys, &polyCount, kNearestPolys)))
    return DT_FAILURE | DT_INVALID_PARAM;

  dtPolyRef nearest = 0;
  float nearestDistanceSqr = FLT_MAX;
  float best[3] = { 0, 0, 0 };
  for (int i = 0; i < polyCount; ++i)
  {
    float closest[3];
    if (dtStatusFailed(closestPointOnPolyOrLink(polys[i], center, closest)))
      continue;
    const float d = dtVdistSqr(center, closest);
    // The first usable candidate is taken whatever its distance, so a distance too large for a
    // float cannot hide it. On a tie the earlier polygon stays.
    if (nearest == 0 || d < nearestDistanceSqr)
    {
      dtVcopy(best, closest);
      nearestDistanceSqr = d;
      nearest = polys[i];
    }
  }
  *nearestRef = nearest;
  if (nearest != 0 && nearestPt != nullptr)
    dtVcopy(nearestPt, best);
  return DT_SUCCESS;
}

// --- Closest points and heights --------------------------------------------------

dtStatus dtNavMeshQuery::closestPointOnPoly(dtPolyRef ref, const float* pos, float* closest) const
{
  const dtMeshTile* tile;
  const dtPoly* poly;
  if (m_nav == nullptr || pos == nullptr || closest == nullptr ||
      dtStatusFailed(m_nav->getTileAndPolyByRef(ref, &tile, &poly)))
    return DT_FAILURE | DT_INVALID_PARAM;
  return closestPointOnResolvedPoly(ref, tile, poly, pos, closest);
}

// Finds the x-z position first and then the height there. If the detail mesh gives none, a tile
// with a height mesh is tried as a plain triangle fan. If that fails too, closest keeps the height
// from the x-z step, and the call still succeeds.
dtStatus dtNavMeshQuery::closestPointOnResolvedPoly(dtPolyRef ref, const dtMeshTile* tile, const dtPoly* poly,
                                                    const float* pos, float* closest) const
{
  ClosestPointInOrOnPoly(tile, poly, pos, closest);
  float h;
  if (polyHeight(ref, tile, poly, closest, &h) == DT_SUCCESS)
    closest[1] = h;
  else if ((tile->header->flags & DT_TILE_HAS_HEIGHT_MESH) != 0 &&
           getPolyHeightFan(tile, poly, closest, &h) == DT_SUCCESS)
    closest[1] = h;
  return DT_SUCCESS;
}

// Differs from closestPointOnPoly for off-mesh connections, where it picks one of the two ends.
// The path search and findStraightPath use this rule, since a connection is entered and left at
// its ends.
dtStatus dtNavMeshQuery::closestPointOnPolyOrLink(dtPolyRef ref, const float* pos, float* closest) const
{
  const dtMeshTile* tile;
  const dtPoly* poly;
  if (m_nav == nullptr || pos == nullptr || closest == nullptr ||
      dtStatusFailed(m_nav->getTileAndPolyByRef(ref, &tile, &poly)) || tile->data == nullptr)
    return DT_FAILURE | DT_INVALID_PARAM;
  return closestPointOnResolvedPolyOrLink(ref, tile, poly, pos, closest);
}

dtStatus dtNavMeshQuery::closestPointOnResolvedPolyOrLink(dtPolyRef ref, const dtMeshTile* tile, const dtPoly* poly,
                                                          const float* pos, float* closest) const
{
  if (poly->getType() != DT_POLYTYPE_OFFMESH_CONNECTION)
    return closestPointOnResolvedPoly(ref, tile, poly, pos, closest);
  const float* a = dtPolyVertex(tile, poly, 0);
  const float* b = dtPolyVertex(tile, poly, 1);
  // An equal distance picks the second end.
  dtVcopy(closest, dtVdistSqr(pos, a) < dtVdistSqr(pos, b) ? a : b);
  return DT_SUCCESS;
}

dtStatus dtNavMeshQuery::closestPointOnPolyBoundary(dtPolyRef ref, const float* pos, float* closest) const
{
  const dtMeshTile* tile;
  const dtPoly* poly;
  if (m_nav == nullptr || pos == nullptr || closest == nullptr ||
      dtStatusFailed(m_nav->getTileAndPolyByRef(ref, &tile, &poly)))
    return DT_FAILURE | DT_INVALID_PARAM;

  // A position inside the polygon comes back unchanged rather than moved to an edge, and no
  // surface height is looked up.
  ClosestPointInOrOnPoly(tile, poly, pos, closest);
  return DT_SUCCESS;
}

dtStatus dtNavMeshQuery::getPolyHeight(dtPolyRef ref, const float* pos, float* height) const
{
  const dtMeshTile* tile;
  const dtPoly* poly;
  if (m_nav == nullptr || pos == nullptr || height == nullptr ||
      dtStatusFailed(m_nav->getTileAndPolyByRef(ref, &tile, &poly)))
    return DT_FAILURE | DT_INVALID_PARAM;
  return polyHeight(ref, tile, poly, pos, height);
}

// A height provider, when set, answers for ordinary polygons. Off-mesh connections are handled
// here in both cases, since polyHeightDetail refuses them.
dtStatus dtNavMeshQuery::polyHeight(dtPolyRef ref, const dtMeshTile* tile, const dtPoly* poly, const float* pos,
                                    float* height) const
{
  if (poly->getType() != DT_POLYTYPE_OFFMESH_CONNECTION)
    return m_heightProvider != nullptr ? m_heightProvider->GetHeight(ref, pos, height)
                                       : polyHeightDetail(tile, poly, pos, height);
  const float* a = dtPolyVertex(tile, poly, 0);
  const float* b = dtPolyVertex(tile, poly, 1);
  // The share of the distance to each end sets the height. With a at height 0, b at height 8, and
  // pos 1 unit from a and 3 from b, the result is 0 + 8 * 1 / 4 = 2.
  const float da = std::sqrt(dtVdistSqr(pos, a));
  const float db = std::sqrt(dtVdistSqr(pos, b));
  // Both ends at pos: no slope to follow.
  *height = da + db > 0 ? a[1] + (b[1] - a[1]) * da / (da + db) : a[1];
  return DT_SUCCESS;
}

// Reads the mesh's own detail triangles even when a height provider is set, which is what lets a
// provider call it as a fallback.
dtStatus dtNavMeshQuery::getPolyHeightDetail(dtPolyRef ref, const float* pos, float* height) const
{
  const dtMeshTile* tile;
  const dtPoly* poly;
  if (m_nav == nullptr || pos == nullptr || height == nullptr ||
      dtStatusFailed(m_nav->getTileAndPolyByRef(ref, &tile, &poly)))
    return DT_FAILURE | DT_INVALID_PARAM;
  return polyHeightDetail(tile, poly, pos, height);
}

dtStatus dtNavMeshQuery::polyHeightDetail(const dtMeshTile* tile, const dtPoly* poly, const float* pos,
                                          float* height) const
{
  const uint32_t ip = PolyIndex(tile, poly);
  if (poly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION || ip >= uint32_t(tile->header->detailMeshCount))
    return DT_FAILURE | DT_INVALID_PARAM;

  const dtPolyDetail* pd = &tile->detailMeshes[ip];
  // In a tile with a height mesh, triangles may overlap in x-z, so all of them are tested and the
  // highest hit wins. Otherwise the first triangle that contains the position decides.
  const bool highest = (tile->header->flags & DT_TILE_HAS_HEIGHT_MESH) != 0;
  bool found = false;
  float best = 0;
  for (int j = 0; j < pd->triCount; ++j)
  {
    const dtDetailTri& t = tile->detailTris[pd->triBase + j];
    const float* v[3];
    for (int k = 0; k < 3; ++k)
    {
      // Low indexes name the polygon's own vertices and higher ones the tile's extra detail
      // vertices. In a 5-vertex polygon, index 7 is detail vertex vertBase + 2.
      if (t.v[k] < poly->vertCount)
        v[k] = dtPolyVertex(tile, poly, t.v[k]);
      else
        v[k] = &tile->detailVerts[(pd->vertBase + (t.v[k] - poly->vertCount)) * 3];
    }
    float h;
    if (!dtClosestHeightPointTriangle(pos, v[0], v[1], v[2], h))
      continue;
    if (!highest)
    {
      *height = h;
      return DT_SUCCESS;
    }
    // The separate found flag matters for ground below zero: comparing with the initial 0 alone
    // would discard a height of -3.
    if (!found || h > best)
      best = h;
    found = true;
  }
  if (!found)
    return DT_FAILURE | DT_INVALID_PARAM;
  *height = best;
  return DT_SUCCESS;
}

// Splits the polygon into triangles that share vertex 0, so 5 vertices give (0,1,2), (0,2,3) and
// (0,3,4). This needs no detail mesh, but it follows only the heights of the polygon's corners.
dtStatus dtNavMeshQuery::getPolyHeightFan(const dtMeshTile* tile, const dtPoly* poly, const float* pos,
                                          float* height) const
{
  if (tile == nullptr || poly == nullptr || pos == nullptr || height == nullptr)
    return DT_FAILURE | DT_INVALID_PARAM;
  if (poly->vertCount <= 2)
    return DT_FAILURE;
  const float* v0 = dtPolyVertex(tile, poly, 0);
  for (int i = 2; i < poly->vertCount; ++i)
  {
    float h;
    if (dtClosestHeightPointTriangle(pos, v0, dtPolyVertex(tile, poly, i - 1), dtPolyVertex(tile, poly, i), h))
    {
      *height = h;
      return DT_SUCCESS;
    }
  }
  return DT_FAILURE;
}

// --- Portals and flags -------------------------------------------------------------

dtStatus dtNavMeshQuery::getPortalPoints(dtPolyRef from, dtPolyRef to, float* left, float* right, uint8_t* fromType,
                                         uint8_t* toType) const
{
  const dtMeshTile *fromTile, *toTile;
  const dtPoly *fromPoly, *toPoly;
  if (m_nav == nullptr || left == nullptr || right == nullptr ||
      dtStatusFailed(m_nav->getTileAndPolyByRef(from, &fromTile, &fromPoly)) ||
      dtStatusFailed(m_nav->getTileAndPolyByRef(to, &toTile, &toPoly)))
    return DT_FAILURE | DT_INVALID_PARAM;
  if (fromType != nullptr)
    *fromType = fromPoly->getType();
  if (toType != nullptr)
    *toType = toPoly->getType();
  return getPortalPoints(from, fromPoly, fromTile, to, toPoly, toTile, left, right);
}

// The portal is the stretch of edge through which one polygon leads to the other, found through
// the link that from holds to to. Polygons that are not linked give a failure, which
// findStraightPath uses to notice a broken path.
dtStatus dtNavMeshQuery::getPortalPoints(dtPolyRef from, const dtPoly* fromPoly, const dtMeshTile* fromTile,
                                         dtPolyRef to, const dtPoly* toPoly, const dtMeshTile* toTile, float* left,
                                         float* right) const
{
  const dtLink* link = nullptr;
  for (uint32_t i = fromPoly->firstLink; i != DT_NULL_LINK; i = fromTile->links[i].next)
  {
    if (fromTile->links[i].ref == to)
    {
      link = &fromTile->links[i];
      break;
    }
  }
  if (link == nullptr)
    return DT_FAILURE | DT_INVALID_PARAM;

  // Leaving a connection passes through a single point, so both sides get the same vertex and the
  // portal has no width. The link's edge field selects which end.
  if (fromPoly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION)
  {
    const float* v = dtPolyVertex(fromTile, fromPoly, link->edge);
    dtVcopy(left, v);
    dtVcopy(right, v);
    return DT_SUCCESS;
  }
  if (toPoly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION)
  {
    // On entry, the end is recorded in the connection's own link back to from, so that list has to
    // be searched as well.
    for (uint32_t i = toPoly->firstLink; i != DT_NULL_LINK; i = toTile->links[i].next)
    {
      if (toTile->links[i].ref == from)
      {
        const float* v = dtPolyVertex(toTile, toPoly, toTile->links[i].edge);
        dtVcopy(left, v);
        dtVcopy(right, v);
        return DT_SUCCESS;
      }
    }
    return DT_FAILURE | DT_INVALID_PARAM;
  }

  const float* v0 = dtPolyVertex(fromTile, fromPoly, link->edge);
  const float* v1 = dtPolyVertex(fromTile, fromPoly, (link->edge + 1) % fromPoly->vertCount);
  dtVcopy(left, v0);
  dtVcopy(right, v1);
  // A link across a tile border covers only the shared part of the edge.
  if (link->side != 0xff && (link->bmin != 0 || link->bmax != 255))
  {
    // The limits are fractions of the edge in steps of 1/255. With bmin 51 and bmax 204 the portal
    // runs from 0.2 to 0.8 of it, so a 10-unit edge gives a 6-unit opening. The clamps stop
    // rounding from passing the edge's ends.
    constexpr float s = 1.0f / 255.0f;
    dtVlerp(left, v0, v1, dtMax(link->bmin * s, 0.0f));
    dtVlerp(right, v0, v1, dtMin(link->bmax * s, 1.0f));
  }
  return DT_SUCCESS;
}

dtStatus dtNavMeshQuery::getEdgeMidPoint(dtPolyRef from, dtPolyRef to, float* mid) const
{
  float left[3], right[3];
  if (mid == nullptr)
    return DT_FAILURE | DT_INVALID_PARAM;
  const dtStatus status = getPortalPoints(from, to, left, right, nullptr, nullptr);
  if (dtStatusFailed(status))
    return status;
  mid[0] = (left[0] + right[0]) * 0.5f;
  mid[1] = (left[1] + right[1]) * 0.5f;
  mid[2] = (left[2] + right[2]) * 0.5f;
  return DT_SUCCESS;
}

// An invalid reference gives 0xffff, so a bit test on the result sees its low sixteen flags set.
uint32_t dtNavMeshQuery::getPolyFlags(dtPolyRef ref) const
{
  const dtMeshTile* tile;
  const dtPoly* poly;
  if (m_nav == nullptr || dtStatusFailed(m_nav->getTileAndPolyByRef(ref, &tile, &poly)))
    return 0xffff;
  return poly->flags;
}

bool dtNavMeshQuery::isPolyPassable(dtPolyRef ref, const dtQueryFilter* filter) const
{
  const dtMeshTile* tile;
  const dtPoly* poly;
  if (m_nav == nullptr || filter == nullptr || dtStatusFailed(m_nav->getTileAndPolyByRef(ref, &tile, &poly)))
    return false;
  return filter->passFilter(ref, tile, poly);
}

// --- Sliced path finding ---------------------------------------------------------------

void dtNavMeshQuery::clearQuery()
{
  // Returns the status to 0, which both finalize methods read as "no search started". The node
  // pool keeps its contents until the next search clears it.
  m_query = QueryData {};
}

// The filter is kept by pointer and used in later updates, so it must stay alive and unchanged
// until the search is finalized.
dtStatus dtNavMeshQuery::initSlicedFindPath(dtPolyRef startRef, dtPolyRef endRef, const float* startPos,
                                            const float* endPos, const dtQueryFilter* filter)
{
  clearQuery();
  // Set before the checks, so an early return leaves a failed search that the update and finalize
  // calls recognise.
  m_query.status = DT_FAILURE;
  m_query.startRef = startRef;
  m_query.endRef = endRef;
  if (startPos != nullptr)
    dtVcopy(m_query.startPos, startPos);
  if (endPos != nullptr)
    dtVcopy(m_query.endPos, endPos);
  m_query.filter = filter;

  if (m_nav == nullptr || m_nodePool.getMaxNodes() == 0 || filter == nullptr || !dtValidVector(startPos) ||
      !dtValidVector(endPos) || startRef == 0 || endRef == 0 || !m_nav->isValidPolyRef(startRef) ||
      !m_nav->isValidPolyRef(endRef))
    return DT_FAILURE | DT_INVALID_PARAM;

  // No nodes are created here; both finalize methods treat equal references separately and write a
  // one-polygon path.
  if (startRef == endRef)
  {
    m_query.status = DT_SUCCESS;
    return DT_SUCCESS;
  }

  m_nodePool.clear();
  m_openList.clear();
  float closest[3];
  closestPointOnPolyOrLink(startRef, endPos, closest);
  // Measured from the polygon's closest point to the goal, not from startPos. Neighbours are
  // estimated the same way, which keeps estimates comparable between nodes.
  const float h = std::sqrt(dtVdistSqr(endPos, closest)) * H_SCALE;

  dtNode* startNode = m_nodePool.getNode(startRef);
  dtVcopy(startNode->pos, startPos);
  // Index 0 means no parent, and the start node's 0 is what ends the walk in writePathFrom.
  startNode->pidx = 0;
  startNode->cost = 0;
  startNode->total = h;
  startNode->heuristic = h;
  startNode->id = startRef;
  startNode->flags = DT_NODE_OPEN;
  m_openList.push(startNode);

  m_query.status = DT_IN_PROGRESS;
  m_query.lastBestNode = startNode;
  m_query.lastBestNodeHeuristic = h;
  return m_query.status;
}

// Each iteration expands one node, the one with the lowest total, so maxIter bounds the work of a
// call. The caller repeats the call while the status is in progress. A node with flags 0 is new,
// an open one waits in the list, and a closed one was expanded but is opened again if a cheaper
// way to it turns up.
dtStatus dtNavMeshQuery::updateSlicedFindPath(int maxIter, int* doneIters)
{
  if (!dtStatusInProgress(m_query.status))
    return m_query.status;

  // The mesh may change between slices, so references that were valid at the start are checked
  // again.
  if (!m_nav->isValidPolyRef(m_query.startRef) || !m_nav->isValidPolyRef(m_query.endRef))
  {
    m_query.status = DT_FAILURE;
    return DT_FAILURE;
  }

  const dtQueryFilter* filter = m_query.filter;
  int iter = 0;
  while (iter < maxIter && !m_openList.empty())
  {
    dtNode* bestNode = m_openList.pop();
    ++iter;
    bestNode->flags = DT_NODE_CLOSED;

    const dtPolyRef bestRef = bestNode->id;
    // The search ends when the goal is taken from the list, not when it is first seen, so a
    // cheaper way into it can still replace the first one.
    if (bestRef == m_query.endRef)
    {
      m_query.lastBestNode = bestNode;
      // Detail bits such as DT_OUT_OF_NODES survive the change to success.
      m_query.status = DT_SUCCESS | (m_query.status & DT_STATUS_DETAIL_MASK);
      break;
    }

    const dtMeshTile* bestTile;
    const dtPoly* bestPoly;
    if (dtStatusFailed(m_nav->getTileAndPolyByRef(bestRef, &bestTile, &bestPoly)))
    {
      m_query.status = DT_FAILURE;
      break;
    }
    dtPolyRef parentRef = 0;
    if (bestNode->pidx != 0)
    {
      parentRef = m_nodePool.getNodeAtIdx(bestNode->pidx)->id;
      const dtMeshTile* parentTile;
      const dtPoly* parentPoly;
      if (dtStatusFailed(m_nav->getTileAndPolyByRef(parentRef, &parentTile, &parentPoly)))
      {
        m_query.status = DT_FAILURE;
        break;
      }
    }

    for (uint32_t i = bestPoly->firstLink; i != DT_NULL_LINK; i = bestTile->links[i].next)
    {
      const dtPolyRef neighbourRef = bestTile->links[i].ref;
      // Stepping straight back to the parent is skipped.
      if (neighbourRef == 0 || neighbourRef == parentRef)
        continue;
      const dtMeshTile* neighbourTile;
      const dtPoly* neighbourPoly;
      m_nav->getTileAndPolyByRefUnsafe(neighbourRef, &neighbourTile, &neighbourPoly);
      if (!filter->passFilter(neighbourRef, neighbourTile, neighbourPoly))
        continue;

      dtNode* neighbourNode = m_nodePool.getNode(neighbourRef);
      // With the pool exhausted, new polygons are passed over while known ones can still improve.
      // The search goes on, and the detail bit tells the caller that the route may not be the
      // best.
      if (neighbourNode == nullptr)
      {
        m_query.status |= DT_OUT_OF_NODES;
        continue;
      }

      // The entry point is fixed on the first visit. Later visits through other portals compare
      // costs to that same point.
      if (neighbourNode->flags == 0)
      {
        // Enter at the projection of the current entry onto the portal, kept
        // off its outer 5 % so paths do not hug corners.
        float left[3], right[3];
        if (dtStatusFailed(getPortalPoints(bestRef, bestPoly, bestTile, neighbourRef, neighbourPoly, neighbourTile,
                                           left, right)))
          return DT_FAILURE;
        float d[3], e[3];
        dtVsub(d, right, left);
        const float lenSqr = dtVdot(d, d);
        // A portal shorter than 0.01 units, such as the end of a connection, uses its left point,
        // which avoids dividing by a length near zero.
        if (lenSqr > 0.0001f)
        {
          dtVsub(e, bestNode->pos, left);
          // On a portal running from 0 to 10, an entry that projects to 12 gives t = 1.2, clamped
          // to 0.95, so the node is placed at 9.5.
          const float t = dtClamp(dtVdot(d, e) / lenSqr, 0.05f, 0.95f);
          dtVlerp(neighbourNode->pos, left, right, t);
        }
        else
          dtVcopy(neighbourNode->pos, left);
      }

      // The step crosses the current polygon, so that polygon's area is charged. The goal also
      // pays for the last leg from its portal to endPos, and with nothing left to estimate its
      // heuristic is 0.
      float cost = bestNode->cost + filter->getCost(bestNode->pos, neighbourNode->pos, bestTile, bestPoly);
      const bool isEnd = neighbourRef == m_query.endRef;
      if (isEnd)
        cost += filter->getCost(neighbourNode->pos, m_query.endPos, neighbourTile, neighbourPoly);

      const bool visited = (neighbourNode->flags & (DT_NODE_OPEN | DT_NODE_CLOSED)) != 0;
      // The heuristic depends on the polygon alone, so a visited node cannot
      // improve without a lower cost, nor become the best again.
      if (visited && !(cost < neighbourNode->cost))
        continue;

      // A visited node keeps the estimate from its first visit: the same
      // value, without finding the polygon's closest point and height again.
      float heuristic = 0;
      if (visited)
        heuristic = neighbourNode->heuristic;
      else if (!isEnd)
      {
        float closest[3];
        closestPointOnResolvedPolyOrLink(neighbourRef, neighbourTile, neighbourPoly, m_query.endPos, closest);
        heuristic = std::sqrt(dtVdistSqr(m_query.endPos, closest)) * H_SCALE;
      }
      neighbourNode->heuristic = heuristic;
      // Remembers the polygon whose estimate is closest to the goal. If the goal cannot be
      // reached, the path ends there.
      if (heuristic < m_query.lastBestNodeHeuristic)
      {
        m_query.lastBestNodeHeuristic = heuristic;
        m_query.lastBestNode = neighbourNode;
      }

      const float total = cost + heuristic;
      // A tiny saving in cost can vanish when the estimate is added. The node is left alone then,
      // because its place in the open list would not change.
      if (visited && !(total < neighbourNode->total))
        continue;

      neighbourNode->pidx = m_nodePool.getNodeIdx(bestNode);
      neighbourNode->cost = cost;
      neighbourNode->total = total;
      // Drops the closed flag, so a node that was already expanded falls through to the push below
      // and is expanded again at its lower cost. A node still open only moves within the list.
      neighbourNode->flags = neighbourNode->flags & DT_NODE_OPEN;
      if ((neighbourNode->flags & DT_NODE_OPEN) != 0)
        m_openList.modify(neighbourNode);
      else
      {
        neighbourNode->flags = DT_NODE_OPEN;
        m_openList.push(neighbourNode);
      }
    }
  }

  // The reachable polygons are used up without meeting the goal. This counts as success, and
  // finalizeSlicedFindPath adds DT_PARTIAL_RESULT when the best node is not the goal.
  if (m_openList.empty() && dtStatusInProgress(m_query.status))
    m_query.status = DT_SUCCESS | (m_query.status & DT_STATUS_DETAIL_MASK);
  if (doneIters != nullptr)
    *doneIters = iter;
  return m_query.status;
}

// Parent links lead from the end to the start, so they are turned round first and the path is then
// written from the start. For A <- B <- C, A afterwards points to B, B to C, and C to nothing. The
// nodes are changed although the method is const, so the search cannot continue afterwards.
dtStatus dtNavMeshQuery::writePathFrom(dtNode* endNode, dtPolyRef* path, int* pathCount, int maxPath) const
{
  // Reverse the parent chain in place. Costs from scripts may be negative, so
  // the walk is bounded by the pool rather than trusted to end.
  dtNode* prev = nullptr;
  dtNode* node = endNode;
  const int bound = m_nodePool.getNodeCount();
  for (int steps = 0; node != nullptr && steps <= bound; ++steps)
  {
    dtNode* next = m_nodePool.getNodeAtIdx(node->pidx);
    node->pidx = m_nodePool.getNodeIdx(prev);
    prev = node;
    node = next;
  }

  dtStatus detail = 0;
  int n = 0;
  for (int steps = 0; prev != nullptr && steps <= bound; ++steps)
  {
    path[n++] = prev->id;
    // Tested after writing, so maxPath must be at least 1, which both callers check. A path that
    // fits exactly is also marked: 3 polygons with maxPath 3 set DT_BUFFER_TOO_SMALL. When the
    // path is cut, the part nearest the start is kept.
    if (n >= maxPath)
    {
      detail = DT_BUFFER_TOO_SMALL;
      break;
    }
    prev = m_nodePool.getNodeAtIdx(prev->pidx);
  }
  *pathCount = n;
  return detail;
}

// Ends the search, so a second call fails. It may be called while the search is still in progress
// and then gives the path to the best polygon so far.
dtStatus dtNavMeshQuery::finalizeSlicedFindPath(dtPolyRef* path, int* pathCount, int maxPath)
{
  if (pathCount == nullptr)
    return DT_FAILURE | DT_INVALID_PARAM;
  *pathCount = 0;
  if (path == nullptr || maxPath < 1)
    return DT_FAILURE | DT_INVALID_PARAM;
  // A failed search, or none started, has no path.
  if (dtStatusFailed(m_query.status) || m_query.status == 0)
  {
    clearQuery();
    return DT_FAILURE;
  }

  dtStatus detail = 0;
  if (m_query.startRef == m_query.endRef)
  {
    path[0] = m_query.startRef;
    *pathCount = 1;
  }
  else if (m_query.lastBestNode == nullptr)
  {
    // Still in progress without a start node cannot happen; refuse anyway.
    clearQuery();
    return DT_FAILURE;
  }
  else
  {
    if (m_query.lastBestNode->id != m_query.endRef)
      detail |= DT_PARTIAL_RESULT;
    detail |= writePathFrom(m_query.lastBestNode, path, pathCount, maxPath);
  }
  // Keeps detail bits from both the search and the writing, and drops the state bits, so an
  // unfinished search is still reported as a success.
  const dtStatus details = (m_query.status | detail) & DT_STATUS_DETAIL_MASK;
  clearQuery();
  return DT_SUCCESS | details;
}

// Follows an earlier path as far as the new search got. Scanning from the far end finds the last
// polygon that has a node: if the old path is A, B, C, D and the search reached A, B and C, the
// result leads to C. The new route to it may differ from the old one.
dtStatus dtNavMeshQuery::finalizeSlicedFindPathPartial(const dtPolyRef* existing, int existingSize, dtPolyRef* path,
                                                       int* pathCount, int maxPath)
{
  if (pathCount == nullptr)
    return DT_FAILURE | DT_INVALID_PARAM;
  *pathCount = 0;
  if (existing == nullptr || existingSize <= 0 || path == nullptr || maxPath < 1)
    return DT_FAILURE | DT_INVALID_PARAM;
  // A failed search, or none started, has no path.
  if (dtStatusFailed(m_query.status) || m_query.status == 0)
  {
    clearQuery();
    return DT_FAILURE;
  }

  dtStatus detail = 0;
  if (m_query.startRef == m_query.endRef)
  {
    path[0] = m_query.startRef;
    *pathCount = 1;
  }
  else
  {
    dtNode* node = nullptr;
    for (int i = existingSize - 1; i >= 0 && node == nullptr; --i)
      node = m_nodePool.findNode(existing[i]);
    if (node == nullptr)
      return DT_FAILURE;
    detail = writePathFrom(node, path, pathCount, maxPath);
  }
  const dtStatus details = (m_query.status | detail) & DT_STATUS_DETAIL_MASK;
  clearQuery();
  return DT_SUCCESS | details;
}

// --- String pulling -------------------------------------------------------------------

namespace
{
// Appends a corner unless it repeats the last one, whose flags and reference
// it then takes. In progress while there is room and the end is not reached.
dtStatus AppendVertex(const float* pos, uint8_t flags, dtPolyRef ref, float* points, uint8_t* pointFlags,
                      dtPolyRef* pointRefs, int* count, int maxPoints)
{
  // Updating the last entry avoids a zero-length segment while keeping the newer meaning, for
  // example when the last corner is also the end.
  if (*count > 0 && dtVequal(&points[(*count - 1) * 3], pos))
  {
    if (pointFlags != nullptr)
      pointFlags[*count - 1] = flags;
    if (pointRefs != nullptr)
      pointRefs[*count - 1] = ref;
    return DT_IN_PROGRESS;
  }
  dtVcopy(&points[*count * 3], pos);
  if (pointFlags != nullptr)
    pointFlags[*count] = flags;
  if (pointRefs != nullptr)
    pointRefs[*count] = ref;
  ++*count;
  // Fullness is tested before the end flag, so an end point that takes the last slot also reports
  // DT_BUFFER_TOO_SMALL. Callers must stop on a result other than in progress, or the next append
  // writes past the array.
  if (*count >= maxPoints)
    return DT_SUCCESS | DT_BUFFER_TOO_SMALL;
  if (flags == DT_STRAIGHTPATH_END)
    return DT_SUCCESS;
  return DT_IN_PROGRESS;
}

uint8_t CornerFlags(dtPolyRef ref, uint8_t type)
{
  // findStraightPath gives reference 0 to the point after the last polygon, so a corner without a
  // reference is the end.
  if (ref == 0)
    return DT_STRAIGHTPATH_END;
  return type == DT_POLYTYPE_OFFMESH_CONNECTION ? DT_STRAIGHTPATH_OFFMESH_CONNECTION : 0;
}
}

// Pulls a string through the portals of the path. From the current apex, a left and a right side
// narrow portal by portal; when one crosses the other, the crossed side's point becomes a corner
// and the new apex. Start and end are first moved onto the first and last polygons.
dtStatus dtNavMeshQuery::findStraightPath(const float* startPos, const float* endPos, const dtPolyRef* path,
                                          int pathSize, float* straightPath, uint8_t* straightPathFlags,
                                          dtPolyRef* straightPathRefs, int* straightPathCount,
                                          int maxStraightPath) const
{
  if (straightPathCount == nullptr)
    return DT_FAILURE | DT_INVALID_PARAM;
  *straightPathCount = 0;
  if (m_nav == nullptr || startPos == nullptr || endPos == nullptr || path == nullptr || pathSize <= 0 ||
      straightPath == nullptr || maxStraightPath <= 0 || path[0] == 0)
    return DT_FAILURE | DT_INVALID_PARAM;

  float closestStartPos[3];
  if (dtStatusFailed(closestPointOnPolyOrLink(path[0], startPos, closestStartPos)))
    return DT_FAILURE | DT_INVALID_PARAM;
  // A reference to the caller's count, so each early return leaves it matching the points already
  // written.
  int& n = *straightPathCount;
  dtStatus stat = AppendVertex(closestStartPos, DT_STRAIGHTPATH_START, path[0], straightPath, straightPathFlags,
                               straightPathRefs, &n, maxStraightPath);
  if (stat != DT_IN_PROGRESS)
    return stat;

  float closestEndPos[3];
  if (dtStatusFailed(closestPointOnPolyOrLink(path[pathSize - 1], endPos, closestEndPos)))
    return DT_FAILURE | DT_INVALID_PARAM;

  // The funnel: side 0 is the right side (narrowing clockwise), side 1 the
  // left; the left side's tests are the right side's with the area negated.
  struct Side
  {
    float point[3];
    dtPolyRef ref;
    uint8_t type;
    // Portal at which this side was last moved; the scan resumes after it when the side's point
    // becomes a corner.
    int index;
  };
  float portalApex[3];
  dtVcopy(portalApex, closestStartPos);
  Side sides[2];
  for (Side& side : sides)
  {
    dtVcopy(side.point, portalApex);
    side.ref = path[0];
    side.type = DT_POLYTYPE_GROUND;
    side.index = 0;
  }
  int apexIndex = 0;

  for (int i = 0; i < pathSize; ++i)
  {
    float portal[2][3];   // right, left
    uint8_t toType = DT_POLYTYPE_GROUND;
    if (i + 1 < pathSize)
    {
      // The left point goes to portal[1] and the right one to portal[0], matching the order of
      // sides.
      if (dtStatusFailed(getPortalPoints(path[i], path[i + 1], portal[1], portal[0], nullptr, &toType)))
      {
        // The corridor breaks here: end on the boundary of the last good polygon.
        float boundary[3];
        if (dtStatusFailed(closestPointOnPolyBoundary(path[i], endPos, boundary)))
          return DT_FAILURE | DT_INVALID_PARAM;
        // There is room for this point, because an append that fills the array returns at once.
        // Its flag is 0, so a caller can tell a broken path by the missing end flag.
        dtVcopy(&straightPath[n * 3], boundary);
        if (straightPathFlags != nullptr)
          straightPathFlags[n] = 0;
        if (straightPathRefs != nullptr)
          straightPathRefs[n] = path[i];
        ++n;
        return DT_SUCCESS;
      }
      // The apex lies on the portal: nothing to pull through it. When the
      // portal enters an off-mesh connection, the apex is the connection's
      // corner and takes its flag and reference; that holds at the first
      // portal and at a later one (a start on an edge that the connection
      // starts on is on both), where the funnel would otherwise take the
      // connection's end for its next side and lose the corner.
      float t;
      const bool entersLink = toType == DT_POLYTYPE_OFFMESH_CONNECTION;
      if ((i == 0 || entersLink) && dtDistancePtSegSqr2D(portalApex, portal[1], portal[0], t) < dtSqr(0.001f))
      {
        if (entersLink)
        {
          stat = AppendVertex(portalApex, DT_STRAIGHTPATH_OFFMESH_CONNECTION, path[i + 1], straightPath,
                              straightPathFlags, straightPathRefs, &n, maxStraightPath);
          if (stat != DT_IN_PROGRESS)
            return stat;
          for (Side& side : sides)
          {
            dtVcopy(side.point, portalApex);
            side.ref = path[i + 1];
            side.type = toType;
            side.index = i;
          }
          // The funnel restarts at the connection's entry, and the continue below leads on to the
          // portal at its far end.
          apexIndex = i;
        }
        continue;
      }
    }
    else
    {
      // The end acts as a last portal without width, which forces out the corners still held in
      // the funnel.
      dtVcopy(portal[0], closestEndPos);
      dtVcopy(portal[1], closestEndPos);
    }

    bool restarted = false;
    for (int s = 0; s < 2 && !restarted; ++s)
    {
      const float sign = s == 0 ? 1.0f : -1.0f;
      Side& self = sides[s];
      const Side& other = sides[1 - s];
      // A portal point that would widen this side is ignored. With the apex at (0,0) and the right
      // side at (2,4) in x-z, a new right point (1,4) gives area 1*4 - 2*4 = -4 and goes on to the
      // next test.
      if (!(sign * dtTriArea2D(portalApex, self.point, portal[s]) <= 0.0f))
        continue;
      // Against a left side at (-2,4), the point (1,4) gives 1*4 + 2*4 = 12, so the funnel
      // narrows. The point (-3,4) gives -12 + 8 = -4: it has crossed, and (-2,4) becomes a corner.
      // A side still at the apex has no direction to compare, so it takes the point directly.
      if (dtVequal(portalApex, self.point) || sign * dtTriArea2D(portalApex, other.point, portal[s]) > 0.0f)
      {
        // The funnel narrows on this side.
        dtVcopy(self.point, portal[s]);
        self.ref = i + 1 < pathSize ? path[i + 1] : 0;
        self.type = toType;
        self.index = i;
        continue;
      }
      // This side crossed the other: the other side's point is a corner.
      dtVcopy(portalApex, other.point);
      apexIndex = other.index;
      stat = AppendVertex(portalApex, CornerFlags(other.ref, other.type), other.ref, straightPath, straightPathFlags,
                          straightPathRefs, &n, maxStraightPath);
      if (stat != DT_IN_PROGRESS)
        return stat;
      for (Side& side : sides)
      {
        dtVcopy(side.point, portalApex);
        side.index = apexIndex;
      }
      // Portals after the corner are scanned again from the new apex. If the corner came from
      // portal 2 while portal 6 was being tested, the loop continues at 3. The side loop stops as
      // well, since the portal in hand belongs to the old position.
      i = apexIndex;
      restarted = true;
    }
  }

  // The status is not needed. If the last corner already lies at the end, that entry takes the end
  // flag and reference 0 instead of being repeated.
  AppendVertex(closestEndPos, DT_STRAIGHTPATH_END, 0, straightPath, straightPathFlags, straightPathRefs, &n,
               maxStraightPath);
  return DT_SUCCESS | (n >= maxStraightPath ? DT_BUFFER_TOO_SMALL : 0);
}

} // namespace BrimoDetour
