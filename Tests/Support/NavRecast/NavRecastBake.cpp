/*
 * Generates test geometry, bakes it into Detour tiles and packs them twice: as the library's own
 * bytes and rewritten field by field into a second layout. NavRecastBake drives this, with
 * BuildTile running the Recast steps for one grid square and ConvertTile rewriting the block that
 * comes out. Both sets are built with the same grid, limits and tile references, so they can be
 * compared. NavRecastPairs loads the peer set back through NavRecastLoadPeer and records whether
 * paths between random points reach their goal.
 */
#include "Tests/Support/NavRecast/NavRecastBake.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>
#include "Tests/Support/NavTileBuilder.h"

namespace
{
constexpr float kCellSize = 0.3f;
constexpr float kCellHeight = 0.2f;
constexpr float kAgentHeight = 2.0f;
constexpr float kAgentRadius = 0.6f;
constexpr float kAgentClimb = 0.9f;

// --- Geometry ---------------------------------------------------------------------

void AddQuad(NavRecastGeometry& g, float x0, float z0, float x1, float z1, float y)
{
  const int base = int(g.verts.size() / 3);
  // This corner order makes both triangles face up. Recast judges slope by the normal's upward
  // part, so the reverse order would leave the floor unwalkable.
  const float v[] = { x0, y, z0, x0, y, z1, x1, y, z1, x1, y, z0 };
  g.verts.insert(g.verts.end(), v, v + 12);
  const int t[] = { base, base + 1, base + 2, base, base + 2, base + 3 };
  g.tris.insert(g.tris.end(), t, t + 6);
}

void AddBox(NavRecastGeometry& g, float x0, float y0, float z0, float x1, float y1, float z1)
{
  const int base = int(g.verts.size() / 3);
  // Each bit of i picks the low or high side of one axis: corner 6, binary 110, is x0, y1, z1. The
  // face table below relies on this numbering.
  for (int i = 0; i < 8; ++i)
  {
    g.verts.push_back((i & 1) ? x1 : x0);
    g.verts.push_back((i & 2) ? y1 : y0);
    g.verts.push_back((i & 4) ? z1 : z0);
  }
  // Faces wound so that the top faces up (walkable tops, steep sides).
  const int faces[6][4] = { { 2, 6, 7, 3 }, { 0, 1, 5, 4 }, { 0, 4, 6, 2 }, { 1, 3, 7, 5 }, { 0, 2, 3, 1 }, { 4, 5, 7, 6 } };
  for (const auto& f : faces)
  {
    const int t[] = { base + f[0], base + f[1], base + f[2], base + f[0], base + f[2], base + f[3] };
    g.tris.insert(g.tris.end(), t, t + 6);
  }
}

// --- Conversion into our tile format --------------------------------------------------

int Align4(int v) { return (v + 3) & ~3; }

// Walks the sections of a Detour tile block, which follow the header in a fixed order, and writes
// them out in the same order with some fields widened. The counts come from the header, so data
// must be a complete block as dtCreateNavMeshData makes it.
std::vector<uint8_t> ConvertTile(const unsigned char* data)
{
  const dtMeshHeader& h = *reinterpret_cast<const dtMeshHeader*>(data);
  const unsigned char* at = data + Align4(sizeof(dtMeshHeader));
  const float* verts = reinterpret_cast<const float*>(at);
  at += Align4(sizeof(float) * 3 * h.vertCount);
  const dtPoly* polys = reinterpret_cast<const dtPoly*>(at);
  at += Align4(sizeof(dtPoly) * h.polyCount);
  // Every section has to be stepped over by its padded size, even an unused one like the links, or
  // all later pointers would be off.
  at += Align4(sizeof(dtLink) * h.maxLinkCount);
  const dtPolyDetail* details = reinterpret_cast<const dtPolyDetail*>(at);
  at += Align4(sizeof(dtPolyDetail) * h.detailMeshCount);
  const float* detailVerts = reinterpret_cast<const float*>(at);
  at += Align4(sizeof(float) * 3 * h.detailVertCount);
  const unsigned char* detailTris = at;
  at += Align4(4 * h.detailTriCount);
  const dtBVNode* nodes = reinterpret_cast<const dtBVNode*>(at);
  at += Align4(sizeof(dtBVNode) * h.bvNodeCount);
  const dtOffMeshConnection* cons = reinterpret_cast<const dtOffMeshConnection*>(at);

  ByteBuilder b;
  // The version slot gets 13 instead of the number in Detour's header.
  b.U32(h.magic).I32(13).I32(h.x).I32(h.y).I32(h.layer).U32(h.userId);
  b.I32(h.polyCount).I32(h.vertCount).I32(h.maxLinkCount).I32(h.detailMeshCount).I32(h.detailVertCount);
  b.I32(h.detailTriCount).I32(h.bvNodeCount).I32(h.offMeshConCount).I32(h.offMeshBase).U32(0);
  b.F32(h.walkableHeight).F32(h.walkableRadius).F32(h.walkableClimb);
  for (float v : h.bmin)
    b.F32(v);
  for (float v : h.bmax)
    b.F32(v);
  b.F32(h.bvQuantFactor);
  for (int i = 0; i < h.vertCount * 3; ++i)
    b.F32(verts[i]);
  for (int i = 0; i < h.polyCount; ++i)
  {
    const dtPoly& p = polys[i];
    const bool offMesh = p.getType() == DT_POLYTYPE_OFFMESH_CONNECTION;
    // Takes the place of the polygon's first link; all ones is Detour's mark for no link.
    b.U32(0xFFFFFFFF);
    // A connection has just two vertices, in slots 0 and 1, so its slots 2, 3 and 5 are written as
    // 0. Ordinary polygons copy all six.
    for (int k = 0; k < 6; ++k)
    {
      // A connection's slot 4 holds its state: switched on.
      const uint16_t v = offMesh && k == 4 ? 1 : offMesh && k >= 2 ? 0 : p.verts[k];
      b.U16(v);
    }
    for (int k = 0; k < 6; ++k)
      b.U16(p.neis[k]);
    b.U32(p.flags).U8(p.vertCount).U8(p.areaAndtype).Zeros(2);
  }
  // Detour makes links when a tile joins a mesh, so there are none to copy yet. Only their room is
  // written, 12 bytes each.
  b.Zeros(size_t(h.maxLinkCount) * 12);
  for (int i = 0; i < h.detailMeshCount; ++i)
    b.U32(details[i].vertBase).U32(details[i].triBase).U16(details[i].vertCount).U16(details[i].triCount);
  for (int i = 0; i < h.detailVertCount * 3; ++i)
    b.F32(detailVerts[i]);
  // Three corner indices and the edge flags, one byte each in Detour, widen to 16 bits, so a
  // triangle grows from 4 to 8 bytes.
  for (int i = 0; i < h.detailTriCount; ++i)
    b.U16(detailTris[i * 4]).U16(detailTris[i * 4 + 1]).U16(detailTris[i * 4 + 2]).U16(detailTris[i * 4 + 3]);
  for (int i = 0; i < h.bvNodeCount; ++i)
  {
    const dtBVNode& n = nodes[i];
    // A negative i is the escape offset past a subtree, so it has to be written signed.
    b.U16(n.bmin[0]).U16(n.bmin[1]).U16(n.bmin[2]).U16(n.bmax[0]).U16(n.bmax[1]).U16(n.bmax[2]).I32(n.i);
  }
  for (int i = 0; i < h.offMeshConCount; ++i)
  {
    const dtOffMeshConnection& c = cons[i];
    for (float v : c.pos)
      b.F32(v);
    b.F32(c.rad).F32(-1).U16(c.poly).U8(c.flags).U8(c.side).U32(0);
  }
  return b.Data();
}

// --- Recast ----------------------------------------------------------------------------

struct TileBuild
{
  rcHeightfield* solid = nullptr;
  rcCompactHeightfield* chf = nullptr;
  rcContourSet* cset = nullptr;
  rcPolyMesh* pmesh = nullptr;
  rcPolyMeshDetail* dmesh = nullptr;
  // Owns the intermediate results, so each early return in BuildTile frees whatever exists by
  // then; the Recast free functions accept null.
  ~TileBuild()
  {
    rcFreeHeightField(solid);
    rcFreeCompactHeightfield(chf);
    rcFreeContourSet(cset);
    rcFreePolyMesh(pmesh);
    rcFreePolyMeshDetail(dmesh);
  }
};

// One tile's peer data block (dtAlloc'd), or null when the tile is empty.
unsigned char* BuildTile(rcContext& ctx, const NavRecastGeometry& g, const float* worldMin, const float* worldMax, int tx,
                         int ty, int tileCells, int* dataSize)
{
  rcConfig cfg {};
  cfg.cs = kCellSize;
  cfg.ch = kCellHeight;
  cfg.walkableSlopeAngle = 45;
  // Agent sizes become whole cells, rounded to the strict side: height and radius up, climb down.
  // A climb of 0.9 over 0.2 is 4.5 cells and counts as 4.
  cfg.walkableHeight = int(std::ceil(kAgentHeight / cfg.ch));
  cfg.walkableClimb = int(std::floor(kAgentClimb / cfg.ch));
  cfg.walkableRadius = int(std::ceil(kAgentRadius / cfg.cs));
  cfg.maxEdgeLen = int(3 / cfg.cs);
  cfg.maxSimplificationError = 1.3f;
  cfg.minRegionArea = 8 * 8;
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = 6;
  cfg.tileSize = tileCells;
  // The border lets erosion and region building see the ground beyond the tile's edge, so that
  // neighbouring tiles meet. With a radius of 2 cells it is 5, and a 64-cell tile is rasterized as
  // 74 x 74.
  cfg.borderSize = cfg.walkableRadius + 3;
  cfg.width = cfg.tileSize + cfg.borderSize * 2;
  cfg.height = cfg.width;
  cfg.detailSampleDist = 6 * cfg.cs;
  cfg.detailSampleMaxError = 1 * cfg.ch;

  const float tileWorld = float(tileCells) * cfg.cs;
  rcVcopy(cfg.bmin, worldMin);
  rcVcopy(cfg.bmax, worldMax);
  cfg.bmin[0] = worldMin[0] + float(tx) * tileWorld;
  cfg.bmin[2] = worldMin[2] + float(ty) * tileWorld;
  cfg.bmax[0] = cfg.bmin[0] + tileWorld;
  cfg.bmax[2] = cfg.bmin[2] + tileWorld;
  const float border = float(cfg.borderSize) * cfg.cs;
  // The bounds grow by the same border as the width and height above, or cells and world positions
  // would no longer agree. The vertical range stays that of the whole world.
  cfg.bmin[0] -= border;
  cfg.bmin[2] -= border;
  cfg.bmax[0] += border;
  cfg.bmax[2] += border;

  TileBuild t;
  const int nverts = int(g.verts.size() / 3);
  const int ntris = int(g.tris.size() / 3);
  // Area 0 means not walkable. The marking step only sets triangles that are flat enough and
  // leaves the others as they are.
  std::vector<unsigned char> areas(size_t(ntris), 0);
  t.solid = rcAllocHeightfield();
  if (!rcCreateHeightfield(&ctx, *t.solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
    return nullptr;
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, g.verts.data(), nverts, g.tris.data(), ntris, areas.data());
  if (!rcRasterizeTriangles(&ctx, g.verts.data(), nverts, g.tris.data(), areas.data(), ntris, *t.solid, cfg.walkableClimb))
    return nullptr;
  // These filters change the solid spans, so they have to run before the compact field is built
  // from them.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *t.solid);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *t.solid);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *t.solid);
  t.chf = rcAllocCompactHeightfield();
  if (!rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *t.solid, *t.chf))
    return nullptr;
  // Pulls the walkable area in by the agent's radius, so the polygons built from it describe where
  // the agent's centre may be.
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *t.chf))
    return nullptr;
  // Region building reads this distance field, so it has to exist first.
  if (!rcBuildDistanceField(&ctx, *t.chf))
    return nullptr;
  if (!rcBuildRegions(&ctx, *t.chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea))
    return nullptr;
  t.cset = rcAllocContourSet();
  if (!rcBuildContours(&ctx, *t.chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *t.cset))
    return nullptr;
  if (t.cset->nconts == 0)
    return nullptr;
  t.pmesh = rcAllocPolyMesh();
  if (!rcBuildPolyMesh(&ctx, *t.cset, cfg.maxVertsPerPoly, *t.pmesh))
    return nullptr;
  t.dmesh = rcAllocPolyMeshDetail();
  if (!rcBuildPolyMeshDetail(&ctx, *t.pmesh, *t.chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *t.dmesh))
    return nullptr;
  if (t.pmesh->npolys == 0)
    return nullptr;

  // The default dtQueryFilter passes only polygons with at least one flag set; with flags of 0 no
  // query would find them.
  std::vector<unsigned short> flags(size_t(t.pmesh->npolys), 1);
  for (int i = 0; i < t.pmesh->npolys; ++i)
  {
    // Ground moves from Recast's walkable id to area 0, the area the connections below are given
    // too.
    if (t.pmesh->areas[i] == RC_WALKABLE_AREA)
      t.pmesh->areas[i] = 0;
  }
  // Six floats make a connection: start point, then end point. The full list goes to every tile,
  // and Detour stores a connection in the tile that holds its start.
  const int ncons = int(g.offMesh.size() / 6);
  std::vector<float> rads(size_t(ncons), g.offMeshRadius);
  std::vector<unsigned short> conFlags(size_t(ncons), 1);
  // A direction of 1 makes the connection usable both ways.
  std::vector<unsigned char> conAreas(size_t(ncons), 0), conDirs(size_t(ncons), 1);
  std::vector<unsigned int> conIds(static_cast<size_t>(ncons));
  for (int i = 0; i < ncons; ++i)
    conIds[size_t(i)] = unsigned(1000 + i);

  dtNavMeshCreateParams params {};
  params.verts = t.pmesh->verts;
  params.vertCount = t.pmesh->nverts;
  params.polys = t.pmesh->polys;
  params.polyAreas = t.pmesh->areas;
  params.polyFlags = flags.data();
  params.polyCount = t.pmesh->npolys;
  params.nvp = t.pmesh->nvp;
  params.detailMeshes = t.dmesh->meshes;
  params.detailVerts = t.dmesh->verts;
  params.detailVertsCount = t.dmesh->nverts;
  params.detailTris = t.dmesh->tris;
  params.detailTriCount = t.dmesh->ntris;
  params.offMeshConVerts = g.offMesh.data();
  params.offMeshConRad = rads.data();
  params.offMeshConFlags = conFlags.data();
  params.offMeshConAreas = conAreas.data();
  params.offMeshConDir = conDirs.data();
  params.offMeshConUserID = conIds.data();
  params.offMeshConCount = ncons;
  params.walkableHeight = kAgentHeight;
  params.walkableRadius = kAgentRadius;
  params.walkableClimb = kAgentClimb;
  params.tileX = tx;
  params.tileY = ty;
  params.tileLayer = 0;
  // The mesh's own bounds are used because the contour step has already taken the border off;
  // those in cfg would make neighbouring tiles overlap.
  rcVcopy(params.bmin, t.pmesh->bmin);
  rcVcopy(params.bmax, t.pmesh->bmax);
  params.cs = cfg.cs;
  params.ch = cfg.ch;
  params.buildBvTree = true;
  unsigned char* data = nullptr;
  if (!dtCreateNavMeshData(&params, &data, dataSize))
    return nullptr;
  return data;
}

