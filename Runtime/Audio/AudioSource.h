#pragma once
// AudioSource (class 82): plays a clip, or only its script filters, on a kit
// channel, with any number of one-shot channels beside it. It owns the
// source's settings, the three distance curves (rolloff, pan level, spread)
// and a dry and a wet channel group that decide whether the audio filters
// apply. Each update it gives its channels their 3D position and velocity
// and evaluates the pan-level and spread curves against the listener that
// joined last.
//
// The 3D rolloff is the engine's: the kit asks for it from its mixer thread
// through RolloffCallback while the main thread may be editing the source.
// The mixer therefore never reads the source's own fields: it reads a
// snapshot (mode, distances, a copy of the rolloff curve, the manager's
// rolloff scale) that the main thread publishes under the mixer lock each
// update and after each change, and evaluates the copy without touching any
// curve cache. A channel's user data is checked against the set of live
// sources and one-shot records before it is followed, and a source leaves
// that set under the mixer lock, so no callback reaches a stopped or
// destroyed source.
//
// What it refuses of stored data: values outside their ranges are clamped
// after loading (volume, priority, pitch, Doppler level, distances); older
// curves stored over absolute distance are rescaled only by a finite,
// positive maximum distance.

#include <cstdint>
#include <vector>
#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/ObjectTransfer.h"

enum RolloffMode : int32_t
{
  kRolloffLogarithmic = 0,
  kRolloffLinear = 1,
  kRolloffCustom = 2
};

// What the mixer thread reads to answer a channel's rolloff.
struct AudioRolloffSnapshot
{
  int32_t mode = kRolloffLogarithmic;
  float minDistance = 1.0f;
  float maxDistance = 500.0f;
  float rolloffScale = 1.0f;
  AnimationCurve curve;

  // Gain in [0, 1] at distance d; reads no cache.
  float Evaluate(float d) const;
};

// A curve stored over absolute distance becomes one over distance / the
// maximum distance; nothing for a maximum that is not finite and positive.
void RescaleCurveFromAbsoluteDistance(AnimationCurve& curve, float maxDistance);

class AudioSource : public AudioBehaviour, public AudioSourceLink
{
  BRIMO_OBJECT_CLASS(AudioSource, AudioBehaviour, 82)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  struct OneShot
  {
    AudioKit::Channel* channel = nullptr;
    PPtr<AudioClip> clip;
    float volumeScale = 1.0f;
    AudioSource* source = nullptr;
  };

  AudioSource(MemLabelId label, ObjectCreationMode mode);
  ~AudioSource() override;
  static void InitializeClass();

  // --- Object, component and behaviour ---
  void Reset() override;
  void CheckConsistency() override;
  void PostLoad(PostLoadMode mode) override;
  void Deactivate(DeactivateOperation mode) override;
  // Run by the audio manager (Update for Dynamic, FixedUpdate for Fixed).
  void Update() override;
  void FixedUpdate() override;
  void JoinManagers() override;
  void LeaveManagers() override;

  // --- Playback ---
  // delay in mixer samples.
  void Play(uint64_t delay = 0);
  // A script's delay is in samples at 44100 Hz: scaled to the mixer's rate
  // and truncated.
  void PlayScriptDelay(uint64_t delayAt44100);
  void PlayOneShot(AudioClip& clip, float volumeScale);
  void Stop();
  void Pause() override;
  bool IsPlaying() const override;
  AudioClip* GetClip() const { return m_AudioClip; }
  void SetClip(AudioClip* clip);

  // --- Manager link ---
  AudioKit::Channel* GetChannel() const override { return m_Channel; }
  bool IsPausedBySource() const override { return m_Paused; }
  void PlayAgain() override { Play(0); }
  void SetOneShotsPaused(bool paused) override;
  void ReleaseKitObjects() override;
  void RebuildKitObjects() override { PostLoad(kPostLoadDefault); }
  size_t GetOneShotCount() const { return m_OneShots.size(); }
  const std::vector<OneShot*>& GetOneShots() const { return m_OneShots; }

