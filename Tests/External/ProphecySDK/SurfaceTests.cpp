/*
 * Exercises blits, clears, flips, rectangle intersection and bitmap allocation on small hand-made
 * pixel blocks. A Pixels object owns the bytes and lends them to a Surface through View; a test
 * fills the source with Set, runs an operation on the view and reads the block back with Get.
 * Filler bytes and pitches wider than a row reveal writes outside the view. For refused input the
 * tests look at the captured log and at the untouched destination.
 */
#include "External/ProphecySDK/src/prcore/Surface.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

using namespace prcore;

namespace
{

// Pixels of one integer format in one block, with a pitch that may exceed the
// row so that writes past a surface's width show.
struct Pixels
{
  int width, height, bytes, pitch;
  std::vector<uint8_t> data;

  // A rowPitch of 0 stands for tightly packed rows. The size of data uses pitch, which works
  // because pitch is declared, and so initialised, before data.
  Pixels(int w, int h, int pixelBytes, int rowPitch = 0, uint8_t fill = 0xee)
    : width(w), height(h), bytes(pixelBytes), pitch(rowPitch ? rowPitch : w * pixelBytes),
      data(size_t(pitch * h), fill)
  {
  }
  // The surface works directly on data, so this object must outlive it and data must not be
  // resized meanwhile.
  Surface View(const PixelFormat& f) { return Surface(width, height, pitch, f, data.data()); }
  // Copies the pixel into the low bytes of a zeroed word, so a 3-byte pixel reads back with a zero
  // top byte. Both this and Set rely on a little-endian host.
  uint32_t Get(int x, int y) const
  {
    uint32_t v = 0;
    std::memcpy(&v, data.data() + y * pitch + x * bytes, size_t(bytes));
    return v;
  }
  void Set(int x, int y, uint32_t v) { std::memcpy(data.data() + y * pitch + x * bytes, &v, size_t(bytes)); }
};

uint32_t Grey(uint32_t v)
{
  return 0xff000000u | v << 16 | v << 8 | v;
}

TEST(Surface, CopyConvertsTheCommonTopLeftRegionUnscaled)
{
  Pixels source(4, 4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      source.Set(x, y, 0x80000000u | uint32_t(y * 4 + x) * 0x010203u);
  // The destination is a 2 × 3 view into a 3-pixel-wide block.
  Pixels dest(2, 3, 3, 9);
  Surface d = dest.View(RGB888);
  d.BlitImage(source.View(ARGB8888), BLIT_COPY);
  for (int y = 0; y < 3; ++y)
  {
    // Both formats keep colour in the low 24 bits, so the expected value is the source pixel
    // without its alpha byte.
    for (int x = 0; x < 2; ++x)
      EXPECT_EQ(dest.Get(x, y), source.Get(x, y) & 0xffffff) << x << "," << y;
    EXPECT_EQ(dest.Get(2, y), 0xeeeeeeu) << "column outside the view, row " << y;
  }
}

TEST(Surface, ScaledRowsSampleTheSpecifiedColumns)
{
  struct Case
  {
    int mode, sourceWidth, destWidth;
    std::vector<uint32_t> sourceLevels, expected;
  };
  // Nearest sampling starts half a step in: from 4 to 2 the step is 2, giving columns 1 and 3.
  // Bilinear results are truncated: 255 * 0x5555 / 0x10000 is 84.99 and becomes 84. The last
  // fraction, 0xffff, stops just short of the second pixel, hence 254 and not 255.
  const Case cases[] = {
      {BLIT_SCALE, 4, 2, {10, 20, 30, 40}, {20, 40}},                   // columns 1 and 3
      {BLIT_SCALE, 2, 4, {10, 20}, {10, 10, 20, 20}},                   // columns 0, 0, 1, 1
      {BLIT_BILINEAR_SCALE, 4, 2, {0, 100, 200, 50}, {50, 125}},        // samples at 0.5 and 2.5
      {BLIT_BILINEAR_SCALE, 2, 4, {0, 255}, {0, 84, 169, 254}},         // 0, 0x5555, 0xaaaa, 0xffff
  };
  for (const Case& c : cases)
  {
    for (const PixelFormat& format : {ARGB8888, RGB888})
    {
      Pixels source(c.sourceWidth, 2, format.GetBytes());
      // The mask keeps the bits a pixel can hold. It is built in 64 bits because shifting a 32-bit
      // 1 by 32, as ARGB8888 needs, is undefined.
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < c.sourceWidth; ++x)
          source.Set(x, y, Grey(c.sourceLevels[size_t(x)]) & ((1ull << format.GetBits()) - 1));
      Pixels dest(c.destWidth, 2, format.GetBytes());
      Surface d = dest.View(format);
      d.BlitImage(source.View(format), c.mode);
      // Both source rows hold the same levels, so reading row 1 shows that rows after the first
      // are filled as well.
      for (int x = 0; x < c.destWidth; ++x)
        EXPECT_EQ(dest.Get(x, 1) & 0xff, c.expected[size_t(x)])
            << "mode " << c.mode << " " << c.sourceWidth << "->" << c.destWidth << " pixel " << x;
    }
  }
}

TEST(Surface, BilinearBetweenFormatsIsNearestAndEqualSizesCopyForEveryMode)
{
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  Pixels source(5, 7, 4);
  for (uint8_t& b : source.data)
    b = uint8_t(random());
  Pixels nearest(3, 4, 2), bilinear(3, 4, 2);
  Surface n = nearest.View(RGB565), b = bilinear.View(RGB565);
  n.BlitImage(source.View(ARGB8888), BLIT_SCALE);
  b.BlitImage(source.View(ARGB8888), BLIT_BILINEAR_SCALE);
  EXPECT_EQ(nearest.data, bilinear.data);

  for (int mode : {BLIT_COPY, BLIT_SCALE, BLIT_BILINEAR_SCALE})
  {
    Pixels copy(5, 7, 4);
    Surface c = copy.View(ARGB8888);
    c.BlitImage(source.View(ARGB8888), mode);
    EXPECT_EQ(copy.data, source.data) << "mode " << mode;
  }
}

TEST(Surface, NearestScaleSamplesEveryAxisByItsOwnStep)
{
  // 3 × 4 onto 6 × 2: columns 0,0,1,1,2,2 and rows 1 and 3.
  Pixels source(3, 4, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x)
      source.Set(x, y, uint32_t(y * 16 + x));
  Pixels dest(6, 2, 1);
  Surface d = dest.View(Intensity8);
  d.BlitImage(source.View(Intensity8), BLIT_SCALE);
  // Each value holds its row in the high nibble and its column in the low one: destination (5, 1)
  // expects row 3, column 2, which is 0x32.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(dest.Get(x, y), uint32_t((2 * y + 1) * 16 + x / 2));
}

TEST(Surface, BlitImageAtClipsToTheDestination)
{
  Pixels source(3, 3, 4);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      source.Set(x, y, uint32_t(0x100 * (y + 1) + x + 1));
  Pixels dest(4, 4, 4, 0, 0);
  Surface d = dest.View(ARGB8888);
  // The first source row and column fall outside, so destination (0, 0) receives source (1, 1) and
  // only a 2 × 2 corner is written.
  d.BlitImageAt(-1, -1, source.View(ARGB8888));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(dest.Get(x, y), x < 2 && y < 2 ? source.Get(x + 1, y + 1) : 0u) << x << "," << y;

  // Wholly outside: nothing; into the lower-right corner: the top-left pixel.
  d.BlitImageAt(4, 0, source.View(ARGB8888));
  // Here x plus the source width does not fit an int, so the clip has to hold without a wrapped
  // right edge.
  d.BlitImageAt(INT_MAX - 1, INT_MAX - 1, source.View(ARGB8888));
  d.BlitImageAt(3, 3, source.View(ARGB8888));
  EXPECT_EQ(dest.Get(3, 3), source.Get(0, 0));
  EXPECT_EQ(dest.Get(3, 0), 0u);

  LogCapture log;
  Surface empty(3, 3, 12, ARGB8888, nullptr);
  d.BlitImageAt(0, 0, empty);
  EXPECT_EQ(CountMessagesContaining(log.Take(), "!image || !source.image"), 1u);
}

TEST(Surface, ClearSetsOnlyTheFlaggedChannels)
{
  struct Case
  {
    PixelFormat format;
    uint32_t before, color;
    int flags;
    uint32_t after;
  };
  // 0x80ff8040 narrows to the nibbles 8, f, 8 and 4: a colour clear turns 0x5123 into 0x5f84 and
  // keeps alpha 5, while an alpha clear gives 0x8123. RGB565 has no alpha mask, so clearing its
  // alpha changes nothing.
  const Case cases[] = {
      {ARGB8888, 0x11223344, 0xaabbccdd, 0, 0x11223344},
      {RGB565, 0x1234, 0xaabbccdd, kClearAlpha, 0x1234},
      {ARGB4444, 0x5123, 0x80ff8040, kClearColor, 0x5f84},
      {ARGB4444, 0x5123, 0x80ff8040, kClearAlpha, 0x8123},
      {ARGB8888, 0x11223344, 0xaabbccdd, kClearColor | kClearAlpha, 0xaabbccdd},
      // Intensity: 76 + 149 + 29 from the luminance table.
      {Intensity8, 0x00, 0x00ffffff, kClearColor, 254},
      // Alpha alone on ARGB1555.
      {ARGB1555, 0x7fff, 0x80000000, kClearAlpha, 0xffff},
  };
  for (const Case& c : cases)
  {
    Pixels pixels(3, 2, c.format.GetBytes());
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        pixels.Set(x, y, c.before);
    Surface s = pixels.View(c.format);
    s.Clear(c.color, c.flags);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(pixels.Get(x, y), c.after) << std::hex << c.before << " " << c.color << " flags " << c.flags;
  }
}

TEST(Surface, FlipVerticalSwapsRowsOfTheSurfaceOnly)
{
  Pixels one(3, 1, 2);
  one.Set(0, 0, 1);
  one.Set(2, 0, 3);
  const std::vector<uint8_t> before = one.data;
  Surface s = one.View(RGB565);
  s.FlipVertical();
  EXPECT_EQ(one.data, before);

  Pixels parent(4, 5, 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 4; ++x)
      parent.Set(x, y, uint32_t(y * 4 + x));
  Surface sub = parent.View(Intensity8).SubSurface(1, 1, 2, 3);
  sub.FlipVertical();
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 4; ++x)
    {
      const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 3;
      // Rows 1 to 3 mirror about row 2, so 1 and 3 trade places and 2 stays. Columns 0 and 3 share
      // those rows in the block and must not move with them.
      const int sourceRow = inside ? 4 - y : y;
      EXPECT_EQ(parent.Get(x, y), uint32_t(sourceRow * 4 + x)) << x << "," << y;
    }
}

