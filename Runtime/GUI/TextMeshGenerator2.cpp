/*
 * Lays text out into a mesh, with a cursor position for each unit, and caches the result by text,
 * font, sizes and alignment. Get finds a matching entry or makes one through Generate, which
 * places the lines around an anchor at the origin. GetTextOffset then moves that one layout to a
 * given rectangle, so the cursor conversions need no new layout. A cache hit or a draw stamps the
 * entry with the current frame, GarbageCollect drops the stale ones and Flush drops them all. A
 * reference from Get is therefore good only until the next collection or flush.
 */
#include "Runtime/GUI/TextMeshGenerator2.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>
#include "Runtime/Allocator/ScratchBuffer.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshDrawing.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Frames a laid-out text survives without being asked for or drawn.
constexpr int32_t kUnusedFramesKept = 5;
constexpr char16_t kTabUnit = 9;
constexpr char16_t kLineFeedUnit = 10;
constexpr char16_t kSpaceUnit = 32;
constexpr const char* kBuiltinGUIFontName = "Arial.ttf";

// This list owns the generators, while the index below holds bare pointers to them. An entry must
// join and leave both together.
std::vector<std::unique_ptr<TextMeshGenerator2>>& GeneratorCache()
{
  static std::vector<std::unique_ptr<TextMeshGenerator2>> cache;
  return cache;
}

// The cache by a hash of everything but the alignment (which a request may
// leave open): a repaint asks for every control's text each frame, and a
// walk over the whole cache per request grows with the square of the
// controls on screen.
std::unordered_multimap<uint64_t, TextMeshGenerator2*>& GeneratorIndex()
{
  static std::unordered_multimap<uint64_t, TextMeshGenerator2*> index;
  return index;
}

// The hash only narrows the search: Get still compares the fields themselves, so two texts with
// the same hash do no harm. GarbageCollect computes it again from the stored fields, so those must
// keep their values while the entry is cached.
uint64_t HashGeneratorKey(const UTF16String& text, int32_t fontID, float wrapWidth, float tabSize, int32_t fontSize,
                          int32_t fontStyle)
{
  // FNV-1a over the values' bytes, then the text's units.
  uint64_t hash = 14695981039346656037ull;
  const auto mix = [&hash](const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
      hash = (hash ^ bytes[i]) * 1099511628211ull;
  };
  // +0 and -0 compare equal, so they must hash alike.
  const float wrap = wrapWidth == 0.0f ? 0.0f : wrapWidth;
  const float tab = tabSize == 0.0f ? 0.0f : tabSize;
  mix(&fontID, sizeof(fontID));
  mix(&wrap, sizeof(wrap));
  mix(&tab, sizeof(tab));
  mix(&fontSize, sizeof(fontSize));
  mix(&fontStyle, sizeof(fontStyle));
  mix(text.GetText(), size_t(text.GetLength()) * sizeof(char16_t));
  return hash;
}

// An instance ID is kept, not a pointer, so a font that has since been destroyed fails the cast
// and is looked up again.
int32_t& BuiltinGUIFontID()
{
  static int32_t id = 0;
  return id;
}

float SnapGUI(float value)
{
  return std::floor(value + 0.5f);
}

// 0 left, 1 centre, 2 right.
int32_t HorizontalClass(int32_t alignment)
{
  // Alignments 0 to 8 form three rows of three, so the remainder is the column: 5 gives 2, right.
  // Values outside that range lay out as left.
  return alignment >= 0 && alignment <= 8 ? alignment % 3 : 0;
}
}

Font* GetBuiltinGUIFont()
{
  if (Font* font = dynamic_instanceID_cast<Font*>(BuiltinGUIFontID()))
    return font;
  static bool reported = false;
  const PrimitiveHooks& hooks = GetPrimitiveHooks();
  Object* resource = hooks.getBuiltinResource != nullptr ? hooks.getBuiltinResource(Font::kClassID, kBuiltinGUIFontName)
                                                          : nullptr;
  if (resource == nullptr || !resource->IsDerivedFrom(Font::kClassID))
  {
    // The resource manager names a file that lacks it; without resources
    // at all the GUI says so itself, once.
    if (!reported && hooks.getBuiltinResource == nullptr)
      ErrorString("The built-in font Arial.ttf is not available: GUI texts without a font are empty.");
    reported = true;
    return nullptr;
  }
  BuiltinGUIFontID() = resource->GetInstanceID();
  return static_cast<Font*>(resource);
}

