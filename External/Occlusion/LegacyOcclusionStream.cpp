/*
 * Unpacks an older bit stream of occlusion data and rebuilds it as one block with a single tile.
 * One bit reader passes through the decoding steps, so they must run in stream order: header, leaf
 * map, object map, object table, code trees with the matrix, bounds, then two node lists. A
 * failure stays set in the reader, so some reads go untested until a later step looks at it. The
 * nodes are then renumbered breadth-first, because the new tree form finds children by counting,
 * and the block is allocated and filled once its sizes are known.
 */
#include "External/Occlusion/LegacyOcclusionStream.h"

#include <cstring>
#include <vector>
#include "External/Occlusion/NodeCodeTree.h"
#include "External/Occlusion/OcclusionData.h"
#include "External/Occlusion/OcclusionDataLoading.h"

namespace
{
// Fields of n bits, least significant bit first within each byte; a read past
// the end fails the whole stream and reads as 0.
class LegacyBitReader
{
public:
  LegacyBitReader(const uint8_t* bytes, size_t byteCount) : m_Bytes(bytes), m_BitCount(uint64_t(byteCount) * 8) {}

  uint32_t Read(uint32_t n)
  {
    if (m_Failed || n > m_BitCount - m_Bit)
    {
      m_Failed = true;
      return 0;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < n; ++i, ++m_Bit)
      value |= uint32_t((m_Bytes[m_Bit >> 3] >> (m_Bit & 7)) & 1) << i;
    return value;
  }

  uint64_t BitsLeft() const { return m_BitCount - m_Bit; }
  bool Failed() const { return m_Failed; }
  void Fail() { m_Failed = true; }

private:
  const uint8_t* m_Bytes;
  uint64_t m_BitCount;
  uint64_t m_Bit = 0;
  bool m_Failed = false;
};

bool ReadHeader(LegacyBitReader& in, LegacyOcclusionHeader& h)
{
  if (in.Read(32) != kLegacyOcclusionMagic || in.Read(16) != kLegacyOcclusionVersion)
    return false;
  h.width = in.Read(5);
  h.matrixColumns = in.Read(h.width);
  h.matrixRows = in.Read(h.width);
  h.objectCount = in.Read(h.width);
  h.leafCount = in.Read(h.width);
  h.objectSlots = in.Read(32);
  h.nodeCount = in.Read(32);
  h.unusedCount = in.Read(32);
  h.secondNodeCount = in.Read(32);
  if (in.Failed())
    return false;
  const uint32_t negative = 0x80000000u;
  if ((h.matrixColumns | h.matrixRows | h.objectCount | h.leafCount | h.nodeCount | h.secondNodeCount) & negative)
    return false;
  // Every entry, slot and node takes at least one bit, so a count above the
  // bits that remain cannot be real and must not size anything.
  const uint64_t left = in.BitsLeft();
  if (h.objectSlots > left || h.unusedCount > left || h.objectCount > left || h.leafCount > left ||
      h.nodeCount > left || h.secondNodeCount > left)
    return false;
  // The matrix cannot be bounded by the remaining bits, because one symbol may fill a large block.
  // Its area is limited instead, with the product taken in 64 bits.
  return uint64_t(h.matrixColumns) * h.matrixRows <= 0x7FFFFFFFu;
}

struct CodeTree
{
  // Per node: children (first, second) or, for a leaf, -1 and its symbol.
  std::vector<int32_t> first, second;
  std::vector<uint8_t> symbol;
  bool present = false;
};

// Reads a tree in preorder: a 1 bit opens an inner node followed by its two subtrees, a 0 bit a
// leaf with an 8-bit symbol. The node limit also bounds the recursion depth, and a read past the
// end yields 0, hence a leaf, so the recursion ends.
bool ReadCodeTreeNode(LegacyBitReader& in, CodeTree& tree, int32_t& node)
{
  if (tree.first.size() >= kLegacyCodeTreeMaxNodes)
    return false;
  node = int32_t(tree.first.size());
  tree.first.push_back(-1);
  tree.second.push_back(-1);
  tree.symbol.push_back(0);
  if (in.Read(1))
  {
    int32_t a, b;
    if (!ReadCodeTreeNode(in, tree, a) || !ReadCodeTreeNode(in, tree, b))
      return false;
    // Children are stored by index after both subtrees are read, as the recursion grows the
    // vectors and may move their storage.
    tree.first[size_t(node)] = a;
    tree.second[size_t(node)] = b;
  }
  else
  {
    tree.symbol[size_t(node)] = uint8_t(in.Read(8));
  }
  return !in.Failed();
}

class LegacyMatrixDecoder
{
public:
  LegacyMatrixDecoder(LegacyBitReader& in, uint32_t columns, uint32_t rows)
      : m_In(in), m_Columns(columns), m_Rows(rows), m_Bits((uint64_t(columns) * rows + 7) / 8, 0)
  {
  }