  // --- Properties: each setter clamps, stores and applies to every channel ---
  float GetVolume() const { return m_Volume; }
  void SetVolume(float volume);
  float GetPitch() const { return m_Pitch; }
  void SetPitch(float pitch);
  bool GetLoop() const { return m_Loop; }
  void SetLoop(bool loop);
  bool GetMute() const { return m_Mute; }
  void SetMute(bool mute);
  int GetPriority() const { return m_Priority; }
  void SetPriority(int priority);
  float GetDopplerLevel() const { return m_DopplerLevel; }
  void SetDopplerLevel(float level);
  float GetMinDistance() const { return m_MinDistance; }
  void SetMinDistance(float distance);
  float GetMaxDistance() const { return m_MaxDistance; }
  void SetMaxDistance(float distance);
  float GetPan() const { return m_Pan2D; }
  void SetPan(float pan);
  bool GetBypassEffects() const { return m_BypassEffects; }
  void SetBypassEffects(bool bypass);
  bool GetIgnoreListenerVolume() const { return m_IgnoreListenerVolume; }
  void SetIgnoreListenerVolume(bool ignore);
  float GetPanLevel() const;
  void SetPanLevel(float level);
  float GetSpread() const;
  void SetSpread(float spread);
  int32_t GetRolloffMode() const { return m_RolloffMode; }
  void SetRolloffMode(int32_t mode);
  bool GetPlayOnAwake() const { return m_PlayOnAwake; }
  void SetPlayOnAwake(bool play) { m_PlayOnAwake = play; }
  VelocityUpdateMode GetVelocityUpdateMode() const { return m_VelocityUpdateMode; }
  void SetVelocityUpdateMode(VelocityUpdateMode mode) { m_VelocityUpdateMode = mode; }
  // The retired volume settings: each logs its error and stores nothing.
  static float GetMinVolume();
  static void SetMinVolume(float);
  static float GetMaxVolume();
  static void SetMaxVolume(float);
  static float GetRolloffFactor();
  static void SetRolloffFactor(float);
  float GetTime() const;
  void SetTime(float seconds);
  uint32_t GetTimeSamples() const;
  void SetTimeSamples(uint32_t samples);

  // The curves; whoever edits the rolloff curve calls CurvesChanged after.
  AnimationCurve& GetRolloffCustomCurve() { return m_RolloffCustomCurve; }
  AnimationCurve& GetPanLevelCustomCurve() { return m_PanLevelCustomCurve; }
  AnimationCurve& GetSpreadCustomCurve() { return m_SpreadCustomCurve; }
  void CurvesChanged() { PublishRolloff(); }

  // --- Used by the other audio parts ---
  void ApplyProperties();
  void UpdateChannels();
  void AttachFilters();
  void SetupGroups();
  AudioKit::ChannelGroup* GetDryGroup() const { return m_DryGroup; }
  AudioKit::ChannelGroup* GetWetGroup() const { return m_WetGroup; }
  // The main thread's rolloff answer, from the fields themselves.
  float GetRolloff(float distance) const;
  // The source a channel's user data names (through a one-shot record when
  // its low bit is set), or null when that is no live source. Mixer thread
  // only (under the mixer lock).
  static AudioSource* FromChannel(AudioKit::Channel* channel);
  // The kit's 3D rolloff callback.
  static float RolloffCallback(AudioKit::Channel* channel, float distance);

  float m_Volume;
  float m_Pitch;
  bool m_Loop;
  bool m_Mute;
  int32_t m_Priority;
  float m_DopplerLevel;
  float m_MinDistance;
  float m_MaxDistance;
  float m_Pan2D;
  int32_t m_RolloffMode;
  bool m_BypassEffects;
  bool m_PlayOnAwake;

private:
  struct Velocity3D
  {
    Vector3f position;
    Vector3f velocity;
  };
  template<class TransferFunction>
  void TransferVersion1(TransferFunction& transfer);
  void RescaleCurvesFromAbsoluteDistance();
  void ConvertLegacyRolloff(float volume, float minVolume, float maxVolume, float rolloffFactor);
  void AssignChannelGroup(AudioKit::Channel* channel);
  void ApplyToChannel(AudioKit::Channel* channel, float volume, bool main);
  Velocity3D ComputeVelocity();
  bool UpdateChannel(AudioKit::Channel* channel, const Velocity3D& motion);
  void StopOneShot(OneShot& shot);
  // Stops every channel; the filters' units are detached only while the
  // sibling filter components are known to be alive.
  void StopPlaying(bool detachFilters);
  void ReleaseGroups();
  void PublishRolloff();
  bool CanPlay() const;
  void OnDidAddComponent(int32_t, MessageData&) { AttachFilters(); }
  // The mixer lock, or none without a system.
  AudioKit::System* KitSystem() const;

