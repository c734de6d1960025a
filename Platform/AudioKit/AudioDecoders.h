#pragma once
// Byte sources and decoders behind the kit's sounds. A byte source reads
// outside bytes (memory, a file region, the engine's file callbacks); a
// decoder turns them into PCM frames in the sound's sample format.
//
// What the decoders refuse, each with a result code and nothing allocated
// from the claim: data too short or malformed for its format (ERR_FORMAT),
// zero or more than kMaxSoundChannels channels, a rate of 0 or above
// kMaxSoundRate, a WAV or AIFF data chunk that declares more bytes than the
// file holds (ERR_FILE_BAD), and a decoded size above the cap (ERR_MEMORY).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>
#include "Platform/AudioKit/AudioKit.h"

namespace AudioKit
{

constexpr int kMaxSoundChannels = 16;
constexpr int kMaxSoundRate = 384000;
// The largest decompressed sample (bytes) and the largest encoded file a
// module or a callback stream is read into memory for.
constexpr uint64_t kDefaultMaxDecodedBytes = 128ull << 20;
constexpr uint64_t kMaxEncodedBytes = 64ull << 20;

// The cap in force; fuzz targets lower it so that a bounded run stays fast.
uint64_t MaxDecodedBytes();
void SetMaxDecodedBytes(uint64_t bytes);

class ByteSource
{
public:
  virtual ~ByteSource() = default;
  // OK with *got == wanted, ERR_FILE_EOF with fewer, ERR_NOTREADY when the
  // rest cannot be had yet (*got says what did come; ask again later), or
  // another failure.
  virtual Result Read(void* buffer, size_t wanted, size_t* got) = 0;
  virtual Result Seek(uint64_t position) = 0;
  virtual uint64_t Tell() const = 0;
  virtual uint64_t Size() const = 0;
};

// A view of memory the caller keeps alive, or a copy owned by the source.
std::unique_ptr<ByteSource> MakeMemorySource(const void* data, size_t size, bool copy);
// A region of a file: [offset, offset + length), length 0 meaning to the end.
Result MakeFileSource(const char* path, uint64_t offset, uint64_t length, std::unique_ptr<ByteSource>* source);
// The engine's file callbacks (open answered 54 means not ready yet).
Result MakeCallbackSource(const void* name, const CreateSoundExInfo& info, std::unique_ptr<ByteSource>* source);

struct DecodedFormat
{
  SoundType type = SOUND_TYPE_UNKNOWN;
  SoundFormat format = SOUND_FORMAT_PCM16;
  int channels = 0;
  int rate = 0;
  // Frames the data holds, 0 when only decoding tells.
  uint64_t frames = 0;
};

class Decoder
{
public:
  virtual ~Decoder() = default;
  const DecodedFormat& Format() const { return m_Format; }
  // Decodes up to `frames` frames in the format's sample layout: OK,
  // ERR_FILE_EOF (at the end, *got may be short), ERR_NOTREADY (the source
  // has nothing yet), or a failure.
  virtual Result Read(void* buffer, uint32_t frames, uint32_t* got) = 0;
  virtual Result SeekFrame(uint64_t frame) = 0;

protected:
  DecodedFormat m_Format;
};

// Picks the decoder by the suggested type, else by the data's first bytes.
// Raw data needs the format, channels and rate of `info`.
Result OpenDecoder(std::unique_ptr<ByteSource> source, SoundType suggested, bool raw,
                   const CreateSoundExInfo* info, std::unique_ptr<Decoder>* decoder);

// Decodes a whole sound into memory in its sample layout, refusing one whose
// size would pass the cap before it is allocated.
Result DecodeAll(Decoder& decoder, std::vector<uint8_t>* samples, uint64_t* frames);

// Converts `samples` samples of a sample layout to floats.
void ConvertToFloat(const void* source, SoundFormat format, size_t samples, float* out);

} // namespace AudioKit
