/*
 * Keeps the reverb filter's properties in range and sends them to the kit's SFX reverb unit. A
 * table preset is copied over the properties first, so Update, which reads only the properties,
 * needs no case of its own for presets. SetReverbPreset runs the same path at once, so a change
 * does not wait for the next update.
 */
#include "Runtime/Audio/AudioReverbFilter.h"

#include <algorithm>
#include <cmath>
#include "Runtime/Audio/AudioReverbPresets.h"
#include "Runtime/Serialize/TransferFunctions.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AudioReverbFilter)

AudioReverbFilter::AudioReverbFilter(MemLabelId label, ObjectCreationMode mode)
  : AudioFilter(label, mode, AudioKit::DSP_TYPE_SFXREVERB)
{
  // The fields have no initialisers, so this call gives them their first values.
  AudioReverbFilter::Reset();
}

void AudioReverbFilter::Reset()
{
  AudioFilter::Reset();
  m_DryLevel = 0.0f;
  m_Room = 0.0f;
  m_RoomHF = 0.0f;
  m_RoomRolloff = 10.0f;
  m_DecayTime = 1.0f;
  m_DecayHFRatio = 0.5f;
  m_ReflectionsLevel = -10000.0f;
  m_ReflectionsDelay = 0.0f;
  m_ReverbLevel = 0.0f;
  m_ReverbDelay = 0.04f;
  m_Diffusion = 100.0f;
  m_Density = 100.0f;
  m_HFReference = 5000.0f;
  m_RoomLF = 0.0f;
  m_LFReference = 250.0f;
  m_ReverbPreset = kReverbPresetUser;
}

void AudioReverbFilter::CheckConsistency()
{
  AudioFilter::CheckConsistency();
  struct Range
  {
    float* value;
    float low, high;
  } const ranges[] = {{&m_DryLevel, -10000.0f, 0.0f},        {&m_Room, -10000.0f, 0.0f},
                      {&m_RoomHF, -10000.0f, 0.0f},          {&m_RoomRolloff, 0.0f, 10.0f},
                      {&m_DecayTime, 0.1f, 20.0f},           {&m_DecayHFRatio, 0.1f, 2.0f},
                      {&m_ReflectionsLevel, -10000.0f, 1000.0f}, {&m_ReverbLevel, -10000.0f, 2000.0f},
                      {&m_ReverbDelay, 0.0f, 0.1f},          {&m_Diffusion, 0.0f, 100.0f},
                      {&m_Density, 0.0f, 100.0f},            {&m_HFReference, 20.0f, 20000.0f},
                      {&m_RoomLF, -10000.0f, 0.0f},          {&m_LFReference, 20.0f, 10000.0f}};
  // NaN has its own test because std::clamp would hand it back unchanged. A decay time of 25
  // becomes 20, and 0 becomes 0.1.
  for (const Range& range : ranges)
    // A NaN takes the lower bound.
    *range.value = std::isnan(*range.value) ? range.low : std::clamp(*range.value, range.low, range.high);
}

void AudioReverbFilter::ApplyPreset()
{
  if (!IsTableReverbPreset(m_ReverbPreset))
    return;
  const AudioKit::ReverbProperties& preset = GetReverbPresetProperties(m_ReverbPreset);
  m_Room = float(preset.room);
  m_RoomHF = float(preset.roomHF);
  m_DecayTime = preset.decayTime;
  m_DecayHFRatio = preset.decayHFRatio;
  m_ReflectionsLevel = float(preset.reflections);
  m_ReverbLevel = float(preset.reverb);
  m_ReverbDelay = preset.reverbDelay;
  m_Diffusion = preset.diffusion;
  m_Density = preset.density;
  m_HFReference = preset.hfReference;
  m_RoomLF = float(preset.roomLF);
  m_LFReference = preset.lfReference;
}

void AudioReverbFilter::Update()
{
  // Must come before the array is filled, or the unit would get the values from before the preset.
  ApplyPreset();
  // Room rolloff is not the unit's.
  const float values[] = {m_DryLevel,        m_Room,        m_RoomHF,      m_DecayTime,    m_DecayHFRatio,
                          m_ReflectionsLevel, m_ReflectionsDelay, m_ReverbLevel, m_ReverbDelay, m_Diffusion,
                          m_Density,         m_HFReference, m_RoomLF,      m_LFReference};
  // The array index is the unit's parameter number, so the order of the values must not change.
  for (int i = 0; i < 14; ++i)
    SetUnitParameter(i, values[i]);
}

void AudioReverbFilter::SetReverbPreset(int preset)
{
  // Stored unchecked: -3 is kept as given and ApplyPreset then returns early, leaving the previous
  // preset's values as the user's starting point.
  m_ReverbPreset = preset;
  ApplyPreset();
  Update();
}
