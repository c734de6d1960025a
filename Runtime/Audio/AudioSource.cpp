/*
 * Plays a clip, or a custom filter when there is no clip, on one main channel, and one-shots on
 * channels of their own. Starting a sound sets up the groups, makes the channel, attaches the
 * filters, applies the properties and publishes the rolloff before the manager takes the source;
 * the manager's steps then move the channels. Channels run through a dry or a wet group, and the
 * filters sit on the wet one. The kit's rolloff callback works from a snapshot replaced under the
 * mixer lock, and finds its source through a locked set of live addresses.
 */
#include "Runtime/Audio/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include "Runtime/Audio/AudioFilterUnits.h"
#include "Runtime/Audio/AudioKitConversions.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/MovieAudioFeed.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AudioSource)

namespace
{
constexpr float kMinDistanceGap = 0.000001f;
// The lowest address bit is free as a mark, because a one-shot record holds pointers and so lies
// at an even address, as does a source.
constexpr uintptr_t kOneShotTag = 1;

// Sources and tagged one-shot records that a channel's user data may name.
std::mutex gLiveLock;
// Built on first use: nothing may be constructed before entry.
std::unordered_set<uintptr_t>& LiveSet()
{
  static std::unordered_set<uintptr_t> live;
  return live;
}

void AddLive(uintptr_t value)
{
  std::lock_guard<std::mutex> guard(gLiveLock);
  LiveSet().insert(value);
}

void RemoveLive(uintptr_t value)
{
  std::lock_guard<std::mutex> guard(gLiveLock);
  LiveSet().erase(value);
}

bool IsLive(uintptr_t value)
{
  std::lock_guard<std::mutex> guard(gLiveLock);
  return LiveSet().count(value) != 0;
}

uintptr_t TaggedShot(const AudioSource::OneShot* shot) { return reinterpret_cast<uintptr_t>(shot) | kOneShotTag; }

// Holds the kit's mixer lock for a scope; nothing without a system.
class MixerLock
{
public:
  // The system is stored so that the unlock goes to the one that was locked, even if the manager's
  // system changes within the scope.
  explicit MixerLock(AudioKit::System* system) : m_System(system)
  {
    if (m_System != nullptr)
      m_System->lockDSP();
  }
  ~MixerLock()
  {
    if (m_System != nullptr)
      m_System->unlockDSP();
  }
  MixerLock(const MixerLock&) = delete;
  MixerLock& operator=(const MixerLock&) = delete;

private:
  AudioKit::System* m_System;
};

// A NaN passes through, since both comparisons are false for it; CheckConsistency tests for it
// separately.
float Clamp(float value, float low, float high) { return std::min(std::max(value, low), high); }

// A curve's value where the pan-level, spread and low-pass curves are read:
// the single key's value, else the curve at t clamped to its key range.
float EvaluateDistanceCurve(const AnimationCurve& curve, float t)
{
  // With keys from 0 to 1, a t of 1.5 reads the curve at 1, so the curve's behaviour beyond its
  // end keys plays no part.
  if (curve.GetKeyCount() == 0)
    return 0.0f;
  if (curve.GetKeyCount() == 1)
    return curve.GetKey(0).value;
  const std::pair<float, float> range = curve.GetRange();
  return curve.EvaluateWithoutCache(Clamp(t, range.first, range.second));
}

// A curve of no keys gets the one key (0, value); a curve of one key has
// its value clamped to [0, 1].
void FixSingleKeyCurve(AnimationCurve& curve, float value)
{
  if (curve.GetKeyCount() == 0)
  {
    const Keyframe key(0.0f, value);
    curve.Assign(&key, &key + 1);
  }
  else if (curve.GetKeyCount() == 1)
  {
    curve.GetKey(0).value = Clamp(curve.GetKey(0).value, 0.0f, 1.0f);
    // The key was edited in place, so anything the curve had cached from the old value must go.
    curve.InvalidateCache();
  }
}

// Gain from 0 to 1 at distance d. It works only from its arguments, so the script-side query and
// the mixer's snapshot share one formula. A mode it does not know gives full volume.
float EvaluateRolloff(int32_t mode, float minDistance, float maxDistance, float rolloffScale, const AnimationCurve& curve, float d)
{
  float gain = 1.0f;
  switch (mode)
  {
    case kRolloffLogarithmic:
      // The scale stretches only the part beyond the minimum distance. With a minimum of 1 and a
      // scale of 2, a distance of 4 counts as 7 and the gain falls from 1/4 to 1/7.
      if (d > minDistance && rolloffScale != 1.0f)
        d = minDistance + rolloffScale * (d - minDistance);
      // The floor prevents a division by zero at the source itself. Inside the minimum distance
      // the quotient passes 1 and is capped at the end.
      gain = minDistance / std::max(d, 0.000001f);
      break;
    case kRolloffLinear:
    {
      const float range = maxDistance - minDistance;
      // From 1 to 500, a distance of 250.5 gives 249.5 / 499, a gain of 0.5. An empty range would
      // divide by zero and counts as full volume.
      gain = range <= 0.0f ? 1.0f : (maxDistance - d) / range;
      break;
    }
    case kRolloffCustom:
      // The custom curve's time axis is the fraction of the maximum distance, so 1 stands for the
      // maximum itself.
      gain = maxDistance > 0.0f ? curve.EvaluateWithoutCache(d / maxDistance) : 1.0f;
      break;
    default:
      break;
  }
  // A value that is no number is silence.
  return gain >= 0.0f ? std::min(gain, 1.0f) : 0.0f;
}

bool SameCurve(const AnimationCurve& a, const AnimationCurve& b)
{
  // Compares the keys byte by byte and relies on them lying in one block. Equal values with
  // different bytes, such as 0 and -0, merely cost PublishRolloff an extra copy. The count is
  // tested before the keys because an empty curve has no key 0.
  return a.GetKeyCount() == b.GetKeyCount() && a.GetPreInfinityInternal() == b.GetPreInfinityInternal() &&
         a.GetPostInfinityInternal() == b.GetPostInfinityInternal() &&
         (a.GetKeyCount() == 0 || std::memcmp(&a.GetKey(0), &b.GetKey(0), sizeof(Keyframe) * size_t(a.GetKeyCount())) == 0);
}
} // namespace

