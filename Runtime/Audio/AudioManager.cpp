/*
 * Owns the kit system and its channel groups, and drives the registered listeners, sources and
 * reverb zones. ApplySettings brings the system up; a new speaker mode, sample rate or buffer size
 * closes it, and ReloadFMODSounds then rebuilds clips, sources, listener filters and zones.
 * Sources hang in intrusive lists for active, paused and scheduled ones, and starting, pausing or
 * scheduling moves their nodes between these. Walks that call into sources therefore step the
 * iterator before the call.
 */
#include "Runtime/Audio/AudioManager.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilterUnits.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/ScriptAudioBuffers.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/UserAuthorization.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/BaseClasses/ClassIDs.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AudioManager)

namespace
{
// Read only when InitFMOD creates the system. Since a close keeps the system object, settings
// given after that creation have no effect on it.
AudioKit::SystemSettings g_KitSettings;
// The filter components' base and script behaviours: their units are
// reached through the filter-unit hooks.

// A failed step logs its fixed message followed directly by the kit's text.
bool Failed(AudioKit::Result result, const char* message)
{
  if (result == AudioKit::OK)
    return false;
  ErrorString(FormatString("%s%s", message, GetFMODErrorString(result)).c_str());
  return true;
}

// Only a change in the list of output devices is handled: the system moves
// to the first device.
AudioKit::Result SystemCallback(AudioKit::System* system, int type, void*, void*)
{
  if (type != AudioKit::SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED)
    return AudioKit::OK;
  int drivers = 0;
  AudioKit::Result result = system->getNumDrivers(&drivers);
  // With no device left nothing is switched, and the result of the count query is returned as it
  // is.
  if (result == AudioKit::OK && drivers > 0)
  {
    result = system->setDriver(0);
    if (result != AudioKit::OK)
      ErrorString(FormatString("FMOD failed to initialize default device...(%s)", GetFMODErrorString(result)).c_str());
  }
  return result;
}
} // namespace

AudioManager* GetAudioManagerPtr()
{
  return static_cast<AudioManager*>(GetManagerFromSlot(kAudioManagerSlot));
}

void AudioManager::SetKitSettings(const AudioKit::SystemSettings& settings)
{
  g_KitSettings = settings;
}

void AudioManager::LogFMODError(const char* message, AudioKit::Result result)
{
  ErrorString(FormatString("%s. result=%d (%s)", message, int(result), GetFMODErrorString(result)).c_str());
}

AudioManager::~AudioManager()
{
  // Closing comes first because groups, units and sounds must be released while the system they
  // came from still exists.
  CloseFMOD();
  if (m_System != nullptr)
    m_System->release();
  m_System = nullptr;
  m_Sources.clear();
  m_PausedSources.clear();
  m_ScheduledSources.clear();
  m_Listeners.clear();
  m_ReverbZones.clear();
}

void AudioManager::PostLoad(PostLoadMode mode)
{
  Super::PostLoad(mode);
  ApplySettings();
}

bool AudioManager::InitNormal()
{
  int drivers = 0;
  if (Failed(m_System->getNumDrivers(&drivers), "FMOD failed to getting number of drivers fails ... "))
    return false;
  // A machine without an output device still gets a working system: it runs on the silent output
  // instead of failing here.
  if (drivers == 0 && Failed(m_System->setOutput(AudioKit::OUTPUTTYPE_NOSOUND), "FMOD failed to initialize nosound device... "))
    return false;
  int driver = 0;
  uint32_t caps = 0;
  AudioKit::SpeakerMode controlPanel = AudioKit::SPEAKERMODE_STEREO;
  AudioKit::Result result = m_System->getDriver(&driver);
  if (result == AudioKit::OK)
    result = m_System->getDriverCaps(driver, &caps, &controlPanel);
  if (Failed(result, "FMOD failed to get driver capabilities ... "))
    return false;
  m_ControlPanelSpeakerMode = controlPanel;
  // The requested mode, lowered to what the control panel has, except the
  // matrix-encoded mode, which rides on stereo.
  int mode = m_DefaultSpeakerMode;
  // The comparison relies on the kit's enum order. A request above stereo on a stereo control
  // panel becomes stereo, while a request below the panel's mode is kept.
  if (mode != AudioKit::SPEAKERMODE_MATRIX && controlPanel < mode)
    mode = controlPanel;
  // The mode has to be set before init. A refusal is only warned about, and start-up goes on with
  // the mode the kit already has.
  result = m_System->setSpeakerMode(AudioKit::SpeakerMode(mode));
  if (result != AudioKit::OK)
    WarningString(FormatString("FMOD failed to set speaker mode ... %s", GetFMODErrorString(result)).c_str());
  return !Failed(m_System->init(100, 0, nullptr), "FMOD failed to initialize ... ");
}