TextMeshGenerator2::TextMeshGenerator2() : m_CursorPositions(kMemFont) {}

TextMeshGenerator2::~TextMeshGenerator2()
{
  // The generator owns its mesh, so dropping a cache entry is all it takes to free both.
  if (m_Mesh != nullptr)
    DestroyObjectImmediate(m_Mesh);
}

TextMeshGenerator2& TextMeshGenerator2::Get(const UTF16String& text, Font* font, int32_t alignment, float wrapWidth,
                                            float tabSize, int32_t fontSize, int32_t fontStyle)
{
  if (font == nullptr)
    font = GetBuiltinGUIFont();
  bool warnOverrides = false;
  // The overrides are zeroed before the key is made, so a font that is not dynamic shares one
  // entry for all requested sizes and styles. The warning waits until the lookup has missed;
  // otherwise a repeated request would log it each time.
  if (font != nullptr && !font->IsDynamic() && (fontSize != 0 || fontStyle != 0))
  {
    warnOverrides = true;
    fontSize = 0;
    fontStyle = 0;
  }
  const int32_t fontID = font != nullptr ? font->GetInstanceID() : 0;
  const int32_t frame = CurrentFontFrame();
  const uint64_t key = HashGeneratorKey(text, fontID, wrapWidth, tabSize, fontSize, fontStyle);
  // The first made of the matches, as a walk over the cache in order finds.
  TextMeshGenerator2* found = nullptr;
  const auto [first, last] = GeneratorIndex().equal_range(key);
  for (auto it = first; it != last; ++it)
  {
    TextMeshGenerator2* entry = it->second;
    // A request with kAnyAlignment can match several entries that differ only in alignment. The
    // lowest serial wins, which keeps the choice independent of the order inside the hash table.
    if (entry->m_Font == fontID && entry->m_WrapWidth == wrapWidth && entry->m_TabSize == tabSize &&
        entry->m_Text == text && entry->m_FontSize == fontSize && entry->m_FontStyle == fontStyle &&
        (alignment == kAnyAlignment || entry->m_Alignment == alignment) &&
        (found == nullptr || entry->m_Serial < found->m_Serial))
      found = entry;
  }
  if (found != nullptr)
  {
    found->m_LastUsedFrame = frame;
    return *found;
  }
  if (warnOverrides)
    WarningString("Font size and style overrides are only supported for dynamic fonts.");

  auto made = std::make_unique<TextMeshGenerator2>();
  made->m_WrapWidth = wrapWidth;
  // A layout made for an open alignment is stored as 0, left and top, and later requests for
  // alignment 0 find it as well.
  made->m_Alignment = alignment == kAnyAlignment ? 0 : alignment;
  made->m_TabSize = tabSize;
  made->m_Font = fontID;
  made->m_FontSize = fontSize;
  made->m_FontStyle = fontStyle;
  made->m_Text = text;
  made->m_LastUsedFrame = 0;
  static uint64_t serial = 0;
  made->m_Serial = ++serial;
  // Providing the glyphs may empty a dynamic font's texture and flush the
  // cache: the new generator joins it afterwards.
  made->Generate();
  // The index may keep this address because the list holds pointers: when the vector grows, the
  // generator itself does not move.
  GeneratorIndex().emplace(key, made.get());
  GeneratorCache().push_back(std::move(made));
  return *GeneratorCache().back();
}

Font* TextMeshGenerator2::GetFont() const
{
  // A font destroyed after the layout was asked for is replaced by the built-in one, which may
  // itself be null. Callers test for that.
  if (Font* font = dynamic_instanceID_cast<Font*>(m_Font))
    return font;
  return GetBuiltinGUIFont();
}

