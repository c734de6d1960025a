// Channels, channel groups and DSP units.
#include "Platform/AudioKit/AudioKitInternal.h"

#include <algorithm>
#include <cmath>

namespace AudioKit
{

namespace
{
// Handles of stopped channels are kept this long before their memory serves
// a new channel, so a stale handle answers "invalid" rather than steering a
// stranger's sound.
constexpr size_t kRetiredHandlesKept = 4096;
// A wave request cannot ask for more than the history that answers it holds, so the history's own
// length is the limit.
constexpr int kMaxWaveFrames = int(SignalHistory::kFrames);

bool Finite(float v) { return std::isfinite(v); }
bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The voice a handle still owns, or null once the channel has stopped (a
// stopped voice clears its handle's link).
Voice* VoiceOf(Channel* channel)
{
  // Stopped handles are recycled, not freed, so a stale pointer from the game still points at a
  // readable ChannelImpl while the system lives.
  ChannelImpl* handle = static_cast<ChannelImpl*>(channel);
  return handle->voice;
}

// A null pointer stays null through the cast, which addGroup relies on when it tests the converted
// child.
GroupImpl* GroupOf(ChannelGroup* group) { return static_cast<GroupImpl*>(group); }
DSPImpl* DSPOf(DSP* unit) { return static_cast<DSPImpl*>(unit); }

// Turns a position in the caller's unit into whole frames, rounding down. An unknown unit clears
// ok, because the returned 0 is itself a valid frame and could not signal the failure.
uint64_t ToFrames(const Voice& voice, uint32_t value, uint32_t unit, bool* ok)
{
  *ok = true;
  const SoundImpl* sound = voice.sound;
  switch (unit)
  {
    // The product is formed in 64 bits because it can pass 32: 100000 ms at 48000 Hz is 4800000000
    // before the division brings it back to 4800000 frames.
    case TIMEUNIT_MS: return uint64_t(value) * uint64_t(sound->format.rate) / 1000u;
    case TIMEUNIT_PCM: return value;
    // A byte offset inside a frame falls back to that frame's start: with 4-byte frames, byte 10
    // gives frame 2.
    case TIMEUNIT_PCMBYTES: return value / sound->FrameBytes();
    default: *ok = false; return 0;
  }
}

// Opens a Channel method: it declares s and voice, takes the system's lock and returns
// ERR_INVALID_HANDLE for a stopped channel. The lock comes before the handle's link is read, so
// the voice cannot be stopped by another locked call between the test and its use. It expands to
// several statements, so it belongs at function scope, once per method.
#define AUDIOKIT_VOICE(channel)                                  \
  SystemImpl* s = static_cast<ChannelImpl*>(channel)->system;    \
  AUDIOKIT_LOCK(s);                                              \
  Voice* voice = VoiceOf(channel);                               \
  if (voice == nullptr)                                          \
    return ERR_INVALID_HANDLE

// Serves the channel and group versions of getWaveData and, through Spectrum, getSpectrum. The
// caller passes the history it has now and the slot that owns it, so a missing one can be created
// in place.
Result WaveData(SignalHistory* history, std::unique_ptr<SignalHistory>* slot, int channels, float* out, int count, int channelOffset)
{
  // Checked before the history is made, so a refused request does not switch recording on.
  if (out == nullptr || count < 1 || count > kMaxWaveFrames || channelOffset < 0 || channelOffset >= channels)
    return ERR_INVALID_PARAM;
  if (history == nullptr)
  {
    // Recording starts with the first request; until then there is silence.
    *slot = std::make_unique<SignalHistory>();
    std::fill(out, out + count, 0.0f);
    return OK;
  }
  history->Last(out, uint32_t(count), channelOffset);
  return OK;
}

// Draws twice count samples through WaveData and transforms them, so the first request on a voice
// or group also starts its recording and gets the spectrum of silence.
Result Spectrum(SignalHistory* history, std::unique_ptr<SignalHistory>* slot, int channels, float* out, int count,
                int channelOffset, DSPFFTWindow window)
{
  // A positive number is a power of two when it shares no bit with the number below it: 1024 &
  // 1023 is 0, while 1000 & 999 is 992 and is refused.
  if (count < 64 || count > 8192 || (count & (count - 1)) != 0 || window < 0 || window >= kDSPFFTWindowCount)
    return ERR_INVALID_PARAM;
  // A real signal's transform has about half as many distinct bins as it has samples, so 512
  // values out need 1024 samples in.
  std::vector<float> samples(size_t(count) * 2);
  Result r = WaveData(history, slot, channels, samples.data(), count * 2, channelOffset);
  if (r != OK)
    return r;
  ComputeSpectrum(samples.data(), count, window, out);
  return OK;
}
} // namespace

// --- System-side helpers ------------------------------------------------
ChannelImpl* SystemImpl::NewHandle()
{
  // The list is first in, first out, so the handle that has been stale longest is reused. Reuse
  // starts at 4097 entries, which leaves 4096 still answering as invalid.
  if (retiredHandles.size() > kRetiredHandlesKept)
  {
    ChannelImpl* reused = retiredHandles.front();
    retiredHandles.pop_front();
    return reused;
  }
  // Each handle has its own allocation, so pointers already given out stay valid when the vector
  // grows.
  handles.push_back(std::make_unique<ChannelImpl>());
  handles.back()->system = this;
  return handles.back().get();
}

// Returns a voice to the idle state and cuts its links with handle, sound and DSP unit from both
// ends. A null handle is what marks a voice as idle, so a second call does nothing. The caller
// must hold the system's lock.
void SystemImpl::StopVoice(Voice& voice)
{
  if (voice.handle == nullptr)
    return;
  // The handle must be queued before the voice forgets it, or it could not be found again for
  // reuse.
  retiredHandles.push_back(voice.handle);
  voice.handle->voice = nullptr;
  voice.handle = nullptr;
  // The back link is cleared only while it still names this voice, so a voice that has since taken
  // the stream over keeps it.
  if (voice.sound != nullptr && voice.sound->streamVoice == &voice)
    voice.sound->streamVoice = nullptr;
  if (voice.dsp != nullptr && voice.dsp->voice == &voice)
    voice.dsp->voice = nullptr;
  voice.sound = nullptr;
  voice.dsp = nullptr;
  voice.group = nullptr;
  // This decoder was opened for one play of a compressed sound and ends with it; a stream's
  // decoder belongs to the sound and stays open for the next play.
  voice.ownDecoder.reset();
  voice.history.reset();
  voice.window.clear();
}

// Starts a sound or a DSP unit on a voice: it picks the voice, stops what was there, readies the
// source, then resets the settings and hands out a handle. A negative index lets the kit choose
// the voice; any other names one and takes it even when it is busy.
Result SystemImpl::PlayOn(int channelIndex, SoundImpl* sound, DSPImpl* dsp, bool paused, Channel** channel)
{
  if (!initialized)
    return ERR_UNINITIALIZED;
  // Cleared early so that a play refused further down leaves null in the caller's pointer rather
  // than an old channel.
  Fill(channel, nullptr);
  Voice* target = nullptr;
  if (channelIndex >= 0)
  {
    if (channelIndex >= int(voices.size()))
      return ERR_INVALID_PARAM;
    target = voices[size_t(channelIndex)].get();
  }
  else
  {
    // The first idle voice in list order is taken, whatever the priorities of the others.
    for (auto& v : voices)
      if (v->handle == nullptr)
      {
        target = v.get();
        break;
      }
    if (target == nullptr)
    {
      // Every voice is busy: the least important one (highest number) gives way.
      for (auto& v : voices)
        if (target == nullptr || v->priority > target->priority)
          target = v.get();
    }
  }
  // Whoever held this voice must find their handle invalid before the voice gets a new one; on an
  // idle voice this does nothing.
  StopVoice(*target);

  std::unique_ptr<Decoder> ownDecoder;
  if (sound != nullptr)
  {
    if (sound->kind == SoundImpl::kStream)
    {
      // A stream is heard once at a time: a new play takes it over from the start.
      if (sound->streamVoice != nullptr)
        StopVoice(*sound->streamVoice);
      // A fresh stream is at its start already: one that cannot seek still plays once.
      if (sound->streamPlayed && sound->streamDecoder->SeekFrame(0) != OK)
        return ERR_FILE_COULDNOTSEEK;
      sound->streamPlayed = true;
    }
    else if (sound->kind == SoundImpl::kCompressed)
    {
      // Each play gets its own decoder over the sound's encoded bytes, so several voices can be at
      // different places in the same sound.
      Result r = OpenDecoder(MakeMemorySource(sound->encoded.data(), sound->encoded.size(), false),
                             sound->format.type, (sound->mode & MODE_OPENRAW) != 0, nullptr, &ownDecoder);
      if (r != OK)
        return r;
    }
    else if (sound->kind == SoundImpl::kUserStream && sound->pcmSetPosition != nullptr)
      sound->pcmSetPosition(sound, 0, 0, TIMEUNIT_PCM);
  }
  // A unit is in one place at a time: RemoveDSP takes it out of a group's chain or stops the voice
  // playing it. It also clears dsp->voice, so the new link has to be set after it.
  if (dsp != nullptr)
  {
    RemoveDSP(dsp);
    dsp->voice = target;
  }

  Voice& v = *target;
  // The steps that can refuse the play are behind us. An earlier return leaves the target without
  // a handle, which is to say idle and free for the next play.
  v.handle = NewHandle();
  v.handle->voice = target;
  v.sound = sound;
  v.dsp = dsp;
  v.group = master;
  v.ownDecoder = std::move(ownDecoder);
  // Loop and 2D/3D bits are copied so that setMode can change them for this play without touching
  // the sound; its other creation flags are left out. A DSP unit has no sound and starts as plain
  // 2D.
  v.mode = sound != nullptr ? (sound->mode & (MODE_LOOP_OFF | MODE_LOOP_NORMAL | MODE_LOOP_BIDI | MODE_2D | MODE_3D | MODE_3D_CUSTOMROLLOFF)) : MODE_2D;
  v.paused = paused;
  v.mute = false;
  v.volume = 1.0f;
  // Playing at the source's own rate gives its natural pitch; a DSP unit is taken to run at the
  // mixer's rate.
  v.frequency = sound != nullptr ? float(sound->format.rate) : float(sampleRate);
  v.pan = 0.0f;
  // The middle of the range 0 to 256 that setPriority accepts.
  v.priority = 128;
  v.startClock = v.endClock = 0;
  v.position = v.velocity = v.coneOrientation = Vector();
  v.minDistance = 1.0f;
  v.maxDistance = 10000.0f;
  v.coneInside = v.coneOutside = 360.0f;
  v.coneOutsideVolume = 1.0f;
  v.spread = 0.0f;
  v.panLevel = 1.0f;
  v.dopplerLevel = 1.0f;
  v.userData = nullptr;
  v.window.clear();
  v.fraction = 0.0;
  v.sourcePosition = 0;
  v.pulledFrames = 0;
  v.sourceEnded = false;
  // Set last because the StopVoice calls above clear this link.
  if (sound != nullptr && sound->kind == SoundImpl::kStream)
    sound->streamVoice = target;
  Fill(channel, v.handle);
  return OK;
}

// Moves the source first and drops the buffered state only when that worked, so a refused seek
// leaves the voice's window and reported position as they were.
Result SystemImpl::SeekVoice(Voice& voice, uint64_t frame)
{
  Result r = RewindSource(voice, frame);
  if (r != OK)
    return r;
  voice.window.clear();
  voice.fraction = 0.0;
  voice.sourcePosition = frame;
  voice.sourceEnded = false;
  voice.validFrames = 0;
  // While playing backwards the pull mark stands one past the frame to be heard, so RewindSource's
  // value is replaced: seeking to frame 500 leaves 501.
  if (voice.backward)
    voice.pulledFrames = frame + 1;
  return OK;
}

// Switches a voice between forward and backward play at its present position and drops what was
// buffered for the old direction. Returns false, with the voice unchanged, when the source cannot
// be played backwards.
bool SystemImpl::TurnVoice(Voice& voice, bool backward)
{
  const SoundImpl* sound = voice.sound;
  // Only a source of known length that can be read anywhere turns round.
  if (backward && (voice.dsp != nullptr || sound == nullptr || sound->frames == 0 || sound->kind == SoundImpl::kUserStream))
    return false;
  // At the end of a sound the position may stand past the last frame, which cannot be read: with
  // 1000 frames, 1000 becomes 999. An unknown length (0) leaves it alone, which also keeps frames
  // - 1 from wrapping.
  const uint64_t frame = sound != nullptr && sound->frames != 0 ? std::min(voice.sourcePosition, sound->frames - 1) : voice.sourcePosition;
  voice.backward = backward;
  voice.window.clear();
  voice.fraction = 0.0;
  voice.validFrames = 0;
  voice.sourceEnded = false;
  voice.sourcePosition = frame;
  if (backward)
  {
    voice.pulledFrames = frame + 1;
    return true;
  }
  // If the source cannot go to that frame the voice counts as ended, rather than carrying on from
  // wherever the source happens to stand.
  if (RewindSource(voice, frame) != OK)
    voice.sourceEnded = true;
  return true;
}

// Points the voice's source at a frame and moves the pull mark with it. On failure the mark stays
// put. SeekVoice and TurnVoice reset the buffered state around this call, so it should not be used
// alone on a sounding voice.
Result SystemImpl::RewindSource(Voice& voice, uint64_t frame)
{
  SoundImpl* sound = voice.sound;
  if (sound == nullptr)
    return ERR_UNSUPPORTED;
  // A length of 0 means unknown, and then the source itself decides whether the frame exists.
  if (sound->frames != 0 && frame >= sound->frames)
    return ERR_INVALID_POSITION;
  Result r = OK;
  switch (sound->kind)
  {
    // A sample is not read through a decoder, so moving the pull mark below is the whole seek.
    case SoundImpl::kSample: break;
    case SoundImpl::kCompressed: r = voice.ownDecoder->SeekFrame(frame); break;
    case SoundImpl::kStream: r = sound->streamDecoder->SeekFrame(frame); break;
    case SoundImpl::kUserStream:
      // The callback takes a 32-bit frame, so a larger position saturates rather than wrapping
      // round to an early one.
      if (sound->pcmSetPosition != nullptr)
        r = sound->pcmSetPosition(sound, 0, uint32_t(std::min<uint64_t>(frame, UINT32_MAX)), TIMEUNIT_PCM);
      break;
  }
  if (r != OK)
    return r;
  voice.pulledFrames = frame;
  return OK;
}

// Takes a group out of its parent's list; one without a parent is left as it is. The group is then
// outside the tree until the caller gives it a new parent or destroys it.
void SystemImpl::DetachGroup(GroupImpl* group)
{
  if (group->parent != nullptr)
  {
    auto& siblings = group->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), group), siblings.end());
  }
  group->parent = nullptr;
}

