#pragma once
// Half-precision (IEEE 754 binary16) conversions used by every half-float
// pixel path. The tables are built by a static initialiser before the
// program's entry point runs and never change, so any thread may read them.
//
// FloatToHalf rounds ties on the dropped mantissa bits up (not to even), maps
// both zeros to +0, flushes values below 2^-25 to +0, and raises the
// floating-point overflow flag when a finite value rounds past the largest half.

#include <cstdint>

namespace prcore
{

extern const float* const HalfToFloatTable;      // 65536 entries
extern const uint16_t* const FloatToHalfBaseTable; // 512 entries, by sign and exponent

inline float HalfToFloat(uint16_t half)
{
  return HalfToFloatTable[half];
}

uint16_t FloatToHalf(float value);

} // namespace prcore
