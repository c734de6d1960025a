// The native back end of dynamic fonts, over the font layer: which face a
// font names (an installed face by full name, or a face of its stored font
// data by family), which face draws a character (the primary face, else a
// fallback the installed fonts offer for it), and single glyphs as 8-bit
// coverage. Main thread only: the glyph buffer is shared by every font, and
// the face HasCharacterDynamic selects is the one the next glyph uses.
#include "Runtime/Filters/Misc/FontBackend.h"

#include <algorithm>
#include "Platform/Fonts/FontKit.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/UTF8.h"

namespace
{
// Name lengths the face searches look at, in bytes.
constexpr size_t kFullNameBytes = 63;
constexpr size_t kFaceNameBytes = 31;
// Font data holding more faces than this is not a font file anyone made.
constexpr int32_t kMaxFacesInData = 64;
constexpr size_t kMaxNamesTried = 64;
// The size a font of size 0 renders at.
constexpr int32_t kDefaultPixelSize = 16;

FontKit::FontCatalog*& CatalogOverride()
{
  static FontKit::FontCatalog* catalog = nullptr;
  return catalog;
}

// The glyph every font renders into: it holds the last glyph until the next.
FontKit::GlyphBitmap& SharedGlyph()
{
  static FontKit::GlyphBitmap glyph;
  return glyph;
}

bool IsNeverDisplayable(int32_t character)
{
  return character < 32 || (character >= 128 && character <= 158);
}
}

// The first bytes of a UTF-8 name, never ending inside a character.
std::string FontNamePrefix(std::string_view name, size_t maxBytes)
{
  size_t length = std::min(name.size(), maxBytes);
  if (length < name.size())
    while (length > 0 && (uint8_t(name[length]) & 0xC0) == 0x80)
      --length;
  return std::string(name.substr(0, length));
}

FontKit::FontCatalog& GetFontCatalog()
{
  if (FontKit::FontCatalog* catalog = CatalogOverride())
    return *catalog;
  static FontKit::FontCatalog system;
  return system;
}

void SetFontCatalog(FontKit::FontCatalog* catalog)
{
  CatalogOverride() = catalog;
}

FontKit::FontFace* Font::DynamicNative::Keep(std::unique_ptr<FontKit::FontFace> face)
{
  ownedFaces.push_back(std::move(face));
  return ownedFaces.back().get();
}

bool Font::DynamicNative::InPrimaryRanges(uint32_t character) const
{
  auto after = std::upper_bound(ranges.begin(), ranges.end(), character,
                                [](uint32_t c, const FontKit::UnicodeRange& range) { return c < range.first; });
  if (after == ranges.begin())
    return false;
  const FontKit::UnicodeRange& range = *(after - 1);
  return character < uint32_t(range.first) + range.count;
}

bool Font::DynamicNative::IsMissingEverywhere(uint32_t character) const
{
  const size_t word = character / 64;
  return word < missingEverywhere.size() && (missingEverywhere[word] >> (character % 64) & 1) != 0;
}

void Font::DynamicNative::MarkMissingEverywhere(uint32_t character)
{
  if (character > 0xFFFF)
    return;
  missingEverywhere.resize(0x10000 / 64);
  missingEverywhere[character / 64] |= uint64_t(1) << (character % 64);
}

FontKit::FontFace* Font::DynamicNative::FindDataFace(std::string_view family, bool bold, bool italic) const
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

FontKit::FontFace* Font::DynamicNative::StyledFace(FontKit::FontFace& base, bool bold, bool italic)
{
  for (const Styled& entry : styled)
    if (entry.base == &base && entry.bold == bold && entry.italic == italic)
      return entry.face;
  FontKit::FontFace* face = FindDataFace(base.GetFamilyName(), bold, italic);
  if (face != nullptr && (face->IsBold() != bold || face->IsItalic() != italic))
    face = nullptr;
  std::unique_ptr<FontKit::FontFace> opened;
  FontKit::FaceRecord record;
  if (face == nullptr &&
      GetFontCatalog().FindFamilyFace(base.GetFamilyName(), bold ? FontKit::kWeightBold : FontKit::kWeightRegular,
                                      italic ? FontKit::kSlantItalic : FontKit::kSlantRoman, record) &&
      record.IsBold() == bold && record.IsItalic() == italic)
  {
    opened = FontKit::FontFace::OpenFile(record);
    face = opened.get();
  }
  styled.push_back(Styled{&base, bold, italic, face, std::move(opened)});
  return face;
}

