/*
 * Keeps a fixed table of tile slots. init sizes it and sets the bit widths that encoding and
 * decoding of references rely on, addTile puts a checked data block into a slot, and linkTile
 * joins it to the tiles already there. An empty slot hangs on the free list and a filled one in a
 * hash bucket for its grid cell, both through the same next pointer, so a slot is in one chain at
 * a time. The off-mesh calls resolve a polygon reference and then read or write inside the tile's
 * own block. setOffMeshLinkActivated and setOffMeshLinkCostOverride also advance the change
 * counter.
 */
#include "External/Recast/Detour/DetourNavMesh.h"

#include <cmath>
#include <cstring>
#include <new>
#include "External/Recast/Detour/DetourCommon.h"

namespace BrimoDetour
{

namespace
{
// Grid cell offsets of the eight sides.
constexpr int kSideDx[8] = { 1, 1, 0, -1, -1, -1, 0, 1 };
// Read together with kSideDx: side 0 is +x, 2 is +y, 4 is -x and 6 is -y, with the diagonals on
// the odd numbers. Entries four apart are exact opposites.
constexpr int kSideDy[8] = { 0, 1, 1, 1, 0, -1, -1, -1 };

// The mask must be a power of two minus one. Unsigned arithmetic makes negative cells wrap in a
// defined way: with mask 3, cell (1, 0) gives bucket 3 and cell (-1, 0) gives bucket 1. Different
// cells can share a bucket, so lookups compare the coordinates again.
uint32_t ComputeTileHash(int x, int y, int mask)
{
  const uint32_t h1 = 0x8da6b343;
  const uint32_t h2 = 0xd8163841;
  const uint32_t n = h1 * uint32_t(x) + h2 * uint32_t(y);
  return n & uint32_t(mask);
}

// Reference bits for a maximum count: log2 of the next power of two.
uint32_t BitsFor(int32_t maximum)
{
  return dtIlog2(dtNextPow2(uint32_t(maximum)));
}
}

dtNavMesh* dtAllocNavMesh()
{
  // The object is built by placement new in allocator memory, so it has to be released through
  // dtFreeNavMesh, not with delete.
  void* mem = dtAlloc(sizeof(dtNavMesh), DT_ALLOC_PERM);
  if (mem == nullptr)
    return nullptr;
  return new (mem) dtNavMesh;
}

void dtFreeNavMesh(dtNavMesh* navmesh)
{
  if (navmesh == nullptr)
    return;
  // The destructor frees the tiles and tables through members of the object, so it must run before
  // the object's own memory goes.
  navmesh->~dtNavMesh();
  dtFree(navmesh, DT_ALLOC_PERM);
}

dtNavMesh::dtNavMesh()
  : m_params()
  , m_orig()
  , m_tileWidth(0)
  , m_tileHeight(0)
  , m_maxTiles(0)
  , m_tileLutSize(0)
  , m_tileLutMask(0)
  , m_tileCount(0)
  , m_posLookup(nullptr)
  , m_nextFree(nullptr)
  , m_tiles(nullptr)
  , m_saltBits(0)
  , m_tileBits(0)
  , m_polyBits(0)
  , m_changeCounter(1)
  , m_liveTiles(0)
  , m_livePolys(0)
  , m_cellMin()
  , m_cellMax()
{
}

dtNavMesh::~dtNavMesh()
{
  destroy();
}

// Shared by the destructor and init. With m_maxTiles at 0 the slot range checks refuse every
// reference, and a null m_posLookup makes cell lookups find nothing, so the emptied mesh can still
// be queried.
void dtNavMesh::destroy()
{
  for (int i = 0; i < m_maxTiles; ++i)
  {
    // A null header marks an empty slot. Blocks added without DT_TILE_FREE_DATA stay with whoever
    // passed them in.
    if (m_tiles[i].header != nullptr && (m_tiles[i].flags & DT_TILE_FREE_DATA) != 0)
      dtFree(m_tiles[i].data, DT_ALLOC_PERM);
  }
  dtFree(m_posLookup, DT_ALLOC_PERM);
  dtFree(m_tiles, DT_ALLOC_PERM);
  m_posLookup = nullptr;
  m_tiles = nullptr;
  m_nextFree = nullptr;
  m_maxTiles = 0;
  m_tileLutSize = 0;
  m_tileLutMask = 0;
  m_tileCount = 0;
  m_liveTiles = 0;
  m_livePolys = 0;
}

// Splits the 32 reference bits between salt, tile and polygon. For 1000 tiles and 4000 polygons
// the maxima round up to 1024 and 4096, taking 10 and 12 bits and leaving 10 for the salt, which
// is just enough; 1025 tiles would need 11 bits and be refused.
dtStatus dtNavMesh::init(const dtNavMeshParams* params, int capacity)
{
  if (params == nullptr || params->maxTiles <= 0 || params->maxPolys <= 0)
    return DT_FAILURE | DT_INVALID_PARAM;
  const uint32_t tileBits = BitsFor(params->maxTiles);
  const uint32_t polyBits = BitsFor(params->maxPolys);
  // Too many bits leave no room for a salt; a narrow salt repeats too soon.
  if (tileBits + polyBits > 32)
    return DT_FAILURE | DT_INVALID_PARAM;
  // The cap at 31 matters when both maxima are 1 and need no bits: decodePolyIdSalt shifts a
  // 32-bit one by m_saltBits, and a shift by 32 is undefined.
  const uint32_t saltBits = dtMin<uint32_t>(31, 32 - tileBits - polyBits);
  if (saltBits < 10)
    return DT_FAILURE | DT_INVALID_PARAM;
  // Every tile index must fit the tile bits.
  if (capacity <= 0 || uint64_t(capacity) > (uint64_t(1) << tileBits))
    return DT_FAILURE | DT_INVALID_PARAM;

  // The parameters are fully checked by now, so a refused call leaves the previous mesh as it was.
  // Running out of memory below leaves an empty one.
  destroy();
  m_params = *params;
  dtVcopy(m_orig, params->orig);
  m_tileWidth = params->tileWidth;
  m_tileHeight = params->tileHeight;

  // About one bucket for four slots, rounded up to a power of two so that the size minus one works
  // as a mask: 100 slots give 25, then 32 buckets and mask 31.
  const int lutSize = int(dtNextPow2(uint32_t(capacity / 4)));
  m_tiles = static_cast<dtMeshTile*>(dtAlloc(sizeof(dtMeshTile) * size_t(capacity), DT_ALLOC_PERM));
  m_posLookup = static_cast<dtMeshTile**>(dtAlloc(sizeof(dtMeshTile*) * size_t(lutSize), DT_ALLOC_PERM));
  if (m_tiles == nullptr || m_posLookup == nullptr)
  {
    // m_maxTiles is still 0 here, so destroy does not walk the slots, which have not been cleared
    // yet.
    destroy();
    return DT_FAILURE | DT_OUT_OF_MEMORY;
  }
  // Zeroing gives each slot the null header that marks it as empty.
  memset(static_cast<void*>(m_tiles), 0, sizeof(dtMeshTile) * size_t(capacity));
  memset(static_cast<void*>(m_posLookup), 0, sizeof(dtMeshTile*) * size_t(lutSize));
  m_maxTiles = capacity;
  m_tileLutSize = lutSize;
  m_tileLutMask = lutSize - 1;
  // Filled from the back so that slot 0 is handed out first. The salt starts at 1 because salt 0
  // in slot 0 would make the reference 0, which means "none".
  for (int i = capacity - 1; i >= 0; --i)
  {
    m_tiles[i].salt = 1;
    m_tiles[i].next = m_nextFree;
    m_nextFree = &m_tiles[i];
  }
  m_tileBits = tileBits;
  m_polyBits = polyBits;
  m_saltBits = saltBits;
  return DT_SUCCESS;
}

// Checks the set header, sizes the table to exactly the number of records, then copies and adds
// the tiles one by one. A set with no tiles succeeds and leaves the mesh empty without calling
// init.
dtStatus dtNavMesh::initFromMeshSet(const unsigned char* data, size_t dataSize)
{
  if (data == nullptr || dataSize < sizeof(dtMeshSetHeader))
    return DT_FAILURE | DT_INVALID_PARAM;
  dtMeshSetHeader header;
  // Copied out rather than read in place, since the caller's buffer need not be aligned.
  memcpy(&header, data, sizeof(header));
  if (header.magic != DT_NAVMESH_SET_MAGIC)
    return DT_FAILURE | DT_WRONG_MAGIC;
  if (header.version != DT_NAVMESH_SET_VERSION)
    return DT_FAILURE | DT_WRONG_VERSION;
  if (header.numTiles < 0)
    return DT_FAILURE | DT_INVALID_PARAM;
  if (header.numTiles == 0)
  {
    destroy();
    return DT_SUCCESS;
  }
  // Each record takes at least its 8-byte head: the count cannot exceed what the bytes hold.
  if (uint64_t(header.numTiles) > (dataSize - sizeof(dtMeshSetHeader)) / sizeof(dtMeshSetTileHeader))
    return DT_FAILURE | DT_INVALID_PARAM;
  const dtStatus status = init(&header.params, header.numTiles);
  if (dtStatusFailed(status))
    return status;

  size_t at = sizeof(dtMeshSetHeader);
  for (int32_t i = 0; i < header.numTiles; ++i)
  {
    // The offset never passes dataSize, because each step was checked against the bytes left, so
    // this unsigned subtraction cannot wrap.
    if (dataSize - at < sizeof(dtMeshSetTileHeader))
      return DT_FAILURE | DT_INVALID_PARAM;
    dtMeshSetTileHeader record;
    memcpy(&record, data + at, sizeof(record));
    at += sizeof(record);
    // The sign is tested first: a negative size would turn into a huge unsigned number in the
    // comparison.
    if (record.dataSize < 0 || uint64_t(record.dataSize) > dataSize - at)
      return DT_FAILURE | DT_INVALID_PARAM;
    const unsigned char* tileData = data + at;
    at += size_t(record.dataSize);
    // A record without a tile still counts as one. Passing its reference 0 on to addTile would ask
    // for any free slot, which could be the one a later record names.
    if (record.tileRef == 0 || record.dataSize == 0)
      continue;

    // The mesh gets its own copy because it uses tiles in place for as long as it lives, while the
    // buffer belongs to the caller.
    unsigned char* block = static_cast<unsigned char*>(dtAlloc(size_t(record.dataSize), DT_ALLOC_PERM));
    if (block == nullptr)
      return DT_FAILURE | DT_OUT_OF_MEMORY;
    memcpy(block, tileData, size_t(record.dataSize));
    const dtStatus added = addTile(block, record.dataSize, DT_TILE_FREE_DATA, record.tileRef, nullptr);
    if (dtStatusFailed(added))
    {
      // A refused block was never handed to the mesh.
      dtFree(block, DT_ALLOC_PERM);
      return added;
    }
  }
  // Set only once all records went through, and it includes the skipped empty ones, so it can be
  // larger than getLiveTileCount.
  m_tileCount = header.numTiles;
  return DT_SUCCESS;
}

// Every check comes before the first change to the free list or the slot, so a refused tile leaves
// the table as it was. With lastRef 0 the next free slot is used; otherwise the slot and salt come
// from lastRef.
dtStatus dtNavMesh::addTile(unsigned char* data, int dataSize, int flags, dtTileRef lastRef, dtTileRef* result)
{
  // The sections are used in place as floats and 32-bit fields, hence the alignment rule.
  if (data == nullptr || dataSize < 0 || (reinterpret_cast<uintptr_t>(data) & 3) != 0)
    return DT_FAILURE | DT_INVALID_PARAM;
  // Must precede any use of the header or section offsets. The polygon limit keeps indices inside
  // m_polyBits; a larger index would run into the tile bits when OR-ed into a reference.
  const dtStatus valid = dtValidateTileData(data, size_t(dataSize), 1u << m_polyBits);
  if (dtStatusFailed(valid))
    return valid;
  if (m_tiles == nullptr)
    return DT_FAILURE | DT_OUT_OF_MEMORY;
  dtMeshHeader* header = reinterpret_cast<dtMeshHeader*>(data);
  // A cell holds one tile per layer; a second one for the same place is refused rather than
  // replacing the first.
  if (tileAt(header->x, header->y, header->layer) != nullptr)
    return DT_FAILURE;

  dtMeshTile* tile = nullptr;
  if (lastRef == 0)
  {
    if (m_nextFree == nullptr)
      return DT_FAILURE | DT_OUT_OF_MEMORY;
    tile = m_nextFree;
    m_nextFree = tile->next;
    tile->next = nullptr;
  }
  else
  {
    // The baked reference decides the slot and the salt, so stored polygon
    // references find their polygons again. Salt 0 would make a reference 0.
    const uint32_t salt = decodePolyIdSalt(lastRef);
    const uint32_t index = decodePolyIdTile(lastRef);
    if (salt == 0)
      return DT_FAILURE | DT_INVALID_PARAM;
    if (index >= uint32_t(m_maxTiles))
      return DT_FAILURE | DT_OUT_OF_MEMORY;
    dtMeshTile* target = &m_tiles[index];
    dtMeshTile* prev = nullptr;
    dtMeshTile* it = m_nextFree;
    // The free list is singly linked, so the wanted slot is searched from the head, keeping its
    // predecessor for the unlinking. A slot not found here already holds a tile.
    while (it != nullptr && it != target)
    {
      prev = it;
      it = it->next;
    }
    if (it == nullptr)
      return DT_FAILURE | DT_OUT_OF_MEMORY;
    if (prev == nullptr)
      m_nextFree = it->next;
    else
      prev->next = it->next;
    tile = target;
    tile->salt = salt;
  }

  const uint32_t bucket = ComputeTileHash(header->x, header->y, m_tileLutMask);
  tile->next = m_posLookup[bucket];
  m_posLookup[bucket] = tile;

  dtTileLayout layout;
  dtComputeTileLayout(*header, &layout);
  tile->verts = reinterpret_cast<float*>(data + layout.verts);
  tile->polys = reinterpret_cast<dtPoly*>(data + layout.polys);
  tile->links = reinterpret_cast<dtLink*>(data + layout.links);
  tile->detailMeshes = reinterpret_cast<dtPolyDetail*>(data + layout.detailMeshes);
  tile->detailVerts = reinterpret_cast<float*>(data + layout.detailVerts);
  tile->detailTris = reinterpret_cast<dtDetailTri*>(data + layout.detailTris);
  // A null tree makes queryPolygonsInTile test the polygons one by one instead.
  tile->bvTree = header->bvNodeCount > 0 ? reinterpret_cast<dtBVNode*>(data + layout.bvTree) : nullptr;
  tile->offMeshCons = reinterpret_cast<dtOffMeshConnection*>(data + layout.offMeshCons);

  // Chains all links into the tile's free list, overwriting what the block held there: three links
  // become 0, 1, 2, then DT_NULL_LINK.
  tile->linksFreeList = header->maxLinkCount > 0 ? 0 : DT_NULL_LINK;
  for (int32_t i = 0; i < header->maxLinkCount; ++i)
    tile->links[i].next = i + 1 < header->maxLinkCount ? uint32_t(i + 1) : DT_NULL_LINK;

  // The slot is already in its bucket, and bucket walks read the header without a null test, so it
  // must be set before anything looks up a tile.
  tile->header = header;
  tile->data = data;
  tile->dataSize = dataSize;
  tile->flags = flags;

  // Box queries clamp their cell loop to the cells that hold tiles.
  if (m_liveTiles == 0)
  {
    // The first tile starts the range at its own cell; otherwise the stale or zero values would be
    // taken in as well.
    m_cellMin[0] = m_cellMax[0] = header->x;
    m_cellMin[1] = m_cellMax[1] = header->y;
  }
  m_cellMin[0] = dtMin(m_cellMin[0], header->x);
  m_cellMin[1] = dtMin(m_cellMin[1], header->y);
  m_cellMax[0] = dtMax(m_cellMax[0], header->x);
  m_cellMax[1] = dtMax(m_cellMax[1], header->y);
  ++m_liveTiles;
  m_livePolys += header->polyCount;

  // Must come last: it needs the section pointers, the link free list and the bucket entry set up
  // above.
  linkTile(tile);

  if (result != nullptr)
    *result = getTileRef(tile);
  return DT_SUCCESS;
}

// Existing tiles were linked before this one was there, so each pair is joined in both directions.
// connectIntLinks has to go first because it resets every polygon's link list and would drop links
// made earlier.
void dtNavMesh::linkTile(dtMeshTile* tile)
{
  constexpr int kMaxNeis = 32;
  const dtMeshTile* neis[kMaxNeis];
  const dtMeshHeader& h = *tile->header;

  connectIntLinks(tile);
  baseOffMeshLinks(tile);

  // Other layers of the same grid cell.
  int count = getTilesAt(h.x, h.y, neis, kMaxNeis);
  for (int j = 0; j < count; ++j)
  {
    dtMeshTile* other = const_cast<dtMeshTile*>(neis[j]);
    // The new tile is already in the lookup, so the search of its own cell returns it too.
    if (other == tile)
      continue;
    connectExtLinks(tile, other, -1);
    connectExtLinks(other, tile, -1);
    connectExtOffMeshLinks(tile, other, -1);
    connectExtOffMeshLinks(other, tile, -1);
  }

  for (int side = 0; side < 8; ++side)
  {
    count = getNeighbourTilesAt(h.x, h.y, side, neis, kMaxNeis);
    // The same border seen from the neighbour: side 0 of this tile is side 4 of the other.
    const int opposite = dtOppositeTile(side);
    for (int j = 0; j < count; ++j)
    {
      dtMeshTile* other = const_cast<dtMeshTile*>(neis[j]);
      connectExtLinks(tile, other, side);
      connectExtLinks(other, tile, opposite);
      connectExtOffMeshLinks(tile, other, side);
      connectExtOffMeshLinks(other, tile, opposite);
    }
  }
}

// A valid index can still name an empty slot, so callers walking the table must test the header
// for null.
const dtMeshTile* dtNavMesh::getTile(int i) const
{
  if (i < 0 || i >= m_maxTiles)
    return nullptr;
  return &m_tiles[i];
}

void dtNavMesh::calcTileLoc(const float* pos, int* tx, int* ty) const
{
  *tx = dtSaturateI32(std::floor((pos[0] - m_orig[0]) / m_tileWidth));
  *ty = dtSaturateI32(std::floor((pos[2] - m_orig[2]) / m_tileHeight));
}

dtMeshTile* dtNavMesh::tileAt(int x, int y, int layer) const
{
  if (m_posLookup == nullptr)
    return nullptr;
  for (dtMeshTile* tile = m_posLookup[ComputeTileHash(x, y, m_tileLutMask)]; tile != nullptr; tile = tile->next)
  {
    const dtMeshHeader* h = tile->header;
    if (h->x == x && h->y == y && h->layer == layer)
      return tile;
  }
  return nullptr;
}

const dtMeshTile* dtNavMesh::getTileAt(int x, int y, int layer) const
{
  return tileAt(x, y, layer);
}

// Tiles beyond maxTiles are dropped without notice, so a full result may be incomplete.
int dtNavMesh::getTilesAt(int x, int y, const dtMeshTile** tiles, int maxTiles) const
{
  if (m_posLookup == nullptr)
    return 0;
  int n = 0;
  for (dtMeshTile* tile = m_posLookup[ComputeTileHash(x, y, m_tileLutMask)]; tile != nullptr; tile = tile->next)
  {
    if (tile->header->x == x && tile->header->y == y && n < maxTiles)
      tiles[n++] = tile;
  }
  return n;
}

int dtNavMesh::getNeighbourTilesAt(int x, int y, int side, const dtMeshTile** tiles, int maxTiles) const
{
  if (side < 0 || side > 7)
    return 0;
  // Grid positions come from data: a cell past the int range has no tiles.
  const int64_t nx = int64_t(x) + kSideDx[side];
  const int64_t ny = int64_t(y) + kSideDy[side];
  if (nx < INT32_MIN || nx > INT32_MAX || ny < INT32_MIN || ny > INT32_MAX)
    return 0;
  return getTilesAt(int(nx), int(ny), tiles, maxTiles);
}

// The bounds are inclusive and enclose all tiles added, so cells between them may be empty. The
// outputs stay unset when there is no tile.
bool dtNavMesh::getTileCellRange(int* minx, int* miny, int* maxx, int* maxy) const
{
  if (m_liveTiles == 0)
    return false;
  *minx = m_cellMin[0];
  *miny = m_cellMin[1];
  *maxx = m_cellMax[0];
  *maxy = m_cellMax[1];
  return true;
}

dtTileRef dtNavMesh::getTileRef(const dtMeshTile* tile) const
{
  if (tile == nullptr)
    return 0;
  // The slot number comes from pointer distance, so the tile must be an entry of this mesh's table
  // and not a copy.
  return encodePolyId(tile->salt, uint32_t(tile - m_tiles), 0);
}

dtPolyRef dtNavMesh::getPolyRefBase(const dtMeshTile* tile) const
{
  // The polygon bits are zero, so callers OR in an index. With 12 polygon and 10 tile bits, salt 1
  // and slot 3 give 4206592, and polygon 5 there is 4206597.
  return getTileRef(tile);
}

// The outputs are written only on success.
dtStatus dtNavMesh::getTileAndPolyByRef(dtPolyRef ref, const dtMeshTile** tile, const dtPoly** poly) const
{
  if (ref == 0)
    return DT_FAILURE;
  const uint32_t salt = decodePolyIdSalt(ref);
  const uint32_t it = decodePolyIdTile(ref);
  const uint32_t ip = decodePolyIdPoly(ref);
  // The tile bits can express more slots than the table has, so the index is checked before the
  // slot is touched.
  if (it >= uint32_t(m_maxTiles))
    return DT_FAILURE | DT_INVALID_PARAM;
  const dtMeshTile& t = m_tiles[it];
  // The salt alone is not enough: an empty slot starts with salt 1 as well, so the header must be
  // there too.
  if (t.salt != salt || t.header == nullptr)
    return DT_FAILURE | DT_INVALID_PARAM;
  if (ip >= uint32_t(t.header->polyCount))
    return DT_FAILURE | DT_INVALID_PARAM;
  *tile = &t;
  *poly = &t.polys[ip];
  return DT_SUCCESS;
}

bool dtNavMesh::isValidPolyRef(dtPolyRef ref) const
{
  const dtMeshTile* tile;
  const dtPoly* poly;
  return !dtStatusFailed(getTileAndPolyByRef(ref, &tile, &poly));
}

// Both points are read from the tile's vertices, which linking may have moved onto the ground, not
// from the connection record. If no link leaves through end 0, the start is vertex 0.
dtStatus dtNavMesh::getOffMeshConnectionPolyEndPoints(dtPolyRef prevRef, dtPolyRef polyRef, float* startPos, float* endPos) const
{
  if (polyRef == 0 || startPos == nullptr || endPos == nullptr)
    return DT_FAILURE | DT_INVALID_PARAM;
  const dtMeshTile* tile;
  const dtPoly* poly;
  if (dtStatusFailed(getTileAndPolyByRef(polyRef, &tile, &poly)))
    return DT_FAILURE | DT_INVALID_PARAM;
  if (poly->getType() != DT_POLYTYPE_OFFMESH_CONNECTION)
    return DT_FAILURE;

  // The link through end point 0 tells which end the walker came from.
  int idx0 = 0, idx1 = 1;
  for (uint32_t i = poly->firstLink; i != DT_NULL_LINK; i = tile->links[i].next)
  {
    if (tile->links[i].edge == 0)
    {
      if (tile->links[i].ref != prevRef)
      {
        idx0 = 1;
        idx1 = 0;
      }
      break;
    }
  }
  dtVcopy(startPos, &tile->verts[poly->verts[idx0] * 3]);
  dtVcopy(endPos, &tile->verts[poly->verts[idx1] * 3]);
  return DT_SUCCESS;
}

// The const is dropped because the state words inside the tile's block are writable even through a
// const lookup.
dtPoly* dtNavMesh::offMeshPolyByRef(dtPolyRef ref, dtMeshTile** tile) const
{
  const dtMeshTile* t;
  const dtPoly* p;
  if (dtStatusFailed(getTileAndPolyByRef(ref, &t, &p)) || p->getType() != DT_POLYTYPE_OFFMESH_CONNECTION)
    return nullptr;
  *tile = const_cast<dtMeshTile*>(t);
  return const_cast<dtPoly*>(p);
}

dtOffMeshConnection* dtNavMesh::offMeshConByRef(dtPolyRef ref, uint16_t** state) const
{
  dtMeshTile* tile;
  dtPoly* poly = offMeshPolyByRef(ref, &tile);
  if (poly == nullptr)
    return nullptr;
  // Connection polygons are numbered from offMeshBase: with base 40, polygon 42 is connection 2.
  // The signed 64-bit difference lets a polygon below the base show up as negative.
  const int64_t index = int64_t(decodePolyIdPoly(ref)) - tile->header->offMeshBase;
  if (index < 0 || index >= tile->header->offMeshConCount)
    return nullptr;
  *state = &poly->verts[DT_OFFMESH_STATE_SLOT];
  return &tile->offMeshCons[index];
}

uint16_t* dtNavMesh::offMeshSlot(dtPolyRef ref, int slot) const
{
  dtMeshTile* tile;
  dtPoly* poly = offMeshPolyByRef(ref, &tile);
  return poly != nullptr ? &poly->verts[slot] : nullptr;
}

namespace
{
void SetStateBit(uint16_t* state, uint16_t bit, bool on)
{
  *state = on ? uint16_t(*state | bit) : uint16_t(*state & ~bit);
}
}

// Setting the state it already has is a failure, so the change counter moves only on a real
// change.
dtStatus dtNavMesh::setOffMeshLinkActivated(dtPolyRef ref, bool on)
{
  uint16_t* state = offMeshSlot(ref, DT_OFFMESH_STATE_SLOT);
  if (state == nullptr || ((*state & DT_OFFMESH_ACTIVATED) != 0) == on)
    return DT_FAILURE;
  SetStateBit(state, DT_OFFMESH_ACTIVATED, on);
  bumpChangeCounter();
  return DT_SUCCESS;
}

dtStatus dtNavMesh::resetOffMeshLinkState(dtPolyRef ref)
{
  uint16_t* state;
  if (offMeshConByRef(ref, &state) == nullptr)
    return DT_FAILURE;
  *state = DT_OFFMESH_ACTIVATED;
  return DT_SUCCESS;
}

// Unlike activation, repeating the same value succeeds, and the change counter is not touched.
dtStatus dtNavMesh::setOffMeshLinkOccupied(dtPolyRef ref, bool on)
{
  uint16_t* state = offMeshSlot(ref, DT_OFFMESH_STATE_SLOT);
  if (state == nullptr)
    return DT_FAILURE;
  SetStateBit(state, DT_OFFMESH_OCCUPIED, on);
  return DT_SUCCESS;
}

dtStatus dtNavMesh::setOffMeshLinkUserValue(dtPolyRef ref, uint32_t value)
{
  uint16_t* state;
  dtOffMeshConnection* con = offMeshConByRef(ref, &state);
  if (con == nullptr)
    return DT_FAILURE;
  // The separate bit lets any value, 0 included, count as set.
  SetStateBit(state, DT_OFFMESH_HAS_USER_VALUE, true);
  con->userValue = value;
  return DT_SUCCESS;
}

dtStatus dtNavMesh::getOffMeshLinkUserValue(dtPolyRef ref, uint32_t* value) const
{
  uint16_t* state;
  const dtOffMeshConnection* con = offMeshConByRef(ref, &state);
  if (con == nullptr)
    return DT_FAILURE;
  // The extra status bit tells a connection without a value from a bad reference.
  if ((*state & DT_OFFMESH_HAS_USER_VALUE) == 0)
    return DT_FAILURE | DT_NO_USER_VALUE;
  *value = con->userValue;
  return DT_SUCCESS;
}

// A cost of 0 is a real override. A cost of -5 is stored as -1 and clears the override bit; if -1
// was already stored, the call fails and the change counter stays put.
dtStatus dtNavMesh::setOffMeshLinkCostOverride(dtPolyRef ref, float cost)
{
  uint16_t* state;
  dtOffMeshConnection* con = offMeshConByRef(ref, &state);
  if (con == nullptr)
    return DT_FAILURE;
  // Every negative cost (and NaN) means "no override" and is stored as -1,
  // so repeating one is "the same cost" too.
  const bool override = cost >= 0.0f;
  const float stored = override ? cost : -1.0f;
  if (stored == con->cost)
    return DT_FAILURE;
  SetStateBit(state, DT_OFFMESH_HAS_COST_OVERRIDE, override);
  con->cost = stored;
  bumpChangeCounter();
  return DT_SUCCESS;
}

dtStatus dtNavMesh::getOffMeshLinkState(dtPolyRef ref, uint16_t* state) const
{
  return readOffMeshSlot(ref, DT_OFFMESH_STATE_SLOT, state);
}

dtStatus dtNavMesh::getOffMeshLinkType(dtPolyRef ref, uint16_t* type) const
{
  return readOffMeshSlot(ref, DT_OFFMESH_TYPE_SLOT, type);
}

// The value is left alone when the reference names no off-mesh connection.
dtStatus dtNavMesh::readOffMeshSlot(dtPolyRef ref, int slot, uint16_t* value) const
{
  const uint16_t* word = offMeshSlot(ref, slot);
  if (word == nullptr)
    return DT_FAILURE;
  *value = *word;
  return DT_SUCCESS;
}

} // namespace BrimoDetour