  AnimationCurve m_PanLevelCustomCurve;
  AnimationCurve m_SpreadCustomCurve;
  AnimationCurve m_RolloffCustomCurve;
  float m_ConeInsideAngle = 360.0f;
  float m_ConeOutsideAngle = 360.0f;
  float m_ConeOutsideVolume = 1.0f;
  std::vector<OneShot*> m_OneShots;
  PPtr<AudioClip> m_AudioClip;
  AudioKit::Channel* m_Channel = nullptr;
  AudioKit::ChannelGroup* m_DryGroup = nullptr;
  AudioKit::ChannelGroup* m_WetGroup = nullptr;
  bool m_IgnoreListenerVolume = false;
  VelocityUpdateMode m_VelocityUpdateMode = kVelocityUpdateModeAuto;
  Vector3f m_LastPosition{0.0f, 0.0f, 0.0f};
  uint32_t m_StartSample = 0;
  bool m_Paused = true;
  AudioKit::DSP* m_FilterChannelUnit = nullptr;
  // Written by the main thread and read by the mixer, both under the mixer lock.
  AudioRolloffSnapshot m_Rolloff;
};

template<class TransferFunction>
void AudioSource::TransferVersion1(TransferFunction& transfer)
{
  transfer.Transfer(m_AudioClip, "m_audioClip");
  transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
  transfer.Align();
  transfer.Transfer(m_Volume, "m_Volume");
  transfer.Transfer(m_Pitch, "m_Pitch");
  float minVolume = 0.0f;
  float maxVolume = 1.0f;
  float rolloffFactor = 0.1f;
  transfer.Transfer(minVolume, "m_MinVolume");
  transfer.Transfer(maxVolume, "m_MaxVolume");
  transfer.Transfer(rolloffFactor, "m_RolloffFactor");
  transfer.Transfer(m_Loop, "Loop");
  transfer.Align();
  ConvertLegacyRolloff(m_Volume, minVolume, maxVolume, rolloffFactor);
}

template<class TransferFunction>
void AudioSource::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(3);
  if constexpr (TransferFunction::IsSafeRead())
  {
    if (transfer.StoredVersionIs(1))
    {
      TransferVersion1(transfer);
      return;
    }
  }
  transfer.Transfer(m_AudioClip, "m_audioClip");
  transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake", 0x800);
  transfer.Align();
  transfer.Transfer(m_Volume, "m_Volume");
  transfer.Transfer(m_Pitch, "m_Pitch");
  transfer.Transfer(m_Loop, "Loop");
  transfer.Transfer(m_Mute, "Mute");
  transfer.Align();
  transfer.Transfer(m_Priority, "Priority");
  transfer.Transfer(m_DopplerLevel, "DopplerLevel");
  transfer.Transfer(m_MinDistance, "MinDistance");
  transfer.Transfer(m_MaxDistance, "MaxDistance");
  transfer.Transfer(m_Pan2D, "Pan2D");
  transfer.TransferWithTypeString(m_RolloffMode, "rolloffMode", "SInt32");
  transfer.Transfer(m_BypassEffects, "BypassEffects");
  transfer.Align();
  transfer.Transfer(m_RolloffCustomCurve, "rolloffCustomCurve");
  transfer.Transfer(m_PanLevelCustomCurve, "panLevelCustomCurve");
  transfer.Transfer(m_SpreadCustomCurve, "spreadCustomCurve");
  if constexpr (TransferFunction::IsSafeRead())
  {
    if (transfer.StoredVersionIs(2))
      RescaleCurvesFromAbsoluteDistance();
  }
}
