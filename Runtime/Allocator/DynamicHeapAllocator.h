#pragma once
// DynamicHeapAllocator: the general-purpose, thread-safe allocator. It takes
// large pools from the system heap and carves each with a TLSF heap; requests
// too big for a pool go straight to the system heap and are kept on a list.
//
// Every pointer handed out has a 16-byte header right below it: the request
// size (shifted left by one, bit 0 set when alignment padding lies below the
// header), the allocator identifier, a tag with the alignment's base-2
// logarithm, and the owner word (the slot of the large allocation, or the
// slot of the pool and the block's size class). Padding length, when
// present, sits in the 16 bits below the header; alignments are therefore
// bounded to kMaxAlignment.
//
// Release finds its pool in constant time: the header names the allocator and
// the slot, verified against the pool's record. A pointer whose header names
// another allocator is refused without a lock.
//
// Blocks of up to kQuickMaxBlock bytes are not handed back to TLSF at once:
// they wait, still marked used in their pool, in a cache of the releasing
// thread, on a list of their size class, and that thread's next request of
// the class takes one without splitting or merging (whose block headers are
// rarely in cache) and without the heap lock. A block the thread's cache has
// no room for waits on a common list of its class, which any thread takes
// from. Each thread's cache has a lock
// of its own that only its owner takes on the fast path; operations that see
// the whole heap take every cache's lock ("exclusive" below) and, where they
// need the pools, the heap lock, giving every waiting block back first.
//
// Nothing a caller can see changes:
// - Statistics are kept per cache, written only under its lock, and summed
//   on read. The peak stays exact: each cache holds headroom, bytes it may
//   add without passing the peak (the caches' headroom never exceeds the
//   peak minus the total); an allocation beyond it is made exclusive, where
//   the total is exact and the headroom is shared out again.
// - A pool is released by the release of its last live block. Each cache
//   holds credits for the live blocks of each pool (a pool's live count is
//   its own count plus every cache's credits); a release that keeps a credit
//   of its own needs no other count, one that may empty the pool takes the
//   heap lock or, when only the sum can tell, is made exclusive.
// - Histograms, the integrity check and the opening of a new pool for want
//   of room give every waiting block back first; Contains needs no flush,
//   since emptied pools are released at once.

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
    uint32_t owner;           // kLargeOwnerBit | large-allocation slot, or a pool block's owner word
  };
  static constexpr uint32_t kLargeOwnerBit = 0x80000000u;
  // A pool block's owner word: the pool slot in the low bits, and above them
  // the block's quick class plus one (0: too big to wait), so that a release
  // finds the class without reading TLSF's own header (which another thread
  // may be writing under the heap lock).
  static constexpr int kOwnerClassShift = 20;
  static constexpr uint32_t kOwnerSlotMask = (1u << kOwnerClassShift) - 1;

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
  size_t GetAllocatedMemorySize() const override;
  size_t GetAllocatorSizeTotalUsed() const override;
  size_t GetPeakAllocatedMemorySize() const override;
  size_t GetNumberOfAllocations() const override;
  size_t GetBookKeepingMemoryUsage() const override;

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
    // Live blocks and their request bytes not held as credits by a cache.
    size_t allocationCount;
    size_t allocationSize;
    uint32_t slot;
    bool smallPool;
  };
  static constexpr size_t kQuickMaxBlock = 64 * 1024;
  // Classes as TLSF's lists: 16-byte steps below 512 bytes, then 32 per power of two.
  static constexpr int kQuickClassCount = 32 + (16 - 9 + 1) * 32;
  static constexpr uint32_t kQuickMaxPerClass = 32;
  static constexpr uint32_t kCacheMaxPerClass = 16;
  // Pools whose blocks may wait in caches and whose live counts caches hold
  // credits for; their records are found without the heap lock. Blocks of
  // later pools always go back to TLSF.
  static constexpr uint32_t kCachedPoolSlots = 64;
  static_assert(kCachedPoolSlots <= 256, "a cache keeps slots in bytes");

  // Waiting blocks of one class on the common lists, chained through the blocks themselves.
  struct Bin
  {
    char* head = nullptr;
    uint32_t count = 0;
  };
  // One thread's cache; caches are kept (and reused by new threads) until
  // the allocator goes, so readers of the statistics walk them without a lock.
  struct alignas(64) ThreadCache
  {
    Mutex lock;
    std::atomic<ThreadCache*> next{nullptr};
    bool owned = false;   // under the list lock
    // This cache's part of the statistics (differences: their sum over all
    // caches is the allocator's figure). Written under the cache's lock.
    std::atomic<size_t> requested{0};
    std::atomic<size_t> overhead{0};
    std::atomic<size_t> count{0};
    std::atomic<size_t> waitingBytes{0};
    size_t headroom = 0;
    uint32_t poolCredits[kCachedPoolSlots] = {};
    size_t poolBytes[kCachedPoolSlots] = {};
    // Waiting blocks by pool list and class, with their pools' slots. Kept
    // apart from the blocks, so that keeping or taking one does not touch
    // its memory (rarely in cache by then). Only the counts start set.
    uint8_t binCount[2][kQuickClassCount] = {};
    uint8_t binSlot[2][kQuickClassCount][kCacheMaxPerClass];
    char* binBlock[2][kQuickClassCount][kCacheMaxPerClass];
  };
  class Exclusive;
  enum class Step { kDone, kExclusive, kLarge };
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
    bool Insert(void* record, uint32_t* slot, uint32_t limit);
    void Remove(uint32_t slot);
    void* Get(uint32_t slot) const;
    void Release();
  };
  // Memory to give back to the system once the locks are left.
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
  // Runs an operation under the cache's lock, or exclusive when it asks.
  template<class Operation> Step RunLocked(ThreadCache* cache, Operation&& operation);
  Step AllocateLocked(ThreadCache* cache, size_t size, size_t alignment, size_t padded, bool exclusive, char** block,
                      uint32_t* owner);
  Step AllocateFromPools(int list, size_t padded, size_t size, bool exclusive, PoolElement** pool, char** block);
  void* AllocateLarge(ThreadCache* cache, size_t size, size_t alignment, size_t padded);
  PoolElement* CreatePool(int list, size_t size);
  void ReleasePool(PoolElement* pool, Deferred* deferred);
  PoolElement* FindPool(const void* p) const;
  // The pool block or large allocation that starts at p, found through its
  // header's slot (read here unless known) and verified; false for anything else.
  bool Resolve(const void* p, const Header* known, PoolElement** pool, LargeAllocation** large) const;
  bool IsBlockOfPool(const void* p, const Header& h, const PoolElement* pool) const;
  Step ReleaseLocked(ThreadCache* cache, void* p, const Header* known, bool exclusive, Deferred* deferred, Outcome* outcome);
  // Takes a released block off its pool's live count; *emptied when it was the last.
  Step TakeOffPool(ThreadCache* cache, PoolElement* pool, size_t size, bool exclusive, bool* emptied);
  Outcome ReleaseOrRefuse(void* p, const Header* known);
  Step ReallocateLocked(ThreadCache* cache, void* p, size_t size, size_t alignment, bool exclusive, void** result,
                        Outcome* outcome);
  void CountBlocks(uint32_t* counts, int n, bool used);
  // The statistics of one operation, in the cache's part.
  void Account(ThreadCache* cache, size_t size, size_t overhead, bool allocation, bool exclusive);
  // Exclusive: sets the peak from the exact total and shares out the headroom.
  void ShareHeadroom();
  size_t Sum(std::atomic<size_t> ThreadCache::*field) const;

  // Quick classes. The class of a block of that many bytes (or -1 when it is
  // too big to wait); a request of padded bytes asks for the class whose
  // smallest block fits it.
  static int QuickClassOfBlock(size_t blockSize);
  static int QuickClassOfRequest(size_t padded);
  // The smallest block size of a class.
  static size_t QuickClassBound(int c);
  // Where a released block waits: the thread's cache, else the common lists;
  // false when it is to go back to TLSF now.
  bool PutInCache(ThreadCache* cache, PoolElement* pool, char* block, int quickClass);
  bool PutInCommon(PoolElement* pool, char* block, int quickClass);
  bool TakeFromCommon(int list, int quickClass, char** block);
  Mutex& CommonLockOf(int quickClass) { return m_CommonLocks[quickClass % kCommonLockCount].lock; }
  // Under the heap lock: gives waiting blocks back to TLSF.
  void FlushCache(ThreadCache* cache);
  void FlushBin(Bin& bin, int quickClass);
  // Exclusive, with the heap lock: every waiting block, in caches and on the common lists.
  void FlushAllCaches();
  bool AnyBlocksWaiting() const;

  // The calling thread's cache for this allocator (the shared one once the thread has ended).
  ThreadCache* CacheOfThisThread();
  ThreadCache* AttachCache();
  ThreadCache* AcquireCache();
  void RetireCache(ThreadCache* cache);
  // Retires a cache of whichever live allocator has that serial number.
  static void RetireCacheOf(uint64_t serial, void* cache);
  friend struct ThreadCacheExit;
  void SetCacheLimit();
  void ReportForeignPointer() const;

  void Unlink(PoolElement* e);
  void PushFront(PoolElement* e);

  // On a line of its own: the pool data below is read by every slow path.
  alignas(64) Mutex m_Lock;
  alignas(64) PoolElement* m_Heads[2] = {};   // [1]: small pools
  PoolElement* m_Tails[2] = {};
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
  std::atomic<PoolElement*> m_CachedPools[kCachedPoolSlots] = {};

  // Written rarely: the cache list and its lock, the peak, the cache limit.
  alignas(64) Mutex m_CacheListLock;
  std::atomic<ThreadCache*> m_Caches{nullptr};
  ThreadCache* m_LastCache = nullptr;
  uint32_t m_OwnedCaches = 0;
  std::atomic<size_t> m_CacheByteLimit{0};
  std::atomic<size_t> m_Peak{0};
  uint64_t m_Serial = 0;
  DynamicHeapAllocator* m_NextLive = nullptr;   // the live allocators, for threads that end
  // Threads without a cache of their own (ended, or none could be made) share this one.
  ThreadCache m_SharedCache;

  // Blocks that a thread's cache has no room for wait here for any thread,
  // under a few locks by class, so that misses of threads' caches seldom
  // meet on one lock.
  static constexpr int kCommonLockCount = 16;
  struct alignas(64) CommonLock
  {
    Mutex lock;
  };
  CommonLock m_CommonLocks[kCommonLockCount];
  alignas(64) std::atomic<size_t> m_CommonWaitingBytes{0};
  Bin m_CommonBins[2][kQuickClassCount];
};
