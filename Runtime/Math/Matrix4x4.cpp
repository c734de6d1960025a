#include "Runtime/Math/Matrix4x4.h"

#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <utility>
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/ProcessorFeatures.h"
#include "Runtime/Math/Quaternion.h"

const char* const Matrix4x4f::kElementNames[16] = {
  "e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
  "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};

Matrix4x4f::Matrix4x4f(const float data[16])
{
  std::memcpy(m_Data, data, sizeof(m_Data));
}

Matrix4x4f::Matrix4x4f(const Matrix3x3f& m)
{
  for (int c = 0; c < 3; ++c)
  {
    for (int r = 0; r < 3; ++r)
      Get(r, c) = m.Get(r, c);
    Get(3, c) = 0.0f;
  }
  m_Data[12] = m_Data[13] = m_Data[14] = 0.0f;
  m_Data[15] = 1.0f;
}

void Matrix4x4f::SetRow(int r, const Vector4f& v)
{
  for (int c = 0; c < 4; ++c)
    Get(r, c) = v[c];
}

void Matrix4x4f::SetColumn(int c, const Vector4f& v)
{
  for (int r = 0; r < 4; ++r)
    Get(r, c) = v[r];
}

Matrix4x4f& Matrix4x4f::SetZero()
{
  for (float& e : m_Data)
    e = 0.0f;
  return *this;
}

Matrix4x4f& Matrix4x4f::SetScale(const Vector3f& v)
{
  SetIdentity();
  m_Data[0] = v.x;
  m_Data[5] = v.y;
  m_Data[10] = v.z;
  return *this;
}

Matrix4x4f& Matrix4x4f::SetTranslate(const Vector3f& v)
{
  SetIdentity();
  m_Data[12] = v.x;
  m_Data[13] = v.y;
  m_Data[14] = v.z;
  return *this;
}

Matrix4x4f& Matrix4x4f::SetRowsFromAxes(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
  Matrix3x3f rows;
  rows.SetRows(a, b, c);
  *this = Matrix4x4f(rows);
  return *this;
}

Matrix4x4f& Matrix4x4f::SetAxesAndPosition(const Vector3f& position, const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
  SetColumn(0, Vector4f(x, 0.0f));
  SetColumn(1, Vector4f(y, 0.0f));
  SetColumn(2, Vector4f(z, 0.0f));
  SetColumn(3, Vector4f(position, 1.0f));
  return *this;
}

Matrix4x4f& Matrix4x4f::SetTR(const Vector3f& position, const Quaternionf& rotation)
{
  QuaternionToMatrix4x4(rotation, *this);
  m_Data[12] = position.x;
  m_Data[13] = position.y;
  m_Data[14] = position.z;
  return *this;
}

Matrix4x4f& Matrix4x4f::SetTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
  SetTR(position, rotation);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      Get(r, c) *= scale[c];
  return *this;
}

