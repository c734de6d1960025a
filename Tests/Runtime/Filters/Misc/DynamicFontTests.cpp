// The glyph cache of dynamic fonts over the DejaVu test fonts: where the
// packer puts glyphs, turned glyphs, the rebuild and growth of the texture,
// its limit, and glyphs that cannot be cached.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include "Platform/Fonts/FontKit.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/GlyphPacker.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Platform/Fonts/FontTestFolder.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/ObjectDeleter.h"

namespace
{
using FontPtr = std::unique_ptr<Font, ObjectDeleter>;

int32_t gFrame = 1;
int32_t TestFrame()
{
  return gFrame;
}

class DynamicFontTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Catalog = FontKit::FontCatalog::FromFolder(TestFontFolder());
    ASSERT_NE(nullptr, m_Catalog);
    SetFontCatalog(m_Catalog.get());
    gFrame = 1;
    SetFontFrameCounter(&TestFrame);
  }
  void TearDown() override
  {
    SetFontFrameCounter(nullptr);
    SetFontCatalog(nullptr);
  }

  static FontPtr MakeDynamic(int32_t size, const char* face = "DejaVu Sans")
  {
    FontPtr font(static_cast<Font*>(CreateObjectOfClass(Font::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
    font->SetName("Dynamic");
    Font::Settings settings;
    settings.convertCase = Font::kDynamicConvertCase;
    settings.gridFont = false;
    settings.fontSize = size;
    font->SetSettings(settings);
    font->SetFontNames({face});
    return font;
  }

  static bool Cache(Font& font, const std::u16string& text, int32_t size = 0)
  {
    return font.CacheFontForText(text.data(), int32_t(text.size()), size, 0);
  }

  std::unique_ptr<FontKit::FontCatalog> m_Catalog;
};
}

TEST(GlyphPackerTest, PlacesFromTheCornerAndLeavesTwoCandidates)
{
  GlyphPacker packer(kMemFont);
  packer.Reset(256, 256);
  int32_t x = -1, y = -1;
  ASSERT_TRUE(packer.Insert(10, 12, x, y));
  EXPECT_EQ(0, x);
  EXPECT_EQ(0, y);
  const dynamic_array<GlyphPacker::Corner> corners = packer.GetCandidates();
  ASSERT_EQ(2u, corners.size());
  EXPECT_EQ((GlyphPacker::Corner{11, 0}), corners[0]);
  EXPECT_EQ((GlyphPacker::Corner{0, 13}), corners[1]);

  // The next glyph goes to the nearest candidate, and a glyph that cannot
  // fit anywhere leaves everything as it was.
  ASSERT_TRUE(packer.Insert(5, 5, x, y));
  EXPECT_EQ(11, x);
  EXPECT_EQ(0, y);
  EXPECT_FALSE(packer.Insert(300, 4, x, y));
  EXPECT_FALSE(packer.Insert(250, 250, x, y));
  EXPECT_EQ(3u, packer.GetCandidates().size());
}

TEST(GlyphPackerTest, AFullTextureRefusesAndAGlyphSlidesLeftButNotOntoColumnZero)
{
  GlyphPacker packer(kMemFont);
  packer.Reset(16, 16);
  int32_t x = 0, y = 0;
  // A 3 × 15 column at (0, 0), then a wide glyph right of it: row 0 is free
  // to its left only up to the column, so it stays at x 4.
  ASSERT_TRUE(packer.Insert(3, 15, x, y));
  ASSERT_TRUE(packer.Insert(11, 2, x, y));
  EXPECT_EQ(4, x);
  EXPECT_EQ(0, y);
  // Fill what is left with 1 × 1 glyphs (2 × 2 with padding) until none fits.
  int32_t placed = 0;
  while (packer.Insert(1, 1, x, y) && placed < 1000)
    ++placed;
  EXPECT_GT(placed, 10);
  EXPECT_LT(placed, 1000);
  EXPECT_FALSE(packer.Insert(1, 1, x, y));
}

TEST_F(DynamicFontTest, GlyphsEnterTheTextureOnceAndWideOnesAreStoredTurned)
{
  FontPtr font = MakeDynamic(32);
  ASSERT_TRUE(Cache(*font, u"A\u2014"));
  Texture2D* texture = font->GetDynamicTexture();
  ASSERT_NE(nullptr, texture);
  EXPECT_EQ(256, texture->GetDataWidth());
  EXPECT_EQ(int32_t(kTexFormatAlpha8), texture->GetTextureFormat());
  ASSERT_EQ(2u, font->GetCharacterRects().size());
  // Asking again adds nothing.
  ASSERT_TRUE(Cache(*font, u"AA\u2014"));
  ASSERT_EQ(2u, font->GetCharacterRects().size());

  const CharacterInfo& a = font->GetCharacterRects()[0];
  EXPECT_EQ('A', a.index);
  EXPECT_FALSE(a.flipped);
  EXPECT_EQ(0.0f, a.uv.x);
  EXPECT_GT(a.width, 0.0f);
  // The em dash is wider than tall: stored turned, its texture rectangle as
  // tall as the glyph is wide.
  const CharacterInfo& dash = font->GetCharacterRects()[1];
  EXPECT_TRUE(dash.flipped);
  EXPECT_FLOAT_EQ(-dash.vert.width / 256.0f, dash.uv.height);
  EXPECT_FLOAT_EQ(-dash.vert.height / 256.0f, dash.uv.width);

  // The texture's pixels hold the turned glyph: destination (w - i) × h - j - 1
  // takes source i + j × pitch.
  DynamicGlyph glyph;
  ASSERT_TRUE(font->HasCharacterDynamic(0x2014));
  ASSERT_TRUE(font->GetGlyphBitmap(0x2014, 32, 0, glyph));
  ASSERT_LT(glyph.height, glyph.width);
  const int32_t x0 = int32_t(dash.uv.x * 256.0f + 0.5f);
  const int32_t y0 = int32_t((dash.uv.y + dash.uv.height) * 256.0f + 0.5f);
  const uint8_t* pixels = texture->GetRawImageData();
  ASSERT_NE(nullptr, pixels);
  int32_t compared = 0;
  for (int32_t j = 0; j < glyph.height; ++j)
    for (int32_t i = 0; i < glyph.width; ++i)
    {
      const int32_t d = (glyph.width - i) * glyph.height - j - 1;
      const int32_t dx = d % glyph.height;
      const int32_t dy = d / glyph.height;
      ASSERT_EQ(glyph.bitmap[i + j * glyph.pitch], pixels[(y0 + dy) * 256 + x0 + dx]) << i << "," << j;
      ++compared;
    }
  EXPECT_GT(compared, 0);
}

TEST_F(DynamicFontTest, AFullTextureRebuildsWithThisFramesGlyphsThenGrows)
{
  FontPtr font = MakeDynamic(64);
  const std::u16string upper = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::u16string lower = u"abcdefghijklmnopqrstuvwxyz";
  ASSERT_TRUE(Cache(*font, upper));
  ASSERT_EQ(256, font->GetTextureHeight());

  struct Step
  {
    int32_t frame;
    std::u16string text;
    int32_t width;
    int32_t height;
  };
  // Frame 2: the lower case alone fits once the capitals of frame 1 leave.
  // Frame 3: both cases, used this frame, need a taller texture; then digits
  // and punctuation as well need a wider one.
  const Step steps[] = {
    {2, lower, 256, 256},
    {3, upper + lower, 256, 512},
    {3, upper + lower + u"0123456789!?#$%&@*+=<>()[]{}", 512, 512},
  };
  for (const Step& step : steps)
  {
    gFrame = step.frame;
    ASSERT_TRUE(Cache(*font, step.text));
    EXPECT_EQ(step.width, font->GetTextureWidth()) << "frame " << step.frame;
    EXPECT_EQ(step.height, font->GetTextureHeight()) << "frame " << step.frame;
    EXPECT_EQ(step.width, font->GetDynamicTexture()->GetDataWidth());
    EXPECT_EQ(step.height, font->GetDynamicTexture()->GetDataHeight());
    for (char16_t c : step.text)
      EXPECT_TRUE(font->HasCharacterInCache(c, 0, 0)) << char(c);
  }
  // The rebuild of frame 2 kept only that frame's glyphs.
  gFrame = 4;
  ASSERT_TRUE(Cache(*font, u"Q"));
  EXPECT_TRUE(font->HasCharacterInCache('q', 0, 0));
}

TEST_F(DynamicFontTest, TextBeyondTheLargestTextureFailsWithItsMessage)
{
  FontPtr font = MakeDynamic(2048);
  LogCapture log;
  EXPECT_FALSE(Cache(*font, u"WMQOGHNDB@"));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(),
                                        "Failed to generate dynamic font texture, because all the needed characters "
                                        "do not fit onto a single texture. Try using less text or a smaller font "
                                        "size."));
  EXPECT_EQ(4096, font->GetTextureWidth());
  EXPECT_EQ(4096, font->GetTextureHeight());
  EXPECT_TRUE(font->GetCharacterRects().empty());
}

