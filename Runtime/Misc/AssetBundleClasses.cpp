#include "Runtime/Misc/AssetBundleClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Misc/ResourceManager.h"

void ProvideAssetBundleClassImplementations()
{
  ProvideClassImplementation(ResourceManager::kClassID, MakeClassImplementation<ResourceManager>(&ProduceObject<ResourceManager>));
}
