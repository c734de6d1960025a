/*
 * Answers where a character's glyph lies, how wide it is and how it is kerned. Grid fonts compute
 * this from the character's index, while other fonts look it up in a table of entries. For the
 * table, a character is turned into an index, size and style are normalised, and the key is then
 * sought in a direct table of 256 slots or in a sorted list. Both hold positions in the character
 * table, so they must be rebuilt when it is replaced. PostLoad does this, and for dynamic fonts it
 * also sets up the back end and empties the glyph texture.
 */
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/FontBackend.h"
#include "Runtime/Filters/Misc/TextMesh.h"

#include <algorithm>
#include <cmath>
#include "External/glazekit/Library/FastPropertyName.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr size_t kDirectSlots = 256;
constexpr int32_t kNoEntry = -1;

int32_t (*&FrameCounterOverride())()
{
  static int32_t (*counter)() = nullptr;
  return counter;
}

int32_t CurrentFrame()
{
  return CurrentFontFrame();
}

// The one order for the sorted list: RebuildCharacterLookup sorts by it and FindEntry searches by
// it, so a change must reach both, and the matching comparison in AddCharacterInfoEntry.
bool KeyLess(const CharacterInfo& a, int32_t index, int32_t size, int32_t style)
{
  if (a.index != index)
    return a.index < index;
  if (a.size != size)
    return a.size < size;
  return a.style < style;
}

bool IsDirectKey(int32_t index, int32_t size, int32_t style)
{
  // The unsigned cast lets one comparison reject negative indices too: -1 becomes 4294967295.
  return uint32_t(index) < kDirectSlots && size == 0 && style == 0;
}
}

// An installed counter takes precedence over the time manager. With neither, the frame is 0
// throughout, so all cached glyphs count as used in the current frame.
int32_t CurrentFontFrame()
{
  if (int32_t (*counter)() = FrameCounterOverride())
    return counter();
  TimeManager* time = GetTimeManagerPtr();
  return time != nullptr ? time->GetFrameCount() : 0;
}

void SetFontFrameCounter(int32_t (*counter)())
{
  FrameCounterOverride() = counter;
}

int32_t FontSizeFromStored(float stored)
{
  // Only NaN differs from itself. It is caught first because converting it to an integer is
  // undefined.
  if (!(stored == stored))
    return 0;
  // 2147483520 is the largest float below 2^31. Values from there up are clamped, since converting
  // 2^31 or more would overflow; ordinary values are cut toward zero, so 12.7 gives 12.
  if (stored >= 2147483520.0f)
    return INT32_MAX;
  if (stored <= -2147483648.0f)
    return INT32_MIN;
  return int32_t(stored);
}

Font::Font(MemLabelId label, ObjectCreationMode mode)
  : NamedObject(label, mode),
    m_PerCharacterKerning(STLAllocator<std::pair<int32_t, float>>(kMemFont)),
    m_CharacterRects(kMemFont),
    m_KerningValues(STLAllocator<std::pair<const KerningPair, float>>(kMemFont)),
    m_FontData(kMemFont),
    m_FontNames(STLAllocator<LabeledString>(kMemFont)),
    m_KerningFactors(STLAllocator<std::pair<const int32_t, float>>(kMemFont)),
    m_DirectLookup(kMemFont),
    m_SortedLookup(kMemFont),
    m_Packer(kMemFont)
{
  // Slots start as kNoEntry because 0 is a valid position, that of the first entry.
  m_DirectLookup.resize_initialized(kDirectSlots, kNoEntry);
}

void Font::Reset()
{
  NamedObject::Reset();
  m_Kerning = 1.0f;
  m_AsciiStartOffset = 0;
  m_LineSpacing = 0.1f;
  m_FontCountX = 16;
  m_FontCountY = 16;
  m_ConvertCase = 0;
}

