#include "Runtime/Allocator/DynamicHeapAllocator.h"
#include "Runtime/Utilities/LogAssert.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

static_assert(sizeof(DynamicHeapAllocator::Header) == DynamicHeapAllocator::kHeaderSize);

namespace
{
constexpr uint16_t kAlignTagMagic = 0xdf0;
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
  snprintf(text, sizeof(text), "Allocation alignment %llu is not a power of two of at most %llu bytes",
           (unsigned long long)alignment, (unsigned long long)DynamicHeapAllocator::kMaxAlignment);
  LogMessage(text, 0, __FILE__, __LINE__, kLogModeError);
}

size_t PaddingFor(const char* block, size_t alignment)
{
  uintptr_t afterHeader = reinterpret_cast<uintptr_t>(block) + DynamicHeapAllocator::kHeaderSize;
  return (alignment - afterHeader % alignment) % alignment;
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

DynamicHeapAllocator::DynamicHeapAllocator(size_t poolSize, size_t splitSize, const char* name)
  : BaseAllocator(name), m_PoolSize(poolSize), m_SplitSize(splitSize)
{
}

DynamicHeapAllocator::~DynamicHeapAllocator()
{
  for (PoolList* list : {&m_SmallPools, &m_LargePools})
  {
    while (list->head != nullptr)
      ReleasePool(list->head);
  }
  while (m_LargeAllocations != nullptr)
  {
    LargeAllocation* next = m_LargeAllocations->next;
    free(m_LargeAllocations->allocation);
    free(m_LargeAllocations);
    m_LargeAllocations = next;
  }
}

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

void* DynamicHeapAllocator::WriteHeader(char* block, size_t size, size_t alignment, int32_t allocatorId)
{
  size_t padding = PaddingFor(block, alignment);
  char* user = block + padding + kHeaderSize;
  Header* h = reinterpret_cast<Header*>(user - kHeaderSize);
  h->sizeAndPadded = (uint64_t(size) << 1) | (padding != 0 ? 1u : 0u);
  h->allocatorId = uint16_t(allocatorId);
  h->alignTag = uint16_t(kAlignTagMagic | HighestBit(alignment));
  h->unused = 0;
  if (padding != 0)
    memcpy(user - kHeaderSize - sizeof(uint16_t), &padding, sizeof(uint16_t));
  return user;
}

namespace
{
struct ParsedHeader
{
  size_t size;
  size_t padding;
  size_t alignment;
};

ParsedHeader ParseHeader(const void* p)
{
  const char* user = static_cast<const char*>(p);
  uint64_t sizeAndPadded;
  uint16_t tag;
  memcpy(&sizeAndPadded, user - DynamicHeapAllocator::kHeaderSize, sizeof(sizeAndPadded));
  memcpy(&tag, user - DynamicHeapAllocator::kHeaderSize + 10, sizeof(tag));
  ParsedHeader r;
  r.size = size_t(sizeAndPadded >> 1);
  // All 16 bits of the padding length: alignments above 256 need them.
  uint16_t padding = 0;
  if (sizeAndPadded & 1)
    memcpy(&padding, user - DynamicHeapAllocator::kHeaderSize - sizeof(uint16_t), sizeof(padding));
  r.padding = padding;
  r.alignment = size_t(1) << (tag & 0xf);
  return r;
}
}

size_t DynamicHeapAllocator::GetPtrSize(const void* p) const
{
  return ParseHeader(p).size;
}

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
  if (e == nullptr)
  {
    free(memory);
    return nullptr;
  }
  e->tlsf = tlsf;
  e->memory = static_cast<char*>(memory);
  e->size = amount;
  e->allocationCount = 0;
  e->allocationSize = 0;
  e->smallPool = smallPool;
  AddReservedMemory(amount);
  PushFront(list, e);
  return e;
}

void DynamicHeapAllocator::ReleasePool(PoolElement* pool)
{
  Unlink(pool->smallPool ? m_SmallPools : m_LargePools, pool);
  RemoveReservedMemory(pool->size);
  free(pool->memory);
  free(pool);
}

void* DynamicHeapAllocator::AllocateFromPools(PoolList& list, size_t padded, size_t size, PoolElement** pool)
{
  if (list.head != nullptr)
  {
    if (void* block = tlsf_malloc(list.head->tlsf, padded))
    {
      *pool = list.head;
      return block;
    }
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
    ReleasePool(e);
    return nullptr;
  }
  *pool = e;
  return block;
}

