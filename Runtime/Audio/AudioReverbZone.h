#pragma once
// AudioReverbZone (class 167): one of the kit's 3D reverbs at its game
// object's position, heard fully within the minimum distance and fading out
// to the maximum. While enabled it is in the audio manager's list, which
// moves the kit reverb with the transform every frame and makes it again
// when the sound system re-opens. A kit reverb that could not be made is
// logged; the zone stays silent until it joins again or the system re-opens.
//
// Setters store, validate (distances ordered and not negative, properties
// in range) and send the properties; a preset number outside the table
// (negative ones from scripts too) is the user setting.

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class AudioReverbZone : public Behaviour, public AudioReverbZoneLink
{
  BRIMO_OBJECT_CLASS(AudioReverbZone, Behaviour, 167)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  AudioReverbZone(MemLabelId label, ObjectCreationMode mode);
  ~AudioReverbZone() override;

  void Reset() override;
  void CheckConsistency() override { Behaviour::CheckConsistency(); ValidateProperties(); }
  // The Behaviour post-load, then the preset and the kit reverb.
  void PostLoad(PostLoadMode mode) override;
  void JoinManagers() override;
  void LeaveManagers() override;

  // The manager's calls: each frame, and across a close and re-open.
  void Update() override;
  void CreateReverb() override;
  void ReleaseReverb() override;

  AudioKit::ReverbProperties GetReverbProperties(int preset) const;
  void ApplyPreset();
  void SetReverbPreset(int preset);
  int GetReverbPreset() const { return m_ReverbPreset; }
  void ValidateProperties();
  void ApplyToReverb();
  // A setter's tail: validate, then send.
  void PropertiesChanged()
  {
    ValidateProperties();
    ApplyToReverb();
  }
  AudioKit::Reverb* GetKitReverb() const { return m_KitReverb; }

  float m_MinDistance, m_MaxDistance;
  int32_t m_Room, m_RoomHF, m_RoomLF;
  float m_DecayTime, m_DecayHFRatio;
  int32_t m_Reflections;
  float m_ReflectionsDelay;
  int32_t m_Reverb;
  float m_ReverbDelay, m_HFReference, m_LFReference, m_RoomRolloffFactor, m_Diffusion, m_Density;

private:
  void Set3DAttributes();

  int32_t m_ReverbPreset;
  AudioKit::Reverb* m_KitReverb = nullptr;
};

template<class TransferFunction>
void AudioReverbZone::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_MinDistance, "m_MinDistance");
  transfer.Transfer(m_MaxDistance, "m_MaxDistance");
  transfer.Transfer(m_ReverbPreset, "m_ReverbPreset");
  transfer.Transfer(m_Room, "m_Room");
  transfer.Transfer(m_RoomHF, "m_RoomHF");
  transfer.Transfer(m_DecayTime, "m_DecayTime");
  transfer.Transfer(m_DecayHFRatio, "m_DecayHFRatio");
  transfer.Transfer(m_Reflections, "m_Reflections");
  transfer.Transfer(m_ReflectionsDelay, "m_ReflectionsDelay");
  transfer.Transfer(m_Reverb, "m_Reverb");
  transfer.Transfer(m_ReverbDelay, "m_ReverbDelay");
  transfer.Transfer(m_HFReference, "m_HFReference");
  transfer.Transfer(m_RoomRolloffFactor, "m_RoomRolloffFactor");
  transfer.Transfer(m_Diffusion, "m_Diffusion");
  transfer.Transfer(m_Density, "m_Density");
  transfer.Transfer(m_LFReference, "m_LFReference");
  transfer.Transfer(m_RoomLF, "m_RoomLF");
}
