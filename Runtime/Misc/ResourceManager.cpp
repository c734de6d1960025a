#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(ResourceManager)

ResourceManager* GetResourceManagerPtr()
{
  return static_cast<ResourceManager*>(GetManagerFromSlot(kResourceManagerSlot));
}
