#pragma once
// Sounds made in code for the audio kit's tests, fuzz seeds and benchmarks:
// sines, files written through libsndfile (WAV, AIFF, MP3) and libvorbisenc
// (Ogg Vorbis), and a minimal four-channel MOD laid out byte by byte.

#include <cstdint>
#include <vector>

namespace AudioFixtures
{

// frames × channels interleaved samples of a sine, the same in every channel.
std::vector<float> Sine(double frequency, int rate, int frames, int channels, float amplitude);

// A whole file in libsndfile's `format` (major | subtype), or empty on failure.
std::vector<uint8_t> EncodeWithSndfile(int format, const std::vector<float>& samples, int channels, int rate);

// An Ogg Vorbis file at the given quality (0 to 1).
std::vector<uint8_t> EncodeOggVorbis(const std::vector<float>& samples, int channels, int rate, float quality = 0.4f);

// A 4-channel ProTracker MOD: one 8-bit sample, one pattern of 64 rows that
// plays it once at row 0, at speed 6 and tempo 125 (64 rows × 6 ticks ×
// 20 ms = 7.68 s).
std::vector<uint8_t> MinimalMod();
constexpr double kMinimalModSeconds = 7.68;

} // namespace AudioFixtures