  bool Decode()
  {
    for (CodeTree& tree : m_Trees)
    {
      tree.present = m_In.Read(1) != 0;
      int32_t root;
      if (tree.present && !ReadCodeTreeNode(m_In, tree, root))
        return false;
    }
    // The root block has the smallest power of two, at least 2, that covers both dimensions: 5
    // columns by 3 rows give 8.
    uint64_t side = 2;
    while (side < m_Columns || side < m_Rows)
      side *= 2;
    return DecodeBlock(0, 0, side) && !m_In.Failed();
  }

  bool Get(uint64_t column, uint64_t row) const
  {
    const uint64_t bit = column + row * m_Columns;
    return (m_Bits[bit / 8] >> (bit % 8)) & 1;
  }

private:
  // Walks down from the root, a 1 bit leading to the first child and a 0 bit to the second. A tree
  // of a single leaf gives its symbol without reading a bit. An absent tree fails, so a tree may
  // be absent only if no block of its size is coded.
  bool DecodeSymbol(const CodeTree& tree, uint32_t& symbol)
  {
    if (!tree.present)
      return false;
    size_t node = 0;
    while (tree.first[node] >= 0)
    {
      node = size_t(m_In.Read(1) ? tree.first[node] : tree.second[node]);
      if (m_In.Failed())
        return false;
    }
    symbol = tree.symbol[node];
    return true;
  }

  void Set(uint64_t column, uint64_t row)
  {
    if (column >= m_Columns || row >= m_Rows)
      return;
    const uint64_t bit = column + row * m_Columns;
    m_Bits[bit / 8] |= uint8_t(1u << (bit % 8));
  }

  void Fill(uint64_t x, uint64_t y, uint64_t side)
  {
    for (uint64_t row = y; row < y + side && row < m_Rows; ++row)
      for (uint64_t column = x; column < x + side && column < m_Columns; ++column)
        Set(column, row);
  }

  bool DecodeBlock(uint64_t x, uint64_t y, uint64_t side)
  {
    // A block wholly outside the matrix has no symbol in the stream, so this must return before
    // reading one or the later symbols would be misread.
    if (x >= m_Columns || y >= m_Rows)
      return true;
    uint32_t symbol;
    if (side == 2)
    {
      if (!DecodeSymbol(m_Trees[0], symbol))
        return false;
      // Bits that fall outside the matrix are dropped.
      for (uint32_t i = 0; i < 4; ++i)
        if ((symbol >> i) & 1)
          Set(x + (i & 1), y + (i >> 1));
      return true;
    }
    if (!DecodeSymbol(side == 4 ? m_Trees[1] : m_Trees[2], symbol))
      return false;
    const uint64_t half = side / 2;
    // Base-3 digits, least significant first, for quadrants 3, 2, 1, 0.
    for (int quadrant = 3; quadrant >= 0; --quadrant)
    {
      // Digit 0 leaves the quadrant clear, 1 fills it and 2 means it has its own coded block.
      // Symbol 5 is 2 + 1·3, so quadrant 3 is decoded further, quadrant 2 is filled, and 1 and 0
      // stay clear.
      const uint32_t digit = symbol % 3;
      symbol /= 3;
      const uint64_t qx = x + ((quadrant & 1) ? half : 0);
      const uint64_t qy = y + ((quadrant & 2) ? half : 0);
      if (digit == 1)
        Fill(qx, qy, half);
      else if (digit == 2 && !DecodeBlock(qx, qy, half))
        return false;
    }
    return true;
  }