Matrix4x4f& Matrix4x4f::SetTRInverse(const Vector3f& position, const Quaternionf& rotation)
{
  QuaternionToMatrix4x4(Conjugate(rotation), *this);
  Translate(-position);
  return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspective(float fovDegrees, float aspect, float zNear, float zFar)
{
  const float half = fovDegrees * 0.5f;
  const float angle = half / 360.0f * 2.0f * kPI;
  const float cotangent = std::cos(angle) / std::sin(angle);
  SetPerspectiveCotan(cotangent, zNear, zFar);
  Get(0, 0) = cotangent / aspect;
  return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspectiveCotan(float cotangent, float zNear, float zFar)
{
  SetZero();
  Get(0, 0) = cotangent;
  Get(1, 1) = cotangent;
  const float depth = zNear - zFar;
  Get(2, 2) = (zNear + zFar) / depth;
  Get(2, 3) = 2.0f * zNear * zFar / depth;
  Get(3, 2) = -1.0f;
  return *this;
}

Matrix4x4f& Matrix4x4f::SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
  SetZero();
  const float width = right - left;
  const float height = top - bottom;
  const float depth = zFar - zNear;
  Get(0, 0) = 2.0f / width;
  Get(0, 3) = -(right + left) / width;
  Get(1, 1) = 2.0f / height;
  Get(1, 3) = -(top + bottom) / height;
  Get(2, 2) = -2.0f / depth;
  Get(2, 3) = -(zFar + zNear) / depth;
  Get(3, 3) = 1.0f;
  return *this;
}

Matrix4x4f& Matrix4x4f::Scale(const Vector3f& v)
{
  for (int r = 0; r < 4; ++r)
  {
    Get(r, 0) *= v.x;
    Get(r, 1) *= v.y;
    Get(r, 2) *= v.z;
  }
  return *this;
}

Matrix4x4f& Matrix4x4f::Translate(const Vector3f& v)
{
  for (int r = 0; r < 4; ++r)
    Get(r, 3) = Get(r, 0) * v.x + Get(r, 1) * v.y + Get(r, 2) * v.z + Get(r, 3);
  return *this;
}

Matrix4x4f& Matrix4x4f::Transpose()
{
  for (int r = 0; r < 4; ++r)
    for (int c = r + 1; c < 4; ++c)
      std::swap(Get(r, c), Get(c, r));
  return *this;
}

Matrix4x4f& Matrix4x4f::operator*=(const Matrix4x4f& rhs)
{
  MultiplyMatrices4x4Fast(*this, rhs, *this);
  return *this;
}

bool Matrix4x4f::PerspectiveMultiplyPoint3(const Vector3f& p, Vector3f& result) const
{
  const float w = Get(3, 0) * p.x + Get(3, 1) * p.y + Get(3, 2) * p.z + Get(3, 3);
  if (std::fabs(w) > 1.0e-7f)
  {
    const float invW = 1.0f / w;
    result = MultiplyPoint3(p) * invW;
    return true;
  }
  result = Vector3f::zero;
  return false;
}

double Matrix4x4f::GetDeterminant() const
{
  double m[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      m[r][c] = Get(r, c);

  // Expansion along the first two rows: 2x2 minors of rows 0-1 times the
  // complementary minors of rows 2-3.
  const double s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
  const double s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
  const double s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
  const double s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
  const double s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
  const double s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
  const double c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
  const double c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
  const double c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
  const double c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
  const double c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
  const double c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
  return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

bool Matrix4x4f::IsIdentity(float epsilon) const
{
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!CompareApproximately(Get(r, c), r == c ? 1.0f : 0.0f, epsilon))
        return false;
  return true;
}

void CopyMatrix(const float* source, float* destination)
{
  std::memmove(destination, source, sizeof(float) * 16);
}

void TransposeMatrix4x4(const Matrix4x4f& source, Matrix4x4f& destination)
{
  Matrix4x4f t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      t.Get(c, r) = source.Get(r, c);
  destination = t;
}

void MultiplyMatrices4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& result)
{
  Matrix4x4f product;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      product.Get(r, c) = a.Get(r, 0) * b.Get(0, c) + a.Get(r, 1) * b.Get(1, c) +
                          a.Get(r, 2) * b.Get(2, c) + a.Get(r, 3) * b.Get(3, c);
  result = product;
}

void MultiplyMatrices4x4Fast(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& result)
{
  if (CPUHasSSE())
    MultiplyMatrices4x4SimdUnaligned(a, b, result);
  else
    MultiplyMatrices4x4(a, b, result);
}

void MultiplyMatrices3x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& result)
{
  Matrix4x4f product;
  for (int c = 0; c < 4; ++c)
  {
    for (int r = 0; r < 3; ++r)
    {
      float sum = a.Get(r, 0) * b.Get(0, c) + a.Get(r, 1) * b.Get(1, c) + a.Get(r, 2) * b.Get(2, c);
      if (c == 3)
        sum += a.Get(r, 3);
      product.Get(r, c) = sum;
    }
    product.Get(3, c) = c == 3 ? 1.0f : 0.0f;
  }
  result = product;
}

