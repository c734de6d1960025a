#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Serialize/TransferFunctions.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AnimationManager)

AnimationManager::~AnimationManager()
{
  m_Animations.clear();
  m_FixedAnimations.clear();
}

AnimationManager* GetAnimationManagerPtr()
{
  return static_cast<AnimationManager*>(GetManagerFromSlot(kAnimationManagerSlot));
}