float AudioRolloffSnapshot::Evaluate(float d) const
{
  return EvaluateRolloff(mode, minDistance, maxDistance, rolloffScale, curve, d);
}

// --- Life ------------------------------------------------------------------

AudioSource::AudioSource(MemLabelId label, ObjectCreationMode mode) : AudioBehaviour(label, mode)
{
  AudioSource::Reset();
  AddLive(reinterpret_cast<uintptr_t>(this));
}

AudioSource::~AudioSource()
{
  // A callback in flight holds the mixer lock: once this scope has it, none
  // can reach the source any more.
  {
    MixerLock lock(KitSystem());
    // The live lock is taken inside the mixer lock here, the order a rolloff callback uses too.
    // Taking the mixer lock while holding the live lock could deadlock.
    RemoveLive(reinterpret_cast<uintptr_t>(this));
  }
  // A game object being destroyed deactivated this source, detaching its
  // filters, while every sibling was alive; its siblings may be gone now.
  GameObject* gameObject = GetGameObjectPtr();
  StopPlaying(gameObject != nullptr && !gameObject->IsBeingDestroyed());
  // Comes after StopPlaying, so the channels are stopped before the groups they play through go.
  ReleaseGroups();
  m_ListNode.RemoveFromList();
  m_ScheduledNode.RemoveFromList();
}

void AudioSource::InitializeClass()
{
  RegisterMessageHandler(kClassID, kOnDidAddComponent, &MessageHandlerForMember<AudioSource, &AudioSource::OnDidAddComponent>,
                         kOnDidAddComponent.parameterKind);
}

AudioKit::System* AudioSource::KitSystem() const
{
  AudioManager* manager = GetAudioManagerPtr();
  return manager != nullptr ? manager->GetFMODSystem() : nullptr;
}

void AudioSource::Reset()
{
  Behaviour::Reset();
  m_Pitch = 1.0f;
  m_Volume = 1.0f;
  m_Loop = false;
  m_Mute = false;
  m_RolloffMode = kRolloffLogarithmic;
  m_Pan2D = 0.0f;
  m_BypassEffects = false;
  m_Priority = 128;
  m_PlayOnAwake = true;
  m_DopplerLevel = 1.0f;
  m_MinDistance = 1.0f;
  m_MaxDistance = 500.0f;
  m_ConeInsideAngle = 360.0f;
  m_ConeOutsideAngle = 360.0f;
  m_ConeOutsideVolume = 1.0f;
  // The curves are emptied so that CheckConsistency, called below, builds their defaults: a
  // rolloff falling from 1 to 0, a pan level of 1 and a spread of 0.
  m_RolloffCustomCurve.Assign(nullptr, nullptr);
  m_PanLevelCustomCurve.Assign(nullptr, nullptr);
  m_SpreadCustomCurve.Assign(nullptr, nullptr);
  AudioSource::CheckConsistency();
}

void AudioSource::CheckConsistency()
{
  Behaviour::CheckConsistency();
  m_Volume = Clamp(m_Volume, 0.0f, 1.0f);
  m_Priority = std::clamp(m_Priority, 0, 255);
  m_Pitch = Clamp(m_Pitch, -3.0f, 3.0f);
  m_DopplerLevel = Clamp(m_DopplerLevel, 0.0f, 5.0f);
  m_MinDistance = std::max(m_MinDistance, 0.0f);
  // Uses the minimum just corrected, so the order matters: a minimum of 5 and a maximum of 3 give
  // a maximum of about 5.000001.
  m_MaxDistance = std::max(m_MaxDistance, m_MinDistance + kMinDistanceGap);
  // A NaN compares false everywhere: the defaults stand in for it.
  if (std::isnan(m_Volume))
    m_Volume = 1.0f;
  if (std::isnan(m_Pitch))
    m_Pitch = 1.0f;
  if (std::isnan(m_DopplerLevel))
    m_DopplerLevel = 1.0f;
  if (!std::isfinite(m_MinDistance) || !std::isfinite(m_MaxDistance))
  {
    m_MinDistance = 1.0f;
    m_MaxDistance = 500.0f;
  }
  if (m_RolloffCustomCurve.GetKeyCount() == 0)
  {
    // The rolloff needs two keys for its default, because a single key would hold one volume at
    // every distance.
    const Keyframe keys[2] = {Keyframe(0.0f, 1.0f), Keyframe(1.0f, 0.0f)};
    m_RolloffCustomCurve.Assign(keys, keys + 2);
  }
  else
    FixSingleKeyCurve(m_RolloffCustomCurve, 1.0f);
  FixSingleKeyCurve(m_PanLevelCustomCurve, 1.0f);
  FixSingleKeyCurve(m_SpreadCustomCurve, 0.0f);
}