TEST(Surface, RectIntersectKeepsEdgesNearTheIntegerLimits)
{
  struct Case
  {
    Rect a, b;
    bool meets;
    Rect common;
  };
  // Right and bottom edges are exclusive: a rectangle ending at x = 4 does not meet one that
  // starts there. In the fourth case b ends at INT_MAX, which leaves one common column.
  const Case cases[] = {
      {{0, 0, 4, 4}, {2, 3, 10, 10}, true, {2, 3, 2, 1}},
      {{0, 0, 4, 4}, {4, 0, 1, 1}, false, {}},
      {{-1, -1, 3, 3}, {0, 0, 4, 4}, true, {0, 0, 2, 2}},
      {{INT_MAX - 1, 0, 10, 1}, {0, 0, INT_MAX, 1}, true, {INT_MAX - 1, 0, 1, 1}},
      // A right edge past INT_MAX would wrap negative in 32 bits.
      {{INT_MAX - 5, 0, 100, 1}, {-100, 0, 50, 1}, false, {}},
      {{INT_MIN, INT_MIN, 10, 10}, {INT_MIN + 5, INT_MIN + 5, 10, 10}, true, {INT_MIN + 5, INT_MIN + 5, 5, 5}},
  };
  for (const Case& c : cases)
  {
    Rect r{-7, -7, -7, -7};
    EXPECT_EQ(Rect::Intersect(r, c.a, c.b), c.meets);
    // When the rectangles do not meet, only the return value is checked, so the contents of r are
    // not part of what is promised.
    if (c.meets)
    {
      EXPECT_EQ(r.x, c.common.x);
      EXPECT_EQ(r.y, c.common.y);
      EXPECT_EQ(r.width, c.common.width);
      EXPECT_EQ(r.height, c.common.height);
    }
  }
}

