// The font asset: lookups of bitmap and grid fonts, the stored form of each
// version pinned byte by byte, and its failure messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include "Platform/Fonts/FontKit.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Platform/Fonts/FontTestFolder.h"
#include "Tests/Runtime/Filters/Mesh/MeshTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/ObjectDeleter.h"

namespace
{
template<class T>
using ObjectPtr = std::unique_ptr<T, ObjectDeleter>;

template<class T>
ObjectPtr<T> NewObject()
{
  return ObjectPtr<T>(static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
}

// Just the index, advance and quad width vary; the fixed rectangles, with their negative heights,
// are what the lookups are compared with.
CharacterInfo Glyph(int32_t index, float advance, float quadWidth = 5.0f)
{
  CharacterInfo glyph;
  glyph.index = index;
  glyph.uv = Rectf(0.25f, 0.5f, 0.125f, -0.25f);
  glyph.vert = Rectf(1.0f, -2.0f, quadWidth, -8.0f);
  glyph.width = advance;
  return glyph;
}

// A bitmap font with entries for 'A' (at offset 32: index 33) and a glyph
// of size 20 for 'B'.
ObjectPtr<Font> NewBitmapFont(int32_t convertCase = 0)
{
  ObjectPtr<Font> font = NewObject<Font>();
  Font::Settings settings;
  // The index is the code minus this offset: 'A' is 65 and gives 33, the space is 32 and gives 0,
  // 'B' is 66 and gives 34.
  settings.asciiStartOffset = 32;
  settings.gridFont = false;
  settings.convertCase = convertCase;
  settings.fontSize = 12;
  // Advances are multiplied by this, so the 7 of 'A' becomes 14 and the space's 3 becomes 6.
  settings.kerning = 2.0f;
  font->SetSettings(settings);
  CharacterInfo glyphs[] = {Glyph(33, 7.0f), Glyph(0, 3.0f), Glyph(34, 9.0f)};
  // Makes the entry of 'B' one for size 20 alone; it has none at the default size 0.
  glyphs[2].size = 20;
  font->SetCharacterRects(glyphs, 3);
  font->PostLoad(kPostLoadCreated);
  return font;
}

// A stored font of an older version: version 1 without pair kerning, grid
// flag, dynamic fields and glyph index or advance; version 2 with today's
// glyph entries, pair kerning and grid flag.
struct StoredGlyphV1
{
  BRIMO_DECLARE_SERIALIZE(CharacterInfo)
  Rectf uv, vert;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    // Marks the entry as the layout without index and advance; the current entry declares version
    // 2.
    transfer.DeclareVersion(1);
    transfer.Transfer(uv, "uv");
    transfer.Transfer(vert, "vert");
  }
};

// Supplies the type tree of an old font, from which the reader learns which fields the bytes hold.
// The bytes themselves are built by hand, so the order of calls in Transfer has to match
// StoredHead and what the version test appends to it.
struct StoredFont
{
  static const char* GetClassStringStatic() { return "Font"; }
  int32_t version = 1;
  std::string name;
  int32_t startOffset = 0, countX = 0, countY = 0;
  float kerning = 0.0f, lineSpacing = 0.0f;
  std::vector<std::pair<int32_t, float>> perCharacter;
  int32_t convertCase = 0;
  PPtr<Material> material;
  std::vector<StoredGlyphV1> glyphsV1;
  std::vector<CharacterInfo> glyphsV2;
  PPtr<Texture> texture;
  std::map<std::pair<uint16_t, uint16_t>, float> pairs;
  bool grid = false;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(name, "m_Name");
    // Pads the name to four bytes: "F" takes 4 bytes of length, 1 of text and 3 of padding.
    transfer.Align();
    transfer.DeclareVersion(version);
    transfer.Transfer(startOffset, "m_AsciiStartOffset");
    transfer.Transfer(countX, "m_FontCountX");
    transfer.Transfer(countY, "m_FontCountY");
    transfer.Transfer(kerning, "m_Kerning");
    transfer.Transfer(lineSpacing, "m_LineSpacing");
    transfer.Transfer(perCharacter, "m_PerCharacterKerning");
    transfer.Transfer(convertCase, "m_ConvertCase");
    transfer.Transfer(material, "m_DefaultMaterial");
    if (version == 1)
      transfer.Transfer(glyphsV1, "m_CharacterRects");
    else
      transfer.Transfer(glyphsV2, "m_CharacterRects");
    transfer.Transfer(texture, "m_Texture");
    if (version == 1)
      return;
    transfer.Transfer(pairs, "m_KerningValues");
    transfer.Transfer(grid, "m_GridFont");
    transfer.Align();
  }
};

