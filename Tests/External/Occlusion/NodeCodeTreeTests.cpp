#include <gtest/gtest.h>
#include <random>
#include "External/Occlusion/NodeCodeTree.h"
#include "Tests/Support/OcclusionDataBuilder.h"

namespace
{
NodeCodeTree TreeOver(const std::vector<uint32_t>& chunk, uint32_t nodeCount)
{
  return NodeCodeTree(reinterpret_cast<const uint8_t*>(chunk.data()), nodeCount);
}

uint32_t CountInner(const std::vector<uint32_t>& codes, uint32_t node)
{
  uint32_t inner = 0;
  for (uint32_t k = 0; k <= node; ++k)
    inner += codes[k] != 3 ? 1 : 0;
  return inner;
}
} // namespace

TEST(NodeCodeTree, ChunkOf33NodesHasTheStoredLayout)
{
  // Nodes 0-15 inner on x, 16-31 leaves, 32 inner on y: three code words and
  // one level-3 word holding the counts at nodes 16 (16) and 32 (16).
  std::vector<uint32_t> codes(33, 3);
  for (uint32_t k = 0; k < 16; ++k)
    codes[k] = 0;
  codes[32] = 1;
  const std::vector<uint32_t> expected = {0x00000000u, 0xFFFFFFFFu, 0x00000001u, 0x00001010u};
  EXPECT_EQ(expected, BuildNodeCodeChunk(codes));
  std::vector<uint32_t> directory(1);
  NodeCodeTree::BuildDirectory(expected.data(), 33, directory.data());
  EXPECT_EQ(0x1010u, directory[0]);

  const NodeCodeTree tree = TreeOver(expected, 33);
  EXPECT_EQ(0u, tree.GetCode(15));
  EXPECT_EQ(3u, tree.GetCode(16));
  EXPECT_EQ(1u, tree.GetCode(32));
  EXPECT_EQ(1u, tree.Rank(0));
  EXPECT_EQ(16u, tree.Rank(15));
  EXPECT_EQ(16u, tree.Rank(20));
  EXPECT_EQ(16u, tree.Rank(31));
  EXPECT_EQ(17u, tree.Rank(32));
  EXPECT_EQ(2u * 17 - 1, tree.GetFirstChild(32));
  EXPECT_EQ(4u, tree.GetLeafIndex(20));
}

TEST(NodeCodeTree, RankAtEveryDirectoryLevelMatchesACount)
{
  const uint32_t nodeCount = 65536 * 2 + 300;
  std::mt19937 random(7);
  std::vector<uint32_t> codes(nodeCount);
  for (uint32_t& code : codes)
    code = random() % 4;
  std::vector<uint32_t> chunk = BuildNodeCodeChunk(codes);
  ASSERT_EQ(NodeCodeTree::GetChunkWordCount(nodeCount), chunk.size());
  // The engine's directory writer and the fixture's agree word for word.
  std::vector<uint32_t> directory(chunk.size() - NodeCodeTree::GetCodeWordCount(nodeCount));
  NodeCodeTree::BuildDirectory(chunk.data(), nodeCount, directory.data());
  EXPECT_TRUE(std::equal(directory.begin(), directory.end(), chunk.begin() + NodeCodeTree::GetCodeWordCount(nodeCount)));

  const NodeCodeTree tree = TreeOver(chunk, nodeCount);
  for (uint32_t node = 0; node < nodeCount; node += (node < 1024 ? 1 : 97))
    ASSERT_EQ(CountInner(codes, node), tree.Rank(node)) << "node " << node;
  for (uint32_t node : {15u, 255u, 4095u, 65535u, 65536u + 255, 131071u, nodeCount - 1})
    EXPECT_EQ(CountInner(codes, node), tree.Rank(node)) << "node " << node;

  // At a boundary the count comes from the directory alone: the code word
  // after it (nodes 16, 256, 65,536 on) is not read.
  for (uint32_t boundary : {16u, 256u, 65536u})
  {
    const uint32_t expected = CountInner(codes, boundary - 1);
    chunk[boundary / 16] ^= 0x55555555u;
    EXPECT_EQ(expected, TreeOver(chunk, nodeCount).Rank(boundary - 1)) << "boundary " << boundary;
    chunk[boundary / 16] ^= 0x55555555u;
  }
}

TEST(NodeCodeTree, DescentByMidpointsAndBySplitValues)
{
  const Vector3f lo(0, 0, 0), hi(4, 2, 2);
  // A single leaf holds every point of the box.
  const std::vector<uint32_t> single = BuildNodeCodeChunk({3});
  for (const Vector3f& p : {lo, hi, Vector3f(1, 1, 1)})
    EXPECT_EQ(0, TreeOver(single, 1).FindLeaf(lo, hi, p, nullptr));
  EXPECT_EQ(-1, TreeOver(single, 1).FindLeaf(lo, hi, Vector3f(4.5f, 1, 1), nullptr));

  // Root splits x, its lower child (node 1) splits y; in breadth-first order
  // the leaves are node 2 (x >= 2), node 3 (x < 2, y < 1), node 4 (x < 2, y >= 1).
  const std::vector<uint32_t> chunk = BuildNodeCodeChunk({0, 1, 3, 3, 3});
  const NodeCodeTree tree = TreeOver(chunk, 5);
  EXPECT_EQ(0, tree.FindLeaf(lo, hi, Vector3f(2, 0, 0), nullptr)); // on the midpoint: upper side
  EXPECT_EQ(1, tree.FindLeaf(lo, hi, Vector3f(1.9f, 0.5f, 0), nullptr));
  EXPECT_EQ(2, tree.FindLeaf(lo, hi, Vector3f(0, 1, 0), nullptr));
  // Explicit values are negated positions; a point on the plane goes low.
  const float splits[5] = {-3.0f, -0.5f, 0, 0, 0};
  EXPECT_EQ(1, tree.FindLeaf(lo, hi, Vector3f(3, 0.5f, 0), splits));
  EXPECT_EQ(0, tree.FindLeaf(lo, hi, Vector3f(3.1f, 0.5f, 0), splits));
  EXPECT_EQ(2, tree.FindLeaf(lo, hi, Vector3f(1, 0.6f, 0), splits));
}
