#include "Runtime/Camera/IntermediateRendererPool.h"
#include "Runtime/Utilities/MemoryPool.h"

MemoryPool& GetIntermediateRendererPool()
{
  static MemoryPool pool(false, "IntermediateRenderer", kIntermediateRendererBlockSize,
                         kIntermediateRendererBubbleSize, kMemPoolAlloc);
  return pool;
}

void InitIntermediateRendererPool()
{
  GetIntermediateRendererPool();
}