// The fields of every version up to the glyph table: name "F", start offset
// 32, a 4 × 2 grid, kerning 1.5, line spacing 0.1, one factor ('A' 0.5),
// convert case 0, no material.
ByteBuilder StoredHead()
{
  // This comes to 8 bytes of name, 20 of plain values, 12 of factors, 4 of convert case and 8 of
  // material, so the glyph count follows at byte 52.
  ByteBuilder bytes(ByteBuilder::kLittleEndian);
  bytes.I32(1).Bytes("F", 1).AlignTo(4);
  bytes.I32(32).I32(4).I32(2).F32(1.5f).F32(0.1f);
  bytes.I32(1).I32('A').F32(0.5f);
  bytes.I32(0);
  bytes.I32(0).I32(0);
  return bytes;
}
}

TEST(FontTest, LookupsOfABitmapFont)
{
  ObjectPtr<Font> font = NewBitmapFont();
  Rectf vert, uv;
  // Starts as true so that the false expected below has to be written by the call.
  bool flipped = true;
  EXPECT_EQ(33, font->CharacterToIndex('A')) << "start offset 32";
  font->GetCharacterRenderInfo('A', 0, 0, vert, uv, flipped);
  EXPECT_EQ(Rectf(1.0f, -2.0f, 5.0f, -8.0f), vert);
  EXPECT_EQ(Rectf(0.25f, 0.5f, 0.125f, -0.25f), uv);
  EXPECT_FALSE(flipped);
  EXPECT_EQ(14.0f, font->GetCharacterWidth('A')) << "advance times kerning";
  EXPECT_EQ(6.0f, font->GetTabWidth()) << "a bitmap font's tab is its space";
  EXPECT_TRUE(font->HasCharacter('A'));

  LogCapture log;
  // A size equal to the font's is the default size: no message.
  EXPECT_EQ(14.0f, font->GetCharacterWidth('A', 12, 0));
  // A missing character: zero rectangles, no advance, not there.
  font->GetCharacterRenderInfo('z', 0, 0, vert, uv, flipped);
  // The rectangles still held those of 'A', so a missing character has to clear them, not just
  // leave them alone.
  EXPECT_EQ(Rectf(), vert);
  EXPECT_EQ(Rectf(), uv);
  EXPECT_EQ(0.0f, font->GetCharacterWidth('z'));
  EXPECT_FALSE(font->HasCharacter('z'));
  EXPECT_FALSE(font->HasCharacter(31)) << "index -1";
  EXPECT_TRUE(log.Take().empty());

  // Other sizes and styles belong to dynamic fonts: the default is used.
  EXPECT_EQ(14.0f, font->GetCharacterWidth('A', 20, Font::kStyleBold));
  // The default size is looked up instead of 20, and 'B' has no entry there.
  EXPECT_FALSE(font->HasCharacter('B', 20, 0)) << "its sized glyph is never asked for";
  // One message for each of the two calls above that name another size.
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "Font size and style overrides are only supported for dynamic fonts."));

  EXPECT_EQ(0.1f, font->GetLineSpacing());
  // Line spacing grows with the size: 0.1 at size 12 becomes 0.2 at 24.
  EXPECT_FLOAT_EQ(0.1f * 24.0f / 12.0f, font->GetLineSpacing(24));
}

