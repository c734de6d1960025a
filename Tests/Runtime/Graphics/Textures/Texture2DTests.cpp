/*
 * Checks Texture2D on a recording device: which uploads and readbacks it issues, what bytes they
 * carry, and which requests it refuses. Textures are made with a known size and format, then
 * uploaded, edited, compressed, decoded or filled from the screen, and the recorded calls and
 * pixel data are compared with values worked out by hand. Textures whose sides are not powers of
 * two have two device copies, one scaled and one padded, and several tests tell them apart. The
 * call record grows over a test, so it is emptied wherever only the next step counts.
 */
#include <cstring>
#include <functional>
#include "Runtime/Graphics/Image.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Tests/Runtime/Graphics/Textures/TextureTestSupport.h"

namespace
{
typedef TextureTest Texture2DTest;

TEST_F(Texture2DTest, ANonPowerOfTwoTextureUploadsAScaledAndAPaddedChain)
{
  // Both sides round up to the next power of two, 100 to 128 and 60 to 64.
  Texture2D* texture = MakeFilled(100, 60, kTexFormatARGB32, true);
  texture->UploadTexture(false);
  // The qualified call bypasses the override and gives the scaled copy; the plain GetTextureID
  // further down gives the padded one.
  const TextureID main = texture->Texture::GetTextureID();
  const TextureID padded = texture->GetUnscaledTextureID();
  ASSERT_NE(main, padded);
  // The chain has 8 levels from 128 x 64 down to 1 x 1, together 10923 pixels or 43692 bytes at 4
  // bytes each.
  const int64_t chain = CalculateImageMipMapSize(128, 64, kTexFormatARGB32);
  const std::vector<std::string> uploads = CallsNamed("UploadTexture2D");
  ASSERT_EQ(2u, uploads.size());
  // The call text ends with the level count 8 and then a 1 that marks a first upload; the second
  // upload below shows 0 in that place.
  EXPECT_EQ("UploadTexture2D " + Tex(main) + " 2 " + std::to_string(chain) + " 128 64 5 8 1 0 0 0", uploads[0]);
  EXPECT_EQ("UploadTexture2D " + Tex(padded) + " 2 " + std::to_string(chain) + " 128 64 5 8 1 0 0 0", uploads[1]);
  EXPECT_EQ(padded, texture->GetTextureID());
  // Texel sizes follow the uploaded 128 x 64, not the 100 x 60 of the source.
  EXPECT_EQ(1.0f / 128.0f, texture->GetTexelSizeX());
  EXPECT_EQ(1.0f / 64.0f, texture->GetTexelSizeY());
  EXPECT_EQ(2u, device.CountCalls("SetTextureParams"));

  // The padded copy holds the pixels in its corner and repeats the last
  // column and row beyond them.
  const std::vector<uint8_t>& bytes = device.GetUploadedBytes(padded);
  ASSERT_EQ(size_t(chain), bytes.size());
  const uint8_t* source = texture->GetRawImageData();
  // Rows are 128 pixels apart in the copy but 100 in the source, so each side needs its own
  // stride. Both helpers address level 0 only.
  auto paddedPixel = [&](int32_t x, int32_t y) { return bytes.data() + (y * 128 + x) * 4; };
  auto sourcePixel = [&](int32_t x, int32_t y) { return source + (y * 100 + x) * 4; };
  EXPECT_EQ(0, std::memcmp(paddedPixel(7, 9), sourcePixel(7, 9), 4));
  // Columns 100 to 127 repeat column 99, and rows 60 to 63 repeat row 59; the last check covers
  // the corner where both apply.
  EXPECT_EQ(0, std::memcmp(paddedPixel(127, 9), sourcePixel(99, 9), 4));
  EXPECT_EQ(0, std::memcmp(paddedPixel(5, 63), sourcePixel(5, 59), 4));
  EXPECT_EQ(0, std::memcmp(paddedPixel(127, 63), sourcePixel(99, 59), 4));

  // Uploading again reuses both device textures.
  device.TakeCalls();
  // The record was emptied just before, so the loop sees only the uploads of this second call.
  texture->UploadTexture(false);
  for (const std::string& call : CallsNamed("UploadTexture2D"))
    EXPECT_NE(std::string::npos, call.find(" 8 0 0 0 0")) << call;
}

TEST_F(Texture2DTest, APowerOfTwoTextureUploadsItsOwnBufferOnce)
{
  Texture2D* texture = MakeFilled(64, 64, kTexFormatRGB24, false);
  texture->UploadTexture(false);
  const std::vector<std::string> uploads = CallsNamed("UploadTexture2D");
  ASSERT_EQ(1u, uploads.size());
  // 64 x 64 pixels at 3 bytes make 12288 bytes. With sides that are already powers of two, no
  // padded copy is needed.
  EXPECT_EQ("UploadTexture2D " + Tex(texture->GetTextureID()) + " 2 12288 64 64 3 1 1 0 0 0", uploads[0]);
  EXPECT_EQ(1.0f / 64.0f, texture->GetTexelSizeX());
  EXPECT_FALSE(texture->IsPaddedUploaded());
  EXPECT_EQ(0, std::memcmp(device.GetUploadedBytes(texture->GetTextureID()).data(), texture->GetRawImageData(), 12288));
}

TEST_F(Texture2DTest, ANonReadableTextureDropsItsPixelsAfterUpload)
{
  Texture2D* texture = MakeFilled(16, 16, kTexFormatARGB32, false);
  texture->SetName("rock");
  // The flag must be cleared before the upload, since it is the upload that then drops the pixels.
  texture->SetIsReadable(false);
  texture->UploadTexture(false);
  EXPECT_EQ(nullptr, texture->GetRawImageData());
  EXPECT_EQ(0, texture->GetCompleteImageSize());

  LogCapture log;
  // With no pixels left, the read answers opaque white and logs a message naming the texture,
  // instead of touching a null buffer.
  const ColorRGBAf color = texture->GetPixel(0, 1, 1);
  EXPECT_EQ(1.0f, color.r);
  EXPECT_EQ(1.0f, color.g);
  EXPECT_EQ(1.0f, color.b);
  EXPECT_EQ(1.0f, color.a);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Texture 'rock' is not readable, the texture memory can not be "
                                                    "accessed from scripts."));
}

