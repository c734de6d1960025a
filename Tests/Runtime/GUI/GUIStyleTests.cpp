// GUI styles on the recording device with the fixed-metric font: which
// state a control draws in, the quads of backgrounds, images, cursors and
// selections (read back from the dynamic buffer), how an image and a text
// share the content area, word-wrap widths, and the measurements the managed
// layout asks for, which must agree with what drawing does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIClipRect.h"
#include "Runtime/GUI/GUIState.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/GUITexturedQuads.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Support/FixedMetricFont.h"
#include "Tests/Support/GUITestMaterial.h"
#include "Tests/Support/ObjectDeleter.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
using StyleTexturePtr = std::unique_ptr<Texture2D, ObjectDeleter>;

// Sets up the size and format but writes no pixels, because the tests look only at the size, the
// instance id and whether the texture still exists. The returned pointer owns the texture.
StyleTexturePtr NewStyleTexture(int32_t width, int32_t height)
{
  StyleTexturePtr texture(CreateHiddenObject<Texture2D>());
  texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1);
  return texture;
}

// One drawn quad: the box its vertices span and its first vertex's colour.
struct StyleQuad
{
  Rectf box;
  ColorRGBA32 color;
};

// Takes each non-empty chunk as one quad, so the number of results is the number of separate draws
// into the dynamic buffer. Only the bounding box and one colour are kept; vertex order and texture
// coordinates are not checked.
std::vector<StyleQuad> ReadStyleQuads(const std::vector<std::vector<uint8_t>>& chunks)
{
  std::vector<StyleQuad> quads;
  for (const std::vector<uint8_t>& bytes : chunks)
  {
    const size_t count = bytes.size() / sizeof(GUIQuadVertex);
    if (count == 0)
      continue;
    std::vector<GUIQuadVertex> vertices(count);
    // The chunk is a plain byte array with no promise of alignment for GUIQuadVertex, so the bytes
    // are copied into real vertices instead of being read through a cast pointer.
    std::memcpy(vertices.data(), bytes.data(), count * sizeof(GUIQuadVertex));
    float minX = vertices[0].position.x, maxX = minX, minY = vertices[0].position.y, maxY = minY;
    for (const GUIQuadVertex& v : vertices)
    {
      minX = std::min(minX, v.position.x);
      maxX = std::max(maxX, v.position.x);
      minY = std::min(minY, v.position.y);
      maxY = std::max(maxY, v.position.y);
    }
    quads.push_back({Rectf(minX, minY, maxX - minX, maxY - minY), vertices[0].color});
  }
  return quads;
}

// Compares floats exactly, with no tolerance, so the expected boxes have to be values that the
// layout reaches without rounding error, such as whole pixels.
void ExpectStyleRect(const Rectf& expected, const Rectf& actual)
{
  EXPECT_EQ(expected.x, actual.x);
  EXPECT_EQ(expected.y, actual.y);
  EXPECT_EQ(expected.width, actual.width);
  EXPECT_EQ(expected.height, actual.height);
}

// Kept at namespace scope because the resource hook is a plain function and cannot reach the
// fixture. Both pointers are set in SetUp and cleared in TearDown.
Material* gStyleTestMaterial = nullptr;

// The GUI's built-in shaders are the test's quad shader; its built-in font
// is the fixed-metric one.
Font* gStyleTestFont = nullptr;
// A font is found under one name only, and any other font name gives null. Every other class id
// gets the test shader whatever name is asked for, or null while no test material exists.
Object* FindStyleTestResource(int32_t classID, const char* name)
{
  if (classID == Font::kClassID)
    return std::string(name) == "Arial.ttf" ? gStyleTestFont : nullptr;
  return gStyleTestMaterial != nullptr ? gStyleTestMaterial->GetShader() : nullptr;
}

class GUIStyleTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The device goes in before the material and textures are made, and TearDown takes it out
    // last, after they have been destroyed.
    SetGfxDevice(&m_Device);
    // Lets TakeQuads read the vertex data back after a draw has already released its chunk.
    m_Device.GetRecordingDynamicVBO().KeepReleasedChunks(true);
    gStyleTestMaterial = MakeGUITestMaterial();
    gStyleTestFont = m_Font.get();
    m_SavedHooks = GetPrimitiveHooks();
    // Starts from a copy of the current hooks and replaces one entry, so the others keep working.
    // TearDown puts the whole saved set back.
    PrimitiveHooks hooks = m_SavedHooks;
    hooks.getBuiltinResource = &FindStyleTestResource;
    SetPrimitiveHooks(hooks);
    TextMeshGenerator2::InstallHooks();
    CreateGUIClipState();
    // Remembers whether the textures were missing, so that TearDown destroys them only if this
    // fixture made them and leaves those of an earlier setup alone.
    m_MadeBuiltinTextures = GetBuiltinWhiteTexture() == nullptr;
    if (m_MadeBuiltinTextures)
      CreateBuiltinTextures();
    // Large enough to hold every rectangle drawn by these tests, so clipping does not change the
    // quads they measure.
    GetCurrentGUIClipRect() = Rectf(0, 0, 1000, 1000);
    m_Style.font = m_Font->GetInstanceID();
  }
  void TearDown() override
  {
    // The enabled flag is global and some tests switch it off; a test that stops early would
    // otherwise pass the disabled state on to the next.
    SetGUIEnabled(true);
    if (m_MadeBuiltinTextures)
      DestroyBuiltinTextures();
    ReleaseGUIClipResources();
    DestroyGUIClipState();
    // Back to the built-in font (the test's, gone with it) while it is found.
    GUIStyleSetDefaultFont(nullptr);
    TextMeshGenerator2::RemoveHooks();
    SetPrimitiveHooks(m_SavedHooks);
    DestroyGUITestMaterial(gStyleTestMaterial);
    gStyleTestMaterial = nullptr;
    gStyleTestFont = nullptr;
    SetGfxDevice(nullptr);
  }

  // Takes the chunks away as it reads them, so each call returns the quads drawn since the one
  // before. Tests call it after each draw they want to look at separately.
  std::vector<StyleQuad> TakeQuads() { return ReadStyleQuads(m_Device.GetRecordingDynamicVBO().TakeReleasedChunks()); }

  RecordingGfxDevice m_Device;
  PrimitiveHooks m_SavedHooks;
  FixedMetricFont::Pointer m_Font = FixedMetricFont::Make();
  GUIStyle m_Style;
  bool m_MadeBuiltinTextures = false;
};
}

TEST_F(GUIStyleTest, TheStateDrawnFollowsHoverActiveFocusOnAndEnabledAsTheTableSays)
{
  StyleTexturePtr texture = NewStyleTexture(4, 4);
  const int32_t bg = texture->GetInstanceID();
  enum Pick { kNormal, kHover, kActive, kFocused, kOnNormal };
  struct StateCase
  {
    const char* name;
    bool hoverBg, activeBg, focusedBg, onNormalBg;
    bool isHover, isActive, on, focus, enabled;
    Pick expected;
  };
  // Each row gives the four backgrounds present, then hover, active, on, focus and enabled. Active
  // counts only together with hover. Focus without a focused background falls back to hover even
  // when the mouse is elsewhere. On without any on-background gives plain normal, not the ordinary
  // hover or active state.
  const StateCase cases[] = {
    {"hover with active draws active", true, true, false, false, true, true, false, false, true, kActive},
    {"active alone (the mouse left) draws normal", true, true, false, false, false, true, false, false, true, kNormal},
    {"hover alone draws hover", true, true, false, false, true, false, false, false, true, kHover},
    {"focus without hover draws focused", true, false, true, false, false, false, false, true, true, kFocused},
    {"focus without a focused background draws hover, mouse elsewhere", true, false, false, false, false, false,
     false, true, true, kHover},
    {"on without on backgrounds draws normal", true, true, true, false, true, true, true, true, true, kNormal},
    {"on with an on-normal background draws it", false, false, false, true, false, false, true, false, true,
     kOnNormal},
    {"disabled draws normal however hovered", true, true, true, false, true, true, false, true, false, kNormal},
    {"disabled and on draws on normal", true, true, true, true, true, true, true, true, false, kOnNormal},
  };
  for (const StateCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    GUIStyle style;
    style.hover.background = c.hoverBg ? bg : 0;
    style.active.background = c.activeBg ? bg : 0;
    style.focused.background = c.focusedBg ? bg : 0;
    style.onNormal.background = c.onNormalBg ? bg : 0;
    SetGUIEnabled(c.enabled);
    // Listed in the same order as the Pick enum, because the expected value is used directly as
    // the index; a new enum entry needs its state at the same place here.
    const GUIStyleState* picks[] = {&style.normal, &style.hover, &style.active, &style.focused, &style.onNormal};
    // Compares addresses, since GetStyleState returns a reference to a member of the style. States
    // that merely look alike, as the ones without a background do, cannot pass for each other.
    EXPECT_EQ(picks[c.expected], &style.GetStyleState(c.isHover, c.isActive, c.on, c.focus));
  }
  SetGUIEnabled(true);

  // A background whose texture is gone counts as none.
  GUIStyle style;
  style.hover.background = bg;
  // The style still holds the id, but nothing is found under it any more, so hovering falls back
  // to normal just as with id 0.
  texture.reset();
  EXPECT_EQ(&style.normal, &style.GetStyleState(true, false, false, false));
}

