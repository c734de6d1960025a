/*
 * Turns a style record plus a control's rectangle, text, image and interaction flags into draw
 * calls. A draw first settles the rectangle (fixed size, then whole pixels), picks one state,
 * paints its background and then the content, so later layers cover earlier ones. LayoutContent
 * places text and image without drawing, and DrawContent paints what it returns. In
 * DrawWithTextSelection the selection marks go between background and text. Tints and the enabled
 * flag are read from the shared drawing state at draw time; the clip rectangle is shared too, so
 * code that narrows it puts the old one back.
 */
#include "Runtime/GUI/GUIStyle.h"

#include <algorithm>
#include <cmath>
#include "External/glazekit/Library/FastPropertyName.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIClipRect.h"
#include "Runtime/GUI/GUIDeviceMatrices.h"
#include "Runtime/GUI/GUIState.h"
#include "Runtime/GUI/GUITexturedQuads.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Kept as an instance id, not a pointer, so ResolveFont looks the font up on each use and can fall
// back when the lookup fails. 0 means no default is set.
int32_t gGUIStyleDefaultFont = 0;

float SnapStylePixel(float v)
{
  // Halves go up on both sides of zero (2.5 gives 3, -2.5 gives -2), where std::round would move
  // them away from zero and make spacing uneven around the origin.
  return std::floor(v + 0.5f);
}

ColorRGBA32 StyleColor32(const ColorRGBAf& color)
{
  return ColorRGBA32(color);
}

// The GUI clip material draws backgrounds, images, cursors and selections.
void DrawStyleTexture(const ColorRGBAf& color, const Rectf& rect, Texture* texture, int32_t l, int32_t r, int32_t t,
                      int32_t b)
{
  DrawGUITexture(rect, texture, l, r, t, b, StyleColor32(color), GetGUIBlendMaterial());
}

void DrawStyleWhiteRect(const Rectf& rect, const ColorRGBAf& color)
{
  // A white texture multiplied by the tint gives a solid rectangle, so cursors and selections
  // share the path and material of images.
  DrawStyleTexture(color, rect, GetBuiltinWhiteTexture(), 0, 0, 0, 0);
}

// Cut to another rect, negative sizes made 0.
Rectf IntersectStyleRects(const Rectf& a, const Rectf& b)
{
  // Rectangles that don't meet give a zero size, not a negative one: spans 0..10 and 20..30 give
  // left 20, right 10, and so width 0 at x 20.
  const float left = std::max(a.x, b.x);
  const float top = std::max(a.y, b.y);
  const float right = std::min(a.x + a.width, b.x + b.width);
  const float bottom = std::min(a.y + a.height, b.y + b.height);
  return Rectf(left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f));
}

Vector2f AlignmentFactors(int32_t alignment)
{
  // Scripts can store any number here; values outside the nine anchors fall back to upper left.
  // Inside, the column is the remainder and the row the quotient: 5 gives column 2 and row 1, so
  // factors 1.0 and 0.5, which is middle right.
  if (alignment < 0 || alignment > 8)
    return Vector2f(0.0f, 0.0f);
  return Vector2f(float(alignment % 3) * 0.5f, float(alignment / 3) * 0.5f);
}

// With clipping, cursors and selections are cut to the content area (cut
// first, then moved by the offsets) for the scope's life.
class StyleSelectionClip
{
public:
  // Takes c by reference because the caller goes on using the cut and moved rectangle to place
  // selection lines. Without clipping, c stays the whole content area and the global clip is not
  // touched.
  StyleSelectionClip(const GUIStyle& style, Rectf& c) : m_Clipped(style.clipping != 0)
  {
    if (!m_Clipped)
      return;
    // Stored by value before SetGUIClipRect below changes the current clip; the destructor needs
    // the old rectangle.
    m_Saved = GetCurrentGUIClipRect();
    c = IntersectStyleRects(c, m_Saved);
    c.x += style.clipOffset.x + style.contentOffset.x;
    c.y += style.clipOffset.y + style.contentOffset.y;
    SetGUIClipRect(c);
  }
  ~StyleSelectionClip()
  {
    if (m_Clipped)
      SetGUIClipRect(m_Saved);
  }
  StyleSelectionClip(const StyleSelectionClip&) = delete;
  StyleSelectionClip& operator=(const StyleSelectionClip&) = delete;

private:
  bool m_Clipped;
  Rectf m_Saved;
};