uint32_t NextPow2(uint32_t v)
{
  // Gives the smallest power of two not below v: 5 becomes 8, 8 stays 8 and 0 becomes 1.
  uint32_t p = 1;
  while (p < v)
    p <<= 1;
  return p;
}
}

NavRecastGeometry NavRecastPlane()
{
  NavRecastGeometry g;
  g.name = "plane";
  AddQuad(g, 0, 0, 60, 60, 0);
  return g;
}

NavRecastGeometry NavRecastMaze(uint32_t seed)
{
  // A perfect maze of n x n cells carved by a seeded depth-first walk; the
  // walls left standing become boxes.
  constexpr int n = 90;
  constexpr float cell = 3.0f, thick = 0.4f, height = 2.5f;
  NavRecastGeometry g;
  g.name = "maze";
  AddQuad(g, 0, 0, n * cell, n * cell, 0);
  // A cell keeps only its east and south walls; its west and north walls belong to the neighbours
  // on those sides.
  std::vector<uint8_t> east(n * n, 1), south(n * n, 1), seen(n * n, 0);
  std::mt19937 rng(seed);
  std::vector<int> stack { 0 };
  seen[0] = 1;
  while (!stack.empty())
  {
    const int c = stack.back();
    const int x = c % n, y = c / n;
    int options[4], count = 0;
    if (x + 1 < n && !seen[c + 1]) options[count++] = c + 1;
    if (x > 0 && !seen[c - 1]) options[count++] = c - 1;
    if (y + 1 < n && !seen[c + n]) options[count++] = c + n;
    if (y > 0 && !seen[c - n]) options[count++] = c - n;
    if (count == 0)
    {
      // A dead end: stepping back along the stack returns to the last cell that may still have an
      // unseen neighbour.
      stack.pop_back();
      continue;
    }
    // The C++ standard fixes this engine's output, so taking it directly gives the same maze for a
    // seed with any standard library.
    const int next = options[rng() % uint32_t(count)];
    if (next == c + 1) east[c] = 0;
    // A step west or north opens the neighbour's wall: going from cell 95 to 94 clears east[94],
    // and from 95 to 5 clears south[5].
    if (next == c - 1) east[next] = 0;
    if (next == c + n) south[c] = 0;
    if (next == c - n) south[next] = 0;
    seen[next] = 1;
    stack.push_back(next);
  }
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
    {
      const float x0 = float(x) * cell, z0 = float(y) * cell;
      // Walls on the outer rim are left out, as the floor ends there. Each box runs half a
      // thickness past the cell at both ends, so walls meet without gaps at corners.
      if (east[y * n + x] && x + 1 < n)
        AddBox(g, x0 + cell - thick / 2, 0, z0 - thick / 2, x0 + cell + thick / 2, height, z0 + cell + thick / 2);
      if (south[y * n + x] && y + 1 < n)
        AddBox(g, x0 - thick / 2, 0, z0 + cell - thick / 2, x0 + cell + thick / 2, height, z0 + cell + thick / 2);
    }
  return g;
}

