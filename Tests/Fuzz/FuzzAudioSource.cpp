// Reads an audio source from raw bytes (streamed reader native or
// byte-swapped, or the safe reader against today's tree or that of version 1
// or 2, in either byte order), clamps it as loading does, and evaluates its
// rolloff in every mode and its curves at distances the input picks. Every
// distance, key and count comes from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Support/FuzzReaders.h"
#include "Tests/Support/HeapBlockCache.h"
#include "Tests/Support/StoredAudioSource.h"
#include "Tests/Support/StreamBytes.h"

namespace
{
volatile float g_Sink;

TypeTree StoredTree(int32_t version)
{
  StoredAudioSource stored;
  stored.version = version;
  return TypeTreeOf(stored);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  RegisterBuiltinSafeReadConversions();
  static AudioSource* const kTreeSource = new AudioSource(kMemDefault, kCreateObjectDefault);
  static const TypeTree kTrees[3] = {TypeTreeOf(*kTreeSource), StoredTree(1), StoredTree(2)};
  uint8_t mode = 0;
  size_t blockSize = 0;
  if (!TakeReaderHeader(data, size, mode, blockSize) || size < sizeof(float))
    return 0;
  float distance = 0.0f;
  std::memcpy(&distance, data, sizeof(distance));
  data += sizeof(distance);
  size -= sizeof(distance);
  AudioSource source(kMemDefault, kCreateObjectDefault);
  HeapBlockCache blocks(data, size, blockSize);
  const bool swapped = (mode & 4) != 0;
  ReadForFuzzing(source, blocks.Reader(), size, swapped, (mode & 8) != 0 ? &kTrees[(mode & 3) % 3] : nullptr);
  source.CheckConsistency();
  for (int32_t rolloff = 0; rolloff < 4; ++rolloff)
  {
    source.m_RolloffMode = rolloff;
    const float gain = source.GetRolloff(distance);
    if (!(gain >= 0.0f && gain <= 1.0f))
      __builtin_trap();
    g_Sink = gain;
  }
  source.CurvesChanged();
  g_Sink = source.GetPanLevel() + source.GetSpread();
  g_Sink = source.GetPanLevelCustomCurve().EvaluateWithoutCache(distance);
  return 0;
}
