// Sound creation and the sound's own operations.
#include "Platform/AudioKit/AudioKitInternal.h"

#include <algorithm>
#include <cstring>

namespace AudioKit
{

namespace
{
// The engine's script read array holds 4096 floats: PCM callbacks are never
// asked for more bytes than that at once.
constexpr uint32_t kMaxPCMCallbackBytes = 4096 * 4;

// A format without a fixed sample size or a sound without channels is refused here, since
// CreateUserSound divides by the frame size.
bool UserFormatValid(const CreateSoundExInfo& info)
{
  return BytesPerSample(info.format) != 0 && info.numChannels >= 1 && info.numChannels <= kMaxSoundChannels &&
         info.defaultFrequency >= 1 && info.defaultFrequency <= kMaxSoundRate;
}

Result ReadAllBytes(ByteSource& source, std::vector<uint8_t>* bytes)
{
  uint64_t size = source.Size();
  if (size == 0)
    return ERR_FORMAT;
  // Checked before the buffer is allocated, so a huge claimed size costs no memory.
  if (size > kMaxEncodedBytes)
    return ERR_MEMORY;
  bytes->resize(size_t(size));
  size_t got = 0;
  Result r = source.Read(bytes->data(), bytes->size(), &got);
  // Not ready is passed on as it is, instead of being reported as a bad format.
  if (r == ERR_NOTREADY)
    return r;
  // Other read errors count only when no bytes came. A short read is kept, and the buffer is cut
  // to what arrived.
  if (got == 0)
    return ERR_FORMAT;
  bytes->resize(got);
  return OK;
}

// Frames a compressed sample holds: decoding tells, since the headers only claim.
Result CountFrames(Decoder& decoder, uint64_t* frames)
{
  // The decoded bytes are thrown away; only the count is wanted. The size is still held to the
  // limit for decoded sounds, which also ends a decoder that would go on without end.
  const uint64_t frameBytes = uint64_t(decoder.Format().channels) * uint64_t(BytesPerSample(decoder.Format().format));
  std::vector<uint8_t> scratch(size_t(4096 * frameBytes));
  uint64_t total = 0;
  for (;;)
  {
    uint32_t got = 0;
    Result r = decoder.Read(scratch.data(), 4096, &got);
    // Added before the result is looked at, so frames that arrive together with the end are
    // counted.
    total += got;
    if (total * frameBytes > MaxDecodedBytes())
      return ERR_MEMORY;
    if (r == ERR_NOTREADY)
      return r;
    // Any other result ends the count, errors included: a damaged file is as long as the part that
    // decodes.
    if (r != OK)
      break;
  }
  if (total == 0)
    return ERR_FORMAT;
  *frames = total;
  return decoder.SeekFrame(0);
}

Result CreateUserSound(uint32_t mode, const CreateSoundExInfo& info, SoundImpl& sound)
{
  if (!UserFormatValid(info))
    return ERR_INVALID_PARAM;
  sound.format.type = SOUND_TYPE_USER;
  sound.format.format = info.format;
  sound.format.channels = info.numChannels;
  sound.format.rate = info.defaultFrequency;
  sound.pcmRead = info.pcmReadCallback;
  sound.pcmSetPosition = info.pcmSetPositionCallback;
  const uint32_t frameBytes = sound.FrameBytes();
  // The length is in bytes and a partial last frame is dropped: 1001 bytes of stereo PCM16 make
  // 250 frames.
  sound.frames = info.length / frameBytes;
  // The caller gives the chunk in frames. It is turned into bytes for the cap and back into frames
  // below: by default, stereo PCM16 gets 16384 / 4 = 4096 frames.
  uint32_t chunk = info.decodeBufferSize != 0 ? info.decodeBufferSize * frameBytes : kMaxPCMCallbackBytes;
  chunk = std::min(chunk, kMaxPCMCallbackBytes) / frameBytes;
  // At least one frame, because with zero the read loop below would ask for zero bytes and never
  // advance.
  sound.decodeFrames = std::max<uint32_t>(chunk, 1);
  if (mode & MODE_CREATESTREAM)
  {
    // The callback is a user stream's only source of data. A user sample can do without one and
    // starts as zeros, to be filled by lock or by a recording.
    if (sound.pcmRead == nullptr)
      return ERR_INVALID_PARAM;
    sound.kind = SoundImpl::kUserStream;
    return OK;
  }
  // A user sample is read whole now, on the creating thread.
  if (uint64_t(info.length) > MaxDecodedBytes())
    return ERR_MEMORY;
  sound.kind = SoundImpl::kSample;
  sound.samples.assign(size_t(sound.frames) * frameBytes, 0);
  if (sound.pcmRead != nullptr)
  {
    for (uint64_t done = 0; done < sound.samples.size();)
    {
      // With the default chunk, 40000 bytes of stereo PCM16 are asked for as 16384, 16384 and
      // 7232.
      uint32_t bytes = uint32_t(std::min<uint64_t>(sound.samples.size() - done, uint64_t(sound.decodeFrames) * frameBytes));
      Result r = sound.pcmRead(&sound, sound.samples.data() + done, bytes);
      // An end of file answer does not stop the loop: the remaining chunks are still asked for,
      // and what the callback leaves unwritten stays zero.
      if (r != OK && r != ERR_FILE_EOF)
        return r;
      done += bytes;
    }
  }
  return OK;
}

Result CreateDecodedSound(const void* nameOrData, uint32_t mode, const CreateSoundExInfo& info, SoundImpl& sound)
{
  std::unique_ptr<ByteSource> source;
  Result r = OK;
  // Callbacks win over memory and files, but only when both open and read are given.
  if (info.userOpen != nullptr && info.userRead != nullptr)
    r = MakeCallbackSource(nameOrData, info, &source);
  else if (mode & MODE_OPENMEMORY)
  {
    if (nameOrData == nullptr || info.length == 0)
      return ERR_INVALID_PARAM;
    // A stream reads its memory later: it keeps a copy of its own.
    source = MakeMemorySource(nameOrData, info.length, (mode & MODE_CREATESTREAM) != 0);
  }
  else
    r = MakeFileSource(static_cast<const char*>(nameOrData), info.fileOffset, info.length, &source);
  if (r != OK)
    return r;

  const bool raw = (mode & MODE_OPENRAW) != 0;
  std::unique_ptr<Decoder> decoder;
  if (mode & MODE_CREATESTREAM)
  {
    // The decoder takes over the source and lives on in the sound. The frame count is what the
    // format claims, and zero stands for a length not known, which getLength reports as
    // UINT32_MAX.
    r = OpenDecoder(std::move(source), info.suggestedSoundType, raw, &info, &decoder);
    if (r != OK)
      return r;
    sound.kind = SoundImpl::kStream;
    sound.format = decoder->Format();
    sound.frames = sound.format.frames;
    sound.streamDecoder = std::move(decoder);
    return OK;
  }
  // Tested after the stream mode, so a sound asked for as both becomes a stream.
  if (mode & MODE_CREATECOMPRESSEDSAMPLE)
  {
    r = ReadAllBytes(*source, &sound.encoded);
    if (r != OK)
      return r;
    // This source reads the sound's own encoded bytes in place, so they must not move or be freed
    // while the decoder lives.
    r = OpenDecoder(MakeMemorySource(sound.encoded.data(), sound.encoded.size(), false), info.suggestedSoundType, raw, &info, &decoder);
    if (r != OK)
      return r;
    sound.kind = SoundImpl::kCompressed;
    sound.format = decoder->Format();
    // The sound remembers the type it found, so each channel's reader opens fast.
    if (sound.format.type == SOUND_TYPE_UNKNOWN)
      return ERR_FORMAT;
    if (sound.format.type == SOUND_TYPE_WAV || sound.format.type == SOUND_TYPE_AIFF || sound.format.type == SOUND_TYPE_RAW)
    {
      // PCM saves nothing by staying encoded: it is decoded like any other
      // sample, so its samples can be locked, read and written.
      sound.kind = SoundImpl::kSample;
      r = DecodeAll(*decoder, &sound.samples, &sound.frames);
      // The decoder goes first, since it reads from the encoded bytes that the next line frees.
      decoder.reset();
      // Swapping with an empty vector gives the memory back; clear would keep the capacity, which
      // getMemoryInfo counts.
      std::vector<uint8_t>().swap(sound.encoded);
      return r;
    }
    return CountFrames(*decoder, &sound.frames);
  }
  r = OpenDecoder(std::move(source), info.suggestedSoundType, raw, &info, &decoder);
  if (r != OK)
    return r;
  sound.kind = SoundImpl::kSample;
  sound.format = decoder->Format();
  return DecodeAll(*decoder, &sound.samples, &sound.frames);
}

SoundImpl* Impl(Sound* sound) { return static_cast<SoundImpl*>(sound); }
} // namespace

Result System::createSound(const void* nameOrData, uint32_t mode, const CreateSoundExInfo* exInfo, Sound** sound)
{
  SystemImpl* s = static_cast<SystemImpl*>(this);
  AUDIOKIT_LOCK(s);
  if (sound == nullptr)
    return ERR_INVALID_PARAM;
  *sound = nullptr;
  // The size must match exactly, so a caller that left it unset or was built with another layout
  // is refused before any other field is read.
  if (exInfo != nullptr && exInfo->size != sizeof(CreateSoundExInfo))
    return ERR_INVALID_PARAM;
  if (!s->initialized)
    return ERR_UNINITIALIZED;
  CreateSoundExInfo info = exInfo != nullptr ? *exInfo : CreateSoundExInfo();
  auto created = std::make_unique<SoundImpl>();
  created->system = s;
  // Set before the sound is filled, because a user sample's read callback is already handed this
  // sound and may ask for its user data.
  created->userData = info.userData;
  Result r = (mode & MODE_OPENUSER) ? CreateUserSound(mode, info, *created)
                                    : CreateDecodedSound(nameOrData, mode, info, *created);
  // On failure the half made sound is destroyed here, and the caller's pointer stays null.
  if (r != OK)
    return r;
  // The suggested type serves as a label only when the decoder could not name one.
  if (created->format.type == SOUND_TYPE_UNKNOWN && info.suggestedSoundType != SOUND_TYPE_UNKNOWN)
    created->format.type = info.suggestedSoundType;
  created->mode = mode;
  *sound = created.get();
  s->sounds.push_back(std::move(created));
  return OK;
}

Result Sound::release()
{
  SoundImpl* sound = Impl(this);
  SystemImpl* s = sound->system;
  AUDIOKIT_LOCK(s);
  // Voices and recordings hold plain pointers to the sound, so they are let go before it is
  // destroyed.
  for (auto& voice : s->voices)
    if (voice->sound == sound)
      s->StopVoice(*voice);
  // The recording itself stays listed and its driver keeps running; Deliver drops the blocks until
  // recordStop.
  for (auto& recording : s->recordings)
    if (recording->sound == sound)
      recording->sound = nullptr;
  auto it = std::find_if(s->sounds.begin(), s->sounds.end(), [&](auto& p) { return p.get() == sound; });
  if (it == s->sounds.end())
    return ERR_INVALID_HANDLE;
  s->sounds.erase(it);
  return OK;
}

Result Sound::lock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1, uint32_t* len2)
{
  SoundImpl* sound = Impl(this);
  SystemImpl* s = sound->system;
  if (ptr1 == nullptr || ptr2 == nullptr || len1 == nullptr || len2 == nullptr)
    return ERR_INVALID_PARAM;
  // A unique_lock, because on success the hold must outlast this call: release below gives up the
  // guard without unlocking. The mutex belongs to a thread, so unlock has to be called on the
  // thread that locked.
  std::unique_lock<std::recursive_mutex> guard(s->lock);
  if (sound->kind != SoundImpl::kSample || sound->samples.empty())
    return ERR_UNSUPPORTED;
  // The mutex is recursive and would let the same thread in again, so the flag is what refuses a
  // second lock.
  if (sound->locked)
    return ERR_ALREADYLOCKED;
  const uint32_t size = uint32_t(std::min<size_t>(sound->samples.size(), UINT32_MAX));
  if (offset >= size || length == 0)
    return ERR_INVALID_PARAM;
  *ptr1 = sound->samples.data() + offset;
  *len1 = std::min(length, size - offset);
  // What runs past the end wraps to the start. With 1000 bytes, offset 800 and length 300 give 200
  // and 100. Capping at the offset keeps the parts from overlapping: length 1200 gives 200 and
  // 800.
  const uint32_t rest = std::min(length - *len1, offset);
  *ptr2 = rest > 0 ? sound->samples.data() : nullptr;
  *len2 = rest;
  // The mixer stays away from the samples until unlock.
  sound->locked = true;
  guard.release();
  return OK;
}

