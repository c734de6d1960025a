#pragma once
// The GUI's laid-out texts. A generator lays one text out into a hidden mesh
// (one quad per glyph, y growing downward), breaking lines at line feeds and,
// with a wrap width, at word boundaries, and keeps the pen position before
// every character so text fields can place a cursor and map a click back to
// a character. OnGUI asks for the same text every event, so generators are
// cached by their full input and dropped when no frame used them for more
// than five frames, after a level load, and whenever a dynamic font empties
// its glyph texture (the quads name places in it).
//
// Texts longer than 16382 code units are laid out up to there: every vertex
// number of the mesh fits 16 bits. A font whose line spacing is 0 or not
// finite stacks every line on the first (warned once per generator), and a
// tab size of 0 or less (or not finite) moves the pen nowhere, so no layout
// divides by zero. Main thread only.

#include <cstdint>
#include <memory>
#include "Runtime/GUI/UTF16String.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/dynamic_array.h"

class ChannelAssigns;
class Font;
class Mesh;

class TextMeshGenerator2
{
public:
  // Alignment that matches a cached generator of any alignment.
  static constexpr int32_t kAnyAlignment = 9;
  // Code units one text lays out at most (4 vertices each and 4 more).
  static constexpr int32_t kMaxLaidOutUnits = 16382;

  // The laid-out text for this input, made on first use; font null is the
  // built-in font. Size and style overrides apply to dynamic fonts only.
  static TextMeshGenerator2& Get(const UTF16String& text, Font* font, int32_t alignment, float wrapWidth,
                                 float tabSize, int32_t fontSize, int32_t fontStyle);
  static void GarbageCollect();
  static void Flush();
  static size_t GetCachedCount();
  // Fills the player loop's and level loading's entries and the fonts' reset hook.
  static void InstallHooks();
  static void RemoveHooks();

  // Where the text's origin goes inside rect, by alignment.
  Vector2f GetTextOffset(const Rectf& rect) const;
  // The pen before character index (clamped to 0 .. length) inside rect.
  Vector2f GetCursorPosition(const Rectf& rect, int32_t index) const;
  // The character boundary a point inside rect is nearest to, line first.
  int32_t GetCursorIndex(const Rectf& rect, const Vector2f& point) const;
  // Draws the text's quads on the current pass and keeps the generator alive.
  void RenderRaw(const ChannelAssigns& channels);
  // The font the text was laid out with (the built-in one when that is gone).
  Font* GetFont() const;

  Mesh* GetMesh() const { return m_Mesh; }
  const Rectf& GetBounds() const { return m_Bounds; }
  const dynamic_array<Vector2f>& GetCursorPositions() const { return m_CursorPositions; }
  const UTF16String& GetText() const { return m_Text; }
  int32_t GetAlignment() const { return m_Alignment; }
  float GetWrapWidth() const { return m_WrapWidth; }
  int32_t GetLastUsedFrame() const { return m_LastUsedFrame; }

  TextMeshGenerator2();
  ~TextMeshGenerator2();
  TextMeshGenerator2(const TextMeshGenerator2&) = delete;
  TextMeshGenerator2& operator=(const TextMeshGenerator2&) = delete;

private:
  void Generate();

  float m_WrapWidth = 0.0f;
  int32_t m_Alignment = 0;
  float m_TabSize = 0.0f;
  int32_t m_Font = 0;
  int32_t m_FontSize = 0;
  int32_t m_FontStyle = 0;
  Rectf m_Bounds;
  UTF16String m_Text;
  Mesh* m_Mesh = nullptr;
  dynamic_array<Vector2f> m_CursorPositions;
  int32_t m_LastUsedFrame = 0;
  // Order of making: of several matches a request gets the oldest.
  uint64_t m_Serial = 0;
};

// The built-in font "Arial.ttf" of the built-in resources, fetched on first
// need and kept; null (logged once) when the resources lack it.
Font* GetBuiltinGUIFont();