TEST_F(Texture2DTest, InitTextureRefusesSizesAndFormatsOutOfRange)
{
  struct Case
  {
    int32_t width, height, format, imageCount;
    bool accepted;
    const char* message;
  };
  // The limit of 10000 is inclusive: that size passes and 10001 fails on either side. The large
  // accepted row uses DXT1, at half a byte a pixel, to keep the allocation near 50 million bytes.
  // An image count of -1 is refused here, while 0 is accepted in a later test.
  const Case cases[] = {
    {10000, 10000, kTexFormatDXT1, 1, true, nullptr},
    {10001, 4, kTexFormatARGB32, 1, false, "Texture has out of range widht / height"},
    {4, 10001, kTexFormatARGB32, 1, false, "Texture has out of range widht / height"},
    {-1, 4, kTexFormatARGB32, 1, false, "Texture has out of range widht / height"},
    {4, -1, kTexFormatARGB32, 1, false, "Texture has out of range widht / height"},
    {4, 4, 99, 1, false, "TextureFormat is invalid!"},
    {4, 4, 0, 1, false, "TextureFormat is invalid!"},
    {4, 4, kTexFormatARGB32, -1, false, "image count"},
    // 10000 × 10000 × 16 bytes × 2 images does not fit an int: refused silently.
    {10000, 10000, kTexFormatARGBFloat, 2, false, nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
    // Each round starts from a valid 2 x 2 texture, so a refused call has old contents that can be
    // seen to survive.
    Texture2D* texture = MakeFilled(2, 2, kTexFormatRGB24, false);
    LogCapture log;
    EXPECT_EQ(c.accepted, texture->InitTexture(c.width, c.height, c.format, 0, c.imageCount));
    const std::vector<std::string> messages = log.Take();
    // A null message demands complete silence, both for the accepted size and for the one that
    // overflows: 3.2 billion bytes exceed the largest int, 2147483647.
    if (c.message != nullptr)
      EXPECT_EQ(1u, CountMessagesContaining(messages, c.message));
    else
      EXPECT_TRUE(messages.empty());
    if (!c.accepted)
    {
      // The old pixels stay.
      EXPECT_EQ(2, texture->GetDataWidth());
      EXPECT_EQ(kTexFormatRGB24, texture->GetTextureFormat());
      EXPECT_NE(nullptr, texture->GetRawImageData());
    }
    DeleteObject(texture);
    // The fixture's list still ends with the texture just deleted, so its entry has to go too.
    textures.pop_back();
  }
}

TEST_F(Texture2DTest, PixelOperationsRefuseWhatTheTextureCannotServe)
{
  Texture2D* rgba = MakeFilled(8, 8, kTexFormatARGB32, true);
  Texture2D* dxt5 = Make();
  ASSERT_TRUE(dxt5->InitTexture(8, 8, kTexFormatDXT5, Texture2D::kMipmapMask, 1));
  // A copy taken before the refused calls, for the byte comparison at the end.
  std::vector<uint8_t> dxtBefore(dxt5->GetRawImageData(), dxt5->GetRawImageData() + dxt5->GetCompleteImageSize());
  const ColorRGBA32 one(1, 2, 3, 4);

  struct Case
  {
    const char* what;
    // The lambdas capture by reference, so the textures and the colour have to be declared before
    // the table and outlive it.
    std::function<void()> call;
    const char* message;
  };
  // The messages give the range 0 - 0 because each texture holds a single image. An 8 x 8 chain
  // has levels 0 to 3, so level 4 is the first one past it, and the null colour pointer passed
  // there must not be read. SetPixels32 gets one colour where level 0 needs 64.
  const Case cases[] = {
    {"SetPixel past the images", [&] { rgba->SetPixel(1, 0, 0, ColorRGBAf(0, 0, 0, 0)); },
     "SetPixel called on an undefined image (valid values are 0 - 0"},
    {"GetPixel past the images", [&] { EXPECT_EQ(1.0f, rgba->GetPixel(-1, 0, 0).r); },
     "GetPixel called on an undefined image (valid values are 0 - 0"},
    {"SetPixel on a compressed texture", [&] { dxt5->SetPixel(0, 0, 0, ColorRGBAf(0, 0, 0, 0)); },
     "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24 or Alpha8"},
    {"SetPixels at a level past the chain", [&] { rgba->SetPixels(0, 0, 1, 1, 1, nullptr, 4, 0); }, "Invalid mip level"},
    {"SetPixels32 with too few colours", [&] { rgba->SetPixels32(0, &one, 1); },
     "Array size must be at least width*height"},
    {"resize to a compressed format", [&] { EXPECT_FALSE(rgba->ResizeWithFormat(4, 4, kTexFormatDXT1, false)); },
     "Can't resize to a compressed texture format"},
    {"rebuild a compressed chain", [&] { dxt5->RebuildMipMap(); },
     "Rebuilding mipmaps of compressed textures is not supported"},
    {"read pixels into a compressed texture", [&] { dxt5->ReadPixels(0, 0, 0, 4, 4, 0, 0, false, false); },
     "Unsupported image format - the texture needs to be ARGB32 or RGB24"},
    {"read pixels into an undefined image", [&] { rgba->ReadPixels(3, 0, 0, 4, 4, 0, 0, false, false); },
     "ReadPixels called on undefined image 3 (valid values are 0 - 0"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // A fresh capture for each case keeps one case's message out of the next count.
    LogCapture log;
    c.call();
    EXPECT_EQ(1u, CountMessagesContaining(log.Take(), c.message));
  }
  // None of them touched the pixels.
  EXPECT_EQ(8, rgba->GetDataWidth());
  EXPECT_EQ(kTexFormatARGB32, rgba->GetTextureFormat());
  EXPECT_EQ(0, std::memcmp(dxtBefore.data(), dxt5->GetRawImageData(), dxtBefore.size()));
}

TEST_F(Texture2DTest, TheLastImageIsWritableAndReadsBack)
{
  Texture2D* texture = Make();
  // Three images have the indices 0 to 2, so the writes to index 2 reach the end of the buffer.
  ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatARGB32, 0, 3));
  texture->SetPixel(2, 1, 3, ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f));
  const ColorRGBAf read = texture->GetPixel(2, 1, 3);
  EXPECT_EQ(1.0f, read.r);
  EXPECT_EQ(0.0f, read.g);

  ColorRGBAf block[4];
  const ColorRGBAf colors[4] = {{0, 0, 1, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}, {1, 1, 1, 1}};
  // The arguments after the rectangle are the colour count, the colours, the level and the image.
  // GetPixels has no count and puts the level before the buffer, so the two lists cannot be copied
  // from each other.
  texture->SetPixels(2, 2, 2, 2, 4, colors, 0, 1);
  ASSERT_TRUE(texture->GetPixels(2, 2, 2, 2, 0, block, 1));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(colors[i].g, block[i].g);
}

