#pragma once
// AudioManager: the global manager (slot 3) with the game's audio settings
// and the audio kit's sound system.
//
// What is here: the stored settings with their defaults, the sound system's
// life (created and initialised when the settings are loaded, the no-sound
// output on a machine without an output device; closed and rebuilt with
// every clip sound when the speaker mode, the output rate or the mixer
// buffer changes; released with the manager), the lists through which
// sources, listeners and reverb zones are driven each frame and fixed step,
// the scheduled starts (all taken against one mixer-clock reading under the
// mixer lock) and the global pause.
//
// Sources, listeners and reverb zones reach the manager through the link
// classes below, which their components derive from.

#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AudioClip;
class GameObject;
class WWW;

// What the manager drives of an audio source.
class AudioSourceLink
{
public:
  virtual ~AudioSourceLink() = default;
  // The channel the source plays on, or null.
  virtual AudioKit::Channel* GetChannel() const = 0;
  // The source's own paused state (a source paused after Play stays paused
  // when its scheduled start is taken).
  virtual bool IsPausedBySource() const = 0;
  virtual bool IsPlaying() const = 0;
  virtual void Pause() = 0;
  // Plays again with no delay: resumes the paused channel and joins the
  // active list again.
  virtual void PlayAgain() = 0;
  virtual void SetOneShotsPaused(bool paused) = 0;
  virtual void Update() = 0;
  virtual void FixedUpdate() = 0;
  // Drops the source's kit objects before the system closes, and makes them
  // again once it is back.
  virtual void ReleaseKitObjects() = 0;
  virtual void RebuildKitObjects() = 0;

  ListNode<AudioSourceLink> m_ListNode{this};
  ListNode<AudioSourceLink> m_ScheduledNode{this};
  // Mixer samples between the next update's clock reading and the start.
  uint64_t m_ScheduledDelay = 0;
};

class AudioListenerLink
{
public:
  virtual ~AudioListenerLink() = default;
  virtual void Update() = 0;
  virtual void FixedUpdate() = 0;
  virtual void RemoveFilters() = 0;
  virtual void ApplyFilters() = 0;
  ListNode<AudioListenerLink> m_ListNode{this};
};

class AudioReverbZoneLink
{
public:
  virtual ~AudioReverbZoneLink() = default;
  virtual void Update() = 0;
  virtual void ReleaseReverb() = 0;
  virtual void CreateReverb() = 0;
  ListNode<AudioReverbZoneLink> m_ListNode{this};
};

// VelocityUpdateMode: when sources and listeners compute their velocity.
enum VelocityUpdateMode : int
{
  kVelocityUpdateModeAuto = 0,
  kVelocityUpdateModeFixed = 1,
  kVelocityUpdateModeDynamic = 2
};

class AudioManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(AudioManager, GlobalGameManager, 11)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  AudioManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
  ~AudioManager() override;

  // The global pause: pausing pauses the playing sources (and every
  // one-shot); resuming plays exactly those again.
  void SetPause(bool pause);
  bool IsPaused() const { return m_IsPaused; }

  // Object::PostLoad: ApplySettings.
  void PostLoad(PostLoadMode mode) override;
  void ApplySettings();
  bool InitFMOD();
  bool InitNormal();
  void CloseFMOD();
  // Closes the system, initialises it again and rebuilds every clip sound,
  // source, listener filter and reverb zone.
  void ReloadFMODSounds();
  void SetSpeakerMode(int mode);
  int GetSpeakerMode() const { return m_DefaultSpeakerMode; }
  void SetListenerVolume(float volume);
  float GetListenerVolume() const { return m_ListenerVolume; }
  void SetListenerAttributes(const AudioKit::Vector& position, const AudioKit::Vector& velocity,
                             const AudioKit::Vector& up, const AudioKit::Vector& forward);

  // The player loop's audio step after the late updates, and the one at the
  // start of every fixed step.
  void Update();
  void FixedUpdate();
  void ProcessScheduledSources();

  // Registration.
  void AddSource(AudioSourceLink& source);
  void RemoveSource(AudioSourceLink& source);
  void ScheduleSource(AudioSourceLink& source, uint32_t delayLow, uint32_t delayHigh);
  void AddListener(AudioListenerLink& listener);
  void RemoveListener(AudioListenerLink& listener);
  AudioListenerLink* GetActiveListener();
  void AddReverbZone(AudioReverbZoneLink& zone);
  void RemoveReverbZone(AudioReverbZoneLink& zone);
  // Fixed when the game object or an ancestor has a rigidbody, else dynamic.
  static VelocityUpdateMode GetAutomaticUpdateMode(const GameObject* gameObject);
  // For a source's or listener's update step: resolves Auto on first use,
  // then true when mode is the one the step serves.
  static bool IsStepFor(VelocityUpdateMode& mode, const GameObject* gameObject, VelocityUpdateMode step)
  {
    if (mode == kVelocityUpdateModeAuto)
      mode = GetAutomaticUpdateMode(gameObject);
    return mode == step;
  }

  // Kit sounds on behalf of clips: null without a system and, unlogged, when
  // the kit fails.
  AudioKit::Sound* CreateFMODSound(const void* nameOrData, uint32_t mode, const AudioKit::CreateSoundExInfo* info);
  AudioKit::Channel* PlaySound(AudioKit::Sound* sound, bool paused);
  // A clip's sound over a download's bytes (read through the kit's file
  // callbacks; a stream when `stream`, else a sample), or over a movie's
  // queued PCM. Loop-off; null without a system or when the kit fails.
  AudioKit::Sound* CreateFMODSoundFromWWW(WWW* download, bool threeD, int type, int format, int frequency, int channels,
                                          bool stream);
  AudioKit::Sound* CreateFMODSoundFromMovie(AudioClip* clip, bool threeD);

  // Recording. Devices are named by the kit's recording drivers, made unique
  // with " 1", " 2", ...; the list is empty without microphone permission.
  std::vector<std::string> GetRecordDevices();
  // The driver of a name, 0 (the first) for a name not in the list.
  int GetMicrophoneDeviceID(const std::string& name);
  // A new clip "Microphone" recording from the driver, or null (logged
  // unless it is for want of a system or of permission). Lengths whose
  // bytes would pass kMaxRecordingBytes are refused.
  AudioClip* StartRecording(int driver, bool loop, int lengthSec, int frequency);
  AudioKit::Sound* CreateRecordSound(int driver, int lengthSec, int frequency);
  static constexpr uint64_t kMaxRecordingBytes = uint64_t(128) << 20;

  // The script settings calls.
  int GetOutputSampleRate() const;
  void SetOutputSampleRate(int rate);
  void GetDSPBufferSize(uint32_t* length, int* count) const;
  void SetDSPBufferSize(uint32_t length, int count);

  AudioKit::System* GetFMODSystem() const { return m_System; }
  AudioKit::ChannelGroup* GetChannelGroupFX() const { return m_MasterGroup; }
  AudioKit::ChannelGroup* GetChannelGroupFXIgnoreVolume() const { return m_IgnoreListenerVolumeGroup; }
  int GetActiveSpeakerMode() const { return m_ActiveSpeakerMode; }
  int GetControlPanelSpeakerMode() const { return m_ControlPanelSpeakerMode; }

  // Logs "<message>. result=<code> (<text>)" as an error.
  static void LogFMODError(const char* message, AudioKit::Result result);
  // The same, only for a failure; the operation goes on either way.
  static void LogIfFailed(AudioKit::Result result, const char* message)
  {
    if (result != AudioKit::OK)
      LogFMODError(message, result);
  }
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
  bool m_SystemInitialised = false;
  AudioKit::ChannelGroup* m_MasterGroup = nullptr;
  AudioKit::ChannelGroup* m_IgnoreListenerVolumeGroup = nullptr;
  int m_ActiveSpeakerMode = 2;
  int m_ControlPanelSpeakerMode = 2;
  IntrusiveList<AudioSourceLink> m_Sources;
  IntrusiveList<AudioSourceLink> m_PausedSources;
  IntrusiveList<AudioSourceLink> m_ScheduledSources;
  IntrusiveList<AudioListenerLink> m_Listeners;
  IntrusiveList<AudioReverbZoneLink> m_ReverbZones;
  std::map<std::string, int> m_RecordDevices;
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