void Font::PostLoad(PostLoadMode mode)
{
  NamedObject::PostLoad(mode);
  m_KerningFactors.clear();
  // Factors are keyed by index, the form GetCharacterWidth searches with. If a character is listed
  // twice, emplace keeps the first factor.
  for (const std::pair<int32_t, float>& factor : m_PerCharacterKerning)
    m_KerningFactors.emplace(int32_t(uint32_t(factor.first) - uint32_t(m_AsciiStartOffset)), factor.second);
  RebuildCharacterLookup();
  if (IsDynamic())
  {
    if (m_FontNames.empty())
    {
      ErrorStringObject("Font does not contain font names!", GetInstanceID());
      m_FontNames.emplace_back("Arial", STLAllocator<char>(kMemFont));
    }
    // The reset comes after the new setup, so glyphs rendered from the earlier font data or names
    // are dropped and later ones come from the new setup.
    UnloadDynamicFont();
    SetupDynamicFont();
    ResetCachedTexture();
  }
  // Text already laid out with this font's old glyphs is laid out again. A
  // level may post-load a text mesh before its font: that text found no
  // glyphs, and is laid out again now that the font is ready.
  if ((mode & kPostLoadFromFile) == 0)
    TextMesh::RebuildAll();
  else if (IsDynamic())
    TextMesh::RebuildUsing(*this);
}

// Never returns less than 1, so the divisions by the grid size elsewhere cannot divide by zero.
int32_t Font::GridCountX() const
{
  return m_FontCountX > 0 ? m_FontCountX : 1;
}

int32_t Font::GridCountY() const
{
  return m_FontCountY > 0 ? m_FontCountY : 1;
}

int32_t Font::CharacterToIndex(int32_t character) const
{
  if (m_ConvertCase == 1 || m_ConvertCase == 2)
  {
    if (m_ConvertCase == 1 && character >= 'a' && character <= 'z')
      character -= 'a' - 'A';
    else if (m_ConvertCase == 2 && character >= 'A' && character <= 'Z')
      character += 'a' - 'A';
    // With case conversion on, the character is reduced to a signed byte: 'a' (97) in mode 1
    // becomes 65, while 233 becomes -23 before the offset is taken off.
    character = int8_t(uint8_t(character & 0xFF));
  }
  // Subtracting as unsigned makes extreme values wrap around instead of overflowing a signed
  // integer, which is undefined.
  return int32_t(uint32_t(character) - uint32_t(m_AsciiStartOffset));
}

// Must run before FindEntry, since entries of the font's own size are stored with size 0. A font
// that is not dynamic reports an override and falls back to its default glyphs.
void Font::NormaliseSizeAndStyle(int32_t& size, int32_t& style) const
{
  if (size == m_FontSize)
    size = 0;
  if (!IsDynamic() && (size != 0 || style != 0))
  {
    ErrorStringObject("Font size and style overrides are only supported for dynamic fonts.", GetInstanceID());
    size = 0;
    style = 0;
  }
}

void Font::RebuildCharacterLookup()
{
  std::fill(m_DirectLookup.begin(), m_DirectLookup.end(), kNoEntry);
  m_SortedLookup.clear();
  for (size_t i = 0; i < m_CharacterRects.size(); ++i)
  {
    CharacterInfo& entry = m_CharacterRects[i];
    // An index of -1 stands for the entry's own position, so the third entry gets index 2. The
    // result is written back into the table.
    if (entry.index == -1)
      entry.index = int32_t(i);
    // If several entries share a direct key, the last one wins, because each overwrites the slot.
    if (IsDirectKey(entry.index, entry.size, entry.style))
      m_DirectLookup[size_t(entry.index)] = int32_t(i);
    else
      m_SortedLookup.push_back(int32_t(i));
  }
  // Sorted stably, so of entries with one key the first in the table stays.
  const auto less = [this](int32_t a, int32_t b) {
    const CharacterInfo& key = m_CharacterRects[size_t(b)];
    return KeyLess(m_CharacterRects[size_t(a)], key.index, key.size, key.style);
  };
  std::stable_sort(m_SortedLookup.begin(), m_SortedLookup.end(), less);
  auto kept = std::unique(m_SortedLookup.begin(), m_SortedLookup.end(),
                          [&less](int32_t a, int32_t b) { return !less(a, b) && !less(b, a); });
  m_SortedLookup.erase(kept, m_SortedLookup.end());
}

CharacterInfo* Font::FindEntry(int32_t index, int32_t size, int32_t style)
{
  return const_cast<CharacterInfo*>(static_cast<const Font*>(this)->FindEntry(index, size, style));
}