void AudioSource::PostLoad(PostLoadMode mode)
{
  const bool active = IsActive();
  // The groups must exist before ApplyProperties, which moves the channels into them.
  if (active)
    SetupGroups();
  ApplyProperties();
  PublishRolloff();
  if (active && (int(mode) & (1 | 4 | 8)) != 0)
  {
    // Velocity is measured from m_LastPosition, so it starts at the loaded position; otherwise the
    // first step could read the distance from an old position as a burst of speed.
    if (Transform* transform = GetGameObject().QueryComponent<Transform>())
      m_LastPosition = transform->GetPosition();
  }
  // Runs last, so that groups, properties and rolloff are ready for anything the base class sets
  // going.
  Behaviour::PostLoad(mode);
}

void AudioSource::JoinManagers()
{
  // The IsPlaying test keeps a source that already plays from being restarted by joining.
  if (m_PlayOnAwake && !IsPlaying() && IsActive() && GetEnabled())
    Play(0);
}

void AudioSource::LeaveManagers() { Stop(); }

void AudioSource::Deactivate(DeactivateOperation mode)
{
  // Returns before the base class call as well, so a level load leaves the playback and the groups
  // as they are.
  if (mode == kDeactivateLevelLoad)
    return;
  Behaviour::Deactivate(mode);
  ReleaseGroups();
}

void AudioSource::ReleaseGroups()
{
  if (m_DryGroup != nullptr)
    AudioManager::LogIfFailed(m_DryGroup->release(), "Releasing the dry group failed");
  if (m_WetGroup != nullptr)
    AudioManager::LogIfFailed(m_WetGroup->release(), "Releasing the wet group failed");
  // Cleared even when a release failed; SetupGroups takes null as the sign to make a new group.
  m_DryGroup = nullptr;
  m_WetGroup = nullptr;
}

void AudioSource::ReleaseKitObjects()
{
  // Playback stops first, which also takes the filter units out of the wet group; then the units
  // are released, and the groups last.
  Stop();
  const AudioFilterUnitHooks& hooks = GetAudioFilterUnitHooks();
  GameObject* gameObject = GetGameObjectPtr();
  if (gameObject != nullptr && hooks.releaseUnit != nullptr)
    for (size_t i = 0; i < gameObject->GetComponentCount(); ++i)
      if (Component* component = gameObject->GetComponentPtrAtIndex(i))
        hooks.releaseUnit(*component);
  ReleaseGroups();
}

// --- Playback --------------------------------------------------------------

bool AudioSource::CanPlay() const { return GetEnabled() && IsActive(); }

// Converts a delay counted at 44100 Hz to the output rate. Whole seconds and the rest are scaled
// apart, so that the full delay is not multiplied by the rate. At 48000, a delay of 66150 is one
// second plus 22050 samples: 48000 + 24000 = 72000. Without a manager the delay passes unchanged.
void AudioSource::PlayScriptDelay(uint64_t delayAt44100)
{
  AudioManager* manager = GetAudioManagerPtr();
  const uint64_t rate = manager != nullptr ? uint64_t(std::max(manager->GetOutputSampleRate(), 0)) : 44100u;
  // Whole samples at the mixer's rate; the product fits for any delay a
  // script can mean (below 2^64 / 384000).
  Play(delayAt44100 / 44100u * rate + delayAt44100 % 44100u * rate / 44100u);
}

// Either resumes or starts over. A paused channel goes on from where it stands and the delay is
// not used; any other channel is stopped and a new one made. The new channel is fully set up
// before its start is scheduled.
void AudioSource::Play(uint64_t delay)
{
  if (!CanPlay())
    WarningStringObject("Can not play a disabled audio source", GetInstanceID());
  SetupGroups();
  AudioClip* clip = m_AudioClip;
  // Leaves a channel that exists untouched while the clip cannot play.
  if (clip != nullptr && !clip->ReadyToPlay())
    return;
  AudioManager* manager = GetAudioManagerPtr();
  if (m_Channel != nullptr)
  {
    bool paused = false;
    if (m_Channel->getPaused(&paused) == AudioKit::OK && paused)
    {
      ApplyProperties();
      m_Channel->setPaused(false);
      if (manager != nullptr)
        manager->AddSource(*this);
      return;
    }
    Stop();
  }
  AudioKit::System* system = KitSystem();
  if (manager == nullptr || system == nullptr)
    return;
  if (clip != nullptr)
    m_Channel = clip->CreateChannel(this);
  else
  {
    GameObject* gameObject = GetGameObjectPtr();
    // Without a clip, the first filter unit on the game object becomes the sound's origin; the
    // others stay effects.
    dynamic_array<AudioKit::DSP*> units = gameObject != nullptr ? CollectFilterUnits(*gameObject, true) : dynamic_array<AudioKit::DSP*>();
    if (units.empty())
    {
      WarningStringObject(FormatString("Only custom filters can be played. Please add a custom filter or an audioclip to the audiosource (%s).",
                                       gameObject != nullptr ? gameObject->GetName() : "").c_str(), GetInstanceID());
      return;
    }
    // Remembered for two reasons: AttachFilters must not put this unit into the wet group as well,
    // and StopPlaying has to detach it and clear its playing source.
    m_FilterChannelUnit = units[0];
    if (GetAudioFilterUnitHooks().setPlayingSource != nullptr)
      GetAudioFilterUnitHooks().setPlayingSource(m_FilterChannelUnit, this);
    // Takes the unit out of any chain it is still in before it plays on a channel of its own.
    m_FilterChannelUnit->remove();
    AudioManager::LogIfFailed(system->playDSP(-1, m_FilterChannelUnit, true, &m_Channel), "Playing the custom filter failed");
    if (m_Channel != nullptr)
      AudioManager::LogIfFailed(m_Channel->setMode(AudioKit::MODE_3D), "Setting the custom filter's channel to 3D failed");
  }
  if (m_Channel == nullptr)
    return;
  // Needs the wet group from SetupGroups and the m_FilterChannelUnit set above.
  AttachFilters();
  // The plain address marks the main channel; one-shots store a tagged one. FromChannel tells them
  // apart by that bit.
  m_Channel->setUserData(this);
  AssignChannelGroup(m_Channel);
  ApplyProperties();
  PublishRolloff();
  const Velocity3D motion = ComputeVelocity();
  // Places the channel before it starts, so that it is not first heard from another position.
  UpdateChannel(m_Channel, motion);
  m_LastPosition = motion.position;
  // The movie keeps the channel: it loops it with itself.
  if (clip != nullptr && clip->GetMovie() != nullptr)
    clip->GetMovie()->SetAudioChannel(m_Channel);
  // The start point that SetTime or SetTimeSamples stored while there was no channel.
  m_Channel->setPosition(m_StartSample, AudioKit::TIMEUNIT_PCM);
  // The 64-bit delay travels as two halves: 2^32 + 5 goes as low 5 and high 1.
  manager->ScheduleSource(*this, uint32_t(delay), uint32_t(delay >> 32));
  m_Paused = false;
}