// Takes a unit out of use without destroying it. A unit that is being played as a channel takes
// that channel down with it, so the channel's handle turns invalid.
void SystemImpl::RemoveDSP(DSPImpl* dsp)
{
  if (dsp->group != nullptr)
  {
    auto& chain = dsp->group->chain;
    chain.erase(std::remove(chain.begin(), chain.end(), dsp), chain.end());
    dsp->group = nullptr;
  }
  if (dsp->voice != nullptr)
    StopVoice(*dsp->voice);
  dsp->voice = nullptr;
}

// --- Channel ------------------------------------------------------------
Result Channel::stop()
{
  AUDIOKIT_VOICE(this);
  // The handle answers ERR_INVALID_HANDLE from here on, so stopping the same channel twice reports
  // an error the second time.
  s->StopVoice(*voice);
  return OK;
}

Result Channel::setPaused(bool paused) { AUDIOKIT_VOICE(this); voice->paused = paused; return OK; }
Result Channel::getPaused(bool* paused) { AUDIOKIT_VOICE(this); return Answer(paused, voice->paused); }

Result Channel::setVolume(float volume)
{
  AUDIOKIT_VOICE(this);
  // The clamp below would not catch a NaN, since it compares false with both bounds; it has to be
  // refused here before it reaches the mix.
  if (!Finite(volume))
    return ERR_INVALID_PARAM;
  voice->volume = std::clamp(volume, 0.0f, 1.0f);
  return OK;
}
Result Channel::getVolume(float* volume) { AUDIOKIT_VOICE(this); return Answer(volume, voice->volume); }