void TextMeshGenerator2::Generate()
{
  Font* font = GetFont();
  // Only the first kMaxLaidOutUnits units are laid out; m_Text keeps the whole text, so the key
  // and the comparison in Get still see all of it.
  const int32_t length = std::min(m_Text.GetLength(), kMaxLaidOutUnits);
  // The glyphs are requested in one go before their texture coordinates are read below, because
  // providing them can reset the glyph texture and move what was there.
  if (font != nullptr)
    font->CacheFontForText(m_Text.GetText(), length, m_FontSize, m_FontStyle);
  // The font may have gone with the flush its caching caused.
  font = GetFont();

  if (m_Mesh == nullptr)
    m_Mesh = CreateHiddenObject<Mesh>();
  else
    m_Mesh->Clear(false);
  // Four vertices per unit and four more for the line feed added at the end: "ab" has 12 vertices
  // and 3 cursor positions.
  const uint32_t vertexCount = uint32_t(length) * 4 + 4;
  dynamic_array<Vector3f> positions(kMemTempAlloc);
  dynamic_array<Vector2f> uvs(kMemTempAlloc);
  positions.resize_initialized(vertexCount, Vector3f(0.0f, 0.0f, 0.0f));
  uvs.resize_initialized(vertexCount, Vector2f(0.0f, 0.0f));
  m_CursorPositions.resize_initialized(size_t(length) + 1, Vector2f(0.0f, 0.0f));
  // Six 16-bit indices take 12 bytes per unit. Tabs, spaces and line feeds write none, so
  // indexCount can end lower than this room allows.
  ScratchBuffer indexMemory(size_t(length) * 12, 3);
  uint16_t* indices = reinterpret_cast<uint16_t*>(indexMemory.Get());
  int32_t indexCount = 0;

  float lineHeight = font != nullptr ? SnapGUI(font->GetLineSpacing(m_FontSize)) : 0.0f;
  if (font != nullptr && (lineHeight == 0.0f || !std::isfinite(lineHeight)))
  {
    WarningString("The font's line spacing is 0 or not finite: every line of the text is laid out on the first.");
    lineHeight = 0.0f;
  }
  const bool wrap = m_WrapWidth != 0.0f;
  const bool tabsMove = m_TabSize > 0.0f && std::isfinite(m_TabSize);
  const int32_t horizontal = HorizontalClass(m_Alignment);
  const float fontOwnSize = font != nullptr ? float(font->GetFontSize()) : 0.0f;

  float penX = 0.0f;
  float penY = 0.0f;
  float widestLine = 0.0f;
  float lineWidth = 0.0f;
  float pendingSpace = 0.0f;
  float lineEndX = 0.0f;
  int32_t wordStart = 0;
  int32_t lineStart = 0;
  float wordStartX = 0.0f;
  float wordWidth = 0.0f;

  // A line's width is known only when it ends, so lines are built from x 0 and shifted afterwards.
  // A width of 41 shifts by -20 when centred and by -41 when right-aligned. The cursor positions
  // move with the vertices, or clicks would miss the glyphs.
  const auto alignLine = [&](float width, int32_t first, int32_t count) {
    float shift = 0.0f;
    if (horizontal == 1)
      shift = std::floor(0.5f - width * 0.5f);
    else if (horizontal == 2)
      shift = -width;
    if (shift == 0.0f || count <= 0)
      return;
    for (int32_t v = first * 4; v < (first + count) * 4; ++v)
      positions[v].x += shift;
    for (int32_t c = first; c < first + count; ++c)
      m_CursorPositions[c].x += shift;
  };
  // Units without a glyph still own vertices 4i to 4i + 3, collapsed to a point. This keeps the
  // step from unit to vertex a plain multiplication, which alignLine and the wrapping code rely
  // on.
  const auto placeAtPen = [&](int32_t i, float x, float y) {
    for (int32_t k = 0; k < 4; ++k)
      positions[i * 4 + k] = Vector3f(x, y, 0.0f);
  };

  // The extra round at i == length acts as a closing line feed: it aligns the last line, adds its
  // height and records the cursor position after the last unit. Empty text is therefore one line
  // high, and text that ends in a line feed gets one more line.
  for (int32_t i = 0; i <= length; ++i)
  {
    const char16_t c = i < length ? m_Text[i] : kLineFeedUnit;
    m_CursorPositions[i] = Vector2f(penX, penY);
    if (c == kTabUnit)
    {
      if (pendingSpace == 0.0f)
        lineEndX = penX;
      pendingSpace = 0.0f;
      // The pen moves to the next multiple of the tab size, even from a multiple: with size 16, a
      // pen at 20 goes to 32 and a pen at 32 goes to 48.
      float stop = tabsMove ? (std::floor(penX / m_TabSize) + 1.0f) * m_TabSize : penX;
      // A tab size so small that the stop overflows moves nothing either.
      if (!std::isfinite(stop))
        stop = penX;
      if (wrap && stop > m_WrapWidth)
      {
        alignLine(lineWidth, lineStart, i - lineStart);
        penY += lineHeight;
        // A tab past the wrap width starts a new line and fills its first tab stop there.
        lineWidth = tabsMove ? m_TabSize : 0.0f;
        widestLine = std::max(widestLine, lineWidth);
        lineStart = i + 1;
      }
      else
        lineWidth = stop;
      placeAtPen(i, lineWidth, penY);
      penX = lineWidth;
      wordStart = i + 1;
      wordWidth = 0.0f;
      wordStartX = penX;
    }
    else if (c == kLineFeedUnit)
    {
      placeAtPen(i, penX, penY);
      // The count takes in the line feed itself, so the cursor position at the end of the line
      // shifts with it.
      alignLine(lineWidth, lineStart, i - lineStart + 1);
      widestLine = std::max(widestLine, lineWidth);
      penX = 0.0f;
      penY += lineHeight;
      lineStart = wordStart = i + 1;
      lineWidth = 0.0f;
      pendingSpace = 0.0f;
    }
    else if (c == kSpaceUnit)
    {
      placeAtPen(i, penX, penY);
      const float advance = font != nullptr ? font->GetCharacterWidth(kSpaceUnit, m_FontSize, m_FontStyle) : 0.0f;
      // Only the first space of a run records where the line's visible part ends. A wrapped line
      // is aligned by that point, so the spaces before the break do not push it aside.
      if (pendingSpace == 0.0f)
        lineEndX = penX;
      wordStart = i + 1;
      // Spaces wait here and join the line's width only when a glyph follows, so trailing spaces
      // do not widen it. Advances 8, 4 and 8 for "a b" make a width of 20, while "a " stays at 8.
      pendingSpace += advance;
      wordWidth = 0.0f;
      penX += advance;
      wordStartX = penX;
    }
    else
    {
      Rectf r;
      Rectf t;
      bool rotated = false;
      float advance = 0.0f;
      if (font != nullptr)
      {
        font->GetCharacterRenderInfo(c, m_FontSize, m_FontStyle, r, t, rotated);
        advance = SnapGUI(font->GetCharacterWidth(c, m_FontSize, m_FontStyle));
        float kerning = 0.0f;
        if (i > 0 && font->FindPairKerning(m_Text[i - 1], c, kerning))
        {
          // A font without its own size keeps the stored value: no scale to apply.
          if (m_FontSize != 0 && fontOwnSize != 0.0f)
            kerning = SnapGUI(float(m_FontSize) * kerning / fontOwnSize);
          penX += kerning;
        }
      }
      // Offsets and sizes are rounded to whole pixels, so a glyph's quad does not straddle pixels
      // by a fraction of its own.
      r = Rectf(SnapGUI(r.x), SnapGUI(r.y), SnapGUI(r.width), SnapGUI(r.height));
      const int32_t v = i * 4;
      positions[v + 0] = Vector3f(penX + r.x, penY - r.y, 0.0f);
      positions[v + 1] = Vector3f(penX + r.x + r.width, penY - r.y, 0.0f);
      positions[v + 2] = Vector3f(penX + r.x + r.width, penY - r.y - r.height, 0.0f);
      positions[v + 3] = Vector3f(penX + r.x, penY - r.y - r.height, 0.0f);
      uvs[v + 0] = Vector2f(t.x, t.y + t.height);
      uvs[v + 1] = Vector2f(t.x + t.width, t.y + t.height);
      uvs[v + 2] = Vector2f(t.x + t.width, t.y);
      uvs[v + 3] = Vector2f(t.x, t.y);
      // Exchanging two opposite corners transposes the image, which undoes the way the glyph lies
      // in the texture.
      if (rotated)
        std::swap(uvs[v + 0], uvs[v + 2]);
      const uint16_t base = uint16_t(v);
      const uint16_t quad[6] = {uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2), uint16_t(base + 3),
                                base};
      std::copy(quad, quad + 6, indices + indexCount);
      indexCount += 6;

      // Wrapping is found only when a glyph crosses the edge, after part of its word has been
      // placed. With wrap width 50, glyphs 10 wide and a space of 5, "abc def" crosses at e: the
      // word began at 35, so d moves from 35 to 0 and e from 45 to 10, one line down. The first
      // line is aligned by lineEndX, 30.
      if (wrap && penX + advance > m_WrapWidth)
      {
        if (wordStart == lineStart)
        {
          // The word is the whole line: it breaks before this glyph.
          wordStart = i;
          wordWidth = 0.0f;
          wordStartX = penX;
          lineEndX = penX;
        }
        alignLine(lineEndX, lineStart, wordStart - lineStart);
        for (int32_t k = wordStart * 4; k < (i + 1) * 4; ++k)
        {
          positions[k].x -= wordStartX;
          positions[k].y += lineHeight;
        }
        // The cursor positions of the moved units follow their glyphs; the space before the word
        // keeps its place on the old line.
        for (int32_t k = wordStart; k <= i; ++k)
        {
          m_CursorPositions[k].x -= wordStartX;
          m_CursorPositions[k].y += lineHeight;
        }
        widestLine = std::max(widestLine, lineWidth);
        lineStart = wordStart;
        penX -= wordStartX;
        lineWidth = wordWidth;
        penY += lineHeight;
        // The word now starts the line at x 0. If it has to break again further on, the old start
        // must not be subtracted a second time.
        wordStartX = 0.0f;
        pendingSpace = 0.0f;
      }
      wordWidth += advance;
      penX += advance;
      lineWidth += pendingSpace + advance;
      pendingSpace = 0.0f;
    }
  }

  m_Bounds.y = 0.0f;
  // Every line has added its height by now, the last one through the closing line feed: three
  // lines of 15 give 45.
  m_Bounds.height = penY;
  m_Bounds.width = SnapGUI(widestLine);
  // The bounds are relative to the anchor that GetTextOffset returns, so x is negative unless the
  // text is left-aligned or has no width: a width of 40 gives -20 centred and -40 right-aligned.
  if (horizontal == 1)
    m_Bounds.x = -std::floor(widestLine * 0.5f + 0.5f);
  else if (horizontal == 2)
    m_Bounds.x = -SnapGUI(widestLine);
  else
    m_Bounds.x = 0.0f;

  m_Mesh->SetVertices(positions.data(), int32_t(vertexCount));
  m_Mesh->SetUv(0, uvs.data(), int32_t(vertexCount));
  m_Mesh->SetIndices(indices, uint32_t(indexCount), 0, kMeshIndices16Bit);
  m_Mesh->SetChannelsDirty(m_Mesh->GetAvailableChannels(), true);
}

