/*
 * Collects the polygons and off-mesh connections of a navigation tile, serialises them section by
 * section, and packs tiles into a set. Adding only appends to lists; neighbours, link capacity,
 * bounds, tree and offsets are derived again from those lists on each call. The section offsets
 * are computed apart from the writing, so both must keep the same order and sizes. The set builder
 * keeps tile builders or ready-made bytes and serialises the builders only in its own Build, in
 * the byte order passed there.
 */
#include "Tests/Support/NavTileBuilder.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint32_t kTileMagic = 0x444E4156;   // "DNAV"
constexpr int32_t kTileVersion = 13;
constexpr uint32_t kSetMagic = 0x4D534554;    // "MSET"
constexpr int32_t kSetVersion = 1;
// Marks a neighbour value as a tile border, with the side in the low bits; without it the value is
// a polygon index plus one.
constexpr uint16_t kBorder = 0x8000;

bool Near(float a, float b)
{
  return std::fabs(a - b) < 1e-4f;
}

// Smallest number of bits that can number maximum items: 1024 gives 10, 1025 gives 11, and 1 or
// less gives 0. The 64-bit shift keeps the loop from overflowing for large maxima.
uint32_t BitsFor(int32_t maximum)
{
  uint32_t bits = 0;
  while ((int64_t(1) << bits) < maximum)
    ++bits;
  return bits;
}

// Minima round down and maxima round up, so a quantised box never gets smaller than the real one
// within the 16-bit range: 3.2 becomes 3 as a minimum and 4 as a maximum.
uint16_t Quantise(float v, bool up)
{
  const float q = up ? std::ceil(v) : std::floor(v);
  return uint16_t(std::clamp(q, 0.0f, 65535.0f));
}
}

NavTileBuilder::NavTileBuilder(const NavGrid& grid, int32_t x, int32_t y, int32_t layer)
  : m_Grid(grid), m_X(x), m_Y(y), m_Layer(layer)
{
}

// Corners merge only when their coordinates compare exactly equal. Neighbour compares indices, so
// polygons meant to touch must be given identical corner values.
uint16_t NavTileBuilder::VertexIndex(NavVec3 v)
{
  for (size_t i = 0; i < m_Verts.size(); ++i)
    if (m_Verts[i].x == v.x && m_Verts[i].y == v.y && m_Verts[i].z == v.z)
      return uint16_t(i);
  m_Verts.push_back(v);
  return uint16_t(m_Verts.size() - 1);
}

int NavTileBuilder::AddPolygon(const std::vector<NavVec3>& verts, uint8_t area, uint32_t flags)
{
  Poly poly { {}, area, flags };
  for (const NavVec3& v : verts)
    poly.verts.push_back(VertexIndex(v));
  m_Polys.push_back(poly);
  return int(m_Polys.size() - 1);
}

int NavTileBuilder::AddOffMeshConnection(NavVec3 start, NavVec3 end, float radius, bool bidirectional,
                                         uint16_t linkType, float cost, uint8_t area, uint32_t flags)
{
  m_Cons.push_back(Con { start, end, radius, cost, bidirectional, linkType, area, flags });
  // Connection polygons are written after all ground polygons, so this index holds only if no
  // ground polygon is added later: with 3 ground polygons the first connection is 3, and a fourth
  // would move it to 4.
  return PolyCount() - 1;
}

