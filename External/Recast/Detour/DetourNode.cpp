/*
 * Keeps the bookkeeping of a graph search: a fixed array of nodes found by polygon reference
 * through hash chains, and a binary heap that yields the node with the lowest total first.
 * dtAddOrImproveNode ties them together, taking a node from the pool and then pushing or raising
 * it in the heap. The heap stores pointers into the pool's array, so both must be cleared together
 * between searches.
 */
#include "External/Recast/Detour/DetourNode.h"

#include <cstring>

namespace BrimoDetour
{

// Folds high bits down into the low ones, because the pool keeps only the low bits as the bucket
// number.
uint32_t dtHashRef(dtPolyRef a)
{
  a = ~(a * 0x7fffu);
  a ^= a >> 10;
  a *= 9u;
  a ^= a >> 6;
  a += ~(a << 11);
  a ^= a >> 16;
  return a;
}

dtNodePool::~dtNodePool()
{
  destroy();
}

void dtNodePool::destroy()
{
  dtFree(m_nodes, DT_ALLOC_PERM);
  dtFree(m_first, DT_ALLOC_PERM);
  dtFree(m_next, DT_ALLOC_PERM);
  m_nodes = nullptr;
  m_first = nullptr;
  m_next = nullptr;
  m_maxNodes = 0;
  m_hashSize = 0;
  m_nodeCount = 0;
}

bool dtNodePool::create(int maxNodes, int hashSize)
{
  destroy();
  // The bucket is picked with a mask of hashSize - 1, which reaches every bucket only for a power
  // of two.
  if (maxNodes < 1 || maxNodes > DT_MAX_POOL_NODES || hashSize < 1 || (hashSize & (hashSize - 1)) != 0)
    return false;
  m_nodes = static_cast<dtNode*>(dtAlloc(sizeof(dtNode) * size_t(maxNodes), DT_ALLOC_PERM));
  m_next = static_cast<dtNodeIndex*>(dtAlloc(sizeof(dtNodeIndex) * size_t(maxNodes), DT_ALLOC_PERM));
  m_first = static_cast<dtNodeIndex*>(dtAlloc(sizeof(dtNodeIndex) * size_t(hashSize), DT_ALLOC_PERM));
  if (m_nodes == nullptr || m_next == nullptr || m_first == nullptr)
  {
    destroy();
    return false;
  }
  m_maxNodes = maxNodes;
  m_hashSize = hashSize;
  memset(m_first, 0xff, sizeof(dtNodeIndex) * size_t(hashSize));
  memset(m_next, 0xff, sizeof(dtNodeIndex) * size_t(maxNodes));
  return true;
}

void dtNodePool::clear()
{
  // m_next may stay stale: getNode rewrites an entry before its node can be reached from a bucket.
  if (m_first != nullptr)
    memset(m_first, 0xff, sizeof(dtNodeIndex) * size_t(m_hashSize));
  m_nodeCount = 0;
}

dtNode* dtNodePool::findNode(dtPolyRef id) const
{
  if (m_first == nullptr)
    return nullptr;
  for (dtNodeIndex i = m_first[dtHashRef(id) & uint32_t(m_hashSize - 1)]; i != DT_NULL_IDX; i = m_next[i])
  {
    if (m_nodes[i].id == id)
      return &m_nodes[i];
  }
  return nullptr;
}

// A known reference returns its node with the search state untouched; a full pool gives null.
dtNode* dtNodePool::getNode(dtPolyRef id)
{
  if (m_first == nullptr)
    return nullptr;
  const uint32_t bucket = dtHashRef(id) & uint32_t(m_hashSize - 1);
  for (dtNodeIndex i = m_first[bucket]; i != DT_NULL_IDX; i = m_next[i])
  {
    if (m_nodes[i].id == id)
      return &m_nodes[i];
  }
  if (m_nodeCount >= m_maxNodes)
    return nullptr;

  const dtNodeIndex i = dtNodeIndex(m_nodeCount++);
  dtNode* node = &m_nodes[i];
  node->pidx = 0;
  node->flags = 0;
  node->cost = 0;
  node->total = 0;
  node->heuristic = 0;
  node->id = id;
  m_next[i] = m_first[bucket];
  m_first[bucket] = i;
  return node;
}

dtNodeQueue::~dtNodeQueue()
{
  dtFree(m_heap, DT_ALLOC_PERM);
}

bool dtNodeQueue::create(int capacity)
{
  dtFree(m_heap, DT_ALLOC_PERM);
  m_heap = nullptr;
  m_capacity = 0;
  m_size = 0;
  if (capacity < 1 || capacity > DT_MAX_POOL_NODES)
    return false;
  // push refuses only when m_size exceeds the capacity, so the extra slot is needed: with capacity
  // 4, a fifth push writes m_heap[4].
  m_heap = static_cast<dtNode**>(dtAlloc(sizeof(dtNode*) * size_t(capacity + 1), DT_ALLOC_PERM));
  if (m_heap == nullptr)
    return false;
  m_capacity = capacity;
  return true;
}

void dtNodeQueue::bubbleUp(int i, dtNode* node)
{
  while (i > 0)
  {
    const int parent = (i - 1) / 2;
    // Strict: of two equal totals the one already higher stays above.
    if (!(node->total < m_heap[parent]->total))
      break;
    m_heap[i] = m_heap[parent];
    i = parent;
  }
  m_heap[i] = node;
}

void dtNodeQueue::trickleDown(int i, dtNode* node)
{
  int child = 2 * i + 1;
  while (child < m_size)
  {
    if (child + 1 < m_size && m_heap[child + 1]->total < m_heap[child]->total)
      ++child;
    m_heap[i] = m_heap[child];
    i = child;
    child = 2 * i + 1;
  }
  // The hole sank to a leaf without comparing node, so node may have to climb again. Popping from
  // totals 1, 3, 2, 5 lifts 2 to the root and leaves 5 below it.
  bubbleUp(i, node);
}

void dtNodeQueue::push(dtNode* node)
{
  if (m_size > m_capacity)
    return;
  ++m_size;
  bubbleUp(m_size - 1, node);
}

dtNode* dtNodeQueue::pop()
{
  if (m_size == 0)
    return nullptr;
  dtNode* result = m_heap[0];
  --m_size;
  trickleDown(0, m_heap[m_size]);
  return result;
}

// Only moves a node up, so its total may only have been lowered.
void dtNodeQueue::modify(dtNode* node)
{
  for (int i = 0; i < m_size; ++i)
  {
    if (m_heap[i] == node)
    {
      bubbleUp(i, node);
      return;
    }
  }
}

void dtAddOrImproveNode(dtNodePool& pool, dtNodeQueue& queue, dtPolyRef ref, float total, uint32_t parentIdx, float tag)
{
  dtNode* node = pool.findNode(ref);
  if (node != nullptr)
  {
    // Closed nodes are final, and an equal total keeps the earlier parent.
    if ((node->flags & DT_NODE_CLOSED) != 0 || !(total < node->total))
      return;
    node->total = total;
    node->pidx = parentIdx;
    node->pos[0] = tag;
    queue.modify(node);
    return;
  }
  node = pool.getNode(ref);
  // With the pool full the candidate is dropped and the search goes on without it.
  if (node == nullptr)
    return;
  node->total = total;
  node->pidx = parentIdx;
  node->flags = DT_NODE_OPEN;
  node->pos[0] = tag;
  queue.push(node);
}

} // namespace BrimoDetour