Vector2f TextMeshGenerator2::GetTextOffset(const Rectf& rect) const
{
  if (m_Alignment < 0 || m_Alignment > 8)
    return Vector2f(0.0f, 0.0f);
  Vector2f offset(0.0f, 0.0f);
  // The remainder picks the column and the quotient the row. Alignment 4 in a rectangle at 10, 20
  // sized 100 by 50, with text 30 high, gives x 60 and y (20 + 70 - 30) / 2 = 30. Horizontally
  // this is only the anchor, since Generate has already shifted the lines around it.
  switch (m_Alignment % 3)
  {
    case 0: offset.x = SnapGUI(rect.x); break;
    case 1:
      offset.x = m_Alignment == 7 ? SnapGUI((rect.x + (rect.x + rect.width)) * 0.5f) : SnapGUI(rect.x + rect.width * 0.5f);
      break;
    default: offset.x = SnapGUI(rect.x + rect.width); break;
  }
  switch (m_Alignment / 3)
  {
    case 0: offset.y = SnapGUI(rect.y); break;
    case 1: offset.y = SnapGUI((rect.y + (rect.y + rect.height) - m_Bounds.height) * 0.5f); break;
    default: offset.y = SnapGUI(rect.y + rect.height - m_Bounds.height); break;
  }
  return offset;
}