Result Channel::setFrequency(float frequency)
{
  AUDIOKIT_VOICE(this);
  if (!Finite(frequency))
    return ERR_INVALID_PARAM;
  // A negative rate plays backwards (see MixVoice).
  voice->frequency = frequency;
  return OK;
}
Result Channel::getFrequency(float* frequency) { AUDIOKIT_VOICE(this); return Answer(frequency, voice->frequency); }

Result Channel::setPan(float pan)
{
  AUDIOKIT_VOICE(this);
  if (!Finite(pan))
    return ERR_INVALID_PARAM;
  voice->pan = std::clamp(pan, -1.0f, 1.0f);
  return OK;
}
Result Channel::getPan(float* pan) { AUDIOKIT_VOICE(this); return Answer(pan, voice->pan); }

// Schedules the voice's start or end on the mixer's clock, the 64-bit value arriving in two
// halves: high 1 and low 0 mean 4294967296. The two clock types store an absolute time, while
// DELAYTYPE_END_MS counts from now.
Result Channel::setDelay(DelayType type, uint32_t high, uint32_t low)
{
  AUDIOKIT_VOICE(this);
  const uint64_t value = uint64_t(high) << 32 | low;
  switch (type)
  {
    // Zero removes the end instead of ending at once. Otherwise 500 ms at 48000 Hz puts the end
    // 24000 ticks after the present clock.
    case DELAYTYPE_END_MS: voice->endClock = value == 0 ? 0 : s->clock + value * uint64_t(s->sampleRate) / 1000u; return OK;
    case DELAYTYPE_DSPCLOCK_START: voice->startClock = value; return OK;
    case DELAYTYPE_DSPCLOCK_END: voice->endClock = value; return OK;
  }
  return ERR_INVALID_PARAM;
}

