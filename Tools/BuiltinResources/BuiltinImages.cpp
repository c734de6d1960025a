/*
 * Computes RGBA images in memory, one function per kind of picture. Each starts from the zeroed
 * buffer of NewImage and works out its pixels from their position, except DrawText, which copies
 * glyph coverage from FreeType bitmaps. Shapes are measured at pixel centres, hence the recurring
 * + 0.5. Row 0 is the bottom row, so a larger y is higher up. The functions share no state and can
 * be called in any order.
 */
#include "Tools/BuiltinResources/BuiltinImages.h"

#include <algorithm>
#include <cmath>
#include "Platform/Fonts/FontKit.h"

namespace
{
// The zero fill is transparent black, and DrawPanel and DrawWarningSign rely on it for the pixels
// they skip. Dimensions must not be negative: the cast to size_t would make them huge.
BuiltinImage NewImage(int32_t width, int32_t height)
{
  BuiltinImage image;
  image.width = width;
  image.height = height;
  image.rgba.assign(size_t(width) * size_t(height) * 4, 0);
  return image;
}

// Distance of the pixel centre from the image centre, 1 at the inscribed
// circle's rim.
float RadialDistance(int32_t x, int32_t y, int32_t size)
{
  const float half = float(size) * 0.5f;
  const float dx = (float(x) + 0.5f - half) / half;
  const float dy = (float(y) + 0.5f - half) / half;
  return std::sqrt(dx * dx + dy * dy);
}

// Clamping comes first so that the cast cannot wrap; halves round up, so 0.5 gives 127.5 and then
// 128.
uint8_t ToByte(float value)
{
  return uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

void Put(BuiltinImage& image, int32_t x, int32_t y, const uint8_t colour[4])
{
  std::copy(colour, colour + 4, image.At(x, y));
}
}

BuiltinImage DrawSpotCookie(int32_t size)
{
  BuiltinImage image = NewImage(size, size);
  for (int32_t y = 0; y < size; ++y)
  {
    for (int32_t x = 0; x < size; ++x)
    {
      // Smooth towards the rim; the outermost ring of pixels is black so a
      // clamped cookie lights nothing outside the cone.
      const float t = std::clamp(1.0f - RadialDistance(x, y, size), 0.0f, 1.0f);
      // The falloff alone does not reach 0 here in small images: at size 8, pixel (3, 0) has
      // distance 0.884 and would get alpha 10.
      const bool edge = x == 0 || y == 0 || x == size - 1 || y == size - 1;
      const uint8_t value = edge ? 0 : ToByte(t * t * (3.0f - 2.0f * t));
      const uint8_t colour[4] = {255, 255, 255, value};
      Put(image, x, y, colour);
    }
  }
  return image;
}

BuiltinImage DrawParticleSpot(int32_t size)
{
  BuiltinImage image = NewImage(size, size);
  for (int32_t y = 0; y < size; ++y)
  {
    for (int32_t x = 0; x < size; ++x)
    {
      const float t = std::clamp(1.0f - RadialDistance(x, y, size), 0.0f, 1.0f);
      // The plain square falls off faster than the cookie's curve: t 0.5 gives 64 here and 128
      // there. The outer ring is not forced to 0.
      const uint8_t colour[4] = {255, 255, 255, ToByte(t * t)};
      Put(image, x, y, colour);
    }
  }
  return image;
}

// Width and height must be at least twice the corner radius, because std::clamp needs its low
// bound not above its high one.
BuiltinImage DrawPanel(const PanelStyle& style)
{
  BuiltinImage image = NewImage(style.width, style.height);
  const float r = float(style.cornerRadius);
  for (int32_t y = 0; y < style.height; ++y)
  {
    for (int32_t x = 0; x < style.width; ++x)
    {
      // Distance past the rounded corner's circle (0 inside the straight parts).
      const float cx = std::clamp(float(x) + 0.5f, r, float(style.width) - r);
      const float cy = std::clamp(float(y) + 0.5f, r, float(style.height) - r);
      const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      // With r 4, pixel (0, 0) gives -0.95 and stays transparent, (1, 1) gives 0.46 and is border,
      // (2, 2) gives 1.88 and is fill.
      const float fromEdge = r - std::sqrt(dx * dx + dy * dy);
      // With r 0, fromEdge would be 0 throughout the interior and turn it all into border, so a
      // huge value takes it out of the minimum.
      const float inset = std::min({float(x) + 0.5f, float(y) + 0.5f, float(style.width - x) - 0.5f,
                                    float(style.height - y) - 0.5f, r > 0.0f ? fromEdge : 1e9f});
      if (inset < 0.0f)
        continue;
      Put(image, x, y, inset < 1.0f ? style.border : style.fill);
    }
  }
  return image;
}

BuiltinImage DrawWarningSign(int32_t size)
{
  BuiltinImage image = NewImage(size, size);
  const uint8_t yellow[4] = {250, 200, 40, 255};
  const uint8_t dark[4] = {40, 30, 10, 255};
  const float s = float(size);
  for (int32_t y = 0; y < size; ++y)
  {
    for (int32_t x = 0; x < size; ++x)
    {
      const float px = float(x) + 0.5f, py = float(y) + 0.5f;
      // Apex up: half-width shrinks linearly from the base (y 1) to the apex (y s - 1).
      const float halfWidth = (s - 1.0f - py) / (s - 2.0f) * (s * 0.5f - 1.0f);
      // Measured along the row, not square to the slanted side. The size must be above 2, or the
      // division for halfWidth breaks down.
      const float fromSide = halfWidth - std::fabs(px - s * 0.5f);
      const float fromBase = py - 1.0f;
      if (fromSide < 0.0f || fromBase < 0.0f || py > s - 1.0f)
        continue;
      const bool border = fromSide < 2.0f || fromBase < 2.0f;
      // The mark: a bar and a dot down the middle.
      const bool mark = std::fabs(px - s * 0.5f) < s * 0.05f &&
                        ((py > s * 0.35f && py < s * 0.65f) || (py > s * 0.15f && py < s * 0.25f));
      // The dot lies below the bar because y grows upwards; at size 32 the bar covers rows 11 to
      // 20 and the dot rows 5 to 7.
      Put(image, x, y, border || mark ? dark : yellow);
    }
  }
  return image;
}

BuiltinImage DrawText(const std::vector<uint8_t>& fontFile, const std::string& text, int32_t pixelSize, int32_t padding)
{
  std::unique_ptr<FontKit::FontFace> face = FontKit::FontFace::OpenMemory(fontFile.data(), fontFile.size(), 0);
  if (face == nullptr)
    return BuiltinImage();
  const int32_t ascent = int32_t(std::ceil(face->GetAscent(pixelSize)));
  const int32_t lineHeight = int32_t(std::ceil(face->GetLineHeight(pixelSize)));
  std::vector<FontKit::GlyphBitmap> glyphs(text.size());
  int32_t width = 0;
  // A first pass renders all glyphs, since the image width is the sum of their advances. Each byte
  // is one character code, so UTF-8 sequences are not decoded; the cast keeps bytes above 127 from
  // turning negative.
  for (size_t i = 0; i < text.size(); ++i)
  {
    if (face->RenderGlyph(uint8_t(text[i]), pixelSize, false, false, glyphs[i]) != FontKit::GlyphResult::kRendered)
      return BuiltinImage();
    width += glyphs[i].advance;
  }
  BuiltinImage image = NewImage(width + 2 * padding, lineHeight + 2 * padding);
  for (uint8_t* pixel = image.rgba.data(); pixel < image.rgba.data() + image.rgba.size(); pixel += 4)
    pixel[0] = pixel[1] = pixel[2] = 255;
  int32_t pen = padding;
  // With ascent 12, line height 16 and padding 2, the image is 20 high and the baseline is 6.
  // Glyph rows run from the top down, so a glyph with originY 10 has its row 0 at y 15.
  const int32_t baseline = image.height - padding - ascent;  // rows count up from the bottom
  for (const FontKit::GlyphBitmap& glyph : glyphs)
  {
    for (int32_t row = 0; row < glyph.height; ++row)
    {
      const int32_t y = baseline + glyph.originY - 1 - row;
      for (int32_t column = 0; column < glyph.width; ++column)
      {
        const int32_t x = pen + glyph.originX + column;
        if (x < 0 || y < 0 || x >= image.width || y >= image.height)
          continue;
        uint8_t& alpha = image.At(x, y)[3];
        // Neighbouring glyph boxes may overlap; taking the maximum keeps a blank part of one from
        // erasing the other.
        alpha = std::max(alpha, FontKit::CoverageLevelToByte(glyph.levels[size_t(row) * size_t(glyph.pitch) + size_t(column)]));
      }
    }
    pen += glyph.advance;
  }
  return image;
}
