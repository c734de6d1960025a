// Packing textures into an atlas: sizes and rectangles, the block copy of
// DXT sources, the converting copy of the rest, failure leaving the atlas
// alone, and the upload that follows.
#include <cstring>
#include <vector>
#include "Runtime/Geometry/TextureAtlas.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Tests/Runtime/Graphics/Textures/TextureTestSupport.h"

namespace
{
// Gives the packing tests a fixed size limit, one-colour sources and a way to read back atlas
// pixels.
class TextureAtlasTest : public TextureTest
{
protected:
  void SetUp() override
  {
    TextureTest::SetUp();
    // The caps are shared by all tests, so TearDown has to put the default profile back.
    GetGraphicsCaps().maxTextureSize = 8192;
  }
  void TearDown() override
  {
    ApplyGraphicsCapsProfile("default");
    TextureTest::TearDown();
  }

  // A texture of one colour: DXT formats are compressed from it. Large ones
  // stay zero, which only their size matters for.
  Texture2D* MakeSolid(int32_t width, int32_t height, int32_t format, ColorRGBA32 color)
  {
    Texture2D* texture = Make();
    EXPECT_TRUE(texture->InitTexture(width, height, format, 0, 1));
    // Sources above 65536 pixels, such as the 2048 × 2048 one, return here with their pixels
    // unfilled.
    if (width * height > 256 * 256)
      return texture;
    // The cast comes first so that the whole product is computed in size_t.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4)
    {
      rgba[i] = color.r;
      rgba[i + 1] = color.g;
      rgba[i + 2] = color.b;
      rgba[i + 3] = color.a;
    }
    // Block-compressed data cannot be written pixel by pixel, so it is compressed straight into
    // the texture's buffer. The other formats go through a blit, which converts from RGBA32.
    if (format == kTexFormatDXT1 || format == kTexFormatDXT5)
    {
      CompressImageDXT(width, height, rgba.data(), texture->GetRawImageData(), format == kTexFormatDXT5, false);
    }
    else
    {
      ImageReference target;
      EXPECT_TRUE(texture->GetImageReference(&target, 0, 0));
      target.BlitImage(ImageReference(width, height, width * 4, kTexFormatRGBA32, rgba.data()), 0);
    }
    return texture;
  }

  ColorRGBA32 AtlasPixel(Texture2D& atlas, int32_t x, int32_t y)
  {
    // Decodes from the atlas's memory buffer in whatever format it has, DXT included. It needs an
    // atlas that kept its pixels, as packing with both trailing flags false leaves it.
    return GetImagePixel(atlas.GetRawImageData(), atlas.GetDataWidth(), atlas.GetDataHeight(),
                         atlas.GetTextureFormat(), kImageWrapClamp, x, y);
  }
};

struct SizeCase
{
  const char* name;
  std::vector<std::vector<int32_t>> textures;  // width, height, format
  int32_t maximumSize;
  int32_t padding;
  int32_t atlasWidth, atlasHeight, atlasFormat;
  // Expected x, y, width and height as fractions of the atlas size, in the order of the sources.
  std::vector<Rectf> rects;
};
}

