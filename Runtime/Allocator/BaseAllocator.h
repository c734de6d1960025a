#pragma once
// BaseAllocator: the interface every labelled allocator implements, plus the
// statistics they all keep. Each allocator has exactly one writer of its
// statistics at a time (a stack allocator writes only on its own thread), so
// the counters are relaxed atomics that other threads may read for reports
// without a data race. The dynamic heap keeps its statistics per thread cache
// instead and answers the statistics reads itself.

#include <atomic>
#include <cstddef>
#include <cstdint>

class BaseAllocator
{
public:
  explicit BaseAllocator(const char* name);
  virtual ~BaseAllocator() = default;
  BaseAllocator(const BaseAllocator&) = delete;
  BaseAllocator& operator=(const BaseAllocator&) = delete;

  // Pointer or null. The alignment must be a power of two.
  virtual void* Allocate(size_t size, size_t alignment) = 0;
  virtual void* Reallocate(void* p, size_t size, size_t alignment);
  virtual void Deallocate(void* p) = 0;
  // Whether the pointer lies in memory this allocator handed out.
  virtual bool Contains(const void* p) = 0;
  // Contains and Deallocate in one step (one lock for the heap allocators); false
  // when the pointer is not this allocator's, which then changes nothing.
  virtual bool TryDeallocate(void* p)
  {
    if (!Contains(p))
      return false;
    Deallocate(p);
    return true;
  }
  // True while the allocator's own structures are consistent.
  virtual bool CheckIntegrity() { return true; }

  virtual size_t GetAllocatedMemorySize() const { return m_TotalRequestedBytes.load(std::memory_order_relaxed); }
  virtual size_t GetAllocatorSizeTotalUsed() const
  {
    return m_TotalRequestedBytes.load(std::memory_order_relaxed) + m_BookKeepingMemoryUsage.load(std::memory_order_relaxed);
  }
  virtual size_t GetReservedSizeTotal() const { return m_TotalReservedMemory.load(std::memory_order_relaxed); }
  virtual size_t GetPeakAllocatedMemorySize() const { return m_PeakRequestedBytes.load(std::memory_order_relaxed); }
  // Histograms by the highest set bit of each block's size; the base has no blocks to count.
  virtual void GetFreeBlockCounts(uint32_t* counts, int n) { (void)counts; (void)n; }
  virtual void GetUsedBlockCounts(uint32_t* counts, int n) { (void)counts; (void)n; }
  // The request size recorded for a live allocation.
  virtual size_t GetPtrSize(const void* p) const { (void)p; return 0; }
  virtual bool IsDispatcher() const { return false; }

  const char* GetName() const { return m_Name; }
  int32_t GetAllocatorIdentifier() const { return m_AllocatorIdentifier; }
  virtual size_t GetNumberOfAllocations() const { return m_NumAllocations.load(std::memory_order_relaxed); }
  virtual size_t GetBookKeepingMemoryUsage() const { return m_BookKeepingMemoryUsage.load(std::memory_order_relaxed); }

protected:
  // The edge cases every Reallocate shares: null allocates, size 0 releases.
  // True when one of them applied, with the result in *result.
  bool ReallocateEdgeCase(void* p, size_t size, size_t alignment, void** result);
  // Allocate anew, copy what fits and release the old block; null (old kept) on failure.
  void* MoveToNewAllocation(void* p, size_t oldSize, size_t size, size_t alignment);
  // Inline: every allocation of every allocator passes here.
  void RegisterAllocation(size_t size, size_t overhead)
  {
    const size_t requested = m_TotalRequestedBytes.load(std::memory_order_relaxed) + size;
    m_TotalRequestedBytes.store(requested, std::memory_order_relaxed);
    Add(m_BookKeepingMemoryUsage, overhead);
    Add(m_NumAllocations, 1);
    if (requested > m_PeakRequestedBytes.load(std::memory_order_relaxed))
      m_PeakRequestedBytes.store(requested, std::memory_order_relaxed);
  }
  void RegisterDeallocation(size_t size, size_t overhead)
  {
    Sub(m_TotalRequestedBytes, size);
    Sub(m_BookKeepingMemoryUsage, overhead);
    Sub(m_NumAllocations, 1);
  }
  void AddReservedMemory(size_t bytes) { Add(m_TotalReservedMemory, bytes); }
  void RemoveReservedMemory(size_t bytes) { Sub(m_TotalReservedMemory, bytes); }

  // Changes a counter that has one writer at a time: a load and a store, no locked instruction.
  static void Add(std::atomic<size_t>& v, size_t d) { v.store(v.load(std::memory_order_relaxed) + d, std::memory_order_relaxed); }
  static void Sub(std::atomic<size_t>& v, size_t d) { v.store(v.load(std::memory_order_relaxed) - d, std::memory_order_relaxed); }

private:

  const char* m_Name;
  int32_t m_AllocatorIdentifier;
  std::atomic<size_t> m_TotalRequestedBytes{0};
  std::atomic<size_t> m_TotalReservedMemory{0};
  std::atomic<size_t> m_BookKeepingMemoryUsage{0};
  std::atomic<size_t> m_PeakRequestedBytes{0};
  std::atomic<size_t> m_NumAllocations{0};
};

// Index of the highest set bit (0 for 0 and 1).
inline int HighestBit(uint64_t v)
{
  return v == 0 ? 0 : 63 - __builtin_clzll(v);
}

inline bool IsPowerOfTwo(size_t v) { return v != 0 && (v & (v - 1)) == 0; }
inline uintptr_t AlignUp(uintptr_t v, size_t alignment) { return (v + alignment - 1) & ~(uintptr_t)(alignment - 1); }
