/*
 * Finds the leaf holding a point in a tree stored without child links. Each step reads the node's
 * 2-bit code, picks a side of the split and gets the child's number from Rank, which counts inner
 * nodes up to that node. Rank adds up to three directory entries and a count within one code word,
 * so it is right only if the directory was built for exactly these codes and this node count, as
 * BuildDirectory does.
 */
#include "External/Occlusion/NodeCodeTree.h"

#include "External/Occlusion/OcclusionWords.h"

using occlusion::ReadWord;

namespace
{
// Codes other than 3 among the first count (0..16) codes of a code word.
uint32_t InnerCodesInWord(uint32_t word, uint32_t count)
{
  // A code is a leaf exactly when both of its bits are set.
  const uint32_t leafPairs = word & (word >> 1) & 0x55555555u;
  // A count of 16 needs its own mask, since shifting a 32-bit value by 32 is undefined. Codes 3,
  // 0, 3 form 0x33, leafPairs is 0x11, and a count of 3 gives 1.
  const uint32_t mask = count >= 16 ? 0x55555555u : (0x55555555u & ((1u << (2 * count)) - 1));
  return count - uint32_t(__builtin_popcount(leafPairs & mask));
}
} // namespace

uint32_t NodeCodeTree::GetCode(uint32_t node) const
{
  return (ReadWord(m_Chunk, size_t(node / 16) * 4) >> (2 * (node % 16))) & 3;
}

uint32_t NodeCodeTree::Rank(uint32_t node) const
{
  // m is the number of codes to count. For node 299, m is 300: level 2 entry 0 covers the first
  // 256 codes, level 3 entry 16 the next 32, and the first 12 codes of word 18 are counted
  // directly.
  const uint32_t m = node + 1;
  const size_t level1 = GetCodeWordCount(m_NodeCount);
  const size_t level2 = level1 + GetLevel1WordCount(m_NodeCount);
  const size_t level3 = level2 + GetLevel2WordCount(m_NodeCount);
  uint32_t rank = 0;
  if (m >= 65536)
    rank += ReadWord(m_Chunk, (level1 + (m >> 16) - 1) * 4);
  if (m & 0xFF00)
  {
    const uint32_t entry = (m >> 8) - (m >> 16) - 1;
    rank += (ReadWord(m_Chunk, (level2 + entry / 2) * 4) >> (16 * (entry % 2))) & 0xFFFF;
  }
  if (m & 0xF0)
  {
    const uint32_t entry = (m >> 4) - (m >> 8) - 1;
    rank += (ReadWord(m_Chunk, (level3 + entry / 4) * 4) >> (8 * (entry % 4))) & 0xFF;
  }
  if (m & 15)
    rank += InnerCodesInWord(ReadWord(m_Chunk, size_t(m >> 4) * 4), m & 15);
  return rank;
}

int32_t NodeCodeTree::FindLeafNode(const Vector3f& boxMin, const Vector3f& boxMax, const Vector3f& point,
                                   const float* splitValues, NodeDescentEntry* path) const
{
  const auto record = [path](const Vector3f& lo, const Vector3f& hi, uint32_t node, int depth, uint32_t code) {
    if (path == nullptr)
      return;
    NodeDescentEntry& entry = path[depth];
    for (int axis = 0; axis < 3; ++axis)
    {
      entry.boxMin[axis] = lo[axis];
      entry.boxMax[axis] = hi[axis];
    }
    entry.node = node;
    entry.depth = uint8_t(depth);
    entry.code = uint8_t(code);
  };
  for (int axis = 0; axis < 3; ++axis)
  {
    // Written as a negated test so that a NaN coordinate is refused too.
    if (!(point[axis] >= boxMin[axis] && point[axis] <= boxMax[axis]))
      return -1;
  }
  Vector3f lo = boxMin;
  Vector3f hi = boxMax;
  uint32_t node = 0;
  int depth = 0;
  for (; depth < kNodeCodeTreeMaxDepth; ++depth)
  {
    const uint32_t code = GetCode(node);
    record(lo, hi, node, depth, code);
    if (code == kNodeCodeLeaf)
      break;
    float split;
    bool lower;
    if (splitValues != nullptr)
    {
      split = -splitValues[node];
      // The stored value is the negated position: -3 splits at 3. A point on the plane goes low
      // here but high in the midpoint case.
      lower = point[code] + splitValues[node] <= 0.0f;
    }
    else
    {
      split = (lo[code] + hi[code]) * 0.5f;
      lower = point[code] < split;
    }
    // Each inner node adds two children in breadth-first order, so the inner node of rank r has
    // children 2r - 1 and 2r; the root has 1 and 2. Rank is taken before node changes.
    const uint32_t rank = Rank(node);
    if (lower)
    {
      hi[code] = split;
      node = 2 * rank - 1;
    }
    else
    {
      lo[code] = split;
      node = 2 * rank;
    }
  }
  if (depth == kNodeCodeTreeMaxDepth)
    record(lo, hi, node, depth, GetCode(node));
  return int32_t(node);
}

int32_t NodeCodeTree::FindLeaf(const Vector3f& boxMin, const Vector3f& boxMax, const Vector3f& point,
                               const float* splitValues, NodeDescentEntry* path) const
{
  const int32_t node = FindLeafNode(boxMin, boxMax, point, splitValues, path);
  return node < 0 ? -1 : int32_t(GetLeafIndex(uint32_t(node)));
}

void NodeCodeTree::BuildDirectory(const uint32_t* codeWords, uint32_t nodeCount, uint32_t* directory)
{
  uint32_t* level1 = directory;
  uint32_t* level2 = level1 + GetLevel1WordCount(nodeCount);
  uint32_t* level3 = level2 + GetLevel2WordCount(nodeCount);
  // Levels 2 and 3 pack several entries into a word with OR and so must start at 0; level 1
  // entries are assigned whole.
  for (uint32_t i = 0; i < GetLevel2WordCount(nodeCount); ++i)
    level2[i] = 0;
  for (uint32_t i = 0; i < GetLevel3WordCount(nodeCount); ++i)
    level3[i] = 0;
  uint32_t total = 0;
  uint32_t at65536 = 0;
  uint32_t at256 = 0;
  // Boundaries fall after whole code words: node 16·w is the first of word w.
  for (uint32_t word = 0; word * 16 < nodeCount; ++word)
  {
    total += InnerCodesInWord(codeWords[word], nodeCount - word * 16 >= 16 ? 16 : nodeCount - word * 16);
    const uint32_t boundary = (word + 1) * 16;
    // A boundary equal to nodeCount is still stored, because Rank of the last node asks for it.
    if (boundary > nodeCount)
      break;
    if (boundary % 65536 == 0)
    {
      level1[boundary / 65536 - 1] = total;
      at65536 = at256 = total;
    }
    else if (boundary % 256 == 0)
    {
      const uint32_t entry = boundary / 256 - boundary / 65536 - 1;
      level2[entry / 2] |= (total - at65536) << (16 * (entry % 2));
      at256 = total;
    }
    else
    {
      const uint32_t entry = boundary / 16 - boundary / 256 - 1;
      level3[entry / 4] |= (total - at256) << (8 * (entry % 4));
    }
  }
}
