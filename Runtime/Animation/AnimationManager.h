#pragma once
// AnimationManager: the global manager (slot 8) that updates the playing
// animations once per frame or per fixed step. It has no stored fields.
//
// An animation links its own node into the frame list, or into the fixed
// list when it animates physics, while it may play (Animation::JoinManagers);
// the manager never owns them and unlinks what is left when it goes.
//
// Update walks one list by moving each node back before its animation runs,
// so an animation may remove itself or others, or add one, from inside its
// update: removed ones are skipped, added ones wait for the next call, and
// none runs twice in one call. It fills the player loop's animation entry.

#include <cstdint>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Animation;

class AnimationManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(AnimationManager, GlobalGameManager, 71)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  typedef IntrusiveList<Animation> AnimationList;

  AnimationManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
  ~AnimationManager() override;

  static void InitializeClass();
  static void CleanupClass();

  // Updates the fixed list inside the fixed-time steps, the frame list
  // otherwise, at the states' clock (the time manager's current time).
  void Update();

  // To the end of the frame or the fixed list, out of any list it was in.
  void AddAnimation(ListNode<Animation>& node) { m_Animations.push_back(node); }
  void AddFixedAnimation(ListNode<Animation>& node) { m_FixedAnimations.push_back(node); }

  AnimationList& GetAnimations() { return m_Animations; }
  AnimationList& GetFixedAnimations() { return m_FixedAnimations; }

private:
  AnimationList m_Animations;
  AnimationList m_FixedAnimations;
};

// The manager in its slot; null before it is loaded.
AnimationManager* GetAnimationManagerPtr();

template<class TransferFunction>
void AnimationManager::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
