#include "Runtime/Allocator/DynamicHeapAllocator.h"
#include "Runtime/Utilities/LogAssert.h"
#include <cstddef>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static_assert(sizeof(DynamicHeapAllocator::Header) == DynamicHeapAllocator::kHeaderSize);

namespace
{
constexpr uint16_t kAlignTagMagic = 0xdf0;
// A header is only read where it cannot lie on an unmapped page: below a
// pointer that is not at the start of a page, or once the pointer is known to
// be one of this allocator's blocks.
constexpr uintptr_t kPageSize = 4096;
const char kForeignPointerMessage[] = "Could not find reallocpointer in LargeAllocationlist";
const char kLargeFailureMessage[] = "DynamicHeapAllocator out of memory - Could not get memory for large allocation";

// Heap blocks are 16-aligned and the header is 16 bytes, so smaller alignments
// cost nothing; every user pointer is at least 16-aligned.
size_t EffectiveAlignment(size_t alignment)
{
  return alignment < DynamicHeapAllocator::kHeaderSize ? DynamicHeapAllocator::kHeaderSize : alignment;
}

bool IsAlignmentSupported(size_t alignment)
{
  return IsPowerOfTwo(alignment) && alignment <= DynamicHeapAllocator::kMaxAlignment;
}

void ReportBadAlignment(size_t alignment)
{
  char text[160];
  snprintf(text, sizeof(text), "Allocation alignment %zu is not a power of two of at most %zu bytes", alignment,
           DynamicHeapAllocator::kMaxAlignment);
  LogMessage(text, 0, __FILE__, __LINE__, kLogModeError);
}

// The alignment is a power of two: a mask, not a division.
size_t PaddingFor(const char* block, size_t alignment)
{
  uintptr_t afterHeader = reinterpret_cast<uintptr_t>(block) + DynamicHeapAllocator::kHeaderSize;
  return (0 - afterHeader) & (alignment - 1);
}

// Release reads the header below a pointer before it knows the pointer is one
// of its own (the header says whose it is, and is then checked against the
// records). The bytes are always mapped: callers pass 16-aligned pointers that
// do not start a page. For a foreign pointer they may belong to someone else
// (a freed block of the system heap, say), which the address and thread
// sanitizers would report, so this one read is not checked.
__attribute__((no_sanitize("address", "thread"))) DynamicHeapAllocator::Header ReadHeader(const void* p)
{
  const uint64_t* words = reinterpret_cast<const uint64_t*>(static_cast<const char*>(p) - DynamicHeapAllocator::kHeaderSize);
  uint64_t raw[2] = {words[0], words[1]};
  DynamicHeapAllocator::Header h;
  memcpy(&h, raw, sizeof(h));
  return h;
}

bool IsHeaderOf(const DynamicHeapAllocator::Header& h, int32_t allocatorId)
{
  return (h.alignTag & 0xfff0) == kAlignTagMagic && h.allocatorId == uint16_t(allocatorId);
}

struct ParsedHeader
{
  size_t size;
  size_t padding;
  size_t alignment;
};

ParsedHeader ParseHeader(const void* p, const DynamicHeapAllocator::Header& h)
{
  ParsedHeader r;
  r.size = size_t(h.sizeAndPadded >> 1);
  // All 16 bits of the padding length: alignments above 256 need them.
  uint16_t padding = 0;
  if (h.sizeAndPadded & 1)
    memcpy(&padding, static_cast<const char*>(p) - DynamicHeapAllocator::kHeaderSize - sizeof(padding), sizeof(padding));
  r.padding = padding;
  r.alignment = size_t(1) << (h.alignTag & 0xf);
  return r;
}

ParsedHeader ParseHeader(const void* p)
{
  return ParseHeader(p, ReadHeader(p));
}

struct BlockCounter
{
  uint32_t* counts;
  int n;
  bool used;
};
void CountBlock(void*, size_t size, bool used, void* user)
{
  BlockCounter* c = static_cast<BlockCounter*>(user);
  if (used != c->used)
    return;
  int index = HighestBit(size);
  c->counts[index < c->n - 1 ? index : c->n - 1]++;
}

void CountUsed(void*, size_t, bool used, void* user)
{
  if (used)
    ++*static_cast<size_t*>(user);
}
}

// --- Slot tables -------------------------------------------------------------

bool DynamicHeapAllocator::SlotTable::Insert(void* record, uint32_t* slot, uint32_t limit)
{
  uint32_t s;
  if (freeHead != 0)
  {
    s = uint32_t(freeHead >> 1);
    freeHead = entries[s];
  }
  else
  {
    if (used == capacity)
    {
      uint32_t grown = capacity != 0 ? capacity * 2 : 16;
      if (grown > limit)
        grown = limit;
      if (grown <= capacity)
        return false;
      void* bigger = realloc(entries, sizeof(uintptr_t) * grown);
      if (bigger == nullptr)
        return false;
      entries = static_cast<uintptr_t*>(bigger);
      capacity = grown;
    }
    s = used++;
  }
  entries[s] = reinterpret_cast<uintptr_t>(record);
  ++live;
  *slot = s;
  return true;
}

void DynamicHeapAllocator::SlotTable::Remove(uint32_t slot)
{
  entries[slot] = freeHead;
  freeHead = (uintptr_t(slot) << 1) | 1;
  --live;
}

void* DynamicHeapAllocator::SlotTable::Get(uint32_t slot) const
{
  if (slot >= used)
    return nullptr;
  uintptr_t e = entries[slot];
  return (e & 1) != 0 || e == 0 ? nullptr : reinterpret_cast<void*>(e);
}

void DynamicHeapAllocator::SlotTable::Release()
{
  free(entries);
  *this = SlotTable();
}

void DynamicHeapAllocator::Deferred::FreeAll()
{
  if (record == nullptr)
    return;
  free(memory);
  free(record);
}

// --- Thread caches -----------------------------------------------------------

