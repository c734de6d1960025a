#pragma once
// Font (class 128): turns character codes into glyph rectangles for text
// meshes and the GUI: where a glyph lies in the font texture (uv), where its
// quad lies relative to the pen (vert, y up), how far the pen moves, the line
// spacing, kerning and the material that draws the text. Three kinds share
// the class: a bitmap font (a texture and a baked glyph table), a grid font
// (the texture is a grid of m_FontCountX × m_FontCountY equal cells) and a
// dynamic font (m_ConvertCase -2), whose glyphs are rendered at run time
// from an installed face or from the font file stored in m_FontData, through
// the font layer (Platform/Fonts).
//
// Lookups go through two tables rebuilt from m_CharacterRects after every
// load: a direct table of 256 slots for the common request (index 0..255,
// default size and style) and a table sorted by (index, size, style) for the
// rest; both name entries of m_CharacterRects, so a lookup that stamps an
// entry's last-used frame stamps the stored glyph.
//
// Stored data is taken as it comes, but nothing in it can crash a query:
// grid counts below 1 count as 1 (no division by zero), index arithmetic
// wraps instead of overflowing, and pair kerning compares the full 16-bit
// codes the stored table is sorted by. Font data that FreeType refuses logs
// "Cannot add font resource" and the installed fonts are searched instead.
//
// Stored form (version 3) after the name: m_AsciiStartOffset, m_FontCountX,
// m_FontCountY, m_Kerning, m_LineSpacing, m_PerCharacterKerning,
// m_ConvertCase, m_DefaultMaterial, m_CharacterRects (written empty for a
// dynamic font, and dropped when read), m_Texture, m_KerningValues,
// m_GridFont (padded), m_FontData (padded), m_FontSize (an integer stored as
// a float), m_Ascent, m_DefaultStyle, m_FontNames. Version 1 data had its
// line spacing 1.0 lower.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Misc/GlyphPacker.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/STLAllocator.h"
#include "Runtime/Utilities/dynamic_array.h"

class Material;
class Texture;
class Texture2D;
namespace FontKit
{
struct FaceRecord;
class FontCatalog;
}

// m_FontSize is an integer stored as a float: truncated toward zero, NaN as
// 0, and held to the range of an int.
int32_t FontSizeFromStored(float stored);

// One glyph of the table.
struct CharacterInfo
{
  BRIMO_DECLARE_SERIALIZE(CharacterInfo)

  int32_t index = -1; // character code minus m_AsciiStartOffset
  Rectf uv;           // in the texture
  Rectf vert;         // the quad relative to the pen, in font pixels; y up
  float width = 0.0f; // the advance
  int32_t size = 0;   // 0: m_FontSize
  int32_t style = 0;  // style bits: 1 bold, 2 italic
  int32_t lastUsedFrame = 0;
  bool flipped = false; // stored turned in the texture

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer);
};

// A glyph the back end rendered: a coverage bitmap of 0..255 bytes that stays
// valid until the next glyph is rendered, by any font.
struct DynamicGlyph
{
  const uint8_t* bitmap = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t pitch = 0;
  Rectf vert;
  float advance = 0.0f;
};

class Font : public NamedObject
{
  BRIMO_OBJECT_CLASS(Font, NamedObject, 128)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr int32_t kStoredVersion = 3;
  static constexpr int32_t kDynamicConvertCase = -2;
  static constexpr int32_t kStyleBold = 1;
  static constexpr int32_t kStyleItalic = 2;

  Font(MemLabelId label, ObjectCreationMode mode);
  ~Font() override;

  void Reset() override;
  void PostLoad(PostLoadMode mode) override;

  // --- Queries of text layout and the GUI (size 0: m_FontSize) ----------------
  int32_t CharacterToIndex(int32_t character) const;
  // A missing character gives two zero rectangles, not flipped.
  void GetCharacterRenderInfo(int32_t character, int32_t size, int32_t style, Rectf& vert, Rectf& uv,
                              bool& flipped) const;
  float GetCharacterWidth(int32_t character, int32_t size = 0, int32_t style = 0) const;
  float GetTabWidth() const;
  float GetLineSpacing(int32_t size = 0) const;
  bool HasCharacter(int32_t character, int32_t size = 0, int32_t style = 0);
  bool HasCharacterInCache(int32_t character, int32_t size, int32_t style);
  float GetGridFontPixelScale() const;
  // The offset a pair moves the pen by, in font units; false without one.
  bool FindPairKerning(uint16_t first, uint16_t second, float& offset) const;
  void RebuildCharacterLookup();

  // --- The native back end of dynamic fonts -----------------------------------
  void SetupDynamicFont();
  void UnloadDynamicFont();
  // Opens the face a record names and makes it the primary face. A record
  // with a file opens that face; a record with only a family opens the face
  // of that family from m_FontData or the installed fonts, and fails when
  // none has exactly that family name (case ignored).
  bool CreateFaceFont(const FontKit::FaceRecord& record);
  // Whether the primary or a fallback face draws the character; selects
  // that face for the next GetGlyphBitmap.
  bool HasCharacterDynamic(int32_t character);
  // Renders one glyph with the selected face; false without a bitmap.
  bool GetGlyphBitmap(int32_t character, int32_t size, int32_t style, DynamicGlyph& out);
  bool HasDynamicFace() const;
  // The primary face's ascent and baseline distance at a pixel size; false
  // without a face.
  bool GetDynamicFaceMetrics(int32_t pixelSize, float& ascent, float& lineHeight) const;

