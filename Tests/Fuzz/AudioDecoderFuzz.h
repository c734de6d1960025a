#pragma once
// One decoder's two entries under the fuzzer: the input (a seed edited by the
// input, see FuzzSeedEdits.h) is opened from memory and through the file
// callbacks, each as a decompressed sample, a compressed sample and a
// stream; whatever opens is played for a few blocks on a render-to-memory
// output. The callbacks hand the bytes out in pieces whose size the input
// picks and answer "not ready" once before the last piece. Decoded sounds are
// capped small, so one input stays fast.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "Platform/AudioKit/AudioDecoders.h"
#include "Platform/AudioKit/AudioKit.h"
#include "Platform/AudioKit/RenderToMemoryOutput.h"
#include "Tests/Support/FuzzSeedEdits.h"

namespace AudioDecoderFuzz
{

struct Feed
{
  const std::vector<uint8_t>* bytes = nullptr;
  size_t piece = 1;
  size_t position = 0;
  bool stalled = false;
};

inline AudioKit::Result Open(const void* name, int, uint32_t* size, void** handle, void** userData)
{
  Feed* feed = static_cast<Feed*>(const_cast<void*>(name));
  feed->position = 0;
  *size = uint32_t(feed->bytes->size());
  *handle = feed;
  *userData = nullptr;
  return AudioKit::OK;
}
inline AudioKit::Result Close(void*, void*)
{
  return AudioKit::OK;
}
inline AudioKit::Result Read(void* handle, void* buffer, uint32_t wanted, uint32_t* read, void*)
{
  Feed* feed = static_cast<Feed*>(handle);
  const size_t left = feed->bytes->size() - std::min(feed->position, feed->bytes->size());
  if (!feed->stalled && left > 0 && left <= feed->piece)
  {
    feed->stalled = true;
    *read = 0;
    return AudioKit::ERR_NOTREADY;
  }
  const size_t n = std::min({size_t(wanted), feed->piece, left});
  std::memcpy(buffer, feed->bytes->data() + feed->position, n);
  feed->position += n;
  *read = uint32_t(n);
  return n < wanted ? AudioKit::ERR_FILE_EOF : AudioKit::OK;
}
inline AudioKit::Result Seek(void* handle, uint32_t position, void*)
{
  Feed* feed = static_cast<Feed*>(handle);
  if (position > feed->bytes->size())
    return AudioKit::ERR_FILE_COULDNOTSEEK;
  feed->position = position;
  return AudioKit::OK;
}

struct Shared
{
  AudioKit::RenderToMemoryOutput output;
  AudioKit::System* system = nullptr;
  Shared()
  {
    AudioKit::SetMaxDecodedBytes(256 << 10);
    AudioKit::System_Create(&system, {&output});
    system->init(100, 0, nullptr);
  }
};

inline Shared& TheShared()
{
  static Shared shared;
  return shared;
}

// Plays from the start and from the middle, looping, for a few blocks.
inline void PlayAndRelease(AudioKit::Sound* sound)
{
  Shared& shared = TheShared();
  AudioKit::Channel* channel = nullptr;
  if (shared.system->playSound(-1, sound, false, &channel) == AudioKit::OK)
  {
    channel->setMode(AudioKit::MODE_LOOP_NORMAL);
    shared.output.renderFrames(1500);
    uint32_t length = 0;
    if (sound->getLength(&length, AudioKit::TIMEUNIT_PCM) == AudioKit::OK && length != UINT32_MAX)
      channel->setPosition(length / 2, AudioKit::TIMEUNIT_PCM);
    shared.output.renderFrames(1500);
  }
  sound->release();
}

// Runs the input through both entries with `type` as the suggested type
// (and, with `raw`, as raw PCM whose layout the input's second byte picks).
inline int Run(const std::vector<std::vector<uint8_t>>& seeds, const uint8_t* data, size_t size,
               AudioKit::SoundType type, bool raw = false)
{
  if (size < 2)
    return 0;
  const std::vector<uint8_t> bytes = SeededFuzzInput(seeds, data + 1, size - 1);
  if (bytes.empty())
    return 0;
  AudioKit::System* system = TheShared().system;
  AudioKit::CreateSoundExInfo info;
  info.size = sizeof info;
  info.length = uint32_t(bytes.size());
  info.suggestedSoundType = type;
  uint32_t rawMode = 0;
  if (raw && (data[0] & 0x80))
  {
    rawMode = AudioKit::MODE_OPENRAW;
    info.format = AudioKit::SoundFormat(1 + data[0] % 5);
    info.numChannels = 1 + (data[0] >> 3) % 3;
    info.defaultFrequency = 8000 + 1000 * (data[0] & 7);
  }
  for (uint32_t mode : {uint32_t(AudioKit::MODE_CREATESAMPLE), uint32_t(AudioKit::MODE_CREATECOMPRESSEDSAMPLE),
                        uint32_t(AudioKit::MODE_CREATESTREAM)})
  {
    AudioKit::Sound* sound = nullptr;
    if (system->createSound(bytes.data(), AudioKit::MODE_OPENMEMORY | rawMode | mode, &info, &sound) == AudioKit::OK)
      PlayAndRelease(sound);
    Feed feed{&bytes, size_t(1) << (data[0] % 14)};
    AudioKit::CreateSoundExInfo callbacks = info;
    callbacks.userOpen = &Open;
    callbacks.userClose = &Close;
    callbacks.userRead = &Read;
    callbacks.userSeek = &Seek;
    for (int attempt = 0; attempt < 2; ++attempt) // a "not ready" open is asked again
      if (system->createSound(&feed, rawMode | mode, &callbacks, &sound) == AudioKit::OK)
      {
        PlayAndRelease(sound);
        break;
      }
  }
  return 0;
}

} // namespace AudioDecoderFuzz
