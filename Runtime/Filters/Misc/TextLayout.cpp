/*
 * Turns a text and its layout values into glyph quads in two passes. MeasureBlock first runs
 * GetLineWidth over the lines to size the block and place its origin by the anchor;
 * GenerateTextMesh then walks the characters with a pen from that origin, aligning each line
 * inside the block. Both passes ask the font for widths, so its glyphs should be cached
 * beforehand. Fonts are held by instance ID and looked up on use, with a shared built-in font as
 * the fallback.
 */
#include "Runtime/Filters/Misc/TextLayout.h"

#include <cmath>
#include <limits>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/UTF8.h"

namespace
{
constexpr char16_t kTab = 9;
constexpr char16_t kLineFeed = 10;
constexpr char16_t kSpace = 32;
constexpr int32_t kBuiltinFontSize = 16;

// The font GetBuiltinFont last settled on, or 0. An ID instead of a pointer lets a lookup notice
// that the font has been destroyed.
int32_t& BuiltinFontID()
{
  static int32_t id = 0;
  return id;
}

// Kept apart from the built-in ID because only the font made here is destroyed by
// ReleaseBuiltinFont.
int32_t& StandInFontID()
{
  static int32_t id = 0;
  return id;
}

Font* MakeStandInFont()
{
  Font* font = static_cast<Font*>(CreateObjectOfClass(Font::kClassID, 0, kMemFont, kCreateObjectDefault));
  if (font == nullptr)
    return nullptr;
  font->Reset();
  font->SetName("Arial");
  font->SetHideFlags(kHideAndDontSave);
  Font::Settings settings = font->GetSettings();
  settings.convertCase = Font::kDynamicConvertCase;
  settings.gridFont = false;
  settings.fontSize = kBuiltinFontSize;
  font->SetSettings(settings);
  // Arial where it is installed, else a look-alike the machine has.
  font->SetFontNames({"Arial", "Liberation Sans", "DejaVu Sans"});
  float ascent = 0.0f;
  float lineHeight = 0.0f;
  // The metrics come from the face, so the names must be set first. If no face answers, the ascent
  // and line spacing from Reset stay.
  if (font->GetDynamicFaceMetrics(kBuiltinFontSize, ascent, lineHeight))
  {
    settings.ascent = ascent;
    settings.lineSpacing = lineHeight;
    font->SetSettings(settings);
  }
  StandInFontID() = font->GetInstanceID();
  return font;
}

char16_t ConvertCase(char16_t unit, uint32_t conversion)
{
  if (conversion == 1 && unit >= u'a' && unit <= u'z')
    return char16_t(unit - (u'a' - u'A'));
  if (conversion == 2 && unit >= u'A' && unit <= u'Z')
    return char16_t(unit + (u'a' - u'A'));
  return unit;
}

// Halves go up for either sign: 2.5 gives 3 and -2.5 gives -2, so steps of one unit stay even
// across zero.
float Round(float value)
{
  return std::floor(value + 0.5f);
}

// The anchor's origin as fractions of the block: x0 = -BW × fx, y0 = BH × fy.
void AnchorFractions(int16_t anchor, float& fx, float& fy)
{
  // The remainder is the column and the quotient the row: anchor 5 gives column 2 and row 1, so fx
  // = 1 and fy = 0.5. A block 10 wide and 4 high then starts at (-10, 2).
  const int16_t a = anchor >= 0 && anchor <= 8 ? anchor : 0;
  fx = float(a % 3) * 0.5f;
  fy = float(a / 3) * 0.5f;
}

struct Block
{
  float width = 0.0f;
  float height = 0.0f;
  float lineHeight = 0.0f;
  float x0 = 0.0f;
  float y0 = 0.0f;
};

Block MeasureBlock(const TextLayoutSettings& settings, const Font& font)
{
  Block block;
  size_t lines = 0;
  // The call reads start by value and writes the next line's start into it, always at least one
  // further, so the loop ends. A final line feed adds no line: "a" plus a line feed counts one,
  // and an empty text counts none.
  for (size_t start = 0; start < settings.text.size(); ++lines)
    block.width = std::max(block.width, settings.GetLineWidth(start, start));
  block.lineHeight = font.GetLineSpacing(settings.fontSize) * settings.lineSpacing * settings.characterSize;
  block.height = block.lineHeight * float(lines);
  float fx = 0.0f;
  float fy = 0.0f;
  AnchorFractions(settings.anchor, fx, fy);
  block.x0 = -block.width * fx;
  block.y0 = block.height * fy;
  // The table's origins are exact: 0 and a whole or half block.
  if (fx == 0.0f)
    block.x0 = 0.0f;
  return block;
}

// The block hangs down from y0 and is flat in z. With its origin at (0, 0), a 10 × 4 block has
// centre (5, -2) and extent (5, 2).
AABB BlockBox(const Block& block, float z)
{
  const Vector3f low(block.x0, block.y0 - block.height, z);
  const Vector3f high(block.x0 + block.width, block.y0, z);
  return AABB((low + high) * 0.5f, (high - low) * 0.5f);
}
}