void DrawStyleText(const Rectf& rect, TextMeshGenerator2& generator, Font* font, const ColorRGBAf& color)
{
  Material* material = GetGUITextMaterial();
  if (material == nullptr || !IsGfxDevice())
    return;
  static const FastPropertyName kColor("_Color");
  static const FastPropertyName kMainTex("_MainTex");
  material->SetColor(kColor, color);
  Texture* texture = nullptr;
  if (font != nullptr)
  {
    // The font's own texture comes first, then the main texture of its material. If neither
    // resolves, null is still set below, so the texture of an earlier text does not stay on the
    // material.
    texture = dynamic_instanceID_cast<Texture*>(font->GetTexture().GetInstanceID());
    if (texture == nullptr)
      if (Material* fontMaterial = dynamic_instanceID_cast<Material*>(font->GetMaterial().GetInstanceID()))
        texture = fontMaterial->GetTexture(kMainTex);
  }
  material->SetTexture(kMainTex, texture);

  GfxDevice& device = GetGfxDevice();
  const GUIDeviceMatrices saved(device);
  const Vector2f offset = generator.GetTextOffset(rect);
  // The scale must come from the font the generator was laid out with, since its glyph positions
  // are in that font's grid. A pixel scale of 2 gives k = 0.5; a missing font, zero, infinity or
  // NaN gives 1, which keeps the matrix finite.
  const Font* laidOutWith = generator.GetFont();
  const float pixelScale = laidOutWith != nullptr ? laidOutWith->GetGridFontPixelScale() : 1.0f;
  const float k = pixelScale != 0.0f && std::isfinite(pixelScale) ? 1.0f / pixelScale : 1.0f;
  Matrix4x4f view;
  view.SetTranslate(Vector3f(offset.x, offset.y, 0.0f));
  Matrix4x4f scale;
  scale.SetScale(Vector3f(k, k, 1.0f));
  view *= scale;
  device.SetViewMatrix(view.GetPtr());
  const int32_t passes = material->GetPassCount();
  // A pass for which SetPass returns null has no channels to feed and is skipped; the remaining
  // passes still draw.
  for (int32_t pass = 0; pass < passes; ++pass)
    if (const ChannelAssigns* channels = material->SetPass(pass))
      generator.RenderRaw(*channels);
}
}

bool GUIStyleState::HasBackground() const
{
  // An id whose texture no longer resolves counts as no background, so GetStyleState moves on to
  // another state instead of picking one that would draw nothing.
  return background != 0 && dynamic_instanceID_cast<Texture*>(background) != nullptr;
}

void GUIStyleSetDefaultFont(Font* font)
{
  if (font == nullptr)
    font = GetBuiltinGUIFont();
  gGUIStyleDefaultFont = font != nullptr ? font->GetInstanceID() : 0;
}

int32_t GUIStyleGetDefaultFont()
{
  return gGUIStyleDefaultFont;
}

Font* GUIStyle::ResolveFont() const
{
  if (Font* own = dynamic_instanceID_cast<Font*>(font))
    return own;
  if (Font* fallback = dynamic_instanceID_cast<Font*>(gGUIStyleDefaultFont))
    return fallback;
  Font* builtin = GetBuiltinGUIFont();
  // Logs once per spell of failure: the flag is cleared again as soon as the built-in font can be
  // had, so a later loss is reported anew, but a missing font does not log on every draw.
  static bool reported = false;
  if (builtin == nullptr && !reported)
    ErrorString("Couldn't load default font or font material!");
  reported = builtin == nullptr;
  return builtin;
}

Rectf GUIStyle::ApplyFixedSize(const Rectf& rect) const
{
  Rectf r = rect;
  // Exactly 0 means not fixed; a negative size does replace the width or height. The position
  // stays, so the control grows or shrinks from its upper left corner.
  if (fixedWidth != 0.0f)
    r.width = fixedWidth;
  if (fixedHeight != 0.0f)
    r.height = fixedHeight;
  return r;
}

