#pragma once
// The SSE kernel of the 4x4 product, on columns already in registers. Kept
// out of Matrix4x4.h so that ordinary callers do not pull in the intrinsics.

#include <emmintrin.h>

// result column j = a0·b(0,j) + a1·b(1,j) + a2·b(2,j) + a3·b(3,j), summed in
// that order so that the lanes round exactly as the plain product does.
inline void MultiplyMatrices4x4Simd(__m128 a0, __m128 a1, __m128 a2, __m128 a3,
                                    __m128 b0, __m128 b1, __m128 b2, __m128 b3,
                                    __m128* result)
{
  const __m128 bColumns[4] = {b0, b1, b2, b3};
  for (int j = 0; j < 4; ++j)
  {
    const __m128 b = bColumns[j];
    __m128 sum = _mm_mul_ps(a0, _mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 0, 0, 0)));
    sum = _mm_add_ps(sum, _mm_mul_ps(a1, _mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 1, 1, 1))));
    sum = _mm_add_ps(sum, _mm_mul_ps(a2, _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 2, 2, 2))));
    sum = _mm_add_ps(sum, _mm_mul_ps(a3, _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 3, 3, 3))));
    result[j] = sum;
  }
}
