#pragma once
// OcclusionData: the baked occlusion block that a level carries, read in place.
// A block is one run of 32-bit words in native order, 16-byte aligned; every
// record refers to its chunks by byte offsets from its own start (0 = absent).
// The top header names the index block (data-set bounds, the top tree over the
// tiles, per-object bounds, prefix tables and the coarse graph), a table of
// tiles (each a cell tree with its leaf tables, cells, portals and visibility
// rows) and the scene positions of the static objects and gate portals.
//
// Only blocks returned by LoadOcclusionData are read here: loading checks
// every offset, count and table against the block, so these readers index
// without checks of their own. Arguments that the caller supplies (slots,
// gates, tiles, leaves) are range-checked where they select a table entry.

#include <cstddef>
#include <cstdint>
#include "External/Occlusion/NodeCodeTree.h"
#include "Runtime/Math/Vector3.h"

enum : uint32_t
{
  kOcclusionMagicMask = 0xFFFF0000u,
  kOcclusionMagic = 0xD6000000u,
  kOcclusionConvertedHeader = 0xD6000005u,
  kOcclusionMinVersion = 3,
  kOcclusionMaxVersion = 5,
  kOcclusionNoEntry = 0xFFFFFFFFu,
  kOcclusionMaxGridVoxels = 64000,
  kOcclusionCellBoxRevision = 5,
};

// Byte offsets of the stored records' fields.
enum : uint32_t
{
  kOcclusionHeaderSize = 64,
  kOcclusionHeaderMagic = 0, kOcclusionHeaderTotalSize = 4, kOcclusionHeaderIndexBlock = 8,
  kOcclusionHeaderTileTable = 12, kOcclusionHeaderObjectTable = 16, kOcclusionHeaderPortalTable = 20,

  kOcclusionIndexReadSize = 96, // the fields read; writers may store a longer header
  kOcclusionIndexBoundsMin = 0, kOcclusionIndexTopNodeCount = 12, kOcclusionIndexBoundsMax = 16,
  kOcclusionIndexTopTree = 28, kOcclusionIndexBlockSize = 32, kOcclusionIndexTopLeafCount = 36,
  kOcclusionIndexTileCount = 40, kOcclusionIndexStaticObjectCount = 44, kOcclusionIndexGateCount = 48,
  kOcclusionIndexLooseObjectCount = 56, kOcclusionIndexRowPrefix = 60, kOcclusionIndexCellPrefix = 64,
  kOcclusionIndexLeafToTile = 68, kOcclusionIndexObjectBounds = 72, kOcclusionIndexLooseObjects = 76,
  kOcclusionIndexCoarseCells = 80, kOcclusionIndexCoarsePortals = 84, kOcclusionIndexCoarseObjects = 88,
  kOcclusionIndexRevision = 92,

  kOcclusionTileReadSize = 84,
  kOcclusionTileBoundsMin = 0, kOcclusionTileNodeCount = 12, kOcclusionTileBoundsMax = 16,
  kOcclusionTileCellTree = 28, kOcclusionTileTagAndId = 32, kOcclusionTileSizeAndFlags = 36,
  kOcclusionTileCellCounts = 40, kOcclusionTileCellLocations = 44, kOcclusionTileSplitLeaves = 48,
  kOcclusionTileSplitTriangles = 52, kOcclusionTileCells = 56, kOcclusionTilePortalsOrSplits = 60,
  kOcclusionTileCellObjects = 64, kOcclusionTileRowDimensions = 68, kOcclusionTileLeafToRow = 72,
  kOcclusionTileRows = 76, kOcclusionTileCellBoxes = 80,

  kOcclusionObjectBoundsSize = 32,
  kOcclusionCellRecordSize = 12,
  kOcclusionPortalRecordSize = 16,
  kOcclusionSplitLeafSize = 12,
  kOcclusionTriangleSize = 36,
  kOcclusionCellBoxSize = 12,
  kOcclusionGridTrailerWords = 7,
};

// Tile flags (tile offset 36, bits 0-7).
enum : uint32_t
{
  kOcclusionTileObjectRows = 0x01,
  kOcclusionTileViewCellRows = 0x02,
  kOcclusionTileCompressed = 0x04,
  kOcclusionTileExplicitSplits = 0x08,
  kOcclusionTileGrid = 0x10,
};

