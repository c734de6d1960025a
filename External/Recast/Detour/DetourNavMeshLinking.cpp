// Tile linking: when a tile is added its polygons get links to neighbours
// inside the tile, to polygons of tiles across the border (narrowed to the
// shared part of the edge) and to and from off-mesh connections, whose end
// points move onto the nearest polygon. Links come from the tile's own
// preallocated links section; when it is full a link is silently not made.

#include <cfloat>
#include <cmath>
#include "External/Recast/Detour/DetourCommon.h"
#include "External/Recast/Detour/DetourNavMesh.h"
#include "External/Recast/Detour/DetourNavMeshQuery.h"

namespace BrimoDetour
{

namespace
{
// Takes the head of the tile's free list. The link's next still points into that list, so the
// caller has to overwrite it, as AddLink does.
uint32_t AllocLink(dtMeshTile* tile)
{
  const uint32_t link = tile->linksFreeList;
  if (link != DT_NULL_LINK)
    tile->linksFreeList = tile->links[link].next;
  return link;
}

// Makes a link and pushes it at the head of the polygon's list.
void AddLink(dtMeshTile* tile, dtPoly* poly, dtPolyRef ref, uint8_t edge, uint8_t side, uint8_t bmin, uint8_t bmax)
{
  const uint32_t idx = AllocLink(tile);
  if (idx == DT_NULL_LINK)
    return;
  dtLink& link = tile->links[idx];
  link.ref = ref;
  link.edge = edge;
  link.side = side;
  link.bmin = bmin;
  link.bmax = bmax;
  link.next = poly->firstLink;
  poly->firstLink = idx;
}

// The coordinate that is constant along a border: x for sides 0 and 4, z for 2 and 6. Diagonal
// sides all return 0, so their position test passes and the empty slab is what rules them out.
float SlabCoord(const float* va, int side)
{
  if (side == 0 || side == 4)
    return va[0];
  if (side == 2 || side == 6)
    return va[2];
  return 0.0f;
}

// The edge as (along the border, height) end points, ordered along the border.
// A diagonal side has no border line: its slab is empty.
void CalcSlabEndPoints(const float* va, const float* vb, float* bmin, float* bmax, int side)
{
  int axis;
  if (side == 0 || side == 4)
    axis = 2;
  else if (side == 2 || side == 6)
    axis = 0;
  else
  {
    bmin[0] = bmin[1] = bmax[0] = bmax[1] = 0.0f;
    return;
  }
  // Facing edges of two tiles may run in opposite directions, so both are put in ascending order
  // before they are compared.
  const float* lo = va[axis] < vb[axis] ? va : vb;
  const float* hi = va[axis] < vb[axis] ? vb : va;
  bmin[0] = lo[axis];
  bmin[1] = lo[1];
  bmax[0] = hi[axis];
  bmax[1] = hi[1];
}

// Tells whether two border edges share a stretch and come close enough in height there; px is the
// margin along the border and py the climb height.
bool OverlapSlabs(const float* amin, const float* amax, const float* bmin, const float* bmax, float px, float py)
{
  // The shared range, shrunk at each end so that touching corners do not count.
  const float minx = dtMax(amin[0] + px, bmin[0] + px);
  const float maxx = dtMin(amax[0] - px, bmax[0] - px);
  // Edges 0 to 10 and 10 to 20 give 10.01 against 9.99 with a margin of 0.01 and are rejected. The
  // empty slab of a diagonal side gives 0.01 against -0.01 and also leaves here, before the
  // divisions by edge length.
  if (minx > maxx)
    return false;

  // Each edge becomes a line, height = d * x + k, so both heights can be compared at the two ends
  // of the shared stretch.
  const float ad = (amax[1] - amin[1]) / (amax[0] - amin[0]);
  const float ak = amin[1] - ad * amin[0];
  const float bd = (bmax[1] - bmin[1]) / (bmax[0] - bmin[0]);
  const float bk = bmin[1] - bd * bmin[0];
  const float aminy = ad * minx + ak;
  const float amaxy = ad * maxx + ak;
  const float bminy = bd * minx + bk;
  const float bmaxy = bd * maxx + bk;
  const float dmin = bminy - aminy;
  const float dmax = bmaxy - amaxy;
  // Gaps of opposite sign mean that the edges cross, so they meet somewhere whatever the gap at
  // the ends.
  if (dmin * dmax < 0)
    return true;
  // Squared to ignore the sign. One end within twice the climb is enough: for 0.9 the limit is
  // 3.24, so a gap of 1.5 (2.25) passes and a gap of 2 (4) does not.
  const float thr = dtSqr(py * 2);
  return dmin * dmin <= thr || dmax * dmax <= thr;
}

// Portal limit along an edge in 1/255 units; a degenerate edge gives NaN, read as 0.
uint8_t PortalByte(float t)
{
  // Written as a negated test because any comparison with NaN is false, which sends NaN down this
  // branch.
  if (!(t > 0.0f))
    return 0;
  if (t > 1.0f)
    t = 1.0f;
  // Rounds down: 0.5 gives 127.5 and is stored as 127.
  return uint8_t(t * 255.0f);
}
}

void dtNavMesh::connectIntLinks(dtMeshTile* tile)
{
  if (tile == nullptr)
    return;
  const dtPolyRef base = getPolyRefBase(tile);
  for (int i = 0; i < tile->header->polyCount; ++i)
  {
    dtPoly* poly = &tile->polys[i];
    // Done for off-mesh polygons as well, before they are skipped, because baseOffMeshLinks later
    // pushes links onto this list.
    poly->firstLink = DT_NULL_LINK;
    if (poly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION)
      continue;
    // Backwards, so that each list ends up in ascending edge order.
    for (int j = poly->vertCount - 1; j >= 0; --j)
    {
      const uint16_t nei = poly->neis[j];
      if (nei == 0 || (nei & DT_EXT_LINK) != 0)
        continue;
      // Neighbours are stored plus one so that 0 can mean "none": a value of 5 is polygon 4. Side
      // 0xff marks a link that crosses no border.
      AddLink(tile, poly, base | dtPolyRef(nei - 1), uint8_t(j), 0xff, 0, 0);
    }
  }
}

// Makes links from tile to target only; linkTile calls it a second time with the two swapped. With
// side -1 every border edge is tried, which is how layers of the same cell are joined.
void dtNavMesh::connectExtLinks(dtMeshTile* tile, dtMeshTile* target, int side)
{
  if (tile == nullptr)
    return;
  for (int i = 0; i < tile->header->polyCount; ++i)
  {
    dtPoly* poly = &tile->polys[i];
    const int nv = poly->vertCount;
    for (int j = 0; j < nv; ++j)
    {
      if ((poly->neis[j] & DT_EXT_LINK) == 0)
        continue;
      const int dir = poly->neis[j] & 0xff;
      if (side != -1 && dir != side)
        continue;

      const float* va = &tile->verts[poly->verts[j] * 3];
      const float* vb = &tile->verts[poly->verts[(j + 1) % nv] * 3];
      dtPolyRef nei[4];
      float neia[4 * 2];
      // At most four neighbours are kept for one edge; findConnectingPolys ignores further ones.
      // The target's matching border is the opposite side.
      const int nnei = findConnectingPolys(va, vb, target, dtOppositeTile(dir), nei, neia, 4);
      for (int k = 0; k < nnei; ++k)
      {
        uint8_t bmin = 0, bmax = 0;
        // A diagonal has no axis to measure along, so its limits would stay 0.
        const int axis = (dir == 0 || dir == 4) ? 2 : ((dir == 2 || dir == 6) ? 0 : -1);
        if (axis >= 0)
        {
          // Turns the shared stretch into fractions of the edge counted from va. If the edge runs
          // downwards the two come out reversed: from 10 to 0 with a shared stretch of 2 to 5 they
          // are 0.8 and 0.5, swapped to 0.5 and 0.8 and stored as 127 and 204.
          float tmin = (neia[k * 2 + 0] - va[axis]) / (vb[axis] - va[axis]);
          float tmax = (neia[k * 2 + 1] - va[axis]) / (vb[axis] - va[axis]);
          if (tmin > tmax)
          {
            const float t = tmin;
            tmin = tmax;
            tmax = t;
          }
          bmin = PortalByte(tmin);
          bmax = PortalByte(tmax);
        }
        AddLink(tile, poly, nei[k], uint8_t(j), uint8_t(dir), bmin, bmax);
      }
    }
  }
}

// Finds the polygons of target whose edge on the given side meets the edge va-vb, where side is
// counted from the target. conarea receives a low and high coordinate along the border for each
// polygon found.
int dtNavMesh::findConnectingPolys(const float* va, const float* vb, const dtMeshTile* target, int side,
                                   dtPolyRef* con, float* conarea, int maxcon) const
{
  if (target == nullptr)
    return 0;
  float amin[2], amax[2];
  CalcSlabEndPoints(va, vb, amin, amax, side);
  const float apos = SlabCoord(va, side);

  // Compared with the whole neighbour value, so only edges on exactly this border match.
  const uint16_t m = uint16_t(DT_EXT_LINK | side);
  const dtPolyRef base = getPolyRefBase(target);
  int n = 0;
  for (int i = 0; i < target->header->polyCount; ++i)
  {
    const dtPoly* poly = &target->polys[i];
    const int nv = poly->vertCount;
    for (int j = 0; j < nv; ++j)
    {
      if (poly->neis[j] != m)
        continue;
      const float* vc = &target->verts[poly->verts[j] * 3];
      const float* vd = &target->verts[poly->verts[(j + 1) % nv] * 3];
      const float bpos = SlabCoord(vc, side);
      // The two edges must lie on the same border line, apart from a small tolerance.
      if (std::fabs(apos - bpos) > 0.01f)
        continue;
      float bmin[2], bmax[2];
      CalcSlabEndPoints(vc, vd, bmin, bmax, side);
      if (!OverlapSlabs(amin, amax, bmin, bmax, 0.01f, target->header->walkableClimb))
        continue;
      if (n < maxcon)
      {
        conarea[n * 2 + 0] = dtMax(amin[0], bmin[0]);
        conarea[n * 2 + 1] = dtMin(amax[0], bmax[0]);
        con[n] = base | dtPolyRef(i);
        ++n;
      }
      // One matching edge is enough, so a polygon is reported at most once.
      break;
    }
  }
  return n;
}

// The polygon of tile nearest to the connection's end point, searched within
// (radius, climb, radius); 0 when none lies within the radius in x-z. On
// success the end's vertex (landing) moves onto the polygon.
dtPolyRef dtNavMesh::landOffMeshEnd(const dtMeshTile* tile, const dtOffMeshConnection* con, int end, float climb,
                                    float* landing) const
{
  const float ext[3] = { con->rad, climb, con->rad };
  const float* p = &con->pos[end * 3];
  float nearestPt[3];
  const dtPolyRef ref = findNearestPolyInTile(tile, p, ext, nearestPt);
  // The search box reaches further than the circle at its corners: with radius 1 a point 0.8 away
  // in both x and z is inside the box, but 1.28 exceeds 1 and it is refused.
  if (ref == 0 || dtVdist2DSqr(p, nearestPt) > dtSqr(con->rad))
    return 0;
  dtVcopy(landing, nearestPt);
  return ref;
}

// Needs the link lists that connectIntLinks has reset. An end that finds no ground gets no link,
// but the other end is still tried.
void dtNavMesh::baseOffMeshLinks(dtMeshTile* tile)
{
  if (tile == nullptr)
    return;
  const dtPolyRef base = getPolyRefBase(tile);
  for (int i = 0; i < tile->header->offMeshConCount; ++i)
  {
    const dtOffMeshConnection* con = &tile->offMeshCons[i];
    dtPoly* conPoly = &tile->polys[con->poly];
    // The start always lands in this tile; the end only when it lies here.
    const int ends = con->side == DT_OFFMESH_SIDE_NONE ? 2 : 1;
    for (int end = 0; end < ends; ++end)
    {
      const dtPolyRef ref = landOffMeshEnd(tile, con, end, tile->header->walkableClimb, &tile->verts[conPoly->verts[end] * 3]);
      if (ref == 0)
        continue;
      // The edge field records which end touches the ground; getOffMeshConnectionPolyEndPoints
      // looks for edge 0 to find the direction of travel.
      AddLink(tile, conPoly, ref, uint8_t(end), 0xff, 0, 0);
      // The way back from the ground onto the connection. It always exists at the start; at the
      // end only a two-way connection may be entered.
      if (end == 0 || (con->flags & DT_OFFMESH_CON_BIDIR) != 0)
        AddLink(tile, &tile->polys[decodePolyIdPoly(ref)], base | dtPolyRef(con->poly), 0xff, 0xff, 0, 0);
    }
  }
}

// The connections belong to target and their far ends land on tile, the reverse of
// connectExtLinks. Since side points from tile to target, a matching connection carries the
// opposite one: side 0 looks for 4 and side 6 for 2.
void dtNavMesh::connectExtOffMeshLinks(dtMeshTile* tile, dtMeshTile* target, int side)
{
  if (tile == nullptr || target == nullptr)
    return;
  // Only the low three bits count, so side -1 (the same grid cell) asks for side 3.
  const uint8_t wanted = uint8_t((side - 4) & 0x7);
  const dtPolyRef targetBase = getPolyRefBase(target);
  for (int i = 0; i < target->header->offMeshConCount; ++i)
  {
    const dtOffMeshConnection* con = &target->offMeshCons[i];
    if (con->side != wanted)
      continue;
    dtPoly* targetPoly = &target->polys[con->poly];
    // Only end 1 is handled, since baseOffMeshLinks landed the start in the connection's own tile.
    // The climb and the moved vertex are the target's, as the owner of the connection.
    const dtPolyRef ref = landOffMeshEnd(tile, con, 1, target->header->walkableClimb, &target->verts[targetPoly->verts[1] * 3]);
    if (ref == 0)
      continue;
    AddLink(target, targetPoly, ref, 1, wanted, 0, 0);
    if ((con->flags & DT_OFFMESH_CON_BIDIR) != 0)
      AddLink(tile, &tile->polys[decodePolyIdPoly(ref)], targetBase | dtPolyRef(con->poly), 0xff, uint8_t(side), 0, 0);
  }
}

// Collects polygons whose bounding boxes touch the query box, so a result may still miss the box
// itself. Matches beyond maxPolys are dropped without notice.
int dtNavMesh::queryPolygonsInTile(const dtMeshTile* tile, const float* qmin, const float* qmax, dtPolyRef* polys,
                                   int maxPolys, const dtQueryFilter* filter) const
{
  const dtPolyRef base = getPolyRefBase(tile);
  int n = 0;
  if (tile->bvTree != nullptr)
  {
    const dtMeshHeader& h = *tile->header;
    const float* tbmin = h.bmin;
    const float* tbmax = h.bmax;
    const float qfac = h.bvQuantFactor;
    uint16_t bmin[3], bmax[3];
    for (int a = 0; a < 3; ++a)
    {
      // Clamping to the tile keeps the offsets from going negative. The low bound then becomes
      // even and the high one odd, so the box can only grow: with factor 10, offsets 1.23 and 1.57
      // become 12 and 17.
      const float lo = dtClamp(qmin[a], tbmin[a], tbmax[a]) - tbmin[a];
      const float hi = dtClamp(qmax[a], tbmin[a], tbmax[a]) - tbmin[a];
      bmin[a] = uint16_t(dtSaturateU16(qfac * lo) & 0xfffe);
      bmax[a] = uint16_t(dtSaturateU16(qfac * hi + 1) | 1);
    }
    // Validation keeps every escape inside the tree, so the walk ends.
    const dtBVNode* node = tile->bvTree;
    const dtBVNode* end = tile->bvTree + h.bvNodeCount;
    while (node < end)
    {
      const bool overlap = dtOverlapQuantBounds(bmin, bmax, node->bmin, node->bmax);
      // A leaf stores its polygon index in i; an inner node stores a negative skip distance.
      const bool isLeaf = node->i >= 0;
      if (isLeaf && overlap && n < maxPolys)
      {
        const dtPolyRef ref = base | dtPolyRef(node->i);
        if (filter == nullptr || filter->passFilter(ref, tile, &tile->polys[node->i]))
          polys[n++] = ref;
      }
      // Nodes lie in depth-first order, so the next one is the child or the following subtree. An
      // inner node that misses the box jumps over its subtree: i = -5 moves on by five nodes.
      if (overlap || isLeaf)
        ++node;
      else
        node += -int64_t(node->i);
    }
    return n;
  }

  for (int i = 0; i < tile->header->polyCount; ++i)
  {
    const dtPoly* p = &tile->polys[i];
    if (p->getType() == DT_POLYTYPE_OFFMESH_CONNECTION)
      continue;
    if (filter != nullptr && !filter->passFlags(p->flags))
      continue;
    // Without a tree there are no stored boxes, so each one is built from the polygon's vertices.
    float bmin[3], bmax[3];
    dtVcopy(bmin, &tile->verts[p->verts[0] * 3]);
    dtVcopy(bmax, bmin);
    for (int j = 1; j < p->vertCount; ++j)
    {
      dtVmin(bmin, &tile->verts[p->verts[j] * 3]);
      dtVmax(bmax, &tile->verts[p->verts[j] * 3]);
    }
    if (dtOverlapBounds(qmin, qmax, bmin, bmax) && n < maxPolys)
      polys[n++] = base | dtPolyRef(i);
  }
  return n;
}

// Returns 0 and leaves nearestPt unset when the box touches no polygon. The nearest point may lie
// outside the box, which is why landOffMeshEnd checks the distance again.
dtPolyRef dtNavMesh::findNearestPolyInTile(const dtMeshTile* tile, const float* center, const float* extents,
                                           float* nearestPt) const
{
  float bmin[3], bmax[3];
  dtVsub(bmin, center, extents);
  dtVadd(bmax, center, extents);
  dtPolyRef polys[128];
  // At most 128 candidates are compared; in a crowded box the ones after that are not considered.
  const int polyCount = queryPolygonsInTile(tile, bmin, bmax, polys, 128);

  dtPolyRef nearest = 0;
  float nearestDistanceSqr = FLT_MAX;
  for (int i = 0; i < polyCount; ++i)
  {
    float closest[3];
    closestPointOnPolyInTile(tile, decodePolyIdPoly(polys[i]), center, closest);
    // The distance includes height, so of two stacked polygons the one closer vertically wins. On
    // a tie the first one found stays.
    const float d = dtVdistSqr(center, closest);
    if (d < nearestDistanceSqr)
    {
      dtVcopy(nearestPt, closest);
      nearestDistanceSqr = d;
      nearest = polys[i];
    }
  }
  return nearest;
}

// Splits the polygon into a fan of triangles around vertex 0 and keeps the closest point of them
// all; five vertices make three triangles. Heights come from the polygon's own corners, not from
// the detail mesh.
void dtNavMesh::closestPointOnPolyInTile(const dtMeshTile* tile, uint32_t ip, const float* pos, float* closest) const
{
  const dtPoly* poly = &tile->polys[ip];
  const float* v0 = &tile->verts[poly->verts[0] * 3];
  // Gives a defined result even when the polygon has fewer than three vertices and the loop does
  // not run.
  dtVcopy(closest, v0);
  float closestDistSqr = FLT_MAX;
  for (int i = 1; i + 1 < poly->vertCount; ++i)
  {
    float pt[3];
    dtClosestPtPointTriangle(pt, pos, v0, &tile->verts[poly->verts[i] * 3], &tile->verts[poly->verts[i + 1] * 3]);
    const float d = dtVdistSqr(pos, pt);
    if (d < closestDistSqr)
    {
      dtVcopy(closest, pt);
      closestDistSqr = d;
    }
  }
}

} // namespace BrimoDetour