Result Sound::unlock(void*, void*, uint32_t, uint32_t)
{
  SoundImpl* sound = Impl(this);
  SystemImpl* s = sound->system;
  AUDIOKIT_LOCK(s);
  if (!sound->locked)
    return ERR_INVALID_PARAM;
  sound->locked = false;
  s->lock.unlock(); // the hold lock() kept
  return OK;
}

Result Sound::getDefaults(float* frequency, int* priority)
{
  SoundImpl* sound = Impl(this);
  AUDIOKIT_LOCK(sound->system);
  Fill(frequency, float(sound->format.rate));
  Fill(priority, 128);
  return OK;
}

Result Sound::getLength(uint32_t* length, uint32_t unit)
{
  SoundImpl* sound = Impl(this);
  AUDIOKIT_LOCK(sound->system);
  if (length == nullptr)
    return ERR_INVALID_PARAM;
  if (sound->frames == 0 && sound->kind != SoundImpl::kSample)
  {
    *length = UINT32_MAX; // a stream whose length only its end tells
    return OK;
  }
  uint64_t value = 0;
  switch (unit)
  {
    // Rounded down to whole milliseconds: 66150 frames at 44100 Hz are 1500. The 64-bit product
    // keeps long sounds from overflowing.
    case TIMEUNIT_MS: value = sound->frames * 1000u / uint64_t(sound->format.rate); break;
    case TIMEUNIT_PCM: value = sound->frames; break;
    case TIMEUNIT_PCMBYTES: value = sound->frames * sound->FrameBytes(); break;
    case TIMEUNIT_RAWBYTES:
      // Only a compressed sound has a raw size of its own; for the others it is the decoded size.
      value = sound->kind == SoundImpl::kCompressed ? sound->encoded.size() : sound->frames * sound->FrameBytes();
      break;
    default: return ERR_INVALID_PARAM;
  }
  *length = uint32_t(std::min<uint64_t>(value, UINT32_MAX));
  return OK;
}