void* DynamicHeapAllocator::AllocateLocked(size_t size, size_t alignment, bool* largeFailed)
{
  size_t padded = PaddedSize(size, alignment);
  if (padded == 0)
  {
    *largeFailed = true;
    return nullptr;
  }
  PoolList& list = padded < m_SplitSize ? m_SmallPools : m_LargePools;
  PoolElement* pool = nullptr;
  char* block = static_cast<char*>(AllocateFromPools(list, padded, size, &pool));
  void* user;
  if (block != nullptr)
  {
    pool->allocationCount++;
    pool->allocationSize += size;
    user = WriteHeader(block, size, alignment, GetAllocatorIdentifier());
  }
  else
  {
    block = static_cast<char*>(malloc(padded));
    LargeAllocation* record = block ? static_cast<LargeAllocation*>(malloc(sizeof(LargeAllocation))) : nullptr;
    if (record == nullptr)
    {
      free(block);
      *largeFailed = true;
      return nullptr;
    }
    user = WriteHeader(block, size, alignment, GetAllocatorIdentifier());
    record->next = m_LargeAllocations;
    record->allocation = block;
    record->returnedPtr = user;
    record->size = padded;
    m_LargeAllocations = record;
    AddReservedMemory(padded);
  }
  RegisterAllocation(size, alignment);
  return user;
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
  bool largeFailed = false;
  void* p;
  {
    Mutex::AutoLock lock(m_Lock);
    p = AllocateLocked(size, alignment, &largeFailed);
  }
  // Logged outside the lock: the log may allocate from this very allocator on another thread.
  if (largeFailed)
    LogPrintf("%s\n", kLargeFailureMessage);
  return p;
}

DynamicHeapAllocator::PoolElement* DynamicHeapAllocator::FindPool(const void* p)
{
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  for (PoolList* list : {&m_SmallPools, &m_LargePools})
  {
    for (PoolElement* e = list->head; e != nullptr; e = e->next)
    {
      uintptr_t start = reinterpret_cast<uintptr_t>(e->memory);
      if (a >= start && a < start + e->size)
        return e;
    }
  }
  return nullptr;
}

DynamicHeapAllocator::LargeAllocation* DynamicHeapAllocator::FindLarge(const void* p, LargeAllocation** prev)
{
  LargeAllocation* before = nullptr;
  for (LargeAllocation* r = m_LargeAllocations; r != nullptr; before = r, r = r->next)
  {
    if (r->returnedPtr == p)
    {
      if (prev)
        *prev = before;
      return r;
    }
  }
  return nullptr;
}

// A pointer inside a pool is only released when its header is one this allocator wrote:
// an interior or stale pointer must not be handed to TLSF.
bool DynamicHeapAllocator::HasValidHeader(const void* p, const PoolElement* pool) const
{
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  uintptr_t firstUser = reinterpret_cast<uintptr_t>(pool->memory) + tlsf_control_size() + tlsf::kBlockHeaderSize + kHeaderSize;
  if (a % kHeaderSize != 0 || a < firstUser)
    return false;
  const Header* h = reinterpret_cast<const Header*>(static_cast<const char*>(p) - kHeaderSize);
  if ((h->alignTag & 0xfff0) != kAlignTagMagic || h->allocatorId != uint16_t(GetAllocatorIdentifier()))
    return false;
  ParsedHeader parsed = ParseHeader(p);
  return parsed.padding < parsed.alignment && a - parsed.padding - kHeaderSize >= firstUser - kHeaderSize;
}

DynamicHeapAllocator::Outcome DynamicHeapAllocator::DeallocateLocked(void* p)
{
  if (PoolElement* pool = FindPool(p))
  {
    if (!HasValidHeader(p, pool))
      return Outcome::kNotFound;
    ParsedHeader h = ParseHeader(p);
    RegisterDeallocation(h.size, h.alignment);
    tlsf_free(pool->tlsf, static_cast<char*>(p) - h.padding - kHeaderSize);
    pool->allocationCount--;
    pool->allocationSize -= h.size;
    // Empty pools go back to the system at once.
    if (pool->allocationCount == 0)
      ReleasePool(pool);
    return Outcome::kDone;
  }
  LargeAllocation* prev = nullptr;
  LargeAllocation* record = FindLarge(p, &prev);
  if (record == nullptr)
    return Outcome::kNotFound;
  ParsedHeader h = ParseHeader(p);
  RegisterDeallocation(h.size, h.alignment);
  (prev ? prev->next : m_LargeAllocations) = record->next;
  RemoveReservedMemory(record->size);
  free(record->allocation);
  free(record);
  return Outcome::kDone;
}

