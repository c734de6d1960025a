// The tracker-module decoder (libopenmpt: MOD, S3M, XM, IT) from memory and
// through the file callbacks, seeded with the hand-laid MOD.
#include "Tests/Fuzz/AudioDecoderFuzz.h"
#include "Tests/Support/AudioFixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const std::vector<std::vector<uint8_t>> seeds = {AudioFixtures::MinimalMod()};
  static const AudioKit::SoundType types[] = {AudioKit::SOUND_TYPE_MOD, AudioKit::SOUND_TYPE_S3M, AudioKit::SOUND_TYPE_XM,
                                              AudioKit::SOUND_TYPE_IT, AudioKit::SOUND_TYPE_UNKNOWN};
  const AudioKit::SoundType type = size > 1 ? types[data[1] % 5] : AudioKit::SOUND_TYPE_MOD;
  return AudioDecoderFuzz::Run(seeds, data, size, type);
}
