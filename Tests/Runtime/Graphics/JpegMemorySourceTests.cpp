#include "Runtime/Graphics/JpegMemorySource.h"
#include "Tests/Support/JpegTestCodec.h"

#include <gtest/gtest.h>
#include <jerror.h>

#include <cstdlib>
#include <vector>

namespace
{

using jpegtest::Fixture;

// The middle of the first scan's entropy-coded data: past the first
// start-of-scan segment, before the next marker (0xFF not followed by 0).
size_t MiddleOfFirstScan(const std::vector<uint8_t>& jpeg)
{
  for (size_t i = 2; i + 3 < jpeg.size();)
  {
    const size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
    if (jpeg[i + 1] != 0xda)
    {
      i += 2 + length;
      continue;
    }
    const size_t start = i + 2 + length;
    size_t end = start;
    while (end + 1 < jpeg.size() && !(jpeg[end] == 0xff && jpeg[end + 1] != 0))
      ++end;
    return start + (end - start) / 2;
  }
  return 0;
}

TEST(JpegMemorySource, DecodesWholeImagesWithoutWarnings)
{
  for (const Fixture& f : jpegtest::Fixtures())
  {
    const jpegtest::DecodeResult r = jpegtest::Decode(f.bytes.data(), f.bytes.size());
    ASSERT_TRUE(r.completed) << f.name;
    EXPECT_EQ(r.eofWarnings, 0) << f.name;
    EXPECT_EQ(r.width, 24);
    EXPECT_EQ(r.height, 16);
    const std::vector<uint8_t> expected = jpegtest::Gradient(24, 16, f.components);
    ASSERT_EQ(r.pixels.size(), expected.size());
    // Lossy: the mean error stays small.
    double error = 0;
    for (size_t i = 0; i < expected.size(); ++i)
      error += std::abs(int(r.pixels[i]) - int(expected[i]));
    EXPECT_LT(error / double(expected.size()), 6.0) << f.name;
  }
}

TEST(JpegMemorySource, TruncatedDataEndsTheImageWithOneWarning)
{
  for (const Fixture& f : jpegtest::Fixtures())
  {
    const size_t middle = MiddleOfFirstScan(f.bytes);
    ASSERT_GT(middle, 0u) << f.name;
    const std::vector<uint8_t> cut(f.bytes.begin(), f.bytes.begin() + long(middle));
    const jpegtest::DecodeResult r = jpegtest::Decode(cut.data(), cut.size());
    EXPECT_TRUE(r.completed) << f.name;
    EXPECT_FALSE(r.fatal) << f.name;
    EXPECT_EQ(r.eofWarnings, 1) << f.name;
  }
}

TEST(JpegMemorySource, AnOverLongSkipWarnsForEveryMarkerItConsumes)
{
  // Start of image, then an APP1 segment claiming 16 bytes with 4 present:
  // the 14-byte skip eats the 4 bytes and five supplied markers (10 bytes),
  // warning for each; the next read takes a sixth marker and ends the header.
  const std::vector<uint8_t> bytes = {0xff, 0xd8, 0xff, 0xe1, 0x00, 0x10, 1, 2, 3, 4};
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  struct Count
  {
    static void Emit(j_common_ptr c, int level)
    {
      if (level == -1 && c->err->msg_code == JWRN_JPEG_EOF)
        ++c->err->num_warnings;
    }
  };
  errors.emit_message = &Count::Emit;
  jpeg_create_decompress(&cinfo);
  SetupJpegMemorySource(&cinfo, bytes.data(), bytes.size());
  EXPECT_EQ(jpeg_read_header(&cinfo, FALSE), JPEG_HEADER_TABLES_ONLY);
  EXPECT_EQ(errors.num_warnings, 6);
  jpeg_destroy_decompress(&cinfo);
}

TEST(JpegMemorySource, SecondSetUpReusesTheRecord)
{
  const std::vector<Fixture> fixtures = jpegtest::Fixtures();
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  SetupJpegMemorySource(&cinfo, fixtures[0].bytes.data(), fixtures[0].bytes.size());
  jpeg_source_mgr* const first = cinfo.src;
  ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
  jpeg_abort_decompress(&cinfo);
  SetupJpegMemorySource(&cinfo, fixtures[1].bytes.data(), fixtures[1].bytes.size());
  EXPECT_EQ(cinfo.src, first);
  ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
  EXPECT_EQ(cinfo.num_components, 3);
  jpeg_destroy_decompress(&cinfo);
}

TEST(JpegMemorySource, EveryCutOfEveryFixtureStaysInsideItsBuffer)
{
  // Each prefix sits in a block of exactly its size, so AddressSanitizer
  // reports a read past it; every cut either decodes or fails through libjpeg.
  for (const Fixture& f : jpegtest::Fixtures())
  {
    for (size_t size = 0; size < f.bytes.size(); ++size)
    {
      std::vector<uint8_t> cut(f.bytes.begin(), f.bytes.begin() + long(size));
      const jpegtest::DecodeResult r = jpegtest::Decode(cut.data(), cut.size());
      ASSERT_TRUE(r.completed || r.fatal) << f.name << " cut at " << size;
      if (r.completed)
      {
        ASSERT_GE(r.eofWarnings, 1) << f.name << " cut at " << size;
      }
    }
  }
}

} // namespace