void AudioSource::PlayOneShot(AudioClip& clip, float volumeScale)
{
  if (!CanPlay())
    WarningStringObject("Can not play a disabled audio source", GetInstanceID());
  SetupGroups();
  // The record belongs to this source until StopOneShot deletes it.
  OneShot* shot = new OneShot;
  shot->channel = clip.CreateChannel(this);
  shot->clip = &clip;
  shot->volumeScale = volumeScale;
  shot->source = this;
  AttachFilters();
  if (shot->channel == nullptr)
  {
    // This record was not yet in the live set, so a plain delete is enough.
    delete shot;
    return;
  }
  // Must come before setUserData: a callback that met an address missing from the set would return
  // silence.
  AddLive(TaggedShot(shot));
  shot->channel->setUserData(reinterpret_cast<void*>(TaggedShot(shot)));
  if (Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObject().QueryComponent<Transform>() : nullptr)
  {
    const AudioKit::Vector position = ToAudioKit(transform->GetPosition());
    shot->channel->set3DAttributes(&position, nullptr);
  }
  // Has to precede ApplyProperties, which reaches one-shots through this list and gives the new
  // channel its volume, pitch and group. Only then is the channel unpaused.
  m_OneShots.push_back(shot);
  ApplyProperties();
  PublishRolloff();
  shot->channel->setPaused(false);
  if (AudioManager* manager = GetAudioManagerPtr())
    manager->AddSource(*this);
}

// The address leaves the live set before the memory is freed, so that a later lookup gets null and
// does not read the record. The caller must drop its pointer from m_OneShots.
void AudioSource::StopOneShot(OneShot& shot)
{
  shot.channel->stop();
  RemoveLive(TaggedShot(&shot));
  delete &shot;
}

void AudioSource::Stop() { StopPlaying(true); }

// Ends the main channel and all one-shots and leaves the manager. With detachFilters false,
// neither the filter units nor the game object's other components are touched, which the
// destructor needs when these may already be gone.
void AudioSource::StopPlaying(bool detachFilters)
{
  if (m_Channel != nullptr)
    m_Channel->stop();
  m_Channel = nullptr;
  for (OneShot* shot : m_OneShots)
    StopOneShot(*shot);
  m_OneShots.clear();
  if (m_FilterChannelUnit != nullptr && detachFilters)
  {
    m_FilterChannelUnit->remove();
    if (GetAudioFilterUnitHooks().setPlayingSource != nullptr)
      GetAudioFilterUnitHooks().setPlayingSource(m_FilterChannelUnit, nullptr);
  }
  m_FilterChannelUnit = nullptr;
  GameObject* gameObject = detachFilters ? GetGameObjectPtr() : nullptr;
  if (gameObject != nullptr)
    for (AudioKit::DSP* unit : CollectFilterUnits(*gameObject, false))
      AudioManager::LogIfFailed(unit->remove(), "Removing a filter unit failed");
  if (AudioManager* manager = GetAudioManagerPtr())
    manager->RemoveSource(*this);
}

void AudioSource::Pause()
{
  // The flag is set even without a channel. One-shots play on; SetOneShotsPaused handles those.
  m_Paused = true;
  if (m_Channel != nullptr)
    m_Channel->setPaused(true);
}

// Speaks for the main channel only. A channel waiting for its scheduled start counts as playing
// although the kit has it paused, because m_Paused is false then.
bool AudioSource::IsPlaying() const
{
  if (m_Channel == nullptr)
    return false;
  bool paused = false;
  if (m_Channel->getPaused(&paused) != AudioKit::OK)
    return false; // the channel has ended
  if (!m_Paused)
    return true;
  // Play can resume a channel without clearing m_Paused, so with the flag set the kit's own state
  // decides.
  bool playing = false;
  return m_Channel->isPlaying(&playing) == AudioKit::OK && playing && !paused;
}

