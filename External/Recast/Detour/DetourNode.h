#pragma once
// Search nodes of the navigation queries. dtNodePool gives each visited
// polygon one node, found again through a small hash table; dtNodeQueue is
// the open list, a min-heap on the node's total. Both are sized once when a
// query is initialised and only cleared between searches: nothing allocates
// during a search. Node indexes are 16-bit, so a pool holds at most 65535
// nodes and a bigger one is refused.

#include <cstdint>
#include "External/Recast/Detour/DetourNavMesh.h"

namespace BrimoDetour
{

enum dtNodeFlags
{
  DT_NODE_OPEN = 1,
  DT_NODE_CLOSED = 2
};

typedef uint16_t dtNodeIndex;
inline constexpr dtNodeIndex DT_NULL_IDX = 0xffff;
inline constexpr int DT_MAX_POOL_NODES = 65535;

struct dtNode
{
  float pos[3];          // where the search enters the polygon (or a tag in pos[0])
  float cost;            // from the start
  float total;           // cost plus heuristic: the heap key
  float heuristic;       // the path search's estimate, kept once computed
  uint32_t pidx : 30;    // parent's 1-based node index, 0 for none
  uint32_t flags : 2;    // dtNodeFlags
  dtPolyRef id;
};

class dtNodePool
{
public:
  dtNodePool() = default;
  ~dtNodePool();
  dtNodePool(const dtNodePool&) = delete;
  dtNodePool& operator=(const dtNodePool&) = delete;

  // False (and an empty pool) for a capacity outside 1..65535, a hash size
  // that is not a power of two, or no memory.
  bool create(int maxNodes, int hashSize);
  void clear();

  dtNode* findNode(dtPolyRef id) const;
  // The node of id, a fresh one when it has none, null when the pool is full.
  dtNode* getNode(dtPolyRef id);

  uint32_t getNodeIdx(const dtNode* node) const { return node != nullptr ? uint32_t(node - m_nodes) + 1 : 0; }
  dtNode* getNodeAtIdx(uint32_t idx) const
  {
    return idx != 0 && idx <= uint32_t(m_nodeCount) ? &m_nodes[idx - 1] : nullptr;
  }

  int getMaxNodes() const { return m_maxNodes; }
  int getHashSize() const { return m_hashSize; }
  int getNodeCount() const { return m_nodeCount; }

private:
  void destroy();

  dtNode* m_nodes = nullptr;
  dtNodeIndex* m_first = nullptr;
  dtNodeIndex* m_next = nullptr;
  int m_maxNodes = 0;
  int m_hashSize = 0;
  int m_nodeCount = 0;
};

class dtNodeQueue
{
public:
  dtNodeQueue() = default;
  ~dtNodeQueue();
  dtNodeQueue(const dtNodeQueue&) = delete;
  dtNodeQueue& operator=(const dtNodeQueue&) = delete;

  // False (and an empty queue) for a capacity below 1 or no memory.
  bool create(int capacity);
  void clear() { m_size = 0; }

  dtNode* top() const { return m_heap[0]; }
  bool empty() const { return m_size == 0; }
  int getCapacity() const { return m_capacity; }

  // A push past the capacity is dropped (the pool never holds more nodes).
  void push(dtNode* node);
  dtNode* pop();
  // Moves a node whose total went down towards the top; ignores one not held.
  void modify(dtNode* node);

private:
  void bubbleUp(int i, dtNode* node);
  void trickleDown(int i, dtNode* node);

  dtNode** m_heap = nullptr;
  int m_capacity = 0;
  int m_size = 0;
};

uint32_t dtHashRef(dtPolyRef a);

// One step of the edge and sweep searches: opens the node of ref with the
// given total, parent and tag, or improves it when it is open with a larger
// total. A full pool drops the step quietly.
void dtAddOrImproveNode(dtNodePool& pool, dtNodeQueue& queue, dtPolyRef ref, float total, uint32_t parentIdx, float tag);

} // namespace BrimoDetour
