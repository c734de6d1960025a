#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Serialize/PersistentManager.h"

void GarbageCollectSharedAssets(bool includeScriptReferences)
{
  (void)includeScriptReferences;
  if (PersistentManager* manager = GetPersistentManagerPtr())
    manager->IntegrateThreadedObjects();
}
