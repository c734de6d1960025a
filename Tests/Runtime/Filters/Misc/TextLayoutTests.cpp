// Text layout over a small bitmap font whose every glyph is known, and the
// text mesh component that writes the layout into its mesh.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextLayout.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/ObjectDeleter.h"

namespace
{
using FontPtr = std::unique_ptr<Font, ObjectDeleter>;

// A bitmap font, line spacing 10: 'A' advances 4, 'B' 6, 'C' 5, space 2;
// each quad is (1, -1, 3, -8) in font units with its own uv rectangle.
FontPtr MakeFont()
{
  FontPtr font(static_cast<Font*>(CreateObjectOfClass(Font::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
  Font::Settings settings;
  settings.gridFont = false;
  settings.lineSpacing = 10.0f;
  font->SetSettings(settings);
  std::vector<CharacterInfo> glyphs;
  for (auto [c, advance] : {std::pair{'A', 4.0f}, {'B', 6.0f}, {'C', 5.0f}, {' ', 2.0f}})
  {
    CharacterInfo glyph;
    glyph.index = c;
    glyph.width = advance;
    glyph.vert = Rectf(1.0f, -1.0f, 3.0f, -8.0f);
    glyph.uv = Rectf(0.125f * float(c - 'A'), 0.5f, 0.125f, -0.25f);
    glyph.flipped = c == 'C';
    glyphs.push_back(glyph);
  }
  font->SetCharacterRects(glyphs.data(), glyphs.size());
  font->PostLoad(kPostLoadCreated);
  return font;
}

struct Layout
{
  std::vector<TextVertex> vertices;
  std::vector<uint16_t> indices;
  TextMeshResult result;
};

Layout Generate(const TextLayoutSettings& settings)
{
  Layout layout;
  layout.vertices.resize(std::max<size_t>(1, settings.text.size() * 4));
  layout.indices.resize(std::max<size_t>(1, settings.text.size() * 6));
  layout.result = GenerateTextMesh(settings, layout.vertices.data(), layout.indices.data());
  return layout;
}

TextLayoutSettings Settings(Font& font, const char* text, float lineSpacing = 1.0f)
{
  TextLayoutSettings settings;
  settings.SetFont(&font);
  settings.SetText(text);
  settings.lineSpacing = lineSpacing;
  return settings;
}
}

TEST(TextLayoutTest, LinesVerticesIndicesAndQuads)
{
  FontPtr font = MakeFont();
  struct Case
  {
    const char* text;
    int32_t vertices;
    int32_t indices;
    float blockHeight;
  };
  const Case cases[] = {
    {"AB\nC", 16, 18, 20.0f},
    // A trailing line feed still writes its vertices but adds no line.
    {"AB\n", 12, 12, 10.0f},
    {"", 0, 0, 0.0f},
    // Not UTF-8: laid out as empty text.
    {"A\xC3", 0, 0, 0.0f},
  };
  for (const Case& c : cases)
  {
    const Layout layout = Generate(Settings(*font, c.text));
    EXPECT_EQ(c.vertices, layout.result.vertexCount) << c.text;
    EXPECT_EQ(c.indices, layout.result.indexCount) << c.text;
    EXPECT_FLOAT_EQ(c.blockHeight, 2.0f * layout.result.bounds.GetExtent().y) << c.text;
  }

  // "AB\nC": the line feed's vertices sit at the second line's start,
  // (0, -LH); C's quad is the flipped one.
  const Layout layout = Generate(Settings(*font, "AB\nC"));
  EXPECT_EQ(Vector3f(0.0f, -10.0f, 0.0f), layout.vertices[8].position);
  EXPECT_EQ(Vector3f(1.0f, -11.0f, 0.0f), layout.vertices[12].position);
  EXPECT_EQ(Vector3f(4.0f, -11.0f, 0.0f), layout.vertices[13].position);
  EXPECT_EQ(Vector3f(4.0f, -19.0f, 0.0f), layout.vertices[14].position);
  // B's quad starts after A's advance: x 4 + 1.
  EXPECT_EQ(Vector3f(5.0f, -1.0f, 0.0f), layout.vertices[4].position);
  const std::vector<uint16_t> firstQuad(layout.indices.begin(), layout.indices.begin() + 6);
  EXPECT_EQ((std::vector<uint16_t>{1, 2, 0, 2, 3, 0}), firstQuad);
  // Not flipped (A): vertex k has (u, v + uh); flipped (C): (u + uw, v) and
  // vertex k + 2 has (u, v + uh).
  EXPECT_EQ(Vector2f(0.0f, 0.25f), layout.vertices[0].uv);
  EXPECT_EQ(Vector2f(0.375f, 0.5f), layout.vertices[12].uv);
  EXPECT_EQ(Vector2f(0.25f, 0.25f), layout.vertices[14].uv);
  // The box spans the widest line (A + B = 10) and both lines.
  EXPECT_EQ(Vector3f(5.0f, -10.0f, 0.0f), layout.result.bounds.GetCenter());
}

TEST(TextLayoutTest, AnchorsAlignmentAndTabs)
{
  FontPtr font = MakeFont();
  // Anchors: the block (width 10, height 10) relative to the origin. Values
  // outside 0..8 count as 0.
  struct AnchorCase
  {
    int16_t anchor;
    Vector3f center;
  };
  for (const AnchorCase& c : {AnchorCase{0, {5, -5, 0}}, AnchorCase{4, {0, 0, 0}}, AnchorCase{8, {-5, 5, 0}},
                              AnchorCase{9, {5, -5, 0}}, AnchorCase{-1, {5, -5, 0}}})
  {
    TextLayoutSettings settings = Settings(*font, "AB");
    settings.anchor = c.anchor;
    EXPECT_EQ(c.center, Generate(settings).result.bounds.GetCenter()) << c.anchor;
  }

  // Centre alignment: "A  " is as wide as "A" (trailing spaces do not
  // count), so it starts at (10 - 4) / 2.
  TextLayoutSettings centred = Settings(*font, "AB\nA  ");
  centred.alignment = 1;
  const Layout layout = Generate(centred);
  EXPECT_FLOAT_EQ(3.0f + 1.0f, layout.vertices[12].position.x);

  // Tabs: with stops 4 apart, a pen at 5 moves to 8, at 8 to 12; a tab
  // width of 0 advances nothing.
  struct TabCase
  {
    const char* text;
    float tabWidth;
    float penAfterTab;
  };
  for (const TabCase& c : {TabCase{"A \t", 4.0f, 8.0f}, TabCase{"AA\t", 4.0f, 12.0f}, TabCase{"A \t", 0.0f, 6.0f}})
  {
    TextLayoutSettings settings = Settings(*font, c.text);
    settings.tabWidth = c.tabWidth;
    const Layout tabbed = Generate(settings);
    ASSERT_EQ(12, tabbed.result.vertexCount) << c.text;
    EXPECT_FLOAT_EQ(c.penAfterTab, tabbed.vertices[8].position.x) << c.text;
  }
}

TEST(TextLayoutTest, ClipModesAndTheIndexRange)
{
  FontPtr font = MakeFont();
  // Clip mode 1 stops quads past width + 1; other modes clip nothing.
  for (auto [mode, quads] : {std::pair{1u, 2}, {0u, 4}, {7u, 4}})
  {
    TextLayoutSettings settings = Settings(*font, "AAAA");
    settings.clipMode = mode;
    settings.clipRect = Rectf(0.0f, 0.0f, 4.0f, 100.0f);
    EXPECT_EQ(quads * 6, Generate(settings).result.indexCount) << mode;
  }

  // More quads than 16-bit indices reach: cut after the last that fits, one warning.
  TextLayoutSettings settings = Settings(*font, "");
  settings.text.assign(20000, u'A');
  LogCapture log;
  const Layout layout = Generate(settings);
  EXPECT_EQ(kMaxTextVertices, layout.result.vertexCount);
  EXPECT_EQ(kMaxTextVertices / 4 * 6, layout.result.indexCount);
  EXPECT_EQ(kMaxTextVertices - 1, layout.indices[size_t(layout.result.indexCount) - 2]);
  EXPECT_EQ(1u, log.Take().size());
}

TEST(TextMeshTest, WritesTheLayoutIntoItsMeshForTheRendererAndSettersOfTheSameValueDoNothing)
{
  FontPtr font = MakeFont();
  GameObject* object = &CreateGameObject("Text", "Transform", "MeshRenderer", "TextMesh", nullptr);
  TextMesh& text = *static_cast<TextMesh*>(FindComponentOfClass(*object, TextMesh::kClassID));
  text.SetFont(PPtr<Font>(font.get()));
  text.SetText("AB\nC");
  Mesh* mesh = text.GetMesh();
  ASSERT_NE(nullptr, mesh);
  EXPECT_EQ(16u, mesh->GetVertexCount());
  EXPECT_EQ(1u, mesh->GetSubMeshCount());
  EXPECT_EQ(18u, mesh->GetSubMesh(0).indexCount);
  // Character size 1 is a tenth of a font unit for fonts that are not grids.
  EXPECT_FLOAT_EQ(0.5f, mesh->GetBounds().GetCenter().x);
  auto* renderer = static_cast<MeshRenderer*>(FindComponentOfClass(*object, MeshRenderer::kClassID));
  EXPECT_EQ(PPtr<Mesh>(mesh), renderer->GetSharedMesh());

  const uint32_t rebuilds = text.GetRebuildCount();
  text.SetText("AB\nC");
  text.SetFont(PPtr<Font>(font.get()));
  text.SetFontSize(0);
  text.SetFontStyle(0);
  text.SetOffsetZ(0.0f);
  text.SetAlignment(0);
  text.SetAnchor(0);
  text.SetCharacterSize(1.0f);
  text.SetLineSpacing(1.0f);
  text.SetTabSize(4.0f);
  EXPECT_EQ(rebuilds, text.GetRebuildCount());
  text.SetAnchor(4);
  EXPECT_EQ(rebuilds + 1, text.GetRebuildCount());
  EXPECT_FLOAT_EQ(0.0f, mesh->GetBounds().GetCenter().x);
  DestroyObjectImmediate(object);
}

// The stored form, field by field as the class defines it: the component's
// game object, the text padded to four bytes, then the layout values and the
// font.
TEST(TextMeshTest, StoredFormIsPinnedByteForByte)
{
  FontPtr font = MakeFont();
  GameObject* object = &CreateGameObject("Text", "Transform", "MeshRenderer", "TextMesh", nullptr);
  TextMesh& text = *static_cast<TextMesh*>(FindComponentOfClass(*object, TextMesh::kClassID));
  text.SetText("AB!");
  text.SetOffsetZ(0.5f);
  text.SetCharacterSize(2.0f);
  text.SetLineSpacing(1.5f);
  text.SetAnchor(4);
  text.SetAlignment(1);
  text.SetTabSize(8.0f);
  text.SetFontSize(12);
  text.SetFontStyle(2);
  text.SetFont(PPtr<Font>(font.get()));

  const TypeTree tree = GenerateTree(text);
  EXPECT_EQ(3, tree.version);
  std::string fields;
  for (const TypeTree& child : tree.children)
    fields += std::string(child.fieldName.c_str()) + ":" + child.typeName.c_str() + " ";
  EXPECT_EQ("m_GameObject:PPtr<GameObject> m_Text:string m_OffsetZ:float m_CharacterSize:float m_LineSpacing:float "
            "m_Anchor:SInt16 m_Alignment:SInt16 m_TabSize:float m_FontSize:int m_FontStyle:int m_Font:PPtr<Font> ",
            fields);

  ByteBuilder expected(ByteBuilder::kLittleEndian);
  expected.I32(object->GetInstanceID()).I32(0);           // m_GameObject
  expected.I32(3).U8('A').U8('B').U8('!').U8(0);           // m_Text and its padding
  expected.F32(0.5f).F32(2.0f).F32(1.5f);                  // m_OffsetZ, m_CharacterSize, m_LineSpacing
  expected.I16(4).I16(1);                                  // m_Anchor, m_Alignment
  expected.F32(8.0f).I32(12).I32(2);                       // m_TabSize, m_FontSize, m_FontStyle
  expected.I32(font->GetInstanceID()).I32(0);              // m_Font
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(text));
  DestroyObjectImmediate(object);
}
