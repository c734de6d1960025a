/*
 * Gives scripts their get and set functions for the reverb zone and the audio filters. Two macros
 * generate nearly all of them: a getter reads a native field, and a setter stores the value and
 * then tells the object to apply it. Filters are applied with Update and zones with
 * PropertiesChanged, which is why there are two macros. The echo delay and the reverb presets are
 * written out by hand because they do not fit that pattern.
 */
#include "Runtime/Export/AudioFilterBindings.h"

#include <cmath>
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioReverbFilter.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Scripting/ScriptingBindings.h"

namespace
{
// Resolves the wrapper to the native type that the macro names and returns a reference, so a
// setter can store into the field and notify the same object.
template<class T>
T& Self(MonoObject* self)
{
  return *ScriptingObjectToObject<T>(self);
}
} // namespace

// A property read from and stored into one field, then pushed.
#define BRIMO_FILTER_PROPERTY(Class, name, member, Type) \
  Type Class##_get_##name(MonoObject* self) { return Type(Self<Class>(self).member); } \
  void Class##_set_##name(MonoObject* self, Type value) \
  { \
    Class& filter = Self<Class>(self); \
    filter.member = value; \
    filter.Update(); \
  }
// Differs from the filter macro in the call that ends the setter, and in returning the field
// without a cast to Type. The store must come before PropertiesChanged, or the zone would be
// notified while it still holds the old value. Values are stored as given; no range is checked
// here.
#define BRIMO_ZONE_PROPERTY(Class, name, member, Type) \
  Type Class##_get_##name(MonoObject* self) { return Self<Class>(self).member; } \
  void Class##_set_##name(MonoObject* self, Type value) \
  { \
    Class& zone = Self<Class>(self); \
    zone.member = value; \
    zone.PropertiesChanged(); \
  }

// The second column becomes part of each function's name, so its spelling matters:
// lowpassResonaceQ and lFReference must match what the script side asks for. The last column is
// the type scripts see. It differs between the classes: room is an int32_t on AudioReverbZone but
// a float on AudioReverbFilter.
BRIMO_ZONE_PROPERTY(AudioReverbZone, minDistance, m_MinDistance, float)
BRIMO_ZONE_PROPERTY(AudioReverbZone, maxDistance, m_MaxDistance, float)
BRIMO_ZONE_PROPERTY(AudioReverbZone, room, m_Room, int32_t)
BRIMO_ZONE_PROPERTY(AudioReverbZone, roomHF, m_RoomHF, int32_t)
BRIMO_ZONE_PROPERTY(AudioReverbZone, roomLF, m_RoomLF, int32_t)
BRIMO_ZONE_PROPERTY(AudioReverbZone, decayTime, m_DecayTime, float)
BRIMO_ZONE_PROPERTY(AudioReverbZone, decayHFRatio, m_DecayHFRatio, float)
BRIMO_ZONE_PROPERTY(AudioReverbZone, reflections, m_Reflections, int32_t)
BRIMO_ZONE_PROPERTY(AudioReverbZone, reflectionsDelay, m_ReflectionsDelay, float)
BRIMO_ZONE_PROPERTY(AudioReverbZone, reverb, m_Reverb, int32_t)
BRIMO_ZONE_PROPERTY(AudioReverbZone, reverbDelay, m_ReverbDelay, float)
BRIMO_ZONE_PROPERTY(AudioReverbZone, HFReference, m_HFReference, float)
BRIMO_ZONE_PROPERTY(AudioReverbZone, LFReference, m_LFReference, float)
BRIMO_ZONE_PROPERTY(AudioReverbZone, roomRolloffFactor, m_RoomRolloffFactor, float)
BRIMO_ZONE_PROPERTY(AudioReverbZone, diffusion, m_Diffusion, float)
BRIMO_ZONE_PROPERTY(AudioReverbZone, density, m_Density, float)
BRIMO_FILTER_PROPERTY(AudioLowPassFilter, cutoffFrequency, m_CutoffFrequency, float)
BRIMO_FILTER_PROPERTY(AudioLowPassFilter, lowpassResonaceQ, m_LowpassResonanceQ, float)
BRIMO_FILTER_PROPERTY(AudioHighPassFilter, cutoffFrequency, m_CutoffFrequency, float)
BRIMO_FILTER_PROPERTY(AudioHighPassFilter, highpassResonaceQ, m_HighpassResonanceQ, float)
BRIMO_FILTER_PROPERTY(AudioDistortionFilter, distortionLevel, m_DistortionLevel, float)
BRIMO_FILTER_PROPERTY(AudioEchoFilter, decayRatio, m_DecayRatio, float)
BRIMO_FILTER_PROPERTY(AudioEchoFilter, dryMix, m_DryMix, float)
BRIMO_FILTER_PROPERTY(AudioEchoFilter, wetMix, m_WetMix, float)
BRIMO_FILTER_PROPERTY(AudioChorusFilter, dryMix, m_DryMix, float)
BRIMO_FILTER_PROPERTY(AudioChorusFilter, wetMix1, m_WetMix1, float)
BRIMO_FILTER_PROPERTY(AudioChorusFilter, wetMix2, m_WetMix2, float)
BRIMO_FILTER_PROPERTY(AudioChorusFilter, wetMix3, m_WetMix3, float)
BRIMO_FILTER_PROPERTY(AudioChorusFilter, delay, m_Delay, float)
BRIMO_FILTER_PROPERTY(AudioChorusFilter, rate, m_Rate, float)
BRIMO_FILTER_PROPERTY(AudioChorusFilter, depth, m_Depth, float)
BRIMO_FILTER_PROPERTY(AudioChorusFilter, feedback, m_FeedBack, float)
BRIMO_FILTER_PROPERTY(AudioReverbFilter, dryLevel, m_DryLevel, float)
BRIMO_FILTER_PROPERTY(AudioReverbFilter, room, m_Room, float)
BRIMO_FILTER_PROPERTY(AudioReverbFilter, roomHF, m_RoomHF, float)
BRIMO_FILTER_PROPERTY(AudioReverbFilter, roomRolloff, m_RoomRolloff, float)
BRIMO_FILTER_PROPERTY(AudioReverbFilter, decayTime, m_DecayTime, float)
BRIMO_FILTER_PROPERTY(AudioReverbFilter, decayHFRatio, m_DecayHFRatio, float)
BRIMO_FILTER_PROPERTY(AudioReverbFilter, reflectionsLevel, m_ReflectionsLevel, float)
BRIMO_FILTER_PROPERTY(AudioReverbFilter, reflectionsDelay, m_ReflectionsDelay, float)
BRIMO_FILTER_PROPERTY(AudioReverbFilter, reverbLevel, m_ReverbLevel, float)
BRIMO_FILTER_PROPERTY(AudioReverbFilter, reverbDelay, m_ReverbDelay, float)
BRIMO_FILTER_PROPERTY(AudioReverbFilter, diffusion, m_Diffusion, float)
BRIMO_FILTER_PROPERTY(AudioReverbFilter, density, m_Density, float)
BRIMO_FILTER_PROPERTY(AudioReverbFilter, hfReference, m_HFReference, float)
BRIMO_FILTER_PROPERTY(AudioReverbFilter, roomLF, m_RoomLF, float)
BRIMO_FILTER_PROPERTY(AudioReverbFilter, lFReference, m_LFReference, float)