  // --- Fields ----------------------------------------------------------------
  bool IsDynamic() const { return m_ConvertCase == kDynamicConvertCase; }
  bool IsGridFont() const { return m_GridFont; }
  PPtr<Material> GetMaterial() const { return m_DefaultMaterial; }
  void SetMaterial(PPtr<Material> material) { m_DefaultMaterial = material; }
  PPtr<Texture> GetTexture() const { return m_Texture; }
  void SetTexture(PPtr<Texture> texture) { m_Texture = texture; }
  int32_t GetFontSize() const { return m_FontSize; }
  float GetAscent() const { return m_Ascent; }
  int32_t GetDefaultStyle() const { return m_DefaultStyle; }
  int32_t GetAsciiStartOffset() const { return m_AsciiStartOffset; }
  int32_t GetConvertCase() const { return m_ConvertCase; }
  float GetKerning() const { return m_Kerning; }
  const std::vector<LabeledString, STLAllocator<LabeledString>>& GetFontNames() const { return m_FontNames; }
  const dynamic_array<CharacterInfo>& GetCharacterRects() const { return m_CharacterRects; }

  // Edits from code (tests, the editor's importers); PostLoad(kPostLoadCreated)
  // applies them.
  struct Settings
  {
    int32_t asciiStartOffset = 0;
    int32_t fontCountX = 16;
    int32_t fontCountY = 16;
    float kerning = 1.0f;
    float lineSpacing = 0.1f;
    int32_t convertCase = 0;
    bool gridFont = true;
    int32_t fontSize = 0;
    float ascent = 0.0f;
    uint32_t defaultStyle = 0;
  };
  Settings GetSettings() const;
  void SetSettings(const Settings& settings);
  void SetCharacterRects(const CharacterInfo* rects, size_t count);
  void SetPerCharacterKerning(const std::pair<int32_t, float>* factors, size_t count);
  void SetPairKerning(uint16_t first, uint16_t second, float offset);
  void SetFontData(const uint8_t* bytes, size_t size);
  // Replaces the names of a dynamic font and sets its faces up again; any
  // other font logs "Font.names can only be set for dynamic fonts.".
  void SetFontNames(const std::vector<std::string>& names);

  // --- The glyph cache of dynamic fonts (DynamicFont.cpp) ---------------------
  // Every displayable character of the text is in the texture afterwards;
  // false when they cannot all fit at 4096 × 4096. True at once for a font
  // that is not dynamic.
  bool CacheFontForText(const char16_t* characters, int32_t count, int32_t size = 0, int32_t style = 0);
  // Renders one glyph, packs it and adds its entry; false when no place is free.
  bool AddCharacterToTexture(int32_t character, int32_t size, int32_t style);
  // Empties the glyph table and the packing, sizes and clears the texture.
  bool ResetCachedTexture();
  void AddCharacterInfoEntry(const Rectf& uv, const Rectf& vert, float advance, int32_t character, bool flipped,
                             int32_t size, int32_t style);
  int32_t GetTextureWidth() const { return m_TexWidth; }
  int32_t GetTextureHeight() const { return m_TexHeight; }
  // The texture the glyphs go into (null until the first reset).
  Texture2D* GetDynamicTexture() const;
  static constexpr int32_t kMaxDynamicTextureSize = 4096;
  static constexpr int32_t kInitialDynamicTextureSize = 256;

  struct DynamicNative;

private:
  // Size and style as the tables key them; logs when a font that is not
  // dynamic is asked for others.
  void NormaliseSizeAndStyle(int32_t& size, int32_t& style) const;
  const CharacterInfo* FindEntry(int32_t index, int32_t size, int32_t style) const;
  CharacterInfo* FindEntry(int32_t index, int32_t size, int32_t style);
  int32_t GridCountX() const;
  int32_t GridCountY() const;
  bool OpenFaceFromData(const LabeledString& family);
  // Whether the table holds an entry for the glyph at all (an empty one of a
  // glyph that could not be rendered too), stamping it as used.
  bool StampCachedGlyph(int32_t character, int32_t size, int32_t style);
  Texture2D* ProvideDynamicTexture();
  void DestroyOwnTexture();
  void UploadGlyph(Texture2D& texture, const uint8_t* pixels, int32_t x, int32_t y, int32_t width, int32_t height);