bool AudioManager::InitFMOD()
{
  AudioKit::Debug_SetLevel(0); // the kit has no debug output: the answer is ignored
  // After a close m_System is still set, so a reload initialises the same object again instead of
  // creating a second one.
  if (m_System == nullptr && Failed(AudioKit::System_Create(&m_System, g_KitSettings), "FMOD failed to initialize ... "))
    return false;
  if (!InitNormal())
    return false;
  // Set as soon as init succeeds, ahead of the steps that can still fail, because CloseFMOD skips
  // its teardown while this flag is false.
  m_SystemInitialised = true;
  if (Failed(m_System->setStreamBufferSize(64000, AudioKit::TIMEUNIT_RAWBYTES), "FMOD failed to initialize ... "))
    return false;
  if (Failed(m_System->setCallback(&SystemCallback), "FMOD failed to setup system callbacks ... "))
    return false;
  if (Failed(m_System->set3DRolloffCallback(&AudioSource::RolloffCallback), "FMOD failed to setup channel callbacks ... "))
    return false;
  AudioKit::Result result = m_System->getMasterChannelGroup(&m_MasterGroup);
  if (result == AudioKit::OK)
    result = m_System->createChannelGroup(nullptr, &m_IgnoreListenerVolumeGroup);
  if (Failed(result, "FMOD failed to setup channel groups ... "))
    return false;
  m_IgnoreListenerVolumeGroup->setVolume(1.0f);
  // Records the mode asked for, not the one InitNormal may have lowered it to. If surround was
  // asked for and stereo was set, both members still say surround, so ApplySettings sees no
  // difference and does not reload each time.
  m_ActiveSpeakerMode = m_DefaultSpeakerMode;
  return true;
}

namespace
{
// The registered sources and every other live source: a stopped source
// still holds its channel groups, which must not outlive the system.
std::vector<AudioSourceLink*> AllSources(IntrusiveList<AudioSourceLink>* const (&lists)[3])
{
  // Working on a copy lets a source relink its list node while it releases or rebuilds, without
  // upsetting the caller's walk.
  std::vector<AudioSourceLink*> all;
  for (IntrusiveList<AudioSourceLink>* list : lists)
    for (auto& node : *list)
      all.push_back(node.GetData());
  dynamic_array<Object*> live(kMemTempAlloc);
  CollectObjectsOfClass(AudioSource::kClassID, &live, false);
  for (Object* object : live)
  {
    // The conversion to the link base may shift the pointer. Comparing link pointers with link
    // pointers is what lets the search recognise a source already taken from a list, so each
    // source appears once.
    AudioSourceLink* source = static_cast<AudioSource*>(object);
    if (std::find(all.begin(), all.end(), source) == all.end())
      all.push_back(source);
  }
  return all;
}
} // namespace

