/*
 * Reverses the byte order of navigation tiles and of sets of tiles, in place. Counts and sizes
 * inside the data steer the work, so they must be in native order when they are read: going to the
 * foreign order, a tile's body is swapped while its header is still native, and coming back, the
 * header is swapped first. Both set functions settle whether the data is acceptable before the
 * caller's bytes change, one by a checking pass and the other by working on a copy.
 */
#include "External/Recast/Detour/DetourEndian.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include "External/Recast/Detour/DetourTileFormat.h"

namespace BrimoDetour
{

namespace
{
void Swap16(unsigned char* p)
{
  std::swap(p[0], p[1]);
}

void Swap32(unsigned char* p)
{
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}

void Swap32Run(unsigned char* p, uint64_t count)
{
  for (uint64_t i = 0; i < count; ++i)
    Swap32(p + i * 4);
}

void Swap16Run(unsigned char* p, uint64_t count)
{
  for (uint64_t i = 0; i < count; ++i)
    Swap16(p + i * 2);
}

// Copies the bytes out, so the address need not be aligned to 4.
uint32_t Read32(const unsigned char* p)
{
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

uint32_t Reversed32(uint32_t v)
{
  return __builtin_bswap32(v);
}

bool ReadsInEitherOrder(uint32_t value, uint32_t expected)
{
  return value == expected || Reversed32(value) == expected;
}

// The header of a native-order tile block and its section offsets.
bool NativeTileLayout(const unsigned char* data, size_t dataSize, dtMeshHeader* header, dtTileLayout* layout)
{
  if (dataSize < sizeof(dtMeshHeader))
    return false;
  memcpy(header, data, sizeof(dtMeshHeader));
  if (header->magic != DT_NAVMESH_MAGIC || header->version != DT_NAVMESH_VERSION)
    return false;
  // The computed total must match the block exactly, so a truncated tile and one with trailing
  // bytes are both refused.
  return dtComputeTileLayout(*header, layout) && layout->total == dataSize;
}

// Takes the counts from a native-order header held apart from the data and leaves the header bytes
// in the block alone; the callers swap those separately.
void SwapTileBody(unsigned char* data, const dtMeshHeader& h, const dtTileLayout& layout)
{
  Swap32Run(data + layout.verts, uint64_t(h.vertCount) * 3);
  for (int32_t i = 0; i < h.polyCount; ++i)
  {
    // The first link, the counts and the area byte are single bytes or run-time space.
    unsigned char* p = data + layout.polys + uint64_t(i) * sizeof(dtPoly);
    // The run goes on past verts into as many 16-bit values again, so dtPoly must keep those two
    // groups adjacent.
    Swap16Run(p + offsetof(dtPoly, verts), DT_VERTS_PER_POLYGON * 2);
    Swap32(p + offsetof(dtPoly, flags));
  }
  for (int32_t i = 0; i < h.detailMeshCount; ++i)
  {
    unsigned char* p = data + layout.detailMeshes + uint64_t(i) * sizeof(dtPolyDetail);
    Swap32Run(p, 2);
    Swap16Run(p + offsetof(dtPolyDetail, vertCount), 2);
  }
  Swap32Run(data + layout.detailVerts, uint64_t(h.detailVertCount) * 3);
  Swap16Run(data + layout.detailTris, uint64_t(h.detailTriCount) * 4);
  for (int32_t i = 0; i < h.bvNodeCount; ++i)
  {
    unsigned char* p = data + layout.bvTree + uint64_t(i) * sizeof(dtBVNode);
    Swap16Run(p, 6);
    Swap32(p + offsetof(dtBVNode, i));
  }
  for (int32_t i = 0; i < h.offMeshConCount; ++i)
  {
    unsigned char* p = data + layout.offMeshCons + uint64_t(i) * sizeof(dtOffMeshConnection);
    Swap32Run(p, 8);
    Swap16(p + offsetof(dtOffMeshConnection, poly));
  }
}

// Walks the set's records; with convert false it only checks them.
bool WalkMeshSet(unsigned char* data, size_t dataSize, bool convert)
{
  if (dataSize < sizeof(dtMeshSetHeader))
    return false;
  dtMeshSetHeader header;
  memcpy(&header, data, sizeof(header));
  if (!ReadsInEitherOrder(header.magic, DT_NAVMESH_SET_MAGIC) || !ReadsInEitherOrder(uint32_t(header.version), DT_NAVMESH_SET_VERSION))
    return false;
  if (header.numTiles < 0)
    return false;
  // The loop below counts by the local copy of the header, so the one in the block can be swapped
  // already.
  if (convert)
    Swap32Run(data, sizeof(dtMeshSetHeader) / 4);

  size_t at = sizeof(dtMeshSetHeader);
  for (int32_t i = 0; i < header.numTiles; ++i)
  {
    // The subtraction cannot wrap: at starts within the block and grows only by sizes checked
    // against what is left.
    if (dataSize - at < sizeof(dtMeshSetTileHeader))
      return false;
    const int32_t tileSize = int32_t(Read32(data + at + 4));
    // The negative test comes first, because the cast would turn a negative size into a huge one.
    if (tileSize < 0 || uint64_t(tileSize) > dataSize - at - sizeof(dtMeshSetTileHeader))
      return false;
    unsigned char* tile = data + at + sizeof(dtMeshSetTileHeader);
    dtMeshHeader tileHeader;
    dtTileLayout layout;
    if (!NativeTileLayout(tile, size_t(tileSize), &tileHeader, &layout))
      return false;
    // The tile's size, header and layout are already held in locals, so swapping its bytes does
    // not disturb the step to the next record.
    if (convert)
    {
      Swap32Run(data + at, 2);
      SwapTileBody(tile, tileHeader, layout);
      Swap32Run(tile, sizeof(dtMeshHeader) / 4);
    }
    at += sizeof(dtMeshSetTileHeader) + size_t(tileSize);
  }
  // Bytes left over after the last tile make the set invalid.
  return at == dataSize;
}
}

// Works in both directions, since the magic and version are accepted in either order. Only the
// header changes, and it is treated as one run of 32-bit fields.
bool dtNavMeshHeaderSwapEndian(unsigned char* data, size_t dataSize)
{
  if (data == nullptr || dataSize < sizeof(dtMeshHeader))
    return false;
  if (!ReadsInEitherOrder(Read32(data), DT_NAVMESH_MAGIC) || !ReadsInEitherOrder(Read32(data + 4), DT_NAVMESH_VERSION))
    return false;
  Swap32Run(data, sizeof(dtMeshHeader) / 4);
  return true;
}

// Needs the header in native order and leaves it so. To produce a foreign tile, call this before
// dtNavMeshHeaderSwapEndian; to read one, call it after.
bool dtNavMeshDataSwapEndian(unsigned char* data, size_t dataSize)
{
  if (data == nullptr)
    return false;
  dtMeshHeader header;
  dtTileLayout layout;
  if (!NativeTileLayout(data, dataSize, &header, &layout))
    return false;
  SwapTileBody(data, header, layout);
  return true;
}

bool dtNavMeshSetSwapEndian(unsigned char* data, size_t dataSize)
{
  // The first pass changes nothing, so a bad record late in the set is found before an earlier
  // tile has been converted.
  if (data == nullptr || !WalkMeshSet(data, dataSize, false))
    return false;
  return WalkMeshSet(data, dataSize, true);
}

bool dtNavMeshSetSwapEndianToNative(unsigned char* data, size_t dataSize)
{
  if (data == nullptr || dataSize < sizeof(dtMeshSetHeader))
    return false;
  // Converted on a copy: a set refused part way leaves the caller's bytes alone.
  std::vector<unsigned char> copy(data, data + dataSize);
  unsigned char* p = copy.data();
  // Only the reversed order is accepted here, so a set that is already native is refused instead
  // of being turned foreign.
  if (Reversed32(Read32(p)) != DT_NAVMESH_SET_MAGIC || Reversed32(Read32(p + 4)) != uint32_t(DT_NAVMESH_SET_VERSION))
    return false;
  Swap32Run(p, sizeof(dtMeshSetHeader) / 4);
  dtMeshSetHeader header;
  memcpy(&header, p, sizeof(header));
  if (header.numTiles < 0)
    return false;
  size_t at = sizeof(dtMeshSetHeader);
  for (int32_t i = 0; i < header.numTiles; ++i)
  {
    if (dataSize - at < sizeof(dtMeshSetTileHeader))
      return false;
    // The record must be swapped before its size is read; a foreign size of 256 would otherwise
    // read as 65536.
    Swap32Run(p + at, 2);
    const int32_t tileSize = int32_t(Read32(p + at + 4));
    if (tileSize < 0 || uint64_t(tileSize) > dataSize - at - sizeof(dtMeshSetTileHeader))
      return false;
    // A tile whose magic is already native is refused, because the header swap takes either order
    // and would turn it foreign.
    unsigned char* tile = p + at + sizeof(dtMeshSetTileHeader);
    // The header first, so that the body's layout reads natively.
    if (size_t(tileSize) < sizeof(dtMeshHeader) || Read32(tile) == DT_NAVMESH_MAGIC ||
        !dtNavMeshHeaderSwapEndian(tile, size_t(tileSize)) || !dtNavMeshDataSwapEndian(tile, size_t(tileSize)))
      return false;
    at += sizeof(dtMeshSetTileHeader) + size_t(tileSize);
  }
  // The copy goes back to the caller only once the tiles account for every byte.
  if (at != dataSize)
    return false;
  memcpy(data, p, dataSize);
  return true;
}


} // namespace BrimoDetour