void MultiplyMatrixArrayWithBase4x4(const Matrix4x4f& base, const Matrix4x4f* a, const Matrix4x4f* b,
                                    Matrix4x4f* results, size_t count)
{
  for (size_t i = 0; i < count; ++i)
  {
    Matrix4x4f baseA;
    MultiplyMatrices4x4Fast(base, a[i], baseA);
    MultiplyMatrices4x4Fast(baseA, b[i], results[i]);
  }
}

namespace
{
// Points through the matrix columns on SSE registers: each lane computes
// m[r]·x + m[4 + r]·y + m[8 + r]·z (+ m[12 + r]) in the order of the
// single-point formula, so the results are the same to the bit.
template <bool kTranslate>
struct PointTransformer
{
  __m128 c0, c1, c2, c3;

  explicit PointTransformer(const Matrix4x4f& m)
    : c0(_mm_loadu_ps(m.m_Data)), c1(_mm_loadu_ps(m.m_Data + 4)), c2(_mm_loadu_ps(m.m_Data + 8)),
      c3(_mm_loadu_ps(m.m_Data + 12))
  {
  }

  // Reads the three floats one by one: never past the end of the input.
  __m128 Apply(const uint8_t* point) const
  {
    // Positions are float triples wherever they sit in a vertex.
    const float* p = reinterpret_cast<const float*>(point);
    __m128 r = _mm_mul_ps(c0, _mm_set1_ps(p[0]));
    r = _mm_add_ps(r, _mm_mul_ps(c1, _mm_set1_ps(p[1])));
    r = _mm_add_ps(r, _mm_mul_ps(c2, _mm_set1_ps(p[2])));
    return kTranslate ? _mm_add_ps(r, c3) : r;
  }
};

// Writes exactly three floats.
inline void StorePoint(uint8_t* out, __m128 r)
{
  _mm_storel_pi(reinterpret_cast<__m64*>(out), r);
  _mm_store_ss(reinterpret_cast<float*>(out + 8), _mm_movehl_ps(r, r));
}

// Four points per pass, then a plain tail. A pass reads all four inputs
// before it writes, so in-place transforms work. Packed output (stride 12)
// writes the first three points of a pass as four floats: the extra float
// lands on the next point's x, which the pass writes next.
template <bool kTranslate, bool kPacked>
void TransformPointsStrided(const Matrix4x4f& matrix, const uint8_t* in, size_t inStride, uint8_t* out, size_t outStride,
                            size_t count)
{
  const PointTransformer<kTranslate> transformer(matrix);
  size_t i = 0;
  for (; i + 4 <= count; i += 4)
  {
    const __m128 r0 = transformer.Apply(in + (i + 0) * inStride);
    const __m128 r1 = transformer.Apply(in + (i + 1) * inStride);
    const __m128 r2 = transformer.Apply(in + (i + 2) * inStride);
    const __m128 r3 = transformer.Apply(in + (i + 3) * inStride);
    uint8_t* dst = out + i * outStride;
    if (kPacked)
    {
      _mm_storeu_ps(reinterpret_cast<float*>(dst), r0);
      _mm_storeu_ps(reinterpret_cast<float*>(dst + 12), r1);
      _mm_storeu_ps(reinterpret_cast<float*>(dst + 24), r2);
      StorePoint(dst + 36, r3);
    }
    else
    {
      StorePoint(dst, r0);
      StorePoint(dst + outStride, r1);
      StorePoint(dst + 2 * outStride, r2);
      StorePoint(dst + 3 * outStride, r3);
    }
  }
  for (; i < count; ++i)
    StorePoint(out + i * outStride, transformer.Apply(in + i * inStride));
}

// Packed arrays, four points (twelve floats, three vectors) per pass. Each
// output vector is computed where it is stored: its lanes pair the matrix rows
// they need with the coordinates of the points they belong to, so no result
// is shuffled back. Every lane sums in the single-point order (same results
// to the bit), and all input is read before anything is written.
//
// Each coordinate vector comes from one unaligned load that starts at the
// coordinate it needs first and one single-source shuffle: loads are cheap,
// while shuffles share the vector pipes with the products and sums.
//
// The body is compiled twice: for the baseline processor and with AVX's
// encoding, where each load and its shuffle become one instruction
// (vpermilps from memory). Both do the same arithmetic in the same order.
template <bool kTranslate>
__attribute__((always_inline)) inline void TransformPointsPackedBody(const Matrix4x4f& m, const float* in, float* out,
                                                                     size_t count)
{
  const float* d = m.m_Data;
  // Column c of the matrix with its rows in the lane order of each output vector.
  __m128 ka[4], kb[4], kc[4];
  for (int c = 0; c < 4; ++c)
  {
    const float* col = d + 4 * c;
    ka[c] = _mm_setr_ps(col[0], col[1], col[2], col[0]);
    kb[c] = _mm_setr_ps(col[1], col[2], col[0], col[1]);
    kc[c] = _mm_setr_ps(col[2], col[0], col[1], col[2]);
  }
  size_t i = 0;
  for (; i + 4 <= count; i += 4)
  {
    // src + k holds coordinate k of the run x0 y0 z0 x1 y1 z1 x2 y2 z2 x3 y3 z3.
    const float* src = in + i * 3;
    // (x0 x0 x0 x1), (y0 y0 y0 y1), (z0 z0 z0 z1): lanes 0 and 3 of the loads at 0, 1, 2.
    const __m128 a0 = _mm_loadu_ps(src), a1 = _mm_loadu_ps(src + 1), a2 = _mm_loadu_ps(src + 2);
    // (x1 x1 x2 x2), (y1 y1 y2 y2), (z1 z1 z2 z2): lanes 0 and 3 of the loads at 3, 4, 5.
    const __m128 b0 = _mm_loadu_ps(src + 3), b1 = _mm_loadu_ps(src + 4), b2 = _mm_loadu_ps(src + 5);
    // (x2 x3 x3 x3), (y2 y3 y3 y3), (z2 z3 z3 z3): lanes 0 and 3 of the loads at 6, 7, 8.
    const __m128 c0 = _mm_loadu_ps(src + 6), c1 = _mm_loadu_ps(src + 7), c2 = _mm_loadu_ps(src + 8);
    constexpr int kA = _MM_SHUFFLE(3, 0, 0, 0), kB = _MM_SHUFFLE(3, 3, 0, 0), kC = _MM_SHUFFLE(3, 3, 3, 0);
    __m128 ra = _mm_mul_ps(ka[0], _mm_shuffle_ps(a0, a0, kA));
    ra = _mm_add_ps(ra, _mm_mul_ps(ka[1], _mm_shuffle_ps(a1, a1, kA)));
    ra = _mm_add_ps(ra, _mm_mul_ps(ka[2], _mm_shuffle_ps(a2, a2, kA)));
    __m128 rb = _mm_mul_ps(kb[0], _mm_shuffle_ps(b0, b0, kB));
    rb = _mm_add_ps(rb, _mm_mul_ps(kb[1], _mm_shuffle_ps(b1, b1, kB)));
    rb = _mm_add_ps(rb, _mm_mul_ps(kb[2], _mm_shuffle_ps(b2, b2, kB)));
    __m128 rc = _mm_mul_ps(kc[0], _mm_shuffle_ps(c0, c0, kC));
    rc = _mm_add_ps(rc, _mm_mul_ps(kc[1], _mm_shuffle_ps(c1, c1, kC)));
    rc = _mm_add_ps(rc, _mm_mul_ps(kc[2], _mm_shuffle_ps(c2, c2, kC)));
    if (kTranslate)
    {
      ra = _mm_add_ps(ra, ka[3]);
      rb = _mm_add_ps(rb, kb[3]);
      rc = _mm_add_ps(rc, kc[3]);
    }
    float* dst = out + i * 3;
    _mm_storeu_ps(dst, ra);
    _mm_storeu_ps(dst + 4, rb);
    _mm_storeu_ps(dst + 8, rc);
  }
  const PointTransformer<kTranslate> transformer(m);
  for (; i < count; ++i)
    StorePoint(reinterpret_cast<uint8_t*>(out + i * 3), transformer.Apply(reinterpret_cast<const uint8_t*>(in + i * 3)));
}

template <bool kTranslate>
void TransformPointsPackedBaseline(const Matrix4x4f& m, const float* in, float* out, size_t count)
{
  TransformPointsPackedBody<kTranslate>(m, in, out, count);
}

// Coordinate k of a 4-point pass and of the next, lanes spread as the pattern says.
template <int kPattern>
__attribute__((target("avx"), always_inline)) inline __m256 SpreadTwoPasses(const float* src)
{
  const __m256 both = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(src)), _mm_loadu_ps(src + 12), 1);
  return _mm256_permute_ps(both, kPattern);
}