  LegacyBitReader& m_In;
  uint64_t m_Columns, m_Rows;
  std::vector<uint8_t> m_Bits;
  CodeTree m_Trees[3]; // 2×2 blocks, 4×4 blocks, larger blocks
};

// Presence bit and value per entry; -1 for absent entries. Values must lie below limit.
bool ReadMap(LegacyBitReader& in, uint32_t count, uint32_t limit, std::vector<int32_t>& map)
{
  // At most 31 bits, so a value fits a non-negative int32_t and cannot be taken for the -1 of an
  // absent entry.
  const uint32_t width = in.Read(5);
  map.resize(count);
  for (uint32_t i = 0; i < count; ++i)
  {
    map[i] = -1;
    if (in.Read(1))
    {
      const uint32_t value = in.Read(width);
      if (value >= limit)
        return false;
      map[i] = int32_t(value);
    }
    // A value cut off by the end reads as 0 and may pass the limit, so failure is tested
    // separately.
    if (in.Failed())
      return false;
  }
  return true;
}

// An inner node packs its split axis in the top two bits of words[0] above a 30-bit first child,
// with the second child in words[1] and the bits of the split value in words[2]. A leaf has both
// top bits set and keeps its leaf map index in words[1].
struct LegacyNode
{
  uint32_t words[3];
  bool IsLeaf() const { return words[0] >= 0xC0000000u; }
};

bool ReadNodes(LegacyBitReader& in, uint32_t count, std::vector<LegacyNode>* nodes)
{
  for (uint32_t i = 0; i < count; ++i)
  {
    LegacyNode node;
    if (in.Read(1))
    {
      node.words[0] = 0xC0000000u;
      node.words[1] = in.Read(32);
      node.words[2] = 0;
    }
    else
    {
      const uint32_t firstChild = in.Read(32) & 0x3FFFFFFFu;
      node.words[1] = in.Read(32);
      node.words[0] = firstChild | (in.Read(2) << 30);
      node.words[2] = in.Read(32);
    }
    if (in.Failed())
      return false;
    if (nodes != nullptr)
      nodes->push_back(node);
  }
  return true;
}

uint64_t Pad16(uint64_t size) { return (size + 15) & ~uint64_t(15); }

void Put(uint8_t* at, uint64_t offset, uint32_t value) { std::memcpy(at + offset, &value, sizeof(value)); }

// The converted block: header, index block, tile table, one tile, object table.
struct ConvertedLayout
{
  enum : uint64_t { kIndex = 64, kIndexHeader = 224, kTileHeader = 96 };
  uint64_t indexTree, tileTable, tile, tileTree, splits, matrix, leafRows, objects, total;

  // Offsets other than TileSize count from the block start. The fixed parts put the tile at 320
  // and its tree at 416; a tree of 3 nodes needs one word, padded to 16 bytes, so the splits start
  // at 432 and the matrix at 448.
  ConvertedLayout(uint64_t treeWords, uint64_t nodeCount, uint64_t matrixBytes, uint64_t leafCount, uint64_t objectSlots)
  {
    indexTree = kIndex + kIndexHeader;
    tileTable = indexTree + 16;
    tile = tileTable + 16;
    tileTree = tile + kTileHeader;
    splits = tileTree + Pad16(treeWords * 4);
    matrix = splits + Pad16(nodeCount * 4);
    leafRows = matrix + Pad16(matrixBytes);
    objects = leafRows + Pad16(leafCount * 4);
    total = objects + Pad16(objectSlots * 4);
  }
  uint64_t TileSize() const { return objects - tile; }
};
} // namespace

bool ReadLegacyOcclusionHeader(const uint8_t* bytes, size_t byteCount, LegacyOcclusionHeader* header)
{
  LegacyBitReader in(bytes, byteCount);
  LegacyOcclusionHeader h;
  if (!ReadHeader(in, h))
    return false;
  if (header != nullptr)
    *header = h;
  return true;
}