void AudioSource::SetClip(AudioClip* clip)
{
  // Compares instance IDs, with 0 for null, so that assigning the same clip again does not
  // interrupt it.
  if (m_AudioClip.GetInstanceID() == (clip != nullptr ? clip->GetInstanceID() : 0))
    return;
  // The channel plays the old clip and must end before the swap; this ends the one-shots too.
  Stop();
  m_AudioClip = clip;
}

void AudioSource::SetOneShotsPaused(bool paused)
{
  for (OneShot* shot : m_OneShots)
    shot->channel->setPaused(paused);
}

// --- Groups and filters ----------------------------------------------------

void AudioSource::SetupGroups()
{
  AudioManager* manager = GetAudioManagerPtr();
  AudioKit::System* system = KitSystem();
  if (manager == nullptr || system == nullptr)
    return;
  // Creates only what is missing, so repeated calls cost little and a group that failed earlier
  // gets another try.
  if (m_DryGroup == nullptr)
    AudioManager::LogIfFailed(system->createChannelGroup("Dry Group", &m_DryGroup), "Creating the dry group failed");
  if (m_WetGroup == nullptr)
    AudioManager::LogIfFailed(system->createChannelGroup("Wet Group", &m_WetGroup), "Creating the wet group failed");
  AudioKit::ChannelGroup* target = m_IgnoreListenerVolume ? manager->GetChannelGroupFXIgnoreVolume() : manager->GetChannelGroupFX();
  if (m_DryGroup == nullptr || m_WetGroup == nullptr || target == nullptr)
    return;
  AudioKit::ChannelGroup* parent = nullptr;
  // The two groups are always moved together, so checking the dry group's parent covers both.
  if (m_DryGroup->getParentGroup(&parent) == AudioKit::OK && parent == target)
    return;
  AudioManager::LogIfFailed(target->addGroup(m_DryGroup), "Parenting the dry group failed");
  AudioManager::LogIfFailed(target->addGroup(m_WetGroup), "Parenting the wet group failed");
}

void AudioSource::AssignChannelGroup(AudioKit::Channel* channel)
{
  AudioKit::ChannelGroup* target = m_BypassEffects ? m_DryGroup : m_WetGroup;
  AudioKit::ChannelGroup* current = nullptr;
  // The comparison skips the move when the channel is already in its group, as on most property
  // changes.
  if (target != nullptr && channel->getChannelGroup(&current) == AudioKit::OK && current != target)
    AudioManager::LogIfFailed(channel->setChannelGroup(target), "Moving a channel to its group failed");
}

void AudioSource::AttachFilters()
{
  GameObject* gameObject = GetGameObjectPtr();
  if (m_WetGroup == nullptr || gameObject == nullptr)
    return;
  for (AudioKit::DSP* unit : CollectFilterUnits(*gameObject, true))
  {
    if (unit == m_FilterChannelUnit)
      continue;
    // Removing before adding keeps a unit from being in the chain twice and rebuilds the chain in
    // the collected order.
    AudioManager::LogIfFailed(unit->remove(), "Removing a filter unit failed");
    AudioManager::LogIfFailed(m_WetGroup->addDSP(unit), "Adding a filter unit failed");
  }
}

// --- Properties ------------------------------------------------------------

void AudioSource::ApplyToChannel(AudioKit::Channel* channel, float volume, bool main)
{
  channel->set3DConeSettings(m_ConeInsideAngle, m_ConeOutsideAngle, m_ConeOutsideVolume);
  AssignChannelGroup(channel);
  channel->set3DDopplerLevel(m_DopplerLevel);
  channel->setPriority(m_Priority);
  channel->set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
  channel->setPan(m_Pan2D);
  channel->setVolume(volume);
  // One-shots pass main as false and so do not loop, even on a looping source.
  channel->setMode(main && m_Loop ? AudioKit::MODE_LOOP_NORMAL : AudioKit::MODE_LOOP_OFF);
  channel->setMute(m_Mute);
}

void AudioSource::ApplyProperties()
{
  AudioClip* clip = m_AudioClip;
  if (m_Channel != nullptr)
  {
    ApplyToChannel(m_Channel, m_Volume, true);
    if (clip != nullptr)
    {
      // Pitch scales the playback rate: a 44100 Hz clip at pitch 1.5 runs at 66150. A custom
      // filter has no clip and keeps its channel's rate.
      m_Channel->setFrequency(float(clip->GetFrequency()) * m_Pitch);
      m_Channel->setMode(clip->m_3D ? AudioKit::MODE_3D : AudioKit::MODE_2D);
    }
  }
  for (OneShot* shot : m_OneShots)
  {
    // The scale given to PlayOneShot multiplies the source's current volume: 0.5 at volume 0.8
    // plays at 0.4. Later volume changes therefore reach shots already sounding.
    ApplyToChannel(shot->channel, shot->volumeScale * m_Volume, false);
    if (AudioClip* shotClip = shot->clip)
      shot->channel->setFrequency(float(shotClip->GetFrequency()) * m_Pitch);
  }
}

