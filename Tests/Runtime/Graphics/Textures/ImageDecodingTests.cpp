// Loading JPEG and PNG bytes into textures: pixel orders and formats, the
// bottom-up row flip, compression, the PNG variants (16-bit, palette with
// transparency, grey, interlaced, gamma), refused and damaged files and the
// question mark they leave.
#include <png.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageDecoding.h"
#include "Tests/Runtime/Graphics/Textures/TextureTestSupport.h"
#include "Tests/Support/JpegTestCodec.h"
#include "Tests/Support/PngTestCodec.h"

namespace
{
typedef std::vector<uint8_t> Bytes;

typedef pngtest::Layout PngLayout;

// EXPECT rather than ASSERT, because ASSERT needs a function returning void. An encoding failure
// is reported here and the empty buffer still goes on to the caller.
Bytes EncodePng(const PngLayout& layout, const std::vector<Bytes>& rows)
{
  Bytes png = pngtest::Encode(layout, rows);
  EXPECT_FALSE(png.empty()) << "libpng refused the fixture";
  return png;
}

class ImageDecodingTest : public TextureTest
{
protected:
  // The texture's pixel (x, y), y counted from the bottom, as four bytes of
  // its own order (three for RGB24).
  Bytes Pixel(Texture2D& texture, int32_t x, int32_t y)
  {
    // Valid for RGB24 and four-byte formats; block-compressed data can't be addressed this way.
    // Rows are taken as tightly packed, with no padding after the data width.
    const int32_t bytes = texture.GetTextureFormat() == kTexFormatRGB24 ? 3 : 4;
    const uint8_t* p = texture.GetRawImageData() + (y * texture.GetDataWidth() + x) * bytes;
    return Bytes(p, p + bytes);
  }
  // An empty vector may give a null data pointer, so the empty case can reach LoadImage as null
  // with size 0.
  bool Load(Texture2D& texture, const Bytes& bytes, int32_t compression = kImageCompressionNone)
  {
    return LoadImage(texture, bytes.data(), bytes.size(), compression, false);
  }
  void ExpectQuestionMark(Texture2D& texture)
  {
    // Size and format are checked before any pixel is read. A failed ASSERT leaves this helper
    // only; the calling test carries on.
    ASSERT_EQ(8, texture.GetDataWidth());
    ASSERT_EQ(8, texture.GetDataHeight());
    ASSERT_EQ(kTexFormatRGB24, texture.GetTextureFormat());
    // Red columns for each row, counted from the bottom: rows 0 and 1 are the dot, row 2 is the
    // gap, and rows 3 to 7 are the stem and the hook.
    const std::vector<std::vector<int>> red = {{3, 4}, {3, 4}, {}, {3, 4}, {4, 5}, {1, 2, 5, 6}, {1, 2, 5, 6},
                                               {2, 3, 4, 5}};
    for (int32_t row = 0; row < 8; ++row)
    {
      for (int32_t column = 0; column < 8; ++column)
      {
        const bool isRed = std::find(red[row].begin(), red[row].end(), column) != red[row].end();
        EXPECT_EQ(isRed ? Bytes({255, 0, 0}) : Bytes({255, 255, 255}), Pixel(texture, column, row))
          << column << ", " << row;
      }
    }
  }
};

// The process's peak resident size in KB since the last ResetPeakMemory.
int64_t PeakMemoryKB()
{
  std::ifstream status("/proc/self/status");
  std::string line;
  // The number starts after the six characters of the label; stoll skips the blanks before it and
  // stops at the unit.
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::stoll(line.substr(6));
  return -1;
}
bool ResetPeakMemory()
{
  // On Linux, writing 5 here lowers the process's peak resident size to its current size.
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // Without the flush the text could still sit in the buffer, and a refused write would not show
  // in the stream state returned below.
  clear.flush();
  return bool(clear);
}

// A 2×2 RGB image: top row red, green; bottom row blue, white.
Bytes RgbPng()
{
  // Relies on the layout's defaults describing a 2×2 image of three bytes a pixel, as the two
  // six-byte rows require.
  PngLayout layout;
  return EncodePng(layout, {{255, 0, 0, 0, 255, 0}, {0, 0, 255, 255, 255, 255}});
}
}