uint8_t* ConvertLegacyOcclusionData(const uint8_t* bytes, size_t byteCount, BaseAllocator* allocator)
{
  LegacyBitReader in(bytes, byteCount);
  LegacyOcclusionHeader h;
  if (!ReadHeader(in, h))
    return nullptr;
  const uint32_t A = h.matrixColumns, B = h.matrixRows, C = h.objectCount;
  // The tile stores rows and bits per row in 16 bits each and its size in 24.
  const uint64_t rowWords = (uint64_t(C) + 31) / 32;
  if (B > 0xFFFF || C > 0xFFFF || uint64_t(B) * rowWords * 4 + ConvertedLayout::kTileHeader >= (1u << 24))
    return nullptr;

  std::vector<int32_t> leafMap, objectMap;
  if (!ReadMap(in, h.leafCount, B, leafMap) || !ReadMap(in, C, A, objectMap))
    return nullptr;
  const uint32_t objectWidth = in.Read(6);
  if (objectWidth > 32)
    return nullptr;
  std::vector<uint32_t> objectTable(h.objectSlots);
  // Reads past the end leave zeros here; ReadNodes later sees the reader's failure flag and ends
  // the conversion.
  for (uint32_t& entry : objectTable)
    entry = in.Read(objectWidth);

  LegacyMatrixDecoder matrix(in, A, B);
  // For an empty matrix the stream goes straight on to the bounds, so Decode must not run: it
  // would consume at least the three tree presence bits.
  if (uint64_t(A) * B > 0 && !matrix.Decode())
    return nullptr;

  float bounds[6];
  for (float& value : bounds)
  {
    const uint32_t word = in.Read(32);
    std::memcpy(&value, &word, sizeof(value));
  }
  std::vector<LegacyNode> nodes;
  nodes.reserve(h.nodeCount);
  // The second list is read only to check that the stream holds it. An empty first list is refused
  // because the walk below starts at node 0.
  if (!ReadNodes(in, h.nodeCount, &nodes) || !ReadNodes(in, h.secondNodeCount, nullptr) || nodes.empty())
    return nullptr;

  // Breadth-first order from node 0; a child out of range or reached twice
  // means the records do not form a tree.
  std::vector<uint32_t> order;
  order.reserve(nodes.size());
  std::vector<uint8_t> reached(nodes.size(), 0);
  order.push_back(0);
  reached[0] = 1;
  // The order vector is both queue and result. Appending both children together gives siblings
  // adjacent places, as NodeCodeTree's child formula needs. Records not reached from node 0 drop
  // out here.
  for (size_t next = 0; next < order.size(); ++next)
  {
    const LegacyNode& node = nodes[order[next]];
    if (node.IsLeaf())
      continue;
    for (uint32_t child : {node.words[0] & 0x3FFFFFFFu, node.words[1]})
    {
      if (child >= nodes.size() || reached[child])
        return nullptr;
      reached[child] = 1;
      order.push_back(child);
    }
  }

  const uint32_t nodeCount = uint32_t(order.size());
  std::vector<uint32_t> tree(NodeCodeTree::GetChunkWordCount(nodeCount), 0);
  std::vector<uint32_t> leafRows;
  for (uint32_t k = 0; k < nodeCount; ++k)
  {
    const LegacyNode& node = nodes[order[k]];
    const uint32_t code = node.IsLeaf() ? uint32_t(kNodeCodeLeaf) : node.words[0] >> 30;
    tree[k / 16] |= code << (2 * (k % 16));
    if (code == kNodeCodeLeaf)
    {
      if (node.words[1] >= leafMap.size())
        return nullptr;
      // Appending in breadth-first order makes the position equal to NodeCodeTree::GetLeafIndex,
      // the number of leaves before this one. An absent row's -1 is stored as 0xFFFFFFFF.
      leafRows.push_back(uint32_t(leafMap[node.words[1]]));
    }
  }
  NodeCodeTree::BuildDirectory(tree.data(), nodeCount, tree.data() + NodeCodeTree::GetCodeWordCount(nodeCount));

  const ConvertedLayout layout(tree.size(), nodeCount, uint64_t(B) * rowWords * 4, leafRows.size(), h.objectSlots);
  if (layout.total > 0xFFFFFFFFu || layout.TileSize() >= (1u << 24))
    return nullptr;
  uint8_t* block = AllocateOcclusionBlock(size_t(layout.total), allocator);
  if (block == nullptr)
    return nullptr;
  // The zeros matter: fields not written below must read as 0, and the matrix bits are set with
  // OR.
  std::memset(block, 0, size_t(layout.total));
  // An empty chunk gets offset 0 instead of an offset to whatever follows it.
  const auto chunkOffset = [](uint64_t chunk, uint64_t record, uint64_t size) { return uint32_t(size == 0 ? 0 : chunk - record); };

  Put(block, kOcclusionHeaderMagic, kOcclusionConvertedHeader);
  Put(block, kOcclusionHeaderTotalSize, uint32_t(layout.total));
  Put(block, kOcclusionHeaderIndexBlock, uint32_t(ConvertedLayout::kIndex));
  Put(block, kOcclusionHeaderTileTable, uint32_t(layout.tileTable));
  Put(block, kOcclusionHeaderObjectTable, chunkOffset(layout.objects, 0, h.objectSlots));

  uint8_t* index = block + ConvertedLayout::kIndex;
  uint8_t* tile = block + layout.tile;
  // The single tile covers the whole index, so both records get the same box. This needs the two
  // kinds of record to keep their bounds at the same offsets.
  for (uint8_t* record : {index, tile})
  {
    std::memcpy(record + kOcclusionIndexBoundsMin, bounds, 12);
    std::memcpy(record + kOcclusionIndexBoundsMax, bounds + 3, 12);
  }
  // The top tree is one leaf leading to one tile. With equal leaf and tile counts GetLeafTile
  // returns the leaf number itself, so no leaf-to-tile table is written.
  Put(index, kOcclusionIndexTopNodeCount, 1);
  Put(index, kOcclusionIndexTopTree, uint32_t(layout.indexTree - ConvertedLayout::kIndex));
  Put(block, layout.indexTree, kNodeCodeLeaf);
  Put(index, kOcclusionIndexBlockSize, uint32_t(layout.tileTable - ConvertedLayout::kIndex));
  Put(index, kOcclusionIndexTopLeafCount, 1);
  Put(index, kOcclusionIndexTileCount, 1);
  Put(index, kOcclusionIndexStaticObjectCount, h.objectSlots);

  Put(block, layout.tileTable, uint32_t(layout.tile));

  Put(tile, kOcclusionTileNodeCount, nodeCount);
  Put(tile, kOcclusionTileCellTree, uint32_t(layout.tileTree - layout.tile));
  Put(tile, kOcclusionTileSizeAndFlags, uint32_t(layout.TileSize() << 8) | kOcclusionTileObjectRows | kOcclusionTileExplicitSplits);
  Put(tile, kOcclusionTilePortalsOrSplits, uint32_t(layout.splits - layout.tile));
  Put(tile, kOcclusionTileRowDimensions, B | (C << 16));
  Put(tile, kOcclusionTileLeafToRow, uint32_t(layout.leafRows - layout.tile));
  Put(tile, kOcclusionTileRows, chunkOffset(layout.matrix, layout.tile, uint64_t(B) * rowWords));
  std::memcpy(block + layout.tileTree, tree.data(), tree.size() * 4);
  for (uint32_t k = 0; k < nodeCount; ++k)
    Put(block, layout.splits + 4 * uint64_t(k), nodes[order[k]].words[2]);
  for (uint32_t row = 0; row < B; ++row)
  {
    uint8_t* rowBytes = block + layout.matrix + uint64_t(row) * rowWords * 4;
    for (uint32_t object = 0; object < C; ++object)
    {
      // Each object's bit comes from the matrix column that objectMap names. Several objects may
      // share a column, and an object without one stays 0. Object 10 is bit 2 of byte 1.
      if (objectMap[object] >= 0 && matrix.Get(uint32_t(objectMap[object]), row))
        rowBytes[object / 8] |= uint8_t(1u << (object % 8));
    }
  }
  std::memcpy(block + layout.leafRows, leafRows.data(), leafRows.size() * 4);
  if (!objectTable.empty())
    std::memcpy(block + layout.objects, objectTable.data(), objectTable.size() * 4);
  return block;
}