namespace
{
// A waiting block starts with this record: the next block of its list, a
// cleared tag (where a block without padding keeps its header, so the header
// no longer passes for a live one) and the block's owner word.
struct WaitingBlock
{
  char* next;
  uint16_t unused;
  uint16_t clearedTag;
  uint32_t owner;
};
static_assert(sizeof(WaitingBlock) == DynamicHeapAllocator::kHeaderSize);
static_assert(offsetof(WaitingBlock, clearedTag) == offsetof(DynamicHeapAllocator::Header, alignTag));

// The calling thread's caches, by allocator serial number (0: none). Looked
// up on every operation, so the table is plain thread-local data; a cache of
// another allocator in the same entry is given back when it is displaced.
struct CacheRef
{
  uint64_t serial;
  void* cache;
};
constexpr uint64_t kCacheRefCount = 16;
constinit thread_local CacheRef t_CacheRefs[kCacheRefCount] __attribute__((tls_model("initial-exec"))) = {};
// Set once the thread's caches have been given back at its end: later
// operations (from other thread-local destructors) use the shared cache.
constinit thread_local bool t_CachesReleased __attribute__((tls_model("initial-exec"))) = false;

// The live allocators, so that a thread that ends gives its caches back only
// to allocators that still exist.
constinit Mutex g_LiveLock;
constinit DynamicHeapAllocator* g_FirstLive = nullptr;
constinit uint64_t g_NextSerial = 1;

// A lock taken on some paths only, released with the scope.
class OptionalLock
{
public:
  OptionalLock() = default;
  OptionalLock(const OptionalLock&) = delete;
  OptionalLock& operator=(const OptionalLock&) = delete;
  ~OptionalLock()
  {
    if (m_Mutex != nullptr)
      m_Mutex->Unlock();
  }
  void Take(Mutex& m)
  {
    m.Lock();
    m_Mutex = &m;
  }
private:
  Mutex* m_Mutex = nullptr;
};
}

// Gives the thread's caches back when it ends (registered with the first cache it takes).
struct ThreadCacheExit
{
  bool armed = false;
  ~ThreadCacheExit()
  {
    t_CachesReleased = true;
    for (CacheRef& ref : t_CacheRefs)
    {
      if (ref.serial != 0)
        DynamicHeapAllocator::RetireCacheOf(ref.serial, ref.cache);
      ref = CacheRef{};
    }
  }
};
namespace
{
thread_local ThreadCacheExit t_CacheExit;
}

// Every cache's lock, in list order after the list lock: no statistic,
// credit or cached block changes while they are held. Locks are always taken
// in this order, then a common list's, then the heap lock; a common list's
// lock is held only for a push or a pop (or a flush), waiting for no other.
// A cache no thread owns is left unlocked: only the list lock's holder may
// take it over.
class DynamicHeapAllocator::Exclusive
{
public:
  explicit Exclusive(DynamicHeapAllocator& heap) : m_Heap(heap)
  {
    heap.m_CacheListLock.Lock();
    for (ThreadCache* c = heap.m_Caches.load(std::memory_order_relaxed); c != nullptr; c = c->next.load(std::memory_order_relaxed))
    {
      if (InUse(c))
        c->lock.Lock();
    }
  }
  ~Exclusive()
  {
    for (ThreadCache* c = m_Heap.m_Caches.load(std::memory_order_relaxed); c != nullptr; c = c->next.load(std::memory_order_relaxed))
    {
      if (InUse(c))
        c->lock.Unlock();
    }
    m_Heap.m_CacheListLock.Unlock();
  }
  Exclusive(const Exclusive&) = delete;
  Exclusive& operator=(const Exclusive&) = delete;
private:
  bool InUse(const ThreadCache* c) const { return c->owned || c == &m_Heap.m_SharedCache; }
  DynamicHeapAllocator& m_Heap;
};

template<class Operation>
DynamicHeapAllocator::Step DynamicHeapAllocator::RunLocked(ThreadCache* cache, Operation&& operation)
{
  {
    Mutex::AutoLock lock(cache->lock);
    Step step = operation(false);
    if (step != Step::kExclusive)
      return step;
  }
  // Nothing was changed: the operation runs again with the whole heap held.
  Exclusive all(*this);
  return operation(true);
}

inline DynamicHeapAllocator::ThreadCache* DynamicHeapAllocator::CacheOfThisThread()
{
  const CacheRef& ref = t_CacheRefs[m_Serial % kCacheRefCount];
  if (ref.serial == m_Serial) [[likely]]
    return static_cast<ThreadCache*>(ref.cache);
  return AttachCache();
}

DynamicHeapAllocator::ThreadCache* DynamicHeapAllocator::AttachCache()
{
  if (t_CachesReleased)
    return &m_SharedCache;
  t_CacheExit.armed = true;
  CacheRef& ref = t_CacheRefs[m_Serial % kCacheRefCount];
  if (ref.serial != 0)
  {
    RetireCacheOf(ref.serial, ref.cache);
    ref = CacheRef{};
  }
  ThreadCache* cache = AcquireCache();
  if (cache != &m_SharedCache)
    ref = CacheRef{m_Serial, cache};
  return cache;
}

DynamicHeapAllocator::ThreadCache* DynamicHeapAllocator::AcquireCache()
{
  Mutex::AutoLock lock(m_CacheListLock);
  ThreadCache* found = nullptr;
  for (ThreadCache* c = m_SharedCache.next.load(std::memory_order_relaxed); c != nullptr && found == nullptr;
       c = c->next.load(std::memory_order_relaxed))
    found = c->owned ? nullptr : c;
  if (found == nullptr)
  {
    // From the system heap: this allocator may be the one behind operator new.
    void* memory = aligned_alloc(alignof(ThreadCache), sizeof(ThreadCache));
    if (memory == nullptr)
      return &m_SharedCache;
    // Default-initialised: the block arrays are written before they are read.
    found = new (memory) ThreadCache;
    m_LastCache->next.store(found, std::memory_order_release);
    m_LastCache = found;
  }
  found->owned = true;
  ++m_OwnedCaches;
  SetCacheLimit();
  return found;
}

void DynamicHeapAllocator::RetireCache(ThreadCache* cache)
{
  Mutex::AutoLock list(m_CacheListLock);
  {
    Mutex::AutoLock own(cache->lock);
    Mutex::AutoLock heap(m_Lock);
    FlushCache(cache);
  }
  // Its statistics, credits and headroom stay: the next thread to take it goes on from them.
  cache->owned = false;
  --m_OwnedCaches;
  SetCacheLimit();
}

void DynamicHeapAllocator::RetireCacheOf(uint64_t serial, void* cache)
{
  Mutex::AutoLock lock(g_LiveLock);
  for (DynamicHeapAllocator* h = g_FirstLive; h != nullptr; h = h->m_NextLive)
  {
    if (h->m_Serial == serial)
    {
      h->RetireCache(static_cast<ThreadCache*>(cache));
      return;
    }
  }
}