// Returns null when the key is absent. The pointer refers into m_CharacterRects, so it must not be
// kept across an added glyph or a cache reset.
const CharacterInfo* Font::FindEntry(int32_t index, int32_t size, int32_t style) const
{
  if (IsDirectKey(index, size, style))
  {
    const int32_t position = m_DirectLookup[size_t(index)];
    return position == kNoEntry ? nullptr : &m_CharacterRects[size_t(position)];
  }
  // The 0 passed as the search value is ignored; the lambda compares each position with the
  // captured key.
  auto at = std::lower_bound(m_SortedLookup.begin(), m_SortedLookup.end(), 0, [&](int32_t position, int32_t) {
    return KeyLess(m_CharacterRects[size_t(position)], index, size, style);
  });
  if (at == m_SortedLookup.end())
    return nullptr;
  const CharacterInfo& found = m_CharacterRects[size_t(*at)];
  return found.index == index && found.size == size && found.style == style ? &found : nullptr;
}

void Font::GetCharacterRenderInfo(int32_t character, int32_t size, int32_t style, Rectf& vert, Rectf& uv,
                                  bool& flipped) const
{
  const int32_t index = CharacterToIndex(character);
  flipped = false;
  if (m_GridFont)
  {
    const int32_t countX = GridCountX();
    const float fx = 1.0f / float(countX);
    const float fy = 1.0f / float(GridCountY());
    // Cells are counted from the top left, while v grows upward. In a 16 × 16 grid, index 65 is
    // column 1, row 4: left is 0.0625, top 0.75 and bottom 0.6875.
    const float column = float(int16_t(index % countX));
    const float row = float(int16_t(index / countX));
    vert = Rectf(0.0f, 0.0f, 1.0f, -1.0f);
    const float left = column * fx;
    const float top = 1.0f - row * fy;
    const float bottom = top - fy;
    uv = Rectf(left, bottom, (column + 1.0f) * fx - left, top - bottom);
    return;
  }
  NormaliseSizeAndStyle(size, style);
  if (const CharacterInfo* entry = FindEntry(index, size, style))
  {
    vert = entry->vert;
    uv = entry->uv;
    flipped = entry->flipped;
    return;
  }
  // A glyph that is not found gets empty rectangles, and no error is reported.
  vert = Rectf();
  uv = Rectf();
}

float Font::GetCharacterWidth(int32_t character, int32_t size, int32_t style) const
{
  const int32_t index = CharacterToIndex(character);
  if (m_GridFont)
  {
    // Widths in a grid font are relative to one cell, and a character without a factor takes the
    // plain m_Kerning.
    auto factor = m_KerningFactors.find(index);
    return factor != m_KerningFactors.end() ? m_Kerning * factor->second : m_Kerning;
  }
  NormaliseSizeAndStyle(size, style);
  const CharacterInfo* entry = FindEntry(index, size, style);
  return entry != nullptr ? entry->width * m_Kerning : 0.0f;
}

float Font::GetTabWidth() const
{
  // A grid font is asked for the tab character itself (9), while other fonts use the width of a
  // space (32).
  return GetCharacterWidth(m_GridFont ? 9 : 32);
}

float Font::GetLineSpacing(int32_t size) const
{
  // Scales with the requested size: a spacing of 20 at font size 16 becomes 30 at size 24. A zero
  // on either side leaves it unscaled, which also avoids dividing by zero.
  if (size != 0 && m_FontSize != 0)
    return m_LineSpacing * float(size) / float(m_FontSize);
  return m_LineSpacing;
}

bool Font::HasCharacter(int32_t character, int32_t size, int32_t style)
{
  if (IsDynamic())
    return HasCharacterDynamic(character);
  return HasCharacterInCache(character, size, style);
}

bool Font::HasCharacterInCache(int32_t character, int32_t size, int32_t style)
{
  const int32_t index = CharacterToIndex(character);
  // The product is taken in 64 bits because 65536 × 65536 would wrap to 0 in 32.
  if (m_GridFont)
    return uint64_t(uint32_t(index)) < uint64_t(GridCountX()) * uint64_t(GridCountY());
  NormaliseSizeAndStyle(size, style);
  CharacterInfo* entry = FindEntry(index, size, style);
  // An empty direct slot, or one of width 0, is no glyph; the sorted table
  // never holds its key.
  if (entry == nullptr || (IsDirectKey(index, size, style) && entry->width == 0.0f))
    return false;
  // Asking for a glyph counts as using it, so the entry gets the current frame.
  entry->lastUsedFrame = CurrentFrame();
  return true;
}