Result Channel::getDelay(DelayType type, uint32_t* high, uint32_t* low)
{
  AUDIOKIT_VOICE(this);
  uint64_t value = 0;
  switch (type)
  {
    case DELAYTYPE_END_MS:
      // Answers the time still left, not the value once set. The comparison keeps the unsigned
      // subtraction from wrapping when the end has passed, and covers an end that was not set (0).
      value = voice->endClock > s->clock ? (voice->endClock - s->clock) * 1000u / uint64_t(s->sampleRate) : 0;
      break;
    case DELAYTYPE_DSPCLOCK_START: value = voice->startClock; break;
    case DELAYTYPE_DSPCLOCK_END: value = voice->endClock; break;
    default: return ERR_INVALID_PARAM;
  }
  Fill(high, uint32_t(value >> 32));
  Fill(low, uint32_t(value));
  return OK;
}

Result Channel::setMute(bool mute) { AUDIOKIT_VOICE(this); voice->mute = mute; return OK; }
Result Channel::getMute(bool* mute) { AUDIOKIT_VOICE(this); return Answer(mute, voice->mute); }

Result Channel::setPriority(int priority)
{
  AUDIOKIT_VOICE(this);
  // When all voices are busy PlayOn takes the one with the highest number, so 256 gives way first
  // and 0 last.
  if (priority < 0 || priority > 256)
    return ERR_INVALID_PARAM;
  voice->priority = priority;
  return OK;
}
Result Channel::getPriority(int* priority) { AUDIOKIT_VOICE(this); return Answer(priority, voice->priority); }

