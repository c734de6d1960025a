#pragma once
// A font of fixed metrics for layout tests: every printable ASCII glyph
// (33..126) advances 10 pixels and is an 8 × 12 quad hanging from the pen,
// a space advances 4, the line spacing is 20 at the font's own size 16, and
// the pair "AV" kerns by -3. A bitmap font (not dynamic): no face, no
// texture, the same numbers on every machine.

#include <memory>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Tests/Support/ObjectDeleter.h"

namespace FixedMetricFont
{
inline constexpr float kAdvance = 10.0f;
inline constexpr float kSpaceAdvance = 4.0f;
inline constexpr float kLineSpacing = 20.0f;
inline constexpr int32_t kOwnSize = 16;
inline constexpr float kKerningAV = -3.0f;

using Pointer = std::unique_ptr<Font, ObjectDeleter>;

inline Pointer Make(float lineSpacing = kLineSpacing)
{
  Pointer font(static_cast<Font*>(CreateObjectOfClass(Font::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
  Font::Settings settings;
  settings.gridFont = false;
  settings.lineSpacing = lineSpacing;
  settings.fontSize = kOwnSize;
  settings.kerning = 1.0f;
  font->SetSettings(settings);
  std::vector<CharacterInfo> glyphs;
  for (int32_t code = 32; code <= 126; ++code)
  {
    CharacterInfo glyph;
    glyph.index = code;
    glyph.width = code == 32 ? kSpaceAdvance : kAdvance;
    if (code != 32)
    {
      // Texture rect by code, so a dump shows which glyph a quad is.
      glyph.uv = Rectf(float(code) / 128.0f, 0.0f, 1.0f / 128.0f, 0.5f);
      glyph.vert = Rectf(0.0f, 0.0f, 8.0f, -12.0f);
    }
    glyphs.push_back(glyph);
  }
  font->SetCharacterRects(glyphs.data(), glyphs.size());
  font->SetPairKerning(u'A', u'V', kKerningAV);
  font->RebuildCharacterLookup();
  return font;
}
}
