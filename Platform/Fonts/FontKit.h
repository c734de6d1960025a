#pragma once
// The font layer: what dynamic fonts and the screen selector need of the
// system's fonts, over FreeType (faces, coverage bitmaps) and fontconfig (the
// installed fonts). It knows nothing of the engine and logs nothing: every
// failure is a result the caller reports.
//
// - A `FaceRecord` names one face of one file: the file, the face's index in
//   it, its weight (100..900, 400 regular, 700 bold), its slant (roman,
//   italic or oblique) and the pixel size asked for.
// - A `FontCatalog` answers from the installed fonts of one fontconfig
//   configuration: a face by its full name (case ignored), the best match
//   for a family, the face of a family with a given weight and slant, and the
//   first font that holds a character (the fallback for what a face lacks).
//   The process uses the system's configuration; tests hand it a private one.
// - A `FontFace` is one open face, from a file or from bytes its owner keeps
//   alive for the face's life. It answers which characters it maps (as
//   ranges of 16-bit codes) and renders one glyph as coverage of 65 levels
//   (0..64), rows padded to 4 bytes, with the black box, the origin and the
//   advance in whole pixels. A style the face lacks is synthesised: FreeType
//   emboldens the outline or slants it.
//
// Sizes are checked: a pixel size outside 1..kMaxPixelSize is refused, and so
// is a glyph whose bitmap would pass kMaxGlyphBytes. Faces in memory are
// counted and opened one by one; a file that FreeType refuses opens nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _FcConfig FcConfig;

namespace FontKit
{
constexpr int32_t kWeightRegular = 400;
constexpr int32_t kWeightBold = 700;
enum Slant : int32_t
{
  kSlantRoman = 0,
  kSlantItalic = 100,
  kSlantOblique = 110
};
// Larger sizes have no use in a glyph cache of at most 4096 × 4096 texels.
constexpr int32_t kMaxPixelSize = 2048;
constexpr size_t kMaxGlyphBytes = size_t(16) << 20;

struct FaceRecord
{
  std::string file;
  int32_t index = 0;
  int32_t weight = kWeightRegular;
  int32_t slant = kSlantRoman;
  int32_t pixelSize = 0;
  // What the catalog knows of the face: its family and full name.
  std::string family;
  std::string fullName;

  bool IsBold() const { return weight >= 600; }
  bool IsItalic() const { return slant != kSlantRoman; }
};

// A run of 16-bit character codes a face maps: first, first + count - 1.
struct UnicodeRange
{
  uint16_t first = 0;
  uint16_t count = 0;
};

// One rendered glyph. `levels` holds height rows of pitch bytes, each 0..64.
struct GlyphBitmap
{
  std::vector<uint8_t> levels;
  int32_t width = 0;
  int32_t height = 0;
  int32_t pitch = 0;
  int32_t originX = 0; // left edge of the black box, right of the pen
  int32_t originY = 0; // top edge of the black box, above the baseline
  int32_t advance = 0;
};

enum class GlyphResult
{
  kRendered,
  kBadSize,     // pixel size outside 1..kMaxPixelSize, or a bitmap too large
  kLoadFailed,  // FreeType could not load the glyph's outline
  kRenderFailed // FreeType could not render it
};

// FreeType's 256 coverage levels to the 65 of a gray bitmap.
inline uint8_t QuantiseCoverage(uint8_t value)
{
  return uint8_t((uint32_t(value) * 64 + 127) / 255);
}

// A gray bitmap's 65 levels back to 0..255: 63 gives 252, 64 and above 255.
inline uint8_t CoverageLevelToByte(uint8_t level)
{
  return level < 64 ? uint8_t(level * 4) : uint8_t(255);
}

// Lower-cased compare of UTF-8 names, as fontconfig compares names.
bool NamesEqualIgnoringCase(std::string_view a, std::string_view b);

class FontCatalog
{
public:
  // config null: the system's configuration (loaded once, on first use).
  // The catalog takes a reference to a configuration it is given.
  explicit FontCatalog(FcConfig* config = nullptr);
  ~FontCatalog();
  FontCatalog(const FontCatalog&) = delete;
  FontCatalog& operator=(const FontCatalog&) = delete;

  // A private configuration holding exactly the font files of one folder
  // (no system fonts, no substitutions); null when the folder cannot be read
  // or fontconfig fails.
  static std::unique_ptr<FontCatalog> FromFolder(const std::string& folder);

  // False when fontconfig could not be started.
  bool IsAvailable() const { return m_Config != nullptr; }

  // The first installed face whose full name equals name, case ignored.
  bool FindByFullName(std::string_view name, FaceRecord& out) const;
  // The installed face of a family whose family name equals the name, case
  // ignored, closest to weight and slant.
  bool FindFamilyFace(std::string_view family, int32_t weight, int32_t slant, FaceRecord& out) const;
  // The best match fontconfig gives for a family name, whatever its family.
  bool MatchFamily(std::string_view family, FaceRecord& out) const;
  // The first face, in fontconfig's order for the preferred family, that
  // maps the character.
  bool FindFallback(uint32_t character, std::string_view preferredFamily, FaceRecord& out) const;

private:
  FcConfig* m_Config = nullptr;
};

class FontFace
{
public:
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  static std::unique_ptr<FontFace> OpenFile(const FaceRecord& record);
  // bytes must outlive the face.
  static std::unique_ptr<FontFace> OpenMemory(const uint8_t* bytes, size_t size, int32_t index);
  // How many faces the bytes hold; 0 when FreeType refuses them.
  static int32_t CountFacesInMemory(const uint8_t* bytes, size_t size);

  const char* GetFamilyName() const;
  bool IsBold() const;
  bool IsItalic() const;
  bool HasCharacter(uint32_t character) const;
  // Every 16-bit code the face maps, as ascending runs.
  std::vector<UnicodeRange> GetUnicodeRanges() const;
  // The ascent in pixels at a pixel size; 0 for a size out of range.
  float GetAscent(int32_t pixelSize) const;
  // The distance between baselines in pixels; 0 for a size out of range.
  float GetLineHeight(int32_t pixelSize) const;

  // Renders character at pixelSize into out. synthesiseBold and
  // synthesiseItalic apply FreeType's emboldening and slant to the outline.
  GlyphResult RenderGlyph(uint32_t character, int32_t pixelSize, bool synthesiseBold, bool synthesiseItalic,
                          GlyphBitmap& out);

  // FreeType's library and face, kept out of this header.
  struct Handles;

private:
  explicit FontFace(std::unique_ptr<Handles> handles);
  // FreeType keeps one size per face: set only when it changes.
  bool SetPixelSize(int32_t pixelSize) const;

  std::unique_ptr<Handles> m_Handles;
  mutable int32_t m_PixelSize = 0;
};
}
