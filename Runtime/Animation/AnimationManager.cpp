/*
 * Feeds the player loop's animation step: the installed hook looks the manager up in its slot on
 * each call, so it does nothing while the slot is empty. Update then picks the list for the
 * current kind of step and runs its animations against one time read at the start.
 */
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
void UpdateAnimationManager()
{
  if (AnimationManager* manager = GetAnimationManagerPtr())
    manager->Update();
}
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AnimationManager)

AnimationManager::~AnimationManager()
{
  m_Animations.clear();
  m_FixedAnimations.clear();
}

void AnimationManager::InitializeClass()
{
  GetPlayerLoopHooks().animationUpdate = &UpdateAnimationManager;
}

void AnimationManager::CleanupClass()
{
  GetPlayerLoopHooks().animationUpdate = nullptr;
}

void AnimationManager::Update()
{
  const double time = AnimationState::Now();
  const TimeManager* timeManager = GetTimeManagerPtr();
  AnimationList& list = timeManager != nullptr && timeManager->IsInFixedStep() ? m_FixedAnimations : m_Animations;
  AnimationList walking;
  walking.swap(list);
  while (!walking.empty())
  {
    ListNode<Animation>& node = walking.front();
    // push_back also unlinks the node from walking, which is what empties that list and ends the
    // loop.
    list.push_back(node);
    (*node).UpdateAnimation(time);
  }
}

AnimationManager* GetAnimationManagerPtr()
{
  return static_cast<AnimationManager*>(GetManagerFromSlot(kAnimationManagerSlot));
}
