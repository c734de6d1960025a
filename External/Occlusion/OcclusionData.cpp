/*
 * Gives typed access to a block of occlusion data that stays in its stored form. The accessors
 * read words at fixed offsets of a record or follow an offset field to a chunk, and nothing is
 * cached. A lookup runs from the header to the index block and the tile table, then within a tile
 * from a point to a leaf through the cell tree, and from the leaf to a row or a cell. Absent data
 * is mostly reported as kOcclusionNoEntry, null, false or 0. Returned pointers lead into the
 * block, so it must outlive them.
 */
#include "External/Occlusion/OcclusionData.h"

#include <vector>
#include "External/Occlusion/OcclusionRows.h"
#include "External/Occlusion/OcclusionWords.h"

using occlusion::AllOnes;
using occlusion::BitLength;
using occlusion::ReadChunk;
using occlusion::ReadFloat;
using occlusion::ReadPackedEntry;
using occlusion::ReadWord;

// q must fit 16 bits, or the product wraps. 65535 · 0x10001 is 0xFFFFFFFF, which rounds to 2^32 as
// a float, so t is exactly 1 and the result is hi; q = 0 gives lo.
float DequantizeOcclusionCoordinate(uint32_t q, float lo, float hi)
{
  // 0x10001·2^-32 is 1/65535 to single precision.
  const float t = float(q * 0x10001u) * (1.0f / 4294967296.0f);
  return (1.0f - t) * lo + t * hi;
}

namespace
{
OcclusionBox ReadBox(const uint8_t* record, uint32_t minOffset, uint32_t maxOffset)
{
  OcclusionBox box;
  for (int i = 0; i < 3; ++i)
  {
    box.min[i] = ReadFloat(record, minOffset + 4 * i);
    box.max[i] = ReadFloat(record, maxOffset + 4 * i);
  }
  return box;
}

// The offset field lies in record, and the table's entries are 32-bit words. A missing table and
// an index at or past count give the same kOcclusionNoEntry, so callers cannot tell them apart.
uint32_t ReadTableEntry(const uint8_t* record, uint32_t fieldOffset, uint32_t index, uint32_t count)
{
  const uint8_t* table = ReadChunk(record, fieldOffset);
  return table != nullptr && index < count ? ReadWord(table, size_t(index) * 4) : kOcclusionNoEntry;
}
} // namespace

// --- OcclusionIndexBlock ------------------------------------------------------

OcclusionBox OcclusionIndexBlock::GetBounds() const { return ReadBox(Bytes(), kOcclusionIndexBoundsMin, kOcclusionIndexBoundsMax); }
uint32_t OcclusionIndexBlock::GetTopNodeCount() const { return ReadWord(Bytes(), kOcclusionIndexTopNodeCount); }
NodeCodeTree OcclusionIndexBlock::GetTopTree() const { return NodeCodeTree(ReadChunk(Bytes(), kOcclusionIndexTopTree), GetTopNodeCount()); }
uint32_t OcclusionIndexBlock::GetBlockSize() const { return ReadWord(Bytes(), kOcclusionIndexBlockSize); }
uint32_t OcclusionIndexBlock::GetTopLeafCount() const { return ReadWord(Bytes(), kOcclusionIndexTopLeafCount); }
uint32_t OcclusionIndexBlock::GetTileCount() const { return ReadWord(Bytes(), kOcclusionIndexTileCount); }
uint32_t OcclusionIndexBlock::GetStaticObjectCount() const { return ReadWord(Bytes(), kOcclusionIndexStaticObjectCount); }
uint32_t OcclusionIndexBlock::GetGateCount() const { return ReadWord(Bytes(), kOcclusionIndexGateCount); }
uint32_t OcclusionIndexBlock::GetLooseObjectCount() const { return ReadWord(Bytes(), kOcclusionIndexLooseObjectCount); }
uint32_t OcclusionIndexBlock::GetRevision() const { return ReadWord(Bytes(), kOcclusionIndexRevision); }

uint32_t OcclusionIndexBlock::GetLeafTile(uint32_t leaf) const
{
  if (leaf >= GetTopLeafCount())
    return kOcclusionNoEntry;
  if (GetTopLeafCount() == GetTileCount())
    return leaf;
  return ReadTableEntry(Bytes(), kOcclusionIndexLeafToTile, leaf, GetTopLeafCount());
}

