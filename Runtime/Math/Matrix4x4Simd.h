#pragma once
// The SSE kernel of the 4x4 product, on columns already in registers. Kept
// out of Matrix4x4.h so that ordinary callers do not pull in the intrinsics.

#include <emmintrin.h>

namespace MatrixSimd
{
template <int kLane>
inline __m128 Splat(__m128 v)
{
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(kLane, kLane, kLane, kLane));
}

// a0·b.x + a1·b.y + a2·b.z + a3·b.w, summed in that order so that each lane
// rounds exactly as the plain product does.
inline __m128 CombineColumns(__m128 a0, __m128 a1, __m128 a2, __m128 a3, __m128 b)
{
  __m128 sum = _mm_mul_ps(a0, Splat<0>(b));
  sum = _mm_add_ps(sum, _mm_mul_ps(a1, Splat<1>(b)));
  sum = _mm_add_ps(sum, _mm_mul_ps(a2, Splat<2>(b)));
  return _mm_add_ps(sum, _mm_mul_ps(a3, Splat<3>(b)));
}
}

// result column j = a · b column j, for the four columns of b.
inline void MultiplyMatrices4x4Simd(__m128 a0, __m128 a1, __m128 a2, __m128 a3,
                                    __m128 b0, __m128 b1, __m128 b2, __m128 b3,
                                    __m128* result)
{
  result[0] = MatrixSimd::CombineColumns(a0, a1, a2, a3, b0);
  result[1] = MatrixSimd::CombineColumns(a0, a1, a2, a3, b1);
  result[2] = MatrixSimd::CombineColumns(a0, a1, a2, a3, b2);
  result[3] = MatrixSimd::CombineColumns(a0, a1, a2, a3, b3);
}
