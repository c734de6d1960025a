/*
 * Tests what video textures share: sizing the frame buffer and its device texture, turning planar
 * YUV into ARGB pixels, uploading them, and the list through which the player loop reaches live
 * textures. A frame goes through YuvToRgb into the image buffer and from there through
 * UploadTextureData to a test device, whose recorded calls are compared as text. InitVideoMemory
 * has to come first, because without a buffer the later steps do nothing.
 */
#include <cstring>
#include <vector>
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Runtime/Video/VideoTestSupport.h"

namespace
{
// The alias gives the suite its own name; the clock, the device and CallsNamed come from the
// shared fixture.
typedef VideoTest BaseVideoTextureTest;

// A flat frame: Y everywhere, one chroma sample per 2×2 block.
struct Planes
{
  // The strides are wider than the picture, so a converter that steps by the width reads the wrong
  // rows. The extra chroma row covers odd heights: 3 / 2 + 1 = 2 rows.
  Planes(int width, int height, uint8_t luma, uint8_t cb = 128, uint8_t cr = 128)
    : yStride(width + 16), chromaStride(width / 2 + 8), y(size_t(yStride) * (height + 1), luma),
      cb(size_t(chromaStride) * (height / 2 + 1), cb), cr(size_t(chromaStride) * (height / 2 + 1), cr)
  {
    // The frame only points into the vectors, so it is valid while this object lives. The frame of
    // a copy would still point into the original.
    frame.y = y.data();
    // Without this-> the names would mean the uint8_t parameters.
    frame.cb = this->cb.data();
    frame.cr = this->cr.data();
    frame.width = width;
    frame.height = height;
    frame.yStride = yStride;
    frame.chromaStride = chromaStride;
  }
  // The strides are declared before the vectors because members are initialised in declaration
  // order and the vector sizes use them.
  int yStride;
  int chromaStride;
  std::vector<uint8_t> y, cb, cr;
  YuvFrame frame;
};

// A, R, G, B bytes of the buffer's pixel at (x, row).
std::vector<int> Pixel(const BaseVideoTexture& texture, int x, int row)
{
  // The buffer holds one 32-bit value per pixel, and its rows are GetPaddedWidth apart, not the
  // picture's width.
  const uint8_t* p =
    reinterpret_cast<const uint8_t*>(texture.GetImageBuffer() + ptrdiff_t(row) * texture.GetPaddedWidth() + x);
  return {p[0], p[1], p[2], p[3]};
}

TEST_F(BaseVideoTextureTest, PictureSizesGiveTheirTextureBufferAndScale)
{
  struct Case
  {
    int width, height, textureWidth, textureHeight, paddedWidth, paddedHeight;
    float scaleX, scaleY;
  };
  // Each side of the texture is the next power of two, and the buffer gains one column or row
  // where the picture is smaller than that: 320 gives 512 and 321, while 256 stays 256. The scale
  // is picture over texture, 320 / 512 = 0.625.
  const Case cases[] = {
    {320, 240, 512, 256, 321, 241, 0.625f, 0.9375f},
    {321, 241, 512, 256, 322, 242, 321.0f / 512, 241.0f / 256},
    {256, 256, 256, 256, 256, 256, 1.0f, 1.0f},
    {1, 1, 1, 1, 1, 1, 1.0f, 1.0f},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    MoviePtr movie = NewMovie(&clock);
    // Drops the calls recorded so far, so that the counts of one below belong to this picture.
    device.TakeCalls();
    movie->InitVideoMemory(c.width, c.height);
    EXPECT_EQ(c.textureWidth, movie->GetTextureWidth());
    EXPECT_EQ(c.textureHeight, movie->GetTextureHeight());
    EXPECT_EQ(c.paddedWidth, movie->GetPaddedWidth());
    EXPECT_EQ(c.paddedHeight, movie->GetPaddedHeight());
    EXPECT_FLOAT_EQ(c.scaleX, movie->GetUVScaleX());
    EXPECT_FLOAT_EQ(c.scaleY, movie->GetUVScaleY());
    // Four bytes for each texel of the device texture, not of the smaller padded buffer: 512 * 256
    // * 4 = 524288.
    EXPECT_EQ(size_t(c.textureWidth) * c.textureHeight * 4, movie->GetRuntimeMemorySize());
    // The whole power-of-two texture once, opaque black, clamped and bilinear.
    const TextureID id = movie->GetTextureID();
    const std::string tex = std::to_string(id.m_ID);
    ASSERT_EQ(1u, CallsNamed("UploadTexture2D").size());
    EXPECT_NE(std::string::npos, CallsNamed("UploadTexture2D")[0].find(" " + std::to_string(c.textureWidth) + " " +
                                                                       std::to_string(c.textureHeight) + " 5 1 1 0 0 0"));
    const std::vector<uint8_t>& black = device.GetUploadedBytes(id);
    ASSERT_EQ(size_t(c.textureWidth) * c.textureHeight * 4, black.size());
    // Alpha is the first byte of a pixel, so opaque black is FF 00 00 00.
    EXPECT_EQ(0xFF, black[0]);
    EXPECT_EQ(0, black[1] | black[2] | black[3]);
    ASSERT_EQ(1u, CallsNamed("SetTextureParams").size());
    EXPECT_NE(std::string::npos, CallsNamed("SetTextureParams")[0].find(" 2 1 1 1 false 0")) << CallsNamed("SetTextureParams")[0];

    // The upload copies the last row and column into the padding, and sends
    // only the padded part.
    for (int x = 0; x < c.width; ++x)
      movie->GetImageBuffer()[size_t(c.height - 1) * c.paddedWidth + x] = 0x11223344u + uint32_t(x);
    movie->UploadTextureData();
    if (c.paddedHeight > c.height)
    {
      // Each column of the last row was given its own value, so a copy that is shifted sideways
      // would be noticed.
      EXPECT_EQ(0, std::memcmp(movie->GetImageBuffer() + size_t(c.height) * c.paddedWidth,
                               movie->GetImageBuffer() + size_t(c.height - 1) * c.paddedWidth, size_t(c.width) * 4));
    }
    if (c.paddedWidth > c.width)
    {
      // Bilinear sampling at the picture's edge also reads the next texel; the repeated pixel
      // keeps the texture's black from bleeding in.
      EXPECT_EQ(movie->GetImageBuffer()[size_t(c.height - 1) * c.paddedWidth + c.width - 1],
                movie->GetImageBuffer()[size_t(c.height - 1) * c.paddedWidth + c.width]);
    }
    ASSERT_EQ(1u, CallsNamed("UploadTextureSubData2D").size());
    // The byte count and the rectangle are those of the padded buffer: 321 * 241 * 4 = 309444
    // bytes for the first picture.
    EXPECT_NE(std::string::npos,
              CallsNamed("UploadTextureSubData2D")[0].find(" " + std::to_string(c.paddedWidth * c.paddedHeight * 4) +
                                                          " 0 0 0 " + std::to_string(c.paddedWidth) + " " +
                                                          std::to_string(c.paddedHeight) + " 5"));
    EXPECT_TRUE(movie->DidUpdateThisFrame());
  }
}

TEST_F(BaseVideoTextureTest, LumaConvertsThroughTheStudioRangeTables)
{
  struct Case
  {
    uint8_t y, cb, cr;
    int r, g, b;
  };
  // With neutral chroma each channel is (298 * Y - 4768) >> 8, clamped to a byte. Luma 235 gives
  // 65262 >> 8 = 254, luma 255 gives 278 and clamps to 255, and luma 0 is negative and clamps to
  // 0.
  const Case cases[] = {
    {16, 128, 128, 0, 0, 0},
    {235, 128, 128, 254, 254, 254},
    {255, 128, 128, 255, 255, 255},
    {0, 128, 128, 0, 0, 0},
    // Saturated chroma clamps instead of wrapping.
    {235, 16, 240, 255, 207, 28},
  };
  MoviePtr movie = NewMovie(&clock);
  // One buffer serves all rows of the table, as each conversion overwrites the whole picture.
  movie->InitVideoMemory(4, 2);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "Y " << int(c.y) << " Cb " << int(c.cb) << " Cr " << int(c.cr));
    Planes planes(4, 2, c.y, c.cb, c.cr);
    movie->YuvToRgb(planes.frame);
    for (int row = 0; row < 2; ++row)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ((std::vector<int>{255, c.r, c.g, c.b}), Pixel(*movie, x, row));
  }
}