void AudioManager::CloseFMOD()
{
  // A settings change closes the system before it changes the kit, and the
  // reload that follows would close it again.
  if (m_System == nullptr || !m_SystemInitialised)
  {
    GetScriptAudioBuffers().Clear();
    return;
  }
  m_SystemInitialised = false;
  IntrusiveList<AudioSourceLink>* const lists[3] = {&m_Sources, &m_PausedSources, &m_ScheduledSources};
  // Teardown runs from users to what they use: sources with their channels, then filter units and
  // reverbs, then the groups, then the clips' sounds, and the system last.
  for (AudioSourceLink* source : AllSources(lists))
    source->ReleaseKitObjects();
  for (auto& listener : m_Listeners)
    listener->RemoveFilters();
  // Every filter unit, script filter unit and zone reverb goes with the
  // system, not only those of registered owners: a disabled one would keep a
  // handle into a system that is gone. Each is made again on use.
  const AudioFilterUnitHooks& hooks = GetAudioFilterUnitHooks();
  if (hooks.releaseUnit != nullptr)
    for (int32_t classID : {kAudioFilterClassID, kMonoBehaviourClassID})
    {
      dynamic_array<Object*> owners(kMemTempAlloc);
      CollectObjectsOfClass(classID, &owners, false);
      for (Object* owner : owners)
        hooks.releaseUnit(*static_cast<Component*>(owner));
    }
  for (auto& zone : m_ReverbZones)
    zone->ReleaseReverb();
  // The registered zones were released just above and are found here again, so ReleaseReverb has
  // to accept a second call.
  dynamic_array<Object*> zones(kMemTempAlloc);
  CollectObjectsOfClass(AudioReverbZone::kClassID, &zones, false);
  for (Object* zone : zones)
    static_cast<AudioReverbZone*>(zone)->ReleaseReverb();
  if (m_IgnoreListenerVolumeGroup != nullptr)
    m_IgnoreListenerVolumeGroup->release();
  if (m_MasterGroup != nullptr)
    m_MasterGroup->release();
  // SetListenerVolume tests m_MasterGroup, so the cleared pointer keeps it from touching a
  // released group until InitFMOD fetches a new one.
  m_IgnoreListenerVolumeGroup = nullptr;
  m_MasterGroup = nullptr;
  dynamic_array<Object*> clips(kMemTempAlloc);
  CollectObjectsOfClass(AudioClip::kClassID, &clips, false);
  for (Object* clip : clips)
    static_cast<AudioClip*>(clip)->ReleaseSound();
  // Closed but not released: the object stays for InitFMOD, and the sample rate and buffer size
  // can be changed only in this state.
  m_System->close();
  // No kit thread runs a script callback any more.
  GetScriptAudioBuffers().Clear();
}

void AudioManager::ReloadFMODSounds()
{
  CloseFMOD();
  InitFMOD();
  dynamic_array<Object*> clips(kMemTempAlloc);
  CollectObjectsOfClass(AudioClip::kClassID, &clips, true);
  // Clips get their sounds back before the sources that play them are rebuilt.
  for (Object* clip : clips)
    static_cast<AudioClip*>(clip)->Reload();
  IntrusiveList<AudioSourceLink>* const lists[3] = {&m_Sources, &m_PausedSources, &m_ScheduledSources};
  for (AudioSourceLink* source : AllSources(lists))
    source->RebuildKitObjects();
  // Only registered listeners and zones are restored here; a disabled listener applies its filters
  // when it joins again.
  for (auto& listener : m_Listeners)
    listener->ApplyFilters();
  for (auto& zone : m_ReverbZones)
    zone->CreateReverb();
}

void AudioManager::ApplySettings()
{
  if (m_System == nullptr)
  {
    InitFMOD();
    m_IsPaused = false;
    if (m_System == nullptr)
      return;
  }
  // A completed InitFMOD leaves the two modes equal, so a first start does not go on to a reload.
  // If it stopped part way they may still differ, and the reload then tries once more.
  if (m_ActiveSpeakerMode != m_DefaultSpeakerMode)
  {
    ReloadFMODSounds();
    if (m_System == nullptr)
      return;
  }
  // The stored m_Volume replaces whatever volume was set at run time through SetListenerVolume,
  // which does not write m_Volume.
  SetListenerVolume(m_Volume);
  // The middle argument is the kit's distance factor: 1 makes one engine unit one metre for the
  // Doppler effect.
  m_System->set3DSettings(m_DopplerFactor, 1.0f, m_RolloffScale);
}

void AudioManager::SetSpeakerMode(int mode)
{
  m_DefaultSpeakerMode = mode;
  // Before the system exists the mode is only stored, and InitNormal picks it up at the first
  // start.
  if (mode != m_ActiveSpeakerMode && m_System != nullptr)
    ReloadFMODSounds();
}

