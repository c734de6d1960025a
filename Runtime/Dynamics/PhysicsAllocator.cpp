/*
 * Forwards the kit's allocations and frees to the engine's allocation macros, raising small
 * alignments to kDefaultMemoryAlignment.
 */
#include "Runtime/Dynamics/PhysicsAllocator.h"

#include <algorithm>
#include "Runtime/Allocator/MemoryMacros.h"

void* PhysicsAllocator::Allocate(size_t size, size_t alignment)
{
  return BRIMO_MALLOC_ALIGNED(kMemPhysics, size, std::max(alignment, kDefaultMemoryAlignment));
}

void PhysicsAllocator::Free(void* memory)
{
  BRIMO_FREE(kMemPhysics, memory);
}
