/*
 * Serves short-lived allocations by bumping a pointer through one malloc'd block and sends what
 * does not fit to the memory manager, linking each allocation to the one before it through its
 * header. Allocating and releasing both work on m_LastAlloc, the top of that chain: a release
 * below the top only sets a flag, and ReleaseTop pops flagged entries once they surface. Instances
 * also sit in a process-wide linked list, through which a pointer can be tested against every
 * block and the owner of memory left by a finished thread can be found.
 */
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/LogAssert.h"
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{
// constinit: stack allocators may be made while statics are still being constructed.
constinit std::mutex g_RegistryLock;
constinit StackAllocator* g_RegistryHead = nullptr;
// Serialises releases into orphans and their deletion; taken before the registry lock.
constinit std::mutex g_OrphanLock;

size_t Overhead() { return sizeof(StackAllocator::Header); }
}

// If malloc fails the block size becomes 0, so IsInBlock is false for every pointer and valid
// requests all take the overflow path.
StackAllocator::StackAllocator(size_t blockSize, const char* name)
  : BaseAllocator(name), m_Block(static_cast<char*>(malloc(blockSize))), m_BlockSize(m_Block ? blockSize : 0)
{
  AddReservedMemory(m_BlockSize);
  std::lock_guard<std::mutex> lock(g_RegistryLock);
  m_NextRegistered = g_RegistryHead;
  if (g_RegistryHead)
    g_RegistryHead->m_PrevRegistered = this;
  g_RegistryHead = this;
}

StackAllocator::~StackAllocator()
{
  {
    std::lock_guard<std::mutex> lock(g_RegistryLock);
    (m_PrevRegistered ? m_PrevRegistered->m_NextRegistered : g_RegistryHead) = m_NextRegistered;
    if (m_NextRegistered)
      m_NextRegistered->m_PrevRegistered = m_PrevRegistered;
  }
  free(m_Block);
}

bool StackAllocator::IsInsideAnyStackBlock(const void* p)
{
  std::lock_guard<std::mutex> lock(g_RegistryLock);
  for (StackAllocator* a = g_RegistryHead; a != nullptr; a = a->m_NextRegistered)
  {
    if (a->IsInBlock(p))
      return true;
  }
  return false;
}

constinit std::atomic<int32_t> StackAllocator::s_OrphanCount{0};

void StackAllocator::Orphan()
{
  // The stack must still hold an allocation here: ReleaseInOrphan deletes an orphan only after a
  // release has emptied it.
  std::lock_guard<std::mutex> lock(g_RegistryLock);
  m_Orphaned = true;
  s_OrphanCount.fetch_add(1, std::memory_order_release);
}

bool StackAllocator::ReleaseInOrphan(void* p)
{
  std::lock_guard<std::mutex> orphans(g_OrphanLock);
  StackAllocator* owner = nullptr;
  {
    // This lock is dropped before the delete below, because the destructor takes it again and
    // std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(g_RegistryLock);
    for (StackAllocator* a = g_RegistryHead; a != nullptr && owner == nullptr; a = a->m_NextRegistered)
    {
      // m_Orphaned is tested first because Contains walks the chain without a lock, which must not
      // happen on a stack whose thread still runs.
      if (a->m_Orphaned && a->Contains(p))
        owner = a;
    }
  }
  if (owner == nullptr)
    return false;
  owner->Deallocate(p);
  if (owner->GetLastPointer() == nullptr)
  {
    s_OrphanCount.fetch_sub(1, std::memory_order_relaxed);
    delete owner;
  }
  return true;
}

void StackAllocator::FreeOverflow(char* base)
{
  FreeWithLabel(base, kMemTempOverflow);
}

void* StackAllocator::Allocate(size_t size, size_t alignment)
{
  if (void* inBlock = AllocateInBlock(size, alignment))
    return inBlock;
  // Null from the block can mean bad arguments or no room, so the arguments are checked again to
  // tell the two apart.
  if (size == 0 || !IsPowerOfTwo(alignment) || size > (SIZE_MAX >> 2))
    return nullptr;
  alignment = NormalizeAlignment(alignment);
  size_t span = HeaderSpan(alignment);
  // With the 24-byte header, 100 bytes at alignment 16 give a span of 32 and a total of 144.
  size_t total = AlignUp(span + size, alignment);
  char* base = static_cast<char*>(AllocateAlignedWithLabel(total, alignment, kMemTempOverflow, kAllocateOptionNone, __FILE__, __LINE__));
  return base != nullptr ? Place(base, span, size) : nullptr;
}

