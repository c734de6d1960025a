/*
 * Turns the counts in a tile header into section offsets and decides whether a raw block may be
 * used as a tile. The checks build on each other: the layout must add up before any section is
 * read, the header's ranges must hold before the records are looked at, and the polygons must pass
 * before the detail, tree and connection loops rely on their types and vertex counts. The first
 * check that fails ends the validation with a failure status, and nothing in the block is changed.
 */
#include "External/Recast/Detour/DetourTileFormat.h"

#include <cmath>

namespace BrimoDetour
{

bool dtComputeTileLayout(const dtMeshHeader& h, dtTileLayout* layout)
{
  // Sections in stored order: count, record size, where the offset goes.
  const struct
  {
    // Signed like the header field, so a negative count can still be recognised before it is
    // widened.
    int32_t count;
    uint64_t size;
    uint64_t* start;
  } sections[] = {
    { h.vertCount, 12, &layout->verts },
    { h.polyCount, sizeof(dtPoly), &layout->polys },
    { h.maxLinkCount, sizeof(dtLink), &layout->links },
    { h.detailMeshCount, sizeof(dtPolyDetail), &layout->detailMeshes },
    { h.detailVertCount, 12, &layout->detailVerts },
    { h.detailTriCount, sizeof(dtDetailTri), &layout->detailTris },
    { h.bvNodeCount, sizeof(dtBVNode), &layout->bvTree },
    { h.offMeshConCount, sizeof(dtOffMeshConnection), &layout->offMeshCons },
  };
  uint64_t at = sizeof(dtMeshHeader);
  for (const auto& section : sections)
  {
    // Widened to 64 bits a negative count would become a huge size. The offsets written so far
    // stay in layout, so it must not be read after a false return.
    if (section.count < 0)
      return false;
    *section.start = at;
    // With 4 vertices the vertex section starts at 104, right after the header, and takes 48
    // bytes, so the polygons start at 152.
    at += uint64_t(section.count) * section.size;
  }
  layout->total = at;
  return true;
}

namespace
{
// Positions and sizes stay well inside the float range: the queries and the
// crowd square and multiply differences of coordinates, and a vertex near
// 1e35 turned an agent's position into NaN. A hundred thousand kilometres
// leaves every such product finite.
constexpr float kMaxCoordinate = 1e8f;

bool Within(float v)
{
  // A NaN fails this comparison as well, so it is refused together with the infinities.
  return std::fabs(v) <= kMaxCoordinate;
}

bool AllWithin(const float* v, uint64_t count)
{
  for (uint64_t i = 0; i < count; ++i)
    if (!Within(v[i]))
      return false;
  return true;
}

// Runs after dtComputeTileLayout has refused negative counts, so the sums here deal with counts of
// zero or more.
bool ValidHeader(const dtMeshHeader& h, uint32_t maxPolys)
{
  if (uint64_t(h.polyCount) > maxPolys)
    return false;
  // The off-mesh connection polygons are the last offMeshConCount polygons
  // from offMeshBase: connection i's polygon is offMeshBase + i.
  if (h.offMeshBase < 0 || int64_t(h.offMeshBase) + h.offMeshConCount > h.polyCount)
    return false;
  // The quantisation factor is held only to being finite, not to the coordinate limit.
  return Within(h.walkableHeight) && Within(h.walkableRadius) && Within(h.walkableClimb) && AllWithin(h.bmin, 3) &&
         AllWithin(h.bmax, 3) && std::isfinite(h.bvQuantFactor);
}

bool ValidPolygon(const dtPoly& p, const dtMeshHeader& h)
{
  const int nv = p.vertCount;
  const int type = p.getType();
  // A ground polygon has 3 to 6 vertices and a connection exactly 2. The two type bits could also
  // hold 2 or 3, which are refused here.
  if (type == DT_POLYTYPE_GROUND ? (nv < 3 || nv > DT_VERTS_PER_POLYGON) : (type != DT_POLYTYPE_OFFMESH_CONNECTION || nv != 2))
    return false;
  // The area field has six bits and can hold up to 63, twice the range allowed.
  if (p.getArea() >= DT_MAX_AREAS)
    return false;
  for (int j = 0; j < nv; ++j)
  {
    if (p.verts[j] >= h.vertCount)
      return false;
    const uint16_t nei = p.neis[j];
    // Values from 0 up to and including polyCount pass: neighbours are numbered from 1, and 0
    // stands for none.
    const bool inside = nei <= h.polyCount;
    // 0x8003 passes as a border edge on side 3, while 0x8008 fails this test because its side is
    // above 7.
    const bool border = (nei & DT_EXT_LINK) != 0 && (nei & ~DT_EXT_LINK) <= 7;
    if (!inside && !border)
      return false;
  }
  return true;
}

bool ValidDetail(const dtPolyDetail& d, const dtPoly& p, const dtDetailTri* tris, const dtMeshHeader& h)
{
  // Added in 64 bits, since a base near the top of the 32-bit range would otherwise wrap round and
  // seem to fit.
  if (uint64_t(d.vertBase) + d.vertCount > uint64_t(h.detailVertCount) ||
      uint64_t(d.triBase) + d.triCount > uint64_t(h.detailTriCount))
    return false;
  // Polygon vertices come first and detail vertices after them: 4 polygon vertices and 2 detail
  // vertices allow indexes 0 to 5.
  const uint32_t indexLimit = uint32_t(p.vertCount) + d.vertCount;
  for (uint32_t t = 0; t < d.triCount; ++t)
  {
    const dtDetailTri& tri = tris[d.triBase + t];
    if (tri.v[0] >= indexLimit || tri.v[1] >= indexLimit || tri.v[2] >= indexLimit)
      return false;
  }
  return true;
}
}

dtStatus dtValidateTileData(const unsigned char* data, size_t dataSize, uint32_t maxPolys)
{
  // The size comes first because the magic and the counts are read from the header itself.
  if (data == nullptr || dataSize < sizeof(dtMeshHeader))
    return DT_FAILURE | DT_INVALID_PARAM;
  const dtMeshHeader& h = *reinterpret_cast<const dtMeshHeader*>(data);
  if (h.magic != DT_NAVMESH_MAGIC)
    return DT_FAILURE | DT_WRONG_MAGIC;
  if (h.version != DT_NAVMESH_VERSION)
    return DT_FAILURE | DT_WRONG_VERSION;
  dtTileLayout layout;
  // layout is filled in before its total is read, and the total must match exactly: a block with
  // spare bytes at the end is refused just like a short one.
  if (!dtComputeTileLayout(h, &layout) || layout.total != dataSize || !ValidHeader(h, maxPolys))
    return DT_FAILURE | DT_INVALID_PARAM;

  const float* verts = reinterpret_cast<const float*>(data + layout.verts);
  const dtPoly* polys = reinterpret_cast<const dtPoly*>(data + layout.polys);
  const dtPolyDetail* details = reinterpret_cast<const dtPolyDetail*>(data + layout.detailMeshes);
  const float* detailVerts = reinterpret_cast<const float*>(data + layout.detailVerts);
  const dtDetailTri* detailTris = reinterpret_cast<const dtDetailTri*>(data + layout.detailTris);
  const dtBVNode* nodes = reinterpret_cast<const dtBVNode*>(data + layout.bvTree);
  const dtOffMeshConnection* cons = reinterpret_cast<const dtOffMeshConnection*>(data + layout.offMeshCons);

  if (!AllWithin(verts, uint64_t(h.vertCount) * 3) || !AllWithin(detailVerts, uint64_t(h.detailVertCount) * 3))
    return DT_FAILURE | DT_INVALID_PARAM;
  // Done for all polygons before the loops below, which use their types and vertex counts to judge
  // other records.
  for (int i = 0; i < h.polyCount; ++i)
    if (!ValidPolygon(polys[i], h))
      return DT_FAILURE | DT_INVALID_PARAM;

  // One detail mesh per polygon, in polygon order; every ground polygon has one.
  if (h.detailMeshCount > h.polyCount)
    return DT_FAILURE | DT_INVALID_PARAM;
  for (int i = 0; i < h.polyCount; ++i)
  {
    if (i >= h.detailMeshCount)
    {
      if (polys[i].getType() == DT_POLYTYPE_GROUND)
        return DT_FAILURE | DT_INVALID_PARAM;
      // A connection polygon may go without a detail mesh.
      continue;
    }
    if (!ValidDetail(details[i], polys[i], detailTris, h))
      return DT_FAILURE | DT_INVALID_PARAM;
  }

  // Leaves name ground polygons; an escape stays inside the tree, so every
  // walk moves forward and ends.
  for (int i = 0; i < h.bvNodeCount; ++i)
  {
    // An escape may reach the end of the array but not pass it: at node 2 of 7, -5 leads to 7 and
    // is accepted, -6 is refused. It is negated in 64 bits because the lowest 32-bit value has no
    // positive counterpart.
    const int32_t index = nodes[i].i;
    if (index >= 0)
    {
      if (index >= h.polyCount || polys[index].getType() != DT_POLYTYPE_GROUND)
        return DT_FAILURE | DT_INVALID_PARAM;
    }
    else if (-int64_t(index) > int64_t(h.bvNodeCount) - i)
      return DT_FAILURE | DT_INVALID_PARAM;
  }

  for (int i = 0; i < h.offMeshConCount; ++i)
  {
    const dtOffMeshConnection& con = cons[i];
    // The first comparison also keeps the second in bounds, as ValidHeader has shown that
    // offMeshBase + i lies below polyCount.
    if (con.poly != h.offMeshBase + i || polys[con.poly].getType() != DT_POLYTYPE_OFFMESH_CONNECTION)
      return DT_FAILURE | DT_INVALID_PARAM;
    // A negative cost means no override, so the cost is refused only when it is NaN.
    if (!AllWithin(con.pos, 6) || !Within(con.rad) || std::isnan(con.cost))
      return DT_FAILURE | DT_INVALID_PARAM;
  }
  return DT_SUCCESS;
}

} // namespace BrimoDetour