TEST_F(Texture2DTest, ReadPixelsClipsBothRectangles)
{
  struct Case
  {
    int32_t x, y, width, height, destX, destY;
    const char* readback;  // null: nothing is read
  };
  // A source corner at -10 leaves 90 of 100 columns; placed at column 50 of a 128 wide texture,
  // only 78 fit. In the third row the destination -8, -3 moves the source from 5, 5 to 13, 8 and
  // shrinks 40 x 40 to 32 x 37. Destination column 128 is already outside, and a source from -200
  // to -100 never reaches the screen, so neither issues a call.
  const Case cases[] = {
    {-10, 0, 100, 20, 0, 0, "ReadbackImage 0 0 90 20 0 0"},
    {-10, 0, 100, 20, 50, 10, "ReadbackImage 0 0 78 20 50 10"},    // cut at the texture's right edge
    {5, 5, 40, 40, -8, -3, "ReadbackImage 13 8 32 37 0 0"},        // a negative destination moves the source
    {0, 0, 10, 10, 128, 0, nullptr},
    {-200, 0, 100, 10, 0, 0, nullptr},
  };
  Texture2D* texture = MakeFilled(128, 64, kTexFormatARGB32, false);
  for (const Case& c : cases)
  {
    // Emptied for each case, so the list compared below holds this case's readback alone.
    device.TakeCalls();
    texture->ReadPixels(0, c.x, c.y, c.width, c.height, c.destX, c.destY, false, false);
    const std::vector<std::string> calls = CallsNamed("ReadbackImage");
    const std::vector<std::string> expected =
      c.readback != nullptr ? std::vector<std::string>{c.readback} : std::vector<std::string>{};
    EXPECT_EQ(expected, calls);
  }
}

