// The MPEG audio decoder (libmpg123) from memory and through the file
// callbacks, seeded with MP3 files written by libsndfile.
#include <sndfile.h>
#include "Tests/Fuzz/AudioDecoderFuzz.h"
#include "Tests/Support/AudioFixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const std::vector<std::vector<uint8_t>> seeds = {
    AudioFixtures::EncodeWithSndfile(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                                     AudioFixtures::Sine(440.0, 22050, 3000, 1, 0.5f), 1, 22050),
    AudioFixtures::EncodeWithSndfile(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                                     AudioFixtures::Sine(440.0, 44100, 3000, 2, 0.5f), 2, 44100),
  };
  return AudioDecoderFuzz::Run(seeds, data, size, AudioKit::SOUND_TYPE_MPEG);
}