TEST(FontTest, CharacterToIndexConvertsCaseThroughTheLowByte)
{
  struct Case
  {
    int32_t convertCase;
    int32_t character;
    int32_t index;
  };
  // Convert case 1 gives upper case, 2 lower case, and 0 keeps the full code. Conversion works on
  // the low byte as a signed value: 0xC1 becomes -63, which less 32 is -95, and 0x141 is cut to
  // 0x41, 'A'. In the last case the subtraction wraps: INT32_MIN less 32 lands on INT32_MAX - 31.
  const Case cases[] = {
    {1, 'a', 'A' - 32},       {1, 'A', 'A' - 32},       {2, 'A', 'a' - 32},
    {0, 'a', 'a' - 32},       {1, 0xC1, -0x3F - 32},    {1, 0x141, 'A' - 32},
    {0, 0x416, 0x416 - 32},  {0, INT32_MIN, INT32_MAX - 31},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.index, NewBitmapFont(c.convertCase)->CharacterToIndex(c.character))
      << "case " << c.convertCase << ", character " << c.character;
  EXPECT_TRUE(NewBitmapFont(1)->HasCharacter('a')) << "finds the entry of 'A'";
}

TEST(FontTest, GridFontsCellsWidthsAndCountsBelowOne)
{
  ObjectPtr<Font> font = NewObject<Font>();
  Font::Settings settings;
  settings.fontCountX = 4;
  settings.fontCountY = 2;
  settings.kerning = 2.0f;
  font->SetSettings(settings);
  // Character 9 is listed twice and its first factor counts, so the tab is 0.25 × 2 = 0.5 and not
  // 3 × 2 = 6.
  const std::pair<int32_t, float> factors[] = {{9, 0.25f}, {32, 0.75f}, {9, 3.0f}};
  font->SetPerCharacterKerning(factors, 3);
  font->PostLoad(kPostLoadCreated);

  Rectf vert, uv;
  bool flipped = true;
  font->GetCharacterRenderInfo(5, 0, 0, vert, uv, flipped);
  EXPECT_EQ(Rectf(0.0f, 0.0f, 1.0f, -1.0f), vert);
  // Character 5 is in column 5 % 4 = 1 and row 5 / 4 = 1. Rows count from the top while v runs
  // from the bottom, so the lower of two rows starts at v 0.
  EXPECT_EQ(Rectf(0.25f, 0.0f, 0.25f, 0.5f), uv) << "column 1 of row 1";
  EXPECT_FALSE(flipped);
  EXPECT_EQ(0.5f, font->GetTabWidth()) << "character 9's width, its first factor";
  EXPECT_EQ(2.0f, font->GetCharacterWidth(3)) << "no factor: the kerning";
  EXPECT_TRUE(font->HasCharacter(7));
  EXPECT_FALSE(font->HasCharacter(8));
  EXPECT_FALSE(font->HasCharacter(-1));

  LogCapture log;
  EXPECT_EQ(1.0f, font->GetGridFontPixelScale());
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Unable to find texture for font"));
  ObjectPtr<Material> material = NewObject<Material>();
  // A material alone is not enough: it gives no texture to take a width from, so the scale stays 1
  // and the message comes again.
  font->SetMaterial(material.get());
  EXPECT_EQ(1.0f, font->GetGridFontPixelScale());
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Unable to find texture for font")) << "no _MainTex";

  ObjectPtr<Texture2D> texture = NewObject<Texture2D>();
  ASSERT_TRUE(texture->InitTexture(64, 16, 4, 0, 1));
  font->SetTexture(texture.get());
  // 64 pixels over 4 columns make a cell 16 pixels wide, and the scale is its inverse.
  EXPECT_EQ(1.0f / 16.0f, font->GetGridFontPixelScale());

  // Counts from data that no grid has: a count of 1, never a division by zero.
  struct Counts
  {
    int32_t x, y, textureWidth;
    float scale;
  };
  // A column count below 1 or above the texture's width is taken as 1. So 128 columns on 64 pixels
  // give 1 / 64, where 64 / 128 in whole pixels would be a cell of 0, and 4 columns on 2 pixels
  // give 1 / 2.
  for (const Counts& c : {Counts{0, 0, 64, 1.0f / 64.0f}, Counts{-3, 2, 64, 1.0f / 64.0f}, Counts{128, 1, 64, 1.0f / 64.0f},
                          Counts{4, 0, 2, 0.5f}})
  {
    settings.fontCountX = c.x;
    settings.fontCountY = c.y;
    font->SetSettings(settings);
    ASSERT_TRUE(texture->InitTexture(c.textureWidth, 16, 4, 0, 1));
    EXPECT_EQ(c.scale, font->GetGridFontPixelScale()) << c.x << " × " << c.y;
    font->GetCharacterRenderInfo(1, 0, 0, vert, uv, flipped);
    EXPECT_TRUE(std::isfinite(uv.x) && std::isfinite(uv.y) && std::isfinite(uv.width) && std::isfinite(uv.height));
  }
  EXPECT_TRUE(log.Take().empty());
}