TEST_F(ImageDecodingTest, BytesOfNeitherFormatGiveTheQuestionMark)
{
  const Bytes truncated = [] {
    Bytes png = RgbPng();
    png.resize(png.size() / 2);
    return png;
  }();
  Bytes flipped = RgbPng();
  flipped[40] ^= 0x5A;  // inside the image data: the checksum fails
  // A well-formed JPEG with four channels, so it is the colour model that gets it refused and not
  // damage.
  const Bytes cmyk = jpegtest::Encode(Bytes(8 * 8 * 4, 100), 8, 8, 4, false);
  const std::vector<std::pair<const char*, Bytes>> cases = {
    {"text", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}},
    {"empty", Bytes{}},
    {"truncated PNG", truncated},
    {"damaged PNG", flipped},
    {"CMYK JPEG", cmyk},
  };
  for (const auto& [name, bytes] : cases)
  {
    SCOPED_TRACE(name);
    // Starts with a size and format other than the question mark's 8 x 8 RGB24, so a texture left
    // untouched would fail the check.
    Texture2D* texture = MakeFilled(4, 4, kTexFormatARGB32, false);
    LogCapture quiet;
    EXPECT_FALSE(Load(*texture, bytes));
    ExpectQuestionMark(*texture);
  }
}

TEST_F(ImageDecodingTest, PngPixelsLandBottomUpInTheirOrder)
{
  Texture2D* texture = Make();
  ASSERT_TRUE(Load(*texture, RgbPng()));
  ASSERT_EQ(kTexFormatARGB32, texture->GetTextureFormat());
  // ARGB, alpha 255 filled in front; PNG's top row is the texture's row 1.
  EXPECT_EQ(Bytes({255, 255, 0, 0}), Pixel(*texture, 0, 1));
  EXPECT_EQ(Bytes({255, 0, 255, 0}), Pixel(*texture, 1, 1));
  EXPECT_EQ(Bytes({255, 0, 0, 255}), Pixel(*texture, 0, 0));
  EXPECT_EQ(Bytes({255, 255, 255, 255}), Pixel(*texture, 1, 0));

  // Same size and format: the storage is reused.
  const uint8_t* storage = texture->GetRawImageData();
  ASSERT_TRUE(Load(*texture, RgbPng()));
  // The same address means that callers holding the pixel pointer see the new image after a reload
  // of equal shape.
  EXPECT_EQ(storage, texture->GetRawImageData());

  // Compressed it becomes DXT5, made from RGBA with the filler after.
  ASSERT_TRUE(Load(*texture, RgbPng(), kImageCompressionDXT));
  ASSERT_EQ(kTexFormatDXT5, texture->GetTextureFormat());
  const Bytes png = RgbPng();
  uint8_t* rgba = nullptr;
  // Asks for the uncompressed pixels the blocks are made from; the caller owns them and gives them
  // back through FreeDecodedImage.
  ASSERT_TRUE(LoadPNGIntoTexture(*texture, png.data(), png.size(), true, &rgba));
  ASSERT_NE(nullptr, rgba);
  // Already flipped: blue and white from the PNG's bottom row come first, then red and green, each
  // with alpha last.
  EXPECT_EQ(Bytes({0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255}), Bytes(rgba, rgba + 16));
  FreeDecodedImage(rgba);
}

