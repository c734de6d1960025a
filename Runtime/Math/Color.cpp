#include "Runtime/Math/Color.h"

#include <cmath>
#include <cstring>

uint32_t ColorRGBA32::GetPacked() const
{
  uint32_t packed;
  std::memcpy(&packed, &r, sizeof(packed));
  return packed;
}

void ColorRGBA32::SetPacked(uint32_t packed)
{
  std::memcpy(&r, &packed, sizeof(packed));
}

// The curve constants are floats evaluated in double arithmetic; the result is
// rounded to float once at the end.
float GammaToLinearSpace(float value)
{
  const double x = value;
  if (value <= 0.04045f)
    return static_cast<float>(x / static_cast<double>(12.92f));
  if (value < 1.0f)
    return static_cast<float>(std::pow((x + static_cast<double>(0.055f)) / static_cast<double>(1.055f),
                                       static_cast<double>(2.4f)));
  return static_cast<float>(std::pow(x, static_cast<double>(2.4f)));
}

float LinearToGammaSpace(float value)
{
  // The exponent is 0.41666, not 1/2.4: kept so that stored colours convert
  // as they always have.
  const double exponent = static_cast<double>(0.41666f);
  const double x = value;
  if (value <= 0.0f)
    return 0.0f;
  if (value <= 0.0031308f)
    return static_cast<float>(x * static_cast<double>(12.92f));
  if (value <= 1.0f)
    return static_cast<float>(static_cast<double>(1.055f) * std::pow(x, exponent) - static_cast<double>(0.055f));
  return static_cast<float>(std::pow(x, exponent));
}

ColorRGBAf GammaToLinearSpace(const ColorRGBAf& c)
{
  return ColorRGBAf(GammaToLinearSpace(c.r), GammaToLinearSpace(c.g), GammaToLinearSpace(c.b), c.a);
}

ColorRGBAf LinearToGammaSpace(const ColorRGBAf& c)
{
  return ColorRGBAf(LinearToGammaSpace(c.r), LinearToGammaSpace(c.g), LinearToGammaSpace(c.b), c.a);
}
