#pragma once
// RenderManager: the global manager (slot 6) that keeps the active cameras
// and renders them once per frame. It has no stored fields.
//
// What is here: the manager itself, so start-up can preload it. The camera
// lists and rendering come with the rendering pipeline.

#include <cstdint>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class RenderManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(RenderManager, GlobalGameManager, 30)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  RenderManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
};

// The manager in its slot; null before it is loaded.
RenderManager* GetRenderManagerPtr();

template<class TransferFunction>
void RenderManager::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