TEST_F(DynamicFontTest, SkippedAndUnrenderableCharacters)
{
  FontPtr font = MakeDynamic(16);
  LogCapture log;
  // Control codes, 128..158 and characters no installed face has are
  // skipped without an entry or a message.
  std::u16string skipped = u"\t\n\x1f";
  skipped += char16_t(128);
  skipped += char16_t(158);
  skipped += char16_t(0xE000);
  ASSERT_TRUE(Cache(*font, skipped));
  EXPECT_TRUE(font->GetCharacterRects().empty());
  EXPECT_TRUE(log.Take().empty());

  // A glyph at the font's own size is stored under size 0.
  ASSERT_TRUE(Cache(*font, u"x", 16));
  ASSERT_EQ(1u, font->GetCharacterRects().size());
  EXPECT_EQ(0, font->GetCharacterRects()[0].size);
  EXPECT_TRUE(font->HasCharacterInCache('x', 0, 0));

  // A glyph the back end cannot render gets an empty entry and is not asked
  // for again (its error is logged once).
  ASSERT_TRUE(font->AddCharacterToTexture('y', 4000, 0));
  const CharacterInfo& empty = font->GetCharacterRects().back();
  EXPECT_EQ(0.0f, empty.width);
  EXPECT_EQ(0.0f, empty.uv.width);
  const size_t errors = log.Take().size();
  ASSERT_TRUE(Cache(*font, u"y", 4000));
  EXPECT_EQ(2u, font->GetCharacterRects().size());
  EXPECT_LE(log.Take().size(), errors);
}

