// Global new and delete go through the memory manager under the label
// "NewDelete", so engine code uses no other heap. Every form is here (sized,
// aligned, array, non-throwing), so an over-aligned type never mixes allocators.
//
// BrimoCore's link interface names BrimoNewDeleteAnchor as undefined, which
// pulls this object out of the static archive into every executable.
#include "Runtime/Allocator/MemoryManager.h"
#include <cstdlib>
#include <new>

extern "C" void BrimoNewDeleteAnchor() {}

namespace
{
constexpr size_t kNewAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// Null when the manager has no memory left; the report is written either way.
void* TryNew(size_t size, size_t alignment, const char* what) noexcept
{
  if (size == 0)
    size = 4;
  if (alignment < kNewAlignment)
    alignment = kNewAlignment;
  void* p = GetMemoryManager().Allocate(size, alignment, kMemNewDelete, kAllocateOptionReturnNullIfOutOfMemory, what, 0);
  if (p == nullptr)
    OutOfMemoryError(size, alignment, kMemNewDelete, 0, what);
  return p;
}

void* NewWithLabel(size_t size, size_t alignment, const char* what)
{
  void* p = TryNew(size, alignment, what);
  if (p == nullptr)
    std::abort();   // a throwing new never returns null: the report is out, end the process
  return p;
}

void Delete(void* p) noexcept
{
  if (p != nullptr)
    GetMemoryManager().Deallocate(p, kMemNewDelete);
}
}

void* operator new(size_t size) { return NewWithLabel(size, kNewAlignment, "Overloaded New"); }
void* operator new[](size_t size) { return NewWithLabel(size, kNewAlignment, "Overloaded New[]"); }
void* operator new(size_t size, std::align_val_t a) { return NewWithLabel(size, size_t(a), "Overloaded New"); }
void* operator new[](size_t size, std::align_val_t a) { return NewWithLabel(size, size_t(a), "Overloaded New[]"); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return TryNew(size, kNewAlignment, "Overloaded New"); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return TryNew(size, kNewAlignment, "Overloaded New[]"); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return TryNew(size, size_t(a), "Overloaded New"); }
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return TryNew(size, size_t(a), "Overloaded New[]"); }

void operator delete(void* p) noexcept { Delete(p); }
void operator delete[](void* p) noexcept { Delete(p); }
void operator delete(void* p, size_t) noexcept { Delete(p); }
void operator delete[](void* p, size_t) noexcept { Delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { Delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Delete(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Delete(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Delete(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Delete(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Delete(p); }