#undef BRIMO_FILTER_PROPERTY
#undef BRIMO_ZONE_PROPERTY

float AudioEchoFilter_get_delay(MonoObject* self) { return float(Self<AudioEchoFilter>(self).m_Delay); }

// Written by hand because the script's float has to be brought to a whole number before it is
// stored, which the macro's plain assignment does not do with any care for range.
void AudioEchoFilter_set_delay(MonoObject* self, float value)
{
  // Truncated as an int; what does not fit an int is brought to its bounds.
  int32_t delay = 0;
  // Converting a float that does not fit an int is undefined in C++, so the bounds are tested
  // first. 2147483520 is the largest float below 2^31, and from there on the result is INT32_MAX.
  // NaN fails every comparison and would reach the cast, so it is caught separately and gives 0.
  // An ordinary 10.9 becomes 10.
  if (!std::isnan(value))
    delay = value >= 2147483520.0f ? INT32_MAX : value <= -2147483648.0f ? INT32_MIN : int32_t(value);
  AudioEchoFilter& filter = Self<AudioEchoFilter>(self);
  filter.m_Delay = uint32_t(delay);
  // Comes after the store, as in the macro's setters, so that the filter applies the new delay.
  filter.Update();
}

// Presets go through methods of the filter and the zone instead of a field. The setters make no
// Update or PropertiesChanged call of their own, and pass the script's number on unchecked, so
// both matters rest with SetReverbPreset.
int32_t AudioReverbFilter_get_reverbPreset(MonoObject* self) { return Self<AudioReverbFilter>(self).GetReverbPreset(); }
void AudioReverbFilter_set_reverbPreset(MonoObject* self, int32_t value) { Self<AudioReverbFilter>(self).SetReverbPreset(value); }
int32_t AudioReverbZone_get_reverbPreset(MonoObject* self) { return Self<AudioReverbZone>(self).GetReverbPreset(); }
void AudioReverbZone_set_reverbPreset(MonoObject* self, int32_t value) { Self<AudioReverbZone>(self).SetReverbPreset(value); }