NavRecastGeometry NavRecastStairs()
{
  NavRecastGeometry g;
  g.name = "stairs";
  AddQuad(g, 0, 0, 30, 30, 0);
  // Each box starts 0.6 further on, is 0.25 higher and runs to x = 30, so the last one, from 16.6
  // at height 3, forms the landing. The rise stays below the agent's climb.
  for (int i = 0; i < 12; ++i)
    AddBox(g, 10 + float(i) * 0.6f, 0, 10, 30, float(i + 1) * 0.25f, 16);
  return g;
}

NavRecastGeometry NavRecastTerrain(uint32_t seed)
{
  constexpr int n = 80;
  NavRecastGeometry g;
  g.name = "terrain";
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0, 1);
  constexpr int coarse = 9;
  float lattice[coarse][coarse];
  for (auto& row : lattice)
    for (float& v : row)
      v = unit(rng) * 4;
  // Blends the four surrounding lattice values with smoothed weights. For x = 25, fx is 2.5, so
  // columns 2 and 3 mix half and half. At x = 80, fx is 8, and holding ix at 7 keeps ix + 1 inside
  // the lattice.
  auto height = [&](float x, float z) {
    const float fx = x / n * (coarse - 1), fz = z / n * (coarse - 1);
    const int ix = std::min(int(fx), coarse - 2), iz = std::min(int(fz), coarse - 2);
    const float tx = fx - float(ix), tz = fz - float(iz);
    const float sx = tx * tx * (3 - 2 * tx), sz = tz * tz * (3 - 2 * tz);
    const float a = lattice[iz][ix] + (lattice[iz][ix + 1] - lattice[iz][ix]) * sx;
    const float b = lattice[iz + 1][ix] + (lattice[iz + 1][ix + 1] - lattice[iz + 1][ix]) * sx;
    return a + (b - a) * sz;
  };
  for (int z = 0; z <= n; ++z)
    for (int x = 0; x <= n; ++x)
    {
      g.verts.push_back(float(x));
      g.verts.push_back(height(float(x), float(z)));
      g.verts.push_back(float(z));
    }
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x)
    {
      // A row has n + 1 = 81 vertices, so square x = 2, z = 1 uses 83, 84, 164 and 165. The order
      // a, c, d makes the triangles face up.
      const int a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
      const int t[] = { a, c, d, a, d, b };
      g.tris.insert(g.tris.end(), t, t + 6);
    }
  for (int i = 0; i < 8; ++i)
  {
    const float x0 = 5 + unit(rng) * 70, z0 = 5 + unit(rng) * 70;
    const float x1 = std::clamp(x0 + (unit(rng) - 0.5f) * 30, 2.0f, 78.0f);
    const float z1 = std::clamp(z0 + (unit(rng) - 0.5f) * 30, 2.0f, 78.0f);
    // Both ends take their height from the function that shaped the terrain, so they lie close to
    // its surface.
    const float c[] = { x0, height(x0, z0), z0, x1, height(x1, z1), z1 };
    g.offMesh.insert(g.offMesh.end(), c, c + 6);
  }
  return g;
}

