#pragma once
// AudioManager: the global manager (slot 3) with the game's audio settings
// and the audio kit's sound system.
//
// What is here: the stored settings with their defaults, the global pause
// flag the player's pause sets, and the sound system's life: created and
// initialised when the settings are loaded (the no-sound output on a machine
// without an output device), updated once a frame, closed and released with
// the manager. Sources, listeners, clips and reverb zones come with their
// own components.

#include <cstdint>
#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class AudioManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(AudioManager, GlobalGameManager, 11)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  AudioManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
  ~AudioManager() override;

  // The player's pause: no source plays while it is set.
  void SetPause(bool pause) { m_IsPaused = pause; }
  bool IsPaused() const { return m_IsPaused; }

  // Object::PostLoad: ApplySettings.
  void PostLoad(PostLoadMode mode) override;
  void ApplySettings();
  bool InitFMOD();
  bool InitNormal();
  void CloseFMOD();
  void SetSpeakerMode(int mode);
  void SetListenerVolume(float volume);
  float GetListenerVolume() const { return m_ListenerVolume; }
  void SetListenerAttributes(const AudioKit::Vector& position, const AudioKit::Vector& velocity,
                             const AudioKit::Vector& up, const AudioKit::Vector& forward);

  // The player loop's audio step after the late updates.
  void Update();

  AudioKit::System* GetFMODSystem() const { return m_System; }
  AudioKit::ChannelGroup* GetChannelGroupFX() const { return m_MasterGroup; }
  AudioKit::ChannelGroup* GetChannelGroupFXIgnoreVolume() const { return m_IgnoreListenerVolumeGroup; }
  int GetActiveSpeakerMode() const { return m_ActiveSpeakerMode; }
  int GetControlPanelSpeakerMode() const { return m_ControlPanelSpeakerMode; }

  // Logs "<message>. result=<code> (<text>)" as an error.
  static void LogFMODError(const char* message, AudioKit::Result result);
  // Where the sound system mixes to: SDL2 audio by default; tests hand in a
  // render-to-memory output or a driver count.
  static void SetKitSettings(const AudioKit::SystemSettings& settings);

  float m_Volume = 1.0f;
  float m_RolloffScale = 1.0f;
  float m_SpeedOfSound = 347.0f;
  float m_DopplerFactor = 1.0f;
  // In the audio kit's speaker-mode numbers: 2 is stereo.
  int32_t m_DefaultSpeakerMode = 2;
  int32_t m_DSPBufferSize = 0;

private:
  bool m_IsPaused = false;
  float m_ListenerVolume = 1.0f;
  AudioKit::System* m_System = nullptr;
  AudioKit::ChannelGroup* m_MasterGroup = nullptr;
  AudioKit::ChannelGroup* m_IgnoreListenerVolumeGroup = nullptr;
  int m_ActiveSpeakerMode = 2;
  int m_ControlPanelSpeakerMode = 2;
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
