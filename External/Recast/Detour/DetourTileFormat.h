#pragma once
// The baked navigation data: the mesh-set container ("MSET" version 1) and
// the tile data blocks inside it ("DNAV" version 13). A tile block is also
// the tile in memory: the mesh points its records straight into the block,
// so these records keep the stored layout exactly (no pointers in them).
//
// Tile block sections, packed in this order with no gaps: header, vertices,
// polygons, links, detail meshes, detail vertices, detail triangles,
// bounding-volume nodes, off-mesh connections. Every record size is a
// multiple of 4. Values are little-endian (the player's order).

#include <cstddef>
#include <cstdint>
#include "External/Recast/Detour/DetourStatus.h"

namespace BrimoDetour
{

inline constexpr int DT_VERTS_PER_POLYGON = 6;
inline constexpr uint32_t DT_NAVMESH_MAGIC = 'D' << 24 | 'N' << 16 | 'A' << 8 | 'V';
inline constexpr int32_t DT_NAVMESH_VERSION = 13;
inline constexpr uint32_t DT_NAVMESH_SET_MAGIC = 'M' << 24 | 'S' << 16 | 'E' << 8 | 'T';
inline constexpr int32_t DT_NAVMESH_SET_VERSION = 1;

// A polygon edge with this bit faces the tile border; the low byte is the side.
inline constexpr uint16_t DT_EXT_LINK = 0x8000;
inline constexpr uint32_t DT_NULL_LINK = 0xffffffff;
// Off-mesh connection flag bit 0: usable both ways.
inline constexpr uint8_t DT_OFFMESH_CON_BIDIR = 1;
// Side byte of an off-mesh connection whose end lies in its own tile.
inline constexpr uint8_t DT_OFFMESH_SIDE_NONE = 0xff;
inline constexpr int DT_MAX_AREAS = 32;

enum dtPolyTypes
{
  DT_POLYTYPE_GROUND = 0,
  DT_POLYTYPE_OFFMESH_CONNECTION = 1
};

// Bits of an off-mesh connection polygon's run-time state word (vertex slot 4).
enum dtOffMeshLinkStateBits
{
  DT_OFFMESH_ACTIVATED = 1,
  DT_OFFMESH_OCCUPIED = 2,
  DT_OFFMESH_HAS_USER_VALUE = 4,
  DT_OFFMESH_HAS_COST_OVERRIDE = 8
};
// Vertex slots of an off-mesh connection polygon beyond its two end points.
inline constexpr int DT_OFFMESH_STATE_SLOT = 4;
inline constexpr int DT_OFFMESH_TYPE_SLOT = 5;

// Tile flag bit 0: the mesh carries a height mesh.
inline constexpr uint32_t DT_TILE_HAS_HEIGHT_MESH = 1;

struct dtNavMeshParams
{
  float orig[3];
  float tileWidth;
  float tileHeight;
  int32_t maxTiles;
  int32_t maxPolys;
};

struct dtMeshSetHeader
{
  uint32_t magic;
  int32_t version;
  int32_t numTiles;
  dtNavMeshParams params;
};

struct dtMeshSetTileHeader
{
  uint32_t tileRef;
  int32_t dataSize;
};

struct dtMeshHeader
{
  uint32_t magic;
  int32_t version;
  int32_t x;
  int32_t y;
  int32_t layer;
  uint32_t userId;
  int32_t polyCount;
  int32_t vertCount;
  int32_t maxLinkCount;
  int32_t detailMeshCount;
  int32_t detailVertCount;
  int32_t detailTriCount;
  int32_t bvNodeCount;
  int32_t offMeshConCount;
  int32_t offMeshBase;
  uint32_t flags;
  float walkableHeight;
  float walkableRadius;
  float walkableClimb;
  float bmin[3];
  float bmax[3];
  float bvQuantFactor;
};

struct dtPoly
{
  uint32_t firstLink;
  uint16_t verts[DT_VERTS_PER_POLYGON];
  uint16_t neis[DT_VERTS_PER_POLYGON];
  uint32_t flags;
  uint8_t vertCount;
  uint8_t areaAndtype;
  uint8_t pad[2];

