/*
 * Turns a clip's stored, streamed or script-made audio into a kit sound, hands out channels that
 * play it, and converts its samples to and from floats. Transfer leaves either encoded bytes in
 * m_AudioData or a path and range in a streamed image; LoadSound then opens a sound with the flags
 * of CalculateMode and the details of BuildExtendedInfo, and ReadSoundInfo takes the opened
 * sound's properties back into the clip. Streams that play side by side are held in m_StreamPool,
 * which then owns the sounds. Script clips are filled through callbacks that find their clip by
 * the sound's user data. Records of older versions are brought to the current form while they are
 * read.
 */
#include "Runtime/Audio/AudioClip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Audio/MovieAudioFeed.h"

namespace
{
// Shared by all clips. Each pointer is tested before its call, so a callback that is not set is
// skipped.
AudioClipScriptCallbacks g_ScriptCallbacks;

// The kit's sound types that a compressed sample can hold; the others stream.
bool KeepsCompressedSample(int type)
{
  switch (type)
  {
  case 2: case 9: case 10: case 12: case 13: case 17: case 20: case 21: case 22:
    return true;
  default:
    return false;
  }
}

// Low byte first whatever the host's byte order: 0x1234 goes out as 34 12. Bits above the low 16
// are dropped.
void PutLE16(std::vector<uint8_t>& out, uint32_t v)
{
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void PutLE32(std::vector<uint8_t>& out, uint32_t v)
{
  PutLE16(out, v & 0xFFFF);
  PutLE16(out, v >> 16);
}
// Copies exactly four characters without a terminating zero, so the tag must have at least four.
void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// The bounds must fit int32_t themselves. NaN is handled first because clamp would let it through
// and its cast to an integer is undefined. With 16-bit bounds 40000.7 gives 32767, and -3.9 gives
// -3.
int32_t ClampToInt(double value, double low, double high)
{
  if (std::isnan(value))
    return 0;
  // Truncation toward zero, within the format's range: 1.0 as 16-bit is
  // 32767, not a wrapped -32768.
  return int32_t(std::clamp(std::trunc(value), low, high));
}
} // namespace

void SetAudioClipScriptCallbacks(const AudioClipScriptCallbacks& callbacks)
{
  g_ScriptCallbacks = callbacks;
}

// Expects the extension without its dot: "WAV" matches, ".wav" is unknown.
int AudioTypeFromExtension(std::string_view extension)
{
  std::string lower(extension);
  // The character goes in as unsigned because tolower is undefined for negative values other than
  // EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (lower == "ogg") return AudioKit::SOUND_TYPE_OGGVORBIS;
  if (lower == "wav") return AudioKit::SOUND_TYPE_WAV;
  if (lower == "it") return AudioKit::SOUND_TYPE_IT;
  if (lower == "xm") return AudioKit::SOUND_TYPE_XM;
  if (lower == "s3m") return AudioKit::SOUND_TYPE_S3M;
  if (lower == "mod") return AudioKit::SOUND_TYPE_MOD;
  return AudioKit::SOUND_TYPE_UNKNOWN;
}

// Builds the 44 bytes that precede PCM samples in a WAV file; the caller appends exactly byteCount
// bytes of samples after them.
std::vector<uint8_t> BuildWavHeader(int frequency, uint32_t byteCount, int channels, int bits)
{
  std::vector<uint8_t> header;
  header.reserve(44);
  PutTag(header, "RIFF");
  // The RIFF size counts what follows its own 8 bytes: the other 36 header bytes and the samples,
  // so 1000 bytes of samples give 1036.
  PutLE32(header, byteCount + 36);
  PutTag(header, "WAVE");
  PutTag(header, "fmt ");
  PutLE32(header, 16);
  PutLE16(header, 1);
  PutLE16(header, uint32_t(channels));
  PutLE32(header, uint32_t(frequency));
  // Bytes per second, then bytes per frame: 44100 Hz, 2 channels and 16 bits give 176400 and 4.
  PutLE32(header, uint32_t(frequency) * uint32_t(channels) * uint32_t(bits) / 8);
  PutLE16(header, uint32_t(channels) * uint32_t(bits) / 8);
  PutLE16(header, uint32_t(bits));
  PutTag(header, "data");
  PutLE32(header, byteCount);
  return header;
}

// Reads the channel count from the identification header in the first Ogg page, and falls back to
// 2 when the bytes do not look like one. Byte 39 is the last one read, hence the minimum of 40.
int ReadOggVorbisChannels(const uint8_t* b, size_t size)
{
  if (b == nullptr || size < 40)
    return 2;
  // The page must be marked as the first of its stream (2), and neither as a continuation (1) nor
  // as the last (4).
  const bool plainFirstPage = (b[5] & 2) != 0 && (b[5] & (1 | 4)) == 0;
  if (memcmp(b, "OggS", 4) != 0 || b[4] != 0 || !plainFirstPage || b[28] != 1 || memcmp(b + 29, "vorbis", 6) != 0)
    return 2;
  // With one segment in the page the packet starts at byte 28, which puts the count at 39. It can
  // be 0 in a damaged file; ConvertLegacySamples refuses that.
  return b[39];
}

// Maps integer samples to -1 up to just below 1. The count is in single samples, not frames, and
// the caller provides room for that many on both sides. An unknown format returns false with
// nothing written.
bool ConvertSamplesToFloat(int format, const uint8_t* from, float* to, size_t count)
{
  switch (format)
  {
  case AudioKit::SOUND_FORMAT_PCM8:
    // 8-bit samples are signed here: 0x80 is -128 and becomes -1.0.
    for (size_t i = 0; i < count; ++i)
      to[i] = float(int8_t(from[i])) * 0.0078125f;
    return true;
  case AudioKit::SOUND_FORMAT_PCM16:
    for (size_t i = 0; i < count; ++i)
    {
      int16_t v;
      // Copied out bytewise, since the source need not be aligned for a 16-bit read.
      memcpy(&v, from + 2 * i, 2);
      to[i] = float(v) * (1.0f / 32768.0f);
    }
    return true;
  case AudioKit::SOUND_FORMAT_PCM24:
    for (size_t i = 0; i < count; ++i)
    {
      const uint8_t* p = from + 3 * i;
      // The three bytes fill the top of the word and the shift back down extends the sign: FF FF
      // FF becomes 0xFFFFFF00, then -1.
      const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
      to[i] = float(v) * (1.0f / 8388608.0f);
    }
    return true;
  case AudioKit::SOUND_FORMAT_PCM32:
    // The positive factor both ways, so a 32-bit clip reads back with its sign.
    for (size_t i = 0; i < count; ++i)
    {
      int32_t v;
      memcpy(&v, from + 4 * i, 4);
      to[i] = float(double(v) / 2147483648.0);
    }
    return true;
  case AudioKit::SOUND_FORMAT_PCMFLOAT:
    memcpy(to, from, count * sizeof(float));
    return true;
  default:
    return false;
  }
}

// The reverse of ConvertSamplesToFloat with the same factors. Integer formats clamp, so 1.0 in 8
// bits is stored as 127 and reads back as 0.9921875; fractions are cut, not rounded.
bool ConvertSamplesFromFloat(int format, const float* from, uint8_t* to, size_t count)
{
  switch (format)
  {
  case AudioKit::SOUND_FORMAT_PCM8:
    for (size_t i = 0; i < count; ++i)
      to[i] = uint8_t(int8_t(ClampToInt(double(from[i]) * 128.0, -128.0, 127.0)));
    return true;
  case AudioKit::SOUND_FORMAT_PCM16:
    for (size_t i = 0; i < count; ++i)
    {
      const int16_t v = int16_t(ClampToInt(double(from[i]) * 32768.0, -32768.0, 32767.0));
      memcpy(to + 2 * i, &v, 2);
    }
    return true;
  case AudioKit::SOUND_FORMAT_PCM24:
    for (size_t i = 0; i < count; ++i)
    {
      // The low three bytes of the two's complement value are the 24-bit sample: -1 is written as
      // FF FF FF.
      const uint32_t v = uint32_t(ClampToInt(double(from[i]) * 8388608.0, -8388608.0, 8388607.0));
      to[3 * i] = uint8_t(v);
      to[3 * i + 1] = uint8_t(v >> 8);
      to[3 * i + 2] = uint8_t(v >> 16);
    }
    return true;
  case AudioKit::SOUND_FORMAT_PCM32:
    for (size_t i = 0; i < count; ++i)
    {
      // Double holds the bound 2147483647 exactly. In float it would round up to 2147483648, which
      // does not fit the integer.
      const int32_t v = ClampToInt(double(from[i]) * 2147483648.0, -2147483648.0, 2147483647.0);
      memcpy(to + 4 * i, &v, 4);
    }
    return true;
  case AudioKit::SOUND_FORMAT_PCMFLOAT:
    // Floats are copied unclamped: 1.5 stays 1.5.
    memcpy(to, from, count * sizeof(float));
    return true;
  default:
    return false;
  }
}

// --- The clip -------------------------------------------------------------------

AudioClip::AudioClip(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

// The sound's user data can point at this clip, so the sound must be gone before the clip's memory
// is.
AudioClip::~AudioClip()
{
  ReleaseSound();
  DetachStreamSources();
}

void AudioClip::ThreadAwake()
{
  LoadSound();
}

void AudioClip::PostLoad(PostLoadMode mode)
{
  Super::PostLoad(mode);
  // A clip read on the loading thread made its sound there already.
  if ((int32_t(mode) & 2) == 0)
    LoadSound();
}

// The first source that applies decides: stream source, script clip, streamed resource, then bytes
// in memory. Only the last case looks at m_Stream, where 1 keeps the sample compressed if its type
// can be held that way and streams it otherwise.
uint32_t AudioClip::CalculateMode() const
{
  uint32_t mode = AudioKit::MODE_LOOP_NORMAL | AudioKit::MODE_SOFTWARE | AudioKit::MODE_MPEGSEARCH |
                  AudioKit::MODE_3D_CUSTOMROLLOFF | (m_3D ? AudioKit::MODE_3D : AudioKit::MODE_2D);
  if (m_StreamSource)
    return mode | AudioKit::MODE_CREATESTREAM;
  if (m_ScriptClip)
    return mode | AudioKit::MODE_OPENUSER | (m_ScriptStream ? uint32_t(AudioKit::MODE_CREATESTREAM) : 0u);
  if (!m_StreamedResourcePath.empty())
    return mode | AudioKit::MODE_CREATESTREAM;
  mode |= AudioKit::MODE_OPENMEMORY;
  if (m_Stream == 1)
    mode |= KeepsCompressedSample(m_Type) ? AudioKit::MODE_CREATECOMPRESSEDSAMPLE : AudioKit::MODE_CREATESTREAM;
  return mode;
}

AudioKit::CreateSoundExInfo AudioClip::BuildExtendedInfo() const
{
  AudioKit::CreateSoundExInfo info;
  info.size = sizeof(info);
  // The byte count of the encoded data; the script and streamed cases below replace it.
  info.length = uint32_t(m_AudioData.size());
  info.numChannels = m_Channels;
  info.defaultFrequency = m_Frequency;
  info.format = AudioKit::SoundFormat(m_Format);
  info.suggestedSoundType = AudioKit::SoundType(m_Type);
  // This pointer is how PCMRead and PCMSetPosition get from the sound back to the clip.
  info.userData = const_cast<AudioClip*>(this);
  if (m_ScriptClip)
  {
    // Bytes of float samples: 2 channels of 44100 frames give 352800. Computed in 64 bits and
    // capped, because the field holds only 32 and a wrapped product would announce a far shorter
    // sound.
    info.length = uint32_t(std::min<uint64_t>(uint64_t(m_Channels) * m_ScriptSampleCount * 4, UINT32_MAX));
    info.pcmReadCallback = &PCMRead;
    info.pcmSetPositionCallback = &PCMSetPosition;
  }
  else if (!m_StreamedResourcePath.empty())
  {
    info.length = m_StreamedResourceSize;
    info.fileOffset = m_StreamedResourceOffset;
  }
  return info;
}

// Returns a new sound that the caller must keep for release, or null without a manager or without
// data. For a sample in memory the call also empties m_AudioData, so another sound needs the bytes
// read again, as Reload does.
AudioKit::Sound* AudioClip::CreateFMODSound()
{
  AudioManager* manager = GetAudioManagerPtr();
  if (manager == nullptr)
    return nullptr;
  if (m_Movie != nullptr || m_Download != nullptr)
    return CreateStreamSourceSound(*manager);
  const uint32_t mode = CalculateMode();
  const AudioKit::CreateSoundExInfo info = BuildExtendedInfo();
  if (m_ScriptClip)
    return manager->CreateFMODSound(GetName(), mode, &info);
  if (!m_StreamedResourcePath.empty())
    return manager->CreateFMODSound(m_StreamedResourcePath.c_str(), mode, &info);
  if (m_AudioData.empty())
    return nullptr;
  AudioKit::Sound* sound = manager->CreateFMODSound(m_AudioData.data(), mode, &info);
  // The kit holds its own copy or decoded sample: the encoded bytes go.
  if ((mode & AudioKit::MODE_CREATESTREAM) == 0)
  {
    // Swapped rather than cleared, so the buffer itself is freed with the local array. A stream
    // keeps its bytes: the kit goes on reading from them, and CreateChannel opens further sounds
    // on them.
    dynamic_array<uint8_t> none(kMemAudioData);
    m_AudioData.swap(none);
  }
  return sound;
}

// Drops the old sound first, so a failed load leaves the clip with none.
bool AudioClip::LoadSound()
{
  ReleaseSound();
  m_Sound = CreateFMODSound();
  if (m_Sound == nullptr)
    return false;
  m_OpenState = 0;
  // The first sound enters the pool with no channel, ready for the first playback. From here the
  // pool owns it and m_Sound merely points at it. Progressive clips stay out because CreateChannel
  // opens their sound anew each time.
  if (IsStreaming() && !m_UseHardware && !m_Progressive)
    m_StreamPool.push_back({m_Sound, nullptr});
  ReadSoundInfo();
  return true;
}

// Needs a sound in m_Sound. A type or format already set is kept and only 0 is filled in, while
// channels, bits, frequency and the 3D flag follow the opened sound. The format can therefore
// disagree with the bits, which LockSamples checks.
void AudioClip::ReadSoundInfo()
{
  AudioKit::SoundType type = AudioKit::SOUND_TYPE_UNKNOWN;
  AudioKit::SoundFormat format = AudioKit::SOUND_FORMAT_NONE;
  int channels = 0;
  int bits = 0;
  if (m_Sound->getFormat(&type, &format, &channels, &bits) == AudioKit::OK)
  {
    if (m_Type == 0)
      m_Type = type;
    if (m_Format == 0)
      m_Format = format;
    m_Channels = channels;
    m_BitsPerSample = bits;
  }
  float frequency = 0.0f;
  if (m_Sound->getDefaults(&frequency, nullptr) == AudioKit::OK)
    m_Frequency = int(frequency);
  uint32_t mode = 0;
  if (m_Sound->getMode(&mode) == AudioKit::OK)
    m_3D = (mode & AudioKit::MODE_3D) != 0;
}

// Sounds are released through the pool or through m_Sound, never both: LoadSound puts m_Sound
// itself in the pool, and releasing it again would free one sound twice. Afterwards both are
// empty, so a second call does nothing.
void AudioClip::ReleaseSound()
{
  if (m_StreamPool.empty())
  {
    if (m_Sound != nullptr)
      m_Sound->release();
  }
  else
  {
    for (StreamEntry& entry : m_StreamPool)
    {
      if (entry.channel != nullptr)
        entry.channel->stop();
      if (entry.sound != nullptr)
        entry.sound->release();
    }
    m_StreamPool.clear();
  }
  m_Sound = nullptr;
}

// A sample plays its one sound on as many channels as asked; streams need a sound for each
// playback. Returns null when there is no manager or no sound to play.
AudioKit::Channel* AudioClip::CreateChannel(void*)
{
  AudioManager* manager = GetAudioManagerPtr();
  if (manager == nullptr)
    return nullptr;
  AudioKit::Channel* channel = nullptr;
  if (!IsStreaming())
    channel = m_Sound != nullptr ? manager->PlaySound(m_Sound, true) : nullptr;
  else if (m_Progressive)
  {
    // The sound is opened again from its source, which ends an earlier playback of this clip.
    ReleaseSound();
    m_Sound = CreateFMODSound();
    channel = m_Sound != nullptr ? manager->PlaySound(m_Sound, true) : nullptr;
  }
  else
  {
    // A stream is heard once at a time: each concurrent playback has a
    // sound of its own, and a sound whose playback ended is used again.
    StreamEntry* free = nullptr;
    // A paused channel counts as busy, or its sound would be taken from under it. A failed query
    // counts as not busy. With the first entry playing and the second finished, the second is
    // reused; with both busy, a third is added.
    for (StreamEntry& entry : m_StreamPool)
    {
      bool playing = false;
      bool paused = false;
      const bool busy = entry.channel != nullptr &&
                        ((entry.channel->isPlaying(&playing) == AudioKit::OK && playing) ||
                         (entry.channel->getPaused(&paused) == AudioKit::OK && paused));
      if (!busy)
      {
        free = &entry;
        break;
      }
    }
    if (free != nullptr)
    {
      channel = manager->PlaySound(free->sound, true);
      free->channel = channel;
    }
    else if (AudioKit::Sound* sound = CreateFMODSound())
    {
      channel = manager->PlaySound(sound, true);
      m_StreamPool.push_back({sound, channel});
    }
  }
  // The channel follows the clip's present 2D or 3D choice, whatever mode its sound was opened
  // with.
  if (channel != nullptr)
    channel->setMode(m_3D ? AudioKit::MODE_3D : AudioKit::MODE_2D);
  return channel;
}

// Goes to disk only when no source is left in memory, the state in which CreateFMODSound leaves a
// clip after handing a sample to the kit.
void AudioClip::Reload()
{
  if (m_AudioData.empty() && m_StreamedResourcePath.empty() && !m_ScriptClip)
  {
    if (PersistentManager* manager = GetPersistentManagerPtr())
      manager->ReloadFromDisk(this);
  }
  LoadSound();
}

// Counts frames, not single samples: one second of stereo at 44100 Hz is 44100. LockSamples uses
// it as its limit.
uint32_t AudioClip::GetSampleCount() const
{
  if (m_Movie != nullptr)
    return MovieFrames();
  uint32_t frames = 0;
  if (m_Sound == nullptr || m_Sound->getLength(&frames, AudioKit::TIMEUNIT_PCM) != AudioKit::OK)
    return 0;
  return frames;
}

float AudioClip::GetLength() const
{
  if (m_Movie != nullptr)
    return m_Movie->GetMovieDuration();
  uint32_t ms = 0;
  if (m_Sound == nullptr || m_Sound->getLength(&ms, AudioKit::TIMEUNIT_MS) != AudioKit::OK)
    return 0.0f;
  return float(ms) / 1000.0f;
}

// Which memory counts depends on the load type: the encoded bytes, the kit's share, or both. For
// m_Stream 2 the answer is the system's stream buffer setting, the same for each such clip.
size_t AudioClip::GetRuntimeMemorySize() const
{
  uint32_t kit = 0;
  if (m_Sound != nullptr)
    m_Sound->getMemoryInfo(&kit);
  if (m_Stream == 1 && (m_Type == 9 || m_Type == 22))
    return m_AudioData.capacity();
  if (m_Stream == 1 && m_Type == AudioKit::SOUND_TYPE_OGGVORBIS)
    return kit + m_AudioData.capacity();
  if (m_Stream == 2)
  {
    uint32_t size = 0;
    uint32_t unit = 0;
    AudioManager* manager = GetAudioManagerPtr();
    if (manager != nullptr && manager->GetFMODSystem() != nullptr)
      manager->GetFMODSystem()->getStreamBufferSize(&size, &unit);
    return size;
  }
  return kit;
}

// --- Samples ----------------------------------------------------------------------

bool AudioClip::LockSamples(bool writing, uint32_t frames, uint32_t offsetFrames, SampleLock& lock)
{
  // On success the lock holds one or two regions of the sound's buffer, and the caller must unlock
  // them. On false nothing is locked. Streams are refused since they have no whole decoded buffer.
  if (IsStreaming())
  {
    ErrorStringObject(writing ? "Cannot set data on streamed sample" : "Cannot get data from streamed sample", GetInstanceID());
    return false;
  }
  if (m_Sound == nullptr)
    return false;
  const uint32_t total = GetSampleCount();
  // Too long a request is cut, not refused: 1000 frames for a clip of 800 warn about 200 when
  // writing, and 800 are processed.
  if (frames > total)
  {
    const LabeledString message =
      writing ? FormatString("Data too long to fit the audioclip: %s. %i sample(s) discarded", GetName(), int(frames - total))
              : FormatString("Data longer than the AudioClip: %s. %i sample(s) copied", GetName(), int(total));
    WarningStringObject(message.c_str(), GetInstanceID());
    frames = total;
  }
  // The stored format is kept over the decoded one, and a damaged file can
  // name one whose samples are wider than the sound's: the conversions would
  // then run past the sound's buffer.
  const int formatBytes = AudioKit::BytesPerSample(AudioKit::SoundFormat(m_Format));
  // A float format (4 bytes) over a 16-bit sound (2 bytes) is refused here. A format of width 0
  // passes and is left to the conversion, which reports what it cannot handle.
  if (formatBytes != 0 && formatBytes != m_BitsPerSample / 8)
  {
    ErrorStringObject("Conversion from this format NOT supported", GetInstanceID());
    return false;
  }
  // For 16-bit stereo a frame is 4 bytes, so 100 frames from frame 50 are 400 bytes at offset 200.
  // A negative channel count becomes 0 instead of a huge unsigned number.
  const uint64_t bytesPerFrame = uint64_t(m_BitsPerSample / 8) * uint64_t(std::max(m_Channels, 0));
  const uint64_t offset = uint64_t(offsetFrames) * bytesPerFrame;
  lock.wanted = uint64_t(frames) * bytesPerFrame;
  // Also guarantees callers at least one byte per sample, by which they divide.
  if (bytesPerFrame == 0 || lock.wanted == 0)
    return false;
  // The kit takes 32-bit positions; larger ones fail here, as the casts would drop their high bits
  // and lock the wrong place.
  AudioKit::Result result = offset > UINT32_MAX || lock.wanted > UINT32_MAX
                              ? AudioKit::ERR_INVALID_PARAM
                              : m_Sound->lock(uint32_t(offset), uint32_t(lock.wanted), &lock.ptr1, &lock.ptr2, &lock.len1, &lock.len2);
  if (result != AudioKit::OK)
  {
    ErrorStringObject(GetFMODErrorString(result), GetInstanceID());
    return false;
  }
  return true;
}

// Reads frames times channels floats from the array, fewer when LockSamples cuts the request.
void AudioClip::SetData(const float* samples, uint32_t frames, uint32_t offsetFrames)
{
  SampleLock lock;
  if (!LockSamples(true, frames, offsetFrames, lock))
    return;
  // Each region takes its own share of the floats, the second continuing
  // at the sound's start.
  const uint32_t bytesPerSample = uint32_t(m_BitsPerSample / 8);
  // Writing 100 frames of 16-bit stereo at frame 950 of 1000 gives two regions of 200 bytes:
  // floats 0 to 99 go to the end of the sound, 100 to 199 to its start.
  const size_t first = lock.len1 / bytesPerSample;
  ConvertSamplesFromFloat(m_Format, samples, static_cast<uint8_t*>(lock.ptr1), first);
  if (lock.ptr2 != nullptr)
    ConvertSamplesFromFloat(m_Format, samples + first, static_cast<uint8_t*>(lock.ptr2), lock.len2 / bytesPerSample);
  m_Sound->unlock(lock.ptr1, lock.ptr2, lock.len1, lock.len2);
}

// Fills the array from the given frame on. If the clip is shorter than the request, the floats
// beyond its length are left untouched.
void AudioClip::GetData(float* samples, uint32_t frames, uint32_t offsetFrames)
{
  SampleLock lock;
  if (!LockSamples(false, frames, offsetFrames, lock))
    return;
  const uint32_t bytesPerSample = uint32_t(m_BitsPerSample / 8);
  // More bytes locked than asked for would overrun the caller's array, so nothing is copied then.
  if (uint64_t(lock.len1) + lock.len2 > lock.wanted)
    WarningStringObject(FormatString("Array can not hold the number of samples (%d)",
                                     int(uint64_t(lock.len1) + lock.len2 - lock.wanted)).c_str(), GetInstanceID());
  else
  {
    const size_t first = lock.len1 / bytesPerSample;
    bool converted = ConvertSamplesToFloat(m_Format, static_cast<const uint8_t*>(lock.ptr1), samples, first);
    if (converted && lock.ptr2 != nullptr)
      ConvertSamplesToFloat(m_Format, static_cast<const uint8_t*>(lock.ptr2), samples + first, lock.len2 / bytesPerSample);
    if (!converted)
      ErrorStringObject("Conversion from this format NOT supported", GetInstanceID());
  }
  // Reached after a refused copy or conversion too: each successful lock needs its unlock, with
  // the same pointers and lengths.
  m_Sound->unlock(lock.ptr1, lock.ptr2, lock.len1, lock.len2);
}

// --- Script clips -----------------------------------------------------------------

bool AudioClip::CreateUserSound(const char* name, uint32_t lengthFrames, int channels, int frequency, bool threeD,
                                bool stream)
{
  ReleaseSound();
  m_AudioData.clear();
  m_StreamedResourcePath.clear();
  m_ScriptSampleCount = lengthFrames;
  m_ScriptStream = stream;
  m_Frequency = frequency;
  m_ScriptClip = true;
  m_Channels = channels;
  m_3D = threeD;
  // Script samples are floats of 4 bytes; BuildExtendedInfo and PCMRead count on that size.
  m_Format = AudioKit::SOUND_FORMAT_PCMFLOAT;
  m_BitsPerSample = 32;
  SetName(name);
  // Comes before the sound is made. The kit can call PCMRead while it creates a user sound, so the
  // fields that describe the clip are already set above.
  if (g_ScriptCallbacks.clipCreated != nullptr)
    g_ScriptCallbacks.clipCreated();
  m_Sound = CreateFMODSound();
  if (m_Sound != nullptr)
  {
    m_OpenState = 0;
    if (stream)
      m_StreamPool.push_back({m_Sound, nullptr});
  }
  // A script's clip outlives the level that made it, as its callbacks do.
  DontDestroyOnLoadIfPlaying(this);
  return true;
}

// Takes over a sound made elsewhere: the clip releases it later, and the caller must not. Null
// leaves the clip without a sound.
void AudioClip::InitWithSound(AudioKit::Sound* sound)
{
  ReleaseSound();
  m_Sound = sound;
  if (sound == nullptr)
    return;
  m_OpenState = 0;
  ReadSoundInfo();
  sound->setUserData(this);
}

// Called by the kit for more samples. The count passed on covers all channels together: 4096 bytes
// are 1024 floats, or 512 frames of stereo. Without a clip or a reader the buffer is left as it
// came.
AudioKit::Result AudioClip::PCMRead(AudioKit::Sound* sound, void* data, uint32_t byteLength)
{
  void* user = nullptr;
  if (sound->getUserData(&user) != AudioKit::OK || user == nullptr || g_ScriptCallbacks.read == nullptr)
    return AudioKit::OK;
  AudioClip& clip = *static_cast<AudioClip*>(user);
  g_ScriptCallbacks.read(clip, static_cast<float*>(data), byteLength / 4);
  return AudioKit::OK;
}

AudioKit::Result AudioClip::PCMSetPosition(AudioKit::Sound* sound, int, uint32_t position, uint32_t)
{
  void* user = nullptr;
  if (sound->getUserData(&user) == AudioKit::OK && user != nullptr && g_ScriptCallbacks.setPosition != nullptr)
    g_ScriptCallbacks.setPosition(*static_cast<AudioClip*>(user), position);
  return AudioKit::OK;
}

// Copies the bytes and sets the fields first, since LoadSound chooses the mode from them. A type
// or format of 0 is filled in from the opened sound.
bool AudioClip::InitFromData(const uint8_t* bytes, uint32_t byteCount, bool threeD, bool useHardware, int loadType,
                             bool streamSource, int type, int format)
{
  m_AudioData.assign(bytes, bytes + byteCount);
  m_3D = threeD;
  m_UseHardware = useHardware;
  m_Stream = loadType;
  m_StreamSource = streamSource;
  m_Type = type;
  m_Format = format;
  return LoadSound();
}

// --- Stored form ------------------------------------------------------------------

void AudioClip::ConvertLegacySamples(int legacyIndex, bool swapped)
{
  // Both tables are indexed by the old format number, which the caller has checked to be 0 to 5.
  // m_AudioData and m_Frequency must be set already.
  static const int kFormats[6] = {0, 1, 2, 1, 2, 2};
  static const int kTypes[6] = {0, 16, 16, 16, 16, 14};
  m_Format = kFormats[legacyIndex];
  m_Type = kTypes[legacyIndex];
  m_Channels = legacyIndex == 1 || legacyIndex == 2 ? 1 : 2;
  if (legacyIndex == 5)
    m_Channels = ReadOggVorbisChannels(m_AudioData.data(), m_AudioData.size());
  // Zero channels can only come from an Ogg header. The clip is emptied entirely, so no sound is
  // made from it.
  if (m_Channels == 0 || m_Frequency <= 0)
  {
    ErrorStringObject(FormatString("AudioClip '%s' stores %d channel(s) at %d Hz: it is refused.", GetName(), m_Channels,
                                   m_Frequency).c_str(), GetInstanceID());
    m_AudioData.clear();
    m_Format = m_Type = m_Channels = m_Frequency = 0;
    return;
  }
  // Nothing in the old record is read for this flag, so mono clips become 3D and the others 2D.
  m_3D = m_Channels == 1;
  // WAV samples are little-endian, so 16-bit ones from a record of the other byte order are
  // swapped in pairs; an odd last byte stays. Ogg data is a byte stream and has no such order.
  if (swapped && m_Type != AudioKit::SOUND_TYPE_OGGVORBIS && m_Format == AudioKit::SOUND_FORMAT_PCM16)
    for (size_t i = 0; i + 1 < m_AudioData.size(); i += 2)
      std::swap(m_AudioData[i], m_AudioData[i + 1]);
  if (legacyIndex == 5)
    return;
  // The WAV header declares 16 bits: 8-bit samples are widened to match.
  std::vector<uint8_t> samples;
  if (m_Format == AudioKit::SOUND_FORMAT_PCM8)
  {
    samples.reserve(m_AudioData.size() * 2);
    // Times 256 keeps sign and loudness: 0x80 is -128 and becomes -32768, stored as 00 80.
    for (uint8_t b : m_AudioData)
      PutLE16(samples, uint16_t(int16_t(int8_t(b)) * 256));
  }
  else
    samples.assign(m_AudioData.begin(), m_AudioData.end());
  // Built after the widening, because the header must state the final byte count.
  std::vector<uint8_t> wav = BuildWavHeader(m_Frequency, uint32_t(samples.size()), m_Channels, 16);
  wav.insert(wav.end(), samples.begin(), samples.end());
  m_AudioData.assign(wav.data(), wav.data() + wav.size());
  m_Format = AudioKit::SOUND_FORMAT_PCM16;
  m_Type = AudioKit::SOUND_TYPE_WAV;
  m_BitsPerSample = 16;
}

// Reads the oldest records, raw samples beside their description, and leaves either a clip in the
// current form or an emptied one.
template<class TransferFunction>
void AudioClip::TransferLegacyRaw(TransferFunction& transfer)
{
  int32_t legacyIndex = 0;
  transfer.Transfer(legacyIndex, "m_Format");
  int32_t frequency = 0;
  transfer.Transfer(frequency, "m_Frequency");
  transfer.Transfer(frequency, "m_Freq");
  uint32_t size = 0;
  transfer.Transfer(size, "m_Size");
  uint32_t stored = 0;
  transfer.TransferTypeless(&stored, "audio data");
  // The stored byte count comes first, so the array has its full size before the bytes are read
  // into it.
  m_AudioData.resize_uninitialized(stored);
  transfer.TransferTypelessData(stored, m_AudioData.data());
  bool decompressOnLoad = true;
  transfer.Transfer(decompressOnLoad, "m_DecompressOnLoad");
  m_Stream = decompressOnLoad ? 0 : 1;
  m_Frequency = frequency;
  // A size above the stored count would expose bytes that were never read. A smaller one trims the
  // array: 1000 of 1024 drops the last 24.
  if (legacyIndex < 0 || legacyIndex > 5 || size > stored)
  {
    ErrorStringObject(FormatString("AudioClip '%s' stores format %d with %u bytes of %u: it is refused.", GetName(),
                                   legacyIndex, stored, size).c_str(), GetInstanceID());
    m_AudioData.clear();
    m_Format = m_Type = 0;
    return;
  }
  m_AudioData.resize_uninitialized(size);
  ConvertLegacySamples(legacyIndex, transfer.ConvertEndianess());
}

// Versions up to 2 hold raw samples; version 3 holds encoded bytes with a decompress flag in place
// of m_Stream; later ones use the layout at the end. The old layouts are handled only by a reader
// that can meet them, and each returns early.
template<class TransferFunction>
void AudioClip::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(4);
  if constexpr (TransferFunction::IsSafeRead())
  {
    if (transfer.StoredVersionAtMost(2))
    {
      TransferLegacyRaw(transfer);
      return;
    }
    if (transfer.StoredVersionIs(3))
    {
      transfer.TransferWithTypeString(m_Format, "m_Format", "SInt32");
      transfer.TransferWithTypeString(m_Type, "m_Type", "SInt32");
      transfer.Transfer(m_3D, "m_3D");
      transfer.Transfer(m_AudioData, "m_AudioData");
      bool decompressOnLoad = true;
      transfer.Transfer(decompressOnLoad, "m_DecompressOnLoad");
      m_Stream = decompressOnLoad ? 0 : 1;
      return;
    }
  }
  transfer.TransferWithTypeString(m_Format, "m_Format", "SInt32", 0x10);
  transfer.TransferWithTypeString(m_Type, "m_Type", "SInt32", 0x10);
  transfer.Transfer(m_3D, "m_3D", 0x10);
  transfer.Transfer(m_UseHardware, "m_UseHardware", 0x10);
  transfer.Align();
  // Must be read before the audio data, because its value decides which form that data has.
  transfer.Transfer(m_Stream, "m_Stream", 0x10);
  if constexpr (requires { transfer.GetStreamedResourceInfo(std::declval<StreamedResourceInfo&>()); })
  {
    ResourceImage* image = transfer.GetResourceImage(kResourceImageStreamed);
    // Without a streamed image a clip with m_Stream 2 falls through and reads an ordinary array.
    if (m_Stream == 2 && image != nullptr)
    {
      // The bytes stay in the streamed image: two words (size, offset) in
      // place of the array.
      transfer.SetPendingResourceImage(kResourceImageStreamed);
      StreamedResourceInfo info{};
      transfer.GetStreamedResourceInfo(info);
      transfer.SetPendingResourceImage(kNoResourceImage);
      // Both sources are cleared before the range check, so a refused range leaves nothing to open
      // and no path from an earlier read.
      m_AudioData.clear();
      m_StreamedResourcePath.clear();
      if (!image->ContainsRange(info.offset, info.size) || info.size == 0)
      {
        ErrorStringObject(FormatString("AudioClip '%s': its streamed data (offset %zu, %zu bytes) lies outside '%s'.",
                                       GetName(), info.offset, info.size, image->GetPath().c_str()).c_str(),
                          GetInstanceID());
        return;
      }
      m_StreamedResourceOffset = uint32_t(info.offset);
      m_StreamedResourceSize = uint32_t(info.size);
      // CreateFMODSound opens the image by this path, and BuildExtendedInfo limits it to the
      // offset and size above.
      m_StreamedResourcePath = image->GetPath();
      return;
    }
  }
  transfer.Transfer(m_AudioData, "m_AudioData");
  transfer.Align();
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AudioClip)