uint16_t NavTileBuilder::Neighbour(int p, int e) const
{
  const std::vector<uint16_t>& pv = m_Polys[size_t(p)].verts;
  const uint16_t a = pv[size_t(e)];
  const uint16_t b = pv[(size_t(e) + 1) % pv.size()];
  for (size_t q = 0; q < m_Polys.size(); ++q)
  {
    const std::vector<uint16_t>& qv = m_Polys[q].verts;
    if (int(q) == p)
      continue;
    // Polygons wound the same way run along a shared edge in opposite directions, so edge a-b is
    // looked up as b-a. The first match wins, and the 1 added to its index leaves 0 free to mean
    // no neighbour.
    for (size_t f = 0; f < qv.size(); ++f)
      if (qv[f] == b && qv[(f + 1) % qv.size()] == a)
        return uint16_t(1 + q);
  }
  const NavVec3& va = m_Verts[a];
  const NavVec3& vb = m_Verts[b];
  const float minX = m_Grid.origin.x + float(m_X) * m_Grid.tileWidth;
  const float minZ = m_Grid.origin.z + float(m_Y) * m_Grid.tileHeight;
  const float maxX = minX + m_Grid.tileWidth;
  const float maxZ = minZ + m_Grid.tileHeight;
  // Reached only when no polygon of this tile shares the edge. Both ends must lie on the same
  // border line; the sides 0, 2, 4 and 6 are the straight directions in the numbering of
  // OffMeshSide, so an edge on +z gives 0x8002.
  if (Near(va.x, maxX) && Near(vb.x, maxX))
    return kBorder | 0;
  if (Near(va.z, maxZ) && Near(vb.z, maxZ))
    return kBorder | 2;
  if (Near(va.x, minX) && Near(vb.x, minX))
    return kBorder | 4;
  if (Near(va.z, minZ) && Near(vb.z, minZ))
    return kBorder | 6;
  return 0;
}

// Only the end point decides the side. For a 32 by 32 tile at the origin, an end at x 40, z -5
// gives the step (1,-1) and side 7. An end inside the tile or exactly on its border gives (0,0),
// which is not in the table, and so 0xFF.
uint8_t NavTileBuilder::OffMeshSide(int k) const
{
  const NavVec3& end = m_Cons[size_t(k)].end;
  const float minX = m_Grid.origin.x + float(m_X) * m_Grid.tileWidth;
  const float minZ = m_Grid.origin.z + float(m_Y) * m_Grid.tileHeight;
  const int dx = end.x < minX ? -1 : (end.x > minX + m_Grid.tileWidth ? 1 : 0);
  const int dz = end.z < minZ ? -1 : (end.z > minZ + m_Grid.tileHeight ? 1 : 0);
  // Sides count counter-clockwise from +x: (1,0) (1,1) (0,1) (-1,1) (-1,0) (-1,-1) (0,-1) (1,-1).
  static const int kDx[8] = { 1, 1, 0, -1, -1, -1, 0, 1 };
  static const int kDz[8] = { 0, 1, 1, 1, 0, -1, -1, -1 };
  for (int s = 0; s < 8; ++s)
    if (kDx[s] == dx && kDz[s] == dz)
      return uint8_t(s);
  return 0xFF;
}

int32_t NavTileBuilder::LinkCapacity() const
{
  if (m_LinkCapacity >= 0)
    return m_LinkCapacity;
  // Without an explicit capacity, room is reserved for 8 spare links, 4 per connection, 4 per
  // border edge and 1 per inner edge. Two quads sharing one edge, with the other six on the
  // border, get 8 + 2 + 24 = 34.
  int32_t count = 8 + 4 * OffMeshCount();
  for (int p = 0; p < GroundCount(); ++p)
    for (size_t e = 0; e < m_Polys[size_t(p)].verts.size(); ++e)
    {
      const uint16_t nei = Neighbour(p, int(e));
      count += (nei & kBorder) ? 4 : (nei != 0 ? 1 : 0);
    }
  return count;
}

// Covers the ground vertices only; connection end points do not widen the box. With no vertices
// both corners stay zero.
void NavTileBuilder::Bounds(float* bmin, float* bmax) const
{
  for (int a = 0; a < 3; ++a)
    bmin[a] = bmax[a] = 0;
  for (size_t i = 0; i < m_Verts.size(); ++i)
  {
    const float v[3] = { m_Verts[i].x, m_Verts[i].y, m_Verts[i].z };
    for (int a = 0; a < 3; ++a)
    {
      bmin[a] = i == 0 ? v[a] : std::min(bmin[a], v[a]);
      bmax[a] = i == 0 ? v[a] : std::max(bmax[a], v[a]);
    }
  }
}