// Gives the size of one texture pixel measured in cells: a texture 256 wide with 16 columns has
// cells of 16 pixels and returns 0.0625. The font's own texture is tried first, then the default
// material's main texture.
float Font::GetGridFontPixelScale() const
{
  if (!m_GridFont)
    return 1.0f;
  Texture* texture = m_Texture;
  if (texture == nullptr)
  {
    static const FastPropertyName kMainTex("_MainTex");
    Material* material = m_DefaultMaterial;
    texture = material != nullptr ? material->GetTexture(kMainTex) : nullptr;
  }
  if (texture == nullptr)
  {
    ErrorStringObject("Unable to find texture for font", GetInstanceID());
    return 1.0f;
  }
  const int32_t width = texture->GetDataWidth();
  // A texture narrower than the grid has no whole cells: it counts as one column.
  const int32_t columns = width >= GridCountX() ? GridCountX() : 1;
  const int32_t cellWidth = width / columns;
  return cellWidth > 0 ? 1.0f / float(cellWidth) : 1.0f;
}

// Leaves offset untouched when the pair has no entry, so the caller must check the result.
bool Font::FindPairKerning(uint16_t first, uint16_t second, float& offset) const
{
  auto found = m_KerningValues.find(KerningPair(first, second));
  if (found == m_KerningValues.end())
    return false;
  offset = found->second;
  return true;
}

Font::Settings Font::GetSettings() const
{
  Settings settings;
  settings.asciiStartOffset = m_AsciiStartOffset;
  settings.fontCountX = m_FontCountX;
  settings.fontCountY = m_FontCountY;
  settings.kerning = m_Kerning;
  settings.lineSpacing = m_LineSpacing;
  settings.convertCase = m_ConvertCase;
  settings.gridFont = m_GridFont;
  settings.fontSize = m_FontSize;
  settings.ascent = m_Ascent;
  settings.defaultStyle = m_DefaultStyle;
  return settings;
}

// Only stores the values. The kerning keys were built with the earlier start offset and keep it
// until PostLoad runs again.
void Font::SetSettings(const Settings& settings)
{
  m_AsciiStartOffset = settings.asciiStartOffset;
  m_FontCountX = settings.fontCountX;
  m_FontCountY = settings.fontCountY;
  m_Kerning = settings.kerning;
  m_LineSpacing = settings.lineSpacing;
  m_ConvertCase = settings.convertCase;
  m_GridFont = settings.gridFont;
  m_FontSize = settings.fontSize;
  m_Ascent = settings.ascent;
  m_DefaultStyle = settings.defaultStyle;
}

// Copies the entries but leaves both lookups as they were, so PostLoad has to run before the next
// search.
void Font::SetCharacterRects(const CharacterInfo* rects, size_t count)
{
  m_CharacterRects.assign(rects, rects + count);
}

// These factors reach GetCharacterWidth only once PostLoad has built the keyed map from them.
void Font::SetPerCharacterKerning(const std::pair<int32_t, float>* factors, size_t count)
{
  m_PerCharacterKerning.assign(factors, factors + count);
}

void Font::SetPairKerning(uint16_t first, uint16_t second, float offset)
{
  m_KerningValues[KerningPair(first, second)] = offset;
}

void Font::SetFontData(const uint8_t* bytes, size_t size)
{
  // Unloaded before its bytes are replaced. Nothing is set up again here; PostLoad does that for a
  // dynamic font.
  UnloadDynamicFont();
  m_FontData.assign(reinterpret_cast<const char*>(bytes), reinterpret_cast<const char*>(bytes) + size);
}

void Font::SetFontNames(const std::vector<std::string>& names)
{
  if (!IsDynamic())
  {
    ErrorStringObject("Font.names can only be set for dynamic fonts.", GetInstanceID());
    return;
  }
  m_FontNames.clear();
  for (const std::string& name : names)
    m_FontNames.emplace_back(name.data(), name.size(), STLAllocator<char>(kMemFont));
  // The same order as in PostLoad: the names must be in place before the setup, and the final
  // reset discards glyphs rendered under the old ones.
  UnloadDynamicFont();
  SetupDynamicFont();
  ResetCachedTexture();
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Font)