// The table has one entry more than there are tiles, the last being the total. Tiles of 3 and 5
// rows give 0, 3, 8: tile 1 starts at row 3, and asking for tile 2 returns 8, which is how
// GetTotalRowCount gets its result.
uint32_t OcclusionIndexBlock::GetFirstRowOfTile(uint32_t tile) const
{
  return ReadTableEntry(Bytes(), kOcclusionIndexRowPrefix, tile, GetTileCount() + 1);
}

uint32_t OcclusionIndexBlock::GetFirstCellOfTile(uint32_t tile) const
{
  return ReadTableEntry(Bytes(), kOcclusionIndexCellPrefix, tile, GetTileCount() + 1);
}

uint32_t OcclusionIndexBlock::GetTotalRowCount() const
{
  const uint32_t total = GetFirstRowOfTile(GetTileCount());
  return total == kOcclusionNoEntry ? 0 : total;
}

uint32_t OcclusionIndexBlock::GetTotalCellCount() const
{
  const uint32_t total = GetFirstCellOfTile(GetTileCount());
  return total == kOcclusionNoEntry ? 0 : total;
}

// A record is four floats of minimum followed, from byte 16, by four of maximum. The outputs stay
// unwritten when the result is false.
bool OcclusionIndexBlock::GetObjectBounds(uint32_t object, float minXYZW[4], float maxXYZW[4]) const
{
  const uint8_t* bounds = ReadChunk(Bytes(), kOcclusionIndexObjectBounds);
  if (bounds == nullptr || object >= GetStaticObjectCount())
    return false;
  const uint8_t* record = bounds + size_t(object) * kOcclusionObjectBoundsSize;
  for (int i = 0; i < 4; ++i)
  {
    minXYZW[i] = ReadFloat(record, 4 * i);
    maxXYZW[i] = ReadFloat(record, 16 + 4 * i);
  }
  return true;
}

uint32_t OcclusionIndexBlock::GetLooseObject(uint32_t i) const
{
  return ReadTableEntry(Bytes(), kOcclusionIndexLooseObjects, i, GetLooseObjectCount());
}

const CellRecord* OcclusionIndexBlock::GetCoarseCell(uint32_t globalRow) const
{
  const uint8_t* cells = ReadChunk(Bytes(), kOcclusionIndexCoarseCells);
  // The range comes from the row prefix table, so without that table the total is 0 and the result
  // is null.
  if (cells == nullptr || globalRow >= GetTotalRowCount())
    return nullptr;
  return reinterpret_cast<const CellRecord*>(cells + size_t(globalRow) * kOcclusionCellRecordSize);
}

// Only a missing chunk is detected. The caller must pass a valid portal index, since no count is
// consulted.
const PortalRecord* OcclusionIndexBlock::GetCoarsePortal(uint32_t portal) const
{
  const uint8_t* portals = ReadChunk(Bytes(), kOcclusionIndexCoarsePortals);
  return portals == nullptr ? nullptr : reinterpret_cast<const PortalRecord*>(portals + size_t(portal) * kOcclusionPortalRecordSize);
}

uint32_t OcclusionIndexBlock::GetCoarseObject(uint32_t entry) const
{
  const uint8_t* objects = ReadChunk(Bytes(), kOcclusionIndexCoarseObjects);
  return objects == nullptr ? kOcclusionNoEntry : ReadWord(objects, size_t(entry) * 4);
}

// --- OcclusionData --------------------------------------------------------------

uint32_t OcclusionData::GetVersion() const { return ReadWord(Bytes(), kOcclusionHeaderMagic) & 0xFFFF; }
uint32_t OcclusionData::GetDataSize() const { return ReadWord(Bytes(), kOcclusionHeaderTotalSize); }

const OcclusionIndexBlock* OcclusionData::GetIndexBlock() const
{
  return reinterpret_cast<const OcclusionIndexBlock*>(ReadChunk(Bytes(), kOcclusionHeaderIndexBlock));
}

uint32_t OcclusionData::GetTileCount() const
{
  const OcclusionIndexBlock* index = GetIndexBlock();
  return index == nullptr ? 0 : index->GetTileCount();
}