  uint8_t getArea() const { return areaAndtype & 0x3f; }
  uint8_t getType() const { return areaAndtype >> 6; }
  void setArea(uint8_t a) { areaAndtype = uint8_t((areaAndtype & 0xc0) | (a & 0x3f)); }
  void setType(uint8_t t) { areaAndtype = uint8_t((areaAndtype & 0x3f) | (t << 6)); }
};

struct dtLink
{
  uint32_t ref;
  uint32_t next;
  uint8_t edge;
  uint8_t side;
  uint8_t bmin;
  uint8_t bmax;
};

struct dtPolyDetail
{
  uint32_t vertBase;
  uint32_t triBase;
  uint16_t vertCount;
  uint16_t triCount;
};

// An index below the polygon's vertex count names the polygon's vertex; a
// larger index i names detail vertex vertBase + i - vertCount.
struct dtDetailTri
{
  uint16_t v[3];
  uint16_t flags;
};

struct dtBVNode
{
  uint16_t bmin[3];
  uint16_t bmax[3];
  int32_t i;   // >= 0: leaf holding polygon i; < 0: subtree of -i nodes
};

struct dtOffMeshConnection
{
  float pos[6];
  float rad;
  float cost;          // cost override, negative for none
  uint16_t poly;
  uint8_t flags;
  uint8_t side;
  uint32_t userValue;  // run-time only
};

static_assert(sizeof(dtNavMeshParams) == 28);
static_assert(sizeof(dtMeshSetHeader) == 40 && offsetof(dtMeshSetHeader, params) == 12);
static_assert(sizeof(dtMeshSetTileHeader) == 8);
static_assert(sizeof(dtMeshHeader) == 104);
static_assert(offsetof(dtMeshHeader, polyCount) == 24 && offsetof(dtMeshHeader, offMeshBase) == 56);
static_assert(offsetof(dtMeshHeader, flags) == 60 && offsetof(dtMeshHeader, walkableClimb) == 72);
static_assert(offsetof(dtMeshHeader, bmin) == 76 && offsetof(dtMeshHeader, bmax) == 88);
static_assert(offsetof(dtMeshHeader, bvQuantFactor) == 100);
static_assert(sizeof(dtPoly) == 36);
static_assert(offsetof(dtPoly, verts) == 4 && offsetof(dtPoly, neis) == 16 && offsetof(dtPoly, flags) == 28);
static_assert(offsetof(dtPoly, vertCount) == 32 && offsetof(dtPoly, areaAndtype) == 33);
static_assert(sizeof(dtLink) == 12 && offsetof(dtLink, edge) == 8 && offsetof(dtLink, bmax) == 11);
static_assert(sizeof(dtPolyDetail) == 12 && offsetof(dtPolyDetail, vertCount) == 8);
static_assert(sizeof(dtDetailTri) == 8);
static_assert(sizeof(dtBVNode) == 16 && offsetof(dtBVNode, i) == 12);
static_assert(sizeof(dtOffMeshConnection) == 40);
static_assert(offsetof(dtOffMeshConnection, rad) == 24 && offsetof(dtOffMeshConnection, cost) == 28);
static_assert(offsetof(dtOffMeshConnection, poly) == 32 && offsetof(dtOffMeshConnection, flags) == 34);
static_assert(offsetof(dtOffMeshConnection, side) == 35 && offsetof(dtOffMeshConnection, userValue) == 36);

// Byte offsets of a tile block's sections, from the header's counts, in 64
// bits so that no count can wrap them.
struct dtTileLayout
{
  uint64_t verts;
  uint64_t polys;
  uint64_t links;
  uint64_t detailMeshes;
  uint64_t detailVerts;
  uint64_t detailTris;
  uint64_t bvTree;
  uint64_t offMeshCons;
  uint64_t total;
};

// False when a count is negative.
bool dtComputeTileLayout(const dtMeshHeader& header, dtTileLayout* layout);

// Checks a native-order tile block before the mesh links it: magic and
// version, sections adding up to dataSize exactly, every count, index,
// neighbour, area, detail range and tree escape in range, every coordinate
// and size within 1e8 of 0 (so products of them stay finite), and at most
// maxPolys polygons. data must be 4-byte aligned.
dtStatus dtValidateTileData(const unsigned char* data, size_t dataSize, uint32_t maxPolys);

} // namespace BrimoDetour