void DynamicHeapAllocator::SetCacheLimit()
{
  // The threads' caches share a quarter of a pool, each at least a 32nd; the
  // common lists hold another eighth. Enough that a mixed workload finds its
  // class stocked nearly every time, most often in its own cache, and seldom
  // needs the heap lock; more would fill the pool and force flushes.
  size_t share = m_PoolSize / 4 / (m_OwnedCaches != 0 ? m_OwnedCaches : 1);
  m_CacheByteLimit.store(share > m_PoolSize / 32 ? share : m_PoolSize / 32, std::memory_order_relaxed);
}

size_t DynamicHeapAllocator::Sum(std::atomic<size_t> ThreadCache::*field) const
{
  size_t total = 0;
  for (const ThreadCache* c = &m_SharedCache; c != nullptr; c = c->next.load(std::memory_order_acquire))
    total += (c->*field).load(std::memory_order_relaxed);
  return total;
}

inline void DynamicHeapAllocator::Account(ThreadCache* cache, size_t size, size_t overhead, bool allocation, bool exclusive)
{
  if (allocation)
  {
    Add(cache->requested, size);
    Add(cache->overhead, overhead);
    Add(cache->count, 1);
    cache->headroom = size <= cache->headroom ? cache->headroom - size : 0;
    if (exclusive)
      ShareHeadroom();
    return;
  }
  Sub(cache->requested, size);
  Sub(cache->overhead, overhead);
  Sub(cache->count, 1);
  cache->headroom += size;
}

void DynamicHeapAllocator::ShareHeadroom()
{
  size_t total = Sum(&ThreadCache::requested);
  size_t peak = m_Peak.load(std::memory_order_relaxed);
  if (total > peak)
  {
    peak = total;
    m_Peak.store(peak, std::memory_order_relaxed);
  }
  size_t share = (peak - total) / (m_OwnedCaches != 0 ? m_OwnedCaches : 1);
  for (ThreadCache* c = &m_SharedCache; c != nullptr; c = c->next.load(std::memory_order_relaxed))
    c->headroom = c->owned ? share : 0;
}

inline bool DynamicHeapAllocator::PutInCache(ThreadCache* cache, PoolElement* pool, char* block, int quickClass)
{
  size_t bound = QuickClassBound(quickClass);
  int list = pool->smallPool ? 1 : 0;
  uint8_t& count = cache->binCount[list][quickClass];
  if (count == kCacheMaxPerClass ||
      cache->waitingBytes.load(std::memory_order_relaxed) + bound > m_CacheByteLimit.load(std::memory_order_relaxed))
    return false;
  cache->binBlock[list][quickClass][count] = block;
  cache->binSlot[list][quickClass][count] = uint8_t(pool->slot);
  ++count;
  Add(cache->waitingBytes, bound);
  return true;
}

bool DynamicHeapAllocator::PutInCommon(PoolElement* pool, char* block, int quickClass)
{
  size_t bound = QuickClassBound(quickClass);
  Mutex::AutoLock lock(CommonLockOf(quickClass));
  Bin& bin = m_CommonBins[pool->smallPool ? 1 : 0][quickClass];
  if (bin.count == kQuickMaxPerClass || m_CommonWaitingBytes.load(std::memory_order_relaxed) + bound > m_PoolSize / 8)
    return false;
  WaitingBlock w{bin.head, 0, 0, pool->slot | (uint32_t(quickClass + 1) << kOwnerClassShift)};
  memcpy(block, &w, sizeof(w));
  bin.head = block;
  ++bin.count;
  m_CommonWaitingBytes.fetch_add(bound, std::memory_order_relaxed);
  return true;
}

bool DynamicHeapAllocator::TakeFromCommon(int list, int quickClass, char** block)
{
  if (m_CommonWaitingBytes.load(std::memory_order_relaxed) == 0)
    return false;
  Mutex::AutoLock lock(CommonLockOf(quickClass));
  Bin& bin = m_CommonBins[list][quickClass];
  if (bin.count == 0)
    return false;
  WaitingBlock w;
  memcpy(&w, bin.head, sizeof(w));
  *block = bin.head;
  bin.head = w.next;
  --bin.count;
  m_CommonWaitingBytes.fetch_sub(QuickClassBound(quickClass), std::memory_order_relaxed);
  return true;
}

void DynamicHeapAllocator::FlushBin(Bin& bin, int quickClass)
{
  if (bin.count == 0)
    return;
  for (char* b = bin.head; b != nullptr;)
  {
    WaitingBlock w;
    memcpy(&w, b, sizeof(w));
    PoolElement* pool = m_CachedPools[w.owner & kOwnerSlotMask].load(std::memory_order_relaxed);
    tlsf_free(pool->tlsf, b);
    b = w.next;
  }
  m_CommonWaitingBytes.fetch_sub(bin.count * QuickClassBound(quickClass), std::memory_order_relaxed);
  bin = Bin{};
}

void DynamicHeapAllocator::FlushCache(ThreadCache* cache)
{
  if (cache->waitingBytes.load(std::memory_order_relaxed) == 0)
    return;
  for (int list = 0; list < 2; ++list)
  {
    for (int c = 0; c < kQuickClassCount; ++c)
    {
      for (uint32_t i = 0; i < cache->binCount[list][c]; ++i)
        tlsf_free(m_CachedPools[cache->binSlot[list][c][i]].load(std::memory_order_relaxed)->tlsf, cache->binBlock[list][c][i]);
      cache->binCount[list][c] = 0;
    }
  }
  cache->waitingBytes.store(0, std::memory_order_relaxed);
}

void DynamicHeapAllocator::FlushAllCaches()
{
  for (ThreadCache* c = &m_SharedCache; c != nullptr; c = c->next.load(std::memory_order_relaxed))
    FlushCache(c);
  if (m_CommonWaitingBytes.load(std::memory_order_relaxed) == 0)
    return;
  for (int stripe = 0; stripe < kCommonLockCount; ++stripe)
  {
    Mutex::AutoLock lock(m_CommonLocks[stripe].lock);
    for (Bin* bins : m_CommonBins)
    {
      for (int c = stripe; c < kQuickClassCount; c += kCommonLockCount)
        FlushBin(bins[c], c);
    }
  }
}

bool DynamicHeapAllocator::AnyBlocksWaiting() const
{
  if (m_CommonWaitingBytes.load(std::memory_order_relaxed) != 0)
    return true;
  for (const ThreadCache* c = &m_SharedCache; c != nullptr; c = c->next.load(std::memory_order_acquire))
  {
    if (c->waitingBytes.load(std::memory_order_relaxed) != 0)
      return true;
  }
  return false;
}

// --- Construction ------------------------------------------------------------

