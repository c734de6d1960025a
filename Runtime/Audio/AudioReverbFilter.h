#pragma once
// AudioReverbFilter (class 164): the kit's SFX reverb unit in the filter
// chain of a source or the listener. While a preset other than the user
// setting (27) is selected, the preset's values replace the twelve
// properties it controls at every update, so a script's value for one of
// them is overwritten at once; dry level, room rolloff and reflections
// delay stay as set. A preset number outside the table (negative ones from
// scripts too) counts as the user setting.

#include "Runtime/Audio/AudioFilter.h"

class AudioReverbFilter : public AudioFilter
{
  BRIMO_OBJECT_CLASS(AudioReverbFilter, AudioFilter, 164)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  AudioReverbFilter(MemLabelId label, ObjectCreationMode mode);
  void Reset() override;
  void CheckConsistency() override;
  // Applies the preset, then pushes parameters 0 to 13 to the unit.
  void Update() override;

  void ApplyPreset();
  void SetReverbPreset(int preset);
  int GetReverbPreset() const { return m_ReverbPreset; }

  float m_DryLevel, m_Room, m_RoomHF, m_RoomRolloff, m_DecayTime, m_DecayHFRatio, m_ReflectionsLevel,
    m_ReflectionsDelay, m_ReverbLevel, m_ReverbDelay, m_Diffusion, m_Density, m_HFReference, m_RoomLF, m_LFReference;

private:
  int32_t m_ReverbPreset;
};

template<class TransferFunction>
void AudioReverbFilter::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_DryLevel, "m_DryLevel");
  transfer.Transfer(m_Room, "m_Room");
  transfer.Transfer(m_RoomHF, "m_RoomHF");
  transfer.Transfer(m_RoomRolloff, "m_RoomRolloff");
  transfer.Transfer(m_DecayTime, "m_DecayTime");
  transfer.Transfer(m_DecayHFRatio, "m_DecayHFRatio");
  transfer.Transfer(m_ReflectionsLevel, "m_ReflectionsLevel");
  transfer.Transfer(m_ReverbLevel, "m_ReverbLevel");
  transfer.Transfer(m_ReverbDelay, "m_ReverbDelay");
  transfer.Transfer(m_Diffusion, "m_Diffusion");
  transfer.Transfer(m_Density, "m_Density");
  transfer.Transfer(m_HFReference, "m_HFReference");
  transfer.Transfer(m_RoomLF, "m_RoomLF");
  transfer.Transfer(m_LFReference, "m_LFReference");
  transfer.Transfer(m_ReflectionsDelay, "m_ReflectionsDelay");
  transfer.Transfer(m_ReverbPreset, "m_ReverbPreset");
}