Vector2f TextMeshGenerator2::GetCursorPosition(const Rectf& rect, int32_t index) const
{
  if (m_CursorPositions.empty())
    return GetTextOffset(rect);
  // The last entry is the position after the final unit, so an index past the end gives the end of
  // the text and a negative one gives the start.
  const int32_t last = int32_t(m_CursorPositions.size()) - 1;
  return m_CursorPositions[std::clamp(index, 0, last)] + GetTextOffset(rect);
}

int32_t TextMeshGenerator2::GetCursorIndex(const Rectf& rect, const Vector2f& point) const
{
  // Takes off the offset that GetCursorPosition adds, which brings the point into the layout's own
  // coordinates.
  const Vector2f p = point - GetTextOffset(rect);
  const Font* font = GetFont();
  float lineHeight = font != nullptr ? SnapGUI(font->GetLineSpacing(m_FontSize)) : 0.0f;
  if (!std::isfinite(lineHeight))
    lineHeight = 0.0f;
  const dynamic_array<Vector2f>& positions = m_CursorPositions;
  const int32_t count = int32_t(positions.size());
  if (count == 0)
    return 0;
  // Tells the search whether the answer lies after (-1), before (1) or at mid, first by line and
  // then by the halfway points to the neighbours. With positions at 0, 10 and 20, x 6 belongs to
  // index 1 and x 4 to index 0. A neighbour on another line counts as 10000 away, so a point
  // beyond a line's end still finds that line's last position.
  const auto compare = [&](int32_t mid) {
    const Vector2f& at = positions[mid];
    if (p.y - lineHeight >= at.y)
      return -1;
    if (p.y < at.y)
      return 1;
    const Vector2f& after = positions[mid + 1 < count ? mid + 1 : mid];
    const float next = after.y == at.y ? after.x : 10000.0f;
    if (p.x > (at.x + next) * 0.5f)
      return -1;
    const Vector2f& before = positions[mid > 0 ? mid - 1 : 0];
    const float previous = before.y == at.y ? before.x : -10000.0f;
    return p.x < (at.x + previous) * 0.5f ? 1 : 0;
  };
  int32_t low = 0;
  int32_t high = count - 1;
  while (high >= low)
  {
    const int32_t mid = (low + high) / 2;
    const int32_t order = compare(mid);
    if (order < 0)
      low = mid + 1;
    else if (order == 0)
      return mid;
    else
      high = mid - 1;
  }
  // Without an exact match, high is the last position that lies before the point. A point below
  // the text gives the last index; one above it leaves high at -1, which becomes 0.
  return std::max(high, 0);
}

