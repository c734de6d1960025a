#pragma once
// StackAllocator: one per engine thread, serving every temporary label on that
// thread. It hands out memory from one fixed block in last-in, first-out order
// at the cost of a pointer bump; a block freed out of order is only marked and
// is reclaimed once everything above it is gone. Requests that do not fit go to
// the memory manager under "TempOverflow".
//
// Every allocation has a header right below its user pointer: the request size
// (shifted left by one, bit 0 = freed out of order), the previous allocation's
// user pointer (chaining all allocations down from the last one) and the start
// of the memory the allocation occupies. The header span is the header rounded
// up to the alignment, so user pointers stay aligned.
//
// Takes no lock: only its own thread reaches it.

#include "Runtime/Allocator/BaseAllocator.h"

class StackAllocator : public BaseAllocator
{
public:
  struct Header
  {
    uint64_t sizeWord;
    void* previous;
    char* base;
  };
  static constexpr size_t kMinAlignment = 16;

  StackAllocator(size_t blockSize, const char* name);
  ~StackAllocator() override;

  void* Allocate(size_t size, size_t alignment) override;
  void* Reallocate(void* p, size_t size, size_t alignment) override;
  void Deallocate(void* p) override;
  bool Contains(const void* p) override;
  size_t GetPtrSize(const void* p) const override { return size_t(HeaderOf(p)->sizeWord >> 1); }

  // Header span for an alignment: the header rounded up to it.
  static size_t HeaderSpan(size_t alignment) { return AlignUp(sizeof(Header), NormalizeAlignment(alignment)); }
  bool IsInBlock(const void* p) const
  {
    return reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(m_Block) < m_BlockSize;
  }

  // The temporary labels' direct path, inline in the memory manager: an
  // allocation that fits in the block, or null when it needs the general path
  // (bad arguments, overflow); and the release of a live allocation of this
  // stack (one that Contains answers for).
  void* AllocateInBlock(size_t size, size_t alignment)
  {
    if (size == 0 || !IsPowerOfTwo(alignment) || size > (SIZE_MAX >> 2))
      return nullptr;
    alignment = NormalizeAlignment(alignment);
    uintptr_t top = reinterpret_cast<uintptr_t>(m_Block);
    // Once one allocation overflows, every later one overflows too until it is freed. This is
    // decided by where the last allocation lives, not by where its end rounds to: overflow
    // memory may lie right below the block, and its rounded end would then point into it.
    if (m_LastAlloc != nullptr)
    {
      if (!IsInBlock(m_LastAlloc))
        return nullptr;
      top = reinterpret_cast<uintptr_t>(m_LastAlloc) + GetPtrSize(m_LastAlloc);
    }
    const size_t span = HeaderSpan(alignment);
    const size_t total = AlignUp(span + size, alignment);
    const uintptr_t start = AlignUp(top, alignment);
    const uintptr_t blockEnd = reinterpret_cast<uintptr_t>(m_Block) + m_BlockSize;
    if (start >= blockEnd || total >= blockEnd - start)
      return nullptr;
    return Place(reinterpret_cast<char*>(start), span, size);
  }
  void Release(void* p)
  {
    Header* h = HeaderOf(p);
    if (h->sizeWord & 1)
      return;
    RegisterDeallocation(size_t(h->sizeWord >> 1), sizeof(Header));
    if (p != m_LastAlloc)
    {
      h->sizeWord |= 1;   // freed out of order: reclaimed with what lies above it
      return;
    }
    m_LastAlloc = h->previous;
    if (!IsInBlock(p))
      FreeOverflow(h->base);
    if (m_LastAlloc != nullptr && IsFreed(m_LastAlloc))
      ReleaseTop();
  }
  void* GetLastPointer() const { return m_LastAlloc; }
  size_t GetBlockSize() const { return m_BlockSize; }

  // Whether the pointer lies inside the block of any live stack allocator, on
  // any thread: such memory must never reach the system heap's free.
  static bool IsInsideAnyStackBlock(const void* p);

  // A thread that ends while it still holds temporary memory leaves its stack
  // orphaned instead of freeing the block under that memory. Releases of an
  // orphan's memory then come from whichever thread got it, under one lock,
  // and the last one deletes the orphan.
  void Orphan();
  // True when the pointer was an orphan's and is released now.
  static bool ReleaseIfOrphaned(void* p)
  {
    return s_OrphanCount.load(std::memory_order_acquire) != 0 && ReleaseInOrphan(p);
  }

private:
  static size_t NormalizeAlignment(size_t alignment) { return alignment < kMinAlignment ? kMinAlignment : alignment; }
  static Header* HeaderOf(const void* p)
  {
    return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(p)) - sizeof(Header));
  }
  static bool IsFreed(const void* p) { return (HeaderOf(p)->sizeWord & 1) != 0; }
  // Writes the header of a new top allocation at base + span and registers it.
  void* Place(char* base, size_t span, size_t size)
  {
    char* user = base + span;
    Header* h = HeaderOf(user);
    h->sizeWord = uint64_t(size) << 1;
    h->previous = m_LastAlloc;
    h->base = base;
    m_LastAlloc = user;
    RegisterAllocation(size, sizeof(Header));
    return user;
  }
  static void FreeOverflow(char* base);
  void ReleaseTop();
  static bool ReleaseInOrphan(void* p);

  static std::atomic<int32_t> s_OrphanCount;

  char* m_Block;
  size_t m_BlockSize;
  void* m_LastAlloc = nullptr;
  // Process-wide registry of live stack blocks.
  StackAllocator* m_PrevRegistered = nullptr;
  StackAllocator* m_NextRegistered = nullptr;
  bool m_Orphaned = false;   // under the registry lock
};
