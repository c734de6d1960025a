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
  size_t GetPtrSize(const void* p) const override;

  // Header span for an alignment: the header rounded up to it.
  static size_t HeaderSpan(size_t alignment);
  bool IsInBlock(const void* p) const;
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
  static Header* HeaderOf(const void* p);
  static bool IsFreed(const void* p);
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