TextMeshGenerator2* GUIStyle::GetGenerator(const Rectf& rect, const UTF16String& text, Texture* image) const
{
  Font* resolved = ResolveFont();
  // Without wrapping the rectangle plays no part in the layout, so the same text can share a
  // generator wherever it is drawn.
  if (!wordWrap)
    return &TextMeshGenerator2::Get(text, resolved, alignment, 0.0f, kTabSize, fontSize, fontStyle);
  const Rectf c = padding.Remove(rect);
  if (imagePosition == kImageOnly)
    return nullptr;
  float wrapWidth = c.width;
  if (imagePosition == kImageLeft && image != nullptr && image->GetDataWidth() > 0 && image->GetDataHeight() > 0)
  {
    const float w = float(image->GetDataWidth());
    const float h = float(image->GetDataHeight());
    // The image is scaled down to fit but never enlarged, and the text wraps in what is left. A 64
    // by 32 image in a 100 by 20 area gives min(1.56, 0.625) = 0.625, so it takes 40 pixels and
    // the wrap width is 60. The size checks above keep the divisions from meeting zero.
    const float s = std::clamp(std::min(c.width / w, c.height / h), 0.0f, 1.0f);
    wrapWidth = c.width - std::floor(w * s + 0.5f);
  }
  const bool ownFont = dynamic_instanceID_cast<Font*>(font) != nullptr;
  return &TextMeshGenerator2::Get(text, resolved, alignment, wrapWidth, kTabSize, ownFont ? fontSize : 0,
                                  ownFont ? fontStyle : 0);
}

// Later tests override earlier ones: hover, then focus, then active, then disabled. A state
// without a background is passed over even if its text colour is set; only normal can be returned
// without one. The result refers to a member of this style and lives as long as it does.
const GUIStyleState& GUIStyle::GetStyleState(bool isHover, bool isActive, bool on, bool hasKeyboardFocus) const
{
  const GUIStyleState& h = on ? onHover : hover;
  const GUIStyleState& a = on ? onActive : active;
  const GUIStyleState& f = on ? onFocused : focused;
  const bool enabled = GetGUIDrawingState().enabled;
  const GUIStyleState* s = nullptr;
  if (isHover && h.HasBackground())
    s = &h;
  // Focus beats hover. A style with no focused background borrows the hover look, even when the
  // mouse is elsewhere.
  if (hasKeyboardFocus)
  {
    if (f.HasBackground())
      s = &f;
    else if (h.HasBackground())
      s = &h;
  }
  // Needs both flags, so a pressed control loses its active look once the mouse is dragged off it.
  if (isActive && isHover && a.HasBackground())
    s = &a;
  if (!enabled)
    s = &normal;
  // A switched-on control with no usable on-state shows onNormal, and the line below falls back to
  // normal if that has no background either. Hovering with no onHover background leaves s null
  // here and so ends at onNormal.
  if (on && (s == nullptr || !s->HasBackground() || !enabled))
    s = &onNormal;
  return s != nullptr && s->HasBackground() ? *s : normal;
}

void GUIStyle::Draw(const Rectf& position, const UTF16String& text, Texture* image, bool isHover, bool isActive,
                    bool on, bool hasKeyboardFocus) const
{
  const Rectf fixed = ApplyFixedSize(position);
  // Edges are snapped, not sizes, so controls sharing an edge meet without a gap or overlap. With
  // x 10.4 and width 20.3 the edges are 10 and 31, and the width becomes 21.
  const float left = SnapStylePixel(fixed.x);
  const float top = SnapStylePixel(fixed.y);
  const float right = SnapStylePixel(fixed.x + fixed.width);
  const float bottom = SnapStylePixel(fixed.y + fixed.height);
  const Rectf r(left, top, right - left, bottom - top);
  const GUIStyleState& s = GetStyleState(isHover, isActive, on, hasKeyboardFocus);
  DrawBackground(r, s);
  DrawContent(r, text, image, s);
}

void GUIStyle::DrawBackground(const Rectf& r, const GUIStyleState& s) const
{
  Texture* background = dynamic_instanceID_cast<Texture*>(s.background);
  if (s.background == 0 || background == nullptr)
    return;
  const GUIDrawingState& state = GetGUIDrawingState();
  ColorRGBAf color = state.color * state.backgroundColor;
  if (!state.enabled)
    color.a *= 0.5f;
  // Overflow enlarges just the painted background; the content is laid out from r without it.
  DrawStyleTexture(color, overflow.Add(r), background, border.left, border.right, border.top, border.bottom);
}