Result Channel::setPosition(uint32_t position, uint32_t unit)
{
  AUDIOKIT_VOICE(this);
  // A voice that plays a DSP unit has no timeline to seek in; getPosition answers 0 for it.
  if (voice->sound == nullptr)
    return ERR_UNSUPPORTED;
  bool ok = false;
  uint64_t frame = ToFrames(*voice, position, unit, &ok);
  if (!ok)
    return ERR_INVALID_PARAM;
  return s->SeekVoice(*voice, frame);
}

Result Channel::getPosition(uint32_t* position, uint32_t unit)
{
  AUDIOKIT_VOICE(this);
  if (position == nullptr)
    return ERR_INVALID_PARAM;
  if (voice->sound == nullptr)
  {
    *position = 0;
    return OK;
  }
  const uint64_t frame = voice->sourcePosition;
  uint64_t value = 0;
  switch (unit)
  {
    // The inverse of ToFrames, also rounded down: frame 66150 at 44100 Hz is 1500 ms. A position
    // set in milliseconds may therefore read back one lower.
    case TIMEUNIT_MS: value = frame * 1000u / uint64_t(voice->sound->format.rate); break;
    case TIMEUNIT_PCM: value = frame; break;
    case TIMEUNIT_PCMBYTES: value = frame * voice->sound->FrameBytes(); break;
    default: return ERR_INVALID_PARAM;
  }
  *position = uint32_t(std::min<uint64_t>(value, UINT32_MAX));
  return OK;
}

Result Channel::setChannelGroup(ChannelGroup* group)
{
  AUDIOKIT_VOICE(this);
  // Null means the master group, so a playing voice stays attached to some group.
  voice->group = group != nullptr ? GroupOf(group) : s->master;
  return OK;
}
Result Channel::getChannelGroup(ChannelGroup** group) { AUDIOKIT_VOICE(this); return Answer(group, voice->group); }

Result Channel::set3DAttributes(const Vector* position, const Vector* velocity)
{
  AUDIOKIT_VOICE(this);
  // Both vectors are checked before either is stored, so a bad velocity does not leave a
  // half-applied update. A null pointer keeps the present value.
  if ((position != nullptr && !Finite(*position)) || (velocity != nullptr && !Finite(*velocity)))
    return ERR_INVALID_PARAM;
  if (position != nullptr)
    voice->position = *position;
  if (velocity != nullptr)
    voice->velocity = *velocity;
  return OK;
}

