// One face through FreeType. Each face has a library of its own, so faces
// never share FreeType state and may be opened and closed in any order.
#include "Platform/Fonts/FontKit.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

namespace FontKit
{
// Both pointers start null, and the destructor tests each one, so this can be dropped after any
// step of opening has failed.
struct FontFace::Handles
{
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Handles()
  {
    // The face goes before its library: FT_Done_FreeType also destroys the library's faces, so the
    // reverse order would hand FT_Done_Face a freed pointer.
    if (face != nullptr)
      FT_Done_Face(face);
    if (library != nullptr)
      FT_Done_FreeType(library);
  }
};

namespace
{
// A face's own library, or none.
std::unique_ptr<FontFace::Handles> NewHandles()
{
  auto handles = std::make_unique<FontFace::Handles>();
  if (FT_Init_FreeType(&handles->library) != 0)
  {
    // Nulling the pointer keeps the destructor from shutting down a library that never started.
    handles->library = nullptr;
    return nullptr;
  }
  return handles;
}

// Empties a glyph but keeps its buffer's memory for the next one.
void ClearGlyph(GlyphBitmap& glyph)
{
  glyph.levels.clear();
  glyph.width = glyph.height = glyph.pitch = 0;
  glyph.originX = glyph.originY = glyph.advance = 0;
}

// Copies one FreeType bitmap into out as 65 coverage levels. The buffer is
// reused from glyph to glyph: only its padding is cleared.
bool CopyCoverage(const FT_Bitmap& bitmap, GlyphBitmap& out)
{
  const int32_t width = int32_t(bitmap.width);
  const int32_t height = int32_t(bitmap.rows);
  // Rounds the row up to a multiple of 4: width 5 gives pitch 8, width 8 stays 8.
  const int32_t pitch = (width + 3) & ~3;
  const bool gray = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays == 256;
  // Other pixel modes are refused before out is touched. Gray with fewer than 256 levels is let
  // through and rescaled in the per-pixel loop.
  if (!gray && bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.pixel_mode != FT_PIXEL_MODE_BGRA &&
      bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
    return false;
  out.width = width;
  out.height = height;
  out.pitch = pitch;
  out.levels.resize(size_t(pitch) * size_t(height));
  // Offsets use the pitch's size alone, and its sign only picks the row order: with 10 rows and a
  // negative pitch, target row 0 reads stored row 9.
  const int32_t sourcePitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
  for (int32_t row = 0; row < height; ++row)
  {
    // A negative pitch stores the bottom row first.
    const int32_t sourceRow = bitmap.pitch < 0 ? height - 1 - row : row;
    const uint8_t* source = bitmap.buffer + size_t(sourceRow) * size_t(sourcePitch);
    uint8_t* target = out.levels.data() + size_t(row) * size_t(pitch);
    if (gray)
      for (int32_t x = 0; x < width; ++x)
        target[x] = QuantiseCoverage(source[x]);
    else
      for (int32_t x = 0; x < width; ++x)
      {
        uint8_t coverage = 0;
        // With 17 grays a value of 8 becomes 8 * 255 / 16 = 127, which quantises to 32. The test
        // on num_grays avoids a division by zero. In a one-bit bitmap pixel 10 is bit 0x20 of byte
        // 1, and a BGRA pixel counts by its alpha byte.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
          coverage = uint8_t(std::min(255u, source[x] * 255u / (bitmap.num_grays > 1 ? bitmap.num_grays - 1u : 1u)));
        else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
          coverage = (source[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
        else
          coverage = source[x * 4 + 3];
        target[x] = QuantiseCoverage(coverage);
      }
    std::memset(target + width, 0, size_t(pitch - width));
  }
  return true;
}
}

// Called only with a face that opened, which is why the other methods use m_Handles->face without
// a null check.
FontFace::FontFace(std::unique_ptr<Handles> handles) : m_Handles(std::move(handles)) {}

// Defined here because the unique_ptr can delete Handles only where that type is complete.
FontFace::~FontFace() = default;

// Uses only the record's file and index; its weight, slant and pixel size have no effect here. On
// failure the local handles release whatever was opened.
std::unique_ptr<FontFace> FontFace::OpenFile(const FaceRecord& record)
{
  std::unique_ptr<Handles> handles = NewHandles();
  if (handles == nullptr || record.file.empty() || record.index < 0 ||
      FT_New_Face(handles->library, record.file.c_str(), record.index, &handles->face) != 0)
    return nullptr;
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<FontFace>(new FontFace(std::move(handles)));
}

// FreeType reads from the caller's bytes for as long as the face is open. It takes the size as a
// signed long, so a larger size is refused before the cast could turn it negative.
std::unique_ptr<FontFace> FontFace::OpenMemory(const uint8_t* bytes, size_t size, int32_t index)
{
  std::unique_ptr<Handles> handles = NewHandles();
  if (handles == nullptr || bytes == nullptr || size == 0 || size > size_t(LONG_MAX) || index < 0 ||
      FT_New_Memory_Face(handles->library, bytes, FT_Long(size), index, &handles->face) != 0)
    return nullptr;
  return std::unique_ptr<FontFace>(new FontFace(std::move(handles)));
}

int32_t FontFace::CountFacesInMemory(const uint8_t* bytes, size_t size)
{
  std::unique_ptr<Handles> handles = NewHandles();
  // Face index -1 only reads how many faces the bytes hold.
  if (handles == nullptr || bytes == nullptr || size == 0 || size > size_t(LONG_MAX) ||
      FT_New_Memory_Face(handles->library, bytes, FT_Long(size), -1, &handles->face) != 0)
    return 0;
  const FT_Long count = handles->face->num_faces;
  // FT_Long may be 64 bits wide, so the count is clamped to what the return type holds.
  return count < 0 ? 0 : count > INT32_MAX ? INT32_MAX : int32_t(count);
}

// Never null: a face without a family name gives an empty string. A name that is present belongs
// to the face and dies with it.
const char* FontFace::GetFamilyName() const
{
  const char* name = m_Handles->face->family_name;
  return name != nullptr ? name : "";
}

bool FontFace::IsBold() const
{
  return (m_Handles->face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
}

bool FontFace::IsItalic() const
{
  return (m_Handles->face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
}

// Glyph index 0 stands for the missing glyph, so it means the character is not mapped.
bool FontFace::HasCharacter(uint32_t character) const
{
  return FT_Get_Char_Index(m_Handles->face, character) != 0;
}

std::vector<UnicodeRange> FontFace::GetUnicodeRanges() const
{
  std::vector<UnicodeRange> ranges;
  FT_UInt glyph = 0;
  // FreeType walks the character map in ascending order and sets glyph to 0 at its end. Codes
  // above 0xFFFF would not fit a UnicodeRange, so the walk stops there.
  for (FT_ULong code = FT_Get_First_Char(m_Handles->face, &glyph); glyph != 0 && code <= 0xFFFF;
       code = FT_Get_Next_Char(m_Handles->face, code, &glyph))
  {
    // A code directly after the last run extends it: 65, 66, 67, 97 become {65, 3} and {97, 1}.
    if (!ranges.empty() && uint32_t(ranges.back().first) + ranges.back().count == code)
      ++ranges.back().count;
    else
      ranges.push_back(UnicodeRange{uint16_t(code), 1});
  }
  return ranges;
}

bool FontFace::SetPixelSize(int32_t pixelSize) const
{
  if (pixelSize < 1 || pixelSize > kMaxPixelSize)
    return false;
  // m_PixelSize starts at 0, which is never an accepted size, so the first valid call always
  // reaches FreeType. It is updated only after FreeType accepts the new size.
  if (m_PixelSize == pixelSize)
    return true;
  // A width of 0 tells FreeType to use the height for both.
  if (FT_Set_Pixel_Sizes(m_Handles->face, 0, FT_UInt(pixelSize)) != 0)
    return false;
  m_PixelSize = pixelSize;
  return true;
}

float FontFace::GetAscent(int32_t pixelSize) const
{
  if (!SetPixelSize(pixelSize))
    return 0.0f;
  // Size metrics are in 64ths of a pixel: 1216 gives 19.0.
  return float(m_Handles->face->size->metrics.ascender) / 64.0f;
}

float FontFace::GetLineHeight(int32_t pixelSize) const
{
  if (!SetPixelSize(pixelSize))
    return 0.0f;
  return float(m_Handles->face->size->metrics.height) / 64.0f;
}

// Loads the outline, applies the synthesised styles, renders, then copies the result out. A
// character the face does not map still renders, as the face's missing glyph; HasCharacter tells
// the two apart.
GlyphResult FontFace::RenderGlyph(uint32_t character, int32_t pixelSize, bool synthesiseBold, bool synthesiseItalic,
                                  GlyphBitmap& out)
{
  ClearGlyph(out);
  // SetPixelSize checks the same range, but its failure is reported as kLoadFailed; testing here
  // gives a bad size its own result.
  if (pixelSize < 1 || pixelSize > kMaxPixelSize)
    return GlyphResult::kBadSize;
  FT_Face face = m_Handles->face;
  if (!SetPixelSize(pixelSize) || FT_Load_Char(face, character, FT_LOAD_DEFAULT) != 0)
    return GlyphResult::kLoadFailed;
  FT_GlyphSlot slot = face->glyph;
  // Both styles reshape the outline, so they have to come before FT_Render_Glyph turns it into
  // pixels.
  if (synthesiseBold)
    FT_GlyphSlot_Embolden(slot);
  if (synthesiseItalic)
    FT_GlyphSlot_Oblique(slot);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
    return GlyphResult::kRenderFailed;
  // The bitmap lives in the face's one glyph slot and is replaced by the next load, hence the copy
  // into out.
  const FT_Bitmap& bitmap = slot->bitmap;
  // Measures the padded size that CopyCoverage would allocate, before it does. Exactly
  // kMaxGlyphBytes still passes.
  if (size_t((bitmap.width + 3) & ~3u) * bitmap.rows > kMaxGlyphBytes)
    return GlyphResult::kBadSize;
  if (!CopyCoverage(bitmap, out))
  {
    ClearGlyph(out);
    return GlyphResult::kRenderFailed;
  }
  out.originX = slot->bitmap_left;
  out.originY = slot->bitmap_top;
  // Rounds 64ths to the nearest pixel: 600 (9.375) gives 9 and 608 (9.5) gives 10.
  out.advance = int32_t((slot->advance.x + 32) >> 6);
  return GlyphResult::kRendered;
}
}
