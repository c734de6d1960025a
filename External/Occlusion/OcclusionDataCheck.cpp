// The whole-block check that loading runs before a block reaches any reader.
// The readers index without checks, so everything they may follow is proven
// here: chunks inside the block and 16-aligned, record counts times sizes in
// 64 bits, tree directories and shapes, and every stored index against the
// count of what it names.

#include <algorithm>
#include <cmath>
#include <vector>
#include "External/Occlusion/OcclusionData.h"
#include "External/Occlusion/OcclusionDataLoading.h"
#include "External/Occlusion/OcclusionRows.h"
#include "External/Occlusion/OcclusionWords.h"

using occlusion::AllOnes;
using occlusion::BitLength;
using occlusion::PackedWordCount;
using occlusion::ReadFloat;
using occlusion::ReadPackedEntry;
using occlusion::ReadWord;

namespace
{
// The finite tests are separate because every comparison with NaN is false, so min > max alone
// would let a NaN corner through. A flat box with min equal to max passes.
bool IsOrderedBox(const OcclusionBox& box)
{
  for (int i = 0; i < 3; ++i)
  {
    if (!std::isfinite(box.min[i]) || !std::isfinite(box.max[i]) || box.min[i] > box.max[i])
      return false;
  }
  return true;
}

// One pass over one block that stops at the first broken rule and changes nothing in it. Check
// fills the count members first, and the other methods size their tables and bound their indices
// with them, so none of them may run before Check has set these up.
class BlockChecker
{
public:
  // All ranges are measured against the size the block itself reports, so that many bytes must be
  // readable. Holding it in 64 bits keeps the sums of start and length from wrapping.
  explicit BlockChecker(const OcclusionData& data) : m_Data(data), m_Base(data.Bytes()), m_Size(data.GetDataSize()) {}

  bool Check();

private:
  // The chunk whose offset is stored at record + field, byteCount bytes long.
  // Absent (offset 0) leaves chunk null and passes unless required.
  bool Chunk(const uint8_t* record, uint32_t field, uint64_t byteCount, bool required, const uint8_t*& chunk) const
  {
    chunk = nullptr;
    const uint32_t offset = ReadWord(record, field);
    // An absent optional chunk returns true with a null pointer, so callers must test the pointer,
    // or know that the count is zero, before they read through it.
    if (offset == 0)
      return !required;
    // Alignment is tested on the position in the block, not on the stored offset. A record at byte
    // 64 with offset 32 gives 96, which passes; offset 40 gives 104, which fails.
    const uint64_t start = uint64_t(record - m_Base) + offset;
    if (start % 16 != 0 || start + byteCount > m_Size)
      return false;
    chunk = m_Base + start;
    return true;
  }
  // For records whose offset counts from the block's start, unlike the chunk offsets. Zero fails
  // here, so a caller that allows an absent record has to test for it first.
  bool Record(uint64_t offset, uint64_t size) const { return offset != 0 && offset % 16 == 0 && offset + size <= m_Size; }

  bool CheckTree(const uint8_t* record, uint32_t field, uint32_t nodeCount, uint32_t& leafCount) const;
  bool CheckIndex();
  bool CheckPrefixTable(uint32_t field, bool rows, uint32_t& total) const;
  bool CheckCellGraph(const uint8_t* record, uint32_t cellsField, uint32_t cellCount, uint32_t portalsField,
                      uint32_t objectsField, bool portalsAllowed, int32_t tile) const;
  // tile: the cell graph's tile, or -1 for the coarse graph over rows.
  bool CheckPortal(const PortalRecord& portal, int32_t tile, bool coarse) const;
  bool CheckTile(uint32_t t);
  bool CheckLeafTables(const OcclusionTile& tile, uint32_t leafCount) const;
  bool CheckRows(const OcclusionTile& tile) const;