// With AVX, two passes at once: the low halves of the 256-bit vectors hold
// the first four points' vectors, the high halves the next four's (twelve
// floats on). The lanes and the order of the sums are the 4-point pass's.
template <bool kTranslate>
__attribute__((target("avx"))) void TransformPointsPackedAVX(const Matrix4x4f& m, const float* in, float* out,
                                                             size_t count)
{
  const float* d = m.m_Data;
  __m256 ka[4], kb[4], kc[4];
  for (int c = 0; c < 4; ++c)
  {
    const float* col = d + 4 * c;
    ka[c] = _mm256_setr_ps(col[0], col[1], col[2], col[0], col[0], col[1], col[2], col[0]);
    kb[c] = _mm256_setr_ps(col[1], col[2], col[0], col[1], col[1], col[2], col[0], col[1]);
    kc[c] = _mm256_setr_ps(col[2], col[0], col[1], col[2], col[2], col[0], col[1], col[2]);
  }
  size_t i = 0;
  for (; i + 8 <= count; i += 8)
  {
    const float* src = in + i * 3;
    constexpr int kA = _MM_SHUFFLE(3, 0, 0, 0), kB = _MM_SHUFFLE(3, 3, 0, 0), kC = _MM_SHUFFLE(3, 3, 3, 0);
    const __m256 a0 = SpreadTwoPasses<kA>(src), a1 = SpreadTwoPasses<kA>(src + 1), a2 = SpreadTwoPasses<kA>(src + 2);
    const __m256 b0 = SpreadTwoPasses<kB>(src + 3), b1 = SpreadTwoPasses<kB>(src + 4), b2 = SpreadTwoPasses<kB>(src + 5);
    const __m256 c0 = SpreadTwoPasses<kC>(src + 6), c1 = SpreadTwoPasses<kC>(src + 7), c2 = SpreadTwoPasses<kC>(src + 8);
    __m256 ra = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ka[0], a0), _mm256_mul_ps(ka[1], a1)), _mm256_mul_ps(ka[2], a2));
    __m256 rb = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(kb[0], b0), _mm256_mul_ps(kb[1], b1)), _mm256_mul_ps(kb[2], b2));
    __m256 rc = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(kc[0], c0), _mm256_mul_ps(kc[1], c1)), _mm256_mul_ps(kc[2], c2));
    if (kTranslate)
    {
      ra = _mm256_add_ps(ra, ka[3]);
      rb = _mm256_add_ps(rb, kb[3]);
      rc = _mm256_add_ps(rc, kc[3]);
    }
    float* dst = out + i * 3;
    _mm_storeu_ps(dst, _mm256_castps256_ps128(ra));
    _mm_storeu_ps(dst + 4, _mm256_castps256_ps128(rb));
    _mm_storeu_ps(dst + 8, _mm256_castps256_ps128(rc));
    _mm_storeu_ps(dst + 12, _mm256_extractf128_ps(ra, 1));
    _mm_storeu_ps(dst + 16, _mm256_extractf128_ps(rb, 1));
    _mm_storeu_ps(dst + 20, _mm256_extractf128_ps(rc, 1));
  }
  TransformPointsPackedBody<kTranslate>(m, in + i * 3, out + i * 3, count - i);
}

