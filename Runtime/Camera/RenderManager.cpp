#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Serialize/TransferFunctions.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(RenderManager)

RenderManager* GetRenderManagerPtr()
{
  return static_cast<RenderManager*>(GetManagerFromSlot(kRenderManagerSlot));
}
