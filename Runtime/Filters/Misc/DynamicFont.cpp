// The glyph cache of dynamic fonts: glyphs rendered by the back end are
// packed into the font's own Alpha8 texture as text asks for them. A text
// that does not fit first rebuilds the texture with only the glyphs the
// current frame uses, then grows it (width and height doubling in turn) up
// to 4096 × 4096. Main thread only, like the back end.
#include "Runtime/Filters/Misc/Font.h"

#include <cstring>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Returns a reference to the single stored hook, so the setter can assign through it and the reset
// can read it.
void (*&TextureResetHook())()
{
  static void (*hook)() = nullptr;
  return hook;
}

int32_t UploadColorSpace(const Texture2D& texture)
{
  return GetActiveColorSpace() == kLinearColorSpace ? texture.GetStoredColorSpace() : 0;
}

// One glyph still wanted. The character is kept as it appears in text, not as a table index,
// because AddCharacterToTexture takes the start offset off itself.
struct GlyphRequest
{
  int32_t character;
  int32_t size;
  int32_t style;
};
}

void SetGlyphTextureResetHook(void (*hook)())
{
  TextureResetHook() = hook;
}

Texture2D* Font::GetDynamicTexture() const
{
  // Exactly a Texture2D: cube maps and volumes derive from it but hold no
  // single Alpha8 image to pack glyphs into.
  Texture* texture = m_Texture;
  return texture != nullptr && texture->GetClassID() == Texture2D::kClassID ? static_cast<Texture2D*>(texture)
                                                                             : nullptr;
}

// Picks the texture in a fixed order: the one assigned to the font, then the one made here
// earlier, then a new one. The choice is written to m_Texture, where GetDynamicTexture finds it.
Texture2D* Font::ProvideDynamicTexture()
{
  if (Texture2D* named = GetDynamicTexture())
    return named;
  if (m_Texture.Dereference() != nullptr)
    WarningStringObject(FormatString("The texture of font '%s' is not a Texture2D: its glyphs go into a new "
                                     "texture of the font's own",
                                     GetName())
                          .c_str(),
                        GetInstanceID());
  // The font's own texture is remembered by instance ID, so one that no longer resolves is
  // replaced instead of being used through a stale pointer.
  Texture2D* own = dynamic_instanceID_cast<Texture2D*>(m_OwnTexture);
  if (own == nullptr)
  {
    own = static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
    if (own == nullptr)
      return nullptr;
    own->Reset();
    own->PostLoad(kPostLoadCreated);
    own->SetHideFlags(kHideAndDontSave);
    own->SetName(GetName());
    m_OwnTexture = own->GetInstanceID();
  }
  m_Texture = own;
  return own;
}

void Font::DestroyOwnTexture()
{
  if (Texture2D* own = dynamic_instanceID_cast<Texture2D*>(m_OwnTexture))
    DeleteObject(own);
  m_OwnTexture = 0;
}

// Empties the glyph cache at the size in m_TexWidth and m_TexHeight. The entries go first because
// their UVs describe pixels about to be cleared, and the packer is reset last, once the texture is
// ready. False means no glyph can be packed now.
bool Font::ResetCachedTexture()
{
  m_CharacterRects.clear();
  RebuildCharacterLookup();
  if (m_TexWidth > kMaxDynamicTextureSize || m_TexHeight > kMaxDynamicTextureSize)
  {
    ErrorStringObject("Failed to generate dynamic font texture, because all the needed characters do not fit onto a "
                      "single texture. Try using less text or a smaller font size.",
                      GetInstanceID());
    // Brought back to the limit, so that a later call with less text starts from a size that is
    // allowed; doubling 4096 had given 8192.
    m_TexWidth = m_TexHeight = kMaxDynamicTextureSize;
    return false;
  }
  Texture2D* texture = ProvideDynamicTexture();
  if (texture == nullptr)
    return false;
  // The glyphs exist only on the device: a device reset cannot reload them.
  texture->MakeUnreloadable();
  const bool resized = texture->GetDataWidth() != m_TexWidth || texture->GetDataHeight() != m_TexHeight;
  // A texture of the wrong size, or one the device has not received, is set up afresh. Otherwise
  // the branch below only overwrites its pixels.
  if (resized || (IsGfxDevice() && !texture->IsUploaded()))
  {
    if (!texture->InitTexture(m_TexWidth, m_TexHeight, kTexFormatAlpha8, 0, 1))
      return false;
    std::memset(texture->GetRawImageData(), 0, size_t(texture->GetCompleteImageSize()));
    texture->UpdateImageData();
  }
  else
  {
    // Alpha8 takes one byte per pixel, so a 256 × 256 texture needs 65536 zeros. Clearing it keeps
    // remains of old glyphs from showing beside new ones.
    const size_t bytes = size_t(m_TexWidth) * size_t(m_TexHeight);
    dynamic_array<uint8_t> zeros(kMemFont);
    zeros.resize_initialized(bytes, 0);
    UploadGlyph(*texture, zeros.data(), 0, 0, m_TexWidth, m_TexHeight);
  }
  m_Packer.Reset(m_TexWidth, m_TexHeight);
  if (void (*hook)() = TextureResetHook())
    hook();
  return true;
}