TEST_F(BaseVideoTextureTest, FramesAreFlippedBottomUpAndStayInsideTheBuffer)
{
  // Each source row its own luma (rows 0.. from the top); odd sizes reach
  // the spare row and the padding column, a 1-pixel-wide picture has none.
  const int sizes[][2] = {{3, 3}, {1, 1}, {1, 5}, {5, 1}, {6, 4}};
  for (const auto& size : sizes)
  {
    const int width = size[0], height = size[1];
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    MoviePtr movie = NewMovie(&clock);
    movie->InitVideoMemory(width, height);
    Planes planes(width, height, 0);
    // With at most five rows the luma reaches 96, so no row clamps and each keeps a value of its
    // own.
    for (int row = 0; row < height; ++row)
      std::memset(planes.y.data() + size_t(row) * planes.yStride, 16 + 20 * row, size_t(width));
    movie->YuvToRgb(planes.frame);
    for (int row = 0; row < height; ++row)
    {
      const int expected = Pixel(*movie, 0, height - 1 - row)[1];
      // Source row 1 has luma 36: (36 * 298 - 4768) >> 8 = 23, expected one row below the top of
      // the buffer.
      EXPECT_EQ(((16 + 20 * row) * 298 - 4768) >> 8, expected) << "source row " << row;
      for (int x = 1; x < width; ++x)
        EXPECT_EQ(expected, Pixel(*movie, x, height - 1 - row)[1]);
    }
  }
}