TEST_F(GUIStyleTest, TheBackgroundIsTintedOutsetAndDrawnAtHalfAlphaWhileDisabledWithoutACursor)
{
  StyleTexturePtr texture = NewStyleTexture(8, 8);
  m_Style.normal.background = texture->GetInstanceID();
  m_Style.overflow = RectOffset{1, 2, 3, 4};
  SetGUIBackgroundColor(ColorRGBAf(1.0f, 0.5f, 1.0f, 1.0f));
  // The edges 10.4, 20.6, 40.4 and 30.6 snap to 10, 21, 40 and 31. The overflow of left 1, right
  // 2, top 3 and bottom 4 then gives x 9, y 18, width 30 + 3 = 33 and height 10 + 7 = 17. The
  // green tint of 0.5 becomes 127.5, stored as 128.
  m_Style.Draw(Rectf(10.4f, 20.6f, 30.0f, 10.0f), UTF16String(), nullptr, false, false, false, false);
  std::vector<StyleQuad> quads = TakeQuads();
  ASSERT_EQ(1u, quads.size());
  // Edges snapped (10, 21, 40, 31), then outset by the overflow.
  ExpectStyleRect(Rectf(9, 18, 33, 17), quads[0].box);
  EXPECT_EQ(128, quads[0].color.g);
  EXPECT_EQ(255, quads[0].color.a);
  SetGUIBackgroundColor(ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));

  SetGUIEnabled(false);
  // Focus is on and both indices are 1, which would draw a cursor in an enabled GUI, as a later
  // test shows with both at 5. A single quad therefore proves that it was left out.
  m_Style.DrawWithTextSelection(Rectf(0, 0, 50, 20), UTF16String(u"ab"), nullptr, false, false, false, true, false, 1,
                                1, ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1));
  quads = TakeQuads();
  ASSERT_EQ(1u, quads.size()) << "the background only: no cursor while disabled";
  EXPECT_EQ(128, quads[0].color.a);
}

TEST_F(GUIStyleTest, AnImageLeftOfATextIsScaledToTheRoomTheTextLeavesAndTheTextKeepsOnePixelAfterIt)
{
  StyleTexturePtr image = NewStyleTexture(100, 40);
  const UTF16String text(u"abcde");  // 50 pixels
  // The image shrinks from 100 by 40 to 70 by 28. The text starts at 70 + 1 = 71 and is centred on
  // the image's height, (28 - 20) / 2 = 4. The extra pixel is not part of the total, which stays
  // 70 + 50 = 120.
  const GUIContentLayout layout = m_Style.LayoutContent(Rectf(0, 0, 120, 40), text, image.get(), m_Style.normal);
  // s = min((120 - 50) / 100, 40 / 40) = 0.7.
  ExpectStyleRect(Rectf(0, 0, 70, 28), layout.imageRect);
  ExpectStyleRect(Rectf(71, 4, 50, 20), layout.textRect);
  EXPECT_EQ(Vector2f(120, 28), layout.total);

  m_Style.Draw(Rectf(0, 0, 120, 40), text, image.get(), false, false, false, false);
  const std::vector<StyleQuad> quads = TakeQuads();
  // Only the image arrives as a quad; the text drawn in the same call does not go through the
  // chunks read here.
  ASSERT_EQ(1u, quads.size());
  ExpectStyleRect(Rectf(0, 0, 70, 28), quads[0].box);

  // Image above, centred in a wide area; image only never scales up.
  m_Style.imagePosition = kImageAbove;
  m_Style.alignment = 1;
  // The text's 20 pixels leave 80 of the height, enough for twice the image's size, but it stays
  // at 100 by 40. Centring puts the image at (200 - 100) / 2 = 50 and the text at (200 - 50) / 2 =
  // 75, directly below it.
  const GUIContentLayout above = m_Style.LayoutContent(Rectf(0, 0, 200, 100), text, image.get(), m_Style.normal);
  ExpectStyleRect(Rectf(50, 0, 100, 40), above.imageRect);
  ExpectStyleRect(Rectf(75, 40, 50, 20), above.textRect);
  m_Style.imagePosition = kImageOnly;
  // The area would allow four times the size, yet the image keeps its own and is centred at (400 -
  // 100) / 2 = 150. No text is laid out, so there is no generator and callers must expect null.
  const GUIContentLayout only = m_Style.LayoutContent(Rectf(0, 0, 400, 400), text, image.get(), m_Style.normal);
  ExpectStyleRect(Rectf(150, 0, 100, 40), only.imageRect);
  EXPECT_EQ(nullptr, only.generator);
}

