#pragma once
// The occlusion runtime's lane constants: four 32-bit lanes each, kept once,
// 16-byte aligned, so the vector path loads one as a 128-bit register
// (Vector) and the scalar path reads the same four integers (lanes).
//
// They are constant-initialised: every value is in place before any code of
// the process runs, whatever order the run time builds other globals in.

#include <bit>
#include <cstdint>
#include <emmintrin.h>

struct alignas(16) OcclusionConstant
{
  int32_t lanes[4];

  __m128i Vector() const { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes)); }
  __m128 FloatVector() const { return _mm_castsi128_ps(Vector()); }
};

namespace OcclusionConstants
{
constexpr OcclusionConstant Splat(int32_t v) { return OcclusionConstant{{v, v, v, v}}; }
constexpr OcclusionConstant Splat(uint32_t v) { return Splat(int32_t(v)); }
constexpr OcclusionConstant Splat(float v) { return Splat(std::bit_cast<int32_t>(v)); }

// Each fills all four lanes.
inline constexpr OcclusionConstant kOneInEachByte = Splat(0x01010101u);
inline constexpr OcclusionConstant kAllBits = Splat(-1);
inline constexpr OcclusionConstant kOne = Splat(1.0f);
inline constexpr OcclusionConstant kMinusOne = Splat(-1.0f);
inline constexpr OcclusionConstant kAllButSign = Splat(0x7FFFFFFFu);
inline constexpr OcclusionConstant kSignBit = Splat(0x80000000u);
// 0xF shifted left by 4 × i bits.
inline constexpr OcclusionConstant kNibble[6] = {Splat(0xFu),     Splat(0xF0u),     Splat(0xF00u),
                                                 Splat(0xF000u), Splat(0xF0000u), Splat(0xF00000u)};
inline constexpr OcclusionConstant kLow24Bits = Splat(0x00FFFFFFu);
inline constexpr OcclusionConstant k128 = Splat(128);
inline constexpr OcclusionConstant k127 = Splat(127);
inline constexpr OcclusionConstant k63_5 = Splat(63.5f);

// All bits set in lanes i to 3, and in lanes 0 to i - 1.
inline constexpr OcclusionConstant kLanesFrom[4] = {
  {{-1, -1, -1, -1}}, {{0, -1, -1, -1}}, {{0, 0, -1, -1}}, {{0, 0, 0, -1}}};
inline constexpr OcclusionConstant kLanesBelow[4] = {
  {{0, 0, 0, 0}}, {{-1, 0, 0, 0}}, {{-1, -1, 0, 0}}, {{-1, -1, -1, 0}}};

// In each lane: the top 4 - i bytes, and the low i bytes.
inline constexpr OcclusionConstant kUpperBytes[4] = {Splat(0xFFFFFFFFu), Splat(0xFFFFFF00u), Splat(0xFFFF0000u),
                                                     Splat(0xFF000000u)};
inline constexpr OcclusionConstant kLowerBytes[4] = {Splat(0u), Splat(0xFFu), Splat(0xFFFFu), Splat(0xFFFFFFu)};
}