TEST(FontTest, PairKerningComparesTheFullCodes)
{
  ObjectPtr<Font> font = NewBitmapFont();
  font->SetPairKerning('A', 'V', -1.5f);
  // This pair and the next both have the low bytes 0x41, 0x41, so a table keyed by low bytes would
  // let one overwrite the other.
  font->SetPairKerning(0x0141, 0x0041, 2.0f);
  font->SetPairKerning(0x0041, 0x0141, 3.0f);
  font->SetPairKerning(0xC0, 0xFFFF, 4.0f);
  float offset = 0.0f;
  ASSERT_TRUE(font->FindPairKerning('A', 'V', offset));
  EXPECT_EQ(-1.5f, offset);
  ASSERT_TRUE(font->FindPairKerning(0x0141, 0x0041, offset));
  EXPECT_EQ(2.0f, offset);
  ASSERT_TRUE(font->FindPairKerning(0x0041, 0x0141, offset));
  EXPECT_EQ(3.0f, offset) << "the low bytes alone would find (0x41, 0x41)";
  ASSERT_TRUE(font->FindPairKerning(0xC0, 0xFFFF, offset));
  EXPECT_EQ(4.0f, offset);
  // A pair is ordered: an entry for 'A' then 'V' says nothing about 'V' then 'A'.
  EXPECT_FALSE(font->FindPairKerning('V', 'A', offset));
  EXPECT_FALSE(font->FindPairKerning(0x41, 0x41, offset));
}

