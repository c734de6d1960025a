#pragma once
// 4x4 float matrix, column-major: element (row r, column c) is m_Data[c * 4 + r].
// Columns 0-2 are the transformed axes, column 3 the translation; points are
// columns multiplied on the right (M·p).

#include <cstddef>
#include <cstdint>
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

struct Quaternionf;
class Matrix3x3f;

class Matrix4x4f
{
public:
  float m_Data[16];

private:
  struct IdentityTag {};
  constexpr explicit Matrix4x4f(IdentityTag) : m_Data{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

public:

  Matrix4x4f() = default;
  // The identity, built at compile time: every reader finds it in place.
  static const Matrix4x4f identity;
  explicit Matrix4x4f(const float data[16]);
  // The 3x3 in the upper-left, zero translation, bottom row (0, 0, 0, 1).
  explicit Matrix4x4f(const Matrix3x3f& m);

  float& Get(int row, int column) { return m_Data[column * 4 + row]; }
  const float& Get(int row, int column) const { return m_Data[column * 4 + row]; }
  float& operator[](int index) { return m_Data[index]; }
  const float& operator[](int index) const { return m_Data[index]; }
  float* GetPtr() { return m_Data; }
  const float* GetPtr() const { return m_Data; }

  Vector3f GetAxisX() const { return Vector3f(m_Data[0], m_Data[1], m_Data[2]); }
  Vector3f GetAxisY() const { return Vector3f(m_Data[4], m_Data[5], m_Data[6]); }
  Vector3f GetAxisZ() const { return Vector3f(m_Data[8], m_Data[9], m_Data[10]); }
  Vector3f GetPosition() const { return Vector3f(m_Data[12], m_Data[13], m_Data[14]); }
  Vector4f GetRow(int r) const { return Vector4f(m_Data[r], m_Data[4 + r], m_Data[8 + r], m_Data[12 + r]); }
  Vector4f GetColumn(int c) const { return Vector4f(m_Data + c * 4); }
  void SetRow(int r, const Vector4f& v);
  void SetColumn(int c, const Vector4f& v);

  Matrix4x4f& SetIdentity() { return *this = identity; }
  Matrix4x4f& SetZero();
  Matrix4x4f& SetScale(const Vector3f& v);
  Matrix4x4f& SetTranslate(const Vector3f& v);
  Matrix4x4f& SetRowsFromAxes(const Vector3f& a, const Vector3f& b, const Vector3f& c);
  Matrix4x4f& SetAxesAndPosition(const Vector3f& position, const Vector3f& x, const Vector3f& y, const Vector3f& z);
  Matrix4x4f& SetTR(const Vector3f& position, const Quaternionf& rotation);
  Matrix4x4f& SetTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);
  // The inverse of SetTR (position, rotation).
  Matrix4x4f& SetTRInverse(const Vector3f& position, const Quaternionf& rotation);
  // Vertical field of view in degrees; view space looks down -z, depth maps to -1..1.
  Matrix4x4f& SetPerspective(float fovDegrees, float aspect, float zNear, float zFar);
  Matrix4x4f& SetPerspectiveCotan(float cotangent, float zNear, float zFar);
  Matrix4x4f& SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);

  // Columns 0-2 times v.x, v.y, v.z (this = this · scale (v)).
  Matrix4x4f& Scale(const Vector3f& v);
  // this = this · translation (v).
  Matrix4x4f& Translate(const Vector3f& v);
  Matrix4x4f& Transpose();
  // this = this · rhs, through the fast product when the processor has it.
  Matrix4x4f& operator*=(const Matrix4x4f& rhs);

  Vector3f MultiplyPoint3(const Vector3f& p) const
  {
    return Vector3f(m_Data[0] * p.x + m_Data[4] * p.y + m_Data[8] * p.z + m_Data[12],
                    m_Data[1] * p.x + m_Data[5] * p.y + m_Data[9] * p.z + m_Data[13],
                    m_Data[2] * p.x + m_Data[6] * p.y + m_Data[10] * p.z + m_Data[14]);
  }
  Vector3f MultiplyVector3(const Vector3f& v) const
  {
    return Vector3f(m_Data[0] * v.x + m_Data[4] * v.y + m_Data[8] * v.z,
                    m_Data[1] * v.x + m_Data[5] * v.y + m_Data[9] * v.z,
                    m_Data[2] * v.x + m_Data[6] * v.y + m_Data[10] * v.z);
  }
  // Projects with the division by w; a point on the camera plane (|w| <= 1e-7)
  // gives (0, 0, 0) and false.
  bool PerspectiveMultiplyPoint3(const Vector3f& p, Vector3f& result) const;

  // Full determinant in double precision.
  double GetDeterminant() const;
  bool IsIdentity(float epsilon = 0.00001f) const;

  // The data-file layout names the elements by row and column ("e00" ... "e33")
  // and visits them row by row, although memory holds them column by column.
  template <class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        transfer.Transfer(Get(r, c), kElementNames[r * 4 + c]);
  }
  static const char* const kElementNames[16];
};

