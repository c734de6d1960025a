#include "External/ProphecySDK/src/prcore/HalfFloat.h"

#include <array>
#include <bit>
#include <cfenv>
#include <mutex>

namespace prcore
{
namespace
{

float ExactHalfToFloat(uint16_t half)
{
  const uint32_t sign = uint32_t(half & 0x8000) << 16;
  const uint32_t exponent = (half >> 10) & 0x1f;
  uint32_t mantissa = half & 0x3ff;
  if (exponent == 0)
  {
    if (mantissa == 0)
      return std::bit_cast<float>(sign);
    // Subnormal: shift the leading one into the implicit bit.
    int e = 113;
    while ((mantissa & 0x400) == 0)
    {
      mantissa <<= 1;
      --e;
    }
    return std::bit_cast<float>(sign | uint32_t(e) << 23 | (mantissa & 0x3ff) << 13);
  }
  if (exponent == 31)
    return std::bit_cast<float>(sign | 0x7f800000u | mantissa << 13);
  return std::bit_cast<float>(sign | (exponent + 112) << 23 | mantissa << 13);
}

// Sign and exponent to the half's upper bits, for the normal range only.
constexpr std::array<uint16_t, 512> MakeFloatToHalfBase()
{
  std::array<uint16_t, 512> base{};
  for (uint32_t i = 0; i < 512; ++i)
  {
    const uint32_t e = i & 0xff;
    base[i] = e >= 113 && e <= 141 ? uint16_t(((e - 112) << 10) | ((i & 0x100) ? 0x8000 : 0)) : 0;
  }
  return base;
}

constexpr std::array<uint16_t, 512> kFloatToHalfBase = MakeFloatToHalfBase();

// 256 KB is too much to evaluate at compile time: built once at start-up,
// the once flag standing for the built flag.
constinit float gHalfToFloat[65536] = {};
constinit std::once_flag gHalfToFloatBuilt;

} // namespace

const float* const HalfToFloatTable = gHalfToFloat;
const uint16_t* const FloatToHalfBaseTable = kFloatToHalfBase.data();

void BuildHalfFloatTables()
{
  std::call_once(gHalfToFloatBuilt, [] {
    for (uint32_t h = 0; h < 65536; ++h)
      gHalfToFloat[h] = ExactHalfToFloat(uint16_t(h));
  });
}

uint16_t FloatToHalf(float value)
{
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  if ((bits & 0x7fffffffu) == 0)
    return 0;
  uint32_t mantissa = bits & 0x7fffff;
  const uint16_t base = FloatToHalfBaseTable[bits >> 23];
  if (base != 0)
    return uint16_t(base + ((mantissa + 0x1000) >> 13)); // a mantissa carry raises the exponent

  const uint32_t sign = (bits >> 16) & 0x8000;
  const int exponent = int((bits >> 23) & 0xff);
  int e = exponent - 112;
  if (e <= 0)
  {
    if (e < -10)
      return 0;
    uint32_t m = (mantissa | 0x800000) >> (1 - e);
    if (m & 0x1000)
      m += 0x2000;
    return uint16_t(sign | (m >> 13));
  }
  if (exponent == 255)
  {
    // A NaN whose payload lies below the kept bits stays a NaN, not infinity.
    const uint32_t kept = mantissa >> 13;
    return uint16_t(sign | 0x7c00 | (mantissa != 0 && kept == 0 ? 0x200 : kept));
  }
  if (mantissa & 0x1000)
  {
    mantissa += 0x2000;
    if (mantissa & 0x800000)
    {
      mantissa = 0;
      ++e;
    }
  }
  if (e > 30)
  {
    std::feraiseexcept(FE_OVERFLOW);
    return uint16_t(sign | 0x7c00);
  }
  return uint16_t(sign | uint32_t(e) << 10 | (mantissa >> 13));
}

} // namespace prcore