DynamicHeapAllocator::DynamicHeapAllocator(size_t poolSize, size_t splitSize, const char* name)
  : BaseAllocator(name),
    m_PoolSize(poolSize),
    m_SplitSize(splitSize),
    m_FirstUserOffset(tlsf_control_size() + tlsf::kBlockHeaderSize + kHeaderSize)
{
  m_Caches.store(&m_SharedCache, std::memory_order_relaxed);
  m_LastCache = &m_SharedCache;
  SetCacheLimit();
  Mutex::AutoLock lock(g_LiveLock);
  m_Serial = g_NextSerial++;
  m_NextLive = g_FirstLive;
  g_FirstLive = this;
}

DynamicHeapAllocator::~DynamicHeapAllocator()
{
  {
    Mutex::AutoLock lock(g_LiveLock);
    DynamicHeapAllocator** link = &g_FirstLive;
    while (*link != this)
      link = &(*link)->m_NextLive;
    *link = m_NextLive;
  }
  // Threads that still name a cache of this allocator never find it again:
  // serial numbers are not reused.
  for (ThreadCache* c = m_SharedCache.next.load(std::memory_order_relaxed); c != nullptr;)
  {
    ThreadCache* next = c->next.load(std::memory_order_relaxed);
    c->~ThreadCache();
    free(c);
    c = next;
  }
  for (int list = 0; list < 2; ++list)
  {
    while (m_Heads[list] != nullptr)
      ReleasePool(m_Heads[list], nullptr);
  }
  for (uint32_t i = 0; i < m_LargeSlots.used; ++i)
  {
    if (LargeAllocation* r = static_cast<LargeAllocation*>(m_LargeSlots.Get(i)))
    {
      free(r->allocation);
      free(r);
    }
  }
  m_LargeSlots.Release();
  m_PoolSlots.Release();
  free(m_PoolsByAddress);
}

// --- Headers -----------------------------------------------------------------

size_t DynamicHeapAllocator::PaddedSize(size_t size, size_t alignment)
{
  if (size > (SIZE_MAX >> 2))
    return 0;
  size_t d = size + alignment;
  // Round to TLSF's own second-level step, so the list searched holds only blocks that fit.
  if (d > 32)
    d = AlignUp(d, size_t(1) << HighestBit(d / 32));
  return d;
}

char* DynamicHeapAllocator::UserPointerFor(char* block, size_t alignment)
{
  return block + PaddingFor(block, alignment) + kHeaderSize;
}

void DynamicHeapAllocator::WriteHeader(char* block, size_t size, size_t alignment, uint32_t owner) const
{
  size_t padding = PaddingFor(block, alignment);
  char* user = block + padding + kHeaderSize;
  Header h;
  h.sizeAndPadded = (uint64_t(size) << 1) | (padding != 0 ? 1u : 0u);
  h.allocatorId = uint16_t(GetAllocatorIdentifier());
  h.alignTag = uint16_t(kAlignTagMagic | HighestBit(alignment));
  h.owner = owner;
  memcpy(user - kHeaderSize, &h, sizeof(h));
  if (padding != 0)
    memcpy(user - kHeaderSize - sizeof(uint16_t), &padding, sizeof(uint16_t));
}

bool DynamicHeapAllocator::ReadOwnHeader(const void* p, Header* h) const
{
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  if (a % kHeaderSize != 0 || a % kPageSize == 0)
    return false;
  *h = ReadHeader(p);
  return IsHeaderOf(*h, GetAllocatorIdentifier());
}

size_t DynamicHeapAllocator::GetPtrSize(const void* p) const
{
  return ParseHeader(p).size;
}

// --- Pools -------------------------------------------------------------------

void DynamicHeapAllocator::Unlink(PoolElement* e)
{
  int list = e->smallPool ? 1 : 0;
  (e->prev ? e->prev->next : m_Heads[list]) = e->next;
  (e->next ? e->next->prev : m_Tails[list]) = e->prev;
  e->prev = e->next = nullptr;
}

void DynamicHeapAllocator::PushFront(PoolElement* e)
{
  int list = e->smallPool ? 1 : 0;
  e->prev = nullptr;
  e->next = m_Heads[list];
  (m_Heads[list] ? m_Heads[list]->prev : m_Tails[list]) = e;
  m_Heads[list] = e;
}

DynamicHeapAllocator::PoolElement* DynamicHeapAllocator::CreatePool(int list, size_t size)
{
  if (m_PoolCount == m_PoolCapacity)
  {
    uint32_t grown = m_PoolCapacity != 0 ? m_PoolCapacity * 2 : 16;
    void* bigger = realloc(m_PoolsByAddress, sizeof(PoolElement*) * grown);
    if (bigger == nullptr)
      return nullptr;
    m_PoolsByAddress = static_cast<PoolElement**>(bigger);
    m_PoolCapacity = grown;
  }
  // A system that refuses the full pool gets asked for halves, down to twice the request.
  size_t amount = m_PoolSize;
  void* memory = malloc(amount);
  while (memory == nullptr && amount / 2 > 2 * size)
  {
    amount /= 2;
    memory = malloc(amount);
  }
  if (memory == nullptr)
    return nullptr;
  tlsf_t tlsf = tlsf_create(memory, amount);
  PoolElement* e = tlsf ? static_cast<PoolElement*>(malloc(sizeof(PoolElement))) : nullptr;
  if (e == nullptr || !m_PoolSlots.Insert(e, &e->slot, kOwnerSlotMask + 1))
  {
    free(e);
    free(memory);
    return nullptr;
  }
  e->tlsf = tlsf;
  e->memory = static_cast<char*>(memory);
  e->size = amount;
  e->allocationCount = 0;
  e->allocationSize = 0;
  e->smallPool = list == 1;

  uint32_t at = m_PoolCount;
  while (at > 0 && m_PoolsByAddress[at - 1]->memory > e->memory)
  {
    m_PoolsByAddress[at] = m_PoolsByAddress[at - 1];
    --at;
  }
  m_PoolsByAddress[at] = e;
  ++m_PoolCount;
  // Published once whole: releases find it without the heap lock.
  if (e->slot < kCachedPoolSlots)
    m_CachedPools[e->slot].store(e, std::memory_order_release);

  AddReservedMemory(amount);
  PushFront(e);
  return e;
}

