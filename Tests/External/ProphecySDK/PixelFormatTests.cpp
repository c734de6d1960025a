/*
 * Checks pixel format records: the widths and top bits derived from channel masks, equality, the
 * search for a format among the named ones, and the conversion from texture format ids.
 * FromTexture hands the conversion a record whose type is already dirty, so the table test also
 * shows that ids without a format come back zeroed. The derived bytes run blue, green, red, alpha,
 * while the case table lists its masks red first.
 */
#include "External/ProphecySDK/src/prcore/PixelFormat.h"

#include "Runtime/Graphics/TextureFormat.h"

#include <gtest/gtest.h>

#include <array>

using namespace prcore;

namespace
{
PixelFormat FromTexture(int32_t textureFormat)
{
  PixelFormat format;
  format.type = 0xdeadbeef; // every id must overwrite the whole record
  TextureFormatToPixelFormat(format, textureFormat);
  return format;
}
} // namespace

TEST(PixelFormat, ConstructorsDeriveWidthsAndTopBits)
{
  // Order blue, green, red, alpha.
  EXPECT_EQ(0x90000010u, ARGB1555.type);
  EXPECT_EQ((std::array<uint8_t, 4>{5, 5, 5, 1}), std::to_array(ARGB1555.channelBits));
  // A top is the index of a channel's highest set bit: blue fills bits 0 to 4 and gives 4, green
  // ends at 9, red at 14, and the lone alpha bit is 15.
  EXPECT_EQ((std::array<uint8_t, 4>{4, 9, 14, 15}), std::to_array(ARGB1555.channelTop));
  // An empty alpha mask: width 0, top 255.
  EXPECT_EQ((std::array<uint8_t, 4>{5, 6, 5, 0}), std::to_array(RGB565.channelBits));
  EXPECT_EQ((std::array<uint8_t, 4>{4, 10, 15, 255}), std::to_array(RGB565.channelTop));
  // Intensity: red and green bytes are 0; Alpha8 has an empty intensity mask.
  const PixelFormat alpha8 = FromTexture(kTexFormatAlpha8);
  EXPECT_EQ(0x88000008u, alpha8.type);
  EXPECT_EQ((std::array<uint8_t, 4>{0, 0, 0, 8}), std::to_array(alpha8.channelBits));
  EXPECT_EQ((std::array<uint8_t, 4>{255, 0, 0, 7}), std::to_array(alpha8.channelTop));
  EXPECT_EQ(1, alpha8.GetBytes());
  EXPECT_EQ(3, RGB888.GetBytes());
}

TEST(PixelFormat, EqualityIgnoresDerivedBytes)
{
  PixelFormat a = ARGB4444;
  // Only derived bytes change in this copy, so it stays equal and is still found at 6.
  a.channelBits[0] = 9;
  a.channelTop[3] = 1;
  EXPECT_EQ(ARGB4444, a);
  EXPECT_EQ(6, FindNamedFormat(a));
  PixelFormat b = ARGB4444;
  b.amask = 0x8000;
  EXPECT_NE(ARGB4444, b);
  EXPECT_EQ(-1, FindNamedFormat(b));
}

TEST(PixelFormat, NamedPositions)
{
  // The duplicate Intensity8 entry never wins.
  EXPECT_EQ(0, FindNamedFormat(Intensity8));
  EXPECT_EQ(0, FindNamedFormat(kNamedFormats[1]));
  // Positions 0 and 1 hold equal formats, so a position maps back to itself only from 2 up.
  for (int position = 2; position < kNamedFormatCount; ++position)
    EXPECT_EQ(position, FindNamedFormat(kNamedFormats[position]));
  EXPECT_EQ(-1, FindNamedFormat(PixelFormat()));
}

TEST(PixelFormat, TextureFormatTable)
{
  struct Case
  {
    int32_t textureFormat;
    uint32_t type, rmask, gmask, bmask, amask;
    int position;
  };
  const Case cases[] = {
    {kTexFormatAlpha8, 0x88000008, 0, 0, 0, 0xff, -1},
    {kTexFormatARGB4444, 0x90000010, 0x0f00, 0x00f0, 0x000f, 0xf000, 6},
    {kTexFormatRGB24, 0x90000018, 0xff, 0xff00, 0xff0000, 0, -1},
    {kTexFormatRGBA32, 0x90000020, 0xff, 0xff00, 0xff0000, 0xff000000, -1},
    {kTexFormatARGB32, 0x90000020, 0xff00, 0xff0000, 0xff000000, 0xff, -1},
    {kTexFormatARGBFloat, 0x30000080, 2, 4, 8, 1, -1},
    {kTexFormatRGB565, 0x90000010, 0xf800, 0x07e0, 0x001f, 0, 3},
    {kTexFormatRGB24Alternate, 0x90000018, 0xff, 0xff00, 0xff0000, 0, -1},
    {kTexFormatBGRA32, 0x90000020, 0xff0000, 0xff00, 0xff, 0xff000000, 7},
    {kTexFormatAlpha16, 0, 0, 0, 0, 0, -1},
    {kTexFormatDXT5, 0, 0, 0, 0, 0, -1},
    {0, 0, 0, 0, 0, 0, -1},
    {-5, 0, 0, 0, 0, 0, -1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.textureFormat);
    const PixelFormat f = FromTexture(c.textureFormat);
    EXPECT_EQ(c.type, f.type);
    EXPECT_EQ(c.rmask, f.rmask);
    EXPECT_EQ(c.gmask, f.gmask);
    EXPECT_EQ(c.bmask, f.bmask);
    EXPECT_EQ(c.amask, f.amask);
    // RGBA32 and BGRA32 share type 0x90000020 and differ in their red and blue masks, so -1 for
    // one and 7 for the other shows that the lookup compares masks too.
    EXPECT_EQ(c.position, FindNamedFormat(f));
  }
  // Alpha8 is not Intensity8; the float format is not an integer format.
  EXPECT_NE(Intensity8, FromTexture(kTexFormatAlpha8));
  EXPECT_FALSE(FromTexture(kTexFormatARGBFloat).IsInteger());
  // The float masks are single bits, so blue 8 gives 3, green 4 gives 2, red 2 gives 1 and alpha 1
  // gives 0.
  EXPECT_EQ((std::array<uint8_t, 4>{3, 2, 1, 0}), std::to_array(FromTexture(kTexFormatARGBFloat).channelTop));
  EXPECT_TRUE(FromTexture(kTexFormatDXT1).IsNone());
}