void AudioSource::PublishRolloff()
{
  AudioManager* manager = GetAudioManagerPtr();
  const float scale = manager != nullptr ? manager->m_RolloffScale : 1.0f;
  // Only this thread writes the snapshot, so reading it here needs no lock.
  const bool sameCurve = SameCurve(m_Rolloff.curve, m_RolloffCustomCurve);
  // UpdateChannels calls this at each step, so the unchanged case returns before the mixer lock.
  if (sameCurve && m_Rolloff.mode == m_RolloffMode && m_Rolloff.minDistance == m_MinDistance &&
      m_Rolloff.maxDistance == m_MaxDistance && m_Rolloff.rolloffScale == scale)
    return;
  // The copy is made before the lock: the mixer waits only for the swap.
  AnimationCurve copy;
  if (!sameCurve)
    copy = m_RolloffCustomCurve;
  MixerLock lock(KitSystem());
  m_Rolloff.mode = m_RolloffMode;
  m_Rolloff.minDistance = m_MinDistance;
  m_Rolloff.maxDistance = m_MaxDistance;
  m_Rolloff.rolloffScale = scale;
  // The old curve ends up in the copy, which was declared before the lock and so is destroyed
  // after it is let go.
  if (!sameCurve)
    std::swap(m_Rolloff.curve, copy);
}

void AudioSource::SetVolume(float volume)
{
  m_Volume = Clamp(volume, 0.0f, 1.0f);
  ApplyProperties();
}

void AudioSource::SetPitch(float pitch)
{
  // A movie's decoder cannot run backwards or much faster than it plays.
  const AudioClip* clip = m_AudioClip;
  if (clip != nullptr && clip->GetMovie() != nullptr)
    pitch = Clamp(pitch, 0.0f, 3.0f);
  m_Pitch = pitch;
  ApplyProperties();
}

void AudioSource::SetLoop(bool loop)
{
  m_Loop = loop;
  ApplyProperties();
}

void AudioSource::SetMute(bool mute)
{
  m_Mute = mute;
  ApplyProperties();
}

void AudioSource::SetPriority(int priority)
{
  m_Priority = std::clamp(priority, 0, 255);
  ApplyProperties();
}

void AudioSource::SetDopplerLevel(float level)
{
  m_DopplerLevel = Clamp(level, 0.0f, 5.0f);
  ApplyProperties();
}

void AudioSource::SetMinDistance(float distance)
{
  m_MinDistance = std::max(distance, 0.0f);
  ApplyProperties();
  // Both calls are needed: one gives the channels the distance, the other the rolloff snapshot.
  PublishRolloff();
}

void AudioSource::SetMaxDistance(float distance)
{
  m_MaxDistance = std::max(distance, m_MinDistance);
  ApplyProperties();
  PublishRolloff();
}

void AudioSource::SetPan(float pan)
{
  m_Pan2D = Clamp(pan, -1.0f, 1.0f);
  ApplyProperties();
}

void AudioSource::SetBypassEffects(bool bypass)
{
  m_BypassEffects = bypass;
  ApplyProperties();
}

void AudioSource::SetIgnoreListenerVolume(bool ignore)
{
  m_IgnoreListenerVolume = ignore;
  // Moves both groups under the other master group, and the channels inside follow.
  SetupGroups();
  if (m_Channel != nullptr)
    AssignChannelGroup(m_Channel);
  for (OneShot* shot : m_OneShots)
    AssignChannelGroup(shot->channel);
}

float AudioSource::GetPanLevel() const { return m_PanLevelCustomCurve.GetKeyCount() > 0 ? m_PanLevelCustomCurve.GetKey(0).value : 0.0f; }

void AudioSource::SetPanLevel(float level)
{
  // Replaces a whole curve by one constant key. No channel is touched here; UpdateChannel reads
  // the curve at the next step.
  const Keyframe key(0.0f, Clamp(level, 0.0f, 1.0f));
  m_PanLevelCustomCurve.Assign(&key, &key + 1);
}

float AudioSource::GetSpread() const { return m_SpreadCustomCurve.GetKeyCount() > 0 ? m_SpreadCustomCurve.GetKey(0).value * 360.0f : 0.0f; }

void AudioSource::SetSpread(float spread)
{
  // Stored as a fraction of a full circle: 90 degrees become 0.25, which GetSpread turns back into
  // 90.
  const Keyframe key(0.0f, Clamp(spread, 0.0f, 360.0f) / 360.0f);
  m_SpreadCustomCurve.Assign(&key, &key + 1);
}

void AudioSource::SetRolloffMode(int32_t mode)
{
  m_RolloffMode = mode;
  PublishRolloff();
}

namespace
{
float RetiredSetting(const char* name)
{
  // The same message serves getters and setters; the 0 returned is the getters' answer.
  ErrorString(FormatString("%s is not supported anymore. Use min-, maxDistance and rolloffMode instead.", name).c_str());
  return 0.0f;
}
} // namespace

float AudioSource::GetMinVolume() { return RetiredSetting("minVolume"); }
void AudioSource::SetMinVolume(float) { RetiredSetting("minVolume"); }
float AudioSource::GetMaxVolume() { return RetiredSetting("maxVolume"); }
void AudioSource::SetMaxVolume(float) { RetiredSetting("maxVolume"); }
float AudioSource::GetRolloffFactor() { return RetiredSetting("rolloffFactor"); }
void AudioSource::SetRolloffFactor(float) { RetiredSetting("rolloffFactor"); }

float AudioSource::GetTime() const
{
  if (m_Channel != nullptr)
  {
    uint32_t milliseconds = 0;
    m_Channel->getPosition(&milliseconds, AudioKit::TIMEUNIT_MS);
    return float(milliseconds) / 1000.0f;
  }
  AudioClip* clip = m_AudioClip;
  // Without a channel the stored start point answers: 22050 samples of a 44100 Hz clip are 0.5
  // seconds.
  return clip != nullptr && clip->GetFrequency() > 0 ? float(m_StartSample) / float(clip->GetFrequency()) : 0.0f;
}

