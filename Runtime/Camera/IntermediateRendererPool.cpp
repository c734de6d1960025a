#include "Runtime/Camera/IntermediateRendererPool.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Utilities/MemoryPool.h"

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
