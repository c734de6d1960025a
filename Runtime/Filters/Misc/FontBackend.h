#pragma once
// The native faces of one dynamic font (the back end in FontBackend.cpp).

#include <algorithm>
#include <memory>
#include <vector>
#include "Platform/Fonts/FontKit.h"
#include "Runtime/Filters/Misc/Font.h"

struct Font::DynamicNative
{
  // Faces of m_FontData, by index; the font keeps the bytes alive.
  std::vector<std::unique_ptr<FontKit::FontFace>> dataFaces;
  // Installed faces this font opened: the primary, its styles.
  std::vector<std::unique_ptr<FontKit::FontFace>> ownedFaces;
  FontKit::FontFace* primary = nullptr;
  std::unique_ptr<FontKit::FontFace> fallback;
  FontKit::FontFace* current = nullptr;
  std::vector<FontKit::UnicodeRange> ranges;
  bool fontLink = false;
  // Faces of another weight or slant, by (face, bold, italic); null: none
  // exists and the style is synthesised.
  struct Styled
  {
    const FontKit::FontFace* base;
    bool bold;
    bool italic;
    FontKit::FontFace* face;
  };
  std::vector<Styled> styled;

  FontKit::FontFace* Keep(std::unique_ptr<FontKit::FontFace> face)
  {
    ownedFaces.push_back(std::move(face));
    return ownedFaces.back().get();
  }
  bool InPrimaryRanges(uint32_t character) const
  {
    auto after = std::upper_bound(ranges.begin(), ranges.end(), character,
                                  [](uint32_t c, const FontKit::UnicodeRange& range) { return c < range.first; });
    if (after == ranges.begin())
      return false;
    const FontKit::UnicodeRange& range = *(after - 1);
    return character < uint32_t(range.first) + range.count;
  }
  // The face of the data with this family, the regular one first.
  FontKit::FontFace* FindDataFace(std::string_view family, bool bold, bool italic) const
  {
    FontKit::FontFace* best = nullptr;
    for (const auto& face : dataFaces)
    {
      if (!FontKit::NamesEqualIgnoringCase(face->GetFamilyName(), family))
        continue;
      if (face->IsBold() == bold && face->IsItalic() == italic)
        return face.get();
      if (best == nullptr)
        best = face.get();
    }
    return best;
  }
  FontKit::FontFace* StyledFace(FontKit::FontFace& base, bool bold, bool italic)
  {
    for (const Styled& entry : styled)
      if (entry.base == &base && entry.bold == bold && entry.italic == italic)
        return entry.face;
    FontKit::FontFace* face = FindDataFace(base.GetFamilyName(), bold, italic);
    if (face != nullptr && (face->IsBold() != bold || face->IsItalic() != italic))
      face = nullptr;
    FontKit::FaceRecord record;
    if (face == nullptr &&
        GetFontCatalog().FindFamilyFace(base.GetFamilyName(), bold ? FontKit::kWeightBold : FontKit::kWeightRegular,
                                        italic ? FontKit::kSlantItalic : FontKit::kSlantRoman, record) &&
        record.IsBold() == bold && record.IsItalic() == italic)
    {
      if (std::unique_ptr<FontKit::FontFace> opened = FontKit::FontFace::OpenFile(record))
        face = Keep(std::move(opened));
    }
    styled.push_back(Styled{&base, bold, italic, face});
    return face;
  }
};