// A 16-bit coordinate q in [lo, hi]: lo + (hi - lo)·q/65535, rounded as stored data expects.
float DequantizeOcclusionCoordinate(uint32_t q, float lo, float hi);

struct OcclusionBox
{
  Vector3f min;
  Vector3f max;
};

// word 0 = (first portal << 12) | portal count; word 1 = (first object << 12) | object count.
struct CellRecord
{
  uint32_t words[3];

  uint32_t GetFirstPortal() const { return words[0] >> 12; }
  uint32_t GetPortalCount() const { return words[0] & 0xFFF; }
  uint32_t GetFirstObject() const { return words[1] >> 12; }
  uint32_t GetObjectCount() const { return words[1] & 0xFFF; }
};

struct PortalRecord
{
  uint32_t words[4];

  uint32_t GetTargetTile() const { return words[0] & 0x3FFFFF; }
  uint32_t GetTargetTag() const { return (words[0] >> 22) & 0xF; }
  bool IsCrossTile() const { return (words[0] >> 26) & 1; }
  bool IsGate() const { return (words[0] >> 27) & 1; }
  // 0: passable from above the plane, 1: from below.
  uint32_t GetSide() const { return (words[0] >> 29) & 1; }
  uint32_t GetAxis() const { return words[0] >> 30; }
  uint32_t GetPlanePosition() const { return words[1] & 0xFFFF; }
  uint32_t GetTargetCell() const { return words[1] >> 16; }
  uint32_t GetGateIndex() const { return words[2]; }
  // The rectangle on axis (a + 1 + which) mod 3: first and second corner, quantized.
  uint32_t GetRectFirst(int which) const { return words[2 + which] >> 16; }
  uint32_t GetRectSecond(int which) const { return words[2 + which] & 0xFFFF; }
  // Whether a tile's tag byte passes this portal's tag test.
  bool MatchesTag(uint32_t tileTag) const { return !IsCrossTile() || tileTag == GetTargetTag(); }
};

struct SplitLeafRecord
{
  uint32_t firstTriangle;
  uint32_t triangleCount;
  uint32_t cell;
};

// Where a leaf's cell-location entry points.
struct OcclusionCellEntry
{
  uint32_t cell; // kOcclusionNoEntry: no cell
  bool splitLeaf;
};

// Where each part of a visibility row starts, in bits, and how long it is.
struct OcclusionRowLayout
{
  uint32_t objectStart, objectBits;
  uint32_t viewCellStart, viewCellBits;
  uint32_t gridStart, gridBits;
  uint64_t end; // bits the present parts need
};

// The 7-word trailer of a compressed row section.
struct OcclusionGrid
{
  OcclusionBox box;
  uint32_t counts[3];
};

class OcclusionTile;

class OcclusionIndexBlock
{
public:
  OcclusionIndexBlock() = delete;

  OcclusionBox GetBounds() const;
  uint32_t GetTopNodeCount() const;
  NodeCodeTree GetTopTree() const;
  uint32_t GetBlockSize() const;
  uint32_t GetTopLeafCount() const;
  uint32_t GetTileCount() const;
  uint32_t GetStaticObjectCount() const;
  uint32_t GetGateCount() const;
  uint32_t GetLooseObjectCount() const;
  uint32_t GetRevision() const;
  // The tile that top-tree leaf leaf stands for (leaf i is tile i when the
  // leaf and tile counts agree); kOcclusionNoEntry out of range.
  uint32_t GetLeafTile(uint32_t leaf) const;
  // Prefix tables: tile count + 1 entries; kOcclusionNoEntry when absent or out of range.
  uint32_t GetFirstRowOfTile(uint32_t tile) const;
  uint32_t GetFirstCellOfTile(uint32_t tile) const;
  uint32_t GetTotalRowCount() const;  // 0 without a row prefix table
  uint32_t GetTotalCellCount() const; // 0 without a cell prefix table
  // False when the object has no stored bounds.
  bool GetObjectBounds(uint32_t object, float minXYZW[4], float maxXYZW[4]) const;
  uint32_t GetLooseObject(uint32_t i) const;
  const CellRecord* GetCoarseCell(uint32_t globalRow) const;
  const PortalRecord* GetCoarsePortal(uint32_t portal) const;
  uint32_t GetCoarseObject(uint32_t entry) const;

  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
};

class OcclusionData
{
public:
  OcclusionData() = delete;