Result Channel::get3DAttributes(Vector* position, Vector* velocity)
{
  AUDIOKIT_VOICE(this);
  Fill(position, voice->position);
  Fill(velocity, voice->velocity);
  return OK;
}

Result Channel::set3DMinMaxDistance(float minDistance, float maxDistance)
{
  AUDIOKIT_VOICE(this);
  // Equal distances are allowed, so a maximum the same as the minimum is valid input.
  if (!Finite(minDistance) || !Finite(maxDistance) || minDistance < 0.0f || maxDistance < minDistance)
    return ERR_INVALID_PARAM;
  voice->minDistance = minDistance;
  voice->maxDistance = maxDistance;
  return OK;
}

Result Channel::get3DMinMaxDistance(float* minDistance, float* maxDistance)
{
  AUDIOKIT_VOICE(this);
  Fill(minDistance, voice->minDistance);
  Fill(maxDistance, voice->maxDistance);
  return OK;
}

Result Channel::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume)
{
  AUDIOKIT_VOICE(this);
  // The ranges are written as what must hold and then negated, so a NaN, which fails every
  // comparison, is refused without a separate test.
  if (!(insideAngle >= 0.0f && insideAngle <= 360.0f) || !(outsideAngle >= insideAngle && outsideAngle <= 360.0f) ||
      !(outsideVolume >= 0.0f && outsideVolume <= 1.0f))
    return ERR_INVALID_PARAM;
  voice->coneInside = insideAngle;
  voice->coneOutside = outsideAngle;
  voice->coneOutsideVolume = outsideVolume;
  return OK;
}

Result Channel::get3DConeSettings(float* insideAngle, float* outsideAngle, float* outsideVolume)
{
  AUDIOKIT_VOICE(this);
  Fill(insideAngle, voice->coneInside);
  Fill(outsideAngle, voice->coneOutside);
  Fill(outsideVolume, voice->coneOutsideVolume);
  return OK;
}

Result Channel::set3DConeOrientation(const Vector* orientation)
{
  AUDIOKIT_VOICE(this);
  if (orientation == nullptr || !Finite(*orientation))
    return ERR_INVALID_PARAM;
  voice->coneOrientation = *orientation;
  return OK;
}

Result Channel::set3DSpread(float degrees)
{
  AUDIOKIT_VOICE(this);
  if (!(degrees >= 0.0f && degrees <= 360.0f))
    return ERR_INVALID_PARAM;
  voice->spread = degrees;
  return OK;
}
Result Channel::get3DSpread(float* degrees) { AUDIOKIT_VOICE(this); return Answer(degrees, voice->spread); }

Result Channel::set3DPanLevel(float level)
{
  AUDIOKIT_VOICE(this);
  if (!(level >= 0.0f && level <= 1.0f))
    return ERR_INVALID_PARAM;
  voice->panLevel = level;
  return OK;
}
Result Channel::get3DPanLevel(float* level) { AUDIOKIT_VOICE(this); return Answer(level, voice->panLevel); }

Result Channel::set3DDopplerLevel(float level)
{
  AUDIOKIT_VOICE(this);
  if (!(level >= 0.0f && level <= 5.0f))
    return ERR_INVALID_PARAM;
  voice->dopplerLevel = level;
  return OK;
}
Result Channel::get3DDopplerLevel(float* level) { AUDIOKIT_VOICE(this); return Answer(level, voice->dopplerLevel); }

Result Channel::isPlaying(bool* playing)
{
  // Written before the handle is checked, because the macro returns early for a stopped channel;
  // the caller then reads false beside ERR_INVALID_HANDLE.
  Fill(playing, false);
  AUDIOKIT_VOICE(this);
  Fill(playing, true);
  return OK;
}

Result Channel::getSpectrum(float* spectrum, int count, int channelOffset, DSPFFTWindow window)
{
  AUDIOKIT_VOICE(this);
  if (spectrum == nullptr)
    return ERR_INVALID_PARAM;
  // The offset is checked against the sound's own channels, or against the output layout for a DSP
  // unit, which has no sound.
  int channels = voice->sound != nullptr ? voice->sound->format.channels : s->outputChannels;
  return Spectrum(voice->history.get(), &voice->history, channels, spectrum, count, channelOffset, window);
}