Font::~Font()
{
  UnloadDynamicFont();
  DestroyOwnTexture();
}

bool Font::HasDynamicFace() const
{
  return m_Native != nullptr && m_Native->primary != nullptr;
}

bool Font::CreateFaceFont(const FontKit::FaceRecord& record)
{
  if (m_Native == nullptr)
    m_Native = std::make_unique<DynamicNative>();
  DynamicNative& native = *m_Native;
  FontKit::FontFace* face = nullptr;
  if (!record.file.empty())
  {
    if (std::unique_ptr<FontKit::FontFace> opened = FontKit::FontFace::OpenFile(record))
      face = native.Keep(std::move(opened));
  }
  else if (!record.family.empty())
  {
    // As a face name asks: the font data's faces first, then the installed
    // ones; either must carry exactly that family name.
    face = native.FindDataFace(record.family, record.IsBold(), record.IsItalic());
    FontKit::FaceRecord installed;
    if (face == nullptr && GetFontCatalog().FindFamilyFace(record.family, record.weight, record.slant, installed))
      if (std::unique_ptr<FontKit::FontFace> opened = FontKit::FontFace::OpenFile(installed))
        face = native.Keep(std::move(opened));
  }
  if (face == nullptr)
    return false;
  native.primary = face;
  native.current = face;
  return true;
}

void Font::SetupDynamicFont()
{
  m_Native = std::make_unique<DynamicNative>();
  DynamicNative& native = *m_Native;
  FontKit::FontCatalog& catalog = GetFontCatalog();
  if (!m_FontData.empty())
  {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(m_FontData.data());
    const int32_t count = std::min(FontKit::FontFace::CountFacesInMemory(bytes, m_FontData.size()), kMaxFacesInData);
    for (int32_t i = 0; i < count; ++i)
      if (std::unique_ptr<FontKit::FontFace> face = FontKit::FontFace::OpenMemory(bytes, m_FontData.size(), i))
        native.dataFaces.push_back(std::move(face));
    if (native.dataFaces.empty())
      ErrorStringObject("Cannot add font resource", GetInstanceID());
  }

  // A font names a handful of faces; a stored list longer than this is
  // damaged, and each name tried costs a search of every installed font.
  const size_t namesTried = std::min(m_FontNames.size(), kMaxNamesTried);
  for (size_t n = 0; n < namesTried; ++n)
  {
    const LabeledString& name = m_FontNames[n];
    FontKit::FaceRecord record;
    if (m_FontData.empty())
    {
      if (!catalog.FindByFullName(FontNamePrefix(name, kFullNameBytes), record))
        continue;
    }
    else
      record.family = FontNamePrefix(name, kFaceNameBytes);
    record.pixelSize = m_FontSize;
    if (CreateFaceFont(record))
      break;
  }

  if (native.primary == nullptr)
  {
    WarningStringObject(FormatString("Failed to find fonts for font asset '%s'", GetName()).c_str(), GetInstanceID());
    FontKit::FaceRecord arial;
    std::unique_ptr<FontKit::FontFace> face;
    if (catalog.MatchFamily("Arial", arial))
      face = FontKit::FontFace::OpenFile(arial);
    if (face == nullptr)
    {
      ErrorStringObject("Could not set up dynamic font!", GetInstanceID());
      return;
    }
    native.primary = native.current = native.Keep(std::move(face));
  }

  native.ranges = native.primary->GetUnicodeRanges();
  // The installed fonts stand in for the font link; without them the font
  // works with its primary face alone.
  native.fontLink = catalog.IsAvailable();
  if (!native.fontLink)
    ErrorStringObject("Could not create IMultiLanguage interface", GetInstanceID());
}

void Font::UnloadDynamicFont()
{
  m_Native.reset();
}

