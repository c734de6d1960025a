// The vector conversions against the plain table loop: random frames of odd
// sizes, offsets, strides and row padding, into buffers whose alpha bytes
// are noise, must come out byte for byte the same, spare row included.
#include "Runtime/Video/YuvToRgb.h"

#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <vector>
#include "Runtime/Video/BaseVideoTexture.h"

namespace
{
YuvFrame FrameOf(const std::vector<uint8_t>& y, const std::vector<uint8_t>& cb, const std::vector<uint8_t>& cr,
                 int width, int height, int yStride, int chromaStride)
{
  YuvFrame frame;
  frame.y = y.data();
  frame.cb = cb.data();
  frame.cr = cr.data();
  frame.width = width;
  frame.height = height;
  frame.yStride = yStride;
  frame.chromaStride = chromaStride;
  return frame;
}

// Converts into copies of buffer (its first row the spare row) through the
// table loop and through each vector path this processor has, and expects
// the same bytes from all of them.
void ExpectFastMatchesPlain(const YuvFrame& frame, int width, int height, int paddedWidth,
                            const std::vector<uint32_t>& buffer)
{
  YuvToRgbTarget target;
  target.rowPixels = paddedWidth;
  target.width = width;
  target.height = height;
  target.paddedWidth = paddedWidth;
  std::vector<uint32_t> plain = buffer;
  target.buffer = plain.data() + paddedWidth;
  YuvToRgbWith(YuvToRgbPath::kPlain, frame, target);
  for (YuvToRgbPath path : {YuvToRgbPath::kSse2, YuvToRgbPath::kAvx2})
  {
    if (!YuvToRgbPathAvailable(path))
      continue;
    std::vector<uint32_t> fast = buffer;
    target.buffer = fast.data() + paddedWidth;
    YuvToRgbWith(path, frame, target);
    EXPECT_EQ(0, std::memcmp(plain.data(), fast.data(), plain.size() * 4)) << "path " << int(path);
  }
}

struct Case
{
  int targetWidth, targetHeight, extraFrameWidth, offsetX, offsetY, rowPad, padColumn, chromaStep;
};

TEST(YuvToRgb, TheFastPathWritesWhatThePlainLoopWrites)
{
  // Widths around the 16- and 32-column blocks, heights odd and even, the
  // frame wider than the target, odd offsets and interleaved chroma.
  const Case cases[] = {
    {1, 1, 0, 0, 0, 0, 1, 1},    {15, 3, 0, 1, 1, 3, 1, 1},   {16, 2, 0, 0, 0, 0, 0, 1},
    {17, 5, 0, 3, 2, 7, 1, 1},   {31, 7, 2, 0, 1, 1, 1, 1},   {32, 4, 0, 2, 0, 0, 0, 1},
    {33, 9, 1, 5, 3, 9, 1, 1},   {47, 1, 0, 1, 0, 2, 1, 1},   {64, 11, 3, 0, 0, 5, 1, 1},
    {129, 13, 0, 7, 5, 1, 1, 1}, {33, 9, 0, 1, 1, 3, 1, 2},   {48, 6, 0, 0, 0, 0, 1, 2},
    {200, 3, 5, 9, 1, 4, 0, 1},  {63, 5, 0, 1, 1, 2, 1, 1},   {97, 3, 1, 3, 0, 0, 1, 1},
  };
  std::mt19937 random{2024};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.targetWidth << "x" << c.targetHeight << " step " << c.chromaStep
                                    << " offset " << c.offsetX << "," << c.offsetY);
    const int frameWidth = c.targetWidth + c.extraFrameWidth;
    const int yStride = c.offsetX + frameWidth + c.rowPad;
    const int chromaStride = (c.offsetX / 2 + (frameWidth + 1) / 2) * c.chromaStep + c.rowPad;
    const int chromaRows = c.offsetY / 2 + (c.targetHeight + 1) / 2;
    std::vector<uint8_t> y(size_t(yStride) * (c.offsetY + c.targetHeight));
    std::vector<uint8_t> cb(size_t(chromaStride) * chromaRows);
    std::vector<uint8_t> cr(cb.size());
    for (std::vector<uint8_t>* plane : {&y, &cb, &cr})
      for (uint8_t& v : *plane)
        v = uint8_t(random());

    YuvFrame frame = FrameOf(y, cb, cr, frameWidth, c.targetHeight, yStride, chromaStride);
    frame.offsetX = c.offsetX;
    frame.offsetY = c.offsetY;
    frame.chromaStep = c.chromaStep;

    // The spare row before row 0 and one untouched row above the picture.
    const int paddedWidth = c.targetWidth + c.padColumn;
    std::vector<uint32_t> buffer(size_t(paddedWidth) * (c.targetHeight + 2));
    for (uint32_t& pixel : buffer)
      pixel = uint32_t(random());
    ExpectFastMatchesPlain(frame, c.targetWidth, c.targetHeight, paddedWidth, buffer);
  }
}

// Every luma and chroma value, so each lane of the 16-bit arithmetic meets
// the extremes of its table (and the clamp at both ends).
TEST(YuvToRgb, EveryInputValueConvertsAsTheTablesDo)
{
  constexpr int kWidth = 512;
  constexpr int kHeight = 256;
  std::vector<uint8_t> y(size_t(kWidth) * kHeight), cb(size_t(kWidth / 2) * (kHeight / 2)), cr(cb.size());
  for (size_t i = 0; i < y.size(); ++i)
    y[i] = uint8_t(i * 7 + i / kWidth);
  for (size_t i = 0; i < cb.size(); ++i)
  {
    cb[i] = uint8_t(i);
    cr[i] = uint8_t(i / 256 + i * 3);
  }
  ExpectFastMatchesPlain(FrameOf(y, cb, cr, kWidth, kHeight, kWidth, kWidth / 2), kWidth, kHeight, kWidth + 1,
                         std::vector<uint32_t>(size_t(kWidth + 1) * (kHeight + 1), 0xFFu));
}
}