TEST(Surface, SizesThatCannotBeSteppedOrAllocatedAreRefused)
{
  LogCapture log;
  // A 65536-pixel axis does not fit 16.16: refused, nothing written.
  Pixels wide(65536, 1, 1, 0, 9);
  Pixels dest(2, 1, 1, 0, 0);
  Surface d = dest.View(Intensity8);
  d.BlitImage(wide.View(Intensity8), BLIT_SCALE);
  EXPECT_EQ(dest.Get(0, 0), 0u);
  EXPECT_EQ(CountMessagesContaining(log.Take(), "65536"), 1u);
  // 40000 pixels fit: the 64-bit step picks the centre columns.
  Pixels large(40000, 1, 1);
  // The step is 40000 / 2 = 20000 columns and sampling starts half a step in, at 10000 and then
  // 30000. 40000 << 16 is already too large for a signed 32-bit int.
  large.Set(10000, 0, 1);
  large.Set(30000, 0, 3);
  d.BlitImage(large.View(Intensity8), BLIT_SCALE);
  EXPECT_EQ(dest.Get(0, 0), 1u);
  EXPECT_EQ(dest.Get(1, 0), 3u);

  Bitmap none(0, 4, ARGB8888);
  EXPECT_EQ(none.image, nullptr);
  EXPECT_EQ(CountMessagesContaining(log.Take(), "w <= 0 || h <= 0"), 1u);
  // The bitmap has a null image, so both calls must return before touching any pixel.
  none.Clear(0xffffffff, 3);
  none.FlipVertical();
  // A row that does not fit an int pitch: no block, every operation a no-op.
  Bitmap huge(1 << 30, 4, ARGB8888);
  EXPECT_EQ(huge.image, nullptr);
  huge.BlitImage(dest.View(Intensity8), BLIT_SCALE);
  Bitmap small(3, 2, RGB565);
  ASSERT_NE(small.image, nullptr);
  // Three pixels of 2 bytes give 6: rows are not padded to a multiple of 4.
  EXPECT_EQ(small.pitch, 6);
}

} // namespace