template <bool kTranslate>
void TransformPointsPacked(const Matrix4x4f& m, const float* in, float* out, size_t count)
{
  if (CPUHasAVX())
    TransformPointsPackedAVX<kTranslate>(m, in, out, count);
  else
    TransformPointsPackedBaseline<kTranslate>(m, in, out, count);
}

template <bool kTranslate>
void TransformPoints(const Matrix4x4f& m, const void* in, size_t inStride, void* out, size_t outStride, size_t count)
{
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  if (inStride == sizeof(Vector3f) && outStride == sizeof(Vector3f))
    TransformPointsPacked<kTranslate>(m, static_cast<const float*>(in), static_cast<float*>(out), count);
  else if (outStride == sizeof(Vector3f))
    TransformPointsStrided<kTranslate, true>(m, src, inStride, dst, outStride, count);
  else
    TransformPointsStrided<kTranslate, false>(m, src, inStride, dst, outStride, count);
}
}

void TransformPoints3x3(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, size_t count)
{
  TransformPoints<false>(m, in, sizeof(Vector3f), out, sizeof(Vector3f), count);
}

void TransformPoints3x3Strided(const Matrix4x4f& m, const void* in, size_t inStride, void* out, size_t outStride, size_t count)
{
  TransformPoints<false>(m, in, inStride, out, outStride, count);
}

