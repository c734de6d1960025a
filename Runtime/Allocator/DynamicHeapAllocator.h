#pragma once
// DynamicHeapAllocator: the general-purpose, thread-safe allocator. It takes
// large pools from the system heap and carves each with a TLSF heap; requests
// too big for a pool go straight to the system heap and are kept on a list.
//
// Every pointer handed out has a 16-byte header right below it: the request
// size (shifted left by one, bit 0 set when alignment padding lies below the
// header), the allocator identifier, a tag with the alignment's base-2
// logarithm and the slot of the pool or large allocation that holds the block.
// Padding length, when present, sits in the 16 bits below the header;
// alignments are therefore bounded to kMaxAlignment.
//
// Release finds its pool in constant time: the header names the allocator and
// the slot, and the lock is taken only to verify the slot and free the block.
// A pointer whose header names another allocator is refused without the lock.
//
// Blocks of up to kQuickMaxBlock bytes are not handed back to TLSF at once:
// they wait, still marked used in their pool, on a quick list of their size
// class, and the next request of that class takes one without splitting or
// merging (whose block headers are rarely in cache). The lists are arrays in
// the allocator: keeping or taking a block does not touch its memory. Everything a caller can
// see is unchanged: statistics and pool counts drop at the release itself,
// the lists are given back to TLSF before the histograms, the integrity check
// and any pool's release, and before a new pool is opened for want of room.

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
    uint32_t owner;           // pool slot, or kLargeOwnerBit | large-allocation slot
  };
  static constexpr uint32_t kLargeOwnerBit = 0x80000000u;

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
    uint32_t slot;
    bool smallPool;
  };
  // A released block waiting for reuse. Its size is not kept: the lists
  // count each block at its class's lower bound, which is all the bound on
  // waiting bytes needs, and four records share a cache line.
  struct QuickBlock
  {
    char* block;
    PoolElement* pool;
  };
  static constexpr size_t kQuickMaxBlock = 64 * 1024;
  // Classes as TLSF's lists: 16-byte steps below 512 bytes, then 32 per power of two.
  static constexpr int kQuickClassCount = 32 + (16 - 9 + 1) * 32;
  static constexpr uint32_t kQuickMaxPerClass = 32;
  struct PoolList
  {
    PoolElement* head = nullptr;
    PoolElement* tail = nullptr;
    // The counts apart from the records: every operation reads one, and
    // together they stay in cache.
    uint32_t quickCount[kQuickClassCount] = {};
    QuickBlock quick[kQuickClassCount][kQuickMaxPerClass];
  };
  struct LargeAllocation
  {
    char* allocation;
    void* returnedPtr;
    size_t size;
    uint32_t slot;
  };
  // Records by slot number; free slots are chained through their entries
  // (odd values), so a stale or forged slot number never reads a record.
  struct SlotTable
  {
    uintptr_t* entries = nullptr;
    uint32_t capacity = 0;
    uint32_t used = 0;        // slots ever handed out
    uint32_t live = 0;
    uintptr_t freeHead = 0;   // (slot << 1) | 1 of the first free slot, 0 for none
    bool Insert(void* record, uint32_t* slot);
    void Remove(uint32_t slot);
    void* Get(uint32_t slot) const;
    void Release();
  };
  // Memory to give back to the system once the lock is left.
  struct Deferred
  {
    void* memory = nullptr;
    void* record = nullptr;
    void FreeAll();
  };

  enum class Outcome { kDone, kNotFound, kNotOurs, kNeedsMove };

  static size_t PaddedSize(size_t size, size_t alignment);
  static char* UserPointerFor(char* block, size_t alignment);
  void WriteHeader(char* block, size_t size, size_t alignment, uint32_t owner) const;
  // Reads the header when it can be read safely and names this allocator.
  bool ReadOwnHeader(const void* p, Header* h) const;
  void* AllocateFromPools(PoolList& list, size_t padded, size_t size, PoolElement** pool);
  void* AllocateLarge(size_t size, size_t alignment, size_t padded);
  PoolElement* CreatePool(PoolList& list, size_t size, bool smallPool);
  void ReleasePool(PoolElement* pool, Deferred* deferred);
  PoolElement* FindPool(const void* p) const;
  // The pool block or large allocation that starts at p, found through its
  // header's slot (read here unless known) and verified; false for anything else.
  bool Resolve(const void* p, const Header* known, PoolElement** pool, LargeAllocation** large) const;
  bool IsBlockOfPool(const void* p, const Header& h, const PoolElement* pool) const;
  Outcome DeallocateLocked(void* p, const Header* known, Deferred* deferred);
  Outcome ReallocateInPool(void* p, size_t size, size_t alignment, void** result);
  void CountBlocks(uint32_t* counts, int n, bool used);
  // Quick lists, under the lock. The class of a block of that many bytes
  // (or -1 when it is too big to wait); a request of padded bytes asks for
  // the class whose smallest block fits it.
  static int QuickClassOfBlock(size_t blockSize);
  static int QuickClassOfRequest(size_t padded);
  // The smallest block size of a class.
  static size_t QuickClassBound(int c);
  void* TakeQuick(PoolList& list, size_t padded, PoolElement** pool);
  // False when the block is to go back to TLSF now.
  bool PutQuick(PoolElement* pool, char* block);
  // Gives waiting blocks back to TLSF: all of them, or only one pool's.
  void FlushQuick(const PoolElement* only = nullptr);
  void ReportForeignPointer() const;

  static void Unlink(PoolList& list, PoolElement* e);
  static void PushFront(PoolList& list, PoolElement* e);

  // On a line of its own: the statistics above are written under it, and the
  // pool data below is read by every operation.
  alignas(64) Mutex m_Lock;
  alignas(64) size_t m_QuickBytes = 0;
  PoolList m_SmallPools;
  PoolList m_LargePools;
  // Every pool sorted by address, for looking up pointers that are not block starts.
  PoolElement** m_PoolsByAddress = nullptr;
  uint32_t m_PoolCount = 0;
  uint32_t m_PoolCapacity = 0;
  SlotTable m_PoolSlots;
  SlotTable m_LargeSlots;
  size_t m_PoolSize;
  size_t m_SplitSize;
  // Offset of the first user pointer a pool can hold.
  size_t m_FirstUserOffset;
};
