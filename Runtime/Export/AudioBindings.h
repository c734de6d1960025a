#pragma once
// The native side of BrimoEngine.AudioListener's volume and pause,
// BrimoEngine.AudioSettings and BrimoEngine.AudioClip. Before the audio
// manager exists the getters answer zero and the setters do nothing. A
// clip's frame count is the array's length over its channel count; a clip
// without channels reads and writes nothing.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

float AudioListener_get_volume();
void AudioListener_set_volume(float value);
uint8_t AudioListener_get_pause();
void AudioListener_set_pause(uint8_t value);
int32_t AudioSettings_get_driverCaps();
int32_t AudioSettings_get_speakerMode();
void AudioSettings_set_speakerMode(int32_t value);
int32_t AudioSettings_get_outputSampleRate();
void AudioSettings_set_outputSampleRate(int32_t value);
void AudioSettings_GetDSPBufferSize(int32_t* bufferLength, int32_t* numBuffers);
void AudioSettings_SetDSPBufferSize(int32_t bufferLength, int32_t numBuffers);
float AudioClip_get_length(MonoObject* self);
int32_t AudioClip_get_samples(MonoObject* self);
int32_t AudioClip_get_channels(MonoObject* self);
int32_t AudioClip_get_frequency(MonoObject* self);
uint8_t AudioClip_get_isReadyToPlay(MonoObject* self);
void AudioClip_GetData(MonoObject* self, MonoArray* data, int32_t offsetSamples);
void AudioClip_SetData(MonoObject* self, MonoArray* data, int32_t offsetSamples);
void AudioClip_Construct_Internal(MonoObject* self);
void AudioClip_Init_Internal(MonoObject* self, MonoString* name, int32_t lengthSamples, int32_t channels, int32_t frequency,
                             uint8_t threeD, uint8_t stream);
