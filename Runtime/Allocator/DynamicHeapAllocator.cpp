#include "Runtime/Allocator/DynamicHeapAllocator.h"
#include "Runtime/Utilities/LogAssert.h"
#include <cstddef>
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
// do not start a page. For a foreign pointer they may belong to someone else,
// which the address sanitizer would report, so this one read is not checked.
__attribute__((no_sanitize_address)) DynamicHeapAllocator::Header ReadHeader(const void* p)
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

bool DynamicHeapAllocator::SlotTable::Insert(void* record, uint32_t* slot)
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
      if (grown > kLargeOwnerBit)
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

// --- Construction ------------------------------------------------------------

DynamicHeapAllocator::DynamicHeapAllocator(size_t poolSize, size_t splitSize, const char* name)
  : BaseAllocator(name),
    m_PoolSize(poolSize),
    m_SplitSize(splitSize),
    m_FirstUserOffset(tlsf_control_size() + tlsf::kBlockHeaderSize + kHeaderSize)
{
}

DynamicHeapAllocator::~DynamicHeapAllocator()
{
  for (PoolList* list : {&m_SmallPools, &m_LargePools})
  {
    while (list->head != nullptr)
      ReleasePool(list->head, nullptr);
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

void DynamicHeapAllocator::Unlink(PoolList& list, PoolElement* e)
{
  (e->prev ? e->prev->next : list.head) = e->next;
  (e->next ? e->next->prev : list.tail) = e->prev;
  e->prev = e->next = nullptr;
}

void DynamicHeapAllocator::PushFront(PoolList& list, PoolElement* e)
{
  e->prev = nullptr;
  e->next = list.head;
  (list.head ? list.head->prev : list.tail) = e;
  list.head = e;
}

DynamicHeapAllocator::PoolElement* DynamicHeapAllocator::CreatePool(PoolList& list, size_t size, bool smallPool)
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
  if (e == nullptr || !m_PoolSlots.Insert(e, &e->slot))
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
  e->smallPool = smallPool;

  uint32_t at = m_PoolCount;
  while (at > 0 && m_PoolsByAddress[at - 1]->memory > e->memory)
  {
    m_PoolsByAddress[at] = m_PoolsByAddress[at - 1];
    --at;
  }
  m_PoolsByAddress[at] = e;
  ++m_PoolCount;

  AddReservedMemory(amount);
  PushFront(list, e);
  return e;
}

void DynamicHeapAllocator::ReleasePool(PoolElement* pool, Deferred* deferred)
{
  Unlink(pool->smallPool ? m_SmallPools : m_LargePools, pool);
  uint32_t at = 0;
  while (m_PoolsByAddress[at] != pool)
    ++at;
  memmove(m_PoolsByAddress + at, m_PoolsByAddress + at + 1, sizeof(PoolElement*) * (m_PoolCount - at - 1));
  --m_PoolCount;
  m_PoolSlots.Remove(pool->slot);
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

// --- Quick lists -------------------------------------------------------------

int DynamicHeapAllocator::QuickClassOfBlock(size_t blockSize)
{
  if (blockSize > kQuickMaxBlock)
    return -1;
  if (blockSize < tlsf::kSmallBlockSize)
    return int(blockSize / tlsf::kAlignSize);
  int fl = HighestBit(blockSize);
  int sl = int(blockSize >> (fl - tlsf::kSLIndexCountLog2)) & (tlsf::kSLIndexCount - 1);
  return tlsf::kSLIndexCount + (fl - tlsf::kFLIndexShift) * tlsf::kSLIndexCount + sl;
}

int DynamicHeapAllocator::QuickClassOfRequest(size_t padded)
{
  // Every block of a class is at least the class's lower bound: round the
  // request up to a bound and ask for that class.
  size_t d = AlignUp(padded, tlsf::kAlignSize);
  if (d >= tlsf::kSmallBlockSize)
    d = AlignUp(d, size_t(1) << (HighestBit(d) - tlsf::kSLIndexCountLog2));
  return QuickClassOfBlock(d);
}

size_t DynamicHeapAllocator::QuickClassBound(int c)
{
  if (c < tlsf::kSLIndexCount)
    return size_t(c) * tlsf::kAlignSize;
  int fl = (c - tlsf::kSLIndexCount) / tlsf::kSLIndexCount + tlsf::kFLIndexShift;
  size_t sl = size_t((c - tlsf::kSLIndexCount) % tlsf::kSLIndexCount);
  return (size_t(1) << fl) + (sl << (fl - tlsf::kSLIndexCountLog2));
}

void* DynamicHeapAllocator::TakeQuick(PoolList& list, size_t padded, PoolElement** pool)
{
  int c = QuickClassOfRequest(padded);
  if (c < 0 || list.quickCount[c] == 0)
    return nullptr;
  const QuickBlock& taken = list.quick[c][--list.quickCount[c]];
  m_QuickBytes -= QuickClassBound(c);
  *pool = taken.pool;
  return taken.block;
}

bool DynamicHeapAllocator::PutQuick(PoolElement* pool, char* block)
{
  int c = QuickClassOfBlock(tlsf_block_size(block));
  if (c < 0)
    return false;
  PoolList& list = pool->smallPool ? m_SmallPools : m_LargePools;
  size_t bound = QuickClassBound(c);
  // Bounded, so that waiting blocks never hold much more than a quarter of
  // a pool (enough that a mixed workload finds its class stocked nearly
  // every time).
  if (list.quickCount[c] == kQuickMaxPerClass || m_QuickBytes + bound > m_PoolSize / 4)
    return false;
  list.quick[c][list.quickCount[c]++] = QuickBlock{block, pool};
  m_QuickBytes += bound;
  return true;
}

void DynamicHeapAllocator::FlushQuick(const PoolElement* only)
{
  if (m_QuickBytes == 0)
    return;
  for (PoolList* list : {&m_SmallPools, &m_LargePools})
  {
    for (int c = 0; c < kQuickClassCount; ++c)
    {
      QuickBlock* blocks = list->quick[c];
      uint32_t kept = 0;
      for (uint32_t i = 0; i < list->quickCount[c]; ++i)
      {
        const QuickBlock b = blocks[i];
        if (only != nullptr && b.pool != only)
        {
          blocks[kept++] = b;
          continue;
        }
        m_QuickBytes -= QuickClassBound(c);
        tlsf_free(b.pool->tlsf, b.block);
      }
      list->quickCount[c] = kept;
    }
  }
}

void* DynamicHeapAllocator::AllocateFromPools(PoolList& list, size_t padded, size_t size, PoolElement** pool)
{
  if (void* block = TakeQuick(list, padded, pool))
    return block;
  if (list.head != nullptr)
  {
    if (void* block = tlsf_malloc(list.head->tlsf, padded))
    {
      *pool = list.head;
      return block;
    }
  }
  // Waiting blocks may be the room this request needs: give them back to
  // TLSF before looking further, as if they had never waited.
  if (m_QuickBytes != 0)
  {
    FlushQuick();
    return AllocateFromPools(list, padded, size, pool);
  }
  if (size >= m_PoolSize / 16)
    return nullptr;

  // The most recently successful pool is at the front; scan the rest from the back.
  if (list.head != nullptr)
  {
    for (PoolElement* e = list.tail; e != list.head; e = e->prev)
    {
      if (void* block = tlsf_malloc(e->tlsf, padded))
      {
        Unlink(list, e);
        PushFront(list, e);
        *pool = e;
        return block;
      }
    }
  }
  PoolElement* e = CreatePool(list, size, &list == &m_SmallPools);
  if (e == nullptr)
    return nullptr;
  void* block = tlsf_malloc(e->tlsf, padded);
  if (block == nullptr)
  {
    ReleasePool(e, nullptr);
    return nullptr;
  }
  *pool = e;
  return block;
}

// --- Allocation --------------------------------------------------------------

void* DynamicHeapAllocator::AllocateLarge(size_t size, size_t alignment, size_t padded)
{
  // The system call and the record are made outside the lock; only the
  // bookkeeping is done under it.
  char* block = static_cast<char*>(malloc(padded));
  LargeAllocation* record = block ? static_cast<LargeAllocation*>(malloc(sizeof(LargeAllocation))) : nullptr;
  bool inserted = false;
  if (record != nullptr)
  {
    record->allocation = block;
    record->returnedPtr = UserPointerFor(block, alignment);
    record->size = padded;
    Mutex::AutoLock lock(m_Lock);
    inserted = m_LargeSlots.Insert(record, &record->slot);
    if (inserted)
    {
      // Written under the lock: the integrity check reads large headers.
      WriteHeader(block, size, alignment, kLargeOwnerBit | record->slot);
      AddReservedMemory(padded);
      RegisterAllocation(size, alignment);
    }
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
  PoolList& list = padded < m_SplitSize ? m_SmallPools : m_LargePools;
  char* block;
  uint32_t slot = 0;
  {
    Mutex::AutoLock lock(m_Lock);
    PoolElement* pool = nullptr;
    block = static_cast<char*>(AllocateFromPools(list, padded, size, &pool));
    if (block != nullptr)
    {
      pool->allocationCount++;
      pool->allocationSize += size;
      slot = pool->slot;
      RegisterAllocation(size, alignment);
    }
  }
  if (block == nullptr)
    return AllocateLarge(size, alignment, padded);
  // The block is the caller's alone from here: its header needs no lock.
  WriteHeader(block, size, alignment, slot);
  return UserPointerFor(block, alignment);
}

// --- Release -----------------------------------------------------------------

// A pointer inside a pool is only released when its header is one this allocator wrote
// for that pool: an interior or stale pointer must not be handed to TLSF.
bool DynamicHeapAllocator::IsBlockOfPool(const void* p, const Header& h, const PoolElement* pool) const
{
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  uintptr_t firstUser = reinterpret_cast<uintptr_t>(pool->memory) + m_FirstUserOffset;
  if (a % kHeaderSize != 0 || a < firstUser || a >= reinterpret_cast<uintptr_t>(pool->memory) + pool->size)
    return false;
  if (!IsHeaderOf(h, GetAllocatorIdentifier()) || h.owner != pool->slot)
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
  PoolElement* e = static_cast<PoolElement*>(m_PoolSlots.Get(h.owner));
  *pool = e != nullptr && IsBlockOfPool(p, h, e) ? e : nullptr;
  return *pool != nullptr;
}

DynamicHeapAllocator::Outcome DynamicHeapAllocator::DeallocateLocked(void* p, const Header* known, Deferred* deferred)
{
  PoolElement* pool;
  LargeAllocation* large;
  if (!Resolve(p, known, &pool, &large))
    return FindPool(p) != nullptr ? Outcome::kNotFound : Outcome::kNotOurs;
  // The header read before the lock is the one just verified: parse it, not a second read.
  ParsedHeader h = known != nullptr ? ParseHeader(p, *known) : ParseHeader(p);
  RegisterDeallocation(h.size, h.alignment);
  if (pool != nullptr)
  {
    char* block = static_cast<char*>(p) - h.padding - kHeaderSize;
    pool->allocationCount--;
    pool->allocationSize -= h.size;
    // Empty pools go back to the system at once, with their waiting blocks.
    if (pool->allocationCount == 0)
    {
      FlushQuick(pool);
      tlsf_free(pool->tlsf, block);
      ReleasePool(pool, deferred);
    }
    else if (PutQuick(pool, block))
    {
      // A waiting block's header must not pass for a live one: a second
      // release of the same pointer is refused, as it is once TLSF has
      // written its links over the header.
      uint16_t noTag = 0;
      memcpy(static_cast<char*>(p) - kHeaderSize + offsetof(Header, alignTag), &noTag, sizeof(noTag));
    }
    else
      tlsf_free(pool->tlsf, block);
    return Outcome::kDone;
  }
  m_LargeSlots.Remove(large->slot);
  RemoveReservedMemory(large->size);
  deferred->memory = large->allocation;
  deferred->record = large;
  return Outcome::kDone;
}

void DynamicHeapAllocator::ReportForeignPointer() const
{
  LogMessage(kForeignPointerMessage, 0, __FILE__, __LINE__, kLogModeError);
}

void DynamicHeapAllocator::Deallocate(void* p)
{
  if (p == nullptr)
    return;
  Deferred deferred;
  Outcome outcome;
  {
    Mutex::AutoLock lock(m_Lock);
    outcome = DeallocateLocked(p, nullptr, &deferred);
  }
  deferred.FreeAll();
  if (outcome != Outcome::kDone)
    ReportForeignPointer();
}

bool DynamicHeapAllocator::TryDeallocate(void* p)
{
  // A header that names another allocator settles it without the lock.
  Header h;
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  bool readable = a % kHeaderSize == 0 && a % kPageSize != 0;
  if (readable && !ReadOwnHeader(p, &h))
    return false;
  Deferred deferred;
  Outcome outcome;
  {
    Mutex::AutoLock lock(m_Lock);
    outcome = DeallocateLocked(p, readable ? &h : nullptr, &deferred);
  }
  deferred.FreeAll();
  if (outcome == Outcome::kNotOurs)
    return false;
  if (outcome == Outcome::kNotFound)
    ReportForeignPointer();
  return true;
}

// --- Reallocation ------------------------------------------------------------

DynamicHeapAllocator::Outcome DynamicHeapAllocator::ReallocateInPool(void* p, size_t size, size_t alignment, void** result)
{
  PoolElement* pool;
  LargeAllocation* large;
  if (!Resolve(p, nullptr, &pool, &large))
    return Outcome::kNotFound;
  if (large != nullptr)
    return Outcome::kNeedsMove;
  ParsedHeader old = ParseHeader(p);
  // A different alignment changes the padding bound: take the general path.
  if (old.alignment != alignment || size > (SIZE_MAX >> 2))
    return Outcome::kNeedsMove;

  char* block = static_cast<char*>(p) - old.padding - kHeaderSize;
  char* moved = static_cast<char*>(tlsf_realloc(pool->tlsf, block, size + alignment));
  if (moved == nullptr)
    return Outcome::kNeedsMove;
  // TLSF kept the bytes at the same offsets; the padding for the new address may differ.
  char* dataNow = moved + old.padding + kHeaderSize;
  char* user = UserPointerFor(moved, alignment);
  if (user != dataNow)
    memmove(user, dataNow, old.size < size ? old.size : size);
  WriteHeader(moved, size, alignment, pool->slot);
  pool->allocationSize += size - old.size;
  RegisterDeallocation(old.size, alignment);
  RegisterAllocation(size, alignment);
  *result = user;
  return Outcome::kDone;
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
  void* result = nullptr;
  Outcome outcome;
  {
    Mutex::AutoLock lock(m_Lock);
    outcome = ReallocateInPool(p, size, alignment, &result);
  }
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
  for (PoolElement* e = (smallPools ? m_SmallPools : m_LargePools).head; e != nullptr; e = e->next)
    ++n;
  return n;
}

size_t DynamicHeapAllocator::GetLargeAllocationCount()
{
  Mutex::AutoLock lock(m_Lock);
  return m_LargeSlots.live;
}

bool DynamicHeapAllocator::CheckIntegrity()
{
  Mutex::AutoLock lock(m_Lock);
  FlushQuick();
  bool ok = true;
  size_t liveBlocks = 0;
  size_t liveBytes = 0;
  uint32_t pools = 0;
  for (PoolList* list : {&m_SmallPools, &m_LargePools})
  {
    for (PoolElement* e = list->head; e != nullptr; e = e->next)
    {
      ok = ok && tlsf_check(e->tlsf) == 0 && m_PoolSlots.Get(e->slot) == e && FindPool(e->memory) == e;
      size_t used = 0;
      tlsf_walk_pool(e->tlsf, CountUsed, &used);
      ok = ok && used == e->allocationCount && used != 0;
      liveBlocks += e->allocationCount;
      liveBytes += e->allocationSize;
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
  // The statistics must agree with what the pools and the large table hold.
  return ok && liveBlocks == GetNumberOfAllocations() && liveBytes == GetAllocatedMemorySize();
}

void DynamicHeapAllocator::CountBlocks(uint32_t* counts, int n, bool used)
{
  if (n <= 0)
    return;
  memset(counts, 0, sizeof(uint32_t) * size_t(n));
  BlockCounter counter{counts, n, used};
  Mutex::AutoLock lock(m_Lock);
  FlushQuick();
  for (PoolList* list : {&m_SmallPools, &m_LargePools})
  {
    for (PoolElement* e = list->head; e != nullptr; e = e->next)
      tlsf_walk_pool(e->tlsf, CountBlock, &counter);
  }
}

void DynamicHeapAllocator::GetFreeBlockCounts(uint32_t* counts, int n) { CountBlocks(counts, n, false); }
void DynamicHeapAllocator::GetUsedBlockCounts(uint32_t* counts, int n) { CountBlocks(counts, n, true); }
