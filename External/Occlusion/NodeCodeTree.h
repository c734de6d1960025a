#pragma once
// NodeCodeTree: a binary space-partitioning tree stored as 2-bit node codes in
// breadth-first order (0, 1, 2 = inner node split across x, y, z; 3 = leaf),
// followed by a three-level rank directory, so that a node's children and a
// leaf's index come from counting inner nodes instead of from stored links.
//
// The reader trusts its chunk: loading checks the directory against the codes
// and the shape of the tree before any reader sees a block.

#include <cstdint>
#include "Runtime/Math/Vector3.h"

enum { kNodeCodeLeaf = 3, kNodeCodeTreeMaxDepth = 40 };

// One step of a descent as the queries keep it on their arena stack: the box
// of the node entered, the node, the depth and the node's code (32 bytes).
struct NodeDescentEntry
{
  float boxMin[3];
  uint32_t node;
  float boxMax[3];
  uint8_t depth;
  uint8_t code;
  uint8_t padding[2];
};
static_assert(sizeof(NodeDescentEntry) == 32);

class NodeCodeTree
{
public:
  NodeCodeTree() = default;
  NodeCodeTree(const uint8_t* chunk, uint32_t nodeCount) : m_Chunk(chunk), m_NodeCount(nodeCount) {}

  bool IsPresent() const { return m_Chunk != nullptr && m_NodeCount != 0; }
  uint32_t GetNodeCount() const { return m_NodeCount; }

  uint32_t GetCode(uint32_t node) const;
  bool IsLeaf(uint32_t node) const { return GetCode(node) == kNodeCodeLeaf; }
  // Inner nodes among nodes 0..node.
  uint32_t Rank(uint32_t node) const;
  uint32_t GetFirstChild(uint32_t node) const { return 2 * Rank(node) - 1; }
  uint32_t GetSecondChild(uint32_t node) const { return 2 * Rank(node); }
  uint32_t GetLeafIndex(uint32_t node) const { return node - Rank(node); }

  // The leaf index of the leaf holding point, descending from the box
  // [boxMin, boxMax]; -1 when the point lies outside the box. Without split
  // values each node splits its box at the midpoint; with them (one float per
  // node, the negated split position) a point goes low when p + value <= 0.
  int32_t FindLeaf(const Vector3f& boxMin, const Vector3f& boxMax, const Vector3f& point, const float* splitValues,
                   NodeDescentEntry* path = nullptr) const;
  // The same, returning the node reached instead of its leaf index. With a
  // path (room for kNodeCodeTreeMaxDepth + 1 entries), each node entered is
  // recorded there, the root first.
  int32_t FindLeafNode(const Vector3f& boxMin, const Vector3f& boxMax, const Vector3f& point, const float* splitValues,
                       NodeDescentEntry* path = nullptr) const;

  // Stored sizes for a tree of nodeCount nodes, in 32-bit words.
  static uint32_t GetCodeWordCount(uint32_t nodeCount) { return uint32_t((uint64_t(nodeCount) * 2 + 31) / 32); }
  static uint32_t GetLevel1WordCount(uint32_t nodeCount) { return nodeCount / 65536; }
  static uint32_t GetLevel2WordCount(uint32_t nodeCount) { return (nodeCount / 256 - nodeCount / 65536 + 1) / 2; }
  static uint32_t GetLevel3WordCount(uint32_t nodeCount) { return (nodeCount / 16 - nodeCount / 256 + 3) / 4; }
  static uint64_t GetChunkWordCount(uint32_t nodeCount)
  {
    return uint64_t(GetCodeWordCount(nodeCount)) + GetLevel1WordCount(nodeCount) + GetLevel2WordCount(nodeCount) +
           GetLevel3WordCount(nodeCount);
  }

  // The directory words for the codes of nodeCount nodes (codeWords holds
  // GetCodeWordCount words), written to directory
  // (GetChunkWordCount - GetCodeWordCount words): what a writer stores and
  // what loading compares a stored directory with.
  static void BuildDirectory(const uint32_t* codeWords, uint32_t nodeCount, uint32_t* directory);

private:
  const uint8_t* m_Chunk = nullptr;
  uint32_t m_NodeCount = 0;
};
