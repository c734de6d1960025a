#pragma once
// dtNavMesh: the run-time navigation mesh, a table of tiles on a regular grid
// in the x-z plane. Each tile is one baked data block (DetourTileFormat.h)
// used in place. The mesh hands out 32-bit polygon references (salt, tile
// index, polygon index from the high end), resolves them, links polygons
// inside a tile, across tile borders and through off-mesh connections when a
// tile is added, and holds the run-time state of off-mesh connections.
//
// Outside data: a mesh set or tile block comes from an asset or a bundle.
// initFromMeshSet refuses a record running past the buffer, parameters whose
// reference bits do not fit, and a tile count the bits or the bytes cannot
// hold; addTile refuses (with nothing added) a tile whose sections do not add
// up to its size or whose counts, indices, neighbours, areas, detail ranges,
// tree escapes, off-mesh indices or coordinates are out of range. Nothing is
// logged: every outcome is a status word.

#include <cstddef>
#include <cstdint>
#include "External/Recast/Detour/DetourAlloc.h"
#include "External/Recast/Detour/DetourStatus.h"
#include "External/Recast/Detour/DetourTileFormat.h"

namespace BrimoDetour
{

class dtQueryFilter;
typedef uint32_t dtPolyRef;
// A tile's reference is the reference of its polygon 0.
typedef uint32_t dtTileRef;

enum dtTileFlags
{
  DT_TILE_FREE_DATA = 1   // the mesh owns the data block and frees it
};

// A tile record of the mesh: pointers into its data block.
struct dtMeshTile
{
  uint32_t salt;               // bumps the reference when a slot is reused
  uint32_t linksFreeList;      // first free link, DT_NULL_LINK for none
  dtMeshHeader* header;
  dtPoly* polys;
  float* verts;
  dtLink* links;
  dtPolyDetail* detailMeshes;
  float* detailVerts;
  dtDetailTri* detailTris;
  dtBVNode* bvTree;            // null when the tile has no tree
  dtOffMeshConnection* offMeshCons;
  unsigned char* data;
  int32_t dataSize;
  int32_t flags;
  dtMeshTile* next;            // free list or lookup bucket chain
};

// Adds 1 to a change counter; the counter is never 0.
inline uint32_t dtNextChangeCounter(uint32_t counter)
{
  const uint32_t next = counter + 1;
  return next == 0 ? 1 : next;
}

class dtNavMesh
{
public:
  dtNavMesh();
  ~dtNavMesh();
  dtNavMesh(const dtNavMesh&) = delete;
  dtNavMesh& operator=(const dtNavMesh&) = delete;

  // Sizes the tile table for capacity tiles and the reference bits from the
  // parameters' maximum tiles and polygons.
  dtStatus init(const dtNavMeshParams* params, int capacity);
  // Loads a whole native-order mesh set; the buffer stays the caller's.
  dtStatus initFromMeshSet(const unsigned char* data, size_t dataSize);
  // Adds a tile data block (4-byte aligned). With DT_TILE_FREE_DATA the mesh
  // takes the block on success; on failure it stays the caller's.
  dtStatus addTile(unsigned char* data, int dataSize, int flags, dtTileRef lastRef, dtTileRef* result);

  const dtNavMeshParams* getParams() const { return &m_params; }
  int getMaxTiles() const { return m_maxTiles; }
  // The tile count of the loaded mesh set (0 until initFromMeshSet).
  int getTileCount() const { return m_tileCount; }
  const dtMeshTile* getTile(int i) const;
  uint32_t getSaltBits() const { return m_saltBits; }
  uint32_t getTileBits() const { return m_tileBits; }
  uint32_t getPolyBits() const { return m_polyBits; }

  // Grid cell of a position; saturates for positions outside the int range.
  void calcTileLoc(const float* pos, int* tx, int* ty) const;
  const dtMeshTile* getTileAt(int x, int y, int layer) const;
  int getTilesAt(int x, int y, const dtMeshTile** tiles, int maxTiles) const;
  int getNeighbourTilesAt(int x, int y, int side, const dtMeshTile** tiles, int maxTiles) const;
  // The tiles added so far and the grid cells they span (false when none).
  int getLiveTileCount() const { return m_liveTiles; }
  bool getTileCellRange(int* minx, int* miny, int* maxx, int* maxy) const;
  // The polygons of the tiles added so far: a bound for walks over links.
  int64_t getLivePolyCount() const { return m_livePolys; }

  dtTileRef getTileRef(const dtMeshTile* tile) const;
  dtPolyRef getPolyRefBase(const dtMeshTile* tile) const;
  dtStatus getTileAndPolyByRef(dtPolyRef ref, const dtMeshTile** tile, const dtPoly** poly) const;
  // For references already known to be valid (links of a loaded tile).
  void getTileAndPolyByRefUnsafe(dtPolyRef ref, const dtMeshTile** tile, const dtPoly** poly) const
  {
    const dtMeshTile& t = m_tiles[decodePolyIdTile(ref)];
    *tile = &t;
    *poly = &t.polys[decodePolyIdPoly(ref)];
  }
  bool isValidPolyRef(dtPolyRef ref) const;