TEST(FontTest, StoredFormOfVersion3)
{
  // Name "Grid", start offset 32, a 16 × 8 grid, kerning 1.5, line spacing
  // 0.25, one factor, convert case 0, no material, one glyph, no texture, one
  // kerning pair, the grid flag, three bytes of font data, size 12, ascent
  // 9.5, default style 2 and two names.
  ByteBuilder expected(ByteBuilder::kLittleEndian);
  expected.I32(4).Bytes("Grid", 4);
  expected.I32(32).I32(16).I32(8).F32(1.5f).F32(0.25f);
  expected.I32(1).I32(65).F32(0.5f);
  expected.I32(0);
  expected.I32(0).I32(0);
  // A glyph entry takes 40 bytes: the index, eight floats for the two rectangles, and the advance.
  expected.I32(1).U32(33).F32(0.25f).F32(0.5f).F32(0.125f).F32(-0.25f).F32(1.0f).F32(-2.0f).F32(5.0f).F32(-8.0f).F32(6.0f);
  expected.I32(0).I32(0);
  expected.I32(1).U16(200).U16(300).F32(2.5f);
  expected.U8(1).Zeros(3);
  // Three bytes of data need one of padding; below, "Arial" needs three and "Mono" none.
  expected.I32(3).U8('a').U8('b').U8('c').Zeros(1);
  expected.F32(12.0f).F32(9.5f).U32(2);
  expected.I32(2).I32(5).Bytes("Arial", 5).Zeros(3).I32(4).Bytes("Mono", 4);
  // Offsets into the bytes above: 8 of name, 20 of values and 12 of factors make 40, then 4 of
  // convert case and 8 of material make 52. A longer name or another factor moves both.
  constexpr size_t kConvertCaseAt = 40;
  constexpr size_t kGlyphCountAt = 52;

  ObjectPtr<Font> font = NewObject<Font>();
  ASSERT_EQ(expected.Data().size(), ReadStream<StreamReadTransfer>(expected.Data(), *font));
  font->PostLoad(kPostLoadFromFile);
  EXPECT_EQ(std::string("Grid"), font->GetName());
  EXPECT_TRUE(font->IsGridFont());
  EXPECT_EQ(32, font->GetAsciiStartOffset());
  // This is 0.5 × 1.5; the factor is stored under the code 65, not under the index.
  EXPECT_EQ(0.75f, font->GetCharacterWidth('A')) << "the factor of 'A' (index 33) times the kerning";
  ASSERT_EQ(1u, font->GetCharacterRects().size());
  EXPECT_EQ(6.0f, font->GetCharacterRects()[0].width);
  float offset = 0.0f;
  EXPECT_TRUE(font->FindPairKerning(200, 300, offset));
  EXPECT_EQ(2.5f, offset);
  EXPECT_EQ(12, font->GetFontSize());
  EXPECT_EQ(9.5f, font->GetAscent());
  EXPECT_EQ(2, font->GetDefaultStyle());
  ASSERT_EQ(2u, font->GetFontNames().size());
  EXPECT_EQ("Mono", font->GetFontNames()[1]);
  // Written back, the font must give the same bytes, so a field lost or reordered on either side
  // shows here.
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(*font));

  const TypeTree tree = GenerateTree(*font);
  EXPECT_EQ(3, tree.version);
  ASSERT_EQ(18u, tree.children.size());
  // Children are counted from 0 in stored order: 6 comes after the name and five plain values,
  // three further on is the glyph table, and 11 is the pair kerning.
  auto child = std::next(tree.children.begin(), 6);
  EXPECT_EQ("m_PerCharacterKerning", child->fieldName);
  EXPECT_EQ(0x40000u, child->metaFlags & 0x40000u);
  std::advance(child, 3);
  EXPECT_EQ("m_CharacterRects", child->fieldName);
  // The field's first child is its array node, and the last child of that is the element.
  const TypeTree& info = child->children.front().children.back();
  EXPECT_EQ("CharacterInfo", info.typeName);
  EXPECT_EQ(2, info.version);
  EXPECT_EQ(40, info.byteSize);
  for (; child != tree.children.end(); ++child)
    EXPECT_EQ(1u, child->metaFlags & 1u) << child->fieldName;
  const TypeTree& pair = std::next(tree.children.begin(), 11)->children.front().children.back();
  EXPECT_EQ(8, pair.byteSize) << "a kerning pair";

  // A dynamic font drops the glyphs it reads and writes none.
  std::vector<uint8_t> asDynamic = expected.Data();
  // FE FF FF FF is -2 in little-endian order, the convert case that makes this font dynamic.
  asDynamic[kConvertCaseAt] = 0xFE;
  asDynamic[kConvertCaseAt + 1] = asDynamic[kConvertCaseAt + 2] = asDynamic[kConvertCaseAt + 3] = 0xFF;
  ObjectPtr<Font> dynamic = NewObject<Font>();
  ASSERT_EQ(asDynamic.size(), ReadStream<StreamReadTransfer>(asDynamic, *dynamic));
  EXPECT_TRUE(dynamic->IsDynamic());
  EXPECT_TRUE(dynamic->GetCharacterRects().empty());
  const std::vector<uint8_t> written = WriteStream<StreamWriteTransfer>(*dynamic);
  // The one 40-byte glyph entry is gone, while its count stays and is now 0.
  ASSERT_EQ(asDynamic.size() - 40, written.size());
  EXPECT_EQ(std::vector<uint8_t>(4, 0), std::vector<uint8_t>(written.begin() + kGlyphCountAt, written.begin() + kGlyphCountAt + 4));
}

