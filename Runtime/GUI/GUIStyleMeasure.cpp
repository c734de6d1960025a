// GUIStyle measurement: sizes for the managed layout and the text cursor
// conversions, through the same font choice and cached generators as
// drawing, so what is measured is what is drawn.
#include <algorithm>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Graphics/Texture.h"

namespace
{
// A null image counts as zero by zero, so callers can add it in without a test. The size is the
// texture's data size in texels, taken one to one as pixels.
Vector2f MeasuredImageSize(const Texture* image)
{
  return image != nullptr ? Vector2f(float(image->GetDataWidth()), float(image->GetDataHeight()))
                          : Vector2f(0.0f, 0.0f);
}

Vector2f MeasuredBoundsSize(const TextMeshGenerator2& generator)
{
  return Vector2f(generator.GetBounds().width, generator.GetBounds().height);
}
}

float GUIStyle::GetLineHeight() const
{
  // Without a resolved font the line height is 0, so an empty style then measures as its padding
  // alone.
  const Font* resolved = ResolveFont();
  return resolved != nullptr ? resolved->GetLineSpacing(fontSize) : 0.0f;
}

Vector2f GUIStyle::CalcSize(const UTF16String& text, Texture* image) const
{
  // With both sizes fixed the answer needs no text, so this returns before a generator is looked
  // up or laid out.
  if (fixedWidth != 0.0f && fixedHeight != 0.0f)
    return Vector2f(fixedWidth, fixedHeight);
  Vector2f textSize(0.0f, 0.0f);
  if (text.GetLength() > 0 && imagePosition != kImageOnly)
    if (const TextMeshGenerator2* generator = GetGenerator(Rectf(0.0f, 0.0f, 0.0f, 0.0f), text, image))
      textSize = MeasuredBoundsSize(*generator);
  const Vector2f imageSize = imagePosition != kTextOnly ? MeasuredImageSize(image) : Vector2f(0.0f, 0.0f);
  Vector2f size;
  // A 16 by 16 image with text 40 by 13 gives 56 by 16 for kImageLeft and 40 by 29 for
  // kImageAbove. Values without a case of their own take the text alone.
  switch (imagePosition)
  {
    case kImageLeft: size = Vector2f(imageSize.x + textSize.x, std::max(imageSize.y, textSize.y)); break;
    case kImageAbove: size = Vector2f(std::max(imageSize.x, textSize.x), imageSize.y + textSize.y); break;
    case kImageOnly: size = imageSize; break;
    default: size = textSize; break;
  }
  // With neither text nor image the content still takes one line of height, while its width stays
  // 0 before padding.
  if (text.GetLength() == 0 && image == nullptr && imagePosition != kImageOnly)
    size.y = GetLineHeight();
  size.x += float(padding.left + padding.right);
  size.y += float(padding.top + padding.bottom);
  // Fixed sizes replace the sum after the padding is added: a fixed width of 100 with padding 4
  // and 4 gives 100, not 108.
  if (fixedWidth != 0.0f)
    size.x = fixedWidth;
  if (fixedHeight != 0.0f)
    size.y = fixedHeight;
  return size;
}

float GUIStyle::CalcHeight(const UTF16String& text, Texture* image, float width) const
{
  if (fixedHeight != 0.0f)
    return fixedHeight;
  const Vector2f imageSize = MeasuredImageSize(image);
  Vector2f textSize(0.0f, 0.0f);
  if (const TextMeshGenerator2* generator = GetGenerator(Rectf(0.0f, 0.0f, width, 1000.0f), text, image))
    textSize = MeasuredBoundsSize(*generator);
  float height = 0.0f;
  switch (imagePosition)
  {
    case kImageLeft: height = std::max(imageSize.y, textSize.y); break;
    case kImageAbove: height = imageSize.y + textSize.y; break;
    case kImageOnly: height = imageSize.y; break;
    case kTextOnly: height = textSize.y; break;
    default: break;
  }
  return float(padding.top) + height + float(padding.bottom);
}

void GUIStyle::CalcMinMaxWidth(const UTF16String& text, Texture* image, float& minWidth, float& maxWidth) const
{
  if (fixedWidth != 0.0f)
  {
    minWidth = maxWidth = fixedWidth;
    return;
  }
  // The size and style overrides go only with the style's own font. When that font is missing, the
  // one ResolveFont picks is measured with 0 for both.
  const bool ownFont = dynamic_instanceID_cast<Font*>(font) != nullptr;
  // Wrap width 0 turns wrapping off, so the bounds give the width of the text as split by its line
  // feeds alone.
  const TextMeshGenerator2& generator = TextMeshGenerator2::Get(text, ResolveFont(), alignment, 0.0f, kTabSize,
                                                                ownFont ? fontSize : 0, ownFont ? fontStyle : 0);
  maxWidth = generator.GetBounds().width;
  // Wrapped text may shrink to 32 pixels, but the minimum stays within the maximum: text 200 wide
  // gives 32 and 200, text 20 wide gives 20 for both.
  minWidth = wordWrap ? std::min(maxWidth, 32.0f) : maxWidth;
  if (image != nullptr)
  {
    const float w = float(image->GetDataWidth());
    switch (imagePosition)
    {
      case kImageLeft:
        minWidth += w;
        maxWidth += w;
        break;
      case kImageAbove:
        minWidth = std::max(minWidth, w);
        maxWidth = std::max(maxWidth, w);
        break;
      case kImageOnly: minWidth = maxWidth = w; break;
      default: break;
    }
  }
  // A fixed width has returned by now, so padding is added to measured content only.
  const float horizontal = float(padding.left + padding.right);
  minWidth += horizontal;
  maxWidth += horizontal;
}

Vector2f GUIStyle::GetCursorPixelPosition(const Rectf& position, const UTF16String& text, Texture* image,
                                          int32_t index) const
{
  const TextMeshGenerator2* generator = GetGenerator(position, text, image);
  if (generator == nullptr)
    return Vector2f(0.0f, 0.0f);
  return generator->GetCursorPosition(padding.Remove(position), index) + contentOffset + clipOffset;
}

int32_t GUIStyle::GetCursorStringIndex(const Rectf& position, const UTF16String& text, Texture* image,
                                       const Vector2f& pixelPosition) const
{
  const TextMeshGenerator2* generator = GetGenerator(position, text, image);
  if (generator == nullptr)
    return 0;
  // Takes off the same offsets that GetCursorPixelPosition adds and uses the same padded
  // rectangle, so both directions share one coordinate space. Change the two together.
  return generator->GetCursorIndex(padding.Remove(position), pixelPosition - (contentOffset + clipOffset));
}
