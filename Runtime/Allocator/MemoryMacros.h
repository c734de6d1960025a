#pragma once
// The labelled allocation entry points. Every allocation of the engine names a
// MemLabelId; the memory manager routes it to the allocator that serves that
// label. Default alignment is 16 (the platform's new alignment on 64-bit).

#include <cstddef>
#include <new>
#include "Runtime/Allocator/MemoryLabels.h"

enum AllocateOptions
{
  kAllocateOptionNone = 0,
  kAllocateOptionReturnNullIfOutOfMemory = 1   // fail quietly instead of the fatal report
};

inline constexpr size_t kDefaultMemoryAlignment = 16;

void* AllocateAlignedWithLabel(size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line);
void* AllocateWithLabel(size_t size, MemLabelId label, const char* file, int line);
void* ReallocateAlignedWithLabel(void* ptr, size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line);
void FreeWithLabel(void* ptr, MemLabelId label);

#define BRIMO_MALLOC(label, size) AllocateWithLabel(size, label, __FILE__, __LINE__)
#define BRIMO_MALLOC_ALIGNED(label, size, align) AllocateAlignedWithLabel(size, align, label, kAllocateOptionNone, __FILE__, __LINE__)
#define BRIMO_MALLOC_NULL(label, size, align) AllocateAlignedWithLabel(size, align, label, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__)
#define BRIMO_REALLOC(label, ptr, size, align) ReallocateAlignedWithLabel(ptr, size, align, label, kAllocateOptionNone, __FILE__, __LINE__)
#define BRIMO_FREE(label, ptr) FreeWithLabel(ptr, label)

// Placement form used by BRIMO_NEW: the object's memory comes from a label.
struct BrimoLabelTag {};
inline void* operator new(size_t size, BrimoLabelTag, MemLabelId label, size_t align, const char* file, int line)
{
  return AllocateAlignedWithLabel(size, align, label, kAllocateOptionNone, file, line);
}
inline void operator delete(void* p, BrimoLabelTag, MemLabelId label, size_t, const char*, int)
{
  FreeWithLabel(p, label);
}

template<class T>
inline void BrimoDeleteWithLabel(T* p, MemLabelId label)
{
  if (p == nullptr)
    return;
  p->~T();
  FreeWithLabel(const_cast<void*>(static_cast<const void*>(p)), label);
}

#define BRIMO_NEW(type, label) \
  new (BrimoLabelTag(), label, alignof(type) > kDefaultMemoryAlignment ? alignof(type) : kDefaultMemoryAlignment, __FILE__, __LINE__) type
#define BRIMO_DELETE(ptr, label) BrimoDeleteWithLabel(ptr, label)
