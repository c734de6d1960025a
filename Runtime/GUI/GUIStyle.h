#pragma once
// GUIStyle: how one kind of immediate-mode control looks. The managed style
// keeps its settings in this native record and asks it to draw a control (a
// background per interaction state, then text and/or an image laid out in
// the padded content area), a text field's cursor, selection or input-method
// underline, and to measure content the same way it draws it: both go
// through the same font choice and the same cached text generators.
//
// Values come from scripts: a fixed size, padding or offset may be anything
// a float or int holds. Negative sizes give empty rectangles (nothing
// drawn), a negative wrap width breaks before every glyph, and nothing here
// loops over a script's number. Main thread only.

#include <cstdint>
#include "Runtime/GUI/UTF16String.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

class Font;
class Texture;
class TextMeshGenerator2;

struct RectOffset
{
  int32_t left = 0;
  int32_t right = 0;
  int32_t top = 0;
  int32_t bottom = 0;

  Rectf Add(const Rectf& r) const
  {
    return Rectf(r.x - float(left), r.y - float(top), r.width + float(left + right), r.height + float(top + bottom));
  }
  Rectf Remove(const Rectf& r) const
  {
    return Rectf(r.x + float(left), r.y + float(top), r.width - float(left + right), r.height - float(top + bottom));
  }
};

struct GUIStyleState
{
  // Texture2D instance id, 0 for none.
  int32_t background = 0;
  ColorRGBAf textColor{0.0f, 0.0f, 0.0f, 1.0f};

  bool HasBackground() const;
};

// Where the image goes relative to the text.
enum GUIImagePosition : int32_t
{
  kImageLeft = 0,
  kImageAbove = 1,
  kImageOnly = 2,
  kTextOnly = 3
};

// Where Draw puts the content: the text generator (none for no text), the
// text and image rectangles (zero when empty) and the block's size.
struct GUIContentLayout
{
  TextMeshGenerator2* generator = nullptr;
  Rectf textRect{0.0f, 0.0f, 0.0f, 0.0f};
  Rectf imageRect{0.0f, 0.0f, 0.0f, 0.0f};
  Vector2f total{0.0f, 0.0f};
};

struct GUIStyle
{
  // Text tab stops of every style, in pixels.
  static constexpr float kTabSize = 16.0f;

  GUIStyleState normal;
  GUIStyleState hover;
  GUIStyleState active;
  GUIStyleState focused;
  GUIStyleState onNormal;
  GUIStyleState onHover;
  GUIStyleState onActive;
  GUIStyleState onFocused;
  RectOffset border;
  RectOffset margin;
  RectOffset padding;
  RectOffset overflow;
  // Font instance id, 0 for the default font.
  int32_t font = 0;
  // 0..8: upper, middle, lower × left, centre, right.
  int32_t alignment = 0;
  bool wordWrap = false;
  // Non-zero clips the content to the content area.
  int32_t clipping = 0;
  int32_t imagePosition = kImageLeft;
  Vector2f contentOffset{0.0f, 0.0f};
  Vector2f clipOffset{0.0f, 0.0f};
  float fixedWidth = 0.0f;
  float fixedHeight = 0.0f;
  int32_t fontSize = 0;
  int32_t fontStyle = 0;

  // Drawing.
  const GUIStyleState& GetStyleState(bool isHover, bool isActive, bool on, bool hasKeyboardFocus) const;
  void Draw(const Rectf& position, const UTF16String& text, Texture* image, bool isHover, bool isActive, bool on,
            bool hasKeyboardFocus) const;
  void DrawWithTextSelection(const Rectf& position, const UTF16String& text, Texture* image, bool isHover,
                             bool isActive, bool on, bool hasKeyboardFocus, bool drawSelectionAsComposition,
                             int32_t firstSelected, int32_t lastSelected, const ColorRGBAf& cursorColor,
                             const ColorRGBAf& selectionColor) const;
  void DrawCursor(const Rectf& position, const UTF16String& text, Texture* image, int32_t index,
                  const ColorRGBAf& cursorColor) const;
  // The content's placement in the snapped control rect r with state s.
  GUIContentLayout LayoutContent(const Rectf& r, const UTF16String& text, Texture* image,
                                 const GUIStyleState& s) const;

  // Measurement.
  Vector2f CalcSize(const UTF16String& text, Texture* image) const;
  float CalcHeight(const UTF16String& text, Texture* image, float width) const;
  void CalcMinMaxWidth(const UTF16String& text, Texture* image, float& minWidth, float& maxWidth) const;
  float GetLineHeight() const;
  Vector2f GetCursorPixelPosition(const Rectf& position, const UTF16String& text, Texture* image,
                                  int32_t index) const;
  int32_t GetCursorStringIndex(const Rectf& position, const UTF16String& text, Texture* image,
                               const Vector2f& pixelPosition) const;

  // The style's font, else the default font, else the built-in one (null
  // when even that is missing, logged).
  Font* ResolveFont() const;
  // The laid-out text for rect as drawing sees it; null with the image only.
  TextMeshGenerator2* GetGenerator(const Rectf& rect, const UTF16String& text, Texture* image) const;
  Rectf ApplyFixedSize(const Rectf& rect) const;

private:
  void DrawBackground(const Rectf& r, const GUIStyleState& s) const;
  void DrawContent(const Rectf& r, const UTF16String& text, Texture* image, const GUIStyleState& s) const;
  // c is the content area, cut to the clip when the style clips.
  void DrawTextSelection(const Rectf& r, const Rectf& c, float lineHeight, const UTF16String& text, Texture* image,
                         int32_t first, int32_t last, const ColorRGBAf& cursorColor,
                         const ColorRGBAf& selectionColor) const;
  void DrawComposition(const Rectf& r, const Rectf& c, float lineHeight, const UTF16String& text, Texture* image,
                       int32_t first, int32_t last, const GUIStyleState& s) const;
  // The cursor positions of the lower and the higher selection end.
  void GetSelectionEnds(const Rectf& r, const UTF16String& text, Texture* image, int32_t first, int32_t last,
                        Vector2f& p1, Vector2f& p2) const;
};

// The process-wide default font: font's instance id, or the built-in font's
// for null (0 when it cannot be had).
void GUIStyleSetDefaultFont(Font* font);
int32_t GUIStyleGetDefaultFont();