TEST_F(TextureAtlasTest, SizesFormatsAndRectangles)
{
  // Two 64-wide sources make 128, so the second starts at 64 / 128 = 0.5. Three 8 × 8 ones need a
  // second row, and 16 × 16 holds them. With padding 2 a source of 30 takes 32, with padding 3 it
  // takes 33 and the atlas grows to 64; the rectangle covers just the 30 pixels either way. A
  // source that has to be halved cannot be copied as blocks, so the 2048 DXT1 one ends up in
  // ARGB32.
  const SizeCase cases[] = {
    {"one texture fills the atlas", {{64, 64, kTexFormatARGB32}}, 2048, 0, 64, 64, kTexFormatARGB32, {{0, 0, 1, 1}}},
    {"two side by side at the first try", {{64, 64, kTexFormatARGB32}, {64, 64, kTexFormatARGB32}}, 2048, 0, 128, 64,
     kTexFormatARGB32, {{0, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 1}}},
    {"a reduced source converts", {{2048, 2048, kTexFormatDXT1}}, 1024, 0, 1024, 1024, kTexFormatARGB32, {{0, 0, 1, 1}}},
    {"three DXT1 stay DXT1", {{8, 8, kTexFormatDXT1}, {8, 8, kTexFormatDXT1}, {8, 8, kTexFormatDXT1}}, 2048, 0, 16, 16,
     kTexFormatDXT1, {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}, {0, 0.5f, 0.5f, 0.5f}}},
    {"a DXT5 makes it DXT5", {{8, 8, kTexFormatDXT1}, {8, 8, kTexFormatDXT5}}, 2048, 0, 16, 8, kTexFormatDXT5,
     {{0, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 1}}},
    {"a maximum below 8 acts as 8", {{16, 16, kTexFormatARGB32}}, 2, 0, 8, 8, kTexFormatARGB32, {{0, 0, 1, 1}}},
    {"padding 2 fits 30 in 32", {{30, 30, kTexFormatARGB32}}, 2048, 2, 32, 32, kTexFormatARGB32,
     {{0, 0, 30.0f / 32, 30.0f / 32}}},
    {"padding 3 does not", {{30, 30, kTexFormatARGB32}}, 2048, 3, 64, 64, kTexFormatARGB32,
     {{0, 0, 30.0f / 64, 30.0f / 64}}},
  };
  for (const SizeCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<Texture2D*> sources;
    for (const std::vector<int32_t>& t : c.textures)
      sources.push_back(MakeSolid(t[0], t[1], t[2], ColorRGBA32(10, 20, 30, 255)));
    Texture2D* atlas = Make();
    std::vector<Rectf> rects(sources.size());
    ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, c.maximumSize, int32_t(sources.size()), sources.data(), rects.data(),
                                      c.padding, false, false));
    EXPECT_EQ(c.atlasWidth, atlas->GetDataWidth());
    EXPECT_EQ(c.atlasHeight, atlas->GetDataHeight());
    EXPECT_EQ(c.atlasFormat, atlas->GetTextureFormat());
    // Exact comparison works because the sides are powers of two, so fractions such as 30 / 64
    // have no rounding error in a float.
    EXPECT_EQ(c.rects, rects);
  }
}

TEST_F(TextureAtlasTest, RepeatsShareARectangleAndNullsGetNone)
{
  Texture2D* a = MakeSolid(32, 32, kTexFormatARGB32, ColorRGBA32(255, 0, 0, 255));
  Texture2D* b = MakeSolid(32, 32, kTexFormatARGB32, ColorRGBA32(0, 0, 255, 255));
  // The repeat and the null keep their places, so rects[i] always belongs to sources[i].
  Texture2D* sources[] = {a, nullptr, b, a};
  Rectf rects[4];
  Texture2D* atlas = Make();
  ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 4, sources, rects, 0, false, false));
  EXPECT_EQ(64, atlas->GetDataWidth()) << "a packed once";
  // A height of 1 means the atlas is just 32 rows high, with room for two sources. A second copy
  // of a would not fit.
  EXPECT_EQ(Rectf(0, 0, 0.5f, 1), rects[0]);
  EXPECT_EQ(Rectf(0, 0, 0, 0), rects[1]);
  EXPECT_EQ(Rectf(0.5f, 0, 0.5f, 1), rects[2]);
  EXPECT_EQ(rects[0], rects[3]);
  // The converting copy puts each source's pixels in its rectangle.
  EXPECT_EQ(ColorRGBA32(255, 0, 0, 255), AtlasPixel(*atlas, 5, 30));
  // Column 40 falls into the second half, columns 32 to 63, which belongs to b.
  EXPECT_EQ(ColorRGBA32(0, 0, 255, 255), AtlasPixel(*atlas, 40, 3));
}

TEST_F(TextureAtlasTest, DXTSourcesAreCopiedBlockForBlock)
{
  Texture2D* opaque = MakeSolid(8, 8, kTexFormatDXT1, ColorRGBA32(0, 255, 0, 255));
  // An alpha of 128 needs DXT5, and this one source turns the whole atlas into DXT5.
  Texture2D* translucent = MakeSolid(8, 8, kTexFormatDXT5, ColorRGBA32(255, 0, 0, 128));
  Texture2D* sources[] = {opaque, translucent};
  Rectf rects[2];
  Texture2D* atlas = Make();
  ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 2, sources, rects, 0, false, false));
  ASSERT_EQ(kTexFormatDXT5, atlas->GetTextureFormat());
  // Atlas rows are 4 blocks of 16 bytes: the DXT5 texture's block (0, 0)
  // sits at block (2, 0) unchanged.
  EXPECT_EQ(0, std::memcmp(translucent->GetRawImageData(), atlas->GetRawImageData() + 2 * 16, 16));
  // The source is 2 × 2 blocks, so its block 3 is (1, 1). In the atlas that is row 1, column 3,
  // block 4 + 3 = 7, at byte 112.
  EXPECT_EQ(0, std::memcmp(translucent->GetRawImageData() + 3 * 16, atlas->GetRawImageData() + (4 + 3) * 16, 16));
  // The DXT1 blocks became opaque DXT5 blocks.
  EXPECT_EQ(ColorRGBA32(0, 255, 0, 255), AtlasPixel(*atlas, 1, 1));
  EXPECT_EQ(ColorRGBA32(0, 255, 0, 255), AtlasPixel(*atlas, 7, 7));
  // Column 12 lies in the translucent source's half, columns 8 to 15.
  EXPECT_EQ(128, AtlasPixel(*atlas, 12, 5).a);
}

