// Straight-line tests over the navigation mesh: the corridor ray, parallel
// rays for a body of some width, the cost ray of a point agent and the disc
// sweep of an agent with a radius. Only x and z take part in the geometry.
//
// A straight line crosses a convex polygon once, so a ray walk never visits
// more polygons than the mesh holds; a walk that does is following links of
// a hostile tile round in a circle and stops there as at a wall.

#include <cfloat>
#include <cmath>
#include <utility>
#include "External/Recast/Detour/DetourCommon.h"
#include "External/Recast/Detour/DetourNavMeshQuery.h"
#include "External/Recast/Detour/DetourQueryHelpers.h"

namespace BrimoDetour
{

namespace
{
// More parallel rays than this widen the step instead: the rays still span
// the whole radius and a script's huge radius cannot stall the query.
constexpr int kMaxRadiusSteps = 256;

// Whether a border link's portal on edge va -> vb holds the point where the
// ray crosses that edge, at fraction tmax.
bool PortalHoldsCrossing(const dtLink& link, const float* va, const float* vb, const float* start, const float* end,
                         float tmax)
{
  constexpr float s = 1.0f / 255.0f;
  int axis;
  if (link.side == 0 || link.side == 4)
    axis = 2;
  else if (link.side == 2 || link.side == 6)
    axis = 0;
  else
    return false;
  float lmin = va[axis] + (vb[axis] - va[axis]) * (link.bmin * s);
  float lmax = va[axis] + (vb[axis] - va[axis]) * (link.bmax * s);
  if (lmin > lmax)
    std::swap(lmin, lmax);
  const float x = start[axis] + (end[axis] - start[axis]) * tmax;
  return x >= lmin && x <= lmax;
}
}

dtStatus dtNavMeshQuery::raycast(dtPolyRef startRef, const float* startPos, const float* endPos,
                                 const dtQueryFilter* filter, float* t, float* hitPos, float* hitNormal,
                                 dtPolyRef* path, int* pathCount, int maxPath) const
{
  if (m_nav == nullptr || filter == nullptr || t == nullptr || hitNormal == nullptr || !dtValidVector(startPos) ||
      !dtValidVector(endPos) || startRef == 0 || !m_nav->isValidPolyRef(startRef))
    return DT_FAILURE | DT_INVALID_PARAM;

  *t = 0;
  hitNormal[0] = hitNormal[1] = hitNormal[2] = 0;
  dtStatus status = DT_SUCCESS;
  int n = 0;
  auto report = [&] {
    if (pathCount != nullptr)
      *pathCount = n;
    return status;
  };

  const int64_t bound = m_nav->getLivePolyCount();
  float verts[DT_VERTS_PER_POLYGON * 3];
  dtPolyRef curRef = startRef;
  for (int64_t visits = 1;; ++visits)
  {
    // The start was checked and links of a loaded tile name live polygons.
    const dtMeshTile* tile;
    const dtPoly* poly;
    m_nav->getTileAndPolyByRefUnsafe(curRef, &tile, &poly);
    const int nv = dtCopyPolyVerts(tile, poly, verts);
    float tmin, tmax;
    int segMin, segMax;
    if (!dtIntersectSegmentPoly2D(startPos, endPos, verts, nv, tmin, tmax, segMin, segMax))
      return report();
    *t = dtMax(*t, tmax);
    if (path != nullptr && n < maxPath)
      path[n++] = curRef;
    else
      status |= DT_BUFFER_TOO_SMALL;
    if (segMax == -1)
    {
      *t = FLT_MAX;
      return report();
    }

    const float* va = &verts[segMax * 3];
    const float* vb = &verts[((segMax + 1) % nv) * 3];
    dtPolyRef nextRef = 0;
    for (uint32_t k = poly->firstLink; k != DT_NULL_LINK && visits < bound && nextRef == 0; k = tile->links[k].next)
    {
      const dtLink& link = tile->links[k];
      if (link.edge != segMax || link.ref == 0)
        continue;
      const dtMeshTile* nextTile;
      const dtPoly* nextPoly;
      m_nav->getTileAndPolyByRefUnsafe(link.ref, &nextTile, &nextPoly);
      if (nextPoly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION || !filter->passFlags(nextPoly->flags))
        continue;
      if (link.side == 0xff || (link.bmin == 0 && link.bmax == 255) ||
          PortalHoldsCrossing(link, va, vb, startPos, endPos, tmax))
        nextRef = link.ref;
    }
    if (nextRef == 0)
    {
      // A wall on the exit edge.
      const float dx = vb[0] - va[0], dz = vb[2] - va[2];
      dtEdgeNormal2D(hitNormal, va, vb);
      if (hitPos != nullptr)
      {
        dtVlerp(hitPos, startPos, endPos, *t);
        const float lenSqr = dx * dx + dz * dz;
        const float along = lenSqr > 0 ? ((hitPos[0] - va[0]) * dx + (hitPos[2] - va[2]) * dz) / lenSqr : 0;
        hitPos[1] = va[1] + along * (vb[1] - va[1]);
      }
      return report();
    }
    curRef = nextRef;
  }
}

dtStatus dtNavMeshQuery::raycastWithRadius(dtPolyRef startRef, const float* startPos, const float* endPos,
                                           const dtQueryFilter* filter, float radius, float* t, float* hitPos,
                                           float* hitNormal, dtPolyRef* path, int* pathCount, int maxPath) const
{
  if (!(radius > 0))
    return raycast(startRef, startPos, endPos, filter, t, hitPos, hitNormal, path, pathCount, maxPath);
  if (m_nav == nullptr || m_nav->getMaxTiles() == 0)
    return DT_FAILURE;
  const dtMeshHeader* header0 = m_nav->getTile(0)->header;
  // A mesh whose first tile is gone has no baked radius to step by.
  if (header0 == nullptr)
    return DT_FAILURE;
  if (!std::isfinite(radius) || !dtValidVector(startPos) || !dtValidVector(endPos) || t == nullptr ||
      hitNormal == nullptr)
    return DT_FAILURE | DT_INVALID_PARAM;

  const float length = std::sqrt(dtVdistSqr(startPos, endPos));
  // No direction to offset across: the centre ray alone.
  if (!(length > 0) || !std::isfinite(length))
    return raycast(startRef, startPos, endPos, filter, t, hitPos, hitNormal, path, pathCount, maxPath);

  float step = header0->walkableRadius;
  int steps;
  if (!(step > 0) || !std::isfinite(step))
  {
    // No usable baked radius: one ray per side at the full radius.
    step = radius;
    steps = 1;
  }
  else
  {
    const float whole = radius / step;
    steps = whole >= float(kMaxRadiusSteps) ? kMaxRadiusSteps : int(whole);
    if (steps == kMaxRadiusSteps)
      step = radius / float(kMaxRadiusSteps);
    else if (radius - step * float(steps) > 0.001f)
      ++steps;
  }

  float d[3];
  dtVsub(d, endPos, startPos);
  d[0] /= length;
  d[1] /= length;
  d[2] /= length;
  float normal[3] = { d[2], 0, -d[0] };
  dtVnormaliseSafe(normal);

  float best = FLT_MAX;
  float bestHeight = 0;
  float bestNormal[3] = { 0, 0, 0 };
  for (int side = 0; side < 2; ++side)
  {
    const float sign = side == 0 ? 1.0f : -1.0f;
    for (int i = 1; i <= steps; ++i)
    {
      const float offset = sign * dtMin(float(i) * step, radius);
      float a[3], b[3];
      for (int k = 0; k < 3; ++k)
      {
        a[k] = startPos[k] + normal[k] * offset;
        b[k] = endPos[k] + normal[k] * offset + d[k] * radius;
      }
      float rayT, rayHit[3] = { 0, 0, 0 }, rayNormal[3];
      const dtStatus status = raycast(startRef, a, b, filter, &rayT, rayHit, rayNormal, nullptr, nullptr, 0);
      if (dtStatusFailed(status))
        return status;
      if (!(rayT < 1))
        continue;
      // A hit behind the start still stops the body where it stands.
      const float centreT = dtMax((rayT * length - radius) / length, 0.0f);
      if (centreT < best)
      {
        best = centreT;
        bestHeight = rayHit[1];
        dtVcopy(bestNormal, rayNormal);
      }
    }
  }

  float centreEnd[3];
  if (best < 1)
    dtVlerp(centreEnd, startPos, endPos, best);
  else
    dtVcopy(centreEnd, endPos);
  const dtStatus status = raycast(startRef, startPos, centreEnd, filter, t, hitPos, hitNormal, path, pathCount,
                                  maxPath);
  if (best < 1)
  {
    if (hitPos != nullptr)
    {
      hitPos[0] = centreEnd[0];
      hitPos[1] = bestHeight;
      hitPos[2] = centreEnd[2];
    }
    dtVcopy(hitNormal, bestNormal);
    *t = best;
  }
  return status;
}

dtStatus dtNavMeshQuery::raycastWithCost(dtPolyRef startRef, const float* startPos, const float* endPos,
                                         const dtQueryFilter* filter, float* t, float* hitNormal,
                                         uint32_t* blockFlags, float* cost) const
{
  if (m_nav == nullptr || filter == nullptr || t == nullptr || hitNormal == nullptr || blockFlags == nullptr ||
      cost == nullptr || !dtValidVector(startPos) || !dtValidVector(endPos) || startRef == 0 ||
      !m_nav->isValidPolyRef(startRef))
    return DT_FAILURE | DT_INVALID_PARAM;

  *t = 0;
  *cost = 0;
  *blockFlags = 0;
  hitNormal[0] = hitNormal[1] = hitNormal[2] = 0;
  const float dx = endPos[0] - startPos[0], dz = endPos[2] - startPos[2];
  const float lengthSqr = dx * dx + dz * dz;
  const float length = std::sqrt(lengthSqr);
  float entry = 0;
  const int64_t bound = m_nav->getLivePolyCount();
  dtPolyRef curRef = startRef;
  for (int64_t visits = 1; curRef != 0; ++visits)
  {
    const dtMeshTile* tile;
    const dtPoly* poly;
    if (dtStatusFailed(m_nav->getTileAndPolyByRef(curRef, &tile, &poly)))
      break;
    if (!filter->passFilter(curRef, tile, poly))
    {
      *blockFlags = poly->flags;
      break;
    }
    const int nv = poly->vertCount;
    float exit = 1;
    dtPolyRef exitRef = 0;
    for (int i = 0, j = nv - 1; i < nv; j = i++)
    {
      const float* pw = dtPolyVertex(tile, poly, j);
      const float* vw = dtPolyVertex(tile, poly, i);
      const float p[2] = { pw[0] - startPos[0], pw[2] - startPos[2] };
      const float v[2] = { vw[0] - startPos[0], vw[2] - startPos[2] };
      const float sp = dx * p[1] - dz * p[0];
      const float sv = dx * v[1] - dz * v[0];
      if (!((sp > 0.0001f && sv <= 0) || (sp >= 0 && sv < -0.0001f)))
        continue;
      const float f = (sp * (v[0] * dx + v[1] * dz) - sv * (p[0] * dx + p[1] * dz)) / (sp - sv) / lengthSqr;
      // On a tie an edge with a neighbour wins over a wall.
      if (!(f < exit || (f == exit && exitRef == 0)))
        continue;
      exit = f;
      exitRef = dtFirstLinkOnEdge(tile, poly, j);
      hitNormal[0] = v[1] - p[1];
      hitNormal[1] = 0;
      hitNormal[2] = p[0] - v[0];
    }
    // With no edge kept the exit stays 1: the rest of the ray lies inside.
    *cost += filter->getAreaCost(poly->getArea()) * (exit - entry) * length;
    if (exit > 0.9999f)
    {
      *t = 1;
      hitNormal[0] = hitNormal[1] = hitNormal[2] = 0;
      return DT_SUCCESS;
    }
    *t = entry = dtMax(exit, 0.0f);
    // A walk longer than the mesh is going round in circles: a wall.
    curRef = visits < bound ? exitRef : 0;
  }
  dtVnormaliseSafe(hitNormal);
  return DT_SUCCESS;
}

dtStatus dtNavMeshQuery::sweepDisc(dtPolyRef startRef, const float* startPos, const float* endPos, float radius,
                                   const dtQueryFilter* filter, uint32_t* blockFlags, float* hitNormal, float* t)
{
  if (t == nullptr)
    return DT_FAILURE | DT_INVALID_PARAM;
  *t = 1;
  if (startRef == 0)
    return DT_SUCCESS;
  const dtMeshTile* startTile;
  const dtPoly* startPoly;
  if (m_nav == nullptr || filter == nullptr || blockFlags == nullptr || hitNormal == nullptr ||
      !dtValidVector(startPos) || !dtValidVector(endPos) || !std::isfinite(radius) ||
      m_nodePool.getMaxNodes() == 0 || dtStatusFailed(m_nav->getTileAndPolyByRef(startRef, &startTile, &startPoly)))
    return DT_FAILURE | DT_INVALID_PARAM;
  if (!filter->passFilter(startRef, startTile, startPoly))
  {
    // No edge was crossed to get here: blocked where it stands.
    *t = 0;
    *blockFlags = startPoly->flags;
    hitNormal[0] = hitNormal[1] = hitNormal[2] = 0;
    return DT_SUCCESS;
  }

  bool found = false;
  const float *a, *b;
  float toc;
  const dtStatus status = searchBlockingEdge(
    startRef, *filter, false,
    [&](const float* ea, const float* eb) {
      // An edge the start lies behind cannot be met moving away from it.
      if ((eb[2] - ea[2]) * (startPos[0] - ea[0]) - (startPos[2] - ea[2]) * (eb[0] - ea[0]) < 0)
        return -1.0f;
      const float contact = dtDiscSegmentContact(startPos, endPos, radius, ea, eb);
      return contact < 1 ? contact : -1.0f;
    },
    &found, blockFlags, &a, &b, &toc);
  if (dtStatusFailed(status) || !found)
    return status;
  dtEdgeNormal2D(hitNormal, a, b);
  *t = toc;
  return DT_SUCCESS;
}

dtStatus dtNavMeshQuery::searchBlockingEdge(dtPolyRef startRef, const dtQueryFilter& filter, bool lastEdgeFirst,
                                            const std::function<float(const float* a, const float* b)>& edgeCost,
                                            bool* found, uint32_t* blockFlags, const float** a, const float** b,
                                            float* total)
{
  *found = false;
  m_nodePool.clear();
  m_openList.clear();
  dtAddOrImproveNode(m_nodePool, m_openList, startRef, 0, 0, -1);
  const dtNode* hit = nullptr;
  while (!m_openList.empty() && hit == nullptr)
  {
    dtNode* node = m_openList.pop();
    node->flags = DT_NODE_CLOSED;
    if (node->id == 0)
    {
      *blockFlags = 0;
      hit = node;
      break;
    }
    const dtMeshTile* tile;
    const dtPoly* poly;
    if (dtStatusFailed(m_nav->getTileAndPolyByRef(node->id, &tile, &poly)))
      return DT_FAILURE;
    if (!filter.passFilter(node->id, tile, poly))
    {
      *blockFlags = poly->flags;
      hit = node;
      break;
    }
    const uint32_t nodeIdx = m_nodePool.getNodeIdx(node);
    const int nv = poly->vertCount;
    for (int k = 0; k < nv; ++k)
    {
      const int i = !lastEdgeFirst ? k : (k == 0 ? nv - 1 : k - 1);
      const dtPolyRef m = dtFirstLinkOnEdge(tile, poly, i);
      const dtNode* seen = m_nodePool.findNode(m);
      if (seen != nullptr && (seen->flags & DT_NODE_CLOSED) != 0)
        continue;
      const float cost = edgeCost(dtPolyVertex(tile, poly, i), dtPolyVertex(tile, poly, (i + 1) % nv));
      if (cost >= 0)
        dtAddOrImproveNode(m_nodePool, m_openList, m, cost, nodeIdx, float(i));
    }
  }
  if (hit == nullptr)
    return DT_SUCCESS;

  // The blocking edge belongs to the polygon the node was reached from.
  const dtNode* parent = m_nodePool.getNodeAtIdx(hit->pidx);
  const dtMeshTile* tile;
  const dtPoly* poly;
  const int edge = int(hit->pos[0]);
  if (parent == nullptr || dtStatusFailed(m_nav->getTileAndPolyByRef(parent->id, &tile, &poly)) || edge < 0 ||
      edge >= poly->vertCount)
    return DT_FAILURE;
  *a = dtPolyVertex(tile, poly, edge);
  *b = dtPolyVertex(tile, poly, (edge + 1) % poly->vertCount);
  *total = hit->total;
  *found = true;
  return DT_SUCCESS;
}

} // namespace BrimoDetour