void AudioManager::SetListenerVolume(float volume)
{
  if (m_System == nullptr || m_MasterGroup == nullptr)
    return;
  m_MasterGroup->setVolume(volume);
  m_ListenerVolume = volume;
}

void AudioManager::SetListenerAttributes(const AudioKit::Vector& position, const AudioKit::Vector& velocity,
                                         const AudioKit::Vector& up, const AudioKit::Vector& forward)
{
  // The kit takes forward before up, while this method's parameters come as up, then forward. All
  // four share one type, so the compiler would not notice a mix-up.
  if (m_System != nullptr)
    m_System->set3DListenerAttributes(0, &position, &velocity, &forward, &up);
}

void AudioManager::Update()
{
  if (m_System == nullptr)
    return;
  // Runs before the walk over m_Sources, to which it appends, so a source started this frame is
  // also updated this frame.
  ProcessScheduledSources();
  for (auto& listener : m_Listeners)
    listener->Update();
  // The iterator moves on before the call, so a source may unlink itself during its Update. The
  // listener and zone loops do not do this, so their Update must leave the lists alone.
  for (auto it = m_Sources.begin(); it != m_Sources.end();)
    (it++)->GetData()->Update();
  for (auto& zone : m_ReverbZones)
    zone->Update();
  // Comes last so that the kit mixes with the positions and velocities set in this same frame.
  m_System->update();
}

void AudioManager::FixedUpdate()
{
  if (m_System == nullptr)
    return;
  // Only the attributes are refreshed in a fixed step; the kit's own update waits for Update.
  for (auto& listener : m_Listeners)
    listener->FixedUpdate();
  for (auto it = m_Sources.begin(); it != m_Sources.end();)
    (it++)->GetData()->FixedUpdate();
}

void AudioManager::ProcessScheduledSources()
{
  // One clock reading under the mixer lock: every start scheduled this frame
  // lands sample-exactly relative to the others.
  m_System->lockDSP();
  uint32_t high = 0;
  uint32_t low = 0;
  m_System->getDSPClock(&high, &low);
  // The clock arrives as two 32-bit halves and is joined so that adding a delay can carry from the
  // low half into the high one.
  const uint64_t now = uint64_t(high) << 32 | low;
  for (auto it = m_ScheduledSources.begin(); it != m_ScheduledSources.end();)
  {
    AudioSourceLink& source = *(it++)->GetData();
    AudioKit::Channel* channel = source.GetChannel();
    if (channel != nullptr)
    {
      // A source without a delay gets no start time and is heard as soon as it is unpaused.
      if (source.m_ScheduledDelay != 0)
      {
        // For example, a clock of 4294967040 plus a delay of 512 is 4294967552, which goes to the
        // kit as high 1, low 256. A 32-bit sum would lose the carry and give a start far in the
        // past.
        const uint64_t start = now + source.m_ScheduledDelay;
        channel->setDelay(AudioKit::DELAYTYPE_DSPCLOCK_START, uint32_t(start >> 32), uint32_t(start));
      }
      // Must follow setDelay: a channel unpaused before its start time is set could sound too
      // early. A source that was itself paused stays paused.
      channel->setPaused(source.IsPausedBySource());
    }
    // This links m_ListNode, while the loop walks m_ScheduledNode, so the walk is not disturbed.
    // The scheduled nodes are dropped together by the clear below.
    m_Sources.push_back(source.m_ListNode);
  }
  m_System->unlockDSP();
  m_ScheduledSources.clear();
}

void AudioManager::SetPause(bool pause)
{
  m_IsPaused = pause;
  if (pause)
  {
    for (auto it = m_Sources.begin(); it != m_Sources.end();)
    {
      AudioSourceLink& source = *(it++)->GetData();
      // Only sources that are playing move to the paused list, so resuming does not start one that
      // had already stopped. One-shots are paused for each source walked, playing or not.
      if (source.IsPlaying())
      {
        source.Pause();
        m_PausedSources.push_back(source.m_ListNode);
      }
      source.SetOneShotsPaused(true);
    }
    return;
  }
  // PlayAgain may move a node out of this list, hence the early step. The one-shots are resumed
  // afterwards because that walk covers only m_Sources, where a resumed source has to be by then.
  for (auto it = m_PausedSources.begin(); it != m_PausedSources.end();)
    (it++)->GetData()->PlayAgain();
  for (auto it = m_Sources.begin(); it != m_Sources.end();)
    (it++)->GetData()->SetOneShotsPaused(false);
}

