#pragma once
// The GUI's cache of laid-out texts: OnGUI asks for the same text every
// event, so each laid-out text is kept by its full input and dropped when no
// frame used it for more than five frames, after a level load, and whenever a
// dynamic font empties its glyph texture (the quads name places in it).
// Main thread only.

#include <cstdint>
#include <string>
#include "Runtime/Filters/Misc/TextLayout.h"
#include "Runtime/Utilities/dynamic_array.h"

class Font;

class TextMeshGenerator2
{
public:
  // The laid-out text for this input, made on first use; font null is the
  // built-in font.
  static TextMeshGenerator2& Get(const std::u16string& text, Font* font, int32_t alignment, float tabSize,
                                 int32_t fontSize, int32_t fontStyle);
  static void GarbageCollect();
  static void Flush();
  static size_t GetCachedCount();
  // Fills the player loop's and level loading's entries and the fonts' reset hook.
  static void InstallHooks();
  static void RemoveHooks();

  const dynamic_array<TextVertex>& GetVertices() const { return m_Vertices; }
  const dynamic_array<uint16_t>& GetIndices() const { return m_Indices; }
  const AABB& GetBounds() const { return m_Bounds; }

  TextMeshGenerator2();

private:
  std::u16string m_Text;
  int32_t m_Font = 0;
  int32_t m_Alignment = 0;
  float m_TabSize = 0.0f;
  int32_t m_FontSize = 0;
  int32_t m_FontStyle = 0;
  int32_t m_LastUsedFrame = 0;
  dynamic_array<TextVertex> m_Vertices;
  dynamic_array<uint16_t> m_Indices;
  AABB m_Bounds;
};
