// Text layout of 10,000 characters of mixed text with every glyph already in
// a dynamic font's texture (DejaVu Sans, 16 pixels), beside HarfBuzz shaping
// the same lines with the same face; and the glyph packer placing 2,000 glyph
// rectangles beside stb_rect_pack's skyline packer on the same texture; and
// the GUI's wrapped layout of the same text with its cursor positions (a new
// generator each time: hidden mesh, quads and a pen position per character)
// beside HarfBuzz shaping each line and breaking it at the same width, with
// a pen position per character, on the same face.

#include <benchmark/benchmark.h>
#include <stb_rect_pack.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Filters/Mesh/MeshClassSystem.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/GlyphPacker.h"
#include "Runtime/Filters/Misc/TextLayout.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Benchmarks/HarfBuzzShaper.h"

namespace
{
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kPixelSize = 16;
constexpr size_t kCharacters = 10000;
constexpr int32_t kGlyphs = 2000;
constexpr int32_t kPackSize = 1024;
constexpr float kWrapWidth = 400.0f;

// Words of letters, digits and punctuation with a line feed about every 60
// characters: deterministic, so both sides see the same text.
std::u16string MixedText()
{
  static const char16_t* const kWords[] = {u"layout", u"Glyph", u"texture,", u"42", u"quick", u"(brown)", u"fox;",
                                           u"Text-mesh", u"über", u"naïve", u"3.14159", u"packing!", u"A", u"of"};
  std::u16string text;
  uint32_t seed = 12345;
  size_t column = 0;
  while (text.size() < kCharacters)
  {
    seed = seed * 1664525u + 1013904223u;
    text += kWords[(seed >> 16) % (sizeof(kWords) / sizeof(kWords[0]))];
    column = text.size() - text.rfind(u'\n');
    text += column > 60 ? u'\n' : u' ';
  }
  text.resize(kCharacters);
  return text;
}

std::vector<uint8_t> ReadFile(const char* path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct World
{
  World()
  {
    StartMeshClassSystem();
    data = ReadFile(kFontFile);
    font = static_cast<Font*>(CreateObjectOfClass(Font::kClassID, 0, kMemDefault, kCreateObjectDefault));
    Font::Settings settings;
    settings.convertCase = Font::kDynamicConvertCase;
    settings.gridFont = false;
    settings.fontSize = kPixelSize;
    settings.lineSpacing = 19.0f;
    font->SetSettings(settings);
    font->SetFontData(data.data(), data.size());
    font->SetFontNames({"DejaVu Sans"});
    text = MixedText();
    layout.SetFont(font);
    layout.text = text;
    layout.lineSpacing = 1.0f;
    layout.CacheFont();
  }
  std::vector<uint8_t> data;
  Font* font = nullptr;
  std::u16string text;
  TextLayoutSettings layout;
};

World& GetWorld()
{
  static World world;
  return world;
}

void BM_TextLayoutCachedGlyphs(benchmark::State& state)
{
  World& world = GetWorld();
  std::vector<TextVertex> vertices(kCharacters * 4);
  std::vector<uint16_t> indices(kCharacters * 6);
  for (auto _ : state)
  {
    // As a text mesh does it: the cache is asked first (every glyph is in it).
    world.layout.CacheFont();
    const TextMeshResult result = GenerateTextMesh(world.layout, vertices.data(), indices.data());
    benchmark::DoNotOptimize(result.vertexCount);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCharacters));
}
BENCHMARK(BM_TextLayoutCachedGlyphs);

void BM_HarfBuzzShape(benchmark::State& state)
{
  World& world = GetWorld();
  HarfBuzzShaper shaper(world.data, kPixelSize);
  // Line by line, as a layout breaks it.
  std::vector<std::pair<size_t, size_t>> lines;
  for (size_t start = 0; start < world.text.size();)
  {
    size_t end = world.text.find(u'\n', start);
    if (end == std::u16string::npos)
      end = world.text.size();
    lines.emplace_back(start, end - start);
    start = end + 1;
  }
  for (auto _ : state)
  {
    unsigned glyphs = 0;
    for (const auto& [start, length] : lines)
      glyphs += shaper.Shape(world.text, start, length);
    benchmark::DoNotOptimize(glyphs);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCharacters));
}
BENCHMARK(BM_HarfBuzzShape);

void BM_GUIWrappedLayoutWithCursors(benchmark::State& state)
{
  World& world = GetWorld();
  const UTF16String text(world.text);
  float sum = 0.0f;
  for (auto _ : state)
  {
    TextMeshGenerator2& generator = TextMeshGenerator2::Get(text, world.font, 0, kWrapWidth, 4.0f, 0, 0);
    sum += generator.GetCursorPositions().back().y;
    // Every layout is new: the next request must not find this one.
    TextMeshGenerator2::Flush();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCharacters));
}
BENCHMARK(BM_GUIWrappedLayoutWithCursors);