std::vector<NavTileBuilder::Node> NavTileBuilder::BuildTree() const
{
  std::vector<Node> items;
  if (!m_Tree)
    return items;
  float tmin[3], tmax[3];
  Bounds(tmin, tmax);
  for (size_t p = 0; p < m_Polys.size(); ++p)
  {
    Node item {};
    item.i = int32_t(p);
    for (int a = 0; a < 3; ++a)
    {
      float lo = 1e30f, hi = -1e30f;
      for (uint16_t v : m_Polys[p].verts)
      {
        const float c = a == 0 ? m_Verts[v].x : (a == 1 ? m_Verts[v].y : m_Verts[v].z);
        lo = std::min(lo, c);
        hi = std::max(hi, c);
      }
      // Boxes are stored relative to the tile's minimum corner, which Build writes to the header
      // together with the factor, so a reader can map them back.
      item.bmin[a] = Quantise((lo - tmin[a]) * QuantFactor(), false);
      item.bmax[a] = Quantise((hi - tmin[a]) * QuantFactor(), true);
    }
    items.push_back(item);
  }

  // Halves along the longest axis, written depth first: an inner node's
  // index is minus the number of nodes of its subtree.
  std::vector<Node> nodes;
  auto subdivide = [&](auto&& self, size_t begin, size_t end) -> void
  {
    // The slot is taken before the children so that a parent precedes its subtree. It is kept as
    // an index because the recursive calls grow the vector and may move its storage.
    const size_t at = nodes.size();
    nodes.push_back(Node {});
    if (end - begin == 1)
    {
      nodes[at] = items[begin];
      return;
    }
    Node bounds = items[begin];
    for (size_t i = begin + 1; i < end; ++i)
      for (int a = 0; a < 3; ++a)
      {
        bounds.bmin[a] = std::min(bounds.bmin[a], items[i].bmin[a]);
        bounds.bmax[a] = std::max(bounds.bmax[a], items[i].bmax[a]);
      }
    int axis = 0;
    for (int a = 1; a < 3; ++a)
      if (bounds.bmax[a] - bounds.bmin[a] > bounds.bmax[axis] - bounds.bmin[axis])
        axis = a;
    // The stable sort keeps items with equal minima in their previous order, so the same input
    // gives the same tree.
    std::stable_sort(items.begin() + long(begin), items.begin() + long(end),
                     [axis](const Node& l, const Node& r) { return l.bmin[axis] < r.bmin[axis]; });
    const size_t mid = (begin + end) / 2;
    self(self, begin, mid);
    self(self, mid, end);
    // The count includes the node itself. Three polygons give five nodes: the root holds -5, its
    // left child is a leaf, and its right child holds -3 and is followed by two leaves. Leaves
    // keep their polygon index, which is never negative.
    bounds.i = -int32_t(nodes.size() - at);
    nodes[at] = bounds;
  };
  if (!items.empty())
    subdivide(subdivide, 0, items.size());
  return nodes;
}

// Each offset is the previous one plus that section's size, in the order Build writes them, so a
// change to either must be made in both. A connection adds two vertices but no detail mesh, and a
// disabled tree takes no bytes.
NavTileSections NavTileBuilder::Sections() const
{
  size_t detailTris = 0;
  for (const Poly& p : m_Polys)
    detailTris += p.verts.size();
  NavTileSections s {};
  s.verts = kHeaderSize;
  s.polys = s.verts + (m_Verts.size() + 2 * m_Cons.size()) * 12;
  s.links = s.polys + size_t(PolyCount()) * kPolySize;
  s.detailMeshes = s.links + size_t(LinkCapacity()) * kLinkSize;
  s.detailVerts = s.detailMeshes + m_Polys.size() * kDetailMeshSize;
  s.detailTris = s.detailVerts + m_Polys.size() * 12;
  s.bvTree = s.detailTris + detailTris * kDetailTriSize;
  s.offMeshCons = s.bvTree + BuildTree().size() * kNodeSize;
  s.total = s.offMeshCons + m_Cons.size() * kOffMeshSize;
  return s;
}