const OcclusionTile* OcclusionData::GetTile(uint32_t tile) const
{
  // Without an index block the tile count is 0, so each lookup gives null. An entry of 0 also
  // means no tile, as offset 0 is the header itself.
  const uint32_t offset = ReadTableEntry(Bytes(), kOcclusionHeaderTileTable, tile, GetTileCount());
  if (offset == 0 || offset == kOcclusionNoEntry)
    return nullptr;
  return reinterpret_cast<const OcclusionTile*>(Bytes() + offset);
}

uint32_t OcclusionData::GetStaticObjectCount() const
{
  const OcclusionIndexBlock* index = GetIndexBlock();
  return index == nullptr ? 0 : index->GetStaticObjectCount();
}

uint32_t OcclusionData::GetGateCount() const
{
  const OcclusionIndexBlock* index = GetIndexBlock();
  return index == nullptr ? 0 : index->GetGateCount();
}

// The size is in bytes, one bit per gate rounded up to whole 32-bit words: 33 gates take 8. The
// 64-bit sum keeps a large count from wrapping.
uint32_t OcclusionData::GetPortalStateSize() const { return uint32_t((uint64_t(GetGateCount()) + 31) / 32 * 4); }

uint32_t OcclusionData::GetObjectSceneIndex(uint32_t slot) const
{
  return ReadTableEntry(Bytes(), kOcclusionHeaderObjectTable, slot, GetStaticObjectCount());
}

uint32_t OcclusionData::GetPortalSceneIndex(uint32_t gate) const
{
  return ReadTableEntry(Bytes(), kOcclusionHeaderPortalTable, gate, GetGateCount());
}

// --- OcclusionTile --------------------------------------------------------------

OcclusionBox OcclusionTile::GetBounds() const { return ReadBox(Bytes(), kOcclusionTileBoundsMin, kOcclusionTileBoundsMax); }
uint32_t OcclusionTile::GetNodeCount() const { return ReadWord(Bytes(), kOcclusionTileNodeCount); }
NodeCodeTree OcclusionTile::GetCellTree() const { return NodeCodeTree(ReadChunk(Bytes(), kOcclusionTileCellTree), GetNodeCount()); }

// Rank of the last node counts all inner nodes, and the rest are leaves. The presence test comes
// first because a node count of 0 would make the last index wrap.
uint32_t OcclusionTile::GetLeafCount() const
{
  const NodeCodeTree tree = GetCellTree();
  return tree.IsPresent() ? tree.GetNodeCount() - tree.Rank(tree.GetNodeCount() - 1) : 0;
}

uint32_t OcclusionTile::GetTileId() const { return ReadWord(Bytes(), kOcclusionTileTagAndId) & 0xFFFFFF; }
uint32_t OcclusionTile::GetTag() const { return ReadWord(Bytes(), kOcclusionTileTagAndId) >> 24; }
uint32_t OcclusionTile::GetFlags() const { return ReadWord(Bytes(), kOcclusionTileSizeAndFlags) & 0xFF; }
uint32_t OcclusionTile::GetSize() const { return ReadWord(Bytes(), kOcclusionTileSizeAndFlags) >> 8; }
uint32_t OcclusionTile::GetCellCount() const { return ReadWord(Bytes(), kOcclusionTileCellCounts) & 0xFFFF; }
uint32_t OcclusionTile::GetPrefixRowCount() const { return ReadWord(Bytes(), kOcclusionTileCellCounts) >> 16; }
uint32_t OcclusionTile::GetRowCount() const { return ReadWord(Bytes(), kOcclusionTileRowDimensions) & 0xFFFF; }
uint32_t OcclusionTile::GetRowBits() const { return ReadWord(Bytes(), kOcclusionTileRowDimensions) >> 16; }

const float* OcclusionTile::GetSplitValues() const
{
  // One field leads to either portals or split values, chosen by this flag; GetPortal makes the
  // opposite test. A null result makes the tree split its boxes at their midpoints.
  if (!HasExplicitSplits())
    return nullptr;
  return reinterpret_cast<const float*>(ReadChunk(Bytes(), kOcclusionTilePortalsOrSplits));
}

