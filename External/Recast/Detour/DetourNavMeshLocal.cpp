// Searches around a point: moving along the surface, the polygons about an
// agent and their walls, the distance to the nearest wall, the nearest edge
// of the walkable area, and pushing a point clear of walls. The small
// searches use the tiny pool and a first-in first-out list of at most 48
// entries; the distance searches use the main pool and the open list.

#include <cfloat>
#include <cmath>
#include "External/Recast/Detour/DetourCommon.h"
#include "External/Recast/Detour/DetourNavMeshQuery.h"
#include "External/Recast/Detour/DetourQueryHelpers.h"

namespace BrimoDetour
{

namespace
{
// Limits the polygons waiting at one time, not those visited in a search, since the ring reuses a
// slot once its node is taken.
constexpr int kMaxStack = 48;
// Links taken per border edge in moveAlongSurface; passing links beyond this number are not
// followed.
constexpr int kMaxBorderNeighbours = 8;
// Link intervals kept per border edge in getPolyWallSegments; its array has two more slots for the
// sentinels.
constexpr int kMaxIntervals = 16;
constexpr int kPushAttempts = 3;
// A ray that crosses more polygons than this fails the push, because the polygon at its end would
// not be in the list.
constexpr int kPushPath = 32;

// The search list of the small searches: first in, first out.
class NodeStack
{
public:
  bool empty() const { return m_count == 0; }
  bool full() const { return m_count >= kMaxStack; }
  // Does not check for room, so callers test full() first. The index wraps: with the head at 46
  // and 3 entries, the next goes to slot 49 % 48 = 1.
  void push(dtNode* node) { m_items[(m_head + m_count++) % kMaxStack] = node; }
  // Needs a non-empty list; on an empty one the count would turn negative and later pushes would
  // land in the wrong slot.
  dtNode* take()
  {
    dtNode* node = m_items[m_head];
    m_head = (m_head + 1) % kMaxStack;
    --m_count;
    return node;
  }

private:
  // Borrowed from the tiny pool, so the pool must not be cleared while a search still holds its
  // list. Only the m_count slots from m_head onwards hold valid pointers.
  dtNode* m_items[kMaxStack];
  int m_head = 0;
  int m_count = 0;
};

// The inner neighbour across edge j, 0 when the edge has none or faces the
// tile border.
dtPolyRef InnerNeighbour(const dtNavMesh& nav, const dtMeshTile* tile, const dtPoly* poly, int j)
{
  // Inner neighbours are stored one-based so that 0 can mean none: a value of 5 names polygon 4.
  // With DT_EXT_LINK set the value is no polygon index at all.
  const uint16_t nei = poly->neis[j];
  if (nei == 0 || (nei & DT_EXT_LINK) != 0 || int(nei) > tile->header->polyCount)
    return 0;
  return nav.getPolyRefBase(tile) | dtPolyRef(nei - 1);
}

// Whether there is a polygon behind ref (a link's or an inner neighbour's,
// both live in a loaded tile) and it passes the filter.
bool Passes(const dtNavMesh& nav, const dtQueryFilter& filter, dtPolyRef ref)
{
  // Must come before the lookup below, which does not validate the reference. It also lets callers
  // pass the result of InnerNeighbour straight in, with "no neighbour" counting as closed.
  if (ref == 0)
    return false;
  const dtMeshTile* tile;
  const dtPoly* poly;
  nav.getTileAndPolyByRefUnsafe(ref, &tile, &poly);
  return filter.passFilter(ref, tile, poly);
}

// Whether edge j leads to a polygon the filter lets in: through one of its
// links on a border edge, through its neighbour on an inner one.
bool EdgeIsOpen(const dtNavMesh& nav, const dtQueryFilter& filter, const dtMeshTile* tile, const dtPoly* poly, int j)
{
  if ((poly->neis[j] & DT_EXT_LINK) == 0)
    return Passes(nav, filter, InnerNeighbour(nav, tile, poly, j));
  // Several links can share one border edge, each covering a part of it. One passing link makes
  // the whole edge count as open here; getPolyWallSegments is the one that splits an edge into its
  // parts.
  for (uint32_t k = poly->firstLink; k != DT_NULL_LINK; k = tile->links[k].next)
  {
    if (tile->links[k].edge == j && Passes(nav, filter, tile->links[k].ref))
      return true;
  }
  return false;
}

// Appends one segment of six floats, so segment 2 fills floats 12 to 17. On a full buffer it only
// raises the detail flag in status and writes nothing, which lets callers carry on without
// checking.
void Store(float* segments, dtPolyRef* refs, int* count, int max, dtStatus* status, const float* a, const float* b,
           dtPolyRef ref)
{
  if (*count >= max)
  {
    *status |= DT_BUFFER_TOO_SMALL;
    return;
  }
  dtVcopy(&segments[*count * 6], a);
  dtVcopy(&segments[*count * 6 + 3], b);
  if (refs != nullptr)
    refs[*count] = ref;
  ++*count;
}

// A stretch of a border edge, measured in 255ths of its length from the edge's first vertex. A ref
// of 0 marks a sentinel.
struct Interval
{
  int start, end;
  dtPolyRef ref;
};

// Inserts in order of start; a full list drops the interval.
void InsertInterval(Interval* ints, int* count, int max, int start, int end, dtPolyRef ref)
{
  if (*count >= max)
    return;
  int at = 0;
  // Equal starts go behind those already there, so the closing sentinel, inserted last with start
  // 255, stays at the end.
  while (at < *count && ints[at].start <= start)
    ++at;
  // Moves from the back so that no entry is overwritten before it is copied. Inserting start 50
  // into 0, 100 moves 100 to slot 2 and then fills slot 1.
  for (int i = *count; i > at; --i)
    ints[i] = ints[i - 1];
  ints[at] = { start, end, ref };
  ++*count;
}
}

// Follows the parent indices from the given node back to the start and writes the references in
// travel order. A null node gives an empty path.
dtStatus dtNavMeshQuery::writeTinyChain(const dtNode* node, dtPolyRef* path, int* count, int maxPath) const
{
  // The chain lives in the tiny pool, so it holds at most its node count.
  dtPolyRef chain[64];
  int n = 0;
  // Keeps the walk inside the local array and makes it end even if the parent indices formed a
  // loop.
  const int bound = dtMin(m_tinyNodePool.getNodeCount(), 64);
  for (; node != nullptr && n < bound; node = m_tinyNodePool.getNodeAtIdx(node->pidx))
    chain[n++] = node->id;
  dtStatus detail = 0;
  *count = 0;
  // The chain was collected end first, so it is read backwards: C, B, A comes out as A, B, C. When
  // the caller's buffer is short, the polygons nearest the start are the ones kept.
  for (int i = n - 1; i >= 0; --i)
  {
    if (*count >= maxPath)
    {
      detail = DT_BUFFER_TOO_SMALL;
      break;
    }
    path[(*count)++] = chain[i];
  }
  // Only a detail bit, never a success or failure bit; the caller combines it with its own status.
  return detail;
}

// Spreads breadth-first from the start polygon until one contains endPos. If none does, the result
// is the closest point found on the edges of the visited polygons. The polygons from the start to
// the one holding the result go to visited. The start polygon itself is not tested against the
// filter.
dtStatus dtNavMeshQuery::moveAlongSurface(dtPolyRef startRef, const float* startPos, const float* endPos,
                                          const dtQueryFilter* filter, float* resultPos, dtPolyRef* visited,
                                          int* visitedCount, int maxVisited)
{
  if (visitedCount != nullptr)
    *visitedCount = 0;
  if (m_nav == nullptr || filter == nullptr || resultPos == nullptr || visited == nullptr ||
      visitedCount == nullptr || maxVisited < 0 || !dtValidVector(startPos) || !dtValidVector(endPos) ||
      startRef == 0 || !m_nav->isValidPolyRef(startRef) || m_tinyNodePool.getMaxNodes() == 0)
    return DT_FAILURE | DT_INVALID_PARAM;

  // The tiny pool is shared with findLocalNeighbourhood, so nodes left by an earlier small search
  // end here. After clearing, and with the pool size checked above, there is room for the start
  // node.
  m_tinyNodePool.clear();
  dtNode* startNode = m_tinyNodePool.getNode(startRef);
  startNode->pidx = 0;
  startNode->cost = 0;
  startNode->total = 0;
  // Closed means "already queued" in this search. It is set on queueing rather than on taking, so
  // a polygon cannot enter the list twice.
  startNode->flags = DT_NODE_CLOSED;
  NodeStack stack;
  stack.push(startNode);

  float bestPos[3];
  dtVcopy(bestPos, startPos);
  float bestDist = FLT_MAX;
  const dtNode* bestNode = nullptr;
  float searchPos[3];
  dtVlerp(searchPos, startPos, endPos, 0.5f);
  // The circle around the midpoint just reaches both ends of the move, with a margin of 0.001. A
  // move of length 4 gives a radius of 2.001.
  const float searchRadSqr = dtSqr(std::sqrt(dtVdistSqr(startPos, endPos)) / 2.0f + 0.001f);

  float verts[DT_VERTS_PER_POLYGON * 3];
  while (!stack.empty())
  {
    // The start was checked; the others came from links and neighbours.
    dtNode* cur = stack.take();
    const dtMeshTile* tile;
    const dtPoly* poly;
    m_nav->getTileAndPolyByRefUnsafe(cur->id, &tile, &poly);
    const int nv = dtCopyPolyVerts(tile, poly, verts);
    if (dtPointInsidePolyEdges(endPos, verts, nv))
    {
      bestNode = cur;
      // Copies the height of endPos too, so the result is not fitted to the surface; a caller that
      // needs the surface height has to query it.
      dtVcopy(bestPos, endPos);
      break;
    }

    for (int i = 0, j = nv - 1; i < nv; j = i++)
    {
      // Every edge, wall or not, may hold the point closest to the target.
      const float* vj = &verts[j * 3];
      const float* vi = &verts[i * 3];
      float tseg;
      const float distSqr = dtDistancePtSegSqr2D(endPos, vj, vi, tseg);
      // Strictly closer, so on a tie the polygon visited earlier keeps the result and the path
      // stays the shorter one.
      if (distSqr < bestDist)
      {
        dtVlerp(bestPos, vj, vi, tseg);
        bestDist = distSqr;
        bestNode = cur;
      }
      // Neighbours across an edge outside the search circle are not taken,
      // though their nodes are still drawn from the pool.
      const bool inCircle = !(dtDistancePtSegSqr2D(searchPos, vj, vi, tseg) > searchRadSqr);

      dtPolyRef neis[kMaxBorderNeighbours];
      int nneis = 0;
      if ((poly->neis[j] & DT_EXT_LINK) != 0)
      {
        for (uint32_t k = poly->firstLink; k != DT_NULL_LINK && nneis < kMaxBorderNeighbours;
             k = tile->links[k].next)
        {
          if (tile->links[k].edge == j && Passes(*m_nav, *filter, tile->links[k].ref))
            neis[nneis++] = tile->links[k].ref;
        }
      }
      else
      {
        const dtPolyRef ref = InnerNeighbour(*m_nav, tile, poly, j);
        if (Passes(*m_nav, *filter, ref))
          neis[nneis++] = ref;
      }
      for (int k = 0; k < nneis; ++k)
      {
        dtNode* neighbour = m_tinyNodePool.getNode(neis[k]);
        // A null node means the pool is exhausted. A neighbour skipped for the circle or a full
        // list is not marked closed, so it can still be reached later through another edge.
        if (neighbour == nullptr || (neighbour->flags & DT_NODE_CLOSED) != 0 || !inCircle || stack.full())
          continue;
        // This parent index is what writeTinyChain follows back to the start.
        neighbour->pidx = m_tinyNodePool.getNodeIdx(cur);
        neighbour->flags = DT_NODE_CLOSED;
        stack.push(neighbour);
      }
    }
  }

  dtVcopy(resultPos, bestPos);
  return DT_SUCCESS | writeTinyChain(bestNode, visited, visitedCount, maxVisited);
}

// Spreads breadth-first over links, keeping polygons whose shared portal lies within radius of the
// centre. Results come in the order found, each with the polygon it was entered from. Neighbours
// are tested on their flags alone, not with the full filter test used elsewhere here.
dtStatus dtNavMeshQuery::findLocalNeighbourhood(dtPolyRef startRef, const float* centerPos, float radius,
                                                const dtQueryFilter* filter, dtPolyRef* resultRef,
                                                dtPolyRef* resultParent, int* resultCount, int maxResult)
{
  if (resultCount != nullptr)
    *resultCount = 0;
  if (m_nav == nullptr || filter == nullptr || resultRef == nullptr || resultCount == nullptr || maxResult < 0 ||
      !dtValidVector(centerPos) || startRef == 0 || !m_nav->isValidPolyRef(startRef) ||
      m_tinyNodePool.getMaxNodes() == 0)
    return DT_FAILURE | DT_INVALID_PARAM;

  m_tinyNodePool.clear();
  dtNode* startNode = m_tinyNodePool.getNode(startRef);
  startNode->pidx = 0;
  startNode->flags = DT_NODE_CLOSED;
  NodeStack stack;
  stack.push(startNode);

  dtStatus status = DT_SUCCESS;
  int n = 0;
  if (maxResult >= 1)
  {
    resultRef[0] = startRef;
    // The start has no parent, which 0 stands for.
    if (resultParent != nullptr)
      resultParent[0] = 0;
    n = 1;
  }
  else
    status |= DT_BUFFER_TOO_SMALL;
  const float radiusSqr = radius * radius;

  float pa[DT_VERTS_PER_POLYGON * 3];
  float pb[DT_VERTS_PER_POLYGON * 3];
  while (!stack.empty())
  {
    dtNode* cur = stack.take();
    const dtMeshTile* curTile;
    const dtPoly* curPoly;
    if (dtStatusFailed(m_nav->getTileAndPolyByRef(cur->id, &curTile, &curPoly)))
      continue;

    for (uint32_t i = curPoly->firstLink; i != DT_NULL_LINK; i = curTile->links[i].next)
    {
      const dtPolyRef neighbourRef = curTile->links[i].ref;
      if (neighbourRef == 0)
        continue;
      dtNode* neighbour = m_tinyNodePool.getNode(neighbourRef);
      if (neighbour == nullptr || (neighbour->flags & DT_NODE_CLOSED) != 0)
        continue;
      const dtMeshTile* neighbourTile;
      const dtPoly* neighbourPoly;
      if (dtStatusFailed(m_nav->getTileAndPolyByRef(neighbourRef, &neighbourTile, &neighbourPoly)) ||
          neighbourPoly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION || !filter->passFlags(neighbourPoly->flags))
        continue;
      float left[3], right[3];
      // The link is the current polygon's own, so the portal reads; a
      // failure still keeps the neighbour out rather than letting it in.
      if (dtStatusFailed(getPortalPoints(cur->id, curPoly, curTile, neighbourRef, neighbourPoly, neighbourTile, left,
                                         right)))
        continue;
      float tseg;
      if (dtDistancePtSegSqr2D(centerPos, left, right, tseg) > radiusSqr)
        continue;
      // Closed before the overlap test, so a polygon rejected there is not tried again from
      // another side.
      neighbour->flags = DT_NODE_CLOSED;
      neighbour->pidx = m_tinyNodePool.getNodeIdx(cur);

      // Keep the set free of polygons stacked over one another.
      const int npa = dtCopyPolyVerts(neighbourTile, neighbourPoly, pa);
      bool overlap = false;
      for (int k = 0; k < n && !overlap; ++k)
      {
        bool connected = false;
        // Results linked to the current polygon are left out of the overlap test, as direct
        // neighbours are expected to touch rather than to be stacked.
        for (uint32_t l = curPoly->firstLink; l != DT_NULL_LINK && !connected; l = curTile->links[l].next)
          connected = curTile->links[l].ref == resultRef[k];
        if (connected)
          continue;
        const dtMeshTile* pastTile;
        const dtPoly* pastPoly;
        if (dtStatusFailed(m_nav->getTileAndPolyByRef(resultRef[k], &pastTile, &pastPoly)))
          continue;
        const int npb = dtCopyPolyVerts(pastTile, pastPoly, pb);
        overlap = dtOverlapPolyPoly2D(pa, npa, pb, npb);
      }
      // An overlapping polygon is neither stored nor expanded, so the search does not pass through
      // it.
      if (overlap)
        continue;

      // A full result buffer only sets the flag; the search goes on from this neighbour, though
      // nothing further is stored.
      if (n < maxResult)
      {
        resultRef[n] = neighbourRef;
        if (resultParent != nullptr)
          resultParent[n] = cur->id;
        ++n;
      }
      else
        status |= DT_BUFFER_TOO_SMALL;
      // With the list full, the polygon stays in the results but its own neighbours are not
      // explored from it.
      if (!stack.full())
        stack.push(neighbour);
    }
  }
  *resultCount = n;
  return status;
}

dtStatus dtNavMeshQuery::getPolyWallSegments(dtPolyRef ref, const dtQueryFilter* filter, float* segmentVerts,
                                             dtPolyRef* segmentRefs, int* segmentCount, int maxSegments) const
{
  if (segmentCount != nullptr)
    *segmentCount = 0;
  const dtMeshTile* tile;
  const dtPoly* poly;
  if (m_nav == nullptr || filter == nullptr || segmentVerts == nullptr || segmentCount == nullptr ||
      maxSegments < 0 || dtStatusFailed(m_nav->getTileAndPolyByRef(ref, &tile, &poly)))
    return DT_FAILURE | DT_INVALID_PARAM;

  dtStatus status = DT_SUCCESS;
  int n = 0;
  // Without segmentRefs only walls are returned; with it, the open parts are stored as well, each
  // with the polygon behind it.
  const bool storePortals = segmentRefs != nullptr;
  const int nv = poly->vertCount;
  for (int j = 0; j < nv; ++j)
  {
    const float* vj = dtPolyVertex(tile, poly, j);
    const float* vi = dtPolyVertex(tile, poly, (j + 1) % nv);
    if ((poly->neis[j] & DT_EXT_LINK) != 0)
    {
      // The open parts of a border edge, with sentinels at both ends so
      // that the gaps between them are the walls.
      Interval ints[kMaxIntervals + 2];
      int nints = 0;
      for (uint32_t k = poly->firstLink; k != DT_NULL_LINK; k = tile->links[k].next)
      {
        const dtLink& link = tile->links[k];
        if (link.edge == j && Passes(*m_nav, *filter, link.ref))
          InsertInterval(ints, &nints, kMaxIntervals, link.bmin, link.bmax, link.ref);
      }
      // With a link covering 64 to 128, the sorted list is -1..0, 64..128, 255..256, which leaves
      // walls at 0..64 and 128..255. With no links the single gap 0..255 is the whole edge. The
      // larger limit here guarantees room for both sentinels.
      InsertInterval(ints, &nints, kMaxIntervals + 2, -1, 0, 0);
      InsertInterval(ints, &nints, kMaxIntervals + 2, 255, 256, 0);
      for (int k = 1; k < nints; ++k)
      {
        float a[3], b[3];
        // The open part is stored before the gap in front of it, so segments of one edge do not
        // come out in order along it: the example above yields 64..128, then 0..64, then 128..255.
        if (storePortals && ints[k].ref != 0)
        {
          dtVlerp(a, vj, vi, float(ints[k].start) / 255.0f);
          dtVlerp(b, vj, vi, float(ints[k].end) / 255.0f);
          Store(segmentVerts, segmentRefs, &n, maxSegments, &status, a, b, ints[k].ref);
        }
        const int gapStart = ints[k - 1].end, gapEnd = ints[k].start;
        // Links that meet exactly leave no gap, and a link starting at 0 or ending at 255 leaves
        // none at that end.
        if (gapStart != gapEnd)
        {
          dtVlerp(a, vj, vi, float(gapStart) / 255.0f);
          dtVlerp(b, vj, vi, float(gapEnd) / 255.0f);
          Store(segmentVerts, segmentRefs, &n, maxSegments, &status, a, b, 0);
        }
      }
      continue;
    }

    dtPolyRef neighbourRef = InnerNeighbour(*m_nav, tile, poly, j);
    if (!storePortals)
    {
      if (Passes(*m_nav, *filter, neighbourRef))
        continue;
      neighbourRef = 0;
    }
    Store(segmentVerts, segmentRefs, &n, maxSegments, &status, vj, vi, neighbourRef);
  }
  *segmentCount = n;
  return status;
}

// Expands polygons in order of travelled distance while the search radius shrinks to the nearest
// wall found so far. hitPos is written only when a wall lies within maxRadius; otherwise hitDist
// comes back as the full radius.
dtStatus dtNavMeshQuery::findDistanceToWall(dtPolyRef startRef, const float* centerPos, float maxRadius,
                                            const dtQueryFilter* filter, float* hitDist, float* hitPos,
                                            float* hitNormal)
{
  if (m_nav == nullptr || filter == nullptr || hitDist == nullptr || hitPos == nullptr || hitNormal == nullptr ||
      !dtValidVector(centerPos) || !std::isfinite(maxRadius) || startRef == 0 || !m_nav->isValidPolyRef(startRef) ||
      m_nodePool.getMaxNodes() == 0)
    return DT_FAILURE | DT_INVALID_PARAM;

  m_nodePool.clear();
  m_openList.clear();
  dtNode* startNode = m_nodePool.getNode(startRef);
  dtVcopy(startNode->pos, centerPos);
  startNode->pidx = 0;
  startNode->cost = 0;
  startNode->total = 0;
  startNode->flags = DT_NODE_OPEN;
  m_openList.push(startNode);

  // Doubles as limit and result. With maxRadius 5 it starts at 25; a wall at distance 3 lowers it
  // to 9, and from then on portals farther than 3 are skipped.
  float radiusSqr = dtSqr(maxRadius);
  dtStatus status = DT_SUCCESS;
  while (!m_openList.empty())
  {
    dtNode* best = m_openList.pop();
    best->flags = DT_NODE_CLOSED;
    const dtMeshTile* bestTile;
    const dtPoly* bestPoly;
    if (dtStatusFailed(m_nav->getTileAndPolyByRef(best->id, &bestTile, &bestPoly)))
      continue;
    const dtNode* parent = m_nodePool.getNodeAtIdx(best->pidx);
    const dtPolyRef parentRef = parent != nullptr ? parent->id : 0;

    // Walls are measured before links are followed, so this polygon's own walls already narrow
    // which neighbours are worth visiting.
    const int nv = bestPoly->vertCount;
    for (int i = 0, j = nv - 1; i < nv; j = i++)
    {
      if (EdgeIsOpen(*m_nav, *filter, bestTile, bestPoly, j))
        continue;
      const float* vj = dtPolyVertex(bestTile, bestPoly, j);
      const float* vi = dtPolyVertex(bestTile, bestPoly, i);
      float tseg;
      const float distSqr = dtDistancePtSegSqr2D(centerPos, vj, vi, tseg);
      if (distSqr > radiusSqr)
        continue;
      radiusSqr = distSqr;
      dtVlerp(hitPos, vj, vi, tseg);
    }

    for (uint32_t i = bestPoly->firstLink; i != DT_NULL_LINK; i = bestTile->links[i].next)
    {
      const dtLink& link = bestTile->links[i];
      // Skips the way back to the parent, and links whose edge number matches no edge of this
      // polygon and so has no segment to measure.
      if (link.ref == 0 || link.ref == parentRef || link.edge >= nv)
        continue;
      const dtMeshTile* neighbourTile;
      const dtPoly* neighbourPoly;
      if (dtStatusFailed(m_nav->getTileAndPolyByRef(link.ref, &neighbourTile, &neighbourPoly)) ||
          neighbourPoly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION)
        continue;
      const float* va = dtPolyVertex(bestTile, bestPoly, link.edge);
      const float* vb = dtPolyVertex(bestTile, bestPoly, (link.edge + 1) % nv);
      float tseg;
      if (dtDistancePtSegSqr2D(centerPos, va, vb, tseg) > radiusSqr)
        continue;
      if (!filter->passFilter(link.ref, neighbourTile, neighbourPoly))
        continue;
      dtNode* neighbour = m_nodePool.getNode(link.ref);
      if (neighbour == nullptr)
      {
        // Not a failure: the search continues with the nodes it has, but walls beyond the missing
        // polygons go unseen, so the distance may be too large.
        status |= DT_OUT_OF_NODES;
        continue;
      }
      if ((neighbour->flags & DT_NODE_CLOSED) != 0)
        continue;
      // Only the first visit sets the position, to the middle of the portal. A shorter route found
      // later changes the parent and total but leaves the position alone.
      if (neighbour->flags == 0)
      {
        float left[3], right[3];
        if (dtStatusFailed(getPortalPoints(best->id, bestPoly, bestTile, link.ref, neighbourPoly, neighbourTile,
                                           left, right)))
          continue;
        dtVlerp(neighbour->pos, left, right, 0.5f);
      }
      const float total = best->total + std::sqrt(dtVdistSqr(best->pos, neighbour->pos));
      if ((neighbour->flags & DT_NODE_OPEN) != 0 && !(total < neighbour->total))
        continue;
      neighbour->pidx = m_nodePool.getNodeIdx(best);
      neighbour->total = total;
      // A node already in the open list must be moved to its new place after its total drops;
      // pushing it again would list it twice.
      if ((neighbour->flags & DT_NODE_OPEN) != 0)
        m_openList.modify(neighbour);
      else
      {
        neighbour->flags = DT_NODE_OPEN;
        m_openList.push(neighbour);
      }
    }
  }

  // Points from the wall towards the centre, flattened to the horizontal. At 0.01 or less from the
  // wall it is left unnormalised, which pushAwayFromWalls recognises by its small length.
  dtVsub(hitNormal, centerPos, hitPos);
  hitNormal[1] = 0;
  if (dtVdot(hitNormal, hitNormal) > 0.0001f)
    dtVnormaliseSafe(hitNormal);
  *hitDist = std::sqrt(radiusSqr);
  return status;
}

// Finds the nearest edge that blocks the filter and gives the point on it closest to centerPos,
// with the edge's normal. The search itself is left to searchBlockingEdge, which ranks edges by
// the distance function passed in.
dtStatus dtNavMeshQuery::findClosestEdge(dtPolyRef startRef, const float* centerPos, const dtQueryFilter* filter,
                                         uint32_t* blockFlags, float* hitPos, float* hitNormal)
{
  const dtMeshTile* startTile;
  const dtPoly* startPoly;
  if (m_nav == nullptr || filter == nullptr || blockFlags == nullptr || hitPos == nullptr || hitNormal == nullptr ||
      !dtValidVector(centerPos) || m_nodePool.getMaxNodes() == 0 || startRef == 0 ||
      dtStatusFailed(m_nav->getTileAndPolyByRef(startRef, &startTile, &startPoly)))
    return DT_FAILURE;
  if (!filter->passFilter(startRef, startTile, startPoly))
  {
    // Outside the walkable area already: the edge is where it stands.
    *blockFlags = startPoly->flags;
    dtVcopy(hitPos, centerPos);
    hitNormal[0] = hitNormal[1] = hitNormal[2] = 0;
    return DT_SUCCESS;
  }

  bool found = false;
  const float *a, *b;
  float dist;
  const dtStatus status = searchBlockingEdge(
    startRef, *filter, true,
    [&](const float* ea, const float* eb) {
      float tseg, closest[3];
      // The closest point is picked in the horizontal plane, but the returned distance includes
      // height, so an edge far above or below ranks as farther.
      dtDistancePtSegSqr2D(centerPos, ea, eb, tseg);
      dtVlerp(closest, ea, eb, tseg);
      return std::sqrt(dtVdistSqr(centerPos, closest));
    },
    &found, blockFlags, &a, &b, &dist);
  // hitPos and hitNormal stay untouched here, so a status without failure does not by itself mean
  // that an edge was found.
  if (dtStatusFailed(status) || !found)
    return status;
  float tseg;
  dtDistancePtSegSqr2D(centerPos, a, b, tseg);
  dtVlerp(hitPos, a, b, tseg);
  dtEdgeNormal2D(hitNormal, a, b);
  return DT_SUCCESS;
}

// Measures the distance to the nearest wall and steps away from it until the agent radius fits or
// the attempts run out; success therefore does not promise full clearance. On failure resultRef
// and resultPos are left unchanged.
dtStatus dtNavMeshQuery::pushAwayFromWalls(const float* pos, dtPolyRef ref, const dtQueryFilter* filter,
                                           const float* origin, dtPolyRef* resultRef, float* resultPos)
{
  if (filter == nullptr || resultPos == nullptr || !dtValidVector(pos) || !dtValidVector(origin))
    return DT_FAILURE | DT_INVALID_PARAM;
  const float r = filter->getAgentRadius();
  float result[3];
  dtVcopy(result, pos);
  for (int attempt = 0; attempt < kPushAttempts; ++attempt)
  {
    float dist, hitPos[3], hitNormal[3];
    // findDistanceToWall leaves hitPos alone when no wall is in range; presetting it makes the
    // normal zero in that case instead of reading an unset value.
    dtVcopy(hitPos, result);
    const dtStatus status = findDistanceToWall(ref, result, 2 * r, filter, &dist, hitPos, hitNormal);
    if (dtStatusFailed(status))
      return status;
    if (dist >= r)
      break;
    float dir[3];
    dtVcopy(dir, hitNormal);
    // A usable normal has length 1, so a small one means the point is practically on the wall. The
    // direction from origin to the wall then serves instead, which leads inwards when origin lies
    // outside the walkable area.
    if (dtVdot(dir, dir) < 0.001f)
    {
      dtVsub(dir, hitPos, origin);
      dir[1] = 0;
      dtVnormaliseSafe(dir);
    }
    float target[3];
    // With a radius of 0.5 and a wall 0.3 away, the step is 0.55 and ends 0.85 from that wall. The
    // direction is horizontal, so the height does not change.
    for (int k = 0; k < 3; ++k)
      target[k] = result[k] + dir[k] * 1.1f * r;
    float t, rayHit[3], rayNormal[3];
    dtPolyRef path[kPushPath];
    int count = 0;
    const dtStatus ray = raycast(ref, result, target, filter, &t, rayHit, rayNormal, path, &count, kPushPath);
    // The step counts only if the ray reaches the target, since t below 1 means a wall was hit on
    // the way. A cut or empty path would leave the polygon under the target unknown.
    if (dtStatusFailed(ray) || dtStatusDetail(ray, DT_BUFFER_TOO_SMALL) || t < 1 || count == 0)
      return DT_FAILURE;
    dtVcopy(result, target);
    // The next wall search has to start in the polygon that holds the moved point.
    ref = path[count - 1];
  }
  if (resultRef != nullptr)
    *resultRef = ref;
  dtVcopy(resultPos, result);
  return DT_SUCCESS;
}

// Takes the nearest polygon and point from findNearestPoly and then pushes the point clear of
// walls by the filter's agent radius.
dtStatus dtNavMeshQuery::findNearestPolyWithClearance(const float* center, const float* extents,
                                                      const dtQueryFilter* filter, dtPolyRef* nearestRef,
                                                      float* nearestPt)
{
  if (nearestPt == nullptr || filter == nullptr)
    return DT_FAILURE | DT_INVALID_PARAM;
  const dtStatus status = findNearestPoly(center, extents, filter, nearestRef, nearestPt);
  // Finding no polygon need not be a failure, so callers check nearestRef as well. The centre is
  // handed back as the point in that case.
  if (dtStatusFailed(status) || *nearestRef == 0)
  {
    if (center != nullptr)
      dtVcopy(nearestPt, center);
    return status;
  }
  if (!(filter->getAgentRadius() > 0))
    return DT_SUCCESS;
  // If the push fails, its failure status is returned while nearestRef and nearestPt still hold
  // the unpushed result.
  float nearest[3];
  dtVcopy(nearest, nearestPt);
  return pushAwayFromWalls(nearest, *nearestRef, filter, center, nearestRef, nearestPt);
}

} // namespace BrimoDetour
