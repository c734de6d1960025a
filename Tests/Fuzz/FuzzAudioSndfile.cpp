// The libsndfile decoder (WAV, AIFF and raw PCM) from memory and through the
// file callbacks, seeded with WAV and AIFF files in several sample formats;
// the input's first byte also asks for raw PCM of a layout it picks.
#include <sndfile.h>
#include "Tests/Fuzz/AudioDecoderFuzz.h"
#include "Tests/Support/AudioFixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const std::vector<std::vector<uint8_t>> seeds = [] {
    const std::vector<float> mono = AudioFixtures::Sine(440.0, 8000, 200, 1, 0.5f);
    const std::vector<float> stereo = AudioFixtures::Sine(440.0, 8000, 200, 2, 0.5f);
    return std::vector<std::vector<uint8_t>>{
      AudioFixtures::EncodeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_U8, mono, 1, 8000),
      AudioFixtures::EncodeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, stereo, 2, 8000),
      AudioFixtures::EncodeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_24, mono, 1, 8000),
      AudioFixtures::EncodeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_FLOAT, stereo, 2, 8000),
      AudioFixtures::EncodeWithSndfile(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, mono, 1, 8000),
    };
  }();
  const bool aiff = size > 1 && (data[1] & 1) != 0;
  return AudioDecoderFuzz::Run(seeds, data, size, aiff ? AudioKit::SOUND_TYPE_AIFF : AudioKit::SOUND_TYPE_WAV, true);
}
