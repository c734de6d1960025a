// The Ogg Vorbis decoder (libvorbisfile) from memory and through the file
// callbacks, seeded with files from libvorbisenc.
#include "Tests/Fuzz/AudioDecoderFuzz.h"
#include "Tests/Support/AudioFixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const std::vector<std::vector<uint8_t>> seeds = {
    AudioFixtures::EncodeOggVorbis(AudioFixtures::Sine(440.0, 22050, 2000, 1, 0.5f), 1, 22050, 0.0f),
    AudioFixtures::EncodeOggVorbis(AudioFixtures::Sine(440.0, 44100, 3000, 2, 0.5f), 2, 44100, 0.2f),
  };
  return AudioDecoderFuzz::Run(seeds, data, size, AudioKit::SOUND_TYPE_OGGVORBIS);
}