TEST_F(GUIStyleTest, WrapWidthZeroDoesNotWrapAndANegativeOneBreaksBeforeEveryGlyph)
{
  m_Style.wordWrap = true;
  m_Style.padding = RectOffset{5, 5, 0, 0};
  const UTF16String text(u"abc");
  // The padding of 5 + 5 uses up the whole width of 10, which leaves a wrap width of exactly 0.
  // That value means no wrapping, so the text stays on one line of 20 pixels.
  const TextMeshGenerator2* unwrapped = m_Style.GetGenerator(Rectf(0, 0, 10, 20), text, nullptr);
  ASSERT_NE(nullptr, unwrapped);
  EXPECT_EQ(0.0f, unwrapped->GetWrapWidth());
  EXPECT_EQ(20.0f, unwrapped->GetBounds().height);

  // 4 - 10 = -6 is passed on as it is and not clamped to 0; clamping would turn it into the
  // unwrapped case above.
  const TextMeshGenerator2* broken = m_Style.GetGenerator(Rectf(0, 0, 4, 20), text, nullptr);
  ASSERT_NE(nullptr, broken);
  EXPECT_EQ(-6.0f, broken->GetWrapWidth());
  const dynamic_array<Vector2f>& cursors = broken->GetCursorPositions();
  // Cursor i stands before glyph i, so x back at 0 and a larger y mean that glyph i started a new
  // line. Index 0 has no earlier cursor to compare with.
  for (int32_t i = 1; i < 3; ++i)
  {
    EXPECT_EQ(0.0f, cursors[i].x) << i;
    EXPECT_GT(cursors[i].y, cursors[i - 1].y) << i;
  }

  // An image on the left narrows the wrap by its scaled width.
  StyleTexturePtr image = NewStyleTexture(20, 20);
  // The padding leaves 110 - 10 = 100. The 20 by 20 image is scaled to the height of 10 and so
  // becomes 10 wide, which leaves 90 for the text.
  const TextMeshGenerator2* beside = m_Style.GetGenerator(Rectf(0, 0, 110, 10), text, image.get());
  EXPECT_EQ(90.0f, beside->GetWrapWidth());
}

TEST_F(GUIStyleTest, CursorsAndSelectionsAreDrawnWhereTheTextPutsThem)
{
  ColorRGBAf white(1, 1, 1, 1);
  // A cursor after a text that fills the field moves one pixel left.
  m_Style.DrawWithTextSelection(Rectf(0, 0, 50, 20), UTF16String(u"abcde"), nullptr, false, false, false, true, false,
                                5, 5, white, white);
  std::vector<StyleQuad> quads = TakeQuads();
  ASSERT_EQ(1u, quads.size());
  ExpectStyleRect(Rectf(49, 0, 1, 20), quads[0].box);
  // With room it stays after the text.
  m_Style.DrawCursor(Rectf(0, 0, 80, 20), UTF16String(u"abcde"), nullptr, 5, white);
  quads = TakeQuads();
  ASSERT_EQ(1u, quads.size());
  ExpectStyleRect(Rectf(50, 0, 1, 20), quads[0].box);

  // A selection ending at the second line's start: two rectangles.
  m_Style.DrawWithTextSelection(Rectf(0, 0, 80, 60), UTF16String(u"ab\ncd"), nullptr, false, false, false, true,
                                false, 0, 3, white, ColorRGBAf(0, 0, 1, 1));
  quads = TakeQuads();
  ASSERT_EQ(2u, quads.size());
  ExpectStyleRect(Rectf(0, 0, 80, 20), quads[0].box);
  ExpectStyleRect(Rectf(0, 20, 80, 0), quads[1].box);
  EXPECT_EQ(255, quads[0].color.b);
  // On one line: from the first cursor to one pixel past the last.
  m_Style.DrawWithTextSelection(Rectf(0, 0, 80, 60), UTF16String(u"abcd"), nullptr, false, false, false, true, false,
                                3, 1, white, white);
  quads = TakeQuads();
  ASSERT_EQ(1u, quads.size());
  ExpectStyleRect(Rectf(10, 0, 21, 20), quads[0].box);
  // A composition underlines each line it spans, in the text colour.
  m_Style.DrawWithTextSelection(Rectf(0, 0, 80, 60), UTF16String(u"ab\ncd"), nullptr, false, false, false, true, true,
                                1, 4, white, white);
  quads = TakeQuads();
  ASSERT_EQ(3u, quads.size()) << "two underlines and the cursor after the composition";
  ExpectStyleRect(Rectf(10, 18, 71, 1), quads[0].box);
  ExpectStyleRect(Rectf(0, 38, 11, 1), quads[1].box);
}