TEST_F(DynamicFontTest, FontNamesOnlyOnDynamicFontsAndTheyEmptyTheTexture)
{
  FontPtr font = MakeDynamic(16);
  ASSERT_TRUE(Cache(*font, u"abc"));
  font->SetFontNames({"DejaVu Serif"});
  EXPECT_TRUE(font->GetCharacterRects().empty());

  FontPtr bitmap(static_cast<Font*>(CreateObjectOfClass(Font::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
  bitmap->SetFontNames({"Kept"});
  LogCapture log;
  bitmap->SetFontNames({"Other"});
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Font.names can only be set for dynamic fonts."));
  EXPECT_TRUE(bitmap->GetFontNames().empty());
  // Not dynamic: caching asks nothing of anyone.
  EXPECT_TRUE(Cache(*bitmap, u"abc"));
}

TEST_F(DynamicFontTest, ATextureOfAnotherClassIsReplacedByTheFontsOwn)
{
  FontPtr font = MakeDynamic(16);
  std::unique_ptr<Texture3D, ObjectDeleter> volume(
    static_cast<Texture3D*>(CreateObjectOfClass(Texture3D::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
  font->SetTexture(PPtr<Texture>(volume.get()));
  LogCapture log;
  ASSERT_TRUE(Cache(*font, u"a"));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "is not a Texture2D"));
  ASSERT_NE(nullptr, font->GetDynamicTexture());
  EXPECT_NE(volume->GetInstanceID(), font->GetDynamicTexture()->GetInstanceID());
  ASSERT_TRUE(Cache(*font, u"b"));
  EXPECT_TRUE(log.Take().empty());
}