  int32_t m_AsciiStartOffset = 0;
  int32_t m_FontCountX = 16;
  int32_t m_FontCountY = 16;
  float m_Kerning = 1.0f;
  float m_LineSpacing = 0.1f;
  std::vector<std::pair<int32_t, float>, STLAllocator<std::pair<int32_t, float>>> m_PerCharacterKerning;
  int32_t m_ConvertCase = 0;
  PPtr<Material> m_DefaultMaterial;
  dynamic_array<CharacterInfo> m_CharacterRects;
  PPtr<Texture> m_Texture;
  using KerningPair = std::pair<uint16_t, uint16_t>;
  std::map<KerningPair, float, std::less<KerningPair>, STLAllocator<std::pair<const KerningPair, float>>> m_KerningValues;
  bool m_GridFont = true;
  dynamic_array<char> m_FontData;
  int32_t m_FontSize = 0;
  float m_Ascent = 0.0f;
  uint32_t m_DefaultStyle = 0;
  std::vector<LabeledString, STLAllocator<LabeledString>> m_FontNames;

  // Run-time state: the per-character kerning factors by table index, the
  // two lookup tables (positions in m_CharacterRects; -1 an empty slot) and
  // the native faces of a dynamic font.
  std::map<int32_t, float, std::less<int32_t>, STLAllocator<std::pair<const int32_t, float>>> m_KerningFactors;
  dynamic_array<int32_t> m_DirectLookup;
  dynamic_array<int32_t> m_SortedLookup;
  std::unique_ptr<DynamicNative> m_Native;

  // The glyph cache: the size the texture is (re)built with, the packing,
  // and the texture the font made itself (0: none), which goes with it.
  int32_t m_TexWidth = kInitialDynamicTextureSize;
  int32_t m_TexHeight = kInitialDynamicTextureSize;
  GlyphPacker m_Packer;
  int32_t m_OwnTexture = 0;
};

// The frame a glyph counts as used in: the time manager's frame count
// unless a test put its own counter in place (null restores it).
int32_t CurrentFontFrame();
void SetFontFrameCounter(int32_t (*counter)());

// Called whenever a dynamic font empties its texture: the GUI drops the
// texts it laid out with the old glyphs.
void SetGlyphTextureResetHook(void (*hook)());

// The first bytes of a UTF-8 face name that a face search looks at (63 for
// full names, 31 for face names), never ending inside a character.
std::string FontNamePrefix(std::string_view name, size_t maxBytes);

// The installed fonts dynamic fonts search: the system's unless a test put
// its own catalog in place (null restores the system's).
FontKit::FontCatalog& GetFontCatalog();
void SetFontCatalog(FontKit::FontCatalog* catalog);

template<class TransferFunction>
void CharacterInfo::Transfer(TransferFunction& transfer)
{
  transfer.DeclareVersion(2);
  uint32_t storedIndex = uint32_t(index);
  transfer.Transfer(storedIndex, "index");
  index = int32_t(storedIndex);
  transfer.Transfer(uv, "uv");
  transfer.Transfer(vert, "vert");
  transfer.Transfer(width, "width");
  // Older glyphs advanced by their quad's width.
  if constexpr (TransferFunction::IsSafeRead())
    if (!transfer.StoredVersionIs(2))
      width = vert.width;
}

template<class TransferFunction>
void Font::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(kStoredVersion);
  if constexpr (TransferFunction::IsReading())
    UnloadDynamicFont(); // the faces may point into the font data being replaced
  transfer.Transfer(m_AsciiStartOffset, "m_AsciiStartOffset");
  transfer.Transfer(m_FontCountX, "m_FontCountX");
  transfer.Transfer(m_FontCountY, "m_FontCountY");
  transfer.Transfer(m_Kerning, "m_Kerning");
  transfer.Transfer(m_LineSpacing, "m_LineSpacing");
  if constexpr (TransferFunction::IsSafeRead())
    if (transfer.StoredVersionIs(1))
      m_LineSpacing += 1.0f;
  transfer.Transfer(m_PerCharacterKerning, "m_PerCharacterKerning", 0x40000);
  transfer.Transfer(m_ConvertCase, "m_ConvertCase");
  transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial");
  // A dynamic font's glyphs are rendered anew each run: never stored, and
  // what older data holds is dropped.
  if (IsDynamic() && transfer.IsWriting())
  {
    dynamic_array<CharacterInfo> none(kMemFont);
    transfer.Transfer(none, "m_CharacterRects", kMetaPlainData);
  }
  else
  {
    transfer.Transfer(m_CharacterRects, "m_CharacterRects", kMetaPlainData);
    if (IsDynamic() && transfer.IsReading())
      m_CharacterRects.clear();
  }
  transfer.Transfer(m_Texture, "m_Texture", kMetaPlainData);
  transfer.Transfer(m_KerningValues, "m_KerningValues", kMetaPlainData);
  transfer.Transfer(m_GridFont, "m_GridFont", kMetaPlainData);
  transfer.Align();
  transfer.Transfer(m_FontData, "m_FontData", kMetaPlainData);
  transfer.Align();
  float storedSize = float(m_FontSize);
  transfer.Transfer(storedSize, "m_FontSize", kMetaPlainData);
  m_FontSize = FontSizeFromStored(storedSize);
  transfer.Transfer(m_Ascent, "m_Ascent", kMetaPlainData);
  transfer.Transfer(m_DefaultStyle, "m_DefaultStyle", kMetaPlainData);
  transfer.Transfer(m_FontNames, "m_FontNames", kMetaPlainData);
}
