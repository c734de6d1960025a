/*
 * Ties the audio classes' IDs to their implementations in a single function. An entry pairs a
 * class ID with a factory and, for some classes, a class start and a class stop function. The
 * concrete classes pass ProduceObject of their own type, while the two bases, AudioBehaviour and
 * AudioFilter, pass null in its place. The filter base alone supplies a stop function, which
 * undoes what its start installed.
 */
#include "Runtime/Audio/AudioClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioReverbFilter.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"

void ProvideAudioClassImplementations()
{
  ProvideClassImplementation(AudioManager::kClassID, MakeClassImplementation<AudioManager>(&ProduceObject<AudioManager>));
  ProvideClassImplementation(AudioClip::kClassID, MakeClassImplementation<AudioClip>(&ProduceObject<AudioClip>));
  // The nulls stand for factory, class start and class stop, in that order: nothing can be
  // produced from this entry, which describes a base only.
  ProvideClassImplementation(AudioBehaviour::kClassID, MakeClassImplementation<AudioBehaviour>(nullptr, nullptr, nullptr));
  ProvideClassImplementation(AudioSource::kClassID,
                             MakeClassImplementation<AudioSource>(&ProduceObject<AudioSource>, &AudioSource::InitializeClass, nullptr));
  ProvideClassImplementation(AudioListener::kClassID,
                             MakeClassImplementation<AudioListener>(&ProduceObject<AudioListener>, &AudioListener::InitializeClass, nullptr));
  // The filters' class start fills the hooks through which sources and
  // listeners reach their units.
  ProvideClassImplementation(AudioFilter::kClassID,
                             MakeClassImplementation<AudioFilter>(nullptr, &AudioFilter::InstallFilterUnitHooks, &AudioFilter::RemoveFilterUnitHooks));
  // The concrete filters pass a factory and no start function: the unit hooks are installed once,
  // by the AudioFilter entry, for the whole family.
  ProvideClassImplementation(AudioChorusFilter::kClassID, MakeClassImplementation<AudioChorusFilter>(&ProduceObject<AudioChorusFilter>));
  ProvideClassImplementation(AudioDistortionFilter::kClassID,
                             MakeClassImplementation<AudioDistortionFilter>(&ProduceObject<AudioDistortionFilter>));
  ProvideClassImplementation(AudioEchoFilter::kClassID, MakeClassImplementation<AudioEchoFilter>(&ProduceObject<AudioEchoFilter>));
  ProvideClassImplementation(AudioHighPassFilter::kClassID, MakeClassImplementation<AudioHighPassFilter>(&ProduceObject<AudioHighPassFilter>));
  ProvideClassImplementation(AudioLowPassFilter::kClassID, MakeClassImplementation<AudioLowPassFilter>(&ProduceObject<AudioLowPassFilter>));
  ProvideClassImplementation(AudioReverbFilter::kClassID, MakeClassImplementation<AudioReverbFilter>(&ProduceObject<AudioReverbFilter>));
  ProvideClassImplementation(AudioReverbZone::kClassID, MakeClassImplementation<AudioReverbZone>(&ProduceObject<AudioReverbZone>));
}
