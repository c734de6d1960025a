// Dynamic fonts over the font layer, on a private catalog of DejaVu files:
// which face a font's names select, which characters are displayable, the
// fallback for what the primary face lacks, and the glyphs rendered.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include "Platform/Fonts/FontKit.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Tests/Platform/Fonts/FontTestFolder.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

namespace
{
constexpr int32_t kReversedDze = 0xA644; // Cyrillic: in DejaVu Sans, not in its mono face

struct FontDeleter
{
  void operator()(Font* font) const { DeleteObject(font); }
};
using BackendFontPtr = std::unique_ptr<Font, FontDeleter>;

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The font catalog is a global setting, so each test installs its own and TearDown clears it while
// m_Catalog still exists; fonts held by a test body are gone by then.
class FontBackendTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Catalog = FontKit::FontCatalog::FromFolder(TestFontFolder());
    ASSERT_NE(nullptr, m_Catalog);
    SetFontCatalog(m_Catalog.get());
  }
  void TearDown() override { SetFontCatalog(nullptr); }

  // A dynamic font of size 16 set up with names (and font data).
  BackendFontPtr MakeDynamic(const std::vector<std::string>& names, const std::vector<uint8_t>& data = {})
  {
    BackendFontPtr font(static_cast<Font*>(CreateObjectOfClass(Font::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
    font->SetName("Dynamic");
    Font::Settings settings;
    settings.convertCase = Font::kDynamicConvertCase;
    settings.gridFont = false;
    settings.fontSize = 16;
    settings.ascent = 12.0f;
    font->SetSettings(settings);
    // The data goes in before the names, so it is in place by the time there are names to look
    // for.
    font->SetFontData(data.data(), data.size());
    font->SetFontNames(names);
    return font;
  }

  // The glyph a face renders directly, as the font's bytes.
  static std::vector<uint8_t> DirectGlyph(const char* file, uint32_t character, int32_t size, bool bold = false)
  {
    FontKit::FaceRecord record;
    record.file = TestFontFile(file);
    std::unique_ptr<FontKit::FontFace> face = FontKit::FontFace::OpenFile(record);
    FontKit::GlyphBitmap glyph;
    EXPECT_EQ(FontKit::GlyphResult::kRendered, face->RenderGlyph(character, size, bold, false, glyph));
    // The direct render gives coverage levels; converting them to bytes puts them in the form a
    // font's glyph has, so the two can be compared.
    for (uint8_t& level : glyph.levels)
      level = FontKit::CoverageLevelToByte(level);
    return glyph.levels;
  }
  static std::vector<uint8_t> Bytes(const DynamicGlyph& glyph)
  {
    // Takes whole rows of pitch bytes, so padding at the row ends is compared too.
    return std::vector<uint8_t>(glyph.bitmap, glyph.bitmap + size_t(glyph.pitch) * size_t(glyph.height));
  }

  std::unique_ptr<FontKit::FontCatalog> m_Catalog;
};
}

TEST_F(FontBackendTest, ControlCodesAreNeverDisplayable)
{
  BackendFontPtr font = MakeDynamic({"DejaVu Sans"});
  ASSERT_TRUE(font->HasDynamicFace());
  struct Case
  {
    int32_t character;
    bool displayable;
  };
  // The edges of the refused ranges are tried from both sides: 31 against 32, and 158 against
  // 0xA0. A negative code is refused as well.
  for (const Case& c : {Case{0, false}, Case{9, false}, Case{31, false}, Case{32, true}, Case{'A', true},
                        Case{'~', true}, Case{128, false}, Case{150, false}, Case{158, false}, Case{0xA0, true},
                        Case{0x416, true}, Case{-5, false}})
    EXPECT_EQ(c.displayable, font->HasCharacter(c.character)) << c.character;
}

TEST_F(FontBackendTest, AFullNameSelectsThatFaceAndGlyphsComeFromIt)
{
  // The first name matches nothing, the second matches the bold face in spite of its lower case,
  // and the third would give the regular face if the search went on.
  BackendFontPtr font = MakeDynamic({"No Such Font", "dejavu sans bold", "DejaVu Sans"});
  ASSERT_TRUE(font->HasCharacter('m'));
  DynamicGlyph glyph;
  ASSERT_TRUE(font->GetGlyphBitmap('m', 0, 0, glyph));
  EXPECT_EQ(DirectGlyph("DejaVuSans-Bold.ttf", 'm', 16), Bytes(glyph)) << "the bold face, at the font's size";
  EXPECT_EQ(0, glyph.pitch % 4);
  // Multiples of 4 from 0 to 252 make 64 values, and 255 is the 65th.
  for (int32_t i = 0; i < glyph.pitch * glyph.height; ++i)
    ASSERT_TRUE(glyph.bitmap[i] == 255 || glyph.bitmap[i] % 4 == 0) << "65 levels";

  // A size of its own: the quad's top from the ascent scaled to that size.
  FontKit::FaceRecord record;
  record.file = TestFontFile("DejaVuSans-Bold.ttf");
  FontKit::GlyphBitmap direct;
  ASSERT_EQ(FontKit::GlyphResult::kRendered, FontKit::FontFace::OpenFile(record)->RenderGlyph('m', 32, false, false, direct));
  ASSERT_TRUE(font->GetGlyphBitmap('m', 32, 0, glyph));
  // The ascent of 12 belongs to size 16, so at 32 it is 12 × 32 / 16 = 24. The height is negative
  // because the quad runs down from its top.
  EXPECT_EQ(Rectf(float(direct.originX + 1), float(direct.originY) - 24.0f, float(direct.width), -float(direct.height)),
            glyph.vert);
  EXPECT_EQ(float(direct.advance), glyph.advance);

  // Past 64 names a stored list is damaged: the rest are not tried.
  std::vector<std::string> names(64, "No Such Font");
  // The one name that exists is the 65th, so a search that stops after 64 ends with nothing found.
  names.push_back("DejaVu Sans Bold");
  LogCapture log;
  font = MakeDynamic(names);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Failed to find fonts for font asset 'Dynamic'"));
}

TEST_F(FontBackendTest, StylesTakeTheFamilysFaceOrAreSynthesised)
{
  BackendFontPtr font = MakeDynamic({"DejaVu Sans"});
  ASSERT_TRUE(font->HasCharacter('l'));
  DynamicGlyph glyph;
  ASSERT_TRUE(font->GetGlyphBitmap('l', 0, Font::kStyleBold, glyph));
  EXPECT_EQ(DirectGlyph("DejaVuSans-Bold.ttf", 'l', 16), Bytes(glyph)) << "the installed bold face";
  ASSERT_TRUE(font->GetGlyphBitmap('l', 0, Font::kStyleItalic, glyph));
  // Kept aside because the next call overwrites glyph.
  const int32_t italicWidth = glyph.width;
  ASSERT_TRUE(font->GetGlyphBitmap('l', 0, 0, glyph));
  EXPECT_EQ(DirectGlyph("DejaVuSans.ttf", 'l', 16), Bytes(glyph)) << "style 0 uses the face itself again";
  EXPECT_GT(italicWidth, glyph.width) << "no italic face: slanted";
}

TEST_F(FontBackendTest, ACharacterThePrimaryFaceLacksComesFromTheFallback)
{
  BackendFontPtr font = MakeDynamic({"DejaVu Sans Mono"});
  ASSERT_TRUE(font->HasCharacter(kReversedDze));
  DynamicGlyph glyph;
  ASSERT_TRUE(font->GetGlyphBitmap(kReversedDze, 0, 0, glyph));
  EXPECT_GT(glyph.width * glyph.height, 0);
  std::vector<uint8_t> fromSans = DirectGlyph("DejaVuSans.ttf", kReversedDze, 16);
  std::vector<uint8_t> fromSerif = DirectGlyph("DejaVuSerif.ttf", kReversedDze, 16);
  // The fallback may take either face; the test leaves open which of the two it is.
  EXPECT_TRUE(Bytes(glyph) == fromSans || Bytes(glyph) == fromSerif);

  ASSERT_TRUE(font->HasCharacter('A')) << "the primary face again";
  ASSERT_TRUE(font->GetGlyphBitmap('A', 0, 0, glyph));
  EXPECT_EQ(DirectGlyph("DejaVuSansMono.ttf", 'A', 16), Bytes(glyph));
  EXPECT_FALSE(font->HasCharacter(0xE000)) << "in no face at all";
}

TEST_F(FontBackendTest, FontDataIsSearchedByFaceNameAndRefusedDataLogs)
{
  const std::vector<uint8_t> mono = ReadFile(TestFontFile("DejaVuSansMono.ttf"));
  LogCapture log;
  // A name that matches nothing, ahead of one that does, is passed over without a message.
  BackendFontPtr font = MakeDynamic({"Unlisted", "dejavu sans mono"}, mono);
  EXPECT_TRUE(log.Take().empty());
  ASSERT_TRUE(font->HasCharacter('A'));
  DynamicGlyph glyph;
  ASSERT_TRUE(font->GetGlyphBitmap('A', 0, 0, glyph));
  EXPECT_EQ(DirectGlyph("DejaVuSansMono.ttf", 'A', 16), Bytes(glyph));

  // Bytes FreeType refuses: the names go on to the installed faces.
  const std::vector<uint8_t> garbage(mono.begin(), mono.begin() + 64);
  // The refusal is logged once and does not stop the font from getting a face by name.
  font = MakeDynamic({"DejaVu Serif"}, garbage);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Cannot add font resource"));
  ASSERT_TRUE(font->GetGlyphBitmap('A', 0, 0, glyph));
  EXPECT_EQ(DirectGlyph("DejaVuSerif.ttf", 'A', 16), Bytes(glyph));

  // Face names are cut to 31 bytes, full names to 63, never inside a character.
  struct Cut
  {
    std::string name;
    size_t bytes;
    std::string cut;
  };
  const std::string long40(40, 'x');
  // After 30 letters the two-byte character takes bytes 31 and 32, so a cut at 31 would split it
  // and it is dropped whole. After 29 it ends exactly at 31 and stays.
  for (const Cut& c : {Cut{long40, 31, std::string(31, 'x')}, Cut{long40, 63, long40},
                       Cut{std::string(30, 'x') + "\xC3\xA9", 31, std::string(30, 'x')},
                       Cut{std::string(29, 'x') + "\xC3\xA9", 31, std::string(29, 'x') + "\xC3\xA9"}})
    EXPECT_EQ(c.cut, FontNamePrefix(c.name, c.bytes));
}

TEST_F(FontBackendTest, NoFaceAtAllAndGlyphsThatCannotBeRendered)
{
  LogCapture log;
  BackendFontPtr font = MakeDynamic({"Nothing Here"});
  std::vector<std::string> messages = log.Take();
  EXPECT_EQ(1u, CountMessagesContaining(messages, "Failed to find fonts for font asset 'Dynamic'"));
  // Two failures are told apart: no listed name matched, and no face could be had at all. Just the
  // first happens here, so the font still has a face.
  EXPECT_EQ(0u, CountMessagesContaining(messages, "Could not set up dynamic font!")) << "\"Arial\" matches a test font";
  ASSERT_TRUE(font->HasDynamicFace());

  DynamicGlyph glyph;
  EXPECT_TRUE(font->HasCharacter('A'));
  // One pixel over the limit fails for this glyph alone: the message names the character, the
  // bitmap is null, and the next request at the font's own size works.
  EXPECT_FALSE(font->GetGlyphBitmap('A', FontKit::kMaxPixelSize + 1, 0, glyph));
  EXPECT_EQ(nullptr, glyph.bitmap);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Could not get Glyph outline: 'A'"));
  EXPECT_TRUE(font->GetGlyphBitmap('A', 0, 0, glyph)) << "the face stays selected";

  std::unique_ptr<FontKit::FontCatalog> empty = FontKit::FontCatalog::FromFolder(EmptyFontFolder());
  SetFontCatalog(empty.get());
  // With no face in the catalog there is nothing to fall back to, so even the space is not
  // displayable now.
  font = MakeDynamic({"DejaVu Sans"});
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Could not set up dynamic font!"));
  EXPECT_FALSE(font->HasDynamicFace());
  for (int32_t character : {int32_t('A'), 32, 0x416})
    EXPECT_FALSE(font->HasCharacter(character));
  EXPECT_FALSE(font->GetGlyphBitmap('A', 0, 0, glyph));
  // The empty catalog is declared after font and would be destroyed before it, so the font is
  // released by hand and the setting goes back to m_Catalog while both catalogs still exist.
  font.reset();
  SetFontCatalog(m_Catalog.get());
}
