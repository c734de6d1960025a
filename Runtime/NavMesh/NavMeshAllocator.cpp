#include "Runtime/NavMesh/NavMeshAllocator.h"

#include "External/Recast/Detour/DetourAlloc.h"
#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
MemLabelId LabelFor(BrimoDetour::dtAllocHint hint)
{
  return hint == BrimoDetour::DT_ALLOC_TEMP ? kMemNavigationTemp : kMemNavigation;
}

void* AllocateNavigation(size_t size, BrimoDetour::dtAllocHint hint)
{
  // The memory manager answers a size of 0 with null, which is not out of memory.
  return BRIMO_MALLOC_NULL(LabelFor(hint), size == 0 ? 1 : size, BrimoDetour::DT_ALLOC_ALIGNMENT);
}

void FreeNavigation(void* ptr, BrimoDetour::dtAllocHint hint)
{
  BRIMO_FREE(LabelFor(hint), ptr);
}
}

void InstallNavigationAllocator()
{
  BrimoDetour::dtAllocSetCustom(AllocateNavigation, FreeNavigation);
}
