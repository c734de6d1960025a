#pragma once
// ResourceManager: the global manager (slot 14) behind the scripts'
// resource loading by path.
//
// What is here: the manager itself, so start-up can load it. Its table of
// resource paths and their dependencies comes with the asset-bundle code;
// a stored table is skipped on read until then.

#include <cstdint>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class ResourceManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(ResourceManager, GlobalGameManager, 147)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  ResourceManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
};

// The manager in its slot; null before it is loaded.
ResourceManager* GetResourceManagerPtr();

template<class TransferFunction>
void ResourceManager::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
