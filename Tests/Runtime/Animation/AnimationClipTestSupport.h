#pragma once
// Clips for the animation tests: made through the class registry as scripts
// make them (post-load included) and destroyed at the end of the scope.

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassRegistry.h"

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