TEST(FontTest, StoredFormsOfVersions1And2)
{
  RegisterBuiltinSafeReadConversions();
  struct Version
  {
    int32_t version;
    float lineSpacing; // after reading a stored 0.1
    float advance;     // of the one glyph
  };
  // Version 1 line spacing is read with 1 added, so 0.1 becomes 1.1, while version 2 keeps 0.1.
  // The advance of version 2 is the stored 6; version 1 takes the quad's width, 5.
  for (const Version& v : {Version{1, 1.1f, 5.0f}, Version{2, 0.1f, 6.0f}})
  {
    StoredFont stored;
    stored.version = v.version;
    ByteBuilder bytes = StoredHead();
    if (v.version == 1)
    {
      // No index (the position stands in) and no advance (the quad's width).
      stored.glyphsV1.resize(1);
      bytes.I32(1).F32(0.25f).F32(0.5f).F32(0.125f).F32(-0.25f).F32(1.0f).F32(-2.0f).F32(5.0f).F32(-8.0f);
      bytes.I32(0).I32(0);
    }
    else
    {
      stored.glyphsV2.resize(1);
      stored.pairs[{0x100, 0x41}] = 1.0f;
      bytes.I32(1).U32(0).F32(0.25f).F32(0.5f).F32(0.125f).F32(-0.25f).F32(1.0f).F32(-2.0f).F32(5.0f).F32(-8.0f).F32(6.0f);
      bytes.I32(0).I32(0);
      bytes.I32(1).U16(0x100).U16(0x41).F32(1.0f);
      bytes.U8(0).Zeros(3);
    }
    // The tree describes the old layout and the object is of today's class, so the read has to fit
    // the one to the other and fill in what the old form lacks.
    const TypeTree tree = GenerateTree(stored);
    ObjectPtr<Font> font = NewObject<Font>();
    ASSERT_EQ(bytes.Data().size(), SafeReadExactBlocks(bytes.Data(), tree, *font, false)) << v.version;
    font->PostLoad(kPostLoadFromFile);
    EXPECT_FLOAT_EQ(v.lineSpacing, font->GetLineSpacing()) << v.version;
    EXPECT_EQ(std::string("F"), font->GetName());
    EXPECT_EQ(32, font->GetAsciiStartOffset());
    ASSERT_EQ(1u, font->GetCharacterRects().size());
    EXPECT_EQ(0, font->GetCharacterRects()[0].index) << "its position when not stored";
    EXPECT_EQ(v.advance, font->GetCharacterRects()[0].width) << v.version;
    float offset = 0.0f;
    // Version 1 stores no pairs, so the lookup has to fail there.
    EXPECT_EQ(v.version == 2, font->FindPairKerning(0x100, 0x41, offset)) << v.version;
  }
}

TEST(FontTest, ADynamicFontWithoutNamesTakesArial)
{
  // The test fonts, so the machine's fonts are never searched.
  std::unique_ptr<FontKit::FontCatalog> catalog = FontKit::FontCatalog::FromFolder(TestFontFolder());
  ASSERT_NE(nullptr, catalog);
  SetFontCatalog(catalog.get());
  ObjectPtr<Font> font = NewObject<Font>();
  Font::Settings settings;
  settings.convertCase = Font::kDynamicConvertCase;
  settings.gridFont = false;
  font->SetSettings(settings);
  LogCapture log;
  // No names were set, so loading reports that and puts in the one default name.
  font->PostLoad(kPostLoadFromFile);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Font does not contain font names!"));
  ASSERT_EQ(1u, font->GetFontNames().size());
  EXPECT_EQ("Arial", font->GetFontNames()[0]);

  ObjectPtr<Font> bitmap = NewBitmapFont();
  bitmap->SetFontNames({"DejaVu Sans"});
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Font.names can only be set for dynamic fonts."));
  EXPECT_TRUE(bitmap->GetFontNames().empty());
  // The dynamic font goes first, then the setting, both before catalog is destroyed at the end of
  // the test.
  font.reset();
  SetFontCatalog(nullptr);
}