void AudioManager::AddSource(AudioSourceLink& source)
{
  m_Sources.push_back(source.m_ListNode);
}

void AudioManager::RemoveSource(AudioSourceLink& source)
{
  // A source can be linked through either node. Leaving the scheduled one behind would let
  // ProcessScheduledSources reach a source that has been removed or destroyed.
  source.m_ListNode.RemoveFromList();
  source.m_ScheduledNode.RemoveFromList();
}

void AudioManager::ScheduleSource(AudioSourceLink& source, uint32_t delayLow, uint32_t delayHigh)
{
  // Out of the active or paused list until ProcessScheduledSources puts it back, so its Update
  // does not run while it waits.
  source.m_ListNode.RemoveFromList();
  // The delay counts output samples, low half first: 44100 and 0 mean one second at 44100 Hz.
  source.m_ScheduledDelay = uint64_t(delayHigh) << 32 | delayLow;
  m_ScheduledSources.push_back(source.m_ScheduledNode);
}

void AudioManager::AddListener(AudioListenerLink& listener)
{
  m_Listeners.push_back(listener.m_ListNode);
}

void AudioManager::RemoveListener(AudioListenerLink& listener)
{
  listener.m_ListNode.RemoveFromList();
}

AudioListenerLink* AudioManager::GetActiveListener()
{
  // The last node is the listener added most recently. When it is removed, the one added before it
  // takes over.
  return m_Listeners.empty() ? nullptr : m_Listeners.back().GetData();
}

void AudioManager::AddReverbZone(AudioReverbZoneLink& zone)
{
  m_ReverbZones.push_back(zone.m_ListNode);
}

void AudioManager::RemoveReverbZone(AudioReverbZoneLink& zone)
{
  zone.m_ListNode.RemoveFromList();
}

VelocityUpdateMode AudioManager::GetAutomaticUpdateMode(const GameObject* gameObject)
{
  // Class id of the rigidbody; its class need not be linked for the answer.
  // Parent links come from data: the walk is bounded, so a cycle ends it.
  constexpr int kMaxDepth = 4096;
  // Looks at the object itself and then at each ancestor. A sound on a child of a moving rigid
  // body gets Fixed, since physics moves it in fixed steps. Reaching the root, or the depth limit,
  // without finding a body gives Dynamic.
  for (int depth = 0; gameObject != nullptr && depth < kMaxDepth; ++depth)
  {
    if (gameObject->CountDerivedComponents(kRigidbodyClassID) > 0)
      return kVelocityUpdateModeFixed;
    Transform* transform = gameObject->QueryComponent<Transform>();
    Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
    gameObject = parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
  }
  return kVelocityUpdateModeDynamic;
}

AudioKit::Sound* AudioManager::CreateFMODSound(const void* nameOrData, uint32_t mode, const AudioKit::CreateSoundExInfo* info)
{
  if (m_System == nullptr)
    return nullptr;
  AudioKit::Sound* sound = nullptr;
  // The kit's error is not logged here; null is the caller's only sign of failure.
  if (m_System->createSound(nameOrData, mode, info, &sound) != AudioKit::OK)
    return nullptr;
  // Looping is each channel's choice; the engine's rolloff stays asked for.
  sound->setMode(AudioKit::MODE_LOOP_OFF | (mode & AudioKit::MODE_3D_CUSTOMROLLOFF));
  return sound;
}

AudioKit::Channel* AudioManager::PlaySound(AudioKit::Sound* sound, bool paused)
{
  if (m_System == nullptr || sound == nullptr)
    return nullptr;
  AudioKit::Channel* channel = nullptr;
  // A channel started paused can be given its volume, position and delay before anything is heard.
  if (m_System->playSound(-1, sound, paused, &channel) != AudioKit::OK)
    return nullptr;
  return channel;
}

int AudioManager::GetOutputSampleRate() const
{
  int rate = 0;
  if (m_System != nullptr)
    m_System->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr);
  return rate;
}

