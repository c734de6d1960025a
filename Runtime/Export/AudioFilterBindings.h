/*
 * Declares the free functions that let scripts read and write the settings of the audio filters,
 * the reverb filter and the reverb zone. Each property is a getter and setter pair whose first
 * parameter is the managed object, and the class name at the front of the function name tells
 * which component that object must be. Values cross as plain float or int32_t, and setters return
 * nothing. The two reverb components use similar property names but not the same number types, so
 * their functions are not interchangeable.
 */
#pragma once
// The native side of BrimoEngine's filter components (low-pass, high-pass,
// distortion, echo, chorus), the reverb filter and the reverb zone. A
// filter's setter stores the script's value as it is and pushes the fields
// to the unit; the zone's setters validate and send its properties; the
// preset setters apply the preset. The echo's delay is a float in scripts,
// truncated to whole milliseconds (NaN to 0).

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

// The preset crosses as a plain int32_t, so the signature does not limit a caller to the values of
// a known preset.
int32_t AudioReverbZone_get_reverbPreset(MonoObject* self);
void AudioReverbZone_set_reverbPreset(MonoObject* self, int32_t value);
float AudioReverbZone_get_minDistance(MonoObject* self);
// The setter returns void, so a value changed or refused by the zone's validation is not reported
// through the call. A caller that needs the value in force has to read it back with the getter.
void AudioReverbZone_set_minDistance(MonoObject* self, float value);
float AudioReverbZone_get_maxDistance(MonoObject* self);
void AudioReverbZone_set_maxDistance(MonoObject* self, float value);
// The zone's room levels are whole numbers, while AudioReverbFilter uses float for the same
// property names. A filter value such as -1000.5 has no exact form here and needs a deliberate
// conversion.
int32_t AudioReverbZone_get_room(MonoObject* self);
void AudioReverbZone_set_room(MonoObject* self, int32_t value);
int32_t AudioReverbZone_get_roomHF(MonoObject* self);
void AudioReverbZone_set_roomHF(MonoObject* self, int32_t value);
int32_t AudioReverbZone_get_roomLF(MonoObject* self);
void AudioReverbZone_set_roomLF(MonoObject* self, int32_t value);
float AudioReverbZone_get_decayTime(MonoObject* self);
void AudioReverbZone_set_decayTime(MonoObject* self, float value);
float AudioReverbZone_get_decayHFRatio(MonoObject* self);
void AudioReverbZone_set_decayHFRatio(MonoObject* self, float value);
// An int32_t like the room levels, whereas the delay that goes with it is a float. The reverb
// filter calls its float counterpart reflectionsLevel, so neither name nor type carries over.
int32_t AudioReverbZone_get_reflections(MonoObject* self);
void AudioReverbZone_set_reflections(MonoObject* self, int32_t value);
float AudioReverbZone_get_reflectionsDelay(MonoObject* self);
void AudioReverbZone_set_reflectionsDelay(MonoObject* self, float value);
int32_t AudioReverbZone_get_reverb(MonoObject* self);
void AudioReverbZone_set_reverb(MonoObject* self, int32_t value);
float AudioReverbZone_get_reverbDelay(MonoObject* self);
void AudioReverbZone_set_reverbDelay(MonoObject* self, float value);
float AudioReverbZone_get_HFReference(MonoObject* self);
void AudioReverbZone_set_HFReference(MonoObject* self, float value);
float AudioReverbZone_get_LFReference(MonoObject* self);
void AudioReverbZone_set_LFReference(MonoObject* self, float value);
// Named roomRolloffFactor on the zone but roomRolloff on the reverb filter; the suffix belongs to
// the script property.
float AudioReverbZone_get_roomRolloffFactor(MonoObject* self);
void AudioReverbZone_set_roomRolloffFactor(MonoObject* self, float value);
float AudioReverbZone_get_diffusion(MonoObject* self);
void AudioReverbZone_set_diffusion(MonoObject* self, float value);
float AudioReverbZone_get_density(MonoObject* self);
void AudioReverbZone_set_density(MonoObject* self, float value);
// Low-pass and high-pass both have a cutoffFrequency with the same signature. These are free
// functions with no class scope, so the prefix alone keeps the two apart.
float AudioLowPassFilter_get_cutoffFrequency(MonoObject* self);
void AudioLowPassFilter_set_cutoffFrequency(MonoObject* self, float value);
// The spelling of the property is part of the function name, here and in the high-pass pair.
// Changing it in one place breaks every use of the old spelling.
float AudioLowPassFilter_get_lowpassResonaceQ(MonoObject* self);
void AudioLowPassFilter_set_lowpassResonaceQ(MonoObject* self, float value);
float AudioHighPassFilter_get_cutoffFrequency(MonoObject* self);
void AudioHighPassFilter_set_cutoffFrequency(MonoObject* self, float value);
float AudioHighPassFilter_get_highpassResonaceQ(MonoObject* self);
void AudioHighPassFilter_set_highpassResonaceQ(MonoObject* self, float value);
float AudioDistortionFilter_get_distortionLevel(MonoObject* self);
void AudioDistortionFilter_set_distortionLevel(MonoObject* self, float value);
float AudioEchoFilter_get_delay(MonoObject* self);
void AudioEchoFilter_set_delay(MonoObject* self, float value);
float AudioEchoFilter_get_decayRatio(MonoObject* self);
void AudioEchoFilter_set_decayRatio(MonoObject* self, float value);
float AudioEchoFilter_get_dryMix(MonoObject* self);
void AudioEchoFilter_set_dryMix(MonoObject* self, float value);
float AudioEchoFilter_get_wetMix(MonoObject* self);
void AudioEchoFilter_set_wetMix(MonoObject* self, float value);
// The chorus has one dry level and three separate wet levels, each with its own pair, so changing
// one wet level takes one call and leaves the script's other values alone.
float AudioChorusFilter_get_dryMix(MonoObject* self);
void AudioChorusFilter_set_dryMix(MonoObject* self, float value);
float AudioChorusFilter_get_wetMix1(MonoObject* self);
void AudioChorusFilter_set_wetMix1(MonoObject* self, float value);
float AudioChorusFilter_get_wetMix2(MonoObject* self);
void AudioChorusFilter_set_wetMix2(MonoObject* self, float value);
float AudioChorusFilter_get_wetMix3(MonoObject* self);
void AudioChorusFilter_set_wetMix3(MonoObject* self, float value);
// Same signature as the echo's delay, but the truncation to whole milliseconds is stated for the
// echo only. Do not carry that rule over to this float.
float AudioChorusFilter_get_delay(MonoObject* self);
void AudioChorusFilter_set_delay(MonoObject* self, float value);
float AudioChorusFilter_get_rate(MonoObject* self);
void AudioChorusFilter_set_rate(MonoObject* self, float value);
float AudioChorusFilter_get_depth(MonoObject* self);
void AudioChorusFilter_set_depth(MonoObject* self, float value);
float AudioChorusFilter_get_feedback(MonoObject* self);
void AudioChorusFilter_set_feedback(MonoObject* self, float value);
// Presets are int32_t on both reverb components; this is the one integer property of the reverb
// filter, and the rest are float.
int32_t AudioReverbFilter_get_reverbPreset(MonoObject* self);
void AudioReverbFilter_set_reverbPreset(MonoObject* self, int32_t value);
float AudioReverbFilter_get_dryLevel(MonoObject* self);
void AudioReverbFilter_set_dryLevel(MonoObject* self, float value);
float AudioReverbFilter_get_room(MonoObject* self);
void AudioReverbFilter_set_room(MonoObject* self, float value);
float AudioReverbFilter_get_roomHF(MonoObject* self);
void AudioReverbFilter_set_roomHF(MonoObject* self, float value);
float AudioReverbFilter_get_roomRolloff(MonoObject* self);
void AudioReverbFilter_set_roomRolloff(MonoObject* self, float value);
float AudioReverbFilter_get_decayTime(MonoObject* self);
void AudioReverbFilter_set_decayTime(MonoObject* self, float value);
float AudioReverbFilter_get_decayHFRatio(MonoObject* self);
void AudioReverbFilter_set_decayHFRatio(MonoObject* self, float value);
float AudioReverbFilter_get_reflectionsLevel(MonoObject* self);
void AudioReverbFilter_set_reflectionsLevel(MonoObject* self, float value);
float AudioReverbFilter_get_reflectionsDelay(MonoObject* self);
void AudioReverbFilter_set_reflectionsDelay(MonoObject* self, float value);
float AudioReverbFilter_get_reverbLevel(MonoObject* self);
void AudioReverbFilter_set_reverbLevel(MonoObject* self, float value);
float AudioReverbFilter_get_reverbDelay(MonoObject* self);
void AudioReverbFilter_set_reverbDelay(MonoObject* self, float value);
float AudioReverbFilter_get_diffusion(MonoObject* self);
void AudioReverbFilter_set_diffusion(MonoObject* self, float value);
float AudioReverbFilter_get_density(MonoObject* self);
void AudioReverbFilter_set_density(MonoObject* self, float value);
float AudioReverbFilter_get_hfReference(MonoObject* self);
void AudioReverbFilter_set_hfReference(MonoObject* self, float value);
// Float here and int32_t on the zone, as with room and roomHF.
float AudioReverbFilter_get_roomLF(MonoObject* self);
void AudioReverbFilter_set_roomLF(MonoObject* self, float value);
// The lower-case l and capital F differ from the zone's LFReference and from hfReference in this
// same group, so copying a name between groups fails to compile or link.
float AudioReverbFilter_get_lFReference(MonoObject* self);
void AudioReverbFilter_set_lFReference(MonoObject* self, float value);
