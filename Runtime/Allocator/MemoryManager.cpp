// Interim system-heap realisation of the labelled allocation entry points.
// The labelled allocators replace it.
#include "Runtime/Allocator/MemoryMacros.h"
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace
{
const char* const kLabelNames[kMemLabelTableSize] = {
#define BRIMO_LABEL_NAME(name) #name,
  BRIMO_MEMORY_LABELS(BRIMO_LABEL_NAME)
#undef BRIMO_LABEL_NAME
  "MemLabelSeperator",
#define BRIMO_TEMP_LABEL_NAME(name) #name "Temp",
  BRIMO_MEMORY_LABELS(BRIMO_TEMP_LABEL_NAME)
#undef BRIMO_TEMP_LABEL_NAME
};
}

const char* GetMemoryLabelName(MemLabelId label)
{
  if (label < 0 || label >= kMemLabelTableSize)
    return "Custom";
  return kLabelNames[label];
}

void* AllocateAlignedWithLabel(size_t size, size_t alignment, MemLabelId, int, const char*, int)
{
  if (size == 0)
    return nullptr;
  if (alignment < sizeof(void*))
    alignment = sizeof(void*);
  void* p = nullptr;
  if (posix_memalign(&p, alignment, size) != 0)
    return nullptr;
  return p;
}

void* AllocateWithLabel(size_t size, MemLabelId label, const char* file, int line)
{
  return AllocateAlignedWithLabel(size, kDefaultMemoryAlignment, label, kAllocateOptionNone, file, line);
}

void* ReallocateAlignedWithLabel(void* ptr, size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line)
{
  void* p = AllocateAlignedWithLabel(size, alignment, label, options, file, line);
  if (p != nullptr && ptr != nullptr)
  {
    size_t old = malloc_usable_size(ptr);
    memcpy(p, ptr, old < size ? old : size);
    free(ptr);
  }
  return p;
}

void FreeWithLabel(void* ptr, MemLabelId)
{
  free(ptr);
}