// The peer: each line shaped by HarfBuzz, then broken greedily at spaces
// where the pen passes the same width (a word wider than a line breaks
// before the glyph passing it), a pen position kept for every character.
void BM_HarfBuzzWrappedLayoutWithCursors(benchmark::State& state)
{
  World& world = GetWorld();
  HarfBuzzShaper shaper(world.data, kPixelSize);
  const std::u16string& text = world.text;
  const float lineHeight = world.font->GetLineSpacing(0);
  std::vector<float> cursorX(text.size() + 1);
  std::vector<float> cursorY(text.size() + 1);
  std::vector<float> advance(text.size());
  float sum = 0.0f;
  for (auto _ : state)
  {
    float y = 0.0f;
    for (size_t start = 0; start <= text.size();)
    {
      size_t end = text.find(u'\n', start);
      if (end == std::u16string::npos)
        end = text.size();
      unsigned count = shaper.Shape(text, start, end - start);
      const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(shaper.buffer, &count);
      const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(shaper.buffer, &count);
      std::fill(advance.begin() + ptrdiff_t(start), advance.begin() + ptrdiff_t(end), 0.0f);
      for (unsigned g = 0; g < count; ++g)
        advance[start + infos[g].cluster] += float(positions[g].x_advance) / 64.0f;
      float x = 0.0f;
      size_t wordStart = start;
      float wordStartX = 0.0f;
      for (size_t i = start; i < end; ++i)
      {
        cursorX[i] = x;
        cursorY[i] = y;
        if (text[i] == u' ')
        {
          x += advance[i];
          wordStart = i + 1;
          wordStartX = x;
          continue;
        }
        if (x + advance[i] > kWrapWidth && x > 0.0f)
        {
          if (wordStart == start || wordStartX == 0.0f)
          {
            wordStart = i;
            wordStartX = x;
          }
          for (size_t k = wordStart; k <= i; ++k)
          {
            cursorX[k] -= wordStartX;
            cursorY[k] += lineHeight;
          }
          x -= wordStartX;
          y += lineHeight;
          wordStartX = 0.0f;
        }
        x += advance[i];
      }
      cursorX[end] = x;
      cursorY[end] = y;
      y += lineHeight;
      start = end + 1;
    }
    sum += cursorY[text.size()];
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCharacters));
}
BENCHMARK(BM_HarfBuzzWrappedLayoutWithCursors);

// Glyph-like rectangles: 3 to 18 texels wide, 6 to 22 tall.
std::vector<std::pair<int32_t, int32_t>> GlyphSizes()
{
  std::vector<std::pair<int32_t, int32_t>> sizes;
  uint32_t seed = 777;
  for (int32_t i = 0; i < kGlyphs; ++i)
  {
    seed = seed * 1664525u + 1013904223u;
    sizes.emplace_back(3 + int32_t((seed >> 8) % 16), 6 + int32_t((seed >> 20) % 17));
  }
  return sizes;
}

void BM_GlyphPacker(benchmark::State& state)
{
  const auto sizes = GlyphSizes();
  GlyphPacker packer(kMemDefault);
  int32_t placed = 0;
  for (auto _ : state)
  {
    packer.Reset(kPackSize, kPackSize);
    placed = 0;
    int32_t x = 0, y = 0;
    for (const auto& [w, h] : sizes)
      placed += packer.Insert(w, h, x, y) ? 1 : 0;
    benchmark::DoNotOptimize(placed);
  }
  state.counters["placed"] = placed;
  state.SetItemsProcessed(int64_t(state.iterations()) * kGlyphs);
}
BENCHMARK(BM_GlyphPacker);

void BM_StbRectPack(benchmark::State& state)
{
  const auto sizes = GlyphSizes();
  std::vector<stbrp_rect> rects(sizes.size());
  std::vector<stbrp_node> nodes(kPackSize);
  int32_t placed = 0;
  for (auto _ : state)
  {
    // The same padding of one texel right and below.
    for (size_t i = 0; i < sizes.size(); ++i)
    {
      rects[i].id = int(i);
      rects[i].w = sizes[i].first + 1;
      rects[i].h = sizes[i].second + 1;
    }
    stbrp_context context;
    stbrp_init_target(&context, kPackSize, kPackSize, nodes.data(), int(nodes.size()));
    stbrp_pack_rects(&context, rects.data(), int(rects.size()));
    placed = 0;
    for (const stbrp_rect& rect : rects)
      placed += rect.was_packed ? 1 : 0;
    benchmark::DoNotOptimize(placed);
  }
  state.counters["placed"] = placed;
  state.SetItemsProcessed(int64_t(state.iterations()) * kGlyphs);
}
BENCHMARK(BM_StbRectPack);
}