std::vector<uint8_t> NavTileBuilder::Build(ByteBuilder::Order order) const
{
  const std::vector<Node> tree = BuildTree();
  size_t detailTriCount = 0;
  for (const Poly& p : m_Polys)
    detailTriCount += p.verts.size();
  float bmin[3], bmax[3];
  Bounds(bmin, bmax);

  ByteBuilder b(order);
  b.U32(kTileMagic).I32(kTileVersion).I32(m_X).I32(m_Y).I32(m_Layer).U32(0);
  b.I32(PolyCount()).I32(int32_t(m_Verts.size() + 2 * m_Cons.size())).I32(LinkCapacity());
  b.I32(GroundCount()).I32(GroundCount()).I32(int32_t(detailTriCount)).I32(int32_t(tree.size()));
  b.I32(OffMeshCount()).I32(GroundCount()).U32(m_TileFlags);
  b.F32(m_Height).F32(m_Radius).F32(m_Climb);
  b.F32(bmin[0]).F32(bmin[1]).F32(bmin[2]).F32(bmax[0]).F32(bmax[1]).F32(bmax[2]).F32(QuantFactor());

  for (const NavVec3& v : m_Verts)
    b.F32(v.x).F32(v.y).F32(v.z);
  for (const Con& c : m_Cons)
    b.F32(c.start.x).F32(c.start.y).F32(c.start.z).F32(c.end.x).F32(c.end.y).F32(c.end.z);

  // Polygons: first link (run-time), 6 vertex slots, 6 neighbours, flags,
  // vertex count, area and type, 2 bytes of padding.
  for (int p = 0; p < GroundCount(); ++p)
  {
    const Poly& poly = m_Polys[size_t(p)];
    b.U32(0);
    // Slots past the last corner are filled with 0, so readers must go by the vertex count. A
    // polygon may have at most six corners.
    for (size_t i = 0; i < 6; ++i)
      b.U16(i < poly.verts.size() ? poly.verts[i] : 0);
    for (size_t i = 0; i < 6; ++i)
      b.U16(i < poly.verts.size() ? Neighbour(p, int(i)) : 0);
    b.U32(poly.flags).U8(uint8_t(poly.verts.size())).U8(poly.area & 0x3F).Zeros(2);
  }
  for (int k = 0; k < OffMeshCount(); ++k)
  {
    const Con& c = m_Cons[size_t(k)];
    // Connection end points follow the ground vertices in pairs: with 10 ground vertices,
    // connection 1 uses 12 and 13. The link type takes the sixth vertex slot, and 0x40 sets the
    // type bits above the 6-bit area, so area 5 is stored as 0x45.
    const uint16_t first = uint16_t(m_Verts.size() + 2 * size_t(k));
    b.U32(0).U16(first).U16(uint16_t(first + 1)).U16(0).U16(0).U16(0).U16(c.linkType);
    b.Zeros(12).U32(c.flags).U8(2).U8(uint8_t((c.area & 0x3F) | 0x40)).Zeros(2);
  }
  b.Zeros(size_t(LinkCapacity()) * kLinkSize);

  // Detail: one centre vertex per polygon and a fan around it.
  uint32_t triBase = 0;
  for (size_t p = 0; p < m_Polys.size(); ++p)
  {
    const uint16_t nv = uint16_t(m_Polys[p].verts.size());
    b.U32(uint32_t(p)).U32(triBase).U16(1).U16(nv);
    triBase += nv;
  }
  for (const Poly& poly : m_Polys)
  {
    NavVec3 c { 0, 0, 0 };
    for (uint16_t v : poly.verts)
    {
      c.x += m_Verts[v].x;
      c.y += m_Verts[v].y;
      c.z += m_Verts[v].z;
    }
    const float n = float(poly.verts.size());
    b.F32(c.x / n).F32(c.y / n).F32(c.z / n);
  }
  for (const Poly& poly : m_Polys)
  {
    const uint16_t nv = uint16_t(poly.verts.size());
    // Local index nv is the centre vertex, counted after the polygon's own corners. A quad gives
    // (4,0,1), (4,1,2), (4,2,3) and (4,3,0).
    for (uint16_t i = 0; i < nv; ++i)
      b.U16(nv).U16(i).U16(uint16_t((i + 1) % nv)).U16(0);
  }
  for (const Node& node : tree)
    b.U16(node.bmin[0]).U16(node.bmin[1]).U16(node.bmin[2]).U16(node.bmax[0]).U16(node.bmax[1]).U16(node.bmax[2]).I32(node.i);

  // Off-mesh connections: end points, radius, cost, polygon, flags, side, user value.
  for (int k = 0; k < OffMeshCount(); ++k)
  {
    const Con& c = m_Cons[size_t(k)];
    b.F32(c.start.x).F32(c.start.y).F32(c.start.z).F32(c.end.x).F32(c.end.y).F32(c.end.z);
    b.F32(c.radius).F32(c.cost).U16(uint16_t(GroundCount() + k)).U8(c.bidirectional ? 1 : 0).U8(OffMeshSide(k)).U32(0);
  }
  return b.Data();
}