// Works out sizes first, then the position of the whole block, then each part inside it. Take a
// 100 by 20 content area, 40 by 16 text and a 64 by 32 image on the left: the image scales by
// min(60/64, 20/32) = 0.625 to 40 by 20, the block is 80 by 20, and centred it starts 10 pixels
// in.
GUIContentLayout GUIStyle::LayoutContent(const Rectf& r, const UTF16String& text, Texture* image,
                                         const GUIStyleState&) const
{
  GUIContentLayout layout;
  const Rectf c = padding.Remove(r);
  Vector2f textSize(0.0f, 0.0f);
  if (imagePosition != kImageOnly && text.GetLength() > 0)
  {
    layout.generator = GetGenerator(r, text, image);
    if (layout.generator != nullptr)
      textSize = Vector2f(layout.generator->GetBounds().width, layout.generator->GetBounds().height);
  }
  Vector2f imageSize(0.0f, 0.0f);
  if (image != nullptr && imagePosition != kTextOnly)
    imageSize = Vector2f(float(image->GetDataWidth()), float(image->GetDataHeight()));
  const auto scaleImage = [&imageSize](float s) {
    imageSize = Vector2f(std::floor(imageSize.x * s + 0.5f), std::floor(imageSize.y * s + 0.5f));
  };
  // A zero image height divides to infinity or NaN; std::min keeps the
  // other ratio then, and clamping brings either back into 0..1.
  const auto ratio = [](float room, float size) { return size > 0.0f ? room / size : 1.0f; };
  Vector2f& total = layout.total;
  switch (imagePosition)
  {
    case kImageLeft:
      if (imageSize.x > 0.0f)
        scaleImage(std::clamp(std::min(ratio(c.width - textSize.x, imageSize.x), ratio(c.height, imageSize.y)), 0.0f,
                              1.0f));
      total = Vector2f(textSize.x + imageSize.x, std::max(imageSize.y, textSize.y));
      break;
    case kImageAbove:
      if (imageSize.x > 0.0f)
        scaleImage(std::clamp(std::min(ratio(c.width, imageSize.x), ratio(c.height - textSize.y, imageSize.y)), 0.0f,
                              1.0f));
      total = Vector2f(std::max(imageSize.x, textSize.x), textSize.y + imageSize.y);
      break;
    case kImageOnly:
      if (imageSize.x > 0.0f)
        scaleImage(std::min({ratio(c.width, imageSize.x), ratio(c.height, imageSize.y), 1.0f}));
      total = imageSize;
      break;
    // Covers text only and also numbers outside the enum. For the latter the second switch sets no
    // rectangle, so DrawContent paints nothing.
    default: total = textSize; break;
  }
  const Vector2f factors = AlignmentFactors(alignment);
  // Content larger than its area makes the difference negative: centred content then sticks out
  // equally on both sides, right-aligned content on the left. The offset is added after the
  // alignment factor, so it counts in full, and the sum is rounded to a whole pixel.
  const float px = std::floor((c.width - total.x) * factors.x + c.x + contentOffset.x + 0.5f);
  const float py = std::floor((c.height - total.y) * factors.y + c.y + contentOffset.y + 0.5f);
  // Centres the narrower part within the block, not within the content area; the block itself has
  // already been aligned by px.
  const auto centredX = [&](float width) { return std::floor((total.x - width) * 0.5f + px + 0.5f); };
  switch (imagePosition)
  {
    case kImageLeft:
      if (imageSize.x > 0.0f)
        layout.imageRect = Rectf(px, py + (total.y - imageSize.y) * 0.5f, imageSize.x, imageSize.y);
      if (textSize.x > 0.0f)
        layout.textRect = Rectf(imageSize.x > 0.0f ? px + imageSize.x + 1.0f : px, py + (total.y - textSize.y) * 0.5f,
                                textSize.x, textSize.y);
      break;
    case kImageAbove:
      layout.imageRect = Rectf(centredX(imageSize.x), py, imageSize.x, imageSize.y);
      layout.textRect = Rectf(centredX(textSize.x), py + imageSize.y, textSize.x, textSize.y);
      break;
    case kImageOnly: layout.imageRect = Rectf(centredX(imageSize.x), py, imageSize.x, imageSize.y); break;
    case kTextOnly: layout.textRect = Rectf(px, py, textSize.x, textSize.y); break;
    default: break;
  }
  return layout;
}