void TextLayoutSettings::SetText(std::string_view utf8)
{
  // A text cut inside a sequence is not valid either.
  if (!IsWellFormedUtf8Text(utf8) || !Utf8ToUtf16String(utf8, text))
    text.clear();
}

void TextLayoutSettings::SetFont(Font* font)
{
  m_Font = font != nullptr ? font->GetInstanceID() : 0;
}

Font* TextLayoutSettings::GetFont() const
{
  if (Font* font = dynamic_instanceID_cast<Font*>(m_Font))
    return font;
  return GetBuiltinFont();
}

bool TextLayoutSettings::CacheFont() const
{
  Font* font = GetFont();
  // Having no font counts as success, as there is nothing to cache.
  return font == nullptr || font->CacheFontForText(text.data(), int32_t(std::min<size_t>(text.size(), INT32_MAX)),
                                                   fontSize, fontStyle);
}

// Spaces are gathered in blank and join the width only when a visible character follows, which
// leaves trailing ones out. With characterSize 2, letters 5 wide and spaces 3 wide, "a b " gives
// 10, then (3 + 5) × 2 more: 26.
float TextLayoutSettings::GetLineWidth(size_t start, size_t& next) const
{
  const Font* font = GetFont();
  if (font == nullptr || start >= text.size() || text[start] == kLineFeed)
  {
    // An empty line still moves on by one, past its line feed, so callers looping over lines make
    // progress.
    next = start + 1;
    return 0.0f;
  }
  float width = 0.0f;
  float blank = 0.0f;
  size_t i = start;
  for (; i < text.size() && text[i] != kLineFeed; ++i)
  {
    const char16_t unit = text[i];
    if (unit == kTab)
    {
      if (tabWidth > 0.0f)
        blank += tabWidth * (std::floor((width + blank) / tabWidth) + 1.0f);
    }
    else if (unit == kSpace)
      blank += font->GetCharacterWidth(kSpace, fontSize, fontStyle);
    else
    {
      width += (blank + font->GetCharacterWidth(unit, fontSize, fontStyle)) * characterSize;
      blank = 0.0f;
    }
  }
  // For a last line without a line feed this is one more than the text's size, so callers must
  // compare with <, not test for equality.
  next = i + 1;
  return width;
}

AABB TextLayoutSettings::GetBounds() const
{
  CacheFont();
  const Font* font = GetFont();
  if (font == nullptr)
    return AABB();
  return BlockBox(MeasureBlock(*this, *font), offset);
}

