#pragma once
// DynamicHeapAllocator: the general-purpose, thread-safe allocator. It takes
// large pools from the system heap and carves each with a TLSF heap; requests
// too big for a pool go straight to the system heap and are kept on a list.
//
// Every pointer handed out has a 16-byte header right below it: the request
// size (shifted left by one, bit 0 set when alignment padding lies below the
// header), the allocator identifier and a tag with the alignment's base-2
// logarithm. Padding length, when present, sits in the 16 bits below the
// header; alignments are therefore bounded to kMaxAlignment.

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/TLSF.h"
#include "Runtime/Threads/Mutex.h"

class DynamicHeapAllocator : public BaseAllocator
{
public:
  static constexpr size_t kHeaderSize = 16;
  // The padding below the header is stored in 16 bits and the alignment's
  // logarithm in 4: larger alignments are refused.
  static constexpr size_t kMaxAlignment = size_t(1) << 15;
  // The 16 bytes right below every user pointer.
  struct Header
  {
    uint64_t sizeAndPadded;   // request size << 1, bit 0: padding below the header
    uint16_t allocatorId;
    uint16_t alignTag;        // 0xdf0 | log2(alignment)
    uint32_t unused;
  };

  // Requests whose padded size is below splitSize use their own pools (0: one list only).
  DynamicHeapAllocator(size_t poolSize, size_t splitSize, const char* name);
  ~DynamicHeapAllocator() override;

  void* Allocate(size_t size, size_t alignment) override;
  void* Reallocate(void* p, size_t size, size_t alignment) override;
  void Deallocate(void* p) override;
  bool Contains(const void* p) override;
  bool TryDeallocate(void* p) override;
  bool CheckIntegrity() override;
  void GetFreeBlockCounts(uint32_t* counts, int n) override;
  void GetUsedBlockCounts(uint32_t* counts, int n) override;
  size_t GetPtrSize(const void* p) const override;

  // Inspection for tests and reports.
  size_t GetPoolCount(bool smallPools);
  size_t GetLargeAllocationCount();
  size_t GetPoolSize() const { return m_PoolSize; }
  // Which pool (as an opaque identity) holds the pointer; null for large or foreign.
  const void* GetPoolOf(const void* p);

private:
  struct PoolElement
  {
    PoolElement* prev;
    PoolElement* next;
    tlsf_t tlsf;
    char* memory;
    size_t size;
    size_t allocationCount;
    size_t allocationSize;
    bool smallPool;
  };
  struct PoolList
  {
    PoolElement* head = nullptr;
    PoolElement* tail = nullptr;
  };
  struct LargeAllocation
  {
    LargeAllocation* next;
    char* allocation;
    void* returnedPtr;
    size_t size;
  };

  enum class Outcome { kDone, kNotFound, kNeedsMove };

  static size_t PaddedSize(size_t size, size_t alignment);
  static void* WriteHeader(char* block, size_t size, size_t alignment, int32_t allocatorId);
  void* AllocateLocked(size_t size, size_t alignment, bool* largeFailed);
  void* AllocateFromPools(PoolList& list, size_t padded, size_t size, PoolElement** pool);
  PoolElement* CreatePool(PoolList& list, size_t size, bool smallPool);
  void ReleasePool(PoolElement* pool);
  PoolElement* FindPool(const void* p);
  LargeAllocation* FindLarge(const void* p, LargeAllocation** prev);
  bool HasValidHeader(const void* p, const PoolElement* pool) const;
  Outcome DeallocateLocked(void* p);
  Outcome ReallocateInPool(void* p, size_t size, size_t alignment, void** result);
  void CountBlocks(uint32_t* counts, int n, bool used);

  static void Unlink(PoolList& list, PoolElement* e);
  static void PushFront(PoolList& list, PoolElement* e);

  Mutex m_Lock;
  PoolList m_SmallPools;
  PoolList m_LargePools;
  LargeAllocation* m_LargeAllocations = nullptr;
  size_t m_PoolSize;
  size_t m_SplitSize;
};
