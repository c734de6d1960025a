// The mixer: voices are resampled (linear), placed in 3D, summed into their
// group, each group's mix runs through its DSP chain and volume into its
// parent, and the master group's mix is the output.
#include "Platform/AudioKit/AudioKitInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace AudioKit
{

namespace
{
// Bounds the window a voice needs per block: at this step 1024 output frames need at most 65,538
// source frames.
constexpr double kMaxStep = 64.0; // source frames per output frame
constexpr float kSpeedOfSound = 340.0f;

Vector Sub(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const Vector& v) { return std::sqrt(Dot(v, v)); }
Vector Cross(const Vector& a, const Vector& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Either loop flag counts, and MODE_LOOP_OFF overrides both when it is set as well.
bool Loops(const Voice& voice) { return (voice.mode & (MODE_LOOP_NORMAL | MODE_LOOP_BIDI)) != 0 && !(voice.mode & MODE_LOOP_OFF); }

// The interleave width of everything the voice pulls and windows. A voice without a sound must
// have a DSP, whose channel count of zero or less means the output's count.
int SourceChannels(const Voice& voice, int outputChannels)
{
  if (voice.sound != nullptr)
    return voice.sound->format.channels;
  return voice.dsp->description.channels > 0 ? voice.dsp->description.channels : outputChannels;
}
} // namespace

void SignalHistory::Record(const float* in, uint32_t count, int inChannels)
{
  // A ring laid out for another channel count can't be read with the new one, so a change starts
  // it over as silence.
  if (channels != inChannels)
  {
    channels = inChannels;
    frames.assign(size_t(kFrames) * size_t(inChannels), 0.0f);
    write = 0;
  }
  // More than a ring's worth would overwrite itself, so the front is skipped: of 20,000 frames the
  // first 3,616 are dropped.
  if (count > kFrames)
  {
    in += size_t(count - kFrames) * size_t(inChannels);
    count = kFrames;
  }
  // Copies up to the ring's end, then goes on from its start. With write at 16,000, a block of
  // 1,024 goes in as 384 and then 640 frames, leaving write at 640.
  while (count > 0)
  {
    uint32_t n = std::min(count, kFrames - write);
    std::memcpy(frames.data() + size_t(write) * size_t(channels), in, size_t(n) * size_t(channels) * sizeof(float));
    in += size_t(n) * size_t(channels);
    count -= n;
    write = (write + n) % kFrames;
  }
}

void SignalHistory::Last(float* out, uint32_t count, int channel) const
{
  // Nothing recorded yet, or a channel the signal doesn't have, reads as silence.
  if (channels == 0 || channel >= channels)
  {
    std::fill(out, out + count, 0.0f);
    return;
  }
  // Steps back from the next write position round the ring: write 100 and count 512 start at
  // 15,972. A count above kFrames would only repeat the ring's frames.
  uint32_t start = (write + kFrames - count) % kFrames;
  for (uint32_t i = 0; i < count; ++i)
    out[i] = frames[size_t((start + i) % kFrames) * size_t(channels) + size_t(channel)];
}

void SystemImpl::MixInto(float* out, uint32_t frames)
{
  // The lock is held for the whole mix, including the DSP, PCM and rolloff callbacks. It is
  // recursive so that a callback on this thread can take it again.
  std::lock_guard<std::recursive_mutex> guard(lock);
  // Cleared before the initialized check, so an output that asks too early gets silence rather
  // than stale memory.
  std::fill(out, out + size_t(frames) * size_t(outputChannels), 0.0f);
  if (!initialized)
    return;
  // A length of zero would make each step zero frames long and the loop below endless.
  const uint32_t block = std::max<uint32_t>(bufferLength, 1);
  for (uint32_t done = 0; done < frames;)
  {
    uint32_t n = std::min(block, frames - done);
    MixBlock(out + size_t(done) * size_t(outputChannels), n);
    // Advanced after the block, so while MixBlock runs the clock names the block's first frame,
    // which MixVoice needs to place start and end clocks. With a length of 1,024, a request for
    // 2,500 frames runs as 1,024, 1,024 and 452.
    clock += n;
    done += n;
  }
}

void SystemImpl::MixBlock(float* out, uint32_t frames)
{
  // Only the most important voices are heard; the rest play on silently.
  playing.clear();
  for (auto& v : voices)
    if (v->handle != nullptr && !v->paused)
      playing.push_back(v.get());
  // Sorting matters only when some voices must go unheard. A lower priority number comes first,
  // then the louder voice, with a muted one counting as volume zero; the stable sort keeps voice
  // order on ties.
  if (int(playing.size()) > maxChannels)
    std::stable_sort(playing.begin(), playing.end(), [](const Voice* a, const Voice* b) {
      if (a->priority != b->priority)
        return a->priority < b->priority;
      return a->volume * (a->mute ? 0.0f : 1.0f) > b->volume * (b->mute ? 0.0f : 1.0f);
    });
  for (size_t i = 0; i < playing.size(); ++i)
    playing[i]->virtualThisBlock = int(i) >= maxChannels;
  MixGroup(master, frames);
  std::memcpy(out, master->buffer.data(), size_t(frames) * size_t(outputChannels) * sizeof(float));
}

// Works depth first: each child's buffer is finished, with its chain and volume applied, before it
// is added here. The order inside a group is children, voices, reverbs (master only), DSP chain,
// volume, history.
void SystemImpl::MixGroup(GroupImpl* group, uint32_t frames)
{
  const size_t samples = size_t(frames) * size_t(outputChannels);
  group->buffer.assign(samples, 0.0f);
  for (GroupImpl* child : group->children)
  {
    MixGroup(child, frames);
    for (size_t i = 0; i < samples; ++i)
      group->buffer[i] += child->buffer[i];
  }
  // The handle is checked again because a callback earlier in this block may have stopped a voice
  // that is still in the playing list.
  for (Voice* voice : playing)
    if (voice->group == group && voice->handle != nullptr)
      MixVoice(*voice, frames);
  // Added before the master's chain and volume, so both act on the reverb as well as on the dry
  // mix.
  if (group == master && !reverbs.empty())
    MixReverbs(frames);
  for (DSPImpl* dsp : group->chain)
  {
    if (dsp->bypass || (dsp->description.read == nullptr && dsp->effect == nullptr))
      continue;
    // The DSP reads a copy while it writes the group's buffer. RunDSP also needs that copy intact
    // to restore the block when a callback fails.
    sourceScratch.assign(group->buffer.begin(), group->buffer.end());
    RunDSP(dsp, sourceScratch.data(), group->buffer.data(), frames, outputChannels);
  }
  if (group->volume != 1.0f)
    for (float& v : group->buffer)
      v *= group->volume;
  // Recorded last, so the wave and spectrum data show the group as its parent receives it.
  if (group->history)
    group->history->Record(group->buffer.data(), frames, outputChannels);
}

// The in and out buffers must be separate, since a failed callback may already have written part
// of out. A built-in effect takes precedence over a read callback; the caller makes sure that one
// of them exists.
void SystemImpl::RunDSP(DSPImpl* dsp, float* in, float* out, uint32_t frames, int channels)
{
  if (dsp->effect != nullptr)
  {
    dsp->effect->Process(in, out, frames, channels, sampleRate, dsp->parameters);
    return;
  }
  DSPState state{dsp, dsp->userData};
  // A callback that fails leaves the block as it came in.
  if (dsp->description.read(&state, in, out, frames, channels, channels) != OK)
    std::copy(in, in + size_t(frames) * size_t(channels), out);
}

void SystemImpl::MixReverbs(uint32_t frames)
{
  // Each active reverb is heard fully inside its minimum distance and not
  // at all past its maximum; the properties are the weighted mean of those
  // heard, the send level the sum of the weights.
  float total = 0.0f;
  std::vector<std::pair<float, const ReverbImpl*>>& heard = heardReverbs;
  heard.clear();
  for (const auto& reverb : reverbs)
  {
    if (!reverb->active)
      continue;
    const float distance = Length(Sub(reverb->position, listener.position));
    float weight = 0.0f;
    // Linear between the two distances: with a minimum of 10 and a maximum of 50, a listener 20
    // away gives 30 / 40 = 0.75. The division is reached only when the maximum exceeds the
    // minimum.
    if (distance <= reverb->minDistance)
      weight = 1.0f;
    else if (distance < reverb->maxDistance)
      weight = (reverb->maxDistance - distance) / (reverb->maxDistance - reverb->minDistance);
    // An infinite maximum distance makes the weight infinity over infinity, which is not a number
    // and fails this test.
    if (weight > 0.0f && std::isfinite(weight))
    {
      heard.emplace_back(weight, reverb.get());
      total += weight;
    }
  }
  // With no reverb heard, the room still runs while it rings, using the last parameters and a send
  // level of zero, so a tail fades out instead of being cut.
  if (total > 0.0f)
  {
    reverbParameters = RoomFromProperties(heard[0].second->properties);
    // A single reverb would have a share of 1, so its properties are used as they are. Weights of
    // 1.0 and 0.5 become shares of 2/3 and 1/3, and their send level of 1.5 is capped at 1 below.
    if (heard.size() > 1)
    {
      RoomParameters mean = ScaleRoom(reverbParameters, heard[0].first / total);
      for (size_t i = 1; i < heard.size(); ++i)
        mean = AddRooms(mean, ScaleRoom(RoomFromProperties(heard[i].second->properties), heard[i].first / total));
      reverbParameters = mean;
    }
  }
  else if (!reverbRoom.IsRinging())
    return;
  const size_t samples = size_t(frames) * size_t(outputChannels);
  // AddWet writes into the master buffer, so its input is a copy of the dry mix.
  sourceScratch.assign(master->buffer.begin(), master->buffer.begin() + long(samples));
  reverbRoom.AddWet(sourceScratch.data(), master->buffer.data(), frames, outputChannels, sampleRate, reverbParameters,
                    std::min(total, 1.0f));
}

// Fills out with the next source frames and returns how many it wrote. For a sound, fewer than
// asked means the source has ended and sourceEnded is set. pulledFrames is the read position from
// the source's start, so the loop relies on RewindSource resetting it.
uint32_t SystemImpl::PullSource(Voice& voice, float* out, uint32_t frames)
{
  const int channels = SourceChannels(voice, outputChannels);
  // A DSP voice has no end of its own: it always fills the request, with silence when bypassed,
  // and plays until it is stopped.
  if (voice.dsp != nullptr)
  {
    std::fill(out, out + size_t(frames) * size_t(channels), 0.0f);
    if (!voice.dsp->bypass && (voice.dsp->description.read != nullptr || voice.dsp->effect != nullptr))
    {
      // A generator still gets an input buffer, and a failing callback then leaves silence,
      // because RunDSP copies this input to the output.
      std::vector<float> silence(size_t(frames) * size_t(channels), 0.0f);
      RunDSP(voice.dsp, silence.data(), out, frames, channels);
    }
    return frames;
  }
  SoundImpl& sound = *voice.sound;
  const uint32_t frameBytes = sound.FrameBytes();
  uint32_t done = 0;
  // A loop that gives no frame between two rewinds would spin forever: a
  // source that is empty from its start ends instead.
  uint32_t lastRewind = UINT32_MAX;
  auto rewind = [&] {
    if (!Loops(voice) || lastRewind == done || RewindSource(voice, 0) != OK)
      return false;
    lastRewind = done;
    return true;
  };
  while (done < frames)
  {
    float* dst = out + size_t(done) * size_t(channels);
    uint32_t want = frames - done;
    if (sound.frames != 0 && voice.pulledFrames >= sound.frames && !rewind())
    {
      voice.sourceEnded = true;
      return done;
    }
    // Stops the read at the source's end so that a loop splits cleanly: 300 frames asked at frame
    // 900 of 1,000 are read as 100, then 200 after the rewind.
    if (sound.frames != 0)
      want = uint32_t(std::min<uint64_t>(want, sound.frames - voice.pulledFrames));
    uint32_t got = 0;
    Result r = OK;
    switch (sound.kind)
    {
      case SoundImpl::kSample:
        ConvertToFloat(sound.samples.data() + voice.pulledFrames * frameBytes, sound.format.format,
                       size_t(want) * size_t(channels), dst);
        got = want;
        break;
      case SoundImpl::kCompressed:
      case SoundImpl::kStream:
      {
        // A stream plays on one voice and keeps its decoder in the sound. A compressed sample may
        // play on several voices at once, so each voice reads through its own.
        Decoder& decoder = sound.kind == SoundImpl::kStream ? *sound.streamDecoder : *voice.ownDecoder;
        decodeScratch.resize(size_t(want) * frameBytes);
        r = decoder.Read(decodeScratch.data(), want, &got);
        ConvertToFloat(decodeScratch.data(), sound.format.format, size_t(got) * size_t(channels), dst);
        break;
      }
      case SoundImpl::kUserStream:
      {
        // The callback is never asked for more than decodeFrames at once; the outer loop calls it
        // again until the request is filled.
        want = std::min(want, sound.decodeFrames);
        decodeScratch.assign(size_t(want) * frameBytes, 0);
        r = sound.pcmRead(&sound, decodeScratch.data(), want * frameBytes);
        // The callback reports no count, so success means the full amount and failure means none.
        got = r == OK ? want : 0;
        ConvertToFloat(decodeScratch.data(), sound.format.format, size_t(got) * size_t(channels), dst);
        break;
      }
    }
    done += got;
    voice.pulledFrames += got;
    // Frames that did arrive are counted above, but the silence is not added to pulledFrames, so
    // the next pull resumes where the source stalled.
    if (r == ERR_NOTREADY)
    {
      // Starved: silence for the rest of this block, and the source is asked
      // again next block.
      std::fill(out + size_t(done) * size_t(channels), out + size_t(frames) * size_t(channels), 0.0f);
      return frames;
    }
    // A successful read of nothing counts as the end only when the length is unknown. A user
    // stream that reports its end here stops even if it loops; its looping goes through the length
    // check above.
    if (r == ERR_FILE_EOF || (r == OK && got == 0 && sound.frames == 0))
    {
      if (sound.kind == SoundImpl::kUserStream || !rewind())
      {
        voice.sourceEnded = true;
        return done;
      }
    }
    else if (r != OK)
    {
      voice.sourceEnded = true;
      return done;
    }
  }
  return done;
}

// Reads blocks that end where the last one began, each reversed, so the
// window runs down from the frame playing; a looping voice wraps from the
// start to the end.
uint32_t SystemImpl::PullSourceBackward(Voice& voice, float* out, uint32_t frames)
{
  // Needs a voice with a sound of known length. DSP voices and sources that can't be read
  // backwards are kept out by TurnVoice.
  SoundImpl& sound = *voice.sound;
  const size_t channels = size_t(SourceChannels(voice, outputChannels));
  uint32_t done = 0;
  while (done < frames)
  {
    if (voice.pulledFrames == 0)
    {
      if (!Loops(voice))
      {
        voice.sourceEnded = true;
        break;
      }
      voice.pulledFrames = sound.frames;
    }
    // pulledFrames is the exclusive upper bound of what is left to play. With 300 left and 1,024
    // asked, frames 0 to 299 are read and reversed; the next pass finds 0 and wraps or ends.
    const uint32_t n = uint32_t(std::min<uint64_t>(frames - done, voice.pulledFrames));
    const uint64_t start = voice.pulledFrames - n;
    float* dst = out + size_t(done) * channels;
    if (sound.kind == SoundImpl::kSample)
      ConvertToFloat(sound.samples.data() + start * sound.FrameBytes(), sound.format.format, size_t(n) * channels, dst);
    else
    {
      Decoder& decoder = sound.kind == SoundImpl::kStream ? *sound.streamDecoder : *voice.ownDecoder;
      decodeScratch.resize(size_t(n) * sound.FrameBytes());
      uint32_t got = 0;
      // Decoders read forwards, so every block needs a seek to its lower end first.
      if (decoder.SeekFrame(start) != OK)
      {
        voice.sourceEnded = true;
        break;
      }
      const Result r = decoder.Read(decodeScratch.data(), n, &got);
      // A read that falls short is padded with silence at the block's upper end, which plays first
      // once the block is reversed. Any failure other than end of file silences the whole block.
      got = r == OK || r == ERR_FILE_EOF ? std::min(got, n) : 0;
      ConvertToFloat(decodeScratch.data(), sound.format.format, size_t(got) * channels, dst);
      std::fill(dst + size_t(got) * channels, dst + size_t(n) * channels, 0.0f);
    }
    // Swaps whole frames, so the channels inside a frame keep their order; with an odd count the
    // middle frame stays put.
    for (uint32_t i = 0; i < n / 2; ++i)
      std::swap_ranges(dst + size_t(i) * channels, dst + size_t(i + 1) * channels, dst + size_t(n - 1 - i) * channels);
    voice.pulledFrames = start;
    done += n;
  }
  return done;
}

void SystemImpl::Spatialize(Voice& voice, float* gainLeft, float* gainRight, float* pitch)
{
  float pan = voice.pan;
  // Muting zeroes the gain only. The voice is still resampled and advanced, so it comes back at
  // the right place.
  float gain = voice.mute ? 0.0f : voice.volume;
  *pitch = 1.0f;
  if (voice.mode & MODE_3D)
  {
    const Vector toSource = Sub(voice.position, listener.position);
    const float distance = Length(toSource);
    float attenuation = 1.0f;
    // Custom rolloff may be asked for by the voice or by its sound; without a callback both fall
    // through to the distance formula.
    const bool custom = ((voice.mode | (voice.sound != nullptr ? voice.sound->mode : 0u)) & MODE_3D_CUSTOMROLLOFF) != 0;
    if (custom && rolloffCallback != nullptr)
    {
      float g = rolloffCallback(voice.handle, distance);
      // A callback result that is not finite counts as silence, so it can't spread through the
      // mix.
      attenuation = std::isfinite(g) ? std::clamp(g, 0.0f, 1.0f) : 0.0f;
    }
    else if (distance > voice.minDistance && voice.minDistance > 0.0f)
    {
      // Past the maximum distance the level stops falling but doesn't become zero. With a minimum
      // of 2, a rolloff scale of 1 and a distance of 10, the result is 2 / (2 + 8) = 0.2.
      const float d = std::min(distance, voice.maxDistance);
      attenuation = voice.minDistance / (voice.minDistance + rolloffScale * (d - voice.minDistance));
    }
    else if (voice.minDistance <= 0.0f && distance > 0.0f)
      attenuation = 0.0f;
    // Cone: full inside the inner angle, the outside volume past the outer one.
    const float coneLength = Length(voice.coneOrientation);
    if ((voice.coneInside < 360.0f || voice.coneOutside < 360.0f) && coneLength > 0.0f && distance > 0.0f)
    {
      // The negation turns the vector to point from the source to the listener. The clamp keeps
      // rounding from pushing the cosine outside the range acos accepts.
      const float cosine = std::clamp(-Dot(toSource, voice.coneOrientation) / (distance * coneLength), -1.0f, 1.0f);
      // Cone angles span the whole cone, so the angle off the axis is doubled: a listener 45
      // degrees off counts as 90. With an inside of 60, an outside of 120 and an outside volume of
      // 0.5, that gives 0.75.
      const float angle = std::acos(cosine) * 2.0f * 57.29578f;
      float cone = voice.coneOutsideVolume;
      if (angle <= voice.coneInside)
        cone = 1.0f;
      else if (angle < voice.coneOutside)
        cone = 1.0f + (voice.coneOutsideVolume - 1.0f) * (angle - voice.coneInside) / (voice.coneOutside - voice.coneInside);
      attenuation *= cone;
    }
    gain *= attenuation;
    float pan3D = 0.0f;
    // With the default listener, up (0, 1, 0) crossed with forward (0, 0, 1) gives (1, 0, 0), so
    // positive x pans right. Swapping the operands would mirror the sides.
    Vector right = Cross(listener.up, listener.forward);
    const float rightLength = Length(right);
    if (distance > 1e-6f && rightLength > 1e-6f)
      pan3D = Dot(toSource, right) / (distance * rightLength);
    // Spread pulls the source toward the centre: 180 halves the 3D pan and 360 removes it.
    // panLevel then blends between the voice's own pan and this one.
    pan3D *= 1.0f - voice.spread / 360.0f;
    pan = pan * (1.0f - voice.panLevel) + pan3D * voice.panLevel;
    const float doppler = dopplerScale * voice.dopplerLevel;
    if (doppler > 0.0f && distance > 1e-6f)
    {
      // A source receding at 34 with both factors at 1 gives 340 / 374, about 0.91. The divisor's
      // floor of a tenth of c keeps it positive when a source approaches at or above the speed of
      // sound.
      const float c = kSpeedOfSound * distanceFactor;
      const float away = Dot(voice.velocity, toSource) / distance * doppler;
      const float toward = Dot(listener.velocity, toSource) / distance * doppler;
      *pitch = std::clamp((c + toward) / std::max(c + away, c * 0.1f), 0.1f, 10.0f);
    }
  }
  // Both branches below rely on this range: the square roots need non-negative arguments. A
  // centred mono source gets about 0.707 per side, while a balance of 0.5 gives 0.5 left and 1
  // right.
  pan = std::clamp(pan, -1.0f, 1.0f);
  const int channels = SourceChannels(voice, outputChannels);
  if (channels == 1)
  {
    // Equal power for a mono source.
    *gainLeft = gain * std::sqrt((1.0f - pan) * 0.5f);
    *gainRight = gain * std::sqrt((1.0f + pan) * 0.5f);
  }
  else
  {
    // A balance for a stereo source.
    *gainLeft = gain * (pan > 0.0f ? 1.0f - pan : 1.0f);
    *gainRight = gain * (pan < 0.0f ? 1.0f + pan : 1.0f);
  }
}

// The common case, fused: a mono or stereo source resampled straight into a
// stereo (or wider) output, with a plain copy when no resampling is needed.
void SystemImpl::MixVoiceStereo(const float* w, float* out, uint32_t count, int channels, int outputStride,
                                double fraction, double step, float gainLeft, float gainRight)
{
  const size_t oc = size_t(outputStride);
  // Here each output frame is exactly one source frame, so the extra neighbour that interpolation
  // needs is not read.
  if (step == 1.0 && fraction == 0.0)
  {
    if (channels == 1)
      for (uint32_t i = 0; i < count; ++i)
      {
        out[i * oc] += w[i] * gainLeft;
        out[i * oc + 1] += w[i] * gainRight;
      }
    else
      for (uint32_t i = 0; i < count; ++i)
      {
        out[i * oc] += w[2 * i] * gainLeft;
        out[i * oc + 1] += w[2 * i + 1] * gainRight;
      }
    return;
  }
  // Positions count from w[0]: a fraction of 0.25 and a step of 1.5 read at 0.25, 1.75 and 3.25.
  // The caller must supply one frame past the last index, because index + 1 is read even when t is
  // zero.
  double position = fraction;
  for (uint32_t i = 0; i < count; ++i, position += step)
  {
    const size_t index = size_t(position);
    const float t = float(position - double(index));
    if (channels == 1)
    {
      const float v = w[index] + (w[index + 1] - w[index]) * t;
      out[i * oc] += v * gainLeft;
      out[i * oc + 1] += v * gainRight;
    }
    else
    {
      const float* a = w + 2 * index;
      out[i * oc] += (a[0] + (a[2] - a[0]) * t) * gainLeft;
      out[i * oc + 1] += (a[1] + (a[3] - a[1]) * t) * gainRight;
    }
  }
}

// The most common voice of all: a decompressed sample at the output's rate.
// It is read where it lies, each sample converted as it is mixed, with no
// window in between.
void SystemImpl::MixSampleDirect(Voice& voice, float* out, uint32_t count, float gainLeft, float gainRight)
{
  const SoundImpl& sound = *voice.sound;
  const size_t oc = size_t(outputChannels);
  const int channels = sound.format.channels;
  // Frames left from a windowed block are the ones that start at sourcePosition, so dropping them
  // loses nothing: they are read again from the sample itself.
  voice.window.clear();
  uint64_t position = voice.sourcePosition;
  uint32_t done = 0;
  while (done < count)
  {
    if (position >= sound.frames)
    {
      if (!Loops(voice) || sound.frames == 0)
        break;
      position = 0;
    }
    const uint32_t n = uint32_t(std::min<uint64_t>(count - done, sound.frames - position));
    // An unheard voice skips the mixing but still moves on, so it is in the right place when it is
    // heard again.
    if (!voice.virtualThisBlock)
    {
      float* o = out + size_t(done) * oc;
      if (sound.format.format == SOUND_FORMAT_PCM16)
      {
        const int16_t* in = reinterpret_cast<const int16_t*>(sound.samples.data()) + position * uint64_t(channels);
        // The conversion to the -1 to 1 range is folded into the gains, which saves a
        // multiplication per sample.
        const float l = gainLeft * (1.0f / 32768.0f), r = gainRight * (1.0f / 32768.0f);
        if (channels == 1)
          for (uint32_t i = 0; i < n; ++i)
          {
            o[i * oc] += float(in[i]) * l;
            o[i * oc + 1] += float(in[i]) * r;
          }
        else
          for (uint32_t i = 0; i < n; ++i)
          {
            o[i * oc] += float(in[2 * i]) * l;
            o[i * oc + 1] += float(in[2 * i + 1]) * r;
          }
      }
      else
      {
        sourceScratch.resize(size_t(n) * size_t(channels));
        ConvertToFloat(sound.samples.data() + position * sound.FrameBytes(), sound.format.format, sourceScratch.size(), sourceScratch.data());
        MixVoiceStereo(sourceScratch.data(), o, n, channels, outputChannels, 0.0, 1.0, gainLeft, gainRight);
      }
    }
    done += n;
    position += n;
  }
  voice.sourcePosition = position;
  // With the window empty, the next frame to pull is the one now playing. Keeping both in step
  // lets MixVoice go back to the window path if the pitch changes.
  voice.pulledFrames = position;
  if (done < count)
    StopVoice(voice); // a sample that does not loop has ended
}

// Everything else: any channel counts, and a channel whose wave data is kept.
void SystemImpl::MixVoiceGeneral(Voice& voice, float* out, uint32_t count, int channels, double step,
                                 float gainLeft, float gainRight)
{
  // Resamples into scratch first, since the wave history needs the signal before panning and the
  // output layouts differ.
  voiceScratch.resize(size_t(count) * size_t(channels));
  const float* w = voice.window.data();
  double position = voice.fraction;
  for (uint32_t i = 0; i < count; ++i, position += step)
  {
    const size_t index = size_t(position);
    const float t = float(position - double(index));
    const float* a = w + index * size_t(channels);
    const float* b = a + channels;
    for (int c = 0; c < channels; ++c)
      voiceScratch[size_t(i) * size_t(channels) + size_t(c)] = a[c] + (b[c] - a[c]) * t;
  }
  // Done before the virtual check, so wave data keeps flowing for a voice that is not heard.
  if (voice.history)
  {
    // What the channel plays: after its volume, before panning.
    const float scale = voice.mute ? 0.0f : voice.volume;
    sourceScratch.resize(voiceScratch.size());
    for (size_t i = 0; i < voiceScratch.size(); ++i)
      sourceScratch[i] = voiceScratch[i] * scale;
    voice.history->Record(sourceScratch.data(), count, channels);
  }
  if (voice.virtualThisBlock)
    return;
  const size_t oc = size_t(outputChannels);
  const float* in = voiceScratch.data();
  // Mono output averages the two gains and the channels: a stereo source with both gains at 1
  // contributes half of each side.
  if (oc == 1)
  {
    const float g = (gainLeft + gainRight) * 0.5f / float(channels);
    for (uint32_t i = 0; i < count; ++i)
      for (int c = 0; c < channels; ++c)
        out[i] += in[size_t(i) * size_t(channels) + size_t(c)] * g;
  }
  else if (channels == 1)
    MixVoiceStereo(in, out, count, 1, outputChannels, 0.0, 1.0, gainLeft, gainRight);
  else
  {
    // Channels past the second have no left or right side, so they take the voice's volume without
    // pan. Those the output lacks are dropped.
    const float gain = voice.mute ? 0.0f : voice.volume;
    for (uint32_t i = 0; i < count; ++i)
    {
      const float* frame = in + size_t(i) * size_t(channels);
      out[i * oc] += frame[0] * gainLeft;
      out[i * oc + 1] += frame[1] * gainRight;
      for (size_t c = 2; c < std::min(size_t(channels), oc); ++c)
        out[i * oc + c] += frame[c] * gain;
    }
  }
}

void SystemImpl::MixVoice(Voice& voice, uint32_t frames)
{
  uint32_t offset = 0;
  // With the clock at 10,240 and 1,024 frames, a start at 10,500 gives an offset of 260. An end at
  // 11,000 then leaves a count of 500, and an end already past leaves 0 and stops the voice.
  if (voice.startClock > clock)
  {
    if (voice.startClock >= clock + frames)
      return; // starts in a later block
    offset = uint32_t(voice.startClock - clock);
  }
  uint32_t count = frames - offset;
  bool endsHere = false;
  if (voice.endClock != 0 && voice.endClock <= clock + frames)
  {
    endsHere = true;
    count = voice.endClock > clock + offset ? uint32_t(voice.endClock - clock - offset) : 0;
  }
  if (voice.sound != nullptr && voice.sound->locked && voice.sound->kind == SoundImpl::kSample)
    return; // being written through Sound::lock on this thread
  float gainLeft = 0.0f, gainRight = 0.0f, pitch = 1.0f;
  Spatialize(voice, &gainLeft, &gainRight, &pitch);
  const int channels = SourceChannels(voice, outputChannels);
  // Source frames per output frame: 44,100 Hz into 48,000 Hz is 0.91875. The sign carries the
  // direction.
  double step = std::clamp(double(voice.frequency) / double(sampleRate) * double(pitch), -kMaxStep, kMaxStep);
  // Backwards, the window holds the source in reverse and is read forwards;
  // a source that cannot turn round holds still.
  if ((step < 0.0) != voice.backward && !TurnVoice(voice, step < 0.0))
    step = 0.0;
  step = std::abs(step);

  // The direct path reads whole frames forwards and records no history, so it requires all of
  // these conditions at once.
  if (step == 1.0 && voice.fraction == 0.0 && !voice.history && !voice.backward && voice.sound != nullptr &&
      voice.sound->kind == SoundImpl::kSample && channels <= 2 && outputChannels >= 2)
  {
    MixSampleDirect(voice, voice.group->buffer.data() + size_t(offset) * size_t(outputChannels), count, gainLeft, gainRight);
    if (endsHere)
      StopVoice(voice);
    return;
  }

  // Fill the window so that every output frame has its two neighbours.
  const size_t need = size_t(std::floor(voice.fraction + double(count) * step)) + 2;
  // Leftover frames from the last block stay at the front, so only the shortfall is pulled. A
  // fraction of 0.5 and 1,024 frames at 0.91875 end at 941.3 and need 943 frames.
  size_t have = voice.window.size() / size_t(channels);
  if (have < need && !voice.sourceEnded)
  {
    voice.window.resize(need * size_t(channels), 0.0f);
    // Taken after the resize, which may move the window's storage.
    float* into = voice.window.data() + have * size_t(channels);
    uint32_t got = voice.backward ? PullSourceBackward(voice, into, uint32_t(need - have)) : PullSource(voice, into, uint32_t(need - have));
    if (voice.handle == nullptr)
      return; // a callback stopped the channel
    if (got < need - have)
      std::fill(voice.window.begin() + long((have + got) * size_t(channels)), voice.window.end(), 0.0f);
    // Set from what really arrived, so the padding isn't mistaken for source frames when the
    // voice's end is decided.
    voice.validFrames = have + got;
    have = need;
  }
  else if (have < need)
    voice.window.resize(need * size_t(channels), 0.0f);
  if (!voice.sourceEnded)
    voice.validFrames = voice.window.size() / size_t(channels);

  // A virtual voice without history skips the mixing but still consumes its frames below.
  if (!voice.virtualThisBlock || voice.history)
  {
    float* out = voice.group->buffer.data() + size_t(offset) * size_t(outputChannels);
    if (voice.history || channels > 2 || outputChannels < 2)
      MixVoiceGeneral(voice, out, count, channels, step, gainLeft, gainRight);
    else if (!voice.virtualThisBlock)
      MixVoiceStereo(voice.window.data(), out, count, channels, outputChannels, voice.fraction, step, gainLeft, gainRight);
  }

  const double end = voice.fraction + double(count) * step;
  // Whole frames leave the window and the remainder carries over, so resampling runs on smoothly
  // across blocks: an end of 941.3 drops 941 frames and keeps 0.3.
  const size_t consumed = size_t(end);
  voice.fraction = end - double(consumed);
  voice.window.erase(voice.window.begin(), voice.window.begin() + long(std::min(consumed, voice.window.size() / size_t(channels)) * size_t(channels)));
  voice.validFrames = voice.validFrames > consumed ? voice.validFrames - consumed : 0;
  const uint64_t length = voice.sound != nullptr ? voice.sound->frames : 0;
  const bool wraps = length != 0 && Loops(voice);
  // For a looping sound of 1,000 frames, consuming 941 from 900 lands on 841 forwards, and from
  // 100 on 159 backwards. Reducing consumed by the length first keeps the unsigned subtraction
  // from wrapping.
  if (!voice.backward)
    voice.sourcePosition = wraps ? (voice.sourcePosition + consumed) % length : voice.sourcePosition + consumed;
  else if (wraps)
    voice.sourcePosition = (voice.sourcePosition + length - consumed % length) % length;
  else
    voice.sourcePosition -= std::min<uint64_t>(consumed, voice.sourcePosition);

  // The end of the source alone isn't enough: frames already pulled must play out first.
  if (endsHere || (voice.sourceEnded && voice.validFrames == 0))
    StopVoice(voice);
}

} // namespace AudioKit
