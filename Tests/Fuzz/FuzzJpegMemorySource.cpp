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
#include <utility>
#include <vector>
#include "Tests/Support/FuzzSeedEdits.h"
#include "Tests/Support/JpegTestCodec.h"

namespace
{

const std::vector<std::vector<uint8_t>>& Seeds()
{
  static const std::vector<std::vector<uint8_t>> seeds = [] {
    std::vector<std::vector<uint8_t>> out;
    for (jpegtest::Fixture& fixture : jpegtest::Fixtures())
      out.push_back(std::move(fixture.bytes));
    return out;
  }();
  return seeds;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  const std::vector<uint8_t> bytes = SeededFuzzInput(Seeds(), data, size);
  const jpegtest::DecodeResult result = jpegtest::Decode(bytes.data(), bytes.size(), size_t(1) << 20);
  if (result.completed &&
      result.pixels.size() != size_t(result.width) * size_t(result.height) * size_t(result.components))
    abort();
  return 0;
}
