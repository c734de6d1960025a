/*
 * Declares the plain functions through which the managed audio classes reach the engine. Functions
 * that act on an object take its wrapper as self, while settings, microphone and listener-wide
 * calls do without one. Bools cross as uint8_t and enums as int32_t, which keeps the width of each
 * argument fixed. A scripted clip has an order to keep: construct it, initialise it, then read or
 * write its data.
 */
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
// Answers exactly 0 or 1; the setter takes any nonzero byte as true.
uint8_t AudioListener_get_pause();
void AudioListener_set_pause(uint8_t value);
int32_t AudioSettings_get_driverCaps();
int32_t AudioSettings_get_speakerMode();
void AudioSettings_set_speakerMode(int32_t value);
int32_t AudioSettings_get_outputSampleRate();
void AudioSettings_set_outputSampleRate(int32_t value);
// Both pointers are written without a null test, so the caller must supply both. They receive
// zeros when there is no audio manager.
void AudioSettings_GetDSPBufferSize(int32_t* bufferLength, int32_t* numBuffers);
void AudioSettings_SetDSPBufferSize(int32_t bufferLength, int32_t numBuffers);
float AudioClip_get_length(MonoObject* self);
int32_t AudioClip_get_samples(MonoObject* self);
int32_t AudioClip_get_channels(MonoObject* self);
int32_t AudioClip_get_frequency(MonoObject* self);
uint8_t AudioClip_get_isReadyToPlay(MonoObject* self);
// Fills only whole frames and starts at offsetSamples, where a negative offset counts as 0. Floats
// left over at the end of the array are not touched.
void AudioClip_GetData(MonoObject* self, MonoArray* data, int32_t offsetSamples);
void AudioClip_SetData(MonoObject* self, MonoArray* data, int32_t offsetSamples);
void AudioClip_Construct_Internal(MonoObject* self);
// Needs the native clip that AudioClip_Construct_Internal makes. A negative length, or a channel
// count or frequency below 1, logs an error and creates no sound; a length of 0 is let through.
void AudioClip_Init_Internal(MonoObject* self, MonoString* name, int32_t lengthSamples, int32_t channels, int32_t frequency,
                             uint8_t threeD, uint8_t stream);

// BrimoEngine.AudioSource: the setters clamp as the source does; the data
// helpers fill the whole array from the main channel (nothing without one).
float AudioSource_get_volume(MonoObject* self);
void AudioSource_set_volume(MonoObject* self, float value);
float AudioSource_get_pitch(MonoObject* self);
void AudioSource_set_pitch(MonoObject* self, float value);
float AudioSource_get_time(MonoObject* self);
void AudioSource_set_time(MonoObject* self, float value);
int32_t AudioSource_get_timeSamples(MonoObject* self);
// A negative position is taken as 0.
void AudioSource_set_timeSamples(MonoObject* self, int32_t value);
MonoObject* AudioSource_get_clip(MonoObject* self);
void AudioSource_set_clip(MonoObject* self, MonoObject* value);
uint8_t AudioSource_get_loop(MonoObject* self);
void AudioSource_set_loop(MonoObject* self, uint8_t value);
uint8_t AudioSource_get_ignoreListenerVolume(MonoObject* self);
void AudioSource_set_ignoreListenerVolume(MonoObject* self, uint8_t value);
uint8_t AudioSource_get_playOnAwake(MonoObject* self);
void AudioSource_set_playOnAwake(MonoObject* self, uint8_t value);
int32_t AudioSource_get_velocityUpdateMode(MonoObject* self);
// Values other than Fixed and Dynamic are stored as Auto, so the getter may answer a different
// number from the one set. The listener's setter further down does the same.
void AudioSource_set_velocityUpdateMode(MonoObject* self, int32_t value);
float AudioSource_get_panLevel(MonoObject* self);
void AudioSource_set_panLevel(MonoObject* self, float value);
uint8_t AudioSource_get_bypassEffects(MonoObject* self);
void AudioSource_set_bypassEffects(MonoObject* self, uint8_t value);
float AudioSource_get_dopplerLevel(MonoObject* self);
void AudioSource_set_dopplerLevel(MonoObject* self, float value);
float AudioSource_get_spread(MonoObject* self);
void AudioSource_set_spread(MonoObject* self, float value);
int32_t AudioSource_get_priority(MonoObject* self);
void AudioSource_set_priority(MonoObject* self, int32_t value);
uint8_t AudioSource_get_mute(MonoObject* self);
void AudioSource_set_mute(MonoObject* self, uint8_t value);
float AudioSource_get_minDistance(MonoObject* self);
void AudioSource_set_minDistance(MonoObject* self, float value);
float AudioSource_get_maxDistance(MonoObject* self);
void AudioSource_set_maxDistance(MonoObject* self, float value);
float AudioSource_get_pan(MonoObject* self);
void AudioSource_set_pan(MonoObject* self, float value);
int32_t AudioSource_get_rolloffMode(MonoObject* self);
void AudioSource_set_rolloffMode(MonoObject* self, int32_t value);
// From here to the rolloffFactor setter, self is ignored: the values are shared by all sources.
float AudioSource_get_minVolume(MonoObject* self);
void AudioSource_set_minVolume(MonoObject* self, float value);
float AudioSource_get_maxVolume(MonoObject* self);
void AudioSource_set_maxVolume(MonoObject* self, float value);
float AudioSource_get_rolloffFactor(MonoObject* self);
void AudioSource_set_rolloffFactor(MonoObject* self, float value);
uint8_t AudioSource_get_isPlaying(MonoObject* self);
void AudioSource_Play(MonoObject* self, uint64_t delay);
// The clip is required here, unlike in AudioSource_set_clip.
void AudioSource_PlayOneShot(MonoObject* self, MonoObject* clip, float volumeScale);
void AudioSource_Stop(MonoObject* self);
void AudioSource_Pause(MonoObject* self);
void AudioSource_GetOutputDataHelper(MonoObject* self, MonoArray* samples, int32_t channel);
// A window outside the known range leaves the array unchanged, with no error raised for it.
void AudioSource_GetSpectrumDataHelper(MonoObject* self, MonoArray* samples, int32_t channel, int32_t window);
int32_t AudioListener_get_velocityUpdateMode(MonoObject* self);
void AudioListener_set_velocityUpdateMode(MonoObject* self, int32_t value);
// Reads the master channel group, so no listener object is passed, unlike the velocity update mode
// above.
void AudioListener_GetOutputDataHelper(MonoArray* samples, int32_t channel);
void AudioListener_GetSpectrumDataHelper(MonoArray* samples, int32_t channel, int32_t window);

// BrimoEngine.Microphone (AudioManager's recording).
MonoArray* Microphone_get_devices();
// Gives the clip that the manager records into, or null when there is no manager. The device name
// is resolved to a driver number first, as in the calls below.
MonoObject* Microphone_Start(MonoString* deviceName, uint8_t loop, int32_t lengthSec, int32_t frequency);
void Microphone_End(MonoString* deviceName);
uint8_t Microphone_IsRecording(MonoString* deviceName);
// Gives 0 when there is no sound system, and never a negative number: larger positions stop at
// INT32_MAX.
int32_t Microphone_GetPosition(MonoString* deviceName);
// Both outputs must be valid pointers. They read 0 and 0 when there is no sound system to ask.
void Microphone_GetDeviceCaps(MonoString* deviceName, int32_t* minFreq, int32_t* maxFreq);