void DynamicHeapAllocator::ReleasePool(PoolElement* pool, Deferred* deferred)
{
  Unlink(pool);
  uint32_t at = 0;
  while (m_PoolsByAddress[at] != pool)
    ++at;
  memmove(m_PoolsByAddress + at, m_PoolsByAddress + at + 1, sizeof(PoolElement*) * (m_PoolCount - at - 1));
  --m_PoolCount;
  m_PoolSlots.Remove(pool->slot);
  if (pool->slot < kCachedPoolSlots)
    m_CachedPools[pool->slot].store(nullptr, std::memory_order_relaxed);
  RemoveReservedMemory(pool->size);
  // Giving a whole pool back to the system is slow: callers holding the lock defer it.
  if (deferred != nullptr)
  {
    deferred->memory = pool->memory;
    deferred->record = pool;
    return;
  }
  free(pool->memory);
  free(pool);
}

DynamicHeapAllocator::PoolElement* DynamicHeapAllocator::FindPool(const void* p) const
{
  // The last pool starting at or below the pointer is the only one that can hold it.
  const char* c = static_cast<const char*>(p);
  uint32_t lo = 0;
  uint32_t hi = m_PoolCount;
  while (lo < hi)
  {
    uint32_t mid = (lo + hi) / 2;
    if (m_PoolsByAddress[mid]->memory <= c)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0)
    return nullptr;
  PoolElement* e = m_PoolsByAddress[lo - 1];
  return c < e->memory + e->size ? e : nullptr;
}

// --- Quick classes -----------------------------------------------------------

inline int DynamicHeapAllocator::QuickClassOfBlock(size_t blockSize)
{
  if (blockSize > kQuickMaxBlock)
    return -1;
  if (blockSize < tlsf::kSmallBlockSize)
    return int(blockSize / tlsf::kAlignSize);
  int fl = HighestBit(blockSize);
  int sl = int(blockSize >> (fl - tlsf::kSLIndexCountLog2)) & (tlsf::kSLIndexCount - 1);
  return tlsf::kSLIndexCount + (fl - tlsf::kFLIndexShift) * tlsf::kSLIndexCount + sl;
}

inline int DynamicHeapAllocator::QuickClassOfRequest(size_t padded)
{
  // Every block of a class is at least the class's lower bound: round the
  // request up to a bound and ask for that class.
  size_t d = AlignUp(padded, tlsf::kAlignSize);
  if (d >= tlsf::kSmallBlockSize)
    d = AlignUp(d, size_t(1) << (HighestBit(d) - tlsf::kSLIndexCountLog2));
  return QuickClassOfBlock(d);
}

inline size_t DynamicHeapAllocator::QuickClassBound(int c)
{
  if (c < tlsf::kSLIndexCount)
    return size_t(c) * tlsf::kAlignSize;
  int fl = (c - tlsf::kSLIndexCount) / tlsf::kSLIndexCount + tlsf::kFLIndexShift;
  size_t sl = size_t((c - tlsf::kSLIndexCount) % tlsf::kSLIndexCount);
  return (size_t(1) << fl) + (sl << (fl - tlsf::kSLIndexCountLog2));
}

// --- Allocation --------------------------------------------------------------

DynamicHeapAllocator::Step DynamicHeapAllocator::AllocateFromPools(int list, size_t padded, size_t size, bool exclusive,
                                                                   PoolElement** pool, char** block)
{
  if (PoolElement* head = m_Heads[list])
  {
    if (void* b = tlsf_malloc(head->tlsf, padded))
    {
      *pool = head;
      *block = static_cast<char*>(b);
      return Step::kDone;
    }
  }
  // Waiting blocks may be the room this request needs: give them back to
  // TLSF before looking further, as if they had never waited.
  if (AnyBlocksWaiting())
  {
    if (!exclusive)
      return Step::kExclusive;
    FlushAllCaches();
    return AllocateFromPools(list, padded, size, exclusive, pool, block);
  }
  if (size >= m_PoolSize / 16)
    return Step::kLarge;

  // The most recently successful pool is at the front; scan the rest from the back.
  if (m_Heads[list] != nullptr)
  {
    for (PoolElement* e = m_Tails[list]; e != m_Heads[list]; e = e->prev)
    {
      if (void* b = tlsf_malloc(e->tlsf, padded))
      {
        Unlink(e);
        PushFront(e);
        *pool = e;
        *block = static_cast<char*>(b);
        return Step::kDone;
      }
    }
  }
  PoolElement* e = CreatePool(list, size);
  if (e == nullptr)
    return Step::kLarge;
  void* b = tlsf_malloc(e->tlsf, padded);
  if (b == nullptr)
  {
    ReleasePool(e, nullptr);
    return Step::kLarge;
  }
  *pool = e;
  *block = static_cast<char*>(b);
  return Step::kDone;
}

DynamicHeapAllocator::Step DynamicHeapAllocator::AllocateLocked(ThreadCache* cache, size_t size, size_t alignment,
                                                                size_t padded, bool exclusive, char** block, uint32_t* owner)
{
  // Past the headroom the peak may move: only the exact total can tell.
  if (size > cache->headroom && !exclusive)
    return Step::kExclusive;
  int list = padded < m_SplitSize ? 1 : 0;
  int quickClass = QuickClassOfRequest(padded);
  uint32_t slot;
  uint8_t* count = quickClass >= 0 ? &cache->binCount[list][quickClass] : nullptr;
  if (count != nullptr && *count != 0)
  {
    --*count;
    *block = cache->binBlock[list][quickClass][*count];
    slot = cache->binSlot[list][quickClass][*count];
    Sub(cache->waitingBytes, QuickClassBound(quickClass));
  }
  else if (count != nullptr && TakeFromCommon(list, quickClass, block))
  {
    WaitingBlock w;
    memcpy(&w, *block, sizeof(w));
    slot = w.owner & kOwnerSlotMask;
  }
  else
  {
    Mutex::AutoLock lock(m_Lock);
    PoolElement* pool = nullptr;
    Step step = AllocateFromPools(list, padded, size, exclusive, &pool, block);
    if (step != Step::kDone)
      return step;
    slot = pool->slot;
    quickClass = QuickClassOfBlock(tlsf_block_size(*block));
    if (slot >= kCachedPoolSlots)
    {
      pool->allocationCount++;
      pool->allocationSize += size;
    }
  }
  if (slot < kCachedPoolSlots)
  {
    cache->poolCredits[slot]++;
    cache->poolBytes[slot] += size;
  }
  Account(cache, size, alignment, true, exclusive);
  *owner = slot | (uint32_t(quickClass + 1) << kOwnerClassShift);
  return Step::kDone;
}

