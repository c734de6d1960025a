#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Matrix4x4Simd.h"

void MultiplyMatrices4x4SimdUnaligned(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& result)
{
  // Unaligned loads: callers keep matrices anywhere. Both operands are in
  // registers before the first store, so result may alias either.
  const float* pa = a.m_Data;
  const float* pb = b.m_Data;
  __m128 columns[4];
  MultiplyMatrices4x4Simd(_mm_loadu_ps(pa), _mm_loadu_ps(pa + 4), _mm_loadu_ps(pa + 8), _mm_loadu_ps(pa + 12),
                          _mm_loadu_ps(pb), _mm_loadu_ps(pb + 4), _mm_loadu_ps(pb + 8), _mm_loadu_ps(pb + 12),
                          columns);
  float* out = result.m_Data;
  _mm_storeu_ps(out, columns[0]);
  _mm_storeu_ps(out + 4, columns[1]);
  _mm_storeu_ps(out + 8, columns[2]);
  _mm_storeu_ps(out + 12, columns[3]);
}