TEST_F(ImageDecodingTest, PngVariantsBecomeEightBitARGB)
{
  struct Case
  {
    const char* name;
    PngLayout layout;
    std::vector<Bytes> rows;  // 1×2 images: top row, bottom row
    Bytes top, bottom;        // ARGB of the texture's rows 1 and 0
  };
  // Only the width is set, so the height stays at the layout's default of two rows. The later
  // layouts are copies that change one property each.
  PngLayout rgba;
  rgba.width = 1;
  rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  PngLayout sixteen = rgba;
  // Samples are two bytes, high byte first. Low bytes are 0 except in the last alpha, so dropping
  // them or scaling with rounding gives the same result: 0x0500 becomes 5 either way.
  sixteen.bitDepth = 16;
  PngLayout palette;
  palette.width = 1;
  palette.colorType = PNG_COLOR_TYPE_PALETTE;
  palette.palette = {{10, 20, 30}, {40, 50, 60}};
  // Shorter than the palette on purpose: entry 0 is fully transparent, and entry 1, having no
  // transparency value, must come out with alpha 255.
  palette.transparency = {0};
  PngLayout grey;
  grey.width = 1;
  grey.colorType = PNG_COLOR_TYPE_GRAY;
  PngLayout greyAlpha = grey;
  greyAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
  PngLayout grey2 = grey;
  // The single pixel sits in the top two bits of its byte: 0x40 is level 1, widened to 85, and
  // 0xC0 is level 3, widened to 255.
  grey2.bitDepth = 2;
  PngLayout interlaced = rgba;
  interlaced.interlaced = true;
  PngLayout gamma = grey;
  // For 64 this gives 255 × 0.501, which rounds to 128, while 255 stays 255.
  gamma.gamma = 1.0;  // linear data shown on a screen of gamma 2: 255 × (v / 255)^(1/2)
  const Case cases[] = {
    {"RGBA keeps alpha", rgba, {{1, 2, 3, 4}, {5, 6, 7, 8}}, {4, 1, 2, 3}, {8, 5, 6, 7}},
    {"16-bit to 8", sixteen, {{1, 0, 2, 0, 3, 0, 4, 0}, {5, 0, 6, 0, 7, 0, 255, 255}}, {4, 1, 2, 3}, {255, 5, 6, 7}},
    {"palette tRNS", palette, {{0}, {1}}, {0, 10, 20, 30}, {255, 40, 50, 60}},
    {"grey", grey, {{9}, {200}}, {255, 9, 9, 9}, {255, 200, 200, 200}},
    {"grey alpha", greyAlpha, {{9, 100}, {200, 50}}, {100, 9, 9, 9}, {50, 200, 200, 200}},
    {"2-bit grey", grey2, {{0x40}, {0xC0}}, {255, 85, 85, 85}, {255, 255, 255, 255}},
    {"interlaced", interlaced, {{1, 2, 3, 4}, {5, 6, 7, 8}}, {4, 1, 2, 3}, {8, 5, 6, 7}},
    {"gamma", gamma, {{64}, {255}}, {255, 128, 128, 128}, {255, 255, 255, 255}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Texture2D* texture = Make();
    ASSERT_TRUE(Load(*texture, EncodePng(c.layout, c.rows)));
    ASSERT_EQ(kTexFormatARGB32, texture->GetTextureFormat());
    ASSERT_EQ(1, texture->GetDataWidth());
    EXPECT_EQ(c.top, Pixel(*texture, 0, 1));
    EXPECT_EQ(c.bottom, Pixel(*texture, 0, 0));
  }
}

TEST_F(ImageDecodingTest, JpegGreyAndColourKeepTheirChannelOrder)
{
  // 8×8 grey with a dark top half; RGB in solid colour.
  Bytes grey(64, 230);
  // The first 32 bytes are the top four rows of the image, which land in the texture's rows 4 to
  // 7.
  std::fill(grey.begin(), grey.begin() + 32, 20);
  Texture2D* texture = Make();
  ASSERT_TRUE(Load(*texture, jpegtest::Encode(grey, 8, 8, 1, false, 100)));
  ASSERT_EQ(kTexFormatRGB24, texture->GetTextureFormat());
  const Bytes bottom = Pixel(*texture, 3, 0);
  const Bytes top = Pixel(*texture, 3, 7);
  // JPEG is lossy, so levels are compared with a tolerance, but grey is one value copied to three
  // channels and must match exactly.
  EXPECT_EQ(bottom[0], bottom[1]);
  EXPECT_EQ(bottom[0], bottom[2]);
  EXPECT_NEAR(230, bottom[0], 3) << "the JPEG's last rows are the texture's first";
  EXPECT_NEAR(20, top[0], 3);

  Bytes rgb;
  // Three clearly different values, so that swapping red and blue would show as 90 against 200.
  for (int i = 0; i < 64; ++i)
    rgb.insert(rgb.end(), {200, 40, 90});
  ASSERT_TRUE(Load(*texture, jpegtest::Encode(rgb, 8, 8, 3, true, 100)));
  const Bytes pixel = Pixel(*texture, 5, 5);
  EXPECT_NEAR(200, pixel[0], 4);
  EXPECT_NEAR(40, pixel[1], 4);
  EXPECT_NEAR(90, pixel[2], 4);

  // The compressing intermediate is opaque RGBA: the DXT1 blocks read opaque.
  uint8_t* rgba = nullptr;
  // The pointer and the size come from two separate encodings, so they agree only because equal
  // input encodes to equal bytes. Both temporaries live until the call has returned.
  ASSERT_TRUE(LoadJPEGIntoTexture(*texture, jpegtest::Encode(grey, 8, 8, 1, false, 100).data(),
                                  jpegtest::Encode(grey, 8, 8, 1, false, 100).size(), true, &rgba));
  ASSERT_NE(nullptr, rgba);
  EXPECT_EQ(kTexFormatDXT1, texture->GetTextureFormat());
  for (int i = 0; i < 64; ++i)
  {
    EXPECT_EQ(255, rgba[i * 4 + 3]);
    EXPECT_EQ(rgba[i * 4], rgba[i * 4 + 2]);
  }
  FreeDecodedImage(rgba);
}

TEST_F(ImageDecodingTest, OversizedImagesAreRefusedBeforeTheirRows)
{
  PngLayout wide;
  // Only 20000 pixels, far below the 2^27 that CheckImageSize turns down, so the refusal has to
  // come from the width.
  wide.width = 20000;
  wide.height = 1;
  wide.colorType = PNG_COLOR_TYPE_GRAY;
  const Bytes png = EncodePng(wide, {Bytes(20000, 7)});
  const Bytes jpeg = jpegtest::Encode(Bytes(20000, 7), 20000, 1, 1, false);
  for (const Bytes* bytes : {&png, &jpeg})
  {
    // Both the plain and the compressing path must refuse the image, each starting from a fresh
    // texture.
    for (int32_t compression : {kImageCompressionNone, kImageCompressionDXT})
    {
      Texture2D* texture = MakeFilled(4, 4, kTexFormatARGB32, false);
      LogCapture quiet;
      EXPECT_FALSE(Load(*texture, *bytes, compression));
      ExpectQuestionMark(*texture);
    }
  }
}

TEST_F(ImageDecodingTest, ATinyProgressiveJpegClaimingAHugeImageIsRefusedBeforeItsBuffers)
{
  // A progressive decoder fills a whole-image coefficient buffer when it
  // starts: 16000 x 16000 would be about 750 MB for a file of a few hundred bytes.
  const Bytes tiny = jpegtest::WithClaimedSize(jpegtest::Encode(jpegtest::Gradient(16, 16, 3), 16, 16, 3, true),
                                               16000, 16000);
  ASSERT_LT(tiny.size(), 1024u);
  for (int32_t compression : {kImageCompressionNone, kImageCompressionDXT})
  {
    Texture2D* texture = MakeFilled(4, 4, kTexFormatARGB32, false);
    // The peak does not fall by itself, so one left by earlier work could hide the growth measured
    // here. The assertion also stops a system without this file, where two readings of -1 would
    // look like no growth.
    ASSERT_TRUE(ResetPeakMemory());
    const int64_t before = PeakMemoryKB();
    LogCapture quiet;
    EXPECT_FALSE(Load(*texture, tiny, compression));
    const int64_t growthKB = PeakMemoryKB() - before;
    // 50 MB leaves room for ordinary allocations yet lies far below the whole-image buffer.
    EXPECT_LT(growthKB, 50 * 1024) << compression;
    ExpectQuestionMark(*texture);
  }
}

TEST_F(ImageDecodingTest, EncodedPngDecodesToTheSamePixels)
{
  // Unequal sides make a mix-up of width and height visible.
  Texture2D* source = MakeFilled(5, 3, kTexFormatARGB32, false);
  ImageReference image;
  ASSERT_TRUE(source->GetImageReference(&image, 0, 0));
  Bytes png;
  ASSERT_TRUE(ConvertImageToPNGBuffer(image, png));
  Texture2D* loaded = Make();
  ASSERT_TRUE(Load(*loaded, png));
  ASSERT_EQ(kTexFormatARGB32, loaded->GetTextureFormat());
  ASSERT_EQ(5, loaded->GetDataWidth());
  // All 60 bytes must match in place: the encoder writes the top row first and the loader turns
  // the rows over again.
  EXPECT_EQ(Bytes(source->GetRawImageData(), source->GetRawImageData() + 5 * 3 * 4),
            Bytes(loaded->GetRawImageData(), loaded->GetRawImageData() + 5 * 3 * 4));
}

TEST_F(ImageDecodingTest, CompressedLoadsFillEveryMipLevel)
{
  // The mip chain belongs to the texture; the PNG holds only the 8 x 8 level, so the loader has to
  // make the other three.
  Texture2D* texture = MakeFilled(8, 8, kTexFormatARGB32, true);
  PngLayout layout;
  layout.width = 8;
  layout.height = 8;
  std::vector<Bytes> rows(8, Bytes(24, 0));
  for (Bytes& row : rows)
    for (size_t i = 0; i < row.size(); i += 3)
      row[i + 1] = 255;  // green
  ASSERT_TRUE(Load(*texture, EncodePng(layout, rows), kImageCompressionDXTDithered));
  ASSERT_EQ(kTexFormatDXT5, texture->GetTextureFormat());
  ASSERT_EQ(4, texture->CountMipmaps());
  const uint8_t* level = texture->GetRawImageData();
  int32_t size = 8;
  for (int32_t i = 0; i < 4; ++i)
  {
    // Pure green fits the 5-6-5 block colours exactly and averages to itself, so an exact
    // comparison works at each level.
    EXPECT_EQ(ColorRGBA32(0, 255, 0, 255), GetImagePixel(level, size, size, kTexFormatDXT5, kImageWrapClamp, 0, 0))
      << "level " << i;
    // DXT5 takes 16 bytes per 4 x 4 block and at least one block per level, so the levels start at
    // 0, 64, 80 and 96.
    level += CalculateImageSize(size, size, kTexFormatDXT5);
    size = std::max(size / 2, 1);
  }
}

TEST(ImageSize, LimitsOfTheCompressingPath)
{
  EXPECT_TRUE(CheckImageSize(4096, 4096));
  // 2^27 - 2^13 pixels, one row or column short of the first refused size below.
  EXPECT_TRUE(CheckImageSize(1 << 13, (1 << 14) - 1));
  EXPECT_FALSE(CheckImageSize(1 << 13, 1 << 14)) << "2^27 pixels";
  EXPECT_FALSE(CheckImageSize(INT32_MAX, 1)) << "width + 3 overflows";
  // 2^32 pixels would wrap to 0 in 32 bits, so a product taken in that width would wrongly look
  // small.
  EXPECT_FALSE(CheckImageSize(1 << 16, 1 << 16));
}

TEST(PngEncoding, ColourTypeFollowsTheFormatAndTheTopRowComesFirst)
{
  struct Case
  {
    int32_t format;
    int32_t bytesPerPixel;
    png_uint_32 expectedFormat;  // libpng's simplified-API format of the file
  };
  // Alpha8 becomes a file with an alpha channel, since plain RGB would lose its only data; RGB565
  // is widened to eight bits a channel.
  const Case cases[] = {
    {kTexFormatRGB24, 3, PNG_FORMAT_RGB},
    {kTexFormatRGB565, 2, PNG_FORMAT_RGB},
    {kTexFormatAlpha8, 1, PNG_FORMAT_RGBA},
    {kTexFormatARGB32, 4, PNG_FORMAT_RGBA},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.format);
    // 1 wide, 2 tall: row 0 (the bottom) all zero bits, row 1 all one bits.
    Bytes pixels(size_t(c.bytesPerPixel) * 2, 0);
    std::fill(pixels.begin() + c.bytesPerPixel, pixels.end(), 0xFF);
    Bytes png;
    ASSERT_TRUE(ConvertImageToPNGBuffer(ImageReference(1, 2, c.bytesPerPixel, c.format, pixels.data()), png));
    png_image image{};
    // libpng checks the version before it reads anything, so it has to be set first.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    EXPECT_EQ(c.expectedFormat, image.format);
    // The begin call put the file's own format here. Overwriting it requests four-byte pixels, and
    // must come before PNG_IMAGE_SIZE, which derives the buffer size from it: 2 pixels, 8 bytes.
    image.format = PNG_FORMAT_RGBA;
    Bytes decoded(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr));
    // The file's first row is the image's row 1 (565 widens 31 to 248).
    EXPECT_GE(decoded[c.format == kTexFormatAlpha8 ? 3 : 0], 248);
    // Files without alpha decode with an opaque filler, so byte 7 would be 255 for them; their red
    // is tested, and alpha only for Alpha8.
    EXPECT_EQ(0, decoded[c.format == kTexFormatAlpha8 ? 7 : 4]);
  }
}
