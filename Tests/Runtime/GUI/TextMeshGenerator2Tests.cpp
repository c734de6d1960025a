// The GUI's cache of laid-out texts: reuse by input, collection of texts
// unused for more than five frames, and the flushes of level loads and of
// dynamic fonts that empty their glyph texture.
#include <gtest/gtest.h>

#include <memory>
#include "Platform/Fonts/FontKit.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Tests/Platform/Fonts/FontTestFolder.h"
#include "Tests/Support/ObjectDeleter.h"

namespace
{
using FontPtr = std::unique_ptr<Font, ObjectDeleter>;

int32_t gGeneratorFrame = 0;
int32_t GeneratorTestFrame()
{
  return gGeneratorFrame;
}

FontPtr NewFont(bool dynamic)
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
}

TEST(TextMeshGenerator2Test, CachedByInputCollectedAfterFiveUnusedFramesAndFlushed)
{
  std::unique_ptr<FontKit::FontCatalog> catalog = FontKit::FontCatalog::FromFolder(TestFontFolder());
  ASSERT_NE(nullptr, catalog);
  SetFontCatalog(catalog.get());
  SetFontFrameCounter(&GeneratorTestFrame);
  TextMeshGenerator2::InstallHooks();
  EXPECT_EQ(&TextMeshGenerator2::GarbageCollect, GetPlayerLoopHooks().textMeshGarbageCollect);
  EXPECT_EQ(&TextMeshGenerator2::Flush, GetLevelLoadHooks().flushTextMeshCache);

  FontPtr font = NewFont(false);
  gGeneratorFrame = 1;
  TextMeshGenerator2& first = TextMeshGenerator2::Get(u"ab", font.get(), 0, 4.0f, 0, 0);
  EXPECT_EQ(&first, &TextMeshGenerator2::Get(u"ab", font.get(), 0, 4.0f, 0, 0));
  TextMeshGenerator2::Get(u"ab", font.get(), 1, 4.0f, 0, 0);
  EXPECT_EQ(2u, TextMeshGenerator2::GetCachedCount());

  // Used again at frame 3: kept through frame 8, gone at frame 9.
  gGeneratorFrame = 3;
  TextMeshGenerator2::Get(u"ab", font.get(), 0, 4.0f, 0, 0);
  gGeneratorFrame = 7;
  TextMeshGenerator2::GarbageCollect();
  EXPECT_EQ(1u, TextMeshGenerator2::GetCachedCount());
  gGeneratorFrame = 8;
  TextMeshGenerator2::GarbageCollect();
  EXPECT_EQ(1u, TextMeshGenerator2::GetCachedCount());
  gGeneratorFrame = 9;
  TextMeshGenerator2::GarbageCollect();
  EXPECT_EQ(0u, TextMeshGenerator2::GetCachedCount());

  // A dynamic font that empties its texture drops every laid-out text.
  TextMeshGenerator2::Get(u"ab", font.get(), 0, 4.0f, 0, 0);
  FontPtr dynamic = NewFont(true);
  dynamic->SetFontNames({"DejaVu Sans"});
  EXPECT_EQ(0u, TextMeshGenerator2::GetCachedCount());

  TextMeshGenerator2::RemoveHooks();
  EXPECT_EQ(nullptr, GetPlayerLoopHooks().textMeshGarbageCollect);
  SetFontFrameCounter(nullptr);
  SetFontCatalog(nullptr);
}