void TransformPoints3x4(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, size_t count)
{
  TransformPoints<true>(m, in, sizeof(Vector3f), out, sizeof(Vector3f), count);
}

void TransformPoints3x4Strided(const Matrix4x4f& m, const void* in, size_t inStride, void* out, size_t outStride, size_t count)
{
  TransformPoints<true>(m, in, inStride, out, outStride, count);
}

bool InvertMatrix4x4Full(const float* m, float* out)
{
  // Four augmented rows [m | I]; rows are exchanged by swapping pointers.
  float rows[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
    {
      rows[r][c] = m[c * 4 + r];
      rows[r][c + 4] = r == c ? 1.0f : 0.0f;
    }
  float* r0 = rows[0];
  float* r1 = rows[1];
  float* r2 = rows[2];
  float* r3 = rows[3];

  auto fail = [out]() {
    for (int i = 0; i < 16; ++i)
      out[i] = 0.0f;
    return false;
  };
  // Subtract (row[column] / pivot[column]) times pivot from row.
  auto eliminate = [](const float* pivot, float* row, int column) {
    const float factor = row[column] / pivot[column];
    for (int c = column + 1; c < 8; ++c)
      row[c] -= factor * pivot[c];
  };

  // Column 0: largest entry to the top by pairwise exchanges from the bottom;
  // strict tests, so ties keep the earlier row.
  if (std::fabs(r2[0]) < std::fabs(r3[0])) std::swap(r3, r2);
  if (std::fabs(r1[0]) < std::fabs(r2[0])) std::swap(r2, r1);
  if (std::fabs(r0[0]) < std::fabs(r1[0])) std::swap(r1, r0);
  if (r0[0] == 0.0f)
    return fail();
  eliminate(r0, r1, 0);
  eliminate(r0, r2, 0);
  eliminate(r0, r3, 0);

  if (std::fabs(r2[1]) < std::fabs(r3[1])) std::swap(r3, r2);
  if (std::fabs(r1[1]) < std::fabs(r2[1])) std::swap(r2, r1);
  if (r1[1] == 0.0f)
    return fail();
  eliminate(r1, r2, 1);
  eliminate(r1, r3, 1);

  if (std::fabs(r2[2]) < std::fabs(r3[2])) std::swap(r3, r2);
  if (r2[2] == 0.0f)
    return fail();
  eliminate(r2, r3, 2);
  if (r3[3] == 0.0f)
    return fail();

  // Back-substitution on the right halves.
  float s = 1.0f / r3[3];
  for (int c = 4; c < 8; ++c) r3[c] *= s;

  float m2 = r2[3];
  s = 1.0f / r2[2];
  for (int c = 4; c < 8; ++c) r2[c] = s * (r2[c] - r3[c] * m2);
  float m1 = r1[3];
  for (int c = 4; c < 8; ++c) r1[c] -= r3[c] * m1;
  float m0 = r0[3];
  for (int c = 4; c < 8; ++c) r0[c] -= r3[c] * m0;

  m1 = r1[2];
  s = 1.0f / r1[1];
  for (int c = 4; c < 8; ++c) r1[c] = s * (r1[c] - r2[c] * m1);
  m0 = r0[2];
  for (int c = 4; c < 8; ++c) r0[c] -= r2[c] * m0;

  m0 = r0[1];
  s = 1.0f / r0[0];
  for (int c = 4; c < 8; ++c) r0[c] = s * (r0[c] - r1[c] * m0);

  const float* result[4] = {r0, r1, r2, r3};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out[c * 4 + r] = result[r][c + 4];
  return true;
}

bool InvertMatrix3D(const Matrix4x4f& in, Matrix4x4f& out)
{
  auto e = [&in](int r, int c) { return in.Get(r, c); };

  // Positive and negative terms summed apart, which keeps the cancellation to
  // one final addition.
  float pos = 0.0f, neg = 0.0f;
  auto accumulate = [&](float term) {
    if (term >= 0.0f)
      pos += term;
    else
      neg += term;
  };
  accumulate(e(0, 0) * e(1, 1) * e(2, 2));
  accumulate(e(0, 1) * e(1, 2) * e(2, 0));
  accumulate(e(0, 2) * e(1, 0) * e(2, 1));
  accumulate(-e(0, 2) * e(1, 1) * e(2, 0));
  accumulate(-e(0, 1) * e(1, 0) * e(2, 2));
  accumulate(-e(0, 0) * e(1, 2) * e(2, 1));
  const float det = pos + neg;

  if (static_cast<double>(det) * static_cast<double>(det) < 1e-25)
  {
    out.SetZero();
    return false;
  }

  Matrix4x4f r;
  r.Get(0, 0) = (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) / det;
  r.Get(1, 0) = -(e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) / det;
  r.Get(2, 0) = (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0)) / det;
  r.Get(0, 1) = -(e(0, 1) * e(2, 2) - e(0, 2) * e(2, 1)) / det;
  r.Get(1, 1) = (e(0, 0) * e(2, 2) - e(0, 2) * e(2, 0)) / det;
  r.Get(2, 1) = -(e(0, 0) * e(2, 1) - e(0, 1) * e(2, 0)) / det;
  r.Get(0, 2) = (e(0, 1) * e(1, 2) - e(0, 2) * e(1, 1)) / det;
  r.Get(1, 2) = -(e(0, 0) * e(1, 2) - e(0, 2) * e(1, 0)) / det;
  r.Get(2, 2) = (e(0, 0) * e(1, 1) - e(0, 1) * e(1, 0)) / det;

  for (int row = 0; row < 3; ++row)
    r.Get(row, 3) = -(r.Get(row, 0) * e(0, 3) + r.Get(row, 1) * e(1, 3) + r.Get(row, 2) * e(2, 3));
  r.Get(3, 0) = r.Get(3, 1) = r.Get(3, 2) = 0.0f;
  r.Get(3, 3) = 1.0f;
  out = r;
  return true;
}

bool CompareApproximatelyMatrix4x4(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon)
{
  for (int i = 0; i < 16; ++i)
    if (!CompareApproximately(a.m_Data[i], b.m_Data[i], epsilon))
      return false;
  return true;
}

TransformType ComputeTransformType(const Matrix4x4f& m, float& uniformScale, float epsilon)
{
  const float sx = Magnitude(m.GetAxisX());
  const float sy = Magnitude(m.GetAxisY());
  const float sz = Magnitude(m.GetAxisZ());
  float minScale = sx < sy ? sx : sy;
  minScale = minScale < sz ? minScale : sz;
  float maxScale = sx > sy ? sx : sy;
  maxScale = maxScale > sz ? maxScale : sz;

  uniformScale = 1.0f;
  if (minScale >= 1.0f - epsilon && maxScale <= 1.0f + epsilon)
    return kNoScaleTransform;
  if (minScale == 0.0f)
    return TransformType(kNoScaleTransform | kNonUniformScaleTransform);
  if (maxScale / minScale < 1.0f + epsilon)
  {
    uniformScale = minScale;
    return TransformType(kNoScaleTransform | kUniformScaleTransform);
  }
  return TransformType(kNoScaleTransform | kNonUniformScaleTransform);
}