Result Channel::getWaveData(float* wave, int count, int channelOffset)
{
  AUDIOKIT_VOICE(this);
  int channels = voice->sound != nullptr ? voice->sound->format.channels : s->outputChannels;
  return WaveData(voice->history.get(), &voice->history, channels, wave, count, channelOffset);
}

Result Channel::setMode(uint32_t mode)
{
  AUDIOKIT_VOICE(this);
  // The loop bits are replaced as a set, so the old loop mode goes when a new one is named; a call
  // that names none keeps the present one.
  if (mode & (MODE_LOOP_OFF | MODE_LOOP_NORMAL | MODE_LOOP_BIDI))
    voice->mode = (voice->mode & ~uint32_t(MODE_LOOP_OFF | MODE_LOOP_NORMAL | MODE_LOOP_BIDI)) |
                  (mode & (MODE_LOOP_OFF | MODE_LOOP_NORMAL | MODE_LOOP_BIDI));
  // If both are given, 3D wins. The other mode bits, such as the custom rolloff, are kept.
  if (mode & (MODE_2D | MODE_3D))
    voice->mode = (voice->mode & ~uint32_t(MODE_2D | MODE_3D)) | ((mode & MODE_3D) ? MODE_3D : MODE_2D);
  return OK;
}
Result Channel::getMode(uint32_t* mode) { AUDIOKIT_VOICE(this); return Answer(mode, voice->mode); }
Result Channel::setUserData(void* userData) { AUDIOKIT_VOICE(this); voice->userData = userData; return OK; }
Result Channel::getUserData(void** userData) { AUDIOKIT_VOICE(this); return Answer(userData, voice->userData); }

// --- ChannelGroup --------------------------------------------------------
Result ChannelGroup::release()
{
  // Destroys the group after moving its voices and child groups to the master and taking its units
  // off the chain. Releasing the master group changes nothing and still reports success.
  GroupImpl* group = GroupOf(this);
  SystemImpl* s = group->system;
  AUDIOKIT_LOCK(s);
  if (group == s->master)
    return OK; // the master group goes with the system
  // What hung under the group carries on under the master group.
  for (auto& voice : s->voices)
    if (voice->group == group)
      voice->group = s->master;
  // Walks a copy, because DetachGroup erases each child from the very list being walked.
  for (GroupImpl* child : std::vector<GroupImpl*>(group->children))
  {
    s->DetachGroup(child);
    child->parent = s->master;
    s->master->children.push_back(child);
  }
  // A copy again, as RemoveDSP shortens the chain. The units are not destroyed and can be added to
  // another group.
  for (DSPImpl* dsp : std::vector<DSPImpl*>(group->chain))
    s->RemoveDSP(dsp);
  s->DetachGroup(group);
  auto it = std::find_if(s->groups.begin(), s->groups.end(), [&](auto& p) { return p.get() == group; });
  if (it == s->groups.end())
    return ERR_INVALID_HANDLE;
  // This destroys the object the method was called on, so nothing after it may touch the group.
  s->groups.erase(it);
  return OK;
}

Result ChannelGroup::setVolume(float volume)
{
  GroupImpl* group = GroupOf(this);
  AUDIOKIT_LOCK(group->system);
  if (!Finite(volume))
    return ERR_INVALID_PARAM;
  group->volume = std::clamp(volume, 0.0f, 1.0f);
  return OK;
}

Result ChannelGroup::getVolume(float* volume)
{
  GroupImpl* group = GroupOf(this);
  AUDIOKIT_LOCK(group->system);
  return Answer(volume, group->volume);
}

// Moves a child group, with everything below it, under this one. The master group is the root and
// cannot become a child.
Result ChannelGroup::addGroup(ChannelGroup* child)
{
  GroupImpl* group = GroupOf(this);
  SystemImpl* s = group->system;
  AUDIOKIT_LOCK(s);
  GroupImpl* c = GroupOf(child);
  if (c == nullptr || c == s->master)
    return ERR_INVALID_PARAM;
  // A group under its own descendant would mix itself forever.
  for (GroupImpl* g = group; g != nullptr; g = g->parent)
    if (g == c)
      return ERR_INVALID_PARAM;
  // Detaching reads the old parent to leave its list and then clears it, so it has to come before
  // the new parent is set.
  s->DetachGroup(c);
  c->parent = group;
  group->children.push_back(c);
  return OK;
}

Result ChannelGroup::getParentGroup(ChannelGroup** parent)
{
  GroupImpl* group = GroupOf(this);
  AUDIOKIT_LOCK(group->system);
  return Answer(parent, group->parent);
}