  const OcclusionData& m_Data;
  const uint8_t* m_Base;
  uint64_t m_Size;
  // Stays null until Check has proven that the index record lies inside the block.
  const OcclusionIndexBlock* m_Index = nullptr;
  uint32_t m_TileCount = 0;
  uint32_t m_StaticObjects = 0;
  uint32_t m_Gates = 0;
  // Set by CheckIndex from the row prefix table and left at 0 without one. CheckRows needs it for
  // the row layout, so the index must be checked before the tiles.
  uint32_t m_TotalRows = 0;
};

bool BlockChecker::CheckTree(const uint8_t* record, uint32_t field, uint32_t nodeCount, uint32_t& leafCount) const
{
  const uint8_t* chunk;
  // The extent is proven before the buffers below are allocated, so their size follows from a
  // chunk that fits in the block and not from an arbitrary node count.
  if (nodeCount == 0 || !Chunk(record, field, NodeCodeTree::GetChunkWordCount(nodeCount) * 4, true, chunk))
    return false;
  // The stored directory must be the one the codes give.
  const uint32_t codeWords = NodeCodeTree::GetCodeWordCount(nodeCount);
  // The code words are copied, the directory is rebuilt behind them in the same buffer, and only
  // that tail is compared with the stored words. A wrong directory would send the tree's readers
  // to wrong children even with valid codes.
  std::vector<uint32_t> words(NodeCodeTree::GetChunkWordCount(nodeCount));
  for (uint32_t i = 0; i < codeWords; ++i)
    words[i] = ReadWord(chunk, size_t(i) * 4);
  NodeCodeTree::BuildDirectory(words.data(), nodeCount, words.data() + codeWords);
  for (size_t i = codeWords; i < words.size(); ++i)
  {
    if (words[i] != ReadWord(chunk, i * 4))
      return false;
  }
  // Breadth-first numbering of a full binary tree: each inner node's children
  // come after it, and the children of all inner nodes are exactly nodes
  // 1..n-1. Depth is bounded by what the readers descend.
  const NodeCodeTree tree(chunk, nodeCount);
  std::vector<uint8_t> depth(nodeCount, 0);
  uint32_t inner = 0;
  for (uint32_t k = 0; k < nodeCount; ++k)
  {
    if (tree.IsLeaf(k))
      continue;
    ++inner;
    // The i-th inner node, counted from 1, owns nodes 2i-1 and 2i: the root has 1 and 2, the next
    // inner node 3 and 4. If the root were a leaf and node 1 inner, node 1 would get first = 1 and
    // be its own child; first <= k rejects that.
    const uint64_t first = 2 * uint64_t(inner) - 1;
    if (first <= k || first + 1 >= nodeCount || depth[k] + 1 >= kNodeCodeTreeMaxDepth + 1)
      return false;
    // Parents precede their children and each pair has one parent, so depth[k] is final by the
    // time the loop reaches k. The test above lets a child's depth reach kNodeCodeTreeMaxDepth but
    // not pass it.
    depth[first] = depth[first + 1] = uint8_t(depth[k] + 1);
  }
  // Rejects nodes that no parent reaches. Three inner nodes need exactly 7 nodes, which leaves 4
  // leaves.
  if (nodeCount != 2 * uint64_t(inner) + 1)
    return false;
  leafCount = nodeCount - inner;
  return true;
}

bool BlockChecker::CheckPrefixTable(uint32_t field, bool rows, uint32_t& total) const
{
  total = 0;
  const uint8_t* table;
  if (!Chunk(m_Index->Bytes(), field, (uint64_t(m_TileCount) + 1) * 4, false, table))
    return false;
  if (table == nullptr)
    return true;
  for (uint32_t t = 0; t < m_TileCount; ++t)
  {
    const OcclusionTile* tile = m_Data.GetTile(t);
    // An absent tile counts as empty, so its entry and the next must be equal. Tiles with 3, 0 and
    // 2 rows fit the entries 0, 3, 3, 5, and the total is 5.
    const uint32_t count = tile == nullptr ? 0 : (rows ? tile->GetRowCount() : tile->GetCellCount());
    const uint32_t first = ReadWord(table, size_t(t) * 4);
    // The sum is taken in 64 bits so that an entry near the 32-bit limit cannot wrap round and
    // match a small successor.
    if (uint64_t(first) + count != ReadWord(table, size_t(t + 1) * 4))
      return false;
  }
  total = ReadWord(table, size_t(m_TileCount) * 4);
  return true;
}

bool BlockChecker::CheckPortal(const PortalRecord& portal, int32_t tile, bool coarse) const
{
  if (portal.GetAxis() > 2)
    return false;
  // Word 2 is a gate index only in a gate portal; in others it holds part of the rectangle, so it
  // is tested only behind the gate bit.
  if (portal.IsGate() && portal.GetGateIndex() >= m_Gates)
    return false;
  // A coarse portal always names its tile; a tile's portal only when it leaves the tile.
  uint32_t targetTile = uint32_t(tile);
  if (coarse || portal.IsCrossTile())
    targetTile = portal.GetTargetTile();
  // GetTile returns null both for an index out of range and for an absent tile, so a portal may
  // lead to neither.
  const OcclusionTile* target = m_Data.GetTile(targetTile);
  if (target == nullptr)
    return false;
  // The target cell field of a coarse portal numbers a row of the target tile, since the coarse
  // graph has one cell per row; in a tile's own portal it numbers a cell.
  return portal.GetTargetCell() < (coarse ? target->GetRowCount() : target->GetCellCount());
}

bool BlockChecker::CheckCellGraph(const uint8_t* record, uint32_t cellsField, uint32_t cellCount, uint32_t portalsField,
                                  uint32_t objectsField, bool portalsAllowed, int32_t tile) const
{
  const uint8_t* cells;
  if (!Chunk(record, cellsField, uint64_t(cellCount) * kOcclusionCellRecordSize, false, cells))
    return false;
  if (cells == nullptr)
    return true;
  uint64_t portalCount = 0, objectCount = 0;
  for (uint32_t c = 0; c < cellCount; ++c)
  {
    const CellRecord& cell = reinterpret_cast<const CellRecord*>(cells)[c];
    // No portal or object count is stored, so the table length is the furthest end that a cell
    // names. Cells with portals 0 to 1 and 2 to 4 need 5 records. Ranges may overlap or leave
    // gaps, and records in gaps are checked too.
    portalCount = std::max<uint64_t>(portalCount, uint64_t(cell.GetFirstPortal()) + cell.GetPortalCount());
    objectCount = std::max<uint64_t>(objectCount, uint64_t(cell.GetFirstObject()) + cell.GetObjectCount());
  }
  // A tile with explicit splits keeps its split values under the same offset field as portals, so
  // a cell there that names portals would have floats read as portal records.
  if (portalCount != 0 && !portalsAllowed)
    return false;
  const uint8_t* portals;
  const uint8_t* objects;
  if (!Chunk(record, portalsField, portalCount * kOcclusionPortalRecordSize, portalCount != 0, portals) ||
      !Chunk(record, objectsField, objectCount * 4, objectCount != 0, objects))
    return false;
  for (uint64_t p = 0; p < portalCount; ++p)
  {
    if (!CheckPortal(reinterpret_cast<const PortalRecord*>(portals)[p], tile, tile < 0))
      return false;
  }
  for (uint64_t o = 0; o < objectCount; ++o)
  {
    if (ReadWord(objects, size_t(o) * 4) >= m_StaticObjects)
      return false;
  }
  return true;
}

bool BlockChecker::CheckIndex()
{
  const uint8_t* index = m_Index->Bytes();
  if (!IsOrderedBox(m_Index->GetBounds()))
    return false;
  uint32_t topLeaves;
  // The stored leaf count must equal the one the tree shape gives, because the leaf-to-tile table
  // is sized and indexed by it.
  if (!CheckTree(index, kOcclusionIndexTopTree, m_Index->GetTopNodeCount(), topLeaves) || topLeaves != m_Index->GetTopLeafCount())
    return false;
  const uint8_t* chunk;
  // With equal counts leaf i is tile i and no table is needed, so one that is stored anyway is not
  // looked at.
  if (topLeaves != m_TileCount)
  {
    if (!Chunk(index, kOcclusionIndexLeafToTile, uint64_t(topLeaves) * 4, true, chunk))
      return false;
    for (uint32_t leaf = 0; leaf < topLeaves; ++leaf)
    {
      if (ReadWord(chunk, size_t(leaf) * 4) >= m_TileCount)
        return false;
    }
  }
  if (!Chunk(index, kOcclusionIndexObjectBounds, uint64_t(m_StaticObjects) * kOcclusionObjectBoundsSize, false, chunk))
    return false;
  for (uint32_t o = 0; chunk != nullptr && o < m_StaticObjects; ++o)
  {
    const uint8_t* record = chunk + size_t(o) * kOcclusionObjectBoundsSize;
    const OcclusionBox box = {Vector3f(ReadFloat(record, 0), ReadFloat(record, 4), ReadFloat(record, 8)),
                              Vector3f(ReadFloat(record, 16), ReadFloat(record, 20), ReadFloat(record, 24))};
    // Each 32-byte record is a minimum and a maximum of four floats. The fourth ones, at bytes 12
    // and 28, are no part of the box: they need to be finite but not ordered.
    if (!IsOrderedBox(box) || !std::isfinite(ReadFloat(record, 12)) || !std::isfinite(ReadFloat(record, 28)))
      return false;
  }
  const uint32_t looseCount = m_Index->GetLooseObjectCount();
  if (!Chunk(index, kOcclusionIndexLooseObjects, uint64_t(looseCount) * 4, looseCount != 0, chunk))
    return false;
  for (uint32_t i = 0; i < looseCount; ++i)
  {
    if (ReadWord(chunk, size_t(i) * 4) >= m_StaticObjects)
      return false;
  }
  uint32_t totalCells;
  // The row total has to be known before the coarse graph is checked, as it is the number of
  // coarse cells. The cell total is not used further; that call only proves the table consistent.
  if (!CheckPrefixTable(kOcclusionIndexRowPrefix, true, m_TotalRows) || !CheckPrefixTable(kOcclusionIndexCellPrefix, false, totalCells))
    return false;
  return CheckCellGraph(index, kOcclusionIndexCoarseCells, m_TotalRows, kOcclusionIndexCoarsePortals,
                        kOcclusionIndexCoarseObjects, true, -1);
}

bool BlockChecker::CheckLeafTables(const OcclusionTile& tile, uint32_t leafCount) const
{
  const uint8_t* tileBytes = tile.Bytes();
  const bool compressed = tile.IsCompressed();
  const uint32_t rowCount = tile.GetRowCount();
  const uint32_t cellCount = tile.GetCellCount();
  const uint8_t* table;

  if (rowCount != 0)
  {
    // Compressed tiles pack the leaf entries in just enough bits for the row count, others use
    // whole words. An entry with all its bits set means no row, so it is exempt from the range
    // test below.
    const uint32_t width = compressed ? BitLength(rowCount) : 32;
    if (!Chunk(tileBytes, kOcclusionTileLeafToRow, PackedWordCount(leafCount, width) * 4, false, table))
      return false;
    for (uint32_t leaf = 0; table != nullptr && leaf < leafCount; ++leaf)
    {
      const uint32_t row = ReadPackedEntry(table, leaf, width);
      if (row != AllOnes(width) && row >= rowCount)
        return false;
    }
  }

  const uint32_t prefixRows = tile.GetPrefixRowCount();
  const uint32_t width = compressed ? BitLength(cellCount) + 1 : 32;
  // The table starts with one whole word per prefix row and the leaf entries follow. An
  // uncompressed tile with 3 prefix rows and 10 leaves needs 13 words, or 52 bytes.
  if (!Chunk(tileBytes, kOcclusionTileCellLocations, (uint64_t(prefixRows) + PackedWordCount(leafCount, width)) * 4, false, table))
    return false;
  uint32_t splitLeaves = 0;
  if (table != nullptr)
  {
    if (prefixRows > rowCount)
      return false;
    uint32_t previous = 0;
    for (uint32_t row = 0; row < prefixRows; ++row)
    {
      const uint32_t first = ReadWord(table, size_t(row) * 4);
      // First cells may repeat and may equal the cell count, which is how a row without cells
      // appears, but they must not go down.
      if (first < previous || first > cellCount)
        return false;
      previous = first;
    }
    for (uint32_t leaf = 0; leaf < leafCount; ++leaf)
    {
      // Decoding goes through the reader that queries use, which is possible only now that the
      // table's extent is proven.
      const OcclusionCellEntry entry = tile.GetLeafCellEntry(leaf);
      if (entry.cell == kOcclusionNoEntry)
        continue;
      if (entry.cell >= cellCount)
        return false;
      // A split leaf's record number is the number of split leaves before it, so this count is
      // exactly the number of records that must exist.
      splitLeaves += entry.splitLeaf ? 1 : 0;
    }
  }

  if (!Chunk(tileBytes, kOcclusionTileSplitLeaves, uint64_t(splitLeaves) * kOcclusionSplitLeafSize, splitLeaves != 0, table))
    return false;
  uint64_t triangles = 0;
  for (uint32_t s = 0; s < splitLeaves; ++s)
  {
    const SplitLeafRecord record = tile.GetSplitLeaf(s);
    if (record.cell >= cellCount)
      return false;
    // As with portals, the triangle table has no stored count; the furthest end over the records
    // gives its length.
    triangles = std::max<uint64_t>(triangles, uint64_t(record.firstTriangle) + record.triangleCount);
  }
  return Chunk(tileBytes, kOcclusionTileSplitTriangles, triangles * kOcclusionTriangleSize, triangles != 0, table);
}

bool BlockChecker::CheckRows(const OcclusionTile& tile) const
{
  const uint8_t* tileBytes = tile.Bytes();
  const uint32_t flags = tile.GetFlags();
  const uint8_t* section;
  if (!tile.IsCompressed())
  {
    // A visibility grid lives in the trailer of compressed rows only.
    if (flags & kOcclusionTileGrid)
      return false;
    if (!Chunk(tileBytes, kOcclusionTileRows, uint64_t(tile.GetRowCount()) * tile.GetRowWordCount() * 4, false, section))
      return false;
  }
  else
  {
    // The length of a compressed section follows from its first two words, so those 8 bytes are
    // proven first, then read, and the same chunk is checked again at its full size.
    if (!Chunk(tileBytes, kOcclusionTileRows, 8, false, section))
      return false;
    if (section != nullptr)
    {
      const CompressedRowSection s = CompressedRowSection::Describe(ReadWord(section, 0), ReadWord(section, 4), tile.GetRowCount());
      if (!Chunk(tileBytes, kOcclusionTileRows, s.size, true, section))
        return false;
      uint32_t previous = 0;
      for (uint64_t group = 0; group < s.groupCount; ++group)
      {
        const uint32_t start = s.GetGroupStart(section, group);
        // Ordered starts within the stream keep each group's span from being negative or running
        // past the end. The streams are not decoded here; ReadRow reports a corrupt one when it is
        // read.
        if (start < previous || start > s.streamWords)
          return false;
        previous = start;
      }
      OcclusionGrid grid;
      tile.GetGrid(grid);
      if ((flags & kOcclusionTileGrid) &&
          (!IsOrderedBox(grid.box) || grid.counts[0] == 0 || grid.counts[1] == 0 || grid.counts[2] == 0 ||
           grid.counts[0] * grid.counts[1] * grid.counts[2] > kOcclusionMaxGridVoxels))
        return false;
    }
    else if (flags & kOcclusionTileGrid)
    {
      // Without a row section there is no trailer for the grid to come from.
      return false;
    }
  }
  // The object, view cell and grid parts that the flags switch on must fit in the stored row
  // width, or readers would run from one row into the next.
  return section == nullptr || tile.GetRowLayout(m_StaticObjects, m_TotalRows).end <= tile.GetRowBits();
}

bool BlockChecker::CheckTile(uint32_t t)
{
  const OcclusionTile* tile = m_Data.GetTile(t);
  // An absent tile is valid as long as nothing refers to it, which the portal checks make sure of.
  if (tile == nullptr)
    return true;
  const uint8_t* tileBytes = tile->Bytes();
  uint32_t leafCount;
  if (!IsOrderedBox(tile->GetBounds()) || !CheckTree(tileBytes, kOcclusionTileCellTree, tile->GetNodeCount(), leafCount))
    return false;
  const uint8_t* chunk;
  // One float per node, inner nodes and leaves alike, so it can be indexed by node number
  // directly.
  if (tile->HasExplicitSplits() && !Chunk(tileBytes, kOcclusionTilePortalsOrSplits, uint64_t(tile->GetNodeCount()) * 4, true, chunk))
    return false;
  if (!CheckLeafTables(*tile, leafCount) || !CheckRows(*tile))
    return false;
  // Blocks of an earlier revision have no cell boxes, so the field is not interpreted for them.
  if (m_Index->GetRevision() >= kOcclusionCellBoxRevision &&
      !Chunk(tileBytes, kOcclusionTileCellBoxes, uint64_t(tile->GetCellCount()) * kOcclusionCellBoxSize, false, chunk))
    return false;
  return CheckCellGraph(tileBytes, kOcclusionTileCells, tile->GetCellCount(), kOcclusionTilePortalsOrSplits,
                        kOcclusionTileCellObjects, !tile->HasExplicitSplits(), int32_t(t));
}

bool BlockChecker::Check()
{
  // The header fields can be read only once the block is known to hold a whole header.
  if (m_Size < kOcclusionHeaderSize)
    return false;
  const uint32_t indexOffset = ReadWord(m_Base, kOcclusionHeaderIndexBlock);
  if (!Record(indexOffset, kOcclusionIndexReadSize))
    return false;
  m_Index = m_Data.GetIndexBlock();
  m_TileCount = m_Index->GetTileCount();
  m_StaticObjects = m_Index->GetStaticObjectCount();
  m_Gates = m_Index->GetGateCount();
  // The tables are required whenever their counts are not zero, which keeps
  // the counts that size the scene's node list and portal state within the block.
  const uint8_t* chunk;
  if (!Chunk(m_Base, kOcclusionHeaderTileTable, uint64_t(m_TileCount) * 4, m_TileCount != 0, chunk) ||
      !Chunk(m_Base, kOcclusionHeaderObjectTable, uint64_t(m_StaticObjects) * 4, m_StaticObjects != 0, chunk) ||
      !Chunk(m_Base, kOcclusionHeaderPortalTable, uint64_t(m_Gates) * 4, m_Gates != 0, chunk))
    return false;
  // Every tile's header first: portals of one tile read the counts of another.
  for (uint32_t t = 0; t < m_TileCount; ++t)
  {
    // The table offset cannot be zero here: the loop runs only with a nonzero tile count, and the
    // table was required for that. Its entries count from the start of the block, not from the
    // table, and zero marks an absent tile.
    const uint32_t offset = ReadWord(m_Base + ReadWord(m_Base, kOcclusionHeaderTileTable), size_t(t) * 4);
    if (offset != 0 && !Record(offset, kOcclusionTileReadSize))
      return false;
  }
  // Must follow the header pass, because the prefix tables and coarse portals read row and cell
  // counts from the tiles, and precede the tile pass, which uses the row total.
  if (!CheckIndex())
    return false;
  for (uint32_t t = 0; t < m_TileCount; ++t)
  {
    if (!CheckTile(t))
      return false;
  }
  return true;
}
} // namespace

bool CheckOcclusionDataContents(const OcclusionData& block)
{
  return BlockChecker(block).Check();
}
