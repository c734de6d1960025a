// Lays random UTF-16 texts out through the GUI's text generator and asks
// its cursor queries about random rects and points. The input's first 24
// bytes give the alignment, the wrap width, the tab size, the requested size
// and style, the font's line spacing and the query rect and point (floats
// taken as their bits, so NaN, infinities and huge values come too); the
// rest is the text's code units (lone and reversed surrogates included),
// repeated up to past the 16382-unit limit when the last header byte asks.
// Nothing may crash, hang, read outside the text or leave NaN in a cursor
// position laid out from finite values.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Tests/Support/FixedMetricFont.h"

namespace
{
void StartTextMeshFuzz()
{
  static const bool started = [] {
    ProvideClassImplementation(Font::kClassID, MakeClassImplementation<Font>(&ProduceObject<Font>));
    ProvideClassImplementation(Mesh::kClassID, MakeClassImplementation<Mesh>(&ProduceObject<Mesh>));
    RegisterAllClasses();
    StartClassSystem();
    InitializeAllClasses();
    return true;
  }();
  (void)started;
}

float TakeFuzzFloat(const uint8_t*& data)
{
  float value = 0.0f;
  std::memcpy(&value, data, sizeof(value));
  data += sizeof(value);
  return value;
}

bool CursorIsNaN(const Vector2f& v)
{
  return std::isnan(v.x) || std::isnan(v.y);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  StartTextMeshFuzz();
  constexpr size_t kHeader = 24;
  if (size < kHeader)
    return 0;
  const uint8_t* at = data;
  const int32_t alignment = int32_t(int8_t(*at++)) % 12;
  const uint8_t sizeAndStyle = *at++;
  const float wrapWidth = TakeFuzzFloat(at);
  const float tabSize = TakeFuzzFloat(at);
  const float lineSpacing = TakeFuzzFloat(at);
  const float rectX = TakeFuzzFloat(at);
  const float pointX = TakeFuzzFloat(at);
  const uint8_t repeat = *at++;
  const uint8_t queryIndex = *at++;

  // The last font stays reachable for the process's life: nothing tears
  // the object system down at exit.
  static Font* font = nullptr;
  if (font != nullptr)
    DeleteObject(font);
  font = FixedMetricFont::Make(lineSpacing).release();

  std::u16string text;
  for (const uint8_t* unit = data + kHeader; unit + 1 < data + size; unit += 2)
    text.push_back(char16_t(unit[0] | unit[1] << 8));
  // Past the layout's limit now and then, never unbounded.
  if (repeat == 0xFF && !text.empty())
    while (text.size() < 16400)
      text += text.substr(0, 16400 - text.size());

  const int32_t fontSize = sizeAndStyle & 0x3F;
  const int32_t fontStyle = sizeAndStyle >> 6;
  TextMeshGenerator2& generator = TextMeshGenerator2::Get(UTF16String(text), font, alignment, wrapWidth,
                                                          tabSize, fontSize, fontStyle);
  const size_t expectedCursors = std::min<size_t>(text.size(), TextMeshGenerator2::kMaxLaidOutUnits) + 1;
  if (generator.GetCursorPositions().size() != expectedCursors)
    std::abort();
  if (std::isfinite(wrapWidth) && std::isfinite(tabSize))
    for (const Vector2f& cursor : generator.GetCursorPositions())
      if (CursorIsNaN(cursor))
        std::abort();

  const Rectf rect(rectX, -rectX, 200.0f, 100.0f);
  const int32_t index = generator.GetCursorIndex(rect, Vector2f(pointX, pointX * 0.5f));
  if (index < 0 || size_t(index) >= expectedCursors)
    std::abort();
  (void)generator.GetCursorPosition(rect, int32_t(queryIndex) - 8);
  (void)generator.GetCursorPosition(rect, index);
  (void)generator.GetTextOffset(rect);
  // The same input again is the cached generator.
  if (&TextMeshGenerator2::Get(UTF16String(text), font, TextMeshGenerator2::kAnyAlignment, wrapWidth, tabSize,
                               fontSize, fontStyle) != &generator &&
      wrapWidth == wrapWidth && tabSize == tabSize)
    std::abort();
  TextMeshGenerator2::Flush();
  return 0;
}
