// The font layer on its own, over a private configuration of DejaVu files:
// face searches, character coverage, fallbacks and glyph coverage bitmaps
// checked against FreeType's own rendering.

#include "Platform/Fonts/FontKit.h"
#include "Tests/Platform/Fonts/FontTestFolder.h"

#include <gtest/gtest.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

using namespace FontKit;

namespace
{
// Runs the suite against one catalog built from the test folder, which the tests only read through
// a const reference. Catalog searches yield a FaceRecord, and a record is what opens a face. Open
// skips the search by filling in a record by hand, so rendering and coverage tests don't depend on
// the catalog finding the right file.
class FontKitTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { s_Catalog = FontCatalog::FromFolder(TestFontFolder()).release(); }
  static void TearDownTestSuite()
  {
    // Deleted here rather than by a static destructor: googletest tears down suites before global
    // environments, so whatever the catalog holds is released before FontconfigObjectCounts
    // compares its counters with zero.
    delete s_Catalog;
    s_Catalog = nullptr;
  }
  const FontCatalog& Catalog() const { return *s_Catalog; }

  static std::unique_ptr<FontFace> Open(const char* file)
  {
    // Only the file is filled in; the other fields keep the record's defaults. The result can be
    // null, so callers assert on it before use.
    FaceRecord record;
    record.file = TestFontFile(file);
    return FontFace::OpenFile(record);
  }

  static FontCatalog* s_Catalog;
};
FontCatalog* FontKitTest::s_Catalog = nullptr;

std::vector<uint8_t> ReadFile(const std::string& path)
{
  // A file that can't be opened yields an empty vector, not an error, so the caller has to check
  // the size.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool RangesHold(const std::vector<UnicodeRange>& ranges, uint32_t code)
{
  // A range is half open: first 0x41 with count 26 holds 0x41 to 0x5A but not 0x5B.
  for (const UnicodeRange& range : ranges)
    if (code >= range.first && code < uint32_t(range.first) + range.count)
      return true;
  return false;
}
}

TEST_F(FontKitTest, FullNameSearchIgnoresCaseAndGivesTheFacesWeightAndSlant)
{
  ASSERT_TRUE(Catalog().IsAvailable());
  struct Case
  {
    const char* name;
    const char* file;
    int32_t weight;
  };
  // The last row is also the beginning of the bold and mono names, so it shows that an exact name
  // wins over longer ones.
  const Case cases[] = {
    {"DejaVu Sans Bold", "DejaVuSans-Bold.ttf", kWeightBold},
    {"dejavu sans bold", "DejaVuSans-Bold.ttf", kWeightBold},
    {"DEJAVU SANS MONO", "DejaVuSansMono.ttf", kWeightRegular},
    {"DejaVu Sans", "DejaVuSans.ttf", kWeightRegular},
  };
  for (const Case& c : cases)
  {
    FaceRecord record;
    ASSERT_TRUE(Catalog().FindByFullName(c.name, record)) << c.name;
    EXPECT_EQ(TestFontFile(c.file), record.file) << c.name;
    EXPECT_EQ(0, record.index);
    EXPECT_EQ(c.weight, record.weight) << c.name;
    EXPECT_EQ(kSlantRoman, record.slant) << c.name;
  }
  FaceRecord record;
  EXPECT_FALSE(Catalog().FindByFullName("DejaVu Sans Bol", record)) << "the whole name, not a prefix";
  EXPECT_FALSE(Catalog().FindByFullName("DejaVu", record)) << "a family is no full name";
}

TEST_F(FontKitTest, FamilySearchesCheckTheFamilyButTheMatchTakesAnyFace)
{
  FaceRecord record;
  ASSERT_TRUE(Catalog().FindFamilyFace("dejavu sans", kWeightBold, kSlantRoman, record));
  EXPECT_EQ(TestFontFile("DejaVuSans-Bold.ttf"), record.file);
  EXPECT_TRUE(record.IsBold());
  // The request asks for italic, but the record describes the face that was found, which is why
  // IsItalic is false below.
  ASSERT_TRUE(Catalog().FindFamilyFace("DejaVu Serif", kWeightRegular, kSlantItalic, record));
  EXPECT_EQ(TestFontFile("DejaVuSerif.ttf"), record.file) << "the closest face: no italic is installed";
  EXPECT_FALSE(record.IsItalic());
  EXPECT_FALSE(Catalog().FindFamilyFace("Arial", kWeightRegular, kSlantRoman, record));

  ASSERT_TRUE(Catalog().MatchFamily("Arial", record)) << "the fallback face takes whatever matches best";
  // With a start position of 0, rfind can match only at the beginning, so the result is 0 exactly
  // when the path starts with the folder. Which face was chosen is left open.
  EXPECT_EQ(0u, record.file.rfind(TestFontFolder(), 0));

  // A folder without fonts still gives a catalog; it is the searches that fail.
  std::unique_ptr<FontCatalog> empty = FontCatalog::FromFolder(EmptyFontFolder());
  ASSERT_NE(nullptr, empty);
  EXPECT_FALSE(empty->MatchFamily("Arial", record));
  EXPECT_FALSE(empty->FindFallback('A', "", record));
}

