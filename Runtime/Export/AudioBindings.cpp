#include "Runtime/Export/AudioBindings.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Export/ManagerBindings.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
template<class Result>
Result ReadAudio(Result (AudioManager::*getter)() const) { return ReadManager(&GetAudioManagerPtr, getter); }

template<class Value>
void WriteAudio(void (AudioManager::*setter)(Value), Value value) { WriteManager<AudioManager, Value>(&GetAudioManagerPtr, setter, value); }

// The frames a float[] holds for the clip, and its first element.
float* ClipFrames(AudioClip& clip, MonoArray* data, uint32_t* frames)
{
  ScriptingRequireArgument(data);
  const uintptr_t length = GetScriptArrayLength(data);
  const int channels = clip.GetChannelCount();
  *frames = channels > 0 ? uint32_t(std::min<uintptr_t>(length / uintptr_t(channels), UINT32_MAX)) : 0;
  return static_cast<float*>(GetScriptArrayElementAddress(data, sizeof(float), 0));
}
}

float AudioListener_get_volume() { return ReadAudio(&AudioManager::GetListenerVolume); }
void AudioListener_set_volume(float value) { WriteAudio(&AudioManager::SetListenerVolume, value); }
uint8_t AudioListener_get_pause() { return ReadAudio(&AudioManager::IsPaused) ? 1 : 0; }
void AudioListener_set_pause(uint8_t value) { WriteAudio(&AudioManager::SetPause, value != 0); }
int32_t AudioSettings_get_driverCaps() { return ReadAudio(&AudioManager::GetControlPanelSpeakerMode); }
int32_t AudioSettings_get_speakerMode() { return ReadAudio(&AudioManager::GetSpeakerMode); }
void AudioSettings_set_speakerMode(int32_t value) { WriteAudio(&AudioManager::SetSpeakerMode, int(value)); }
int32_t AudioSettings_get_outputSampleRate() { return ReadAudio(&AudioManager::GetOutputSampleRate); }
void AudioSettings_set_outputSampleRate(int32_t value) { WriteAudio(&AudioManager::SetOutputSampleRate, int(value)); }

void AudioSettings_GetDSPBufferSize(int32_t* bufferLength, int32_t* numBuffers)
{
  uint32_t length = 0;
  int count = 0;
  if (const AudioManager* audio = GetAudioManagerPtr())
    audio->GetDSPBufferSize(&length, &count);
  *bufferLength = int32_t(length);
  *numBuffers = count;
}

void AudioSettings_SetDSPBufferSize(int32_t bufferLength, int32_t numBuffers)
{
  if (AudioManager* audio = GetAudioManagerPtr())
    audio->SetDSPBufferSize(uint32_t(bufferLength), numBuffers);
}

float AudioClip_get_length(MonoObject* self) { return ScriptingObjectToObject<AudioClip>(self)->GetLength(); }
int32_t AudioClip_get_samples(MonoObject* self) { return int32_t(ScriptingObjectToObject<AudioClip>(self)->GetSampleCount()); }
int32_t AudioClip_get_channels(MonoObject* self) { return ScriptingObjectToObject<AudioClip>(self)->GetChannelCount(); }
int32_t AudioClip_get_frequency(MonoObject* self) { return ScriptingObjectToObject<AudioClip>(self)->GetFrequency(); }
uint8_t AudioClip_get_isReadyToPlay(MonoObject* self) { return ScriptingObjectToObject<AudioClip>(self)->ReadyToPlay() ? 1 : 0; }

void AudioClip_GetData(MonoObject* self, MonoArray* data, int32_t offsetSamples)
{
  AudioClip* clip = ScriptingObjectToObject<AudioClip>(self);
  uint32_t frames = 0;
  float* samples = ClipFrames(*clip, data, &frames);
  if (samples != nullptr && frames > 0)
    clip->GetData(samples, frames, uint32_t(std::max(offsetSamples, 0)));
}

void AudioClip_SetData(MonoObject* self, MonoArray* data, int32_t offsetSamples)
{
  AudioClip* clip = ScriptingObjectToObject<AudioClip>(self);
  uint32_t frames = 0;
  const float* samples = ClipFrames(*clip, data, &frames);
  if (samples != nullptr && frames > 0)
    clip->SetData(samples, frames, uint32_t(std::max(offsetSamples, 0)));
}

void AudioClip_Construct_Internal(MonoObject* self)
{
  ConstructObjectFromScript<AudioClip>(self, kMemAudio);
}

void AudioClip_Init_Internal(MonoObject* self, MonoString* name, int32_t lengthSamples, int32_t channels, int32_t frequency,
                             uint8_t threeD, uint8_t stream)
{
  AudioClip* clip = ScriptingObjectToObject<AudioClip>(self);
  ScriptingRequireArgument(name);
  if (lengthSamples < 0 || channels <= 0 || frequency <= 0)
  {
    ErrorStringObject(FormatString("An audio clip of %d sample(s), %d channel(s) at %dHz cannot be made.", lengthSamples,
                                   channels, frequency).c_str(), clip->GetInstanceID());
    return;
  }
  clip->CreateUserSound(MonoStringToUtf8String(name).c_str(), uint32_t(lengthSamples), channels, frequency, threeD != 0,
                        stream != 0);
}
