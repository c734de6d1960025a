#pragma once
// Text layout: a UTF-16 text, a font and the layout values become quads of
// four 20-byte vertices (position, texture coordinate) and six 16-bit indices
// per visible glyph, with the block's box. Lines break only at line feeds;
// spaces, tabs and line feeds write four vertices at the pen and no indices,
// so the caller's room of 4 vertices and 6 indices per code unit always holds
// the result. Text meshes and the GUI's text share it: both fill a
// TextLayoutSettings, cache the font's glyphs (CacheFont), then lay out.
//
// No index wraps: a text whose quads would pass what 16-bit indices reach is
// cut after the last glyph that fits, with one warning. Values the layout
// has no meaning for are neutral: an anchor outside 0..8 is the upper left
// corner, a tab width of 0 or less advances nothing, and clip modes other
// than 1 clip nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Font;

struct TextVertex
{
  Vector3f position;
  Vector2f uv;
};
static_assert(sizeof(TextVertex) == 20, "text vertices are position and one texture coordinate");

// Vertices one text lays out at most: the quads 16-bit indices (and a mesh
// of at most 65535 vertices) can hold.
inline constexpr int32_t kMaxTextVertices = 65532;

class TextLayoutSettings
{
public:
  enum ClipMode : uint32_t
  {
    kNoClip = 0,
    kClipToRect = 1
  };

  float offset = 0.0f;          // z of every vertex
  int16_t alignment = 0;        // 0 left, 1 centre, 2 right
  int16_t anchor = 0;           // 0..8: upper, middle, lower × left, centre, right
  uint32_t caseConversion = 0;  // 1 upper, 2 lower (ASCII letters)
  float characterSize = 1.0f;   // font units to output units
  float characterSpacing = 0.0f;
  float lineSpacing = 0.0f;     // factor on the font's line spacing
  float tabWidth = 0.0f;        // tab stop distance in output units
  bool pixelCorrect = false;
  int32_t fontSize = 0;         // 0: the font's own
  int32_t fontStyle = 0;
  uint32_t clipMode = kNoClip;
  Rectf clipRect;               // only its size is used
  std::u16string text;

  // Text that is not valid UTF-8 becomes empty.
  void SetText(std::string_view utf8);
  // Null selects the built-in font.
  void SetFont(Font* font);
  Font* GetFont() const;
  bool CacheFont() const;
  // The width of the line from start (trailing blanks not counted) and the
  // index after it.
  float GetLineWidth(size_t start, size_t& next) const;
  // Caches the font, then the block's box.
  AABB GetBounds() const;

private:
  int32_t m_Font = 0;
};

struct TextMeshResult
{
  int32_t vertexCount = 0;
  int32_t indexCount = 0;
  AABB bounds;
};

// Lays settings.text out into vertices and indices, which have room for 4
// and 6 per code unit (or kMaxTextVertices and 1.5 times that). Does not
// cache the font's glyphs.
TextMeshResult GenerateTextMesh(const TextLayoutSettings& settings, TextVertex* vertices, uint16_t* indices);

// The built-in font "Arial.ttf" from the built-in resources, looked up once
// and kept. Until a resources file provides it, a dynamic font named "Arial"
// over the installed faces stands in.
Font* GetBuiltinFont();
// Destroys the stand-in font (class clean-up).
void ReleaseBuiltinFont();