void AudioManager::SetOutputSampleRate(int rate)
{
  // An unchanged rate returns early, because a change tears down and rebuilds all kit objects.
  if (m_System == nullptr || rate == GetOutputSampleRate())
    return;
  CloseFMOD();
  // A refused rate is logged and the reload still runs, so sound comes back in the format the kit
  // already had.
  if (m_System->setSoftwareFormat(rate, AudioKit::SOUND_FORMAT_PCM16, 0, 6, 1) != AudioKit::OK)
    ErrorString(FormatString("%dHz is an invalid output samplerate for this platform", rate).c_str());
  ReloadFMODSounds();
}

void AudioManager::GetDSPBufferSize(uint32_t* length, int* count) const
{
  // Without a system both outputs are left untouched, so the caller should initialise them.
  if (m_System == nullptr)
    return;
  AudioKit::Result result = m_System->getDSPBufferSize(length, count);
  if (result != AudioKit::OK)
    ErrorString(GetFMODErrorString(result));
}

void AudioManager::SetDSPBufferSize(uint32_t length, int count)
{
  if (m_System == nullptr)
    return;
  // There is no test for equal values, so each call costs a full close and reload. Length times
  // count is the total buffering: 1024 samples x 4 at 44100 Hz is about 93 ms.
  CloseFMOD();
  if (m_System->setDSPBufferSize(length, count) != AudioKit::OK)
    ErrorString(FormatString("DSP ringbuffer of %d samples (x %d) is invalid for this platform", int(length), count).c_str());
  ReloadFMODSounds();
}

// --- Recording ---------------------------------------------------------------
// Nothing is listed or recorded without the user's microphone permission.

namespace
{
// bytesPerSample has to agree with format, because CreateRecordSound sizes the recording buffer
// from it.
struct RecordFormat
{
  uint32_t cap;
  AudioKit::SoundFormat format;
  int bytesPerSample;
};
// First match wins; a driver with none of these records 16-bit.
constexpr RecordFormat kRecordFormats[] = {
  {AudioKit::CAPS_PCM16, AudioKit::SOUND_FORMAT_PCM16, 2},  {AudioKit::CAPS_PCM8, AudioKit::SOUND_FORMAT_PCM8, 1},
  {AudioKit::CAPS_PCM24, AudioKit::SOUND_FORMAT_PCM24, 3},  {AudioKit::CAPS_PCM32, AudioKit::SOUND_FORMAT_PCM32, 4},
  {AudioKit::CAPS_PCMFLOAT, AudioKit::SOUND_FORMAT_PCMFLOAT, 4},
};

RecordFormat FormatForCaps(uint32_t caps)
{
  // The table's order is the preference: a driver offering both 16-bit and float samples records
  // 16-bit.
  for (const RecordFormat& format : kRecordFormats)
    if (caps & format.cap)
      return format;
  return kRecordFormats[0];
}

bool MicrophoneAllowed()
{
  return GetUserAuthorizationManager().HasUserAuthorization(kUserAuthorizationMicrophone);
}
} // namespace

std::vector<std::string> AudioManager::GetRecordDevices()
{
  // Cleared before the checks, so after a refused or failed listing no old name still leads to a
  // driver.
  m_RecordDevices.clear();
  std::vector<std::string> names;
  int count = 0;
  if (m_System == nullptr || !MicrophoneAllowed() || m_System->getRecordNumDrivers(&count) != AudioKit::OK)
    return names;
  for (int driver = 0; driver < count; ++driver)
  {
    char reported[255] = {};
    m_System->getRecordDriverInfo(driver, reported, int(sizeof(reported)));
    // Names have to be unique because they are the keys of m_RecordDevices. Three drivers that all
    // report "Mic" are listed as "Mic", "Mic 1" and "Mic 2".
    std::string name = reported;
    // Always the reported name with the next count, so two "Mic 1"s never
    // become "Mic 1 1".
    for (int suffix = 1; m_RecordDevices.count(name) != 0; ++suffix)
    {
      // Large enough for the longest case: 254 characters of name, a space, ten digits and the
      // terminator.
      char buffer[300];
      std::snprintf(buffer, sizeof(buffer), "%s %i", reported, suffix);
      name = buffer;
    }
    names.push_back(name);
    m_RecordDevices[name] = driver;
  }
  return names;
}

