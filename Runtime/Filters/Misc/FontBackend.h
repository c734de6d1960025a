#pragma once
// The native faces of one dynamic font (the back end in FontBackend.cpp).

#include <memory>
#include <string_view>
#include <vector>
#include "Platform/Fonts/FontKit.h"
#include "Runtime/Filters/Misc/Font.h"

struct Font::DynamicNative
{
  // Faces of m_FontData, by index; the font keeps the bytes alive.
  std::vector<std::unique_ptr<FontKit::FontFace>> dataFaces;
  // The installed primary face, when the font opened one.
  std::vector<std::unique_ptr<FontKit::FontFace>> ownedFaces;
  FontKit::FontFace* primary = nullptr;
  std::unique_ptr<FontKit::FontFace> fallback;
  FontKit::FontFace* current = nullptr;
  std::vector<FontKit::UnicodeRange> ranges;
  bool fontLink = false;
  // 16-bit codes no installed face maps, one bit each: text asks for its
  // characters every frame, and a fallback search costs a sort of every font.
  std::vector<uint64_t> missingEverywhere;
  // Faces of another weight or slant, by (face, bold, italic); null: none
  // exists and the style is synthesised. An installed face opened for it
  // goes with the entry, which goes with its fallback face.
  struct Styled
  {
    const FontKit::FontFace* base;
    bool bold;
    bool italic;
    FontKit::FontFace* face;
    std::unique_ptr<FontKit::FontFace> opened;
  };
  std::vector<Styled> styled;

  // Takes ownership of an installed face this font opened.
  FontKit::FontFace* Keep(std::unique_ptr<FontKit::FontFace> face);
  bool InPrimaryRanges(uint32_t character) const;
  bool IsMissingEverywhere(uint32_t character) const;
  void MarkMissingEverywhere(uint32_t character);
  // The face of the font data with this family, the one of this style first.
  FontKit::FontFace* FindDataFace(std::string_view family, bool bold, bool italic) const;
  // The face of base's family in another style, from the font data or the
  // installed fonts; null when the style must be synthesised.
  FontKit::FontFace* StyledFace(FontKit::FontFace& base, bool bold, bool italic);
};
