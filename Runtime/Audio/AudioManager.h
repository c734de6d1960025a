#pragma once
// AudioManager: the global manager (slot 3) with the game's audio settings.
//
// What is here: the stored settings with their defaults, so the player reads
// and keeps them, and the global pause flag the player's pause sets. The
// sound system, sources, listeners (which the pause stops and restarts) and
// the per-frame updates come with the audio kit.

#include <cstdint>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class AudioManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(AudioManager, GlobalGameManager, 11)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  AudioManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}

  // The player's pause: no source plays while it is set.
  void SetPause(bool pause) { m_IsPaused = pause; }
  bool IsPaused() const { return m_IsPaused; }

  float m_Volume = 1.0f;
  float m_RolloffScale = 1.0f;
  float m_SpeedOfSound = 347.0f;
  float m_DopplerFactor = 1.0f;
  // In the audio kit's speaker-mode numbers: 2 is stereo.
  int32_t m_DefaultSpeakerMode = 2;
  int32_t m_DSPBufferSize = 0;

private:
  bool m_IsPaused = false;
};

// The manager in its slot; null before it is loaded.
AudioManager* GetAudioManagerPtr();

template<class TransferFunction>
void AudioManager::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Volume, "m_Volume", 0x800);
  transfer.Transfer(m_RolloffScale, "Rolloff Scale");
  transfer.Transfer(m_SpeedOfSound, "m_SpeedOfSound");
  transfer.Transfer(m_DopplerFactor, "Doppler Factor");
  transfer.TransferWithTypeString(m_DefaultSpeakerMode, "Default Speaker Mode", "SInt32");
  transfer.Transfer(m_DSPBufferSize, "m_DSPBufferSize");
}