TEST_F(Texture2DTest, CompressPicksTheBlockFormatByAlpha)
{
  struct Case
  {
    int32_t format, expected;
  };
  // The choice follows the format, not the pixels: the ARGB32 texture becomes DXT5 although all
  // the pixels written below are opaque.
  const Case cases[] = {{kTexFormatRGB24, kTexFormatDXT1}, {kTexFormatARGB32, kTexFormatDXT5}};
  for (const Case& c : cases)
  {
    Texture2D* texture = MakeFilled(16, 8, c.format, true);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 16; ++x)
        texture->SetPixel(0, x, y, ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f));
    // Dropping earlier calls shows that Compress itself uploads the result, exactly once.
    device.TakeCalls();
    texture->Compress(false);
    EXPECT_EQ(c.expected, texture->GetTextureFormat());
    EXPECT_EQ(CalculateImageMipMapSize(16, 8, c.expected), texture->GetCompleteImageSize());
    EXPECT_EQ(1u, device.CountCalls("UploadTexture2D"));
    const ColorRGBAf red = texture->GetPixel(0, 0, 0);
    // Block compression is lossy, so the colour is held to a tolerance; a solid red keeps the loss
    // small.
    EXPECT_GT(red.r, 0.9f);
    EXPECT_LT(red.g, 0.1f);
  }
}

TEST_F(Texture2DTest, MipLevelsReadAsRGBA32FromEveryFormatFamily)
{
  // A DXT1 texture of 6 × 6: level 1 is 3 × 3, decoded through whole blocks.
  Texture2D* texture = Make();
  // The sides halve from 6 to 3 to 1, giving levels 0 to 2, so the request for level 3 below must
  // fail.
  ASSERT_TRUE(texture->InitTexture(6, 6, kTexFormatDXT1, Texture2D::kMipmapMask, 1));
  // An all-zero DXT1 block has equal end points and only index 0, which decodes to opaque black.
  std::memset(texture->GetRawImageData(), 0, size_t(texture->GetCompleteImageSize()));
  // The 0xEE filling differs from the expected alpha, so a decoder that wrote nothing would be
  // noticed.
  std::vector<uint8_t> pixels(3 * 3 * 4, 0xEE);
  ImageReference destination(3, 3, 12, kTexFormatRGBA32, pixels.data());
  EXPECT_TRUE(texture->ReadMipAsRGBA32(1, destination));
  EXPECT_EQ(0xFF, pixels[3]);  // opaque black
  EXPECT_FALSE(texture->ReadMipAsRGBA32(3, destination));
  // Level 0 is 6 x 6, so a 2 x 2 destination has to be refused before anything is written past its
  // 16 bytes.
  ImageReference tooSmall(2, 2, 8, kTexFormatRGBA32, pixels.data());
  EXPECT_FALSE(texture->ReadMipAsRGBA32(0, tooSmall));

  Texture2D* plain = MakeFilled(2, 2, kTexFormatRGBA32, false);
  std::vector<uint8_t> copy(16, 0);
  ImageReference target(2, 2, 8, kTexFormatRGBA32, copy.data());
  EXPECT_TRUE(plain->ReadMipAsRGBA32(0, target));
  // Source and destination share the RGBA32 layout here, so the 16 bytes must come through
  // unchanged.
  EXPECT_EQ(0, std::memcmp(copy.data(), plain->GetRawImageData(), 16));
}
}