void GUIStyle::DrawContent(const Rectf& r, const UTF16String& text, Texture* image, const GUIStyleState& s) const
{
  const GUIContentLayout layout = LayoutContent(r, text, image, s);
  const GUIDrawingState& state = GetGUIDrawingState();
  ColorRGBAf textColor = s.textColor * state.color * state.contentColor;
  // Unlike text, an image takes no colour from the style state, just the two shared tints.
  ColorRGBAf imageColor = state.color * state.contentColor;
  if (!state.enabled)
  {
    textColor.a *= 0.5f;
    imageColor.a *= 0.5f;
  }
  const Rectf c = padding.Remove(r);
  Rectf& clipRect = GetCurrentGUIClipRect();
  // Must be a copy: clipRect refers to the current clip, which SetGUIClipRect is about to change.
  const Rectf saved = clipRect;
  // Content that fits is not clipped even if the style asks for it. In a 100 by 20 area an 80 by
  // 20 block leaves the clip alone, while a 120 by 20 one narrows it.
  const bool clip = clipping != 0 && (c.width < layout.total.x || c.height < layout.total.y);
  if (clip)
    SetGUIClipRect(IntersectStyleRects(Rectf(c.x + contentOffset.x + clipOffset.x, c.y + contentOffset.y + clipOffset.y,
                                             c.width, c.height),
                                       saved));
  if (layout.textRect.width != 0.0f && layout.generator != nullptr)
    DrawStyleText(layout.textRect, *layout.generator, ResolveFont(), textColor);
  // A non-zero width also proves image is not null, because LayoutContent takes the size from the
  // image and leaves it 0 without one.
  if (layout.imageRect.width != 0.0f)
    DrawStyleTexture(imageColor, layout.imageRect, image, 0, 0, 0, 0);
  if (clip)
    SetGUIClipRect(saved);
}

void GUIStyle::DrawWithTextSelection(const Rectf& position, const UTF16String& text, Texture* image, bool isHover,
                                     bool isActive, bool on, bool hasKeyboardFocus, bool drawSelectionAsComposition,
                                     int32_t firstSelected, int32_t lastSelected, const ColorRGBAf& cursorColor,
                                     const ColorRGBAf& selectionColor) const
{
  const Rectf fixed = ApplyFixedSize(position);
  const Rectf r(SnapStylePixel(fixed.x), SnapStylePixel(fixed.y), SnapStylePixel(fixed.width),
                SnapStylePixel(fixed.height));
  const GUIStyleState& s = GetStyleState(isHover, isActive, on, hasKeyboardFocus);
  DrawBackground(r, s);
  // Nothing of the selection shows while the GUI is disabled.
  if (hasKeyboardFocus && GetGUIDrawingState().enabled)
  {
    Rectf c = padding.Remove(r);
    // Lives to the end of this block, so the old clip is back before DrawContent reads it and
    // decides on its own clipping.
    const StyleSelectionClip clip(*this, c);
    const float lineHeight = GetLineHeight();
    if (drawSelectionAsComposition)
    {
      DrawComposition(r, c, lineHeight, text, image, firstSelected, lastSelected, s);
      // An empty range makes DrawTextSelection draw a cursor at the end of the composition instead
      // of a highlight over it.
      firstSelected = lastSelected;
    }
    DrawTextSelection(r, c, lineHeight, text, image, firstSelected, lastSelected, cursorColor, selectionColor);
  }
  DrawContent(r, text, image, s);
}

