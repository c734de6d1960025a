#pragma once
// The audio manager of the audio fuzz targets: made once, in its slot, with
// its sound system mixing into the output the target keeps.

#include "Platform/AudioKit/AudioOutput.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/GameManager.h"

inline AudioManager* StartFuzzSoundSystem(AudioKit::Output& output)
{
  AudioKit::SystemSettings settings;
  settings.output = &output;
  AudioManager::SetKitSettings(settings);
  AudioManager* audio = new AudioManager(kMemDefault, kCreateObjectDefault);
  SetManagerInSlot(kAudioManagerSlot, audio);
  audio->ApplySettings();
  return audio;
}
