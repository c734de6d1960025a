// Decodes JPEG bytes through the in-memory source, with an error handler that
// leaves a fatal decode by longjmp. The first input byte picks a fixture made
// by libjpeg's compressor (grey, RGB, progressive), whose bytes the rest of the
// input overwrites at chosen offsets and may cut short, or takes the rest of
// the input as the JPEG itself. The bytes sit in a block of exactly their
// size, so a read past them is a sanitizer report. Images larger than a
// megapixel stop after the header to bound each run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "Tests/Support/JpegTestCodec.h"

namespace
{

const std::vector<std::vector<uint8_t>>& Seeds()
{
  static const std::vector<std::vector<uint8_t>> seeds = [] {
    return std::vector<std::vector<uint8_t>>{
        jpegtest::Encode(jpegtest::Gradient(24, 16, 1), 24, 16, 1, false),
        jpegtest::Encode(jpegtest::Gradient(24, 16, 3), 24, 16, 3, false),
        jpegtest::Encode(jpegtest::Gradient(24, 16, 3), 24, 16, 3, true),
    };
  }();
  return seeds;
}

std::vector<uint8_t> MakeInput(const uint8_t* data, size_t size)
{
  const std::vector<std::vector<uint8_t>>& seeds = Seeds();
  const size_t pick = data[0] % (seeds.size() + 1);
  if (pick == seeds.size())
    return std::vector<uint8_t>(data + 1, data + size);
  std::vector<uint8_t> bytes = seeds[pick];
  // Edits of three bytes: a 16-bit offset and the value written there; a
  // final odd byte cuts the JPEG to that fraction of its length.
  size_t at = 1;
  for (; at + 3 <= size; at += 3)
    bytes[(size_t(data[at]) | size_t(data[at + 1]) << 8) % bytes.size()] = data[at + 2];
  if (at < size)
    bytes.resize(bytes.size() * data[at] / 255);
  return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  const std::vector<uint8_t> bytes = MakeInput(data, size);
  const jpegtest::DecodeResult result = jpegtest::Decode(bytes.data(), bytes.size(), size_t(1) << 20);
  if (result.completed &&
      result.pixels.size() != size_t(result.width) * size_t(result.height) * size_t(result.components))
    abort();
  return 0;
}
