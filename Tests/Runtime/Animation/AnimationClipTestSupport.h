#pragma once
// Clips for the animation tests: made through the class registry as scripts
// make them (post-load included) and destroyed at the end of the scope.

#include <initializer_list>
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassRegistry.h"

// A clip made as scripts make one, named, with the wrap mode; the caller
// destroys it.
inline AnimationClip& MakeNamedClip(const char* name, int32_t wrapMode)
{
  auto* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  clip->PostLoad(kPostLoadCreated);
  clip->SetName(name);
  clip->SetWrapMode(wrapMode);
  return *clip;
}

// Replaces the animation's clip list.
inline void ListClips(Animation& animation, std::initializer_list<AnimationClip*> clips)
{
  Animation::Animations list{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
  for (AnimationClip* clip : clips)
    list.push_back(PPtr<AnimationClip>(clip));
  animation.SetClips(list);
}

class ScopedClip
{
public:
  ScopedClip()
    : m_Clip(static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID, 0, kMemBaseObject, kCreateObjectDefault)))
  {
    m_Clip->PostLoad(kPostLoadCreated);
  }
  ~ScopedClip()
  {
    if (m_Clip != nullptr)
      DestroyObjectById(m_Clip->GetInstanceID());
  }
  ScopedClip(const ScopedClip&) = delete;
  ScopedClip& operator=(const ScopedClip&) = delete;

  AnimationClip* operator->() const { return m_Clip; }
  AnimationClip& operator*() const { return *m_Clip; }
  // Destroys the clip now (the destructor then does nothing).
  void Destroy()
  {
    DestroyObjectById(m_Clip->GetInstanceID());
    m_Clip = nullptr;
  }

private:
  AnimationClip* m_Clip;
};