void AudioSource::SetTime(float seconds)
{
  // Negative, huge and non-number times start at the clip's beginning.
  const auto toUnsigned = [](double value) { return value >= 0.0 && value < 4294967295.0 ? uint32_t(value) : 0u; };
  if (m_Channel != nullptr)
  {
    m_Channel->setPosition(toUnsigned(double(seconds) * 1000.0), AudioKit::TIMEUNIT_MS);
    return;
  }
  // With no channel the time becomes the start sample for the next Play: 2 seconds at 44100 Hz
  // give 88200. It depends on the current clip's rate, and without a clip it is 0.
  AudioClip* clip = m_AudioClip;
  m_StartSample = clip != nullptr ? toUnsigned(double(seconds) * double(clip->GetFrequency())) : 0u;
}

uint32_t AudioSource::GetTimeSamples() const
{
  if (m_Channel == nullptr)
    return m_StartSample;
  uint32_t samples = 0;
  m_Channel->getPosition(&samples, AudioKit::TIMEUNIT_PCM);
  return samples;
}

void AudioSource::SetTimeSamples(uint32_t samples)
{
  if (m_Channel != nullptr)
    m_Channel->setPosition(samples, AudioKit::TIMEUNIT_PCM);
  else
    m_StartSample = samples;
}

// --- Rolloff ---------------------------------------------------------------

float AudioSource::GetRolloff(float distance) const
{
  AudioManager* manager = GetAudioManagerPtr();
  // Reads the current properties, not the snapshot, so no lock is needed on the thread that sets
  // them.
  return EvaluateRolloff(m_RolloffMode, m_MinDistance, m_MaxDistance, manager != nullptr ? manager->m_RolloffScale : 1.0f,
                         m_RolloffCustomCurve, distance);
}

AudioSource* AudioSource::FromChannel(AudioKit::Channel* channel)
{
  void* userData = nullptr;
  if (channel == nullptr || channel->getUserData(&userData) != AudioKit::OK || userData == nullptr)
    return nullptr;
  const uintptr_t value = reinterpret_cast<uintptr_t>(userData);
  // The record's memory is read only once the set says it is still live.
  if (!IsLive(value))
    return nullptr;
  // The tag must come off before the value is used as a pointer: 0x1001 names the record at
  // 0x1000.
  if ((value & kOneShotTag) != 0)
    return reinterpret_cast<OneShot*>(value & ~kOneShotTag)->source;
  return reinterpret_cast<AudioSource*>(value);
}

float AudioSource::RolloffCallback(AudioKit::Channel* channel, float distance)
{
  // A channel whose source or one-shot is gone gets a gain of 0.
  AudioSource* source = FromChannel(channel);
  return source != nullptr ? source->m_Rolloff.Evaluate(distance) : 0.0f;
}

// --- Updates ---------------------------------------------------------------

AudioSource::Velocity3D AudioSource::ComputeVelocity()
{
  Velocity3D motion{m_LastPosition, Vector3f(0.0f, 0.0f, 0.0f)};
  GameObject* gameObject = GetGameObjectPtr();
  Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
  if (transform == nullptr)
    return motion;
  motion.position = transform->GetPosition();
  // A rigidbody's own velocity is preferred. Otherwise it is the movement since the last step
  // times the inverse step time: 0.5 units at 50 steps a second give 25 units per second.
  if (Rigidbody* body = gameObject->QueryComponent<Rigidbody>())
    motion.velocity = body->GetVelocity();
  else
  {
    TimeManager* time = GetTimeManagerPtr();
    motion.velocity = (motion.position - m_LastPosition) * (time != nullptr ? time->GetInvDeltaTime() : 0.0f);
  }
  return motion;
}

bool AudioSource::UpdateChannel(AudioKit::Channel* channel, const Velocity3D& motion)
{
  bool paused = false;
  // False tells UpdateChannels that a one-shot's channel is gone. Other kit errors do not count as
  // an end.
  if (channel == nullptr || channel->getPaused(&paused) == AudioKit::ERR_INVALID_HANDLE)
    return false;
  const AudioKit::Vector position = ToAudioKit(motion.position);
  const AudioKit::Vector velocity = ToAudioKit(motion.velocity);
  channel->set3DAttributes(&position, &velocity);
  AudioManager* manager = GetAudioManagerPtr();
  // The cast is valid only while each listener registered with the manager is an AudioListener.
  AudioListener* listener = manager != nullptr ? static_cast<AudioListener*>(manager->GetActiveListener()) : nullptr;
  if (listener == nullptr)
    return true;
  // Distance as a fraction of the maximum, the time axis of the curves below: 100 units of 500
  // read them at 0.2.
  const float t = Magnitude(motion.position - listener->GetLastPosition()) / m_MaxDistance;
  channel->set3DPanLevel(EvaluateDistanceCurve(m_PanLevelCustomCurve, t));
  if (static_cast<AudioClip*>(m_AudioClip) != nullptr)
    channel->set3DSpread(EvaluateDistanceCurve(m_SpreadCustomCurve, t) * 360.0f);
  const AudioFilterUnitHooks& hooks = GetAudioFilterUnitHooks();
  GameObject* gameObject = GetGameObjectPtr();
  AnimationCurve* lowPass = hooks.lowPassLevelCurve != nullptr && gameObject != nullptr ? hooks.lowPassLevelCurve(*gameObject) : nullptr;
  // A curve with a single key leaves the cutoff alone. Otherwise 0 gives 22000, 0.5 gives 11005
  // and 1 gives 10.
  if (lowPass != nullptr && lowPass->GetKeyCount() > 1 && hooks.setLowPassCutoff != nullptr)
    hooks.setLowPassCutoff(*gameObject, 22000.0f - EvaluateDistanceCurve(*lowPass, t) * 21990.0f);
  return true;
}