void GUIStyle::DrawTextSelection(const Rectf& r, const Rectf& c, float lineHeight, const UTF16String& text,
                                 Texture* image, int32_t first, int32_t last, const ColorRGBAf& cursorColor,
                                 const ColorRGBAf& selectionColor) const
{
  const GUIDrawingState& state = GetGUIDrawingState();
  if (first == last)
  {
    Vector2f p = GetCursorPixelPosition(r, text, image, first) - clipOffset;
    // A cursor after the last character can land just outside the control. With r spanning 10..110
    // and p.x at 110, it moves to 109, so its one-pixel width stays inside.
    if (first == text.GetLength() && p.x >= r.x + r.width)
      p.x -= 1.0f;
    DrawStyleWhiteRect(Rectf(p.x, p.y, 1.0f, lineHeight), cursorColor * state.color);
  }
  else
  {
    const ColorRGBAf color = selectionColor * state.color;
    Vector2f p1;
    Vector2f p2;
    GetSelectionEnds(r, text, image, first, last, p1, p2);
    // Both positions come from the same layout, so equal y means one line. Otherwise three pieces
    // are drawn: the first line to the right edge, a block of full lines, and the last line up to
    // p2. With line height 16 and ends at y 20 and 52, the block starts at 36 and is 16 high; for
    // neighbouring lines its height is 0.
    if (p1.y == p2.y)
      DrawStyleWhiteRect(Rectf(p1.x, p1.y, p2.x - p1.x + 1.0f, lineHeight), color);
    else
    {
      DrawStyleWhiteRect(Rectf(p1.x, p1.y, c.x + c.width - p1.x, lineHeight), color);
      DrawStyleWhiteRect(Rectf(c.x, p1.y + lineHeight, c.width, p2.y - p1.y - lineHeight), color);
      // A selection ending at the very start of a line would otherwise leave a one-pixel sliver
      // there.
      if (c.x != p2.x)
        DrawStyleWhiteRect(Rectf(c.x, p2.y, p2.x - c.x + 1.0f, lineHeight), color);
    }
  }
}

void GUIStyle::DrawComposition(const Rectf& r, const Rectf& c, float lineHeight, const UTF16String& text,
                               Texture* image, int32_t first, int32_t last, const GUIStyleState& s) const
{
  const GUIDrawingState& state = GetGUIDrawingState();
  const ColorRGBAf color = s.textColor * state.color * state.contentColor;
  Vector2f p1;
  Vector2f p2;
  GetSelectionEnds(r, text, image, first, last, p1, p2);
  float thickness = lineHeight * 0.03f;
  // Written as a negated test so that NaN also becomes 1. A line height of 16 gives 0.48 and so 1
  // pixel; 40 gives 1.2.
  if (!(thickness > 1.0f))
    thickness = 1.0f;
  const float offset = lineHeight * 0.95f - thickness;
  float x = p1.x;
  float y = p1.y;
  // One underline per line the composition spans. The font's line height
  // may differ from the one the text was laid out with, so the walk is also
  // bounded by the lines the text can have.
  const float step = std::ceil(lineHeight);
  int32_t linesLeft = text.GetLength() + 1;
  // A zero or non-finite step could never bring y to p2.y, so the walk is skipped and just the
  // last underline is drawn. The 0.01 keeps rounding from adding a line: from y 20 to 52 with step
  // 16, the loop underlines 20 and 36, and the line after it 52.
  if (step > 0.0f && std::isfinite(step))
    while (y < p2.y - 0.01f && linesLeft-- > 0)
    {
      DrawStyleWhiteRect(Rectf(x, y + offset, c.x + c.width - x + 1.0f, thickness), color);
      y += step;
      x = c.x;
    }
  DrawStyleWhiteRect(Rectf(x, y + offset, p2.x - x + 1.0f, thickness), color);
}

void GUIStyle::GetSelectionEnds(const Rectf& r, const UTF16String& text, Texture* image, int32_t first, int32_t last,
                                Vector2f& p1, Vector2f& p2) const
{
  // The ends are ordered by index because a selection made backwards has first greater than last;
  // the drawing code relies on p1 coming before p2 in the text.
  p1 = GetCursorPixelPosition(r, text, image, std::min(first, last)) - clipOffset;
  p2 = GetCursorPixelPosition(r, text, image, std::max(first, last)) - clipOffset;
}

void GUIStyle::DrawCursor(const Rectf& position, const UTF16String& text, Texture* image, int32_t index,
                          const ColorRGBAf& cursorColor) const
{
  const GUIDrawingState& state = GetGUIDrawingState();
  if (!state.enabled)
    return;
  const float lineHeight = GetLineHeight();
  const Vector2f p = GetCursorPixelPosition(position, text, image, index);
  DrawStyleWhiteRect(Rectf(p.x - clipOffset.x, p.y - clipOffset.y, 1.0f, lineHeight), cursorColor * state.color);
}
