/*
 * Hands the class registry the implementations of the animation manager, clip and component
 * classes, each made of a factory and its class-wide hooks and filed under the class's own id.
 */
#include "Runtime/Animation/AnimationClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"

void ProvideAnimationClassImplementations()
{
  ProvideClassImplementation(AnimationManager::kClassID, MakeClassImplementation<AnimationManager>(
                               &ProduceObject<AnimationManager>, &AnimationManager::InitializeClass, &AnimationManager::CleanupClass));
  // The clip passes null as its last hook, having no class-wide clean-up, unlike the other two.
  ProvideClassImplementation(AnimationClip::kClassID,
                             MakeClassImplementation<AnimationClip>(&ProduceObject<AnimationClip>, &AnimationClip::InitializeClass, nullptr));
  ProvideClassImplementation(Animation::kClassID, MakeClassImplementation<Animation>(&ProduceObject<Animation>, &Animation::InitializeClass,
                                                                                    &Animation::CleanupClass));
}