namespace
{
TEST_F(Texture2DTest, CompressedLevelsWithoutBlockLayoutLeaveThePaddedCopyBlank)
{
  // PVRTC levels are not whole 4×4 blocks of 16 bytes: a block copy would run
  // past a 24 × 8 level's 96 bytes.
  Texture2D* texture = MakeFilled(24, 8, kTexFormatPVRTC_RGB4, false);
  texture->UploadTexture(false);
  const std::vector<uint8_t>& padded = device.GetUploadedBytes(texture->GetUnscaledTextureID());
  // The width 24 rounds up to 32 while 8 stays. At half a byte a pixel the padded level takes 128
  // bytes, and all of them stay zero.
  ASSERT_EQ(size_t(CalculateImageSize(32, 8, kTexFormatPVRTC_RGB4)), padded.size());
  EXPECT_EQ(std::vector<uint8_t>(padded.size(), 0), padded);

  // DXT levels are: the padded copy holds the source blocks in its corner.
  Texture2D* dxt = MakeFilled(12, 4, kTexFormatDXT1, false);
  dxt->UploadTexture(false);
  const std::vector<uint8_t>& blocks = device.GetUploadedBytes(dxt->GetUnscaledTextureID());
  // 12 x 4 pixels are three blocks of 8 bytes, and the padded 16 x 4 level has four.
  ASSERT_EQ(32u, blocks.size());
  EXPECT_EQ(0, std::memcmp(blocks.data(), dxt->GetRawImageData(), 24));
  // The fourth block stays zero: compressed copies do not repeat the edge as the uncompressed
  // padding does.
  EXPECT_EQ(std::vector<uint8_t>(8, 0), std::vector<uint8_t>(blocks.begin() + 24, blocks.end()));
}

TEST_F(Texture2DTest, ATextureWithoutImagesUploadsNothing)
{
  Texture2D* texture = Make();
  // An image count of 0 is valid and leaves a texture with a size but no pixels, so upload and
  // decoding both have to cope with nothing to read.
  ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatARGB32, 0, 0));
  texture->UploadTexture(false);
  EXPECT_EQ(0u, device.CountCalls("UploadTexture2D"));
  std::vector<uint8_t> pixels(64);
  ImageReference destination(4, 4, 16, kTexFormatRGBA32, pixels.data());
  EXPECT_FALSE(texture->ReadMipAsRGBA32(0, destination));
}
}

namespace
{
TEST_F(Texture2DTest, ScreenReadsStartAtTheFrameCornerAndWarnOutsideDrawing)
{
  Texture2D* texture = MakeFilled(64, 64, kTexFormatRGB24, false);
  // The query supplies the frame's corner on the screen, which is added to the requested position:
  // 3 + 1 and 5 + 1 give the 4 and 6 expected below.
  SetScreenReadOriginQuery([](int32_t& x, int32_t& y) {
    x = 3;
    y = 5;
  });
  // Reading while this flag is set draws the warning, but the readback still takes place.
  gInsidePlayerLoopUpdate = true;
  LogCapture log;
  texture->ReadPixels(0, 1, 1, 8, 8, 0, 0, false, false);
  // Flag and query are global, so both are restored before the checks and cannot leak into other
  // tests.
  gInsidePlayerLoopUpdate = false;
  SetScreenReadOriginQuery(nullptr);
  EXPECT_EQ(std::vector<std::string>{"ReadbackImage 4 6 8 8 0 0"}, CallsNamed("ReadbackImage"));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "ReadPixels was called to read pixels from system frame buffer, "
                                                    "while not inside drawing frame."));
}
}
