#pragma once
// JPEG fixtures for tests and the fuzz target: an encoder over libjpeg's
// compressor (grey or RGB, baseline or progressive) and a decoder over the
// engine's in-memory source. libjpeg's default error handler ends the process,
// so the decoder's handler returns by longjmp and counts warnings instead.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jpegtest
{

// Encodes width × height pixels of `components` (1 grey, 3 RGB, 4 CMYK) bytes each.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& pixels, int width, int height, int components,
                            bool progressive, int quality = 90);

// The file with its frame header (SOF0-SOF2) claiming width × height instead:
// a tiny file that promises a huge image.
std::vector<uint8_t> WithClaimedSize(std::vector<uint8_t> bytes, uint16_t width, uint16_t height);

// Grey or RGB gradient pixels with a little structure, for fixtures.
std::vector<uint8_t> Gradient(int width, int height, int components);

// The fixtures: 24 × 16 gradients, grey, RGB and progressive RGB.
struct Fixture
{
  const char* name;
  int components;
  std::vector<uint8_t> bytes;
};
std::vector<Fixture> Fixtures();

struct DecodeResult
{
  bool headerRead = false;  // jpeg_read_header found an image
  bool completed = false;   // decoding ran to jpeg_finish_decompress
  bool fatal = false;       // libjpeg reported a fatal error (longjmp taken)
  int eofWarnings = 0;      // JWRN_JPEG_EOF warnings issued
  uint64_t headerPixels = 0; // what the header claims, decoded or not
  uint32_t headerWidth = 0;
  uint32_t headerHeight = 0;
  int width = 0;
  int height = 0;
  int components = 0;
  std::vector<uint8_t> pixels;
};

// Decodes through SetupJpegMemorySource. Images with more than `maxPixels`
// pixels stop after the header (the fuzz target bounds its work with it).
DecodeResult Decode(const uint8_t* data, size_t size, size_t maxPixels = size_t(1) << 22);

} // namespace jpegtest