bool NavRecastBake(const NavRecastGeometry& g, int tileCells, NavRecastSet* out)
{
  float worldMin[3], worldMax[3];
  rcCalcBounds(g.verts.data(), int(g.verts.size() / 3), worldMin, worldMax);
  const float tileWorld = float(tileCells) * kCellSize;
  // A partly covered tile still counts: a 60-unit side with 64-cell tiles of 19.2 units gives
  // 3.125, hence 4 tiles.
  const int tilesX = int(std::ceil((worldMax[0] - worldMin[0]) / tileWorld));
  const int tilesY = int(std::ceil((worldMax[2] - worldMin[2]) / tileWorld));

  rcContext ctx(false);
  std::vector<std::vector<uint8_t>> peerTiles;
  std::vector<std::vector<uint8_t>> ourTiles;
  int maxPolys = 1;
  out->polyCount = 0;
  for (int ty = 0; ty < tilesY; ++ty)
    for (int tx = 0; tx < tilesX; ++tx)
    {
      int size = 0;
      unsigned char* data = BuildTile(ctx, g, worldMin, worldMax, tx, ty, tileCells, &size);
      if (data == nullptr)
        continue;
      const dtMeshHeader* h = reinterpret_cast<const dtMeshHeader*>(data);
      maxPolys = std::max(maxPolys, h->polyCount);
      out->polyCount += h->polyCount;
      ourTiles.push_back(ConvertTile(data));
      // The bytes are copied, so Detour's block can go back through dtFree, the partner of the
      // dtAlloc it came from.
      peerTiles.emplace_back(data, data + size);
      dtFree(data);
    }
  if (ourTiles.empty())
    return false;

  NavGrid grid;
  grid.origin = { worldMin[0], worldMin[1], worldMin[2] };
  grid.tileWidth = grid.tileHeight = tileWorld;
  // Detour divides the bits of a polygon reference by these limits, so both sets must be given the
  // same ones.
  const int32_t maxTiles = int32_t(NextPow2(uint32_t(ourTiles.size())));
  NavMeshSetBuilder ours(grid, maxTiles, int32_t(NextPow2(uint32_t(maxPolys))));
  NavMeshSetBuilder peer(grid, maxTiles, int32_t(NextPow2(uint32_t(maxPolys))));
  for (size_t i = 0; i < ourTiles.size(); ++i)
  {
    // The index counts the tiles kept, not grid squares, since empty ones were skipped. Sharing it
    // gives a tile the same reference in both sets.
    ours.AddRawTile(ours.Reference(1, uint32_t(i), 0), ourTiles[i]);
    peer.AddRawTile(peer.Reference(1, uint32_t(i), 0), peerTiles[i]);
  }
  out->ours = ours.Build();
  out->peer = peer.Build();
  out->tileCount = int(ourTiles.size());
  return true;
}