void* DynamicHeapAllocator::AllocateLarge(ThreadCache* cache, size_t size, size_t alignment, size_t padded)
{
  // The system call and the record are made outside the locks; only the
  // bookkeeping is done under them.
  char* block = static_cast<char*>(malloc(padded));
  LargeAllocation* record = block ? static_cast<LargeAllocation*>(malloc(sizeof(LargeAllocation))) : nullptr;
  bool inserted = false;
  if (record != nullptr)
  {
    record->allocation = block;
    record->returnedPtr = UserPointerFor(block, alignment);
    record->size = padded;
    RunLocked(cache, [&](bool exclusive) {
      if (size > cache->headroom && !exclusive)
        return Step::kExclusive;
      Mutex::AutoLock lock(m_Lock);
      inserted = m_LargeSlots.Insert(record, &record->slot, kLargeOwnerBit);
      if (inserted)
      {
        // Written under the lock: the integrity check reads large headers.
        WriteHeader(block, size, alignment, kLargeOwnerBit | record->slot);
        AddReservedMemory(padded);
        Account(cache, size, alignment, true, exclusive);
      }
      return Step::kDone;
    });
  }
  if (!inserted)
  {
    free(block);
    free(record);
    LogPrintf("%s\n", kLargeFailureMessage);
    return nullptr;
  }
  return record->returnedPtr;
}

void* DynamicHeapAllocator::Allocate(size_t size, size_t alignment)
{
  if (size == 0)
    return nullptr;
  if (!IsAlignmentSupported(alignment))
  {
    ReportBadAlignment(alignment);
    return nullptr;
  }
  alignment = EffectiveAlignment(alignment);
  size_t padded = PaddedSize(size, alignment);
  if (padded == 0)
  {
    LogPrintf("%s\n", kLargeFailureMessage);
    return nullptr;
  }
  ThreadCache* cache = CacheOfThisThread();
  char* block = nullptr;
  uint32_t owner = 0;
  Step step = RunLocked(cache, [&](bool exclusive) {
    return AllocateLocked(cache, size, alignment, padded, exclusive, &block, &owner);
  });
  if (step == Step::kLarge)
    return AllocateLarge(cache, size, alignment, padded);
  // The block is the caller's alone from here: its header needs no lock.
  WriteHeader(block, size, alignment, owner);
  return UserPointerFor(block, alignment);
}

// --- Release -----------------------------------------------------------------

// A pointer inside a pool is only released when its header is one this allocator wrote
// for that pool: an interior or stale pointer must not be handed to TLSF.
inline bool DynamicHeapAllocator::IsBlockOfPool(const void* p, const Header& h, const PoolElement* pool) const
{
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  uintptr_t firstUser = reinterpret_cast<uintptr_t>(pool->memory) + m_FirstUserOffset;
  if (a % kHeaderSize != 0 || a < firstUser || a >= reinterpret_cast<uintptr_t>(pool->memory) + pool->size)
    return false;
  if (!IsHeaderOf(h, GetAllocatorIdentifier()) || (h.owner & kLargeOwnerBit) != 0 || (h.owner & kOwnerSlotMask) != pool->slot)
    return false;
  ParsedHeader parsed = ParseHeader(p, h);
  return parsed.padding < parsed.alignment && a - parsed.padding >= firstUser;
}

bool DynamicHeapAllocator::Resolve(const void* p, const Header* known, PoolElement** pool, LargeAllocation** large) const
{
  *pool = nullptr;
  *large = nullptr;
  Header h;
  if (known != nullptr)
    h = *known;
  else if (!ReadOwnHeader(p, &h))
  {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (a % kHeaderSize != 0 || a % kPageSize != 0)
      return false;
    // A block start at a page boundary: its header lies on the page below, so
    // the pointer is looked up before the header is read.
    if (PoolElement* e = FindPool(p))
    {
      bool past = a >= reinterpret_cast<uintptr_t>(e->memory) + m_FirstUserOffset;
      *pool = past && IsBlockOfPool(p, ReadHeader(p), e) ? e : nullptr;
      return *pool != nullptr;
    }
    for (uint32_t i = 0; i < m_LargeSlots.used; ++i)
    {
      LargeAllocation* r = static_cast<LargeAllocation*>(m_LargeSlots.Get(i));
      if (r != nullptr && r->returnedPtr == p)
      {
        *large = r;
        return true;
      }
    }
    return false;
  }
  if ((h.owner & kLargeOwnerBit) != 0)
  {
    LargeAllocation* r = static_cast<LargeAllocation*>(m_LargeSlots.Get(h.owner & ~kLargeOwnerBit));
    *large = r != nullptr && r->returnedPtr == p ? r : nullptr;
    return *large != nullptr;
  }
  PoolElement* e = static_cast<PoolElement*>(m_PoolSlots.Get(h.owner & kOwnerSlotMask));
  *pool = e != nullptr && IsBlockOfPool(p, h, e) ? e : nullptr;
  return *pool != nullptr;
}

DynamicHeapAllocator::Step DynamicHeapAllocator::TakeOffPool(ThreadCache* cache, PoolElement* pool, size_t size,
                                                             bool exclusive, bool* emptied)
{
  *emptied = false;
  uint32_t slot = pool->slot;
  Mutex::AutoLock lock(m_Lock);
  if (slot >= kCachedPoolSlots)
  {
    pool->allocationCount--;
    pool->allocationSize -= size;
    *emptied = pool->allocationCount == 0;
    return Step::kDone;
  }
  uint32_t& credits = cache->poolCredits[slot];
  if (pool->allocationCount + credits < 2)
  {
    // This may be the pool's last live block: only every cache's credits can tell.
    if (!exclusive)
      return Step::kExclusive;
    for (ThreadCache* c = &m_SharedCache; c != nullptr; c = c->next.load(std::memory_order_relaxed))
    {
      pool->allocationCount += c->poolCredits[slot];
      pool->allocationSize += c->poolBytes[slot];
      c->poolCredits[slot] = 0;
      c->poolBytes[slot] = 0;
    }
  }
  pool->allocationCount += credits;
  pool->allocationSize += cache->poolBytes[slot];
  cache->poolBytes[slot] = 0;
  pool->allocationCount--;
  pool->allocationSize -= size;
  if (pool->allocationCount == 0)
  {
    credits = 0;
    *emptied = true;
    return Step::kDone;
  }
  // Half of what is left becomes this cache's credits, so that its next
  // releases from the pool need no lock; the pool keeps at least one.
  credits = uint32_t(pool->allocationCount / 2);
  pool->allocationCount -= credits;
  return Step::kDone;
}