bool Font::HasCharacterDynamic(int32_t character)
{
  if (IsNeverDisplayable(character) || m_Native == nullptr || m_Native->ranges.empty())
    return false;
  DynamicNative& native = *m_Native;
  const uint32_t code = uint32_t(character);
  if (native.InPrimaryRanges(code))
  {
    native.current = native.primary;
    return true;
  }
  if (native.fallback != nullptr)
  {
    if (native.fallback->HasCharacter(code))
    {
      native.current = native.fallback.get();
      return true;
    }
    native.current = native.primary;
    native.styled.erase(std::remove_if(native.styled.begin(), native.styled.end(),
                                       [&](const DynamicNative::Styled& s) { return s.base == native.fallback.get(); }),
                        native.styled.end());
    native.fallback.reset();
  }
  FontKit::FaceRecord record;
  if (!native.fontLink || native.IsMissingEverywhere(code))
    return false;
  if (!GetFontCatalog().FindFallback(code, native.primary->GetFamilyName(), record))
  {
    native.MarkMissingEverywhere(code);
    return false;
  }
  native.fallback = FontKit::FontFace::OpenFile(record);
  if (native.fallback == nullptr)
    return false;
  native.current = native.fallback.get();
  return true;
}

bool Font::GetGlyphBitmap(int32_t character, int32_t size, int32_t style, DynamicGlyph& out)
{
  out = DynamicGlyph();
  if (m_Native == nullptr || m_Native->current == nullptr)
    return false;
  DynamicNative& native = *m_Native;
  if (size == 0)
    size = m_FontSize;
  FontKit::FontFace* face = native.current;
  bool synthesiseBold = false;
  bool synthesiseItalic = false;
  // Another size needs no other face; a style the face lacks takes the
  // family's face of that style, else FreeType's emboldening and slant.
  const bool bold = (style & kStyleBold) != 0 || face->IsBold();
  const bool italic = (style & kStyleItalic) != 0 || face->IsItalic();
  if (bold != face->IsBold() || italic != face->IsItalic())
  {
    if (FontKit::FontFace* styled = native.StyledFace(*face, bold, italic))
      face = styled;
    else
    {
      synthesiseBold = bold && !face->IsBold();
      synthesiseItalic = italic && !face->IsItalic();
    }
  }
  FontKit::GlyphBitmap& glyph = SharedGlyph();
  const int32_t pixelSize = size > 0 ? size : kDefaultPixelSize;
  switch (face->RenderGlyph(uint32_t(character), pixelSize, synthesiseBold, synthesiseItalic, glyph))
  {
  case FontKit::GlyphResult::kRendered:
    break;
  case FontKit::GlyphResult::kRenderFailed:
    ErrorStringObject("Could not get Glyph outline", GetInstanceID());
    return false;
  default:
  {
    LabeledString text;
    const char16_t unit = char16_t(character);
    const bool converted = Utf16ToUtf8String(std::u16string_view(&unit, 1), text);
    ErrorStringObject(FormatString("Could not get Glyph outline: '%s'", converted ? text.c_str() : "?").c_str(),
                      GetInstanceID());
    return false;
  }
  }
  for (uint8_t& level : glyph.levels)
    level = FontKit::CoverageLevelToByte(level);
  // The quad's top is the black box's, measured from the font's ascent.
  const float ascent = m_FontSize != 0 ? m_Ascent * float(size) / float(m_FontSize) : m_Ascent;
  out.bitmap = glyph.levels.data();
  out.width = glyph.width;
  out.height = glyph.height;
  out.pitch = glyph.pitch;
  out.vert = Rectf(float(glyph.originX + 1), float(glyph.originY) - ascent, float(glyph.width), -float(glyph.height));
  out.advance = float(glyph.advance);
  return true;
}

bool Font::GetDynamicFaceMetrics(int32_t pixelSize, float& ascent, float& lineHeight) const
{
  if (m_Native == nullptr || m_Native->primary == nullptr)
    return false;
  ascent = m_Native->primary->GetAscent(pixelSize);
  lineHeight = m_Native->primary->GetLineHeight(pixelSize);
  return lineHeight > 0.0f;
}