uint32_t OcclusionTile::GetLeafRow(uint32_t leaf) const
{
  const uint8_t* table = ReadChunk(Bytes(), kOcclusionTileLeafToRow);
  if (table == nullptr || GetRowCount() == 0 || leaf >= GetLeafCount())
    return kOcclusionNoEntry;
  if (!IsCompressed())
    return ReadWord(table, size_t(leaf) * 4);
  // The packed width follows from the tile's row count, so a writer must derive it in the same
  // way. The all-ones entry is reserved for a leaf without a row.
  const uint32_t width = BitLength(GetRowCount());
  const uint32_t entry = ReadPackedEntry(table, leaf, width);
  return entry == AllOnes(width) ? kOcclusionNoEntry : entry;
}

OcclusionCellEntry OcclusionTile::GetLeafCellEntry(uint32_t leaf) const
{
  const uint8_t* table = ReadChunk(Bytes(), kOcclusionTileCellLocations);
  if (table == nullptr || leaf >= GetLeafCount())
    return {kOcclusionNoEntry, false};
  // The chunk starts with the row prefix, one word per prefix row, and the leaf entries follow it.
  const uint8_t* entries = table + size_t(GetPrefixRowCount()) * 4;
  if (!IsCompressed())
  {
    const uint32_t entry = ReadWord(entries, size_t(leaf) * 4);
    // This test must precede the shift, which would turn the no-entry value into a cell number. An
    // ordinary entry such as 0x51 is cell 5 of a split leaf.
    if (entry == kOcclusionNoEntry)
      return {kOcclusionNoEntry, false};
    // Bits 1-3 are stored as zero; a set bit 3 reads as the split-leaf flag.
    return {entry >> 4, (entry & 0x9) != 0};
  }
  // The extra bit of width holds the split-leaf flag in bit 0: entry 11 is cell 5 of a split leaf.
  const uint32_t width = BitLength(GetCellCount()) + 1;
  const uint32_t entry = ReadPackedEntry(entries, leaf, width);
  if (entry == AllOnes(width))
    return {kOcclusionNoEntry, false};
  return {entry >> 1, (entry & 1) != 0};
}

uint32_t OcclusionTile::GetRowFirstCell(uint32_t row) const
{
  return ReadTableEntry(Bytes(), kOcclusionTileCellLocations, row, GetPrefixRowCount());
}

