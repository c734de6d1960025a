#pragma once
// Writes navigation tile blocks and mesh sets byte by byte for tests, from the
// stored format's field tables and never through the runtime's records, so a
// wrong record layout in the runtime shows up as a wrong value. Either byte
// order can be written, which makes an independent big-endian copy of every
// fixture.
//
// A tile is given as polygons (vertex lists with area and flags) in one grid
// cell; the builder shares equal vertices, finds neighbours (edges walked the
// other way by another polygon) and border edges (edges lying on the cell's
// boundary), and adds a detail fan around each polygon's centre, a
// bounding-volume tree and off-mesh connections. Nothing is checked: fields
// can be overwritten afterwards to make malformed tiles.

#include <cstdint>
#include <vector>
#include "Tests/Support/ByteBuilder.h"

struct NavVec3
{
  float x, y, z;
};

struct NavGrid
{
  NavVec3 origin { 0, 0, 0 };
  float tileWidth = 10;
  float tileHeight = 10;
};

// Byte offsets of a tile block's sections as the builder lays them out.
struct NavTileSections
{
  size_t verts, polys, links, detailMeshes, detailVerts, detailTris, bvTree, offMeshCons, total;
};

class NavTileBuilder
{
public:
  static constexpr size_t kHeaderSize = 104, kPolySize = 36, kLinkSize = 12, kDetailMeshSize = 12,
                          kDetailTriSize = 8, kNodeSize = 16, kOffMeshSize = 40;

  NavTileBuilder(const NavGrid& grid, int32_t x, int32_t y, int32_t layer = 0);

  // A ground polygon of 3 to 6 vertices; returns its index in the tile.
  int AddPolygon(const std::vector<NavVec3>& verts, uint8_t area = 0, uint32_t flags = 1);
  // An off-mesh connection from start (in this cell) to end; its polygon
  // follows the ground polygons. Returns the polygon index.
  int AddOffMeshConnection(NavVec3 start, NavVec3 end, float radius, bool bidirectional, uint16_t linkType = 0,
                           float cost = -1, uint8_t area = 0, uint32_t flags = 1);

  void SetWalkable(float height, float radius, float climb) { m_Height = height; m_Radius = radius; m_Climb = climb; }
  void SetTree(bool tree) { m_Tree = tree; }
  // Link capacity; -1 (the default) leaves room for every link the tile can get.
  void SetLinkCapacity(int32_t capacity) { m_LinkCapacity = capacity; }
  void SetTileFlags(uint32_t flags) { m_TileFlags = flags; }

  std::vector<uint8_t> Build(ByteBuilder::Order order = ByteBuilder::kLittleEndian) const;
  NavTileSections Sections() const;

  // What the builder derived, for expectations.
  int GroundCount() const { return int(m_Polys.size()); }
  int OffMeshCount() const { return int(m_Cons.size()); }
  int PolyCount() const { return GroundCount() + OffMeshCount(); }
  uint16_t Neighbour(int poly, int edge) const;
  // Side byte of off-mesh connection k (0xFF when its end lies in this cell).
  uint8_t OffMeshSide(int k) const;
  int32_t LinkCapacity() const;
  int32_t X() const { return m_X; }
  int32_t Y() const { return m_Y; }

private:
  struct Poly
  {
    std::vector<uint16_t> verts;
    uint8_t area;
    uint32_t flags;
  };
  struct Con
  {
    NavVec3 start, end;
    float radius, cost;
    bool bidirectional;
    uint16_t linkType;
    uint8_t area;
    uint32_t flags;
  };
  struct Node
  {
    uint16_t bmin[3], bmax[3];
    int32_t i;
  };

  uint16_t VertexIndex(NavVec3 v);
  void Bounds(float* bmin, float* bmax) const;
  float QuantFactor() const { return 4.0f; }
  std::vector<Node> BuildTree() const;
  int GroundVertexCount() const { return int(m_Verts.size()); }

  NavGrid m_Grid;
  int32_t m_X, m_Y, m_Layer;
  std::vector<NavVec3> m_Verts;
  std::vector<Poly> m_Polys;
  std::vector<Con> m_Cons;
  float m_Height = 2, m_Radius = 0.5f, m_Climb = 0.5f;
  bool m_Tree = true;
  int32_t m_LinkCapacity = -1;
  uint32_t m_TileFlags = 0;
};

// A mesh set ("MSET" version 1) of tile records.
class NavMeshSetBuilder
{
public:
  static constexpr size_t kHeaderSize = 40, kRecordHeadSize = 8;

  NavMeshSetBuilder(const NavGrid& grid, int32_t maxTiles, int32_t maxPolys);

  // Adds a tile under the reference salt 1 and the next tile index.
  void AddTile(const NavTileBuilder& tile);
  // Adds a tile under a chosen reference.
  void AddTile(const NavTileBuilder& tile, uint32_t tileRef);
  // Adds a record holding these bytes as they are, in either order.
  void AddRawTile(uint32_t tileRef, const std::vector<uint8_t>& bytes);

  std::vector<uint8_t> Build(ByteBuilder::Order order = ByteBuilder::kLittleEndian) const;
  // Where record i starts (its reference) in the built bytes.
  size_t RecordOffset(int i) const;
  int TileCount() const { return int(m_Records.size()); }

  // The reference a polygon gets from the set's maximum tiles and polygons.
  uint32_t Reference(uint32_t salt, uint32_t tileIndex, uint32_t polyIndex) const;

private:
  struct Record
  {
    uint32_t ref;
    std::vector<NavTileBuilder> tile;   // empty for a raw record
    std::vector<uint8_t> raw;
  };
  NavGrid m_Grid;
  int32_t m_MaxTiles, m_MaxPolys;
  std::vector<Record> m_Records;
};