std::vector<NavRecastPair> NavRecastPairs(const NavRecastSet& set, uint32_t seed, int count)
{
  std::vector<NavRecastPair> pairs;
  dtNavMesh* mesh = NavRecastLoadPeer(set.peer);
  dtNavMeshQuery* query = dtAllocNavMeshQuery();
  if (mesh == nullptr || query == nullptr || dtStatusFailed(query->init(mesh, 65535)))
  {
    // Any of the three failures ends here with an empty result; both free functions accept null.
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(mesh);
    return pairs;
  }
  // Detour takes a plain function pointer, so the lambda cannot capture the engine and reaches it
  // through this static. The pointer is valid only during the call that set it, so calls must not
  // overlap.
  static std::mt19937* rng = nullptr;
  std::mt19937 engine(seed);
  rng = &engine;
  auto frand = [] { return std::uniform_real_distribution<float>(0, 1)(*rng); };
  dtQueryFilter filter;
  std::vector<dtPolyRef> path(65535);
  // A failed draw is repeated without being counted, so the result holds count pairs, provided the
  // mesh has polygons to draw from.
  while (int(pairs.size()) < count)
  {
    NavRecastPair p {};
    dtPolyRef a = 0, b = 0;
    if (dtStatusFailed(query->findRandomPoint(&filter, frand, &a, p.start)) ||
        dtStatusFailed(query->findRandomPoint(&filter, frand, &b, p.end)) || a == 0 || b == 0)
      continue;
    p.startRef = a;
    p.endRef = b;
    int n = 0;
    query->findPath(a, b, p.start, p.end, &filter, path.data(), &n, int(path.size()));
    // When the goal cannot be reached, Detour still returns a path to the nearest polygon it
    // found, so only a path ending in b counts.
    p.reached = n > 0 && path[size_t(n - 1)] == b ? 1 : 0;
    pairs.push_back(p);
  }
  dtFreeNavMeshQuery(query);
  dtFreeNavMesh(mesh);
  return pairs;
}

