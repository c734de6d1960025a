// 1,000 glyphs rendered through the font layer (load, render, quantise to 65
// levels, rows padded to 4) beside bare FreeType loading and rendering the
// same characters with FT_LOAD_RENDER. The difference is the layer's copy
// and quantisation of each bitmap.

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <vector>
#include "Platform/Fonts/FontKit.h"

namespace
{
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kPixelSize = 18;
constexpr int kGlyphs = 1000;

// Latin letters and Cyrillic, cycled to 1,000 characters.
std::vector<uint32_t> Characters()
{
  std::vector<uint32_t> characters;
  for (int i = 0; i < kGlyphs; ++i)
    characters.push_back(i % 2 == 0 ? uint32_t('!' + i % 94) : uint32_t(0x410 + i % 64));
  return characters;
}

void BM_FontLayerRender1000(benchmark::State& state)
{
  FontKit::FaceRecord record;
  record.file = kFontFile;
  std::unique_ptr<FontKit::FontFace> face = FontKit::FontFace::OpenFile(record);
  if (face == nullptr)
  {
    state.SkipWithError("no DejaVu Sans");
    return;
  }
  const std::vector<uint32_t> characters = Characters();
  FontKit::GlyphBitmap glyph;
  for (auto _ : state)
  {
    for (uint32_t character : characters)
    {
      face->RenderGlyph(character, kPixelSize, false, false, glyph);
      benchmark::DoNotOptimize(glyph.levels.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}
BENCHMARK(BM_FontLayerRender1000)->Unit(benchmark::kMicrosecond);

void BM_FreeTypeLoadCharRender1000(benchmark::State& state)
{
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFontFile, 0, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, kPixelSize) != 0)
  {
    state.SkipWithError("no DejaVu Sans");
    return;
  }
  const std::vector<uint32_t> characters = Characters();
  for (auto _ : state)
  {
    for (uint32_t character : characters)
    {
      FT_Load_Char(face, character, FT_LOAD_RENDER);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeLoadCharRender1000)->Unit(benchmark::kMicrosecond);
}