Result Sound::getFormat(SoundType* type, SoundFormat* format, int* channels, int* bits)
{
  SoundImpl* sound = Impl(this);
  AUDIOKIT_LOCK(sound->system);
  Fill(type, sound->format.type);
  Fill(format, sound->format.format);
  Fill(channels, sound->format.channels);
  Fill(bits, BytesPerSample(sound->format.format) * 8);
  return OK;
}

Result Sound::setMode(uint32_t mode)
{
  SoundImpl* sound = Impl(this);
  AUDIOKIT_LOCK(sound->system);
  // Only the loop and 2D/3D bits change after creation.
  constexpr uint32_t kChangeable = MODE_LOOP_OFF | MODE_LOOP_NORMAL | MODE_LOOP_BIDI | MODE_2D | MODE_3D | MODE_3D_CUSTOMROLLOFF;
  uint32_t kept = sound->mode & ~kChangeable;
  uint32_t changed = mode & kChangeable;
  // A group of bits that the caller leaves out keeps its old value. MODE_3D on a looped 2D sound
  // makes it 3D and still looped. The custom rolloff bit has no such fallback and is lost unless
  // passed again.
  if ((changed & (MODE_LOOP_OFF | MODE_LOOP_NORMAL | MODE_LOOP_BIDI)) == 0)
    changed |= sound->mode & (MODE_LOOP_OFF | MODE_LOOP_NORMAL | MODE_LOOP_BIDI);
  if ((changed & (MODE_2D | MODE_3D)) == 0)
    changed |= sound->mode & (MODE_2D | MODE_3D);
  sound->mode = kept | changed;
  return OK;
}

Result Sound::getMode(uint32_t* mode)
{
  SoundImpl* sound = Impl(this);
  AUDIOKIT_LOCK(sound->system);
  return Answer(mode, sound->mode);
}

Result Sound::setUserData(void* userData)
{
  SoundImpl* sound = Impl(this);
  AUDIOKIT_LOCK(sound->system);
  sound->userData = userData;
  return OK;
}

Result Sound::getUserData(void** userData)
{
  SoundImpl* sound = Impl(this);
  AUDIOKIT_LOCK(sound->system);
  return Answer(userData, sound->userData);
}

Result Sound::getMemoryInfo(uint32_t* memoryUsed)
{
  SoundImpl* sound = Impl(this);
  AUDIOKIT_LOCK(sound->system);
  if (memoryUsed == nullptr)
    return ERR_INVALID_PARAM;
  // Capacity, not size, since that is the memory the vectors really hold.
  uint64_t bytes = sizeof(SoundImpl) + sound->samples.capacity() + sound->encoded.capacity();
  *memoryUsed = uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));
  return OK;
}

} // namespace AudioKit