TEST_F(BaseVideoTextureTest, PicturesWithoutPixelsOrTooLargeKeepNoBuffer)
{
  MoviePtr movie = NewMovie(&clock);
  LogCapture log;
  movie->InitVideoMemory(8193, 16);
  EXPECT_EQ(nullptr, movie->GetImageBuffer());
  // Taken before the next size is tried, so the single message belongs to 8193x16.
  const std::vector<std::string> messages = log.Take();
  ASSERT_EQ(1u, messages.size());
  EXPECT_NE(std::string::npos, messages[0].find("8193x16"));

  movie->InitVideoMemory(0, 0);
  EXPECT_EQ(nullptr, movie->GetImageBuffer());
  EXPECT_TRUE(CallsNamed("UploadTexture2D").empty()) << "no device texture for either";
  Planes planes(2, 2, 100);
  // From here on the calls run on a movie without a buffer and must neither write nor upload.
  movie->YuvToRgb(planes.frame);
  movie->UploadTextureData();
  EXPECT_TRUE(CallsNamed("UploadTextureSubData2D").empty());
  ImageReference image;
  EXPECT_FALSE(movie->ExtractImage(image, 0));
  // Destroyed by hand, so that the device can be asked afterwards whether anything was deleted.
  movie.reset();
  EXPECT_TRUE(CallsNamed("DeleteTexture").empty()) << "nothing was made on the device";
}

TEST_F(BaseVideoTextureTest, TheListKeepsConstructionOrderAndDrivesTheHooks)
{
  // Other textures may already be in the list, so positions are counted from its size at the
  // start.
  const size_t before = BaseVideoTexture::GetVideoTextures().size();
  MoviePtr a = NewMovie(&clock), b = NewMovie(&clock), c = NewMovie(&clock);
  b.reset();
  const dynamic_array<BaseVideoTexture*>& list = BaseVideoTexture::GetVideoTextures();
  ASSERT_EQ(before + 2, list.size());
  EXPECT_EQ(a.get(), list[before]);
  EXPECT_EQ(c.get(), list[before + 1]);

  // The player loop, level loads and quit reach them through the hooks the
  // class filled when the class system started.
  ASSERT_NE(nullptr, GetPlayerLoopHooks().updateVideoTextures);
  ASSERT_NE(nullptr, GetLevelLoadHooks().pauseVideoTextures);
  a->InitVideoMemory(4, 4);
  // The qualified name runs the base class version, since this movie has no data that MovieTexture
  // could play.
  a->BaseVideoTexture::Play();
  GetPlayerLoopHooks().updateVideoTextures();
  EXPECT_FALSE(a->DidUpdateThisFrame()) << "cleared each frame; an empty movie brings no frame";
  GetLevelLoadHooks().pauseVideoTextures();
  EXPECT_FALSE(a->BaseVideoTexture::IsPlaying());
  c->BaseVideoTexture::Play();
  // The first movie was already paused through the hook, so the third one shows that StopAll
  // reaches the list.
  BaseVideoTexture::StopAll();
  EXPECT_FALSE(c->BaseVideoTexture::IsPlaying());
}

TEST_F(BaseVideoTextureTest, ExtractImageCopiesThePicture)
{
  MoviePtr movie = NewMovie(&clock);
  movie->InitVideoMemory(3, 2);
  Planes planes(3, 2, 235);
  movie->YuvToRgb(planes.frame);
  std::vector<uint8_t> out(3 * 2 * 4, 0);
  // The target rows are tight, 3 * 4 = 12 bytes, while the buffer's rows are 3 + 1 = 4 pixels
  // wide. One block copy would therefore shift the second row.
  ImageReference image(3, 2, 12, kTexFormatARGB32, out.data());
  ASSERT_TRUE(movie->ExtractImage(image, 0));
  // Luma 235 with neutral chroma gives 254 in each colour, and alpha is full.
  for (size_t i = 0; i < out.size(); i += 4)
    EXPECT_EQ((std::vector<int>{255, 254, 254, 254}), (std::vector<int>{out[i], out[i + 1], out[i + 2], out[i + 3]}));
}
}
