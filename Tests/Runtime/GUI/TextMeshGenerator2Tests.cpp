// The GUI's laid-out texts: layout on a font of fixed metrics (lines, word
// wrap, alignment, tabs, kerning, cursor queries), the cache by full input
// with its collection and flushes, and the limits on what a script can pass.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>
#include "Platform/Fonts/FontKit.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Tests/Platform/Fonts/FontTestFolder.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/FixedMetricFont.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/ObjectDeleter.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
using FontPtr = std::unique_ptr<Font, ObjectDeleter>;

int32_t gGeneratorFrame = 0;
int32_t GeneratorTestFrame()
{
  return gGeneratorFrame;
}

FontPtr NewCacheTestFont(bool dynamic)
{
  FontPtr font(static_cast<Font*>(CreateObjectOfClass(Font::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
  Font::Settings settings;
  settings.gridFont = false;
  settings.lineSpacing = 10.0f;
  settings.fontSize = 16;
  if (dynamic)
    settings.convertCase = Font::kDynamicConvertCase;
  font->SetSettings(settings);
  return font;
}

TextMeshGenerator2& Layout(const std::u16string& text, Font* font, int32_t alignment = 0, float wrapWidth = 0.0f,
                           float tabSize = 0.0f)
{
  return TextMeshGenerator2::Get(UTF16String(text), font, alignment, wrapWidth, tabSize, 0, 0);
}

// Every test starts and ends with an empty cache on the test's frame counter.
class TextMeshGenerator2Test : public ::testing::Test
{
protected:
  void SetUp() override
  {
    gGeneratorFrame = 1;
    SetFontFrameCounter(&GeneratorTestFrame);
    TextMeshGenerator2::InstallHooks();
  }
  void TearDown() override
  {
    TextMeshGenerator2::RemoveHooks();
    SetFontFrameCounter(nullptr);
  }

  FixedMetricFont::Pointer m_Font = FixedMetricFont::Make();
};

struct LayoutCase
{
  const char* name;
  std::u16string text;
  int32_t alignment;
  float wrapWidth;
  float tabSize;
  std::vector<Vector2f> cursors;
  float boundsHeight;
};
}

TEST_F(TextMeshGenerator2Test, LaysOutLinesWrapsWordsAlignsAndTabsAsTheTableSays)
{
  const std::vector<LayoutCase> cases = {
    {"an empty text is one line tall", u"", 0, 0.0f, 0.0f, {{0, 0}}, 20.0f},
    {"a line feed starts again at x 0 one line lower", u"ab\ncd", 0, 0.0f, 0.0f,
     {{0, 0}, {10, 0}, {20, 0}, {0, 20}, {10, 20}, {20, 20}}, 40.0f},
    {"a word wider than the wrap breaks before each glyph passing it", u"abcdef", 0, 25.0f, 0.0f,
     {{0, 0}, {10, 0}, {0, 20}, {10, 20}, {0, 40}, {10, 40}, {20, 40}}, 60.0f},
    {"a word passing the wrap moves to the next line whole", u"ab cd", 0, 35.0f, 0.0f,
     {{0, 0}, {10, 0}, {20, 0}, {0, 20}, {10, 20}, {20, 20}}, 40.0f},
    {"a wrapped line is right-aligned by where its spaces began", u"ab cd", 2, 35.0f, 0.0f,
     {{-20, 0}, {-10, 0}, {0, 0}, {-20, 20}, {-10, 20}, {0, 20}}, 40.0f},
    {"trailing spaces do not count for centring", u"ab  ", 1, 0.0f, 0.0f,
     {{-10, 0}, {0, 0}, {10, 0}, {14, 0}, {18, 0}}, 20.0f},
    {"a tab goes to the next stop", u"a\tb", 0, 0.0f, 30.0f, {{0, 0}, {10, 0}, {30, 0}, {40, 0}}, 20.0f},
    {"a tab crossing the wrap starts a line at one tab size", u"abcd\te", 0, 45.0f, 30.0f,
     {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}, {30, 20}, {40, 20}}, 40.0f},
    {"a tab size of 0 moves the pen nowhere", u"a\tb", 0, 0.0f, 0.0f, {{0, 0}, {10, 0}, {10, 0}, {20, 0}}, 20.0f},
    {"a tab stop that overflows moves the pen nowhere", u"a\tb", 0, 15.0f, 1e-40f,
     {{0, 0}, {10, 0}, {0, 20}, {10, 20}}, 40.0f},
    {"a kerning pair moves the pen", u"AVA", 0, 0.0f, 0.0f, {{0, 0}, {10, 0}, {17, 0}, {27, 0}}, 20.0f},
  };
  for (const LayoutCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    const TextMeshGenerator2& generator = Layout(c.text, m_Font.get(), c.alignment, c.wrapWidth, c.tabSize);
    const dynamic_array<Vector2f>& cursors = generator.GetCursorPositions();
    ASSERT_EQ(c.cursors.size(), cursors.size());
    for (size_t i = 0; i < cursors.size(); ++i)
    {
      EXPECT_EQ(c.cursors[i].x, cursors[i].x) << "cursor " << i;
      EXPECT_EQ(c.cursors[i].y, cursors[i].y) << "cursor " << i;
    }
    EXPECT_EQ(c.boundsHeight, generator.GetBounds().height);
    EXPECT_EQ(0.0f, generator.GetBounds().y);
  }

  // The bounds of an empty text and of a centred line.
  EXPECT_EQ(0.0f, Layout(u"", m_Font.get()).GetBounds().width);
  const Rectf centred = Layout(u"ab  ", m_Font.get(), 1).GetBounds();
  EXPECT_EQ(-10.0f, centred.x);
  EXPECT_EQ(20.0f, centred.width);
  const Rectf right = Layout(u"ab", m_Font.get(), 5).GetBounds();
  EXPECT_EQ(-20.0f, right.x);
}

TEST_F(TextMeshGenerator2Test, EachGlyphIsAQuadFromThePenWithItsTextureRectAndNoQuadForBlanks)
{
  const TextMeshGenerator2& generator = Layout(u"A V", m_Font.get(), 0, 0.0f, 0.0f);
  Mesh* mesh = generator.GetMesh();
  ASSERT_NE(nullptr, mesh);
  EXPECT_EQ(kHideAndDontSave, mesh->GetHideFlags());
  // 4 vertices per unit and 4 for the closing line feed; quads only for glyphs.
  ASSERT_EQ(16u, mesh->GetVertexCount());
  dynamic_array<uint32_t> triangles(kMemTempAlloc);
  mesh->GetTriangles(triangles, 0);
  const std::vector<uint32_t> expected = {1, 2, 0, 2, 3, 0, 9, 10, 8, 10, 11, 8};
  EXPECT_EQ(expected, std::vector<uint32_t>(triangles.begin(), triangles.end()));
  // "V" at pen 14 (10 + the space's 4; no pair across the space), hanging 12 down.
  const auto positions = mesh->GetVertexBegin();
  EXPECT_EQ(Vector3f(14, 0, 0), positions[8]);
  EXPECT_EQ(Vector3f(22, 0, 0), positions[9]);
  EXPECT_EQ(Vector3f(22, 12, 0), positions[10]);
  EXPECT_EQ(Vector3f(14, 12, 0), positions[11]);
  const auto uvs = mesh->GetUvBegin(0);
  EXPECT_EQ(Vector2f(float('V') / 128.0f, 0.5f), uvs[8]);
  EXPECT_EQ(Vector2f(float('V' + 1) / 128.0f, 0.0f), uvs[10]);
  // The space's vertices lie at the pen.
  EXPECT_EQ(Vector3f(10, 0, 0), positions[4]);
}

TEST_F(TextMeshGenerator2Test, CursorQueriesPlaceTheTextInItsRectAndMapClicksToTheNearestBoundary)
{
  const TextMeshGenerator2& text = Layout(u"ab\ncd", m_Font.get());
  const Rectf rect(100.4f, 50.0f, 200.0f, 100.0f);
  EXPECT_EQ(Vector2f(100, 50), text.GetTextOffset(rect));
  EXPECT_EQ(Vector2f(110, 70), text.GetCursorPosition(rect, 4));
  EXPECT_EQ(Vector2f(120, 70), text.GetCursorPosition(rect, 99));
  EXPECT_EQ(Vector2f(100, 50), text.GetCursorPosition(rect, -3));

  struct Click
  {
    Vector2f point;
    int32_t index;
  };
  const Click clicks[] = {
    {{114, 55}, 1},   // nearer to b's start than to its end
    {{116, 55}, 2},   // nearer to the end of the first line
    {{95, 75}, 3},    // left of the second line: its first index
    {{500, 75}, 5},   // right of the last line: its end
    {{95, 0}, 0},     // above the text
    {{110, 500}, 5},  // below the text
  };
  for (const Click& click : clicks)
    EXPECT_EQ(click.index, text.GetCursorIndex(rect, click.point)) << click.point.x << ", " << click.point.y;

  // The offset by alignment: centred and lower right; alignments outside 0..8 give (0, 0).
  const Rectf box(10.0f, 20.0f, 101.0f, 60.0f);
  EXPECT_EQ(Vector2f(61, 20), Layout(u"ab\ncd", m_Font.get(), 1).GetTextOffset(box));
  EXPECT_EQ(Vector2f(111, 40), Layout(u"ab\ncd", m_Font.get(), 8).GetTextOffset(box));
  EXPECT_EQ(Vector2f(10, 30), Layout(u"ab\ncd", m_Font.get(), 3).GetTextOffset(box));
  EXPECT_EQ(Vector2f(0, 0), Layout(u"ab\ncd", m_Font.get(), 12).GetTextOffset(box));
}

TEST_F(TextMeshGenerator2Test, CachedByFullInputUntilUnusedForMoreThanFiveFramesOrFlushed)
{
  EXPECT_EQ(&TextMeshGenerator2::GarbageCollect, GetPlayerLoopHooks().textMeshGarbageCollect);
  EXPECT_EQ(&TextMeshGenerator2::Flush, GetLevelLoadHooks().flushTextMeshCache);
  // Meshes get their buffers from the device they are made on.
  RecordingGfxDevice device;
  SetGfxDevice(&device);

  TextMeshGenerator2& first = Layout(u"ab", m_Font.get(), 4, 0.0f, 4.0f);
  EXPECT_EQ(&first, &Layout(u"ab", m_Font.get(), 4, 0.0f, 4.0f));
  // Alignment 9 takes the one there whatever its alignment.
  EXPECT_EQ(&first, &Layout(u"ab", m_Font.get(), TextMeshGenerator2::kAnyAlignment, 0.0f, 4.0f));
  // Two wrap widths, two layouts; another alignment, another one.
  TextMeshGenerator2& wrapped = Layout(u"ab", m_Font.get(), 4, 15.0f, 4.0f);
  EXPECT_NE(&first, &wrapped);
  EXPECT_EQ(20.0f, wrapped.GetCursorPositions()[1].y);
  Layout(u"ab", m_Font.get(), 1, 0.0f, 4.0f);
  EXPECT_EQ(3u, TextMeshGenerator2::GetCachedCount());

  // Asked for at frame 3 (first), drawn every frame (wrapped), never again (the third).
  gGeneratorFrame = 3;
  Layout(u"ab", m_Font.get(), 4, 0.0f, 4.0f);
  ChannelAssigns channels;
  for (gGeneratorFrame = 3; gGeneratorFrame <= 7; ++gGeneratorFrame)
  {
    wrapped.RenderRaw(channels);
    TextMeshGenerator2::GarbageCollect();
  }
  // The third (last used 0) went at frame 6; first is kept through frame 8.
  EXPECT_EQ(2u, TextMeshGenerator2::GetCachedCount());
  gGeneratorFrame = 9;
  wrapped.RenderRaw(channels);
  TextMeshGenerator2::GarbageCollect();
  ASSERT_EQ(1u, TextMeshGenerator2::GetCachedCount());
  EXPECT_EQ(&wrapped, &Layout(u"ab", m_Font.get(), 4, 15.0f, 4.0f));
  EXPECT_EQ(6u, device.CountCalls("DrawVBO"));


  // A level load empties the cache; so does a dynamic font that empties its texture.
  GetLevelLoadHooks().flushTextMeshCache();
  EXPECT_EQ(0u, TextMeshGenerator2::GetCachedCount());
  std::unique_ptr<FontKit::FontCatalog> catalog = FontKit::FontCatalog::FromFolder(TestFontFolder());
  ASSERT_NE(nullptr, catalog);
  SetFontCatalog(catalog.get());
  Layout(u"ab", m_Font.get());
  FontPtr dynamic = NewCacheTestFont(true);
  dynamic->SetFontNames({"DejaVu Sans"});
  EXPECT_EQ(0u, TextMeshGenerator2::GetCachedCount());
  dynamic.reset();
  SetFontCatalog(nullptr);
  SetGfxDevice(nullptr);
}

TEST_F(TextMeshGenerator2Test, SizeOverridesOnABitmapFontAreWarnedOnceAndIgnored)
{
  LogCapture log;
  TextMeshGenerator2& plain = Layout(u"ab", m_Font.get());
  TextMeshGenerator2& sized = TextMeshGenerator2::Get(UTF16String(u"ab"), m_Font.get(), 0, 0.0f, 0.0f, 32, 1);
  EXPECT_EQ(&plain, &sized);
  EXPECT_EQ(0u, CountMessagesContaining(log.Take(), "overrides"));
  TextMeshGenerator2& other = TextMeshGenerator2::Get(UTF16String(u"cd"), m_Font.get(), 0, 0.0f, 0.0f, 32, 0);
  TextMeshGenerator2::Get(UTF16String(u"cd"), m_Font.get(), 0, 0.0f, 0.0f, 32, 0);
  EXPECT_EQ(1u,
            CountMessagesContaining(log.Take(), "Font size and style overrides are only supported for dynamic fonts."));
  EXPECT_EQ(Vector2f(20, 0), other.GetCursorPositions()[2]);
}

TEST_F(TextMeshGenerator2Test, LongTextsStopAt16382UnitsAndLoneSurrogatesAreSingleUnits)
{
  const std::u16string longText(16390, u'a');
  const TextMeshGenerator2& cut = Layout(longText, m_Font.get());
  EXPECT_EQ(16383u, cut.GetCursorPositions().size());
  EXPECT_EQ(65532u, cut.GetMesh()->GetVertexCount());
  EXPECT_EQ(Vector2f(163820, 0), cut.GetCursorPositions().back());

  // A high surrogate last and a low one first: each unit on its own, none read past the end.
  const std::u16string lone = {u'a', char16_t(0xDC00), u'b', char16_t(0xD800)};
  const TextMeshGenerator2& surrogates = Layout(lone, m_Font.get());
  EXPECT_EQ(5u, surrogates.GetCursorPositions().size());
  EXPECT_EQ(4, surrogates.GetCursorIndex(Rectf(0, 0, 100, 100), Vector2f(1000, 5)));
}

TEST_F(TextMeshGenerator2Test, AFontWithoutLineSpacingLaysEveryLineOnTheFirstWithOneWarning)
{
  for (const float spacing : {0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
  {
    SCOPED_TRACE(spacing);
    LogCapture log;
    FixedMetricFont::Pointer flat = FixedMetricFont::Make(spacing);
    const TextMeshGenerator2& text = Layout(u"ab\ncd\nef", flat.get(), 4, 15.0f, 0.0f);
    EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "line spacing"));
    for (const Vector2f& cursor : text.GetCursorPositions())
      EXPECT_EQ(0.0f, cursor.y);
    EXPECT_EQ(0.0f, text.GetBounds().height);
    // A click below the single line maps to its end.
    EXPECT_EQ(8, text.GetCursorIndex(Rectf(0, 0, 100, 100), Vector2f(-5, 50)));
    Layout(u"ab\ncd\nef", flat.get(), 4, 15.0f, 0.0f);
    EXPECT_EQ(0u, log.Take().size());
  }
}

TEST_F(TextMeshGenerator2Test, WithoutAFontTheBuiltInArialOfTheResourcesIsUsed)
{
  static Font* sProvided = nullptr;
  sProvided = m_Font.get();
  const PrimitiveHooks saved = GetPrimitiveHooks();
  PrimitiveHooks hooks = saved;
  hooks.getBuiltinResource = [](int32_t classID, const char* name) -> Object* {
    return classID == Font::kClassID && std::string(name) == "Arial.ttf" ? sProvided : nullptr;
  };
  SetPrimitiveHooks(hooks);
  const TextMeshGenerator2& text = Layout(u"ab", nullptr);
  EXPECT_EQ(m_Font.get(), text.GetFont());
  EXPECT_EQ(Vector2f(20, 0), text.GetCursorPositions()[2]);
  SetPrimitiveHooks(saved);
}
