#include "Runtime/Camera/IntermediateRendererPool.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/MemoryPool.h"

// Bubbles are aligned to the default alignment and blocks are whole
// renderers, so every block is aligned for one.
static_assert(alignof(IntermediateRenderer) <= kDefaultMemoryAlignment);

MemoryPool& GetIntermediateRendererPool()
{
  static MemoryPool pool(false, "IntermediateRenderer", sizeof(IntermediateRenderer),
                         kIntermediateRendererBubbleSize, kMemPoolAlloc);
  return pool;
}

void InitIntermediateRendererPool()
{
  GetIntermediateRendererPool();
}
