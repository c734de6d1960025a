#include "Runtime/Audio/AudioClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"

void ProvideAudioClassImplementations()
{
  ProvideClassImplementation(AudioManager::kClassID, MakeClassImplementation<AudioManager>(&ProduceObject<AudioManager>));
  ProvideClassImplementation(AudioClip::kClassID, MakeClassImplementation<AudioClip>(&ProduceObject<AudioClip>));
  ProvideClassImplementation(AudioBehaviour::kClassID, MakeClassImplementation<AudioBehaviour>(nullptr, nullptr, nullptr));
  ProvideClassImplementation(AudioSource::kClassID,
                             MakeClassImplementation<AudioSource>(&ProduceObject<AudioSource>, &AudioSource::InitializeClass, nullptr));
  ProvideClassImplementation(AudioListener::kClassID,
                             MakeClassImplementation<AudioListener>(&ProduceObject<AudioListener>, &AudioListener::InitializeClass, nullptr));
}
