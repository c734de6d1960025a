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

size_t NormalizeAlignment(size_t alignment)
{
  return alignment < StackAllocator::kMinAlignment ? StackAllocator::kMinAlignment : alignment;
}
}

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
  std::lock_guard<std::mutex> lock(g_RegistryLock);
  m_Orphaned = true;
  s_OrphanCount.fetch_add(1, std::memory_order_release);
}

bool StackAllocator::ReleaseInOrphan(void* p)
{
  std::lock_guard<std::mutex> orphans(g_OrphanLock);
  StackAllocator* owner = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_RegistryLock);
    for (StackAllocator* a = g_RegistryHead; a != nullptr && owner == nullptr; a = a->m_NextRegistered)
    {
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

size_t StackAllocator::HeaderSpan(size_t alignment)
{
  return AlignUp(sizeof(Header), NormalizeAlignment(alignment));
}

StackAllocator::Header* StackAllocator::HeaderOf(const void* p)
{
  return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(p)) - sizeof(Header));
}

bool StackAllocator::IsFreed(const void* p)
{
  return (HeaderOf(p)->sizeWord & 1) != 0;
}

bool StackAllocator::IsInBlock(const void* p) const
{
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  uintptr_t start = reinterpret_cast<uintptr_t>(m_Block);
  return a >= start && a < start + m_BlockSize;
}

size_t StackAllocator::GetPtrSize(const void* p) const
{
  return size_t(HeaderOf(p)->sizeWord >> 1);
}

void* StackAllocator::Allocate(size_t size, size_t alignment)
{
  if (size == 0 || !IsPowerOfTwo(alignment) || size > (SIZE_MAX >> 2))
    return nullptr;
  alignment = NormalizeAlignment(alignment);
  size_t span = HeaderSpan(alignment);
  uintptr_t blockStart = reinterpret_cast<uintptr_t>(m_Block);
  uintptr_t blockEnd = blockStart + m_BlockSize;
  size_t total = AlignUp(span + size, alignment);
  // Once one allocation overflows, every later one overflows too until it is freed. This is
  // decided by where the last allocation lives, not by where its end rounds to: overflow
  // memory may lie right below the block, and its rounded end would then point into it.
  bool topInBlock = m_LastAlloc == nullptr || IsInBlock(m_LastAlloc);
  uintptr_t top = m_LastAlloc ? reinterpret_cast<uintptr_t>(m_LastAlloc) + GetPtrSize(m_LastAlloc) : blockStart;
  uintptr_t start = AlignUp(top, alignment);

  char* base;
  if (topInBlock && start < blockEnd && total < blockEnd - start)
    base = reinterpret_cast<char*>(start);
  else
  {
    base = static_cast<char*>(AllocateAlignedWithLabel(total, alignment, kMemTempOverflow, kAllocateOptionNone, __FILE__, __LINE__));
    if (base == nullptr)
      return nullptr;
  }
  char* user = base + span;
  Header* h = HeaderOf(user);
  h->sizeWord = uint64_t(size) << 1;
  h->previous = m_LastAlloc;
  h->base = base;
  m_LastAlloc = user;
  RegisterAllocation(size, Overhead());
  return user;
}

// Pops the last allocation, then every allocation below it that was already freed out of order.
void StackAllocator::ReleaseTop()
{
  do
  {
    void* top = m_LastAlloc;
    Header* h = HeaderOf(top);
    m_LastAlloc = h->previous;
    if (!IsInBlock(top))
      FreeWithLabel(h->base, kMemTempOverflow);
  } while (m_LastAlloc != nullptr && IsFreed(m_LastAlloc));
}

void StackAllocator::Deallocate(void* p)
{
  if (p == nullptr)
    return;
  Header* h = HeaderOf(p);
  if (h->sizeWord & 1)
    return;
  RegisterDeallocation(GetPtrSize(p), Overhead());
  if (p == m_LastAlloc)
    ReleaseTop();
  else
    h->sizeWord |= 1;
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

  if (p == m_LastAlloc && IsInBlock(p) && a % alignment == 0 && size <= blockEnd - a)
  {
    RegisterDeallocation(oldSize, Overhead());
    h->sizeWord = (uint64_t(size) << 1) | (h->sizeWord & 1);
    RegisterAllocation(size, Overhead());
    return p;
  }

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
  if (IsInBlock(p))
    return true;
  for (void* q = m_LastAlloc; q != nullptr && !IsInBlock(q); q = HeaderOf(q)->previous)
  {
    if (q == p)
      return true;
  }
  return false;
}