DynamicHeapAllocator::Step DynamicHeapAllocator::ReleaseLocked(ThreadCache* cache, void* p, const Header* known,
                                                               bool exclusive, Deferred* deferred, Outcome* outcome)
{
  PoolElement* pool = nullptr;
  Header h;
  OptionalLock heapLock;
  // A block of a pool the caches serve is verified without the heap lock:
  // that pool cannot go while this cache's lock is held.
  if (known != nullptr && (known->owner & kLargeOwnerBit) == 0 && (known->owner & kOwnerSlotMask) < kCachedPoolSlots)
  {
    PoolElement* e = m_CachedPools[known->owner & kOwnerSlotMask].load(std::memory_order_acquire);
    if (e != nullptr && IsBlockOfPool(p, *known, e))
    {
      pool = e;
      h = *known;
    }
  }
  if (pool == nullptr)
  {
    heapLock.Take(m_Lock);
    LargeAllocation* large;
    if (!Resolve(p, known, &pool, &large))
    {
      *outcome = FindPool(p) != nullptr ? Outcome::kNotFound : Outcome::kNotOurs;
      return Step::kDone;
    }
    h = known != nullptr ? *known : ReadHeader(p);
    if (large != nullptr)
    {
      ParsedHeader parsed = ParseHeader(p, h);
      Account(cache, parsed.size, parsed.alignment, false, exclusive);
      m_LargeSlots.Remove(large->slot);
      RemoveReservedMemory(large->size);
      deferred->memory = large->allocation;
      deferred->record = large;
      *outcome = Outcome::kDone;
      return Step::kDone;
    }
  }
  // The header read before the lock is the one just verified: parse it, not a second read.
  ParsedHeader parsed = ParseHeader(p, h);
  int quickClass = int(h.owner >> kOwnerClassShift) - 1;
  bool emptied = false;
  if (pool->slot < kCachedPoolSlots && cache->poolCredits[pool->slot] >= 2)
  {
    cache->poolCredits[pool->slot]--;
    cache->poolBytes[pool->slot] -= parsed.size;
  }
  else if (Step step = TakeOffPool(cache, pool, parsed.size, exclusive, &emptied); step != Step::kDone)
    return step;
  Account(cache, parsed.size, parsed.alignment, false, exclusive);
  *outcome = Outcome::kDone;
  char* block = static_cast<char*>(p) - parsed.padding - kHeaderSize;
  if (emptied)
  {
    // Empty pools go back to the system at once, and no cache may keep their blocks.
    Mutex::AutoLock lock(m_Lock);
    if (pool->slot < kCachedPoolSlots)
      FlushAllCaches();
    tlsf_free(pool->tlsf, block);
    ReleasePool(pool, deferred);
    return Step::kDone;
  }
  if (pool->slot < kCachedPoolSlots && quickClass >= 0)
  {
    // A waiting block's header must not pass for a live one: a second
    // release of the same pointer is refused, as it is once TLSF has
    // written its links over the header. Cleared first: once on a common
    // list the block is another thread's to take.
    uint16_t noTag = 0;
    memcpy(static_cast<char*>(p) - kHeaderSize + offsetof(Header, alignTag), &noTag, sizeof(noTag));
    if (PutInCache(cache, pool, block, quickClass) || PutInCommon(pool, block, quickClass))
      return Step::kDone;
  }
  Mutex::AutoLock lock(m_Lock);
  tlsf_free(pool->tlsf, block);
  return Step::kDone;
}

DynamicHeapAllocator::Outcome DynamicHeapAllocator::ReleaseOrRefuse(void* p, const Header* known)
{
  ThreadCache* cache = CacheOfThisThread();
  Deferred deferred;
  Outcome outcome = Outcome::kDone;
  RunLocked(cache, [&](bool exclusive) { return ReleaseLocked(cache, p, known, exclusive, &deferred, &outcome); });
  deferred.FreeAll();
  return outcome;
}

void DynamicHeapAllocator::ReportForeignPointer() const
{
  LogMessage(kForeignPointerMessage, 0, __FILE__, __LINE__, kLogModeError);
}

void DynamicHeapAllocator::Deallocate(void* p)
{
  if (p == nullptr)
    return;
  Header h;
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  bool readable = a % kHeaderSize == 0 && a % kPageSize != 0;
  // A header that names another allocator is refused without a lock.
  if ((readable && !ReadOwnHeader(p, &h)) || ReleaseOrRefuse(p, readable ? &h : nullptr) != Outcome::kDone)
    ReportForeignPointer();
}

bool DynamicHeapAllocator::TryDeallocate(void* p)
{
  // A header that names another allocator settles it without a lock.
  Header h;
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  bool readable = a % kHeaderSize == 0 && a % kPageSize != 0;
  if (readable && !ReadOwnHeader(p, &h))
    return false;
  Outcome outcome = ReleaseOrRefuse(p, readable ? &h : nullptr);
  if (outcome == Outcome::kNotOurs)
    return false;
  if (outcome == Outcome::kNotFound)
    ReportForeignPointer();
  return true;
}

// --- Reallocation ------------------------------------------------------------

DynamicHeapAllocator::Step DynamicHeapAllocator::ReallocateLocked(ThreadCache* cache, void* p, size_t size, size_t alignment,
                                                                  bool exclusive, void** result, Outcome* outcome)
{
  Mutex::AutoLock lock(m_Lock);
  PoolElement* pool;
  LargeAllocation* large;
  if (!Resolve(p, nullptr, &pool, &large))
  {
    *outcome = Outcome::kNotFound;
    return Step::kDone;
  }
  ParsedHeader old = ParseHeader(p);
  // Large allocations always move; a different alignment changes the padding
  // bound and takes the general path too.
  *outcome = Outcome::kNeedsMove;
  if (large != nullptr || old.alignment != alignment || size > (SIZE_MAX >> 2))
    return Step::kDone;
  if (size > old.size && size - old.size > cache->headroom && !exclusive)
    return Step::kExclusive;

  char* block = static_cast<char*>(p) - old.padding - kHeaderSize;
  char* moved = static_cast<char*>(tlsf_realloc(pool->tlsf, block, size + alignment));
  if (moved == nullptr)
    return Step::kDone;
  // TLSF kept the bytes at the same offsets; the padding for the new address may differ.
  char* dataNow = moved + old.padding + kHeaderSize;
  char* user = UserPointerFor(moved, alignment);
  if (user != dataNow)
    memmove(user, dataNow, old.size < size ? old.size : size);
  int quickClass = QuickClassOfBlock(tlsf_block_size(moved));
  WriteHeader(moved, size, alignment, pool->slot | (uint32_t(quickClass + 1) << kOwnerClassShift));
  if (pool->slot < kCachedPoolSlots)
    cache->poolBytes[pool->slot] += size - old.size;
  else
    pool->allocationSize += size - old.size;
  Account(cache, old.size, alignment, false, exclusive);
  Account(cache, size, alignment, true, exclusive);
  *result = user;
  *outcome = Outcome::kDone;
  return Step::kDone;
}

