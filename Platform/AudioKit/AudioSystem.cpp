/*
 * Opens, runs and closes the mixer, and creates the groups, DSP units and playing channels that
 * belong to it. Output type, speaker mode, software format and buffer size are fixed once init has
 * run. Init opens the output, which then pulls blocks from the system on a thread of its own;
 * without sound, update runs the mixer instead. The system's recursive lock guards the shared
 * state and is let go around opening and closing the output, whose thread may be waiting for it.
 * ShutDown, used by close and release, returns the system to its state before init.
 */
#include "Platform/AudioKit/AudioKitInternal.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace AudioKit
{

namespace
{
// Voices above the audible channel count play silently (virtual).
constexpr int kVoicesPerChannel = 8;

// The software channel count matters only in raw mode, where zero means two channels.
int ChannelsOfSpeakerMode(SpeakerMode mode, int softwareChannels)
{
  switch (mode)
  {
    case SPEAKERMODE_RAW: return softwareChannels > 0 ? softwareChannels : 2;
    case SPEAKERMODE_MONO: return 1;
    case SPEAKERMODE_QUAD: return 4;
    case SPEAKERMODE_SURROUND: return 5;
    case SPEAKERMODE_5POINT1: return 6;
    case SPEAKERMODE_7POINT1: return 8;
    default: return 2;
  }
}

// A clock from the settings lets the caller drive time by hand. The default is steady, so changes
// to the wall clock do not disturb it.
uint64_t NowNanoseconds(const SystemSettings& settings)
{
  if (settings.nanosecondClock != nullptr)
    return settings.nanosecondClock();
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
    std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Counts this thread's holds through lockDSP, so unlockDSP can refuse a thread that has none;
// unlocking a mutex held by another thread is undefined.
thread_local int t_DSPLockDepth = 0;

} // namespace

Result System_Create(System** system, const SystemSettings& settings)
{
  if (system == nullptr)
    return ERR_INVALID_PARAM;
  // The caller holds the system until System::release deletes it.
  auto impl = new SystemImpl;
  impl->settings = settings;
  // An output from the settings is used but not owned. Without one, getNumDrivers makes the SDL
  // output and ownedOutput keeps it.
  impl->output = settings.output;
  *system = impl;
  return OK;
}

Result Debug_SetLevel(int)
{
  return ERR_UNSUPPORTED;
}

Result System::setStreamBufferSize(uint32_t size, uint32_t unit)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  if (size == 0 || (unit != TIMEUNIT_MS && unit != TIMEUNIT_PCM && unit != TIMEUNIT_PCMBYTES && unit != TIMEUNIT_RAWBYTES))
    return ERR_INVALID_PARAM;
  s->streamBufferSize = size;
  s->streamBufferUnit = unit;
  return OK;
}

Result System::getStreamBufferSize(uint32_t* size, uint32_t* unit)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  Fill(size, s->streamBufferSize);
  Fill(unit, s->streamBufferUnit);
  return OK;
}

Result System::setCallback(SystemCallback callback)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  s->systemCallback = callback;
  return OK;
}

Result System::set3DRolloffCallback(RolloffCallback callback)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  s->rolloffCallback = callback;
  return OK;
}

Result System::getNumDrivers(int* count)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  if (count == nullptr)
    return ERR_INVALID_PARAM;
  // No sound counts as one driver, so driver 0 can be chosen there too.
  if (s->outputType == OUTPUTTYPE_NOSOUND)
    *count = 1;
  else if (s->settings.driverCountOverride >= 0)
    *count = s->settings.driverCountOverride;
  else
  {
    if (s->output == nullptr)
    {
      s->ownedOutput.reset(CreateSdlOutput());
      s->output = s->ownedOutput.get();
    }
    *count = s->output->DriverCount();
  }
  return OK;
}

Result System::setOutput(OutputType output)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  if (s->initialized)
    return ERR_INITIALIZED;
  if (output != OUTPUTTYPE_AUTODETECT && output != OUTPUTTYPE_NOSOUND && output != OUTPUTTYPE_DEVICE)
    return ERR_INVALID_PARAM;
  s->outputType = output;
  return OK;
}

Result System::getOutput(OutputType* output)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  // Autodetect is reported as the device output, which is what it opens.
  return Answer(output, s->outputType == OUTPUTTYPE_NOSOUND ? OUTPUTTYPE_NOSOUND : OUTPUTTYPE_DEVICE);
}

Result System::getDriver(int* driver)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  return Answer(driver, s->driver);
}