  uint32_t GetVersion() const;
  uint32_t GetDataSize() const; // the block's own size in bytes
  const OcclusionIndexBlock* GetIndexBlock() const;
  uint32_t GetTileCount() const;
  // Null when the tile is absent or out of range.
  const OcclusionTile* GetTile(uint32_t tile) const;

  uint32_t GetStaticObjectCount() const;
  uint32_t GetGateCount() const;
  // Byte size of the scene's portal state: one bit per gate in 32-bit words.
  uint32_t GetPortalStateSize() const;
  // Position in the scene's object and portal reference lists;
  // kOcclusionNoEntry when the slot or gate has none.
  uint32_t GetObjectSceneIndex(uint32_t slot) const;
  uint32_t GetPortalSceneIndex(uint32_t gate) const;
  // Bit gate of a portal state array.
  static bool IsGateOpen(const uint32_t* portalState, uint32_t gate) { return (portalState[gate / 32] >> (gate % 32)) & 1; }
  static void SetGateOpen(uint32_t* portalState, uint32_t gate, bool open)
  {
    const uint32_t bit = 1u << (gate % 32);
    portalState[gate / 32] = open ? (portalState[gate / 32] | bit) : (portalState[gate / 32] & ~bit);
  }

  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
};

class OcclusionTile
{
public:
  OcclusionTile() = delete;

  OcclusionBox GetBounds() const;
  uint32_t GetNodeCount() const;
  NodeCodeTree GetCellTree() const;
  uint32_t GetLeafCount() const; // leaves of the cell tree
  uint32_t GetTileId() const;
  uint32_t GetTag() const;
  uint32_t GetFlags() const;
  uint32_t GetSize() const;
  uint32_t GetCellCount() const;
  uint32_t GetPrefixRowCount() const;
  uint32_t GetRowCount() const;
  uint32_t GetRowBits() const;
  uint32_t GetRowWordCount() const { return (GetRowBits() + 31) / 32; }
  bool IsCompressed() const { return GetFlags() & kOcclusionTileCompressed; }
  bool HasExplicitSplits() const { return GetFlags() & kOcclusionTileExplicitSplits; }
  // One float per node, or null when the tile splits at midpoints.
  const float* GetSplitValues() const;

  // Leaf tables; kOcclusionNoEntry for no row or cell and out of range.
  uint32_t GetLeafRow(uint32_t leaf) const;
  OcclusionCellEntry GetLeafCellEntry(uint32_t leaf) const;
  uint32_t GetRowFirstCell(uint32_t row) const;
  uint32_t GetRowOfCell(uint32_t cell) const;
  // Record number of split leaf leaf: the split leaves before it.
  uint32_t GetSplitLeafNumber(uint32_t leaf) const;
  SplitLeafRecord GetSplitLeaf(uint32_t number) const;
  // Triangle index: three points.
  void GetSplitTriangle(uint32_t triangle, Vector3f points[3]) const;
  // The cell of a leaf at point: the entry's cell, or a split-leaf record's
  // cell when one of its triangles faces the point.
  uint32_t ResolveLeafCell(uint32_t leaf, const Vector3f& point) const;
  // Descends the cell tree: the cell holding point, or kOcclusionNoEntry.
  uint32_t LocateCell(const Vector3f& point) const;
  int32_t LocateLeaf(const Vector3f& point) const;
  // The queries' forms of the leaf tables: -1 for no row or cell.
  int32_t GetRow(uint32_t leaf) const;
  int32_t GetCell(uint32_t leaf, const Vector3f& point) const;

  // Null when absent or out of range.
  const CellRecord* GetCell(uint32_t cell) const;
  const PortalRecord* GetPortal(uint32_t portal) const; // null in a tile with explicit splits
  uint32_t GetCellObject(uint32_t entry) const;
  // The quantized box of a cell (index revision 5 on); false when absent.
  bool GetCellBox(uint32_t cell, OcclusionBox& box) const;

  OcclusionRowLayout GetRowLayout(uint32_t staticObjectCount, uint32_t totalRows) const;
  // Plain rows: row row's words, or null.
  const uint32_t* GetPlainRow(uint32_t row) const;
  // Compressed rows: the grid trailer; false when there is no row section.
  bool GetGrid(OcclusionGrid& grid) const;
  // Any row into rowWords (GetRowWordCount words); false when the row is
  // absent or its compressed stream is corrupt.
  bool ReadRow(uint32_t row, uint32_t* rowWords) const;

  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
};