int AudioManager::GetMicrophoneDeviceID(const std::string& name)
{
  // Lets a name be looked up before anyone has listed the devices. A name that is not found gives
  // driver 0 instead of an error.
  if (m_RecordDevices.empty())
    GetRecordDevices();
  auto it = m_RecordDevices.find(name);
  return it != m_RecordDevices.end() ? it->second : 0;
}

// Expects a live system and a positive length and frequency, which StartRecording checks
// beforehand. A negative value would turn into a huge unsigned one in the size calculation.
AudioKit::Sound* AudioManager::CreateRecordSound(int driver, int lengthSec, int frequency)
{
  uint32_t caps = 0;
  AudioKit::Result result = m_System->getRecordDriverCaps(driver, &caps, nullptr, nullptr);
  if (result != AudioKit::OK)
  {
    LogFMODError("Failed to get record driver caps", result);
    return nullptr;
  }
  const RecordFormat format = FormatForCaps(caps);
  // In 64 bits: an hour at 384 kHz in 32-bit samples does not fit in 32.
  const uint64_t bytes = uint64_t(format.bytesPerSample) * uint64_t(lengthSec) * uint64_t(frequency);
  // Ten seconds at 44100 Hz in 16-bit mono is 2 x 10 x 44100 = 882000 bytes. This limit also
  // guards the narrowing to 32 bits below, so it must itself fit in 32 bits.
  if (bytes > kMaxRecordingBytes)
  {
    ErrorString(FormatString("A recording of %d s at %d Hz needs %llu bytes; at most %llu can be recorded", lengthSec,
                             frequency, static_cast<unsigned long long>(bytes),
                             static_cast<unsigned long long>(kMaxRecordingBytes)).c_str());
    return nullptr;
  }
  AudioKit::CreateSoundExInfo info;
  info.size = sizeof(info);
  info.numChannels = 1;
  info.format = format.format;
  info.defaultFrequency = frequency;
  info.length = uint32_t(bytes);
  AudioKit::Sound* sound = nullptr;
  // With MODE_OPENUSER and no name, the kit makes an empty sound of the length in info, which the
  // recording then fills.
  result = m_System->createSound(nullptr, AudioKit::MODE_OPENUSER | AudioKit::MODE_SOFTWARE | AudioKit::MODE_2D, &info, &sound);
  if (result != AudioKit::OK)
  {
    LogFMODError("Failed to create sound clip for recording", result);
    return nullptr;
  }
  return sound;
}

AudioClip* AudioManager::StartRecording(int driver, bool loop, int lengthSec, int frequency)
{
  // A missing permission gives null without a message, unlike the failures below.
  if (m_System == nullptr || !MicrophoneAllowed())
    return nullptr;
  if (lengthSec <= 0)
  {
    ErrorString("Length of the recording must be greater than zero (0)");
    return nullptr;
  }
  if (frequency <= 0)
  {
    ErrorString("Frequency must be greater than zero (0)");
    return nullptr;
  }
  AudioKit::Sound* sound = CreateRecordSound(driver, lengthSec, frequency);
  if (sound == nullptr)
    return nullptr;
  const AudioKit::Result result = m_System->recordStart(driver, sound, loop);
  if (result != AudioKit::OK)
  {
    LogFMODError("Starting Microphone failed", result);
    sound->release(); // nothing may be left of a failed start
    return nullptr;
  }
  AudioClip* clip = static_cast<AudioClip*>(ProduceObject<AudioClip>(kMemAudio, kCreateObjectDefault));
  if (clip == nullptr)
  {
    // The driver is still writing into the sound, so recording stops before the sound is released.
    m_System->recordStop(driver);
    sound->release();
    return nullptr;
  }
  AssignInstanceId(clip);
  clip->Reset();
  // The clip carries the sound from here on; CloseFMOD reaches it through the clip's ReleaseSound.
  clip->InitWithSound(sound);
  clip->SetName("Microphone");
  DontDestroyOnLoadIfPlaying(clip);
  return clip;
}