TEST_F(GUIStyleTest, MeasurementsMatchWhatDrawingLaysOut)
{
  m_Style.padding = RectOffset{3, 4, 5, 6};
  // The padding adds 3 + 4 = 7 to the width and 5 + 6 = 11 to the height, so one line of 20 gives
  // 31; the five glyphs below add 50 to the width.
  EXPECT_EQ(Vector2f(7, 31), m_Style.CalcSize(UTF16String(), nullptr)) << "an empty text is one line tall";
  EXPECT_EQ(Vector2f(57, 31), m_Style.CalcSize(UTF16String(u"abcde"), nullptr));
  // The fixed height replaces the whole 31, padding included, and is not added to it. Setting it
  // back to 0 turns it off again.
  m_Style.fixedHeight = 12.0f;
  EXPECT_EQ(Vector2f(57, 12), m_Style.CalcSize(UTF16String(u"abcde"), nullptr)) << "a fixed height keeps the width";
  m_Style.fixedHeight = 0.0f;
  EXPECT_EQ(20.0f, m_Style.GetLineHeight());

  m_Style.padding = RectOffset{};
  m_Style.wordWrap = true;
  float minWidth = 0.0f;
  float maxWidth = 0.0f;
  // The unbroken word is 100 pixels wide and its minimum comes out as 32. For the shorter text
  // below the minimum is its own width, 20, so the minimum does not go above the maximum.
  m_Style.CalcMinMaxWidth(UTF16String(u"abcdefghij"), nullptr, minWidth, maxWidth);
  EXPECT_EQ(32.0f, minWidth);
  EXPECT_EQ(100.0f, maxWidth);
  m_Style.CalcMinMaxWidth(UTF16String(u"ab"), nullptr, minWidth, maxWidth);
  EXPECT_EQ(20.0f, minWidth);
  EXPECT_EQ(20.0f, maxWidth);

  // Three wrapped lines in 35 pixels; without wrapping the width is ignored.
  EXPECT_EQ(60.0f, m_Style.CalcHeight(UTF16String(u"ab cd ef"), nullptr, 35.0f));
  m_Style.wordWrap = false;
  EXPECT_EQ(20.0f, m_Style.CalcHeight(UTF16String(u"ab cd ef"), nullptr, 35.0f));
}

TEST_F(GUIStyleTest, ACursorPixelPositionMapsBackToItsIndex)
{
  // Padding, content offset and clip offset are all non-zero and mostly unequal, so a term applied
  // in one direction of the mapping but forgotten in the other moves the point and can give a
  // wrong index.
  m_Style.padding = RectOffset{4, 2, 3, 1};
  m_Style.contentOffset = Vector2f(5, 7);
  m_Style.clipOffset = Vector2f(-2, 3);
  for (const int32_t alignment : {0, 4, 8})
  {
    m_Style.alignment = alignment;
    const UTF16String text(u"AVAbc!x");
    const Rectf position(13, 17, 200, 60);
    // The end is included on purpose: seven characters have eight cursor positions, and the last
    // one, after the final glyph, must map back as well.
    for (int32_t i = 0; i <= text.GetLength(); ++i)
    {
      const Vector2f p = m_Style.GetCursorPixelPosition(position, text, nullptr, i);
      EXPECT_EQ(i, m_Style.GetCursorStringIndex(position, text, nullptr, p)) << "alignment " << alignment;
    }
  }
}

TEST_F(GUIStyleTest, WithoutItsOwnFontAStyleUsesTheDefaultFontThenTheBuiltInOne)
{
  GUIStyle style;
  // No default font has been set at this point, so the lookup goes through the resource hook and
  // finds the fixture's font.
  EXPECT_EQ(m_Font.get(), style.ResolveFont());
  FixedMetricFont::Pointer other = FixedMetricFont::Make(30.0f);
  GUIStyleSetDefaultFont(other.get());
  EXPECT_EQ(other.get(), style.ResolveFont());
  EXPECT_EQ(30.0f, style.GetLineHeight());
  // Clearing the default brings the built-in font back, and it has to happen before the other font
  // is destroyed at the end of this test.
  GUIStyleSetDefaultFont(nullptr);
  EXPECT_EQ(m_Font->GetInstanceID(), GUIStyleGetDefaultFont());
}
