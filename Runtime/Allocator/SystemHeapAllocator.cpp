/*
 * Takes memory from malloc or posix_memalign and records each pointer with its size and alignment
 * in a chained hash table keyed by address. Allocate inserts a node, Deallocate unlinks it before
 * freeing both node and memory, and Reallocate looks up the old size before moving the contents.
 * One mutex guards the table; Slot, Find, Insert, Remove and Grow do not take it, so their callers
 * must hold it.
 */
#include "Runtime/Allocator/SystemHeapAllocator.h"
#include "Runtime/Utilities/LogAssert.h"
#include <cstdlib>
#include <cstring>

namespace
{
constexpr size_t kSmallAlignment = 16;   // what malloc guarantees here
}

SystemHeapAllocator::SystemHeapAllocator(const char* name) : BaseAllocator(name) {}

SystemHeapAllocator::~SystemHeapAllocator()
{
  // Only the table and its nodes are freed here, not the blocks they describe.
  size_t buckets = m_Buckets ? size_t(1) << m_BucketCountLog2 : 0;
  for (size_t i = 0; i < buckets; ++i)
  {
    for (Node* n = m_Buckets[i]; n != nullptr;)
    {
      Node* next = n->next;
      free(n);
      n = next;
    }
  }
  free(m_Buckets);
}

SystemHeapAllocator::Node** SystemHeapAllocator::Slot(const void* p) const
{
  // The low four address bits are dropped because blocks are 16-aligned, and the index comes from
  // the top bits of the product. With 1024 buckets the shift is 54. The table must exist, as a
  // log2 of 0 would shift by 64.
  uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(p)) >> 4) * 0x9E3779B97F4A7C15ull;
  return &m_Buckets[h >> (64 - m_BucketCountLog2)];
}

SystemHeapAllocator::Node* SystemHeapAllocator::Find(const void* p) const
{
  if (m_Buckets == nullptr)
    return nullptr;
  for (Node* n = *Slot(p); n != nullptr; n = n->next)
  {
    if (n->Holds(p))
      return n;
  }
  return nullptr;
}

void SystemHeapAllocator::Grow()
{
  size_t newLog2 = m_Buckets ? m_BucketCountLog2 + 1 : 10;
  Node** buckets = static_cast<Node**>(calloc(size_t(1) << newLog2, sizeof(Node*)));
  if (buckets == nullptr)
    return;   // keep the current table; chains just get longer
  Node** old = m_Buckets;
  size_t oldCount = old ? size_t(1) << m_BucketCountLog2 : 0;
  // Slot reads both members, so they must describe the new table before any node is rehashed.
  m_Buckets = buckets;
  m_BucketCountLog2 = newLog2;
  for (size_t i = 0; i < oldCount; ++i)
  {
    for (Node* n = old[i]; n != nullptr;)
    {
      Node* next = n->next;
      Node** slot = Slot(n->Ptr());
      n->next = *slot;
      *slot = n;
      n = next;
    }
  }
  free(old);
}

bool SystemHeapAllocator::Insert(void* p, size_t size, size_t alignment)
{
  // Growing at one node per bucket keeps chains short: the table starts at 1024 buckets and
  // doubles when the 1025th node arrives.
  if (m_Buckets == nullptr || m_Count >= (size_t(1) << m_BucketCountLog2))
    Grow();
  Node* n = static_cast<Node*>(malloc(sizeof(Node)));
  // A failed Grow matters only when there is no table at all. Freeing a null node does nothing.
  if (n == nullptr || m_Buckets == nullptr)
  {
    free(n);
    return false;
  }
  Node** slot = Slot(p);
  n->next = *slot;
  n->hiddenPtr = ~reinterpret_cast<uintptr_t>(p);
  n->size = size;
  n->alignment = alignment;
  *slot = n;
  ++m_Count;
  return true;
}

SystemHeapAllocator::Node* SystemHeapAllocator::Remove(const void* p)
{
  if (m_Buckets == nullptr)
    return nullptr;
  // link addresses the pointer that leads to the node, so the head of a chain is unlinked like any
  // other node. The caller then owns the node.
  for (Node** link = Slot(p); *link != nullptr; link = &(*link)->next)
  {
    if ((*link)->Holds(p))
    {
      Node* n = *link;
      *link = n->next;
      --m_Count;
      return n;
    }
  }
  return nullptr;
}

void* SystemHeapAllocator::Allocate(size_t size, size_t alignment)
{
  if (size == 0 || !IsPowerOfTwo(alignment))
    return nullptr;
  void* p = nullptr;
  if (alignment <= kSmallAlignment)
    p = malloc(size);
  else if (posix_memalign(&p, alignment, size) != 0)
    p = nullptr;
  if (p == nullptr)
    return nullptr;
  Mutex::AutoLock lock(m_Lock);
  // A block without a node could not be found again by Deallocate, so it is given back at once.
  if (!Insert(p, size, alignment))
  {
    free(p);
    return nullptr;
  }
  RegisterAllocation(size, 0);
  return p;
}

void* SystemHeapAllocator::Reallocate(void* p, size_t size, size_t alignment)
{
  void* trivial;
  if (ReallocateEdgeCase(p, size, alignment, &trivial))
    return trivial;
  size_t oldSize;
  {
    Mutex::AutoLock lock(m_Lock);
    Node* n = Find(p);
    if (n == nullptr)
      oldSize = 0;
    else
      oldSize = n->size;
  }
  // Zero can only mean that the pointer is unknown, since Allocate refuses empty requests.
  if (oldSize == 0)
  {
    LogMessage("Could not find reallocpointer in LargeAllocationlist", 0, __FILE__, __LINE__, kLogModeError);
    return nullptr;
  }
  return MoveToNewAllocation(p, oldSize, size, alignment);
}

void SystemHeapAllocator::Deallocate(void* p)
{
  if (p == nullptr)
    return;
  Node* n;
  {
    Mutex::AutoLock lock(m_Lock);
    // The node must go before the memory is freed: afterwards another thread may receive the same
    // address and insert it.
    n = Remove(p);
    if (n != nullptr)
      RegisterDeallocation(n->size, 0);
  }
  if (n == nullptr)
  {
    LogMessage("Could not find reallocpointer in LargeAllocationlist", 0, __FILE__, __LINE__, kLogModeError);
    return;
  }
  free(n);
  free(p);
}

bool SystemHeapAllocator::Contains(const void* p)
{
  Mutex::AutoLock lock(m_Lock);
  return Find(p) != nullptr;
}

size_t SystemHeapAllocator::GetPtrSize(const void* p) const
{
  Mutex::AutoLock lock(m_Lock);
  Node* n = Find(p);
  return n ? n->size : 0;
}

bool SystemHeapAllocator::CheckIntegrity()
{
  Mutex::AutoLock lock(m_Lock);
  size_t count = 0, bytes = 0;
  size_t buckets = m_Buckets ? size_t(1) << m_BucketCountLog2 : 0;
  for (size_t i = 0; i < buckets; ++i)
  {
    for (Node* n = m_Buckets[i]; n != nullptr; n = n->next)
    {
      ++count;
      bytes += n->size;
    }
  }
  // The table is compared with its own counter and with the base class statistics, which change
  // under the same lock.
  return count == m_Count && count == GetNumberOfAllocations() && bytes == GetAllocatedMemorySize();
}
