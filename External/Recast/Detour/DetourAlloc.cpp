/*
 * Passes dtAlloc and dtFree on to a replaceable pair of hooks. A block is released by the hook
 * installed at that moment, so a new pair must be able to free blocks already handed out.
 */
#include "External/Recast/Detour/DetourAlloc.h"

#include <cstdlib>

namespace BrimoDetour
{

namespace
{
void* dtAllocDefault(size_t size, dtAllocHint)
{
  // aligned_alloc wants a multiple of the alignment.
  const size_t rounded = (size + DT_ALLOC_ALIGNMENT - 1) & ~(DT_ALLOC_ALIGNMENT - 1);
  // Rounding up wraps around for sizes near the maximum; a result smaller than the request reveals
  // it.
  if (rounded < size)
    return nullptr;
  return std::aligned_alloc(DT_ALLOC_ALIGNMENT, rounded == 0 ? DT_ALLOC_ALIGNMENT : rounded);
}

void dtFreeDefault(void* ptr, dtAllocHint)
{
  std::free(ptr);
}

dtAllocFunc* sAllocFunc = dtAllocDefault;
dtFreeFunc* sFreeFunc = dtFreeDefault;
}

void dtAllocSetCustom(dtAllocFunc* allocFunc, dtFreeFunc* freeFunc)
{
  sAllocFunc = allocFunc ? allocFunc : dtAllocDefault;
  sFreeFunc = freeFunc ? freeFunc : dtFreeDefault;
}

void* dtAlloc(size_t size, dtAllocHint hint)
{
  return sAllocFunc(size, hint);
}

void dtFree(void* ptr, dtAllocHint hint)
{
  if (ptr != nullptr)
    sFreeFunc(ptr, hint);
}

} // namespace BrimoDetour