void DynamicHeapAllocator::Deallocate(void* p)
{
  if (p == nullptr)
    return;
  Outcome outcome;
  {
    Mutex::AutoLock lock(m_Lock);
    outcome = DeallocateLocked(p);
  }
  if (outcome == Outcome::kNotFound)
    LogMessage(kForeignPointerMessage, 0, __FILE__, __LINE__, kLogModeError);
}

DynamicHeapAllocator::Outcome DynamicHeapAllocator::ReallocateInPool(void* p, size_t size, size_t alignment, void** result)
{
  PoolElement* pool = FindPool(p);
  if (pool == nullptr)
    return FindLarge(p, nullptr) ? Outcome::kNeedsMove : Outcome::kNotFound;
  if (!HasValidHeader(p, pool))
    return Outcome::kNotFound;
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
  char* user = moved + PaddingFor(moved, alignment) + kHeaderSize;
  if (user != dataNow)
    memmove(user, dataNow, old.size < size ? old.size : size);
  WriteHeader(moved, size, alignment, GetAllocatorIdentifier());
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
    LogMessage(kForeignPointerMessage, 0, __FILE__, __LINE__, kLogModeError);
    return nullptr;
  }
  // Large allocations always move; so does a pool block its heap could not resize.
  return MoveToNewAllocation(p, GetPtrSize(p), size, alignment);
}

bool DynamicHeapAllocator::TryDeallocate(void* p)
{
  Outcome outcome;
  {
    Mutex::AutoLock lock(m_Lock);
    if (FindPool(p) == nullptr && FindLarge(p, nullptr) == nullptr)
      return false;
    outcome = DeallocateLocked(p);
  }
  if (outcome == Outcome::kNotFound)
    LogMessage(kForeignPointerMessage, 0, __FILE__, __LINE__, kLogModeError);
  return true;
}

bool DynamicHeapAllocator::Contains(const void* p)
{
  Mutex::AutoLock lock(m_Lock);
  return FindPool(p) != nullptr || FindLarge(p, nullptr) != nullptr;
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
  size_t n = 0;
  for (LargeAllocation* r = m_LargeAllocations; r != nullptr; r = r->next)
    ++n;
  return n;
}

bool DynamicHeapAllocator::CheckIntegrity()
{
  Mutex::AutoLock lock(m_Lock);
  bool ok = true;
  size_t liveBlocks = 0;
  size_t liveBytes = 0;
  for (PoolList* list : {&m_SmallPools, &m_LargePools})
  {
    for (PoolElement* e = list->head; e != nullptr; e = e->next)
    {
      ok = ok && tlsf_check(e->tlsf) == 0;
      size_t used = 0;
      tlsf_walk_pool(e->tlsf, CountUsed, &used);
      ok = ok && used == e->allocationCount && used != 0;
      liveBlocks += e->allocationCount;
      liveBytes += e->allocationSize;
    }
  }
  for (LargeAllocation* r = m_LargeAllocations; r != nullptr; r = r->next)
  {
    ++liveBlocks;
    liveBytes += GetPtrSize(r->returnedPtr);
  }
  // The statistics must agree with what the pools and the large list hold.
  return ok && liveBlocks == GetNumberOfAllocations() && liveBytes == GetAllocatedMemorySize();
}

void DynamicHeapAllocator::CountBlocks(uint32_t* counts, int n, bool used)
{
  if (n <= 0)
    return;
  memset(counts, 0, sizeof(uint32_t) * size_t(n));
  BlockCounter counter{counts, n, used};
  Mutex::AutoLock lock(m_Lock);
  for (PoolList* list : {&m_SmallPools, &m_LargePools})
  {
    for (PoolElement* e = list->head; e != nullptr; e = e->next)
      tlsf_walk_pool(e->tlsf, CountBlock, &counter);
  }
}

void DynamicHeapAllocator::GetFreeBlockCounts(uint32_t* counts, int n) { CountBlocks(counts, n, false); }
void DynamicHeapAllocator::GetUsedBlockCounts(uint32_t* counts, int n) { CountBlocks(counts, n, true); }