void* DynamicHeapAllocator::Reallocate(void* p, size_t size, size_t alignment)
{
  void* trivial;
  if (ReallocateEdgeCase(p, size, alignment, &trivial))
    return trivial;
  if (!IsAlignmentSupported(alignment))
  {
    ReportBadAlignment(alignment);
    return nullptr;
  }
  alignment = EffectiveAlignment(alignment);
  ThreadCache* cache = CacheOfThisThread();
  void* result = nullptr;
  Outcome outcome = Outcome::kDone;
  RunLocked(cache, [&](bool exclusive) { return ReallocateLocked(cache, p, size, alignment, exclusive, &result, &outcome); });
  if (outcome == Outcome::kDone)
    return result;
  if (outcome == Outcome::kNotFound)
  {
    ReportForeignPointer();
    return nullptr;
  }
  // Large allocations always move; so does a pool block its heap could not resize.
  return MoveToNewAllocation(p, GetPtrSize(p), size, alignment);
}

// --- Inspection --------------------------------------------------------------

bool DynamicHeapAllocator::Contains(const void* p)
{
  Mutex::AutoLock lock(m_Lock);
  if (FindPool(p) != nullptr)
    return true;
  PoolElement* pool;
  LargeAllocation* large;
  return Resolve(p, nullptr, &pool, &large) && large != nullptr;
}

const void* DynamicHeapAllocator::GetPoolOf(const void* p)
{
  Mutex::AutoLock lock(m_Lock);
  PoolElement* pool = FindPool(p);
  return pool ? pool->memory : nullptr;
}

size_t DynamicHeapAllocator::GetPoolCount(bool smallPools)
{
  Mutex::AutoLock lock(m_Lock);
  size_t n = 0;
  for (PoolElement* e = m_Heads[smallPools ? 1 : 0]; e != nullptr; e = e->next)
    ++n;
  return n;
}

size_t DynamicHeapAllocator::GetLargeAllocationCount()
{
  Mutex::AutoLock lock(m_Lock);
  return m_LargeSlots.live;
}

size_t DynamicHeapAllocator::GetAllocatedMemorySize() const { return Sum(&ThreadCache::requested); }
size_t DynamicHeapAllocator::GetAllocatorSizeTotalUsed() const { return Sum(&ThreadCache::requested) + Sum(&ThreadCache::overhead); }
size_t DynamicHeapAllocator::GetPeakAllocatedMemorySize() const { return m_Peak.load(std::memory_order_relaxed); }
size_t DynamicHeapAllocator::GetNumberOfAllocations() const { return Sum(&ThreadCache::count); }
size_t DynamicHeapAllocator::GetBookKeepingMemoryUsage() const { return Sum(&ThreadCache::overhead); }

bool DynamicHeapAllocator::CheckIntegrity()
{
  Exclusive all(*this);
  Mutex::AutoLock lock(m_Lock);
  FlushAllCaches();
  bool ok = true;
  size_t liveBlocks = 0;
  size_t liveBytes = 0;
  uint32_t pools = 0;
  for (PoolElement* head : m_Heads)
  {
    for (PoolElement* e = head; e != nullptr; e = e->next)
    {
      size_t count = e->allocationCount;
      size_t bytes = e->allocationSize;
      if (e->slot < kCachedPoolSlots)
      {
        ok = ok && m_CachedPools[e->slot].load(std::memory_order_relaxed) == e;
        for (const ThreadCache* c = &m_SharedCache; c != nullptr; c = c->next.load(std::memory_order_relaxed))
        {
          count += c->poolCredits[e->slot];
          bytes += c->poolBytes[e->slot];
        }
      }
      ok = ok && tlsf_check(e->tlsf) == 0 && m_PoolSlots.Get(e->slot) == e && FindPool(e->memory) == e;
      size_t used = 0;
      tlsf_walk_pool(e->tlsf, CountUsed, &used);
      ok = ok && used == count && used != 0;
      liveBlocks += count;
      liveBytes += bytes;
      ++pools;
    }
  }
  ok = ok && pools == m_PoolCount && pools == m_PoolSlots.live;
  for (uint32_t i = 0; i < m_LargeSlots.used; ++i)
  {
    if (LargeAllocation* r = static_cast<LargeAllocation*>(m_LargeSlots.Get(i)))
    {
      ++liveBlocks;
      liveBytes += GetPtrSize(r->returnedPtr);
    }
  }
  // No cache holds credits for a pool that is gone, and the headroom never
  // lets the total pass the peak unseen.
  size_t headroom = 0;
  for (const ThreadCache* c = &m_SharedCache; c != nullptr; c = c->next.load(std::memory_order_relaxed))
  {
    headroom += c->headroom;
    for (uint32_t s = 0; s < kCachedPoolSlots; ++s)
      ok = ok && (m_CachedPools[s].load(std::memory_order_relaxed) != nullptr || c->poolCredits[s] == 0);
  }
  size_t total = GetAllocatedMemorySize();
  ok = ok && total + headroom <= m_Peak.load(std::memory_order_relaxed);
  // The statistics must agree with what the pools and the large table hold.
  return ok && liveBlocks == GetNumberOfAllocations() && liveBytes == total;
}

void DynamicHeapAllocator::CountBlocks(uint32_t* counts, int n, bool used)
{
  if (n <= 0)
    return;
  memset(counts, 0, sizeof(uint32_t) * size_t(n));
  BlockCounter counter{counts, n, used};
  Exclusive all(*this);
  Mutex::AutoLock lock(m_Lock);
  FlushAllCaches();
  for (PoolElement* head : m_Heads)
  {
    for (PoolElement* e = head; e != nullptr; e = e->next)
      tlsf_walk_pool(e->tlsf, CountBlock, &counter);
  }
}

void DynamicHeapAllocator::GetFreeBlockCounts(uint32_t* counts, int n) { CountBlocks(counts, n, false); }
void DynamicHeapAllocator::GetUsedBlockCounts(uint32_t* counts, int n) { CountBlocks(counts, n, true); }