TEST_F(FontKitTest, UnicodeRangesAndTheFallbackForACharacterTheFaceLacks)
{
  std::unique_ptr<FontFace> mono = Open("DejaVuSansMono.ttf");
  ASSERT_NE(nullptr, mono);
  const std::vector<UnicodeRange> ranges = mono->GetUnicodeRanges();
  ASSERT_FALSE(ranges.empty());
  // The comparison is strict, so ranges that touch must have been merged: after first 0x20 with
  // count 95, whose end is 0x7F, the next range may start at 0x80 but not at 0x7F.
  for (size_t i = 1; i < ranges.size(); ++i)
    EXPECT_LT(uint32_t(ranges[i - 1].first) + ranges[i - 1].count, ranges[i].first) << "ascending, apart";
  EXPECT_TRUE(RangesHold(ranges, 'A'));
  EXPECT_TRUE(RangesHold(ranges, 0x0416)) << "Cyrillic Zhe";
  // Cyrillic reversed Dze: in DejaVu Sans and Serif, not in the mono face.
  constexpr uint32_t kReversedDze = 0xA644;
  EXPECT_FALSE(RangesHold(ranges, kReversedDze));
  EXPECT_FALSE(mono->HasCharacter(kReversedDze));

  FaceRecord fallback;
  ASSERT_TRUE(Catalog().FindFallback(kReversedDze, mono->GetFamilyName(), fallback));
  // Opening the record proves that it is enough to load the face, and the character is then looked
  // up in the face itself instead of taking the catalog's word.
  std::unique_ptr<FontFace> found = FontFace::OpenFile(fallback);
  ASSERT_NE(nullptr, found);
  EXPECT_TRUE(found->HasCharacter(kReversedDze)) << fallback.file;
  EXPECT_FALSE(Catalog().FindFallback(0xE000, "", fallback)) << "no test font has private-use glyphs";
}

TEST_F(FontKitTest, GlyphCoverageIsFreeTypesQuantisedToSixtyFiveLevels)
{
  std::unique_ptr<FontFace> face = Open("DejaVuSans.ttf");
  ASSERT_NE(nullptr, face);
  FT_Library library = nullptr;
  FT_Face bare = nullptr;
  ASSERT_EQ(0, FT_Init_FreeType(&library));
  ASSERT_EQ(0, FT_New_Face(library, TestFontFile("DejaVuSans.ttf").c_str(), 0, &bare));
  // A width of 0 tells FreeType to use the height for both.
  ASSERT_EQ(0, FT_Set_Pixel_Sizes(bare, 0, 23));
  // The space has no ink: its bitmap is empty and the pixel loops do nothing, but its advance is
  // still compared.
  for (uint32_t code : {uint32_t('g'), uint32_t('W'), uint32_t(0x0416), uint32_t(' ')})
  {
    GlyphBitmap glyph;
    ASSERT_EQ(GlyphResult::kRendered, face->RenderGlyph(code, 23, false, false, glyph)) << code;
    ASSERT_EQ(0, FT_Load_Char(bare, code, FT_LOAD_RENDER));
    // This refers to the face's single glyph slot, which the next FT_Load_Char overwrites, so it
    // is good for one pass of the loop only.
    const FT_Bitmap& expected = bare->glyph->bitmap;
    EXPECT_EQ(int32_t(expected.width), glyph.width);
    EXPECT_EQ(int32_t(expected.rows), glyph.height);
    EXPECT_EQ(0, glyph.pitch % 4);
    // For a width of 13 a pitch of 16 passes, as 12 < 13, while 20 fails, as 16 is not below 13.
    EXPECT_LT(glyph.pitch - 4, glyph.width) << "rounded up, by less than 4";
    EXPECT_EQ(bare->glyph->bitmap_left, glyph.originX);
    EXPECT_EQ(bare->glyph->bitmap_top, glyph.originY);
    // FreeType's advance is in 1/64 pixel, so 960 becomes 15 whole pixels.
    EXPECT_EQ(int32_t(bare->glyph->advance.x >> 6), glyph.advance);
    // The two bitmaps may pad their rows differently, so each is indexed with its own pitch. The
    // padding bytes are not compared.
    for (int32_t y = 0; y < glyph.height; ++y)
      for (int32_t x = 0; x < glyph.width; ++x)
        ASSERT_EQ(QuantiseCoverage(expected.buffer[y * expected.pitch + x]), glyph.levels[size_t(y * glyph.pitch + x)])
          << code << " at " << x << "," << y;
  }
  FT_Done_Face(bare);
  FT_Done_FreeType(library);

  struct Level
  {
    uint8_t coverage, level, byte;
  };
  // (v × 64 + 127) / 255, and back: below 64 four times the level, else 255.
  for (const Level& c : {Level{0, 0, 0}, Level{1, 0, 0}, Level{2, 1, 4}, Level{128, 32, 128}, Level{250, 63, 252},
                         Level{251, 63, 252}, Level{253, 63, 252}, Level{254, 64, 255}, Level{255, 64, 255}})
  {
    EXPECT_EQ(c.level, QuantiseCoverage(c.coverage)) << int(c.coverage);
    EXPECT_EQ(c.byte, CoverageLevelToByte(c.level)) << int(c.level);
  }
}