uint32_t OcclusionTile::GetRowOfCell(uint32_t cell) const
{
  if (cell >= GetCellCount())
    return kOcclusionNoEntry;
  // The last row whose first cell is not above cell; the prefix is non-decreasing.
  uint32_t lo = 0;
  uint32_t hi = GetPrefixRowCount();
  if (ReadChunk(Bytes(), kOcclusionTileCellLocations) == nullptr)
    return kOcclusionNoEntry;
  // Searches for the first row that starts above cell, then steps back one. With first cells 0, 2,
  // 2, 5, cell 3 ends at lo = 3 and gives row 2; row 1, which has no cells, is passed over.
  while (lo < hi)
  {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (GetRowFirstCell(mid) <= cell)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo == 0 ? kOcclusionNoEntry : lo - 1;
}

// Split-leaf records are found by the number of split leaves before this one, so they must be
// stored in leaf order. The count visits each earlier leaf, so the cost grows with the leaf index.
uint32_t OcclusionTile::GetSplitLeafNumber(uint32_t leaf) const
{
  uint32_t number = 0;
  for (uint32_t earlier = 0; earlier < leaf; ++earlier)
    number += GetLeafCellEntry(earlier).splitLeaf ? 1 : 0;
  return number;
}

// Call this only for a leaf whose entry has splitLeaf set, as the chunk is taken to exist.
SplitLeafRecord OcclusionTile::GetSplitLeaf(uint32_t number) const
{
  const uint8_t* record = ReadChunk(Bytes(), kOcclusionTileSplitLeaves) + size_t(number) * kOcclusionSplitLeafSize;
  return {ReadWord(record, 0), ReadWord(record, 4), ReadWord(record, 8)};
}

void OcclusionTile::GetSplitTriangle(uint32_t triangle, Vector3f points[3]) const
{
  const uint8_t* record = ReadChunk(Bytes(), kOcclusionTileSplitTriangles) + size_t(triangle) * kOcclusionTriangleSize;
  for (int p = 0; p < 3; ++p)
    points[p] = Vector3f(ReadFloat(record, 12 * p), ReadFloat(record, 12 * p + 4), ReadFloat(record, 12 * p + 8));
}

uint32_t OcclusionTile::ResolveLeafCell(uint32_t leaf, const Vector3f& point) const
{
  const OcclusionCellEntry entry = GetLeafCellEntry(leaf);
  if (entry.cell == kOcclusionNoEntry || !entry.splitLeaf)
    return entry.cell;
  const SplitLeafRecord record = GetSplitLeaf(GetSplitLeafNumber(leaf));
  for (uint32_t t = 0; t < record.triangleCount; ++t)
  {
    Vector3f v[3];
    GetSplitTriangle(record.firstTriangle + t, v);
    const Vector3f ab = SubtractVector3f(v[1], v[0]);
    const Vector3f ac = SubtractVector3f(v[2], v[0]);
    const Vector3f normal(ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x);
    const Vector3f ap = SubtractVector3f(point, v[0]);
    // Only the sign matters, so the normal is not scaled to unit length. Being in front of one
    // triangle is enough to select record.cell; a point on or behind all of them keeps entry.cell.
    // Corners (0,0,0), (1,0,0), (0,1,0) give the normal (0,0,1), so a point at z = 2 is in front
    // and one at z = 0 is not.
    if (ap.x * normal.x + ap.y * normal.y + ap.z * normal.z > 0.0f)
      return record.cell;
  }
  return entry.cell;
}

// The result is -1 without a tree or when the point is outside the tile's box. The box also steers
// the descent, as midpoint splitting starts from it.
int32_t OcclusionTile::LocateLeaf(const Vector3f& point) const
{
  const NodeCodeTree tree = GetCellTree();
  if (!tree.IsPresent())
    return -1;
  const OcclusionBox box = GetBounds();
  return tree.FindLeaf(box.min, box.max, point, GetSplitValues());
}

int32_t OcclusionTile::GetRow(uint32_t leaf) const
{
  const uint32_t row = GetLeafRow(leaf);
  return row == kOcclusionNoEntry ? -1 : int32_t(row);
}

// Returns a cell number, or -1; the overload with one argument turns such a number into its
// record.
int32_t OcclusionTile::GetCell(uint32_t leaf, const Vector3f& point) const
{
  const uint32_t cell = ResolveLeafCell(leaf, point);
  return cell == kOcclusionNoEntry ? -1 : int32_t(cell);
}

uint32_t OcclusionTile::LocateCell(const Vector3f& point) const
{
  const int32_t leaf = LocateLeaf(point);
  return leaf < 0 ? kOcclusionNoEntry : ResolveLeafCell(uint32_t(leaf), point);
}

const CellRecord* OcclusionTile::GetCell(uint32_t cell) const
{
  const uint8_t* cells = ReadChunk(Bytes(), kOcclusionTileCells);
  if (cells == nullptr || cell >= GetCellCount())
    return nullptr;
  return reinterpret_cast<const CellRecord*>(cells + size_t(cell) * kOcclusionCellRecordSize);
}

const PortalRecord* OcclusionTile::GetPortal(uint32_t portal) const
{
  const uint8_t* portals = ReadChunk(Bytes(), kOcclusionTilePortalsOrSplits);
  if (portals == nullptr || HasExplicitSplits())
    return nullptr;
  return reinterpret_cast<const PortalRecord*>(portals + size_t(portal) * kOcclusionPortalRecordSize);
}

uint32_t OcclusionTile::GetCellObject(uint32_t entry) const
{
  const uint8_t* objects = ReadChunk(Bytes(), kOcclusionTileCellObjects);
  return objects == nullptr ? kOcclusionNoEntry : ReadWord(objects, size_t(entry) * 4);
}

bool OcclusionTile::GetCellBox(uint32_t cell, OcclusionBox& box) const
{
  const uint8_t* boxes = ReadChunk(Bytes(), kOcclusionTileCellBoxes);
  if (boxes == nullptr || cell >= GetCellCount())
    return false;
  const uint8_t* record = boxes + size_t(cell) * kOcclusionCellBoxSize;
  const uint32_t w0 = ReadWord(record, 0), w1 = ReadWord(record, 4), w2 = ReadWord(record, 8);
  const OcclusionBox tile = GetBounds();
  // The six 16-bit values run min x, y, z, then max x, y, z, with the high half of each word
  // first. They are fractions of the tile's bounds: w0 = 0x0000FFFF puts min.x at the tile's low x
  // and min.y at its high y.
  const uint32_t q[6] = {w0 >> 16, w0 & 0xFFFF, w1 >> 16, w1 & 0xFFFF, w2 >> 16, w2 & 0xFFFF};
  for (int i = 0; i < 3; ++i)
  {
    box.min[i] = DequantizeOcclusionCoordinate(q[i], tile.min[i], tile.max[i]);
    box.max[i] = DequantizeOcclusionCoordinate(q[3 + i], tile.min[i], tile.max[i]);
  }
  return true;
}

// The parts that are present keep the order objects, view cells, grid. With 40 objects and 10 rows
// the first part takes bits 0 to 39, the second starts at bit 64, and end is 74. A part whose flag
// is off keeps start and length 0.
OcclusionRowLayout OcclusionTile::GetRowLayout(uint32_t staticObjectCount, uint32_t totalRows) const
{
  OcclusionRowLayout layout = {};
  uint64_t at = 0;
  // Each part starts on a word boundary after the previous one; the row needs
  // only as many bits as reach the end of its last part.
  const auto place = [&at, &layout](uint32_t bits, uint32_t& start, uint32_t& length) {
    start = uint32_t(at);
    length = bits;
    layout.end = at + bits;
    at = (at + bits + 31) / 32 * 32;
  };
  const uint32_t flags = GetFlags();
  if (flags & kOcclusionTileObjectRows)
    place(staticObjectCount, layout.objectStart, layout.objectBits);
  if (flags & kOcclusionTileViewCellRows)
    place(totalRows, layout.viewCellStart, layout.viewCellBits);
  OcclusionGrid grid;
  if ((flags & kOcclusionTileGrid) && GetGrid(grid))
  {
    // Each count is at most 255, so the product fits the 32 bits it is cast to.
    const uint64_t voxels = uint64_t(grid.counts[0]) * grid.counts[1] * grid.counts[2];
    place(uint32_t(voxels), layout.gridStart, layout.gridBits);
  }
  return layout;
}

const uint32_t* OcclusionTile::GetPlainRow(uint32_t row) const
{
  const uint8_t* rows = ReadChunk(Bytes(), kOcclusionTileRows);
  if (rows == nullptr || IsCompressed() || row >= GetRowCount())
    return nullptr;
  return reinterpret_cast<const uint32_t*>(rows + size_t(row) * GetRowWordCount() * 4);
}

bool OcclusionTile::GetGrid(OcclusionGrid& grid) const
{
  const uint8_t* section = ReadChunk(Bytes(), kOcclusionTileRows);
  if (section == nullptr || !IsCompressed())
    return false;
  // The section's first two words and the row count determine where its trailer lies. The trailer
  // holds a box of 24 bytes, then the three counts as bytes of one word, counts[0] lowest.
  const CompressedRowSection s = CompressedRowSection::Describe(ReadWord(section, 0), ReadWord(section, 4), GetRowCount());
  const uint8_t* trailer = section + s.trailerOffset;
  grid.box = ReadBox(trailer, 0, 12);
  const uint32_t counts = ReadWord(trailer, 24);
  for (int i = 0; i < 3; ++i)
    grid.counts[i] = (counts >> (8 * i)) & 0xFF;
  return true;
}

// The caller provides room for GetRowWordCount words in rowWords. A plain row is copied, while a
// compressed one is decoded with a work buffer one word longer than the row, allocated on each
// call.
bool OcclusionTile::ReadRow(uint32_t row, uint32_t* rowWords) const
{
  const uint8_t* rows = ReadChunk(Bytes(), kOcclusionTileRows);
  if (rows == nullptr || row >= GetRowCount())
    return false;
  const uint32_t wordCount = GetRowWordCount();
  if (!IsCompressed())
  {
    // The cases in which GetPlainRow returns null are already excluded above, so the copy needs no
    // test.
    const uint32_t* plain = GetPlainRow(row);
    for (uint32_t i = 0; i < wordCount; ++i)
      rowWords[i] = plain[i];
    return true;
  }
  std::vector<uint32_t> scratch(size_t(wordCount) + 1);
  return DecodeCompressedRow(rows, GetRowCount(), GetRowBits(), row, rowWords, scratch.data());
}