Result ChannelGroup::addDSP(DSP* unit)
{
  GroupImpl* group = GroupOf(this);
  SystemImpl* s = group->system;
  AUDIOKIT_LOCK(s);
  if (unit == nullptr)
    return ERR_INVALID_PARAM;
  DSPImpl* dsp = DSPOf(unit);
  // Frees the unit from its earlier place first, so it is never in two chains. Adding it again to
  // the same group moves it to the end.
  s->RemoveDSP(dsp);
  dsp->group = group;
  group->chain.push_back(dsp);
  return OK;
}

Result ChannelGroup::getSpectrum(float* spectrum, int count, int channelOffset, DSPFFTWindow window)
{
  GroupImpl* group = GroupOf(this);
  AUDIOKIT_LOCK(group->system);
  // Spectrum checks only its own scratch buffer for null, so the caller's pointer has to be tested
  // here.
  if (spectrum == nullptr)
    return ERR_INVALID_PARAM;
  return Spectrum(group->history.get(), &group->history, group->system->outputChannels, spectrum, count, channelOffset, window);
}

Result ChannelGroup::getWaveData(float* wave, int count, int channelOffset)
{
  GroupImpl* group = GroupOf(this);
  AUDIOKIT_LOCK(group->system);
  return WaveData(group->history.get(), &group->history, group->system->outputChannels, wave, count, channelOffset);
}

// --- DSP -------------------------------------------------------------------
Result DSP::release()
{
  // Takes the unit out of its group or stops the voice playing it before freeing it, so neither
  // keeps a pointer to freed memory.
  DSPImpl* dsp = DSPOf(this);
  SystemImpl* s = dsp->system;
  AUDIOKIT_LOCK(s);
  s->RemoveDSP(dsp);
  auto it = std::find_if(s->dsps.begin(), s->dsps.end(), [&](auto& p) { return p.get() == dsp; });
  if (it == s->dsps.end())
    return ERR_INVALID_HANDLE;
  s->dsps.erase(it);
  return OK;
}

// Unlike release, this keeps the unit alive, so it can be added to a group or played again.
Result DSP::remove()
{
  DSPImpl* dsp = DSPOf(this);
  AUDIOKIT_LOCK(dsp->system);
  dsp->system->RemoveDSP(dsp);
  return OK;
}

Result DSP::setParameter(int index, float value)
{
  DSPImpl* dsp = DSPOf(this);
  AUDIOKIT_LOCK(dsp->system);
  // The cap matters for units without effect information, where the index alone decides how far
  // the list below grows.
  if (index < 0 || index >= 256 || !Finite(value))
    return ERR_INVALID_PARAM;
  // A unit with effect information has a fixed set of parameters, each pulled into its own range;
  // other units take any finite value.
  if (const EffectInfo* info = dsp->effectInfo)
  {
    if (index >= info->count)
      return ERR_INVALID_PARAM;
    value = std::clamp(value, info->parameters[index].minimum, info->parameters[index].maximum);
  }
  // The list grows on demand and gaps read as 0: setting index 3 on an empty list creates four
  // entries, the first three 0.
  if (size_t(index) >= dsp->parameters.size())
    dsp->parameters.resize(size_t(index) + 1, 0.0f);
  dsp->parameters[size_t(index)] = value;
  return OK;
}

Result DSP::getParameter(int index, float* value)
{
  DSPImpl* dsp = DSPOf(this);
  AUDIOKIT_LOCK(dsp->system);
  // An index that has no entry yet is refused rather than answered with 0.
  if (value == nullptr || index < 0 || size_t(index) >= dsp->parameters.size())
    return ERR_INVALID_PARAM;
  *value = dsp->parameters[size_t(index)];
  return OK;
}

Result DSP::setBypass(bool bypass) { DSPImpl* d = DSPOf(this); AUDIOKIT_LOCK(d->system); d->bypass = bypass; return OK; }
Result DSP::getBypass(bool* bypass) { DSPImpl* d = DSPOf(this); AUDIOKIT_LOCK(d->system); return Answer(bypass, d->bypass); }
Result DSP::setUserData(void* userData) { DSPImpl* d = DSPOf(this); AUDIOKIT_LOCK(d->system); d->userData = userData; return OK; }
Result DSP::getUserData(void** userData) { DSPImpl* d = DSPOf(this); AUDIOKIT_LOCK(d->system); return Answer(userData, d->userData); }

} // namespace AudioKit