Result System::setDriver(int driver)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  int count = 0;
  // This takes the lock a second time on the same thread, which works because the lock is
  // recursive.
  Result r = getNumDrivers(&count);
  if (r != OK)
    return r;
  if (driver < 0 || driver >= count)
    return ERR_INVALID_PARAM;
  if (s->driver == driver)
    return OK;
  // Before init only the choice is stored, and init opens that driver.
  s->driver = driver;
  if (!s->outputOpen || s->outputType == OUTPUTTYPE_NOSOUND)
    return OK;
  // A running system moves to the new device. The device's thread may be
  // waiting for the mixer lock, so the lock is let go while it is closed.
  OutputFormat format{s->sampleRate, s->outputChannels, s->bufferLength, s->bufferCount};
  // Cleared before the lock is let go, so a ShutDown on another thread does not close the output
  // as well.
  s->outputOpen = false;
  {
    UnlockedScope unlocked(s);
    s->output->Close();
    r = s->output->Open(driver, format, s);
  }
  // Set only when the new device opened, since it tells ShutDown whether there is something to
  // close.
  s->outputOpen = r == OK;
  return r;
}

Result System::getDriverCaps(int driver, uint32_t* caps, SpeakerMode* controlPanelSpeakerMode)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  int count = 0;
  Result r = getNumDrivers(&count);
  if (r != OK)
    return r;
  if (driver < 0 || driver >= count)
    return ERR_INVALID_PARAM;
  Fill(caps, 0);
  Fill(controlPanelSpeakerMode, s->outputType == OUTPUTTYPE_NOSOUND || s->output == nullptr
      ? SPEAKERMODE_STEREO : s->output->ControlPanelSpeakerMode(driver));
  return OK;
}

Result System::setSpeakerMode(SpeakerMode mode)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  if (s->initialized)
    return ERR_INITIALIZED;
  if (mode < 0 || mode >= kSpeakerModeCount)
    return ERR_INVALID_PARAM;
  s->speakerMode = mode;
  return OK;
}

Result System::getSpeakerMode(SpeakerMode* mode)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  return Answer(mode, s->speakerMode);
}

Result System::init(int maxChannels, uint32_t, void*)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  if (s->initialized)
    return ERR_INITIALIZED;
  if (maxChannels < 1 || maxChannels > 4093)
    return ERR_INVALID_PARAM;
  // Worked out here because the speaker mode and software format can change freely until init.
  s->outputChannels = ChannelsOfSpeakerMode(s->speakerMode, s->softwareOutputChannels);
  if (s->outputType != OUTPUTTYPE_NOSOUND)
  {
    int count = 0;
    Result r = getNumDrivers(&count);
    if (r != OK)
      return r;
    if (count == 0)
      return ERR_OUTPUT_NODRIVERS;
    OutputFormat format{s->sampleRate, s->outputChannels, s->bufferLength, s->bufferCount};
    {
      // The device's thread holds the device's own lock while it waits for
      // the mixer lock, and opening takes the device's lock: open unlocked.
      // Until init ends the mixer answers silence.
      UnlockedScope unlocked(s);
      // If the chosen driver is no longer there, the first one is opened instead.
      r = s->output->Open(s->driver < count ? s->driver : 0, format, s);
    }
    // Nothing but the channel count has been set up yet and the system still counts as not
    // initialized, so init can be tried again.
    if (r != OK)
      return r;
    s->outputOpen = true;
  }
  s->maxChannels = maxChannels;
  // 32 channels give 256 voices.
  const int voiceCount = maxChannels * kVoicesPerChannel;
  s->voices.clear();
  for (int i = 0; i < voiceCount; ++i)
  {
    s->voices.push_back(std::make_unique<Voice>());
    s->voices.back()->index = i;
  }
  // The master group is listed first and has no parent; createChannelGroup hangs every new group
  // below it.
  auto master = std::make_unique<GroupImpl>();
  master->system = s;
  s->master = master.get();
  s->groups.push_back(std::move(master));
  s->clock = 0;
  // The starting point for update, so its first call mixes only the time since init.
  s->noSoundLastNanoseconds = NowNanoseconds(s->settings);
  // Set last, when voices and master exist, because the device's thread may already be asking for
  // blocks.
  s->initialized = true;
  return OK;
}