void TextMeshGenerator2::RenderRaw(const ChannelAssigns& channels)
{
  // Drawing counts as use, so a generator drawn again without passing through Get is not collected
  // as stale.
  m_LastUsedFrame = CurrentFontFrame();
  if (m_Mesh != nullptr)
    DrawMeshSubMesh(channels, *m_Mesh, 0);
}

void TextMeshGenerator2::GarbageCollect()
{
  const int32_t frame = CurrentFontFrame();
  auto& cache = GeneratorCache();
  // Goes from the back so that erasing an entry does not shift those still to be visited.
  for (size_t i = cache.size(); i > 0; --i)
    if (frame - cache[i - 1]->m_LastUsedFrame > kUnusedFramesKept)
    {
      TextMeshGenerator2& gone = *cache[i - 1];
      // The index entry must go while the generator still exists, because its stored fields are
      // needed to find the key. Other entries may share that key, so the pointer decides which one
      // is erased.
      const auto [first, last] = GeneratorIndex().equal_range(HashGeneratorKey(
        gone.m_Text, gone.m_Font, gone.m_WrapWidth, gone.m_TabSize, gone.m_FontSize, gone.m_FontStyle));
      for (auto it = first; it != last; ++it)
        if (it->second == &gone)
        {
          GeneratorIndex().erase(it);
          break;
        }
      cache.erase(cache.begin() + ptrdiff_t(i - 1));
    }
}

void TextMeshGenerator2::Flush()
{
  // Destroying a mesh may not reach back here, but move the list out first
  // all the same: the cache is empty while its entries go.
  auto gone = std::move(GeneratorCache());
  // A moved-from vector is only promised to be valid, not empty, hence the clear. The index is
  // emptied before the generators are destroyed, so it holds no pointer to a dead one.
  GeneratorCache().clear();
  GeneratorIndex().clear();
  gone.clear();
}

size_t TextMeshGenerator2::GetCachedCount()
{
  return GeneratorCache().size();
}

void TextMeshGenerator2::InstallHooks()
{
  GetPlayerLoopHooks().textMeshGarbageCollect = &GarbageCollect;
  GetLevelLoadHooks().flushTextMeshCache = &Flush;
  // The meshes carry texture coordinates of glyphs, which no longer fit once the glyph texture is
  // reset, so every layout has to go then.
  SetGlyphTextureResetHook(&Flush);
}

void TextMeshGenerator2::RemoveHooks()
{
  // Flushes before the hooks are taken away, and afterwards forgets the built-in font's ID, so a
  // later request looks the resource up again.
  Flush();
  GetPlayerLoopHooks().textMeshGarbageCollect = nullptr;
  GetLevelLoadHooks().flushTextMeshCache = nullptr;
  SetGlyphTextureResetHook(nullptr);
  BuiltinGUIFontID() = 0;
}