// Pops the last allocation, then every allocation below it that was already freed out of order.
void StackAllocator::ReleaseTop()
{
  // The caller has already seen that the top is flagged, so the first pop needs no test.
  // Statistics were updated when the flag was set.
  do
  {
    void* top = m_LastAlloc;
    Header* h = HeaderOf(top);
    m_LastAlloc = h->previous;
    if (!IsInBlock(top))
      FreeOverflow(h->base);
  } while (m_LastAlloc != nullptr && IsFreed(m_LastAlloc));
}

void StackAllocator::Deallocate(void* p)
{
  if (p != nullptr)
    Release(p);
}

void* StackAllocator::Reallocate(void* p, size_t size, size_t alignment)
{
  void* trivial;
  if (ReallocateEdgeCase(p, size, alignment, &trivial))
    return trivial;
  if (!IsPowerOfTwo(alignment) || size > (SIZE_MAX >> 2))
    return nullptr;
  alignment = NormalizeAlignment(alignment);
  size_t oldSize = GetPtrSize(p);
  Header* h = HeaderOf(p);
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  uintptr_t blockEnd = reinterpret_cast<uintptr_t>(m_Block) + m_BlockSize;

  // The top allocation can be resized by rewriting its size, since the next allocation's position
  // is computed from it.
  if (p == m_LastAlloc && IsInBlock(p) && a % alignment == 0 && size <= blockEnd - a)
  {
    RegisterDeallocation(oldSize, Overhead());
    h->sizeWord = (uint64_t(size) << 1) | (h->sizeWord & 1);
    RegisterAllocation(size, Overhead());
    return p;
  }

  // The old span is kept when moving, so it must be a multiple of the new alignment: a span of 32
  // cannot serve alignment 64.
  size_t span = size_t(a - reinterpret_cast<uintptr_t>(h->base));
  if (IsInBlock(p) || span % alignment != 0)
  {
    return MoveToNewAllocation(p, oldSize, size, alignment);
  }

  // An overflow allocation: the memory manager moves the whole span, header included.
  char* base = static_cast<char*>(ReallocateAlignedWithLabel(h->base, AlignUp(span + size, alignment), alignment,
                                                             kMemTempOverflow, kAllocateOptionNone, __FILE__, __LINE__));
  if (base == nullptr)
    return nullptr;
  char* user = base + span;
  Header* moved = HeaderOf(user);
  moved->sizeWord = (uint64_t(size) << 1) | (moved->sizeWord & 1);
  moved->base = base;
  if (p == m_LastAlloc)
    m_LastAlloc = user;
  else
  {
    bool relinked = false;
    // The allocation above still holds the old address. Overflow allocations all lie above the
    // block's, so the walk can stop at the first pointer inside the block.
    for (void* q = m_LastAlloc; q != nullptr && !IsInBlock(q); q = HeaderOf(q)->previous)
    {
      if (HeaderOf(q)->previous == p)
      {
        HeaderOf(q)->previous = user;
        relinked = true;
        break;
      }
    }
    if (!relinked)
      LogMessage("Allocation no found in temp allocation list", 0, __FILE__, __LINE__, kLogModeFatal);
  }
  RegisterDeallocation(oldSize, Overhead());
  RegisterAllocation(size, Overhead());
  return user;
}

bool StackAllocator::Contains(const void* p)
{
  if (m_LastAlloc == nullptr)
    return false;
  // Inside the block any address is accepted, while overflow memory must match a user pointer
  // exactly.
  if (IsInBlock(p))
    return true;
  for (void* q = m_LastAlloc; q != nullptr && !IsInBlock(q); q = HeaderOf(q)->previous)
  {
    if (q == p)
      return true;
  }
  return false;
}