Result System::update()
{
  SystemImpl* s = Impl(this);
  // Remembered under the lock but called after it is released, so the callback does not hold up
  // the mixer and can itself call setDriver, which has to let the lock go.
  SystemCallback callback = nullptr;
  {
    AUDIOKIT_LOCK(s);
    if (!s->initialized)
      return ERR_UNINITIALIZED;
    if (s->outputType == OUTPUTTYPE_NOSOUND)
    {
      // No device pulls the mix: run the mixer for the time that passed, so
      // the clock, positions and callbacks move as they would with sound.
      uint64_t now = NowNanoseconds(s->settings);
      // A clock that went backwards counts as no time; the unsigned difference would otherwise be
      // enormous.
      uint64_t elapsed = now > s->noSoundLastNanoseconds ? now - s->noSoundLastNanoseconds : 0;
      // 20 ms at 48000 Hz are 960 frames.
      uint64_t frames = elapsed * uint64_t(s->sampleRate) / 1000000000ull;
      // Never more than a second at once: a stalled process does not mix minutes.
      frames = std::min<uint64_t>(frames, uint64_t(s->sampleRate));
      // The last time moves only when something was mixed, so very short steps add up: 10
      // microseconds at 48000 Hz are less than one frame and stay pending for the next call.
      if (frames > 0)
      {
        s->noSoundLastNanoseconds = now;
        // The mixed audio is thrown away; only the progress it makes counts.
        std::vector<float> sink(size_t(frames) * size_t(s->outputChannels));
        s->MixInto(sink.data(), uint32_t(frames));
      }
    }
    else if (s->output != nullptr && s->output->TakeDeviceListChanged())
      callback = s->systemCallback;
  }
  if (callback != nullptr)
    callback(this, SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED, nullptr, nullptr);
  return OK;
}

void SystemImpl::ShutDown()
{
  // Called with the lock held. A system that was never opened passes through unharmed, as the
  // lists walked here may be empty.
  if (outputOpen)
  {
    // Closing joins the device's thread, which may be waiting for this lock.
    outputOpen = false;
    UnlockedScope unlocked(this);
    output->Close();
  }
  // This lets the lock go again while the capture drivers stop.
  StopRecordings();
  // Voices are stopped while their groups, sounds and DSP units all still exist.
  for (auto& voice : voices)
    StopVoice(*voice);
  // DSP units and sounds outlive a close, so their pointers to groups and voices are cleared
  // before those are destroyed below.
  for (auto& dsp : dsps)
  {
    dsp->group = nullptr;
    dsp->voice = nullptr;
  }
  for (auto& sound : sounds)
    sound->streamVoice = nullptr;
  // A system opened again starts with silence in its reverb.
  reverbRoom.Clear();
  voices.clear();
  groups.clear();
  master = nullptr;
  initialized = false;
}

Result System::close()
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  s->ShutDown();
  return OK;
}

Result System::release()
{
  SystemImpl* s = Impl(this);
  {
    // The inner scope ends the guard before the delete; otherwise it would unlock a mutex that no
    // longer exists.
    AUDIOKIT_LOCK(s);
    s->ShutDown();
  }
  // The output's thread is stopped (ShutDown closed it), so nothing can take
  // the lock any more.
  delete s;
  return OK;
}

Result System::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  // Written as negated comparisons so that NaN, for which each comparison is false, is refused
  // too. The distance factor must be above zero, while the two scales may be zero.
  if (!(dopplerScale >= 0.0f) || !(distanceFactor > 0.0f) || !(rolloffScale >= 0.0f))
    return ERR_INVALID_PARAM;
  s->dopplerScale = dopplerScale;
  s->distanceFactor = distanceFactor;
  s->rolloffScale = rolloffScale;
  return OK;
}

Result System::set3DListenerAttributes(int listener, const Vector* position, const Vector* velocity,
                                       const Vector* forward, const Vector* up)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  // There is a single listener, number 0.
  if (listener != 0)
    return ERR_INVALID_PARAM;
  // A null vector leaves that attribute as it was, so a caller can move the listener without
  // turning it.
  if (position != nullptr)
    s->listener.position = *position;
  if (velocity != nullptr)
    s->listener.velocity = *velocity;
  if (forward != nullptr)
    s->listener.forward = *forward;
  if (up != nullptr)
    s->listener.up = *up;
  return OK;
}

Result System::getSoftwareFormat(int* sampleRate, SoundFormat* format, int* outputChannels, int* maxInputChannels, int* resampler)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  Fill(sampleRate, s->sampleRate);
  Fill(format, s->softwareFormat);
  // Before init the stored count is not settled yet, so the answer is what init would pick from
  // the current settings.
  Fill(outputChannels, s->initialized ? s->outputChannels : ChannelsOfSpeakerMode(s->speakerMode, s->softwareOutputChannels));
  Fill(maxInputChannels, s->maxInputChannels);
  Fill(resampler, s->resampler);
  return OK;
}

Result System::setSoftwareFormat(int sampleRate, SoundFormat format, int outputChannels, int maxInputChannels, int resampler)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  if (s->initialized)
    return ERR_INITIALIZED;
  // All arguments are checked before the first is stored, so a refused call leaves the old format
  // whole.
  if (sampleRate < 8000 || sampleRate > 192000 || BytesPerSample(format) == 0 || outputChannels < 0 ||
      outputChannels > 8 || maxInputChannels < 1 || maxInputChannels > kMaxSoundChannels || resampler < 0 || resampler > 4)
    return ERR_INVALID_PARAM;
  s->sampleRate = sampleRate;
  s->softwareFormat = format;
  // Takes effect only in raw speaker mode; the other modes bring their own count.
  s->softwareOutputChannels = outputChannels;
  s->maxInputChannels = maxInputChannels;
  s->resampler = resampler;
  return OK;
}