  dtPolyRef encodePolyId(uint32_t salt, uint32_t it, uint32_t ip) const
  {
    return (dtPolyRef(salt) << (m_polyBits + m_tileBits)) | (dtPolyRef(it) << m_polyBits) | dtPolyRef(ip);
  }
  uint32_t decodePolyIdSalt(dtPolyRef ref) const
  {
    return (ref >> (m_polyBits + m_tileBits)) & ((1u << m_saltBits) - 1);
  }
  uint32_t decodePolyIdTile(dtPolyRef ref) const { return (ref >> m_polyBits) & ((1u << m_tileBits) - 1); }
  uint32_t decodePolyIdPoly(dtPolyRef ref) const { return ref & ((1u << m_polyBits) - 1); }

  // The end point an off-mesh connection is entered at (from prevRef) and
  // the one it leads to.
  dtStatus getOffMeshConnectionPolyEndPoints(dtPolyRef prevRef, dtPolyRef polyRef, float* startPos, float* endPos) const;

  // Off-mesh connection state; ref names the connection's polygon.
  dtStatus setOffMeshLinkActivated(dtPolyRef ref, bool on);
  dtStatus setOffMeshLinkOccupied(dtPolyRef ref, bool on);
  dtStatus setOffMeshLinkUserValue(dtPolyRef ref, uint32_t value);
  dtStatus getOffMeshLinkUserValue(dtPolyRef ref, uint32_t* value) const;
  dtStatus setOffMeshLinkCostOverride(dtPolyRef ref, float cost);
  dtStatus getOffMeshLinkState(dtPolyRef ref, uint16_t* state) const;
  dtStatus getOffMeshLinkType(dtPolyRef ref, uint16_t* type) const;
  // Back to activated only (not occupied, no user value, no cost override);
  // fails for a reference that names none of its tile's connections.
  dtStatus resetOffMeshLinkState(dtPolyRef ref);
  uint32_t getChangeCounter() const { return m_changeCounter; }

  // Tile-local polygon search: unfiltered for the linking; with a filter a
  // polygon found through the tree must pass it whole, and without a tree
  // only ground polygons whose flags pass are tested.
  int queryPolygonsInTile(const dtMeshTile* tile, const float* qmin, const float* qmax, dtPolyRef* polys, int maxPolys,
                          const dtQueryFilter* filter = nullptr) const;
  dtPolyRef findNearestPolyInTile(const dtMeshTile* tile, const float* center, const float* extents, float* nearestPt) const;
  void closestPointOnPolyInTile(const dtMeshTile* tile, uint32_t ip, const float* pos, float* closest) const;

private:
  void destroy();
  dtMeshTile* tileAt(int x, int y, int layer) const;
  // An off-mesh connection polygon, its vertex slot, or its connection record
  // (with its state word); null when the reference names none.
  dtPoly* offMeshPolyByRef(dtPolyRef ref, dtMeshTile** tile) const;
  uint16_t* offMeshSlot(dtPolyRef ref, int slot) const;
  dtOffMeshConnection* offMeshConByRef(dtPolyRef ref, uint16_t** state) const;
  dtStatus readOffMeshSlot(dtPolyRef ref, int slot, uint16_t* value) const;
  void bumpChangeCounter() { m_changeCounter = dtNextChangeCounter(m_changeCounter); }

  // Tile linking (DetourNavMeshLinking.cpp).
  void connectIntLinks(dtMeshTile* tile);
  void connectExtLinks(dtMeshTile* tile, dtMeshTile* target, int side);
  int findConnectingPolys(const float* va, const float* vb, const dtMeshTile* target, int side,
                          dtPolyRef* con, float* conarea, int maxcon) const;
  void baseOffMeshLinks(dtMeshTile* tile);
  dtPolyRef landOffMeshEnd(const dtMeshTile* tile, const dtOffMeshConnection* con, int end, float climb, float* landing) const;
  void connectExtOffMeshLinks(dtMeshTile* tile, dtMeshTile* target, int side);
  void linkTile(dtMeshTile* tile);

  dtNavMeshParams m_params;
  float m_orig[3];
  float m_tileWidth;
  float m_tileHeight;
  int m_maxTiles;
  int m_tileLutSize;
  int m_tileLutMask;
  int m_tileCount;
  dtMeshTile** m_posLookup;
  dtMeshTile* m_nextFree;
  dtMeshTile* m_tiles;
  uint32_t m_saltBits;
  uint32_t m_tileBits;
  uint32_t m_polyBits;
  uint32_t m_changeCounter;
  int m_liveTiles;
  int64_t m_livePolys;
  int m_cellMin[2];
  int m_cellMax[2];
};

// A cleared mesh (change counter 1), or null when out of memory.
dtNavMesh* dtAllocNavMesh();
// Destroys and frees; null is ignored.
void dtFreeNavMesh(dtNavMesh* navmesh);

} // namespace BrimoDetour