TextMeshResult GenerateTextMesh(const TextLayoutSettings& s, TextVertex* vertices, uint16_t* indices)
{
  TextMeshResult result;
  const Font* font = s.GetFont();
  if (font == nullptr)
    return result;
  const Block block = MeasureBlock(s, *font);
  const float z = s.offset;
  result.bounds = BlockBox(block, z);

  const bool pixelCorrect = s.pixelCorrect && !font->IsGridFont();
  // Infinite limits make both clip tests below false, so the loop needs no separate case for
  // unclipped text.
  const float infinity = std::numeric_limits<float>::infinity();
  const bool clip = s.clipMode == TextLayoutSettings::kClipToRect;
  const float clipX = clip ? s.clipRect.width + block.x0 + 1.0f : infinity;
  const float clipY = clip ? s.clipRect.height + block.y0 + 1.0f : infinity;
  const auto place = [pixelCorrect](float value) { return pixelCorrect ? Round(value) : value; };

  int32_t vertexCount = 0;
  int32_t indexCount = 0;
  // Four vertices on one spot draw nothing but keep the count at four per code unit: unit m starts
  // at vertex 4m as long as no earlier glyph was clipped.
  const auto pen = [&](float x, float y) {
    for (int32_t k = 0; k < 4; ++k)
      vertices[vertexCount + k] = TextVertex{Vector3f(place(x), place(y), z), Vector2f(0.0f, 0.0f)};
    vertexCount += 4;
  };

  float x = block.x0;
  float y = block.y0;
  bool lineStart = true;
  const size_t length = s.text.size();
  for (size_t m = 0; m < length; ++m)
  {
    // Tested before anything is written. 65532 vertices are 16383 quads, whose highest index,
    // 65531, still fits in 16 bits.
    if (vertexCount + 4 > kMaxTextVertices)
    {
      WarningString(FormatString("Text of %zu characters is cut after %zu of them: one text mesh holds at most "
                                 "%d vertices",
                                 length, m, kMaxTextVertices)
                      .c_str());
      break;
    }
    const char16_t unit = s.text[m];
    const char16_t c = ConvertCase(unit, s.caseConversion);
    // Runs once per line, at its first unit, while x is still the block's left edge. In a block 20
    // wide, a line of 12 moves right by 4 when centred and by 8 when right-aligned.
    if (lineStart)
    {
      size_t next = 0;
      const float lineWidth = s.GetLineWidth(m, next);
      if (s.alignment == 1)
        x += (block.width - lineWidth) * 0.5f;
      else if (s.alignment == 2)
        x += block.width - lineWidth;
      lineStart = false;
    }
    // A space's vertices stand where the pen was before the advance; those of a tab or line feed
    // stand where it lands.
    if (c == kSpace)
    {
      pen(x, y);
      x += font->GetCharacterWidth(kSpace, s.fontSize, s.fontStyle) * s.characterSize;
      continue;
    }
    if (c == kTab)
    {
      // Stops are counted from the block's left edge, and a pen already on one moves to the next:
      // with a tab width of 10, both 10 and 13 go to 20. The guard also prevents a division by
      // zero.
      if (s.tabWidth > 0.0f)
        x = block.x0 + (std::floor((x - block.x0) / s.tabWidth) + 1.0f) * s.tabWidth;
      pen(x, y);
      continue;
    }
    if (c == kLineFeed)
    {
      x = block.x0;
      y -= block.lineHeight;
      pen(x, y);
      lineStart = true;
      if (y - block.lineHeight < block.lineHeight - clipY)
        break;
      continue;
    }

    Rectf vert;
    Rectf uv;
    bool flipped = false;
    font->GetCharacterRenderInfo(c, s.fontSize, s.fontStyle, vert, uv, flipped);
    vert.x *= s.characterSize;
    vert.y *= s.characterSize;
    vert.width *= s.characterSize;
    vert.height *= s.characterSize;
    float kerning = 0.0f;
    // Kerning moves the pen itself, so it shifts this glyph and the rest of the line, and it
    // counts in the clip test that follows.
    if (m >= 1 && font->FindPairKerning(s.text[m - 1], unit, kerning))
      x += kerning * s.characterSize;
    // A clipped glyph writes nothing and does not advance the pen. The loop goes on because a
    // later line feed brings the pen back to the left edge.
    if (x > clipX)
      continue;

    const int32_t k = vertexCount;
    const float left = x + vert.x;
    const float right = left + vert.width;
    const float top = y + vert.y;
    const float bottom = top + vert.height;
    const float u0 = uv.x;
    const float u1 = uv.x + uv.width;
    const float v0 = uv.y;
    const float v1 = uv.y + uv.height;
    // A flipped glyph lies transposed in the texture: corners 0 and 2 trade coordinates while 1
    // and 3 keep theirs.
    vertices[k + 0] = TextVertex{Vector3f(place(left), place(top), z), flipped ? Vector2f(u1, v0) : Vector2f(u0, v1)};
    vertices[k + 1] = TextVertex{Vector3f(place(right), place(top), z), Vector2f(u1, v1)};
    vertices[k + 2] = TextVertex{Vector3f(place(right), place(bottom), z), flipped ? Vector2f(u0, v1) : Vector2f(u1, v0)};
    vertices[k + 3] = TextVertex{Vector3f(place(left), place(bottom), z), Vector2f(u0, v0)};
    const uint16_t base = uint16_t(k);
    // Two triangles sharing the edge between corners 0 and 2; for k = 8 the indices are 9, 10, 8
    // and 10, 11, 8.
    const uint16_t quad[6] = {uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2), uint16_t(base + 3), base};
    std::copy(quad, quad + 6, indices + indexCount);
    vertexCount += 4;
    indexCount += 6;
    x += (font->GetCharacterWidth(c, s.fontSize, s.fontStyle) + s.characterSpacing) * s.characterSize;
    // Rounding the pen after each advance keeps fractions of a unit from adding up along the line.
    if (pixelCorrect)
      x = Round(x);
  }
  result.vertexCount = vertexCount;
  result.indexCount = indexCount;
  return result;
}

Font* GetBuiltinFont()
{
  if (Font* font = dynamic_instanceID_cast<Font*>(BuiltinFontID()))
    return font;
  BuiltinFontID() = 0;
  Font* font = nullptr;
  const PrimitiveHooks& hooks = GetPrimitiveHooks();
  if (hooks.getBuiltinResource != nullptr)
  {
    Object* resource = hooks.getBuiltinResource(Font::kClassID, "Arial.ttf");
    if (resource != nullptr && resource->IsDerivedFrom(Font::kClassID))
      font = static_cast<Font*>(resource);
  }
  if (font == nullptr)
    font = dynamic_instanceID_cast<Font*>(StandInFontID());
  if (font == nullptr)
    font = MakeStandInFont();
  BuiltinFontID() = font != nullptr ? font->GetInstanceID() : 0;
  return font;
}

void ReleaseBuiltinFont()
{
  if (Font* standIn = dynamic_instanceID_cast<Font*>(StandInFontID()))
    DeleteObject(standIn);
  StandInFontID() = 0;
  BuiltinFontID() = 0;
}