// Writes one block into the texture's own pixels, if it keeps them, and into the device's copy, if
// there is one. The source rows must be packed tightly, width bytes each, and m_TexWidth gives the
// row length of the destination.
void Font::UploadGlyph(Texture2D& texture, const uint8_t* pixels, int32_t x, int32_t y, int32_t width, int32_t height)
{
  if (width == 0 || height == 0)
    return;
  // A texture that keeps its pixels (no device took them) holds the glyphs too.
  if (uint8_t* data = texture.GetRawImageData();
      data != nullptr && texture.GetDataWidth() == m_TexWidth && texture.GetDataHeight() == m_TexHeight)
    for (int32_t row = 0; row < height; ++row)
      std::memcpy(data + size_t(y + row) * size_t(m_TexWidth) + size_t(x), pixels + size_t(row) * size_t(width),
                  size_t(width));
  if (IsGfxDevice() && texture.IsUploaded())
    GetGfxDevice().UploadTextureSubData2D(texture.GetTextureID(), pixels, width * height, 0, x, y, width, height,
                                          kTexFormatAlpha8, UploadColorSpace(texture));
}

// Returns false only when the glyph could not be placed, which tells CacheFontForText to rebuild
// or grow the texture. A glyph that cannot be rendered returns true, since a larger texture would
// not help.
bool Font::AddCharacterToTexture(int32_t character, int32_t size, int32_t style)
{
  DynamicGlyph glyph;
  const bool rendered = GetGlyphBitmap(character, size, style | int32_t(m_DefaultStyle), glyph);
  int32_t width = glyph.width;
  int32_t height = glyph.height;
  // A null bitmap is accepted when the area is zero, so a blank glyph still gets an entry with its
  // advance.
  if (!rendered || width < 0 || height < 0 || glyph.pitch < width || (glyph.bitmap == nullptr && width * height != 0))
  {
    // An empty entry keeps the glyph from being asked for again until the next reset.
    AddCharacterInfoEntry(Rectf(), Rectf(), 0.0f, character, false, size, style);
    return true;
  }

  // Glyphs wider than tall are stored turned, so that the packing, which
  // fills toward the diagonal, wastes less space.
  const uint8_t* pixels = glyph.bitmap;
  dynamic_array<uint8_t> turned(kMemFont);
  bool flipped = false;
  if (height < width)
  {
    turned.resize_uninitialized(size_t(width) * size_t(height));
    // Source column i becomes row width - 1 - i, and source row j becomes column height - 1 - j.
    // For a 3 × 2 glyph the first pixel lands at 3 * 2 - 0 - 1 = 5, the last place, and pixel (2,
    // 1) lands at 0.
    for (int32_t j = 0; j < height; ++j)
      for (int32_t i = 0; i < width; ++i)
        turned[size_t(width - i) * size_t(height) - size_t(j) - 1] = glyph.bitmap[size_t(i) + size_t(j) * size_t(glyph.pitch)];
    pixels = turned.data();
    std::swap(width, height);
    flipped = true;
  }
  else if (width < glyph.pitch)
  {
    // Drops the padding at the end of each row, because UploadGlyph expects rows exactly width
    // bytes long.
    turned.resize_uninitialized(size_t(width) * size_t(height));
    for (int32_t j = 0; j < height; ++j)
      std::memcpy(turned.data() + size_t(j) * size_t(width), glyph.bitmap + size_t(j) * size_t(glyph.pitch),
                  size_t(width));
    pixels = turned.data();
  }

  Texture2D* texture = GetDynamicTexture();
  int32_t x = 0;
  int32_t y = 0;
  // The size comparison refuses a packer that was not reset for the current texture size, whose
  // positions could lie outside the texture.
  if (texture == nullptr || m_Packer.GetWidth() != m_TexWidth || m_Packer.GetHeight() != m_TexHeight ||
      !m_Packer.Insert(width, height, x, y))
    return false;
  UploadGlyph(*texture, pixels, x, y, width, height);
  const float textureWidth = float(m_TexWidth);
  const float textureHeight = float(m_TexHeight);
  // The rectangle starts at the glyph's far edge and has a negative height. In a 256 × 256
  // texture, a 16 × 32 glyph at (64, 0) gets x 0.25, y 0.125, width 0.0625 and height -0.125.
  const Rectf uv(float(x) / textureWidth, float(y + height) / textureHeight, float(width) / textureWidth,
                 -float(height) / textureHeight);
  AddCharacterInfoEntry(uv, glyph.vert, glyph.advance, character, flipped, size, style);
  return true;
}