Result System::getDSPBufferSize(uint32_t* length, int* count)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  Fill(length, s->bufferLength);
  Fill(count, s->bufferCount);
  return OK;
}

Result System::setDSPBufferSize(uint32_t length, int count)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  if (s->initialized)
    return ERR_INITIALIZED;
  if (length < 16 || length > 16384 || count < 2 || count > 16)
    return ERR_INVALID_PARAM;
  s->bufferLength = length;
  s->bufferCount = count;
  return OK;
}

Result System::getMasterChannelGroup(ChannelGroup** group)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  if (group == nullptr)
    return ERR_INVALID_PARAM;
  if (!s->initialized)
    return ERR_UNINITIALIZED;
  *group = s->master;
  return OK;
}

Result System::createChannelGroup(const char*, ChannelGroup** group)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  if (group == nullptr)
    return ERR_INVALID_PARAM;
  if (!s->initialized)
    return ERR_UNINITIALIZED;
  auto created = std::make_unique<GroupImpl>();
  created->system = s;
  created->parent = s->master;
  // The parent's child list holds a plain pointer; s->groups owns the group.
  s->master->children.push_back(created.get());
  *group = created.get();
  s->groups.push_back(std::move(created));
  return OK;
}

Result System::playSound(int channelIndex, Sound* sound, bool paused, Channel** channel)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  if (sound == nullptr)
    return ERR_INVALID_PARAM;
  // Sounds and DSP units share PlayOn: one of the two sources is passed and the other is null.
  return s->PlayOn(channelIndex, static_cast<SoundImpl*>(sound), nullptr, paused, channel);
}

Result System::playDSP(int channelIndex, DSP* unit, bool paused, Channel** channel)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  if (unit == nullptr)
    return ERR_INVALID_PARAM;
  return s->PlayOn(channelIndex, nullptr, static_cast<DSPImpl*>(unit), paused, channel);
}

Result System::createDSP(const DSPDescription* description, DSP** unit)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  if (description == nullptr || unit == nullptr || description->channels < 0 || description->channels > kMaxSoundChannels)
    return ERR_INVALID_PARAM;
  auto dsp = std::make_unique<DSPImpl>();
  dsp->system = s;
  // Copied, so the caller's description may go away after the call.
  dsp->description = *description;
  dsp->userData = description->userData;
  *unit = dsp.get();
  s->dsps.push_back(std::move(dsp));
  return OK;
}

Result System::createDSPByType(DSPType type, DSP** unit)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  if (unit == nullptr)
    return ERR_INVALID_PARAM;
  *unit = nullptr;
  const EffectInfo* info = FindEffectInfo(type);
  if (info == nullptr)
    return ERR_UNSUPPORTED;
  auto dsp = std::make_unique<DSPImpl>();
  dsp->system = s;
  // Cuts a name that is too long and still ends it with a terminator.
  std::snprintf(dsp->description.name, sizeof(dsp->description.name), "%s", info->name);
  dsp->effectInfo = info;
  dsp->effect = CreateEffect(type);
  // The values are stored in the order of the effect's parameter table, one for each entry,
  // starting at its default.
  for (int i = 0; i < info->count; ++i)
    dsp->parameters.push_back(info->parameters[i].defaultValue);
  *unit = dsp.get();
  s->dsps.push_back(std::move(dsp));
  return OK;
}

Result System::lockDSP()
{
  SystemImpl* s = Impl(this);
  // The hold lasts beyond this call and keeps the mixer out until the same thread calls unlockDSP.
  // Calls may be nested, and each needs its own unlock.
  s->lock.lock();
  ++t_DSPLockDepth;
  return OK;
}

Result System::unlockDSP()
{
  SystemImpl* s = Impl(this);
  if (t_DSPLockDepth == 0)
    return ERR_INVALID_PARAM; // this thread does not hold the mixer lock
  --t_DSPLockDepth;
  s->lock.unlock();
  return OK;
}

Result System::getDSPClock(uint32_t* high, uint32_t* low)
{
  SystemImpl* s = Impl(this);
  AUDIOKIT_LOCK(s);
  // The 64-bit clock is split in two, both halves read under one lock so they belong together:
  // 0x100000005 gives high 1 and low 5.
  Fill(high, uint32_t(s->clock >> 32));
  Fill(low, uint32_t(s->clock));
  return OK;
}

} // namespace AudioKit