NavMeshSetBuilder::NavMeshSetBuilder(const NavGrid& grid, int32_t maxTiles, int32_t maxPolys)
  : m_Grid(grid), m_MaxTiles(maxTiles), m_MaxPolys(maxPolys)
{
}

// Packs salt, tile and polygon from high bits to low. With 4 tiles and 1024 polygons at most, salt
// 1, tile 3, polygon 5 gives 4096 + 3072 + 5 = 7173. Each index must stay below its maximum or it
// spills into the field above.
uint32_t NavMeshSetBuilder::Reference(uint32_t salt, uint32_t tileIndex, uint32_t polyIndex) const
{
  const uint32_t polyBits = BitsFor(m_MaxPolys);
  const uint32_t tileBits = BitsFor(m_MaxTiles);
  return uint32_t((uint64_t(salt) << (polyBits + tileBits)) | (uint64_t(tileIndex) << polyBits) | polyIndex);
}

void NavMeshSetBuilder::AddTile(const NavTileBuilder& tile)
{
  // The tile index is the number of records so far, raw ones included, so the order of adding sets
  // the reference.
  AddTile(tile, Reference(1, uint32_t(m_Records.size()), 0));
}

void NavMeshSetBuilder::AddTile(const NavTileBuilder& tile, uint32_t tileRef)
{
  m_Records.push_back(Record { tileRef, { tile }, {} });
}

void NavMeshSetBuilder::AddRawTile(uint32_t tileRef, const std::vector<uint8_t>& bytes)
{
  m_Records.push_back(Record { tileRef, {}, bytes });
}

std::vector<uint8_t> NavMeshSetBuilder::Build(ByteBuilder::Order order) const
{
  ByteBuilder b(order);
  b.U32(kSetMagic).I32(kSetVersion).I32(int32_t(m_Records.size()));
  b.F32(m_Grid.origin.x).F32(m_Grid.origin.y).F32(m_Grid.origin.z).F32(m_Grid.tileWidth).F32(m_Grid.tileHeight);
  b.I32(m_MaxTiles).I32(m_MaxPolys);
  for (const Record& r : m_Records)
  {
    // Raw bytes go out unchanged whatever the order, so the caller must supply them already in the
    // order wanted.
    const std::vector<uint8_t> bytes = r.tile.empty() ? r.raw : r.tile.front().Build(order);
    b.U32(r.ref).I32(int32_t(bytes.size())).Bytes(bytes);
  }
  return b.Data();
}

// Gives the start of record i's head, and for i equal to the record count the end of the set. Tile
// sizes come from Sections, so nothing is serialised here.
size_t NavMeshSetBuilder::RecordOffset(int i) const
{
  size_t at = kHeaderSize;
  for (int r = 0; r < i; ++r)
  {
    const Record& rec = m_Records[size_t(r)];
    at += kRecordHeadSize + (rec.tile.empty() ? rec.raw.size() : rec.tile.front().Sections().total);
  }
  return at;
}
