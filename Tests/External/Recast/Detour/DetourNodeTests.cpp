/*
 * Exercises the two stores a path search works on: a fixed pool that gives each polygon reference
 * one node, and a heap that orders open nodes by their total. The queue holds pointers to nodes
 * owned by the pool, so the pool must outlive their use and be cleared just when the queue is
 * empty. dtAddOrImproveNode ties both together, and the last test follows one node through it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>
#include "External/Recast/Detour/DetourNode.h"

using namespace BrimoDetour;

namespace
{
// A pool of 65535 nodes is the largest accepted, one short of the 65536 values of a 16-bit index.
TEST(DetourNodePool, RefusesSizesItsIndexesCannotHold)
{
  dtNodePool pool;
  EXPECT_FALSE(pool.create(65536, 1024));
  EXPECT_FALSE(pool.create(0, 1));
  EXPECT_FALSE(pool.create(16, 3));   // hash size must be a power of two
  // After a refused create the pool acts as a full one and hands out nothing.
  EXPECT_EQ(pool.getNode(1), nullptr);
  EXPECT_TRUE(pool.create(65535, 16384));
  dtNodeQueue queue;
  EXPECT_FALSE(queue.create(0));
  EXPECT_TRUE(queue.create(1));
}

TEST(DetourNodePool, FullPoolRefusesAndKeepsWhatItHas)
{
  dtNodePool pool;
  ASSERT_TRUE(pool.create(3, 2));   // fewer buckets than nodes: chains are walked
  dtNode* a = pool.getNode(10);
  dtNode* b = pool.getNode(20);
  dtNode* c = pool.getNode(30);
  ASSERT_TRUE(a && b && c);
  // Serves as a mark: a second getNode for reference 10 must not reset it.
  a->cost = 5;

  EXPECT_EQ(pool.getNode(40), nullptr);
  EXPECT_EQ(pool.getNodeCount(), 3);
  EXPECT_EQ(pool.findNode(40), nullptr);
  EXPECT_EQ(pool.findNode(10), a);
  EXPECT_EQ(pool.findNode(20), b);
  EXPECT_EQ(pool.findNode(30), c);
  EXPECT_EQ(pool.getNode(10), a);   // an existing node is still handed out, unchanged
  EXPECT_EQ(a->cost, 5);

  // Indexes start at 1 and 0 stands for no node, so three nodes occupy 1 to 3 and index 4 is out
  // of range.
  EXPECT_EQ(pool.getNodeAtIdx(0), nullptr);
  EXPECT_EQ(pool.getNodeIdx(a), 1u);
  EXPECT_EQ(pool.getNodeIdx(nullptr), 0u);
  EXPECT_EQ(pool.getNodeAtIdx(pool.getNodeIdx(c)), c);
  EXPECT_EQ(pool.getNodeAtIdx(4), nullptr);

  pool.clear();
  for (dtPolyRef ref : { 10u, 20u, 30u })
    EXPECT_EQ(pool.findNode(ref), nullptr) << ref;
  EXPECT_EQ(pool.getNodeAtIdx(1), nullptr);
  // A node taken after clear must carry nothing over from earlier use.
  dtNode* fresh = pool.getNode(40);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->id, 40u);
  EXPECT_EQ(fresh->flags, 0u);
  EXPECT_EQ(fresh->total, 0);
}

TEST(DetourNodeQueue, PopsInTotalOrderAndKeepsEqualTotalsInHeapOrder)
{
  dtNodePool pool;
  ASSERT_TRUE(pool.create(64, 16));
  dtNodeQueue queue;
  ASSERT_TRUE(queue.create(64));

  // Equal totals: the node already at the top stays there.
  dtNode* first = pool.getNode(1);
  dtNode* second = pool.getNode(2);
  first->total = second->total = 4;
  queue.push(first);
  queue.push(second);
  EXPECT_EQ(queue.top(), first);
  EXPECT_EQ(queue.pop(), first);
  EXPECT_EQ(queue.pop(), second);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.pop(), nullptr);

  // The fixed seed repeats the same totals on each run.
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> totals(0, 100);
  // References 1 and 2 were used above and must start as new nodes.
  pool.clear();
  std::vector<dtNode*> nodes;
  for (dtPolyRef ref = 1; ref <= 40; ++ref)
  {
    dtNode* node = pool.getNode(ref);
    node->total = totals(rng);
    nodes.push_back(node);
    queue.push(node);
  }
  // Lowered totals move up through modify; a node outside the heap is ignored.
  nodes[17]->total = -1;
  queue.modify(nodes[17]);
  // Had this node entered the heap, -5 would be in front and the count would be 41.
  dtNode* outside = pool.getNode(99);
  outside->total = -5;
  queue.modify(outside);

  std::vector<float> popped;
  while (!queue.empty())
    popped.push_back(queue.pop()->total);
  ASSERT_EQ(popped.size(), 40u);
  EXPECT_EQ(popped.front(), -1);
  EXPECT_TRUE(std::is_sorted(popped.begin(), popped.end()));
}

TEST(DetourNodeQueue, AddOrImproveNode)
{
  dtNodePool pool;
  ASSERT_TRUE(pool.create(2, 2));
  dtNodeQueue queue;
  ASSERT_TRUE(queue.create(2));

  // After the reference come the total, the parent index and the x position, as the checks below
  // show.
  dtAddOrImproveNode(pool, queue, 7, 10, 0, 3);
  dtNode* node = pool.findNode(7);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->flags, unsigned(DT_NODE_OPEN));
  EXPECT_EQ(node->pos[0], 3);

  dtAddOrImproveNode(pool, queue, 7, 12, 1, 4);   // not better: kept
  EXPECT_EQ(node->total, 10);
  EXPECT_EQ(node->pos[0], 3);
  dtAddOrImproveNode(pool, queue, 7, 6, 1, 4);    // better: improved in place
  EXPECT_EQ(node->total, 6);
  EXPECT_EQ(node->pidx, 1u);
  EXPECT_EQ(node->pos[0], 4);

  // Set by hand, as no search runs here. A total of 1 would beat 6, so just the flag can hold it
  // back.
  node->flags = DT_NODE_CLOSED;
  dtAddOrImproveNode(pool, queue, 7, 1, 0, 5);    // closed: left alone
  EXPECT_EQ(node->total, 6);

  // This takes the second and last node of the pool.
  dtAddOrImproveNode(pool, queue, 8, 1, 0, 0);
  dtAddOrImproveNode(pool, queue, 9, 1, 0, 0);    // pool full: dropped quietly
  EXPECT_EQ(pool.findNode(9), nullptr);
  EXPECT_EQ(pool.getNodeCount(), 2);
}
}
