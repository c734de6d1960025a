// Reads an audio clip of any stored version from raw bytes (streamed reader
// native or byte-swapped, or the safe reader against today's tree or that of
// version 1, 2 or 3, in either byte order), or wraps the input as the
// samples or encoded file of a well-formed clip, then makes the clip's sound
// on a sound system without output and reads and writes its samples. Every
// count, size, format and channel number comes from the input.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "Platform/AudioKit/RenderToMemoryOutput.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Support/FuzzReaders.h"
#include "Tests/Support/FuzzSoundSystem.h"
#include "Tests/Support/HeapBlockCache.h"
#include "Tests/Support/StoredLegacyAudioClip.h"
#include "Tests/Support/StreamBytes.h"

namespace
{
volatile float g_Sink;

TypeTree LegacyTree(int32_t version)
{
  StoredLegacyAudioClip stored;
  stored.version = version;
  return TypeTreeOf(stored);
}

AudioManager& SoundSystem()
{
  static AudioKit::RenderToMemoryOutput output(0);
  static AudioManager* manager = StartFuzzSoundSystem(output);
  return *manager;
}

void UseClip(AudioClip& clip, uint8_t mode)
{
  if (!clip.LoadSound())
    return;
  const uint32_t frames = std::min<uint32_t>(clip.GetSampleCount(), 2048);
  const int channels = clip.GetChannelCount();
  if (frames > 0 && channels > 0 && channels <= 64)
  {
    std::vector<float> samples(size_t(frames) * channels);
    const uint32_t offset = mode & 0x20 ? frames / 2 : 0;
    clip.GetData(samples.data(), frames, offset);
    clip.SetData(samples.data(), frames, offset);
    g_Sink = samples[0];
  }
  g_Sink = clip.GetLength();
  if (AudioKit::Channel* channel = clip.CreateChannel())
    channel->stop();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  RegisterBuiltinSafeReadConversions();
  SoundSystem();
  static AudioClip* const kTreeSource = new AudioClip(kMemDefault, kCreateObjectDefault);
  static const TypeTree kTrees[4] = {TypeTreeOf(*kTreeSource), LegacyTree(1), LegacyTree(2), LegacyTree(3)};
  if (size < 3)
    return 0;
  const uint8_t mode = data[0];
  const uint8_t shape = data[1];
  data += 2;
  size -= 2;
  AudioClip clip(kMemDefault, kCreateObjectDefault);
  if ((mode & 0x80) != 0)
  {
    // The input is the clip's payload: raw samples of a legacy index, or an
    // encoded file of a type and load type.
    StoredLegacyAudioClip stored;
    stored.version = 1 + (shape & 3);
    stored.format = stored.version < 3 ? (shape >> 2) % 6 : 1 + (shape >> 2) % 5;
    stored.type = stored.version < 3 ? 0 : (shape >> 4 & 1 ? 14 : 20);
    stored.frequency = 8000 + 1000 * (shape >> 5);
    stored.audioData.assign(data, data + size);
    stored.size = uint32_t(size);
    stored.decompressOnLoad = (mode & 1) != 0;
    const std::vector<uint8_t> bytes = WriteStreamBytes(stored);
    const TypeTree tree = TypeTreeOf(stored);
    HeapBlockCache blocks(bytes.data(), bytes.size(), 4096);
    ReadForFuzzing(clip, blocks.Reader(), bytes.size(), false, &tree);
  }
  else
  {
    HeapBlockCache blocks(data, size, 4 * (1 + shape % 8));
    const bool swapped = (mode & 4) != 0;
    const int choice = mode & 3;
    ReadForFuzzing(clip, blocks.Reader(), size, swapped, (mode & 8) != 0 ? &kTrees[choice] : nullptr);
  }
  UseClip(clip, mode);
  return 0;
}