dtNavMesh* NavRecastLoadPeer(const std::vector<uint8_t>& set)
{
  dtNavMeshParams params;
  int32_t tiles = 0;
  // The fixed part is 40 bytes: the tile count at byte 8, then from byte 12 the 28 bytes of
  // dtNavMeshParams. Tile records follow.
  if (set.size() < 40)
    return nullptr;
  memcpy(&tiles, set.data() + 8, 4);
  memcpy(&params, set.data() + 12, sizeof(params));
  dtNavMesh* mesh = dtAllocNavMesh();
  if (mesh == nullptr || dtStatusFailed(mesh->init(&params)))
  {
    dtFreeNavMesh(mesh);
    return nullptr;
  }
  size_t at = 40;
  for (int32_t i = 0; i < tiles && at + 8 <= set.size(); ++i)
  {
    int32_t size = 0;
    // A record starts with 8 bytes, the tile's size in the second four, and its data comes
    // straight after. The set is expected to be complete, as NavRecastBake builds it.
    memcpy(&size, set.data() + at + 4, 4);
    at += 8;
    // Each tile needs a dtAlloc block of its own, because DT_TILE_FREE_DATA hands it to the mesh
    // to free. If addTile fails, ownership stays here and the block is freed below.
    unsigned char* data = static_cast<unsigned char*>(dtAlloc(size_t(size), DT_ALLOC_PERM));
    memcpy(data, set.data() + at, size_t(size));
    at += size_t(size);
    // With no earlier reference given, a fresh mesh hands out its slots in order, so tiles get the
    // indexes they were stored under as long as each one loads.
    if (dtStatusFailed(mesh->addTile(data, size, DT_TILE_FREE_DATA, 0, nullptr)))
      dtFree(data);
  }
  return mesh;
}
