/*
 * Hands each allocator a sequential identifier and supplies the steps a Reallocate override builds
 * on: edge cases first, then allocate, copy and release.
 */
#include "Runtime/Allocator/BaseAllocator.h"
#include <cstring>

namespace
{
// Identifiers start at 16; the ids below are kept free for special meanings.
std::atomic<int32_t> g_NextAllocatorIdentifier{16};
}

BaseAllocator::BaseAllocator(const char* name)
  : m_Name(name), m_AllocatorIdentifier(g_NextAllocatorIdentifier.fetch_add(1, std::memory_order_relaxed))
{
}

void* BaseAllocator::Reallocate(void*, size_t, size_t)
{
  return nullptr;
}

bool BaseAllocator::ReallocateEdgeCase(void* p, size_t size, size_t alignment, void** result)
{
  // Tested before the size, so null with size 0 goes to Allocate, not Deallocate.
  if (p == nullptr)
  {
    *result = Allocate(size, alignment);
    return true;
  }
  if (size == 0)
  {
    Deallocate(p);
    *result = nullptr;
    return true;
  }
  // *result stays unwritten here.
  return false;
}

void* BaseAllocator::MoveToNewAllocation(void* p, size_t oldSize, size_t size, size_t alignment)
{
  void* fresh = Allocate(size, alignment);
  if (fresh == nullptr)
    return nullptr;
  // Growing 100 bytes to 150 copies 100; shrinking to 40 copies 40.
  memcpy(fresh, p, oldSize < size ? oldSize : size);
  Deallocate(p);
  return fresh;
}
