// Reads a stored font from the input through every reader (the first byte
// picks, as for every object target; the next two give the stored part's
// length), queries its tables, then gives it the rest of the input as font
// data, made dynamic, and renders a fixed set of characters at several sizes
// and styles. The font data edits one of the DejaVu files (or is taken as it
// stands), so FreeType meets damaged fonts as well as whole ones. Stored
// counts, sizes, names and font bytes must never crash, hang or read
// outside the input.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>
#include "Platform/Fonts/FontKit.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Support/FuzzReaders.h"
#include "Tests/Support/FuzzSeedEdits.h"

namespace
{
const std::vector<std::vector<uint8_t>>& FontSeeds()
{
  static const std::vector<std::vector<uint8_t>> seeds = [] {
    std::vector<std::vector<uint8_t>> files;
    for (const char* name : {"DejaVuSansMono.ttf", "DejaVuSans-Bold.ttf"})
    {
      std::ifstream in(std::string(BRIMO_FUZZ_FONTS_DIR) + "/" + name, std::ios::binary);
      files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  }();
  return seeds;
}

void Start()
{
  static const bool started = [] {
    ProvideClassImplementation(Font::kClassID, MakeClassImplementation<Font>(&ProduceObject<Font>));
    RegisterAllClasses();
    StartClassSystem();
    InitializeAllClasses();
    RegisterBuiltinSafeReadConversions();
    // The installed DejaVu faces, through a configuration of their own.
    static std::unique_ptr<FontKit::FontCatalog> catalog = FontKit::FontCatalog::FromFolder(BRIMO_FUZZ_FONTS_DIR);
    SetFontCatalog(catalog.get());
    return true;
  }();
  (void)started;
}

void QueryTables(Font& font)
{
  Rectf vert, uv;
  bool flipped = false;
  float offset = 0.0f;
  for (int32_t character : {0, 9, 32, int32_t('A'), 0x7F, 0xC1, 0x416, -1, INT32_MIN})
  {
    font.GetCharacterRenderInfo(character, 0, 0, vert, uv, flipped);
    (void)font.GetCharacterWidth(character, font.GetFontSize(), 0);
    (void)font.HasCharacterInCache(character, 0, 0);
    (void)font.FindPairKerning(uint16_t(character), 'V', offset);
  }
  (void)font.GetTabWidth();
  (void)font.GetLineSpacing(24);
  (void)font.GetGridFontPixelScale();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Start();
  if (size < 3)
    return 0;
  const uint8_t mode = data[0];
  const size_t storedSize = std::min(size - 3, size_t(data[1]) | size_t(data[2]) << 8);
  Font* font = static_cast<Font*>(CreateObjectOfClass(Font::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  ReadObjectForFuzzing(*font, mode, data + 3, storedSize);
  font->PostLoad(kPostLoadFromFile);
  QueryTables(*font);

  const size_t rest = size - 3 - storedSize;
  const std::vector<uint8_t> fontData =
    rest > 0 ? SeededFuzzInput(FontSeeds(), data + 3 + storedSize, rest) : std::vector<uint8_t>();
  Font::Settings settings = font->GetSettings();
  settings.convertCase = Font::kDynamicConvertCase;
  font->SetSettings(settings);
  font->SetFontData(fontData.data(), fontData.size());
  font->PostLoad(kPostLoadFromFile);
  DynamicGlyph glyph;
  for (int32_t character : {int32_t('A'), int32_t('g'), 0x416, 0xA644, 0x4E00, 0xFFFF})
    if (font->HasCharacter(character))
      for (int32_t glyphSize : {0, 9, 33})
        for (int32_t style : {0, Font::kStyleBold, Font::kStyleBold | Font::kStyleItalic})
          (void)font->GetGlyphBitmap(character, glyphSize, style, glyph);
  DestroyObjectById(font->GetInstanceID());
  return 0;
}
