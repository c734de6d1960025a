// The upload steps the desktop devices share: the format decision and the
// RGBM decoding of levels on their way up.
#include <gtest/gtest.h>
#include <vector>
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureUploadUtils.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/TextureFormat.h"

namespace
{
class TextureUploadUtils : public testing::Test
{
protected:
  void SetUp() override { m_Caps = GetGraphicsCaps(); }
  void TearDown() override { GetGraphicsCaps() = m_Caps; }

private:
  GraphicsCaps m_Caps;
};

TEST_F(TextureUploadUtils, UploadFormatDecisions)
{
  struct Case
  {
    int32_t format, usage, colorSpace;
    bool s3tc;
    int32_t units;
    bool compressed, decompress;
    int32_t usageAfter;
  };
  const Case cases[] = {
    {kTexFormatDXT1, 0, 0, true, 4, true, false, 0},
    {kTexFormatDXT1, 0, 0, false, 4, true, true, 0},
    {kTexFormatDXT5, 0, 2, true, 4, true, true, 0},
    {kTexFormatDXT5, 0, 1, true, 4, true, false, 0},
    {kTexFormatDXT5, 2, 0, true, 2, true, true, 2},   // RGBM the device cannot decode itself
    {kTexFormatDXT5, 2, 0, true, 4, true, false, 0},  // ... and one that can
    {kTexFormatDXT5, 1, 0, true, 2, true, false, 0},  // other usages are dropped
    {kTexFormatRGBA32, 2, 0, true, 2, false, false, 2},
    {kTexFormatRGBA32, 0, 2, false, 4, false, false, 0},
    {kTexFormatPVRTC_RGB4, 0, 0, true, 4, false, true, 0},
    {kTexFormatTiledFormat13, 0, 0, true, 4, false, true, 0},
    {kTexFormatCompressedFormat39, 0, 0, true, 4, false, true, 0},
  };
  GetGraphicsCaps().decodesRGBMInFixedFunction = true;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " usage " << c.usage << " space " << c.colorSpace
                                    << " s3tc " << c.s3tc << " units " << c.units);
    GetGraphicsCaps().hasS3TCCompression = c.s3tc;
    GetGraphicsCaps().maxTexUnits = c.units;
    int32_t usage = c.usage;
    bool compressed = !c.compressed, decompress = !c.decompress;
    DecideTextureUploadFormat(c.format, usage, c.colorSpace, compressed, decompress);
    EXPECT_EQ(c.compressed, compressed);
    EXPECT_EQ(c.decompress, decompress);
    EXPECT_EQ(c.usageAfter, usage);
  }
}

// RGBM: each colour channel times alpha times 8, over 510, at most 255; alpha 255.
uint8_t ExpandRGBM(uint8_t channel, uint8_t alpha)
{
  return uint8_t(std::min(255, int32_t(channel) * alpha * 8 / 510));
}

TEST_F(TextureUploadUtils, RGBMLevelsArriveAsPlainColourDecodedOrConverted)
{
  // A DXT5 level decoded with usage 2 is the plain decode, expanded.
  std::vector<uint8_t> source(4 * 4 * 4);
  for (size_t i = 0; i < source.size(); i += 4)
  {
    source[i] = 40;
    source[i + 1] = 90;
    source[i + 2] = 20;
    source[i + 3] = 48;
  }
  uint8_t blocks[16];
  CompressImageDXT(4, 4, source.data(), blocks, true, false);
  Image plain, rgbm;
  int32_t rowPixels = 0;
  ASSERT_TRUE(DecompressTextureLevel(blocks, 4, 4, kTexFormatDXT5, 0, plain, rowPixels));
  ASSERT_TRUE(DecompressTextureLevel(blocks, 4, 4, kTexFormatDXT5, 2, rgbm, rowPixels));
  EXPECT_EQ(4, rowPixels);
  const uint8_t* p = plain.GetImageData();
  const uint8_t expected[4] = {ExpandRGBM(p[0], p[3]), ExpandRGBM(p[1], p[3]), ExpandRGBM(p[2], p[3]), 255};
  EXPECT_EQ(std::vector<uint8_t>(expected, expected + 4), std::vector<uint8_t>(rgbm.GetImageData(), rgbm.GetImageData() + 4));

  // Converting into RGB24 goes through RGBA32, where the alpha still is.
  ImageReference view(4, 4, 16, kTexFormatRGBA32, source.data());
  Image target(2, 2, kTexFormatRGB24), scratch;
  ASSERT_TRUE(BlitTextureLevel(view, target, 2, 0, scratch));
  EXPECT_EQ((std::vector<uint8_t>{ExpandRGBM(40, 48), ExpandRGBM(90, 48), ExpandRGBM(20, 48)}),
            std::vector<uint8_t>(target.GetImageData(), target.GetImageData() + 3));
  // Without a usage outside colour space 2 the conversion declines.
  EXPECT_FALSE(ConvertTextureLevel(view, target, 0, 1, scratch));
}
}