inline constexpr Matrix4x4f Matrix4x4f::identity{Matrix4x4f::IdentityTag{}};

void CopyMatrix(const float* source, float* destination);
void TransposeMatrix4x4(const Matrix4x4f& source, Matrix4x4f& destination);

// result = a · b. result may be a or b.
void MultiplyMatrices4x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& result);
// The same product on SSE registers; operands need no alignment.
void MultiplyMatrices4x4SimdUnaligned(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& result);
// The variant chosen from the processor's features: every hot path calls this.
void MultiplyMatrices4x4Fast(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& result);
// Affine product ignoring both bottom rows; the result's bottom row is (0, 0, 0, 1).
void MultiplyMatrices3x4(const Matrix4x4f& a, const Matrix4x4f& b, Matrix4x4f& result);
// results[i] = base · a[i] · b[i].
void MultiplyMatrixArrayWithBase4x4(const Matrix4x4f& base, const Matrix4x4f* a, const Matrix4x4f* b,
                                    Matrix4x4f* results, size_t count);

// Point arrays; strides are in bytes. Each output equals the single-point formula.
void TransformPoints3x3(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, size_t count);
void TransformPoints3x3Strided(const Matrix4x4f& m, const void* in, size_t inStride, void* out, size_t outStride, size_t count);
void TransformPoints3x4(const Matrix4x4f& m, const Vector3f* in, Vector3f* out, size_t count);
void TransformPoints3x4Strided(const Matrix4x4f& m, const void* in, size_t inStride, void* out, size_t outStride, size_t count);

// General inverse (Gauss-Jordan with partial pivoting). False, with every
// element of result 0, when the matrix is singular. result may be m.
bool InvertMatrix4x4Full(const float* m, float* result);
inline bool InvertMatrix4x4Full(const Matrix4x4f& m, Matrix4x4f& result) { return InvertMatrix4x4Full(m.m_Data, result.m_Data); }
// Inverse of an affine matrix (bottom row taken as (0, 0, 0, 1)). False, with
// every element 0, when the 3x3 part is (nearly) singular. result may be m.
bool InvertMatrix3D(const Matrix4x4f& m, Matrix4x4f& result);

bool CompareApproximatelyMatrix4x4(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon = 0.00001f);

// Scale flags of a transform or world matrix (bit set; the transform keeps one
// byte of them).
enum TransformType : uint8_t
{
  kNoScaleTransform = 1,
  kUniformScaleTransform = 2,
  kNonUniformScaleTransform = 4,
  kNegativeScaleTransform = 8
};
// Scale classification of a matrix's columns: kNoScaleTransform when unscaled,
// | kUniformScaleTransform (uniformScale receives the scale) or
// | kNonUniformScaleTransform.
TransformType ComputeTransformType(const Matrix4x4f& m, float& uniformScale, float epsilon = 0.00001f);
