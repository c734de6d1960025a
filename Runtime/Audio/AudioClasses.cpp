#include "Runtime/Audio/AudioClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"

void ProvideAudioClassImplementations()
{
  ProvideClassImplementation(AudioManager::kClassID, MakeClassImplementation<AudioManager>(&ProduceObject<AudioManager>));
  ProvideClassImplementation(AudioClip::kClassID, MakeClassImplementation<AudioClip>(&ProduceObject<AudioClip>));
}