void Font::AddCharacterInfoEntry(const Rectf& uv, const Rectf& vert, float advance, int32_t character, bool flipped,
                                 int32_t size, int32_t style)
{
  CharacterInfo entry;
  entry.index = int32_t(uint32_t(character) - uint32_t(m_AsciiStartOffset));
  entry.uv = uv;
  entry.vert = vert;
  entry.width = advance;
  // The font's own size is stored as 0, the form NormaliseSizeAndStyle gives lookups. In a font of
  // size 16, a request for 16 is stored as 0 and one for 24 stays 24.
  entry.size = size == m_FontSize ? 0 : size;
  entry.style = style;
  entry.lastUsedFrame = CurrentFontFrame();
  entry.flipped = flipped;
  // The lookups keep positions, not pointers, because push_back may move the whole table.
  const int32_t position = int32_t(m_CharacterRects.size());
  m_CharacterRects.push_back(entry);
  if (uint32_t(entry.index) < uint32_t(m_DirectLookup.size()) && entry.size == 0 && entry.style == 0)
  {
    m_DirectLookup[size_t(entry.index)] = position;
    return;
  }
  // The order must be index, then size, then style, as in KeyLess, or the binary search in
  // FindEntry would miss entries.
  auto at = std::lower_bound(m_SortedLookup.begin(), m_SortedLookup.end(), entry, [this](int32_t p, const CharacterInfo& key) {
    const CharacterInfo& e = m_CharacterRects[size_t(p)];
    if (e.index != key.index)
      return e.index < key.index;
    if (e.size != key.size)
      return e.size < key.size;
    return e.style < key.style;
  });
  // A key already present keeps its earlier entry, the same rule RebuildCharacterLookup applies to
  // the sorted list.
  if (at != m_SortedLookup.end())
  {
    const CharacterInfo& found = m_CharacterRects[size_t(*at)];
    if (found.index == entry.index && found.size == entry.size && found.style == entry.style)
      return;
  }
  m_SortedLookup.insert(at, position);
}

// Marks a cached glyph as used in this frame, which is what carries it over when CacheFontForText
// rebuilds the texture.
bool Font::StampCachedGlyph(int32_t character, int32_t size, int32_t style)
{
  NormaliseSizeAndStyle(size, style);
  CharacterInfo* entry = FindEntry(CharacterToIndex(character), size, style);
  if (entry == nullptr)
    return false;
  entry->lastUsedFrame = CurrentFontFrame();
  return true;
}

// Makes sure the glyphs of the text are in the texture, starting the list over after each reset.
// From 256 × 256, the first failure keeps the size and drops glyphs not used this frame, the
// second gives 256 × 512 and the third 512 × 512. The growth ends when ResetCachedTexture refuses
// a side above the limit.
bool Font::CacheFontForText(const char16_t* characters, int32_t count, int32_t size, int32_t style)
{
  if (!IsDynamic())
    return true;
  if (GetDynamicTexture() == nullptr && !ResetCachedTexture())
    return false;
  if (characters == nullptr || count <= 0)
    return true;

  // Until the first failure the text itself is the request list; then a list
  // of its characters and the glyphs this frame used takes its place.
  dynamic_array<GlyphRequest> rebuilt(kMemFont);
  bool rebuilding = false;
  size_t total = size_t(count);
  for (size_t i = 0; i < total; ++i)
  {
    const GlyphRequest request = rebuilding ? rebuilt[i] : GlyphRequest{int32_t(characters[i]), size, style};
    if (!HasCharacterDynamic(request.character) || StampCachedGlyph(request.character, request.size, request.style))
      continue;
    if (AddCharacterToTexture(request.character, request.size, request.style))
      continue;
    if (!rebuilding)
    {
      // The list must be gathered before the reset below, which clears m_CharacterRects.
      // Duplicates do no harm: the second request finds the glyph cached and only stamps it.
      const int32_t frame = CurrentFontFrame();
      rebuilt.reserve(total + m_CharacterRects.size());
      for (size_t k = 0; k < total; ++k)
        rebuilt.push_back(GlyphRequest{int32_t(characters[k]), size, style});
      // Glyphs stamped this frame may belong to other texts being shown, so they are kept too.
      // Adding the start offset turns the stored index back into a character.
      for (const CharacterInfo& entry : m_CharacterRects)
        if (entry.lastUsedFrame == frame)
          rebuilt.push_back(GlyphRequest{int32_t(uint32_t(entry.index) + uint32_t(m_AsciiStartOffset)), entry.size,
                                         entry.style});
      rebuilding = true;
      total = rebuilt.size();
    }
    else if (m_TexWidth < m_TexHeight)
      m_TexWidth *= 2;
    else
      m_TexHeight *= 2;
    if (!ResetCachedTexture())
      return false;
    // The loop's increment wraps this to 0, so every request is checked again against the emptied
    // cache.
    i = size_t(-1);
  }
  // The reset moved glyphs to new places, so text laid out earlier holds outdated UVs.
  if (rebuilding)
    TextMesh::RebuildAll();
  return true;
}
