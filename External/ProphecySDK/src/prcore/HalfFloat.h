#pragma once
// Half-precision (IEEE 754 binary16) conversions used by every half-float
// pixel path. The float-to-half table is a compile-time constant; the
// half-to-float table is built by BuildHalfFloatTables, which start-up calls
// and every half-float surface operation calls again (it builds only once).
// Once built the tables never change, so any thread may read them.
//
// FloatToHalf rounds ties on the dropped mantissa bits up (not to even), maps
// both zeros to +0, flushes values below 2^-25 to +0, and raises the
// floating-point overflow flag when a finite value rounds past the largest half.

#include <cstdint>

namespace prcore
{

extern const float* const HalfToFloatTable;      // 65536 entries
extern const uint16_t* const FloatToHalfBaseTable; // 512 entries, by sign and exponent

// Builds the half-to-float table once; safe from any thread.
void BuildHalfFloatTables();

// Needs the table built.
inline float HalfToFloat(uint16_t half)
{
  return HalfToFloatTable[half];
}

uint16_t FloatToHalf(float value);

} // namespace prcore
