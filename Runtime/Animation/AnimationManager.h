#pragma once
// AnimationManager: the global manager (slot 8) that updates the playing
// animations once per frame or per fixed step. It has no stored fields.
//
// What is here: the manager itself, so start-up can load it. The lists of
// animations come with the animation component.

#include <cstdint>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class AnimationManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(AnimationManager, GlobalGameManager, 71)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  AnimationManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
};

// The manager in its slot; null before it is loaded.
AnimationManager* GetAnimationManagerPtr();

template<class TransferFunction>
void AnimationManager::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