TEST_F(TextureAtlasTest, ADXTSourceWithoutPixelsIsSkippedWithTheMessage)
{
  Texture2D* kept = MakeSolid(8, 8, kTexFormatDXT1, ColorRGBA32(0, 255, 0, 255));
  Texture2D* dropped = MakeSolid(8, 8, kTexFormatDXT1, ColorRGBA32(0, 255, 0, 255));
  dropped->SetName("Dropped");
  // Marked first, so that the upload on the next line may release the pixels for good. The
  // assertion after it makes sure that they are gone before packing.
  dropped->MakeUnreloadable();
  dropped->UploadTexture(false);
  ASSERT_EQ(nullptr, dropped->GetRawImageData());
  Texture2D* sources[] = {kept, dropped};
  Rectf rects[2];
  Texture2D* atlas = Make();
  LogCapture log;
  // Packing still succeeds: a source that cannot be read costs its own area, not the whole atlas.
  ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 2, sources, rects, 0, false, false));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Could not read texture data for texture 'Dropped'. Make sure "
                                                     "that Read/Write access is enabled"));
  EXPECT_EQ(ColorRGBA32(0, 255, 0, 255), AtlasPixel(*atlas, 1, 1));
  // Column 9 is inside the area set aside for the dropped texture, columns 8 to 15.
  EXPECT_EQ(0, AtlasPixel(*atlas, 9, 1).g) << "its area stays black";
}

TEST_F(TextureAtlasTest, AFailedPackLeavesTheAtlasAlone)
{
  Texture2D* atlas = MakeFilled(4, 4, kTexFormatRGBA32, false);
  const std::vector<uint8_t> before(atlas->GetRawImageData(), atlas->GetRawImageData() + atlas->GetCompleteImageSize());
  Texture2D* source = MakeSolid(16, 16, kTexFormatARGB32, ColorRGBA32(1, 2, 3, 4));
  Texture2D* sources[] = {source, nullptr};
  // The nines are marker values that show which rectangles the call wrote. After the failure the
  // real source's entry still has them, while the null's entry has been zeroed.
  Rectf rects[2] = {Rectf(9, 9, 9, 9), Rectf(9, 9, 9, 9)};
  // The padding leaves no room even after every round of shrinking.
  EXPECT_FALSE(PackTexturesIntoAtlas(*atlas, 8, 2, sources, rects, 100, true, false));
  EXPECT_EQ(Rectf(9, 9, 9, 9), rects[0]);
  EXPECT_EQ(Rectf(0, 0, 0, 0), rects[1]);
  // Stops the test if the size changed, because the comparison below reads as many bytes as the
  // old image had.
  ASSERT_EQ(4, atlas->GetDataWidth());
  EXPECT_EQ(before, std::vector<uint8_t>(atlas->GetRawImageData(), atlas->GetRawImageData() + before.size()));

  // Nor can an atlas take itself as a source: making it would free them.
  LogCapture log;
  Texture2D* self[] = {atlas};
  EXPECT_FALSE(PackTexturesIntoAtlas(*atlas, 64, 1, self, rects, 0, true, false));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "cannot be packed into an atlas made over itself"));
  EXPECT_EQ(before, std::vector<uint8_t>(atlas->GetRawImageData(), atlas->GetRawImageData() + before.size()));
}

TEST_F(TextureAtlasTest, AnUpdatedAtlasGetsItsMipMapsAndIsUploaded)
{
  // The source has mip maps of its own, but the atlas must get its chain from packing.
  Texture2D* sources[] = {MakeFilled(16, 16, kTexFormatARGB32, true)};
  Rectf rect;
  Texture2D* atlas = Make();
  // Making the source may already have reached the device, so the record is emptied to count the
  // atlas's upload alone.
  device.TakeCalls();
  ASSERT_TRUE(PackTexturesIntoAtlas(*atlas, 2048, 1, sources, &rect, 0, true, true));
  EXPECT_TRUE(atlas->HasMipMap());
  EXPECT_EQ(1u, CallsNamed("UploadTexture2D").size());
  EXPECT_FALSE(atlas->IsReadable());
  EXPECT_EQ(nullptr, atlas->GetRawImageData()) << "pixels dropped after the upload";
}