void AudioSource::UpdateChannels()
{
  if (!CanPlay())
    return;
  PublishRolloff();
  const Velocity3D motion = ComputeVelocity();
  for (size_t i = 0; i < m_OneShots.size();)
  {
    OneShot* shot = m_OneShots[i];
    bool playing = false;
    if (shot->channel->isPlaying(&playing) == AudioKit::OK && playing && UpdateChannel(shot->channel, motion))
    {
      ++i;
      continue;
    }
    // A finished shot is freed and erased without advancing the index, since the next one moves
    // into its place.
    StopOneShot(*shot);
    m_OneShots.erase(m_OneShots.begin() + std::ptrdiff_t(i));
  }
  if (m_Channel != nullptr)
  {
    bool paused = false;
    const AudioKit::Result result = m_Channel->getPaused(&paused);
    // The handle is no longer valid, so the pointer is dropped and the next Play makes a new
    // channel. A channel that is merely paused is kept but not moved.
    if (result == AudioKit::ERR_INVALID_HANDLE)
      m_Channel = nullptr;
    else if (!paused)
      UpdateChannel(m_Channel, motion);
  }
  // Stored once all channels have used the same motion; the next velocity is measured from here.
  m_LastPosition = motion.position;
}

void AudioSource::Update()
{
  // Update and FixedUpdate share the work by mode, so that a source's velocity is measured over
  // one kind of step.
  if (AudioManager::IsStepFor(m_VelocityUpdateMode, GetGameObjectPtr(), kVelocityUpdateModeDynamic))
    UpdateChannels();
}

void AudioSource::FixedUpdate()
{
  if (AudioManager::IsStepFor(m_VelocityUpdateMode, GetGameObjectPtr(), kVelocityUpdateModeFixed))
    UpdateChannels();
}

// --- Older data ------------------------------------------------------------

void RescaleCurveFromAbsoluteDistance(AnimationCurve& curve, float maxDistance)
{
  // Times shrink and slopes grow by the same factor, so the curve keeps its
  // shape at every distance.
  if (!(maxDistance > 0.0f) || !std::isfinite(maxDistance))
    return;
  const float inverse = 1.0f / maxDistance;
  for (int i = 0; i < curve.GetKeyCount(); ++i)
  {
    Keyframe& key = curve.GetKey(i);
    // With a maximum of 500, a key at 250 with slope -0.002 moves to 0.5 with slope -1.
    key.time *= inverse;
    key.inSlope *= maxDistance;
    key.outSlope *= maxDistance;
  }
  curve.InvalidateCache();
}

void AudioSource::RescaleCurvesFromAbsoluteDistance()
{
  // Uses the current m_MaxDistance, which must be set beforehand, and must run once only, as a
  // second run would shrink the times again.
  for (AnimationCurve* curve : {&m_RolloffCustomCurve, &m_PanLevelCustomCurve, &m_SpreadCustomCurve})
    RescaleCurveFromAbsoluteDistance(*curve, m_MaxDistance);
}

// Samples the old volume formula into a custom curve. The keys are first placed at real distances
// and converted to fractions of the maximum at the end.
void AudioSource::ConvertLegacyRolloff(float volume, float minVolume, float maxVolume, float rolloffFactor)
{
  // Version 1 stores no maximum distance: its reset value is the one used.
  constexpr float kLegacyMaxDistance = 500.0f;
  m_MaxDistance = kLegacyMaxDistance;
  const auto gain = [&](float d) {
    const float denominator = 1.0f + rolloffFactor * (d - 1.0f);
    // With a factor of 1, a distance of 4 gives 1/4. With a factor of 2, a distance of 0 makes the
    // denominator -1, and the gain is taken as 1.
    const float g = denominator > 0.0f ? 1.0f / denominator : 1.0f;
    return std::min(std::max(volume * g, minVolume), maxVolume);
  };
  dynamic_array<Keyframe> keys;
  const float first = gain(0.0f);
  Keyframe start(0.0f, first);
  // The first and last keys lean on their one neighbour's side.
  start.inSlope = start.outSlope = (gain(0.01f) - first) / 0.01f;
  keys.push_back(start);
  // Doubling puts the keys closest where the volume changes fastest: 0.1, 0.2 and on to 409.6,
  // thirteen in all between the first and the last.
  for (float d = 0.1f; kLegacyMaxDistance > d; d *= 2.0f)
  {
    const float h = d / 10.0f;
    Keyframe key(d, gain(d));
    // The slopes are measured on each side separately, so a bend where the minimum or maximum
    // volume sets in is kept.
    key.inSlope = (key.value - gain(d - h)) / h;
    key.outSlope = (gain(d + h) - key.value) / h;
    keys.push_back(key);
  }
  Keyframe last(kLegacyMaxDistance, gain(kLegacyMaxDistance));
  const float h = kLegacyMaxDistance / 10.0f;
  last.inSlope = last.outSlope = (last.value - gain(kLegacyMaxDistance - h)) / h;
  keys.push_back(last);
  m_RolloffCustomCurve.Assign(keys.begin(), keys.end());
  m_RolloffMode = kRolloffCustom;
  // Divides the key times by the 500 set above, so the last key lands at 1, as the custom rolloff
  // expects.
  RescaleCurvesFromAbsoluteDistance();
}