TEST_F(FontKitTest, SynthesisedStylesChangeTheGlyphAndBadSizesAreRefused)
{
  std::unique_ptr<FontFace> face = Open("DejaVuSans.ttf");
  ASSERT_NE(nullptr, face);
  // The face itself is not bold, so the extra width below can come only from the synthesis.
  EXPECT_FALSE(face->IsBold());
  GlyphBitmap plain, bold, italic;
  ASSERT_EQ(GlyphResult::kRendered, face->RenderGlyph('l', 40, false, false, plain));
  ASSERT_EQ(GlyphResult::kRendered, face->RenderGlyph('l', 40, true, false, bold));
  ASSERT_EQ(GlyphResult::kRendered, face->RenderGlyph('l', 40, false, true, italic));
  EXPECT_GT(bold.width, plain.width) << "emboldened";
  EXPECT_GT(italic.width, plain.width) << "slanted";

  GlyphBitmap refused;
  // Zero, a negative size and the first size above the limit.
  for (int32_t size : {0, -3, kMaxPixelSize + 1})
  {
    EXPECT_EQ(GlyphResult::kBadSize, face->RenderGlyph('A', size, false, false, refused)) << size;
    EXPECT_TRUE(refused.levels.empty());
  }
  // The same face and the same bitmap object are used again, so anything left behind by the
  // refusals would show here.
  EXPECT_EQ(GlyphResult::kRendered, face->RenderGlyph('A', 12, false, false, refused)) << "a refusal changes nothing";
}

TEST_F(FontKitTest, FacesInMemoryAndBytesFreeTypeRefuses)
{
  const std::vector<uint8_t> bytes = ReadFile(TestFontFile("DejaVuSansMono.ttf"));
  // Catches a failed read, and guarantees that the 12 bytes copied below exist.
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(1, FontFace::CountFacesInMemory(bytes.data(), bytes.size()));
  std::unique_ptr<FontFace> face = FontFace::OpenMemory(bytes.data(), bytes.size(), 0);
  ASSERT_NE(nullptr, face);
  EXPECT_STREQ("DejaVu Sans Mono", face->GetFamilyName());
  EXPECT_EQ(nullptr, FontFace::OpenMemory(bytes.data(), bytes.size(), 1)) << "past the faces";

  // Twelve bytes are just the header of an sfnt font: the signature is genuine, but the table
  // directory it announces is cut off.
  const std::vector<uint8_t> garbage(bytes.begin(), bytes.begin() + 12);
  EXPECT_EQ(0, FontFace::CountFacesInMemory(garbage.data(), garbage.size()));
  EXPECT_EQ(nullptr, FontFace::OpenMemory(garbage.data(), garbage.size(), 0));
  EXPECT_EQ(nullptr, FontFace::OpenMemory(bytes.data(), 0, 0));
  FaceRecord missing;
  missing.file = TestFontFile("NoSuchFont.ttf");
  EXPECT_EQ(nullptr, FontFace::OpenFile(missing));
}
