/*
 * Builds, multiplies and inverts 3x3 matrices, mostly in place. The setters overwrite all nine
 * elements and return the matrix so that calls can be chained. The rotation builders expect unit
 * vectors and do not normalise them, except for the look rotation, which normalises its view and
 * rejects degenerate input.
 */
#include "Runtime/Math/Matrix3x3.h"

#include <utility>
#include "Runtime/Math/Matrix4x4.h"

Matrix3x3f::Matrix3x3f(const Matrix4x4f& m)
{
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      Get(r, c) = m.Get(r, c);
}

Matrix3x3f& Matrix3x3f::SetIdentity()
{
  SetZero();
  m_Data[0] = m_Data[4] = m_Data[8] = 1.0f;
  return *this;
}

Matrix3x3f& Matrix3x3f::SetZero()
{
  for (float& e : m_Data)
    e = 0.0f;
  return *this;
}

Matrix3x3f& Matrix3x3f::SetColumns(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
  const Vector3f* cols[3] = {&x, &y, &z};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      Get(r, c) = (*cols[c])[r];
  return *this;
}

Matrix3x3f& Matrix3x3f::SetRows(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
  // Filling the rows as columns and then transposing puts a, b and c in rows 0, 1 and 2.
  SetColumns(a, b, c);
  return Transpose();
}

Matrix3x3f& Matrix3x3f::SetScale(const Vector3f& v)
{
  SetZero();
  m_Data[0] = v.x;
  m_Data[4] = v.y;
  m_Data[8] = v.z;
  return *this;
}

// Axis-angle formula; axis must have unit length and angle is in radians. A quarter turn about (0,
// 0, 1) has c 0, s 1 and t 1, so column 0 becomes (0, 1, 0): x turns to y.
Matrix3x3f& Matrix3x3f::SetAxisAngle(const Vector3f& axis, float angle)
{
  const float s = std::sin(angle);
  const float c = std::cos(angle);
  const float t = 1.0f - c;
  const float x = axis.x, y = axis.y, z = axis.z;
  Get(0, 0) = c + t * x * x;
  Get(0, 1) = t * x * y - s * z;
  Get(0, 2) = t * x * z + s * y;
  Get(1, 0) = t * x * y + s * z;
  Get(1, 1) = c + t * y * y;
  Get(1, 2) = t * y * z - s * x;
  Get(2, 0) = t * x * z - s * y;
  Get(2, 1) = t * y * z + s * x;
  Get(2, 2) = c + t * z * z;
  return *this;
}

void FromToRotation(const float* from, const float* to, float mtx[3][3])
{
  const Vector3f f(from);
  const Vector3f t(to);
  const float e = Dot(f, t);

  // e is the cosine between the unit vectors. Nearly parallel ones have a cross product near zero,
  // which the general formula below would divide by.
  if (e > 0.999999)
  {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        mtx[r][c] = r == c ? 1.0f : 0.0f;
    return;
  }

  if (e < -0.999999)
  {
    // Opposite vectors: half turn about an axis perpendicular to from.
    Vector3f left(0.0f, f.z, -f.y);
    // When from lies along x the first candidate is almost zero and cannot be normalised, so a
    // perpendicular in the xz plane is taken.
    if (f.z * f.z + f.y * f.y < 1e-6)
      left = Vector3f(-f.z, 0.0f, f.x);
    left = NormalizeVector3f(left);
    const Vector3f up = CrossVector3f(left, f);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        mtx[r][c] = up[r] * up[c] - left[r] * left[c] - f[r] * f[c];
    return;
  }

  const Vector3f v = CrossVector3f(f, t);
  // Equals 1 / (1 + e) for unit vectors. From x to y, e is 0, v is (0, 0, 1) and h is 1, a quarter
  // turn about z.
  const float h = (1.0f - e) / Dot(v, v);
  mtx[0][0] = e + h * v.x * v.x;
  mtx[0][1] = h * v.x * v.y - v.z;
  mtx[0][2] = h * v.x * v.z + v.y;
  mtx[1][0] = h * v.x * v.y + v.z;
  mtx[1][1] = e + h * v.y * v.y;
  mtx[1][2] = h * v.y * v.z - v.x;
  mtx[2][0] = h * v.x * v.z - v.y;
  mtx[2][1] = h * v.y * v.z + v.x;
  mtx[2][2] = e + h * v.z * v.z;
}

Matrix3x3f& Matrix3x3f::SetFromToRotation(const Vector3f& from, const Vector3f& to)
{
  float mtx[3][3];
  FromToRotation(from.GetPtr(), to.GetPtr(), mtx);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      Get(r, c) = mtx[r][c];
  return *this;
}

Matrix3x3f& Matrix3x3f::operator*=(const Matrix3x3f& rhs)
{
  // A separate result is needed because later columns still read the old elements, and rhs may be
  // this matrix.
  Matrix3x3f result;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      result.Get(r, c) = Get(r, 0) * rhs.Get(0, c) + Get(r, 1) * rhs.Get(1, c) + Get(r, 2) * rhs.Get(2, c);
  *this = result;
  return *this;
}

Matrix3x3f& Matrix3x3f::Transpose()
{
  std::swap(Get(0, 1), Get(1, 0));
  std::swap(Get(0, 2), Get(2, 0));
  std::swap(Get(1, 2), Get(2, 1));
  return *this;
}

bool Matrix3x3f::Invert()
{
  // Inverts through the 4x4 routine, in place. The outcome is copied back even on failure, so
  // check the return value before using the matrix.
  Matrix4x4f m(*this);
  const bool success = InvertMatrix4x4Full(m.m_Data, m.m_Data);
  *this = Matrix3x3f(m);
  return success;
}

void Matrix3x3f::InvertTranspose()
{
  Invert();
  Transpose();
}

// Makes z the view direction and x perpendicular to up and z. Returns false with result untouched
// when view is too short or up is parallel to it.
bool LookRotationToMatrix(const Vector3f& view, const Vector3f& up, Matrix3x3f* result)
{
  Vector3f z = view;
  const float zMag = Magnitude(z);
  if (zMag < kNormalizeEpsilon)
    return false;
  z /= zMag;

  Vector3f x = CrossVector3f(up, z);
  const float xMag = Magnitude(x);
  if (xMag < kNormalizeEpsilon)
    return false;
  x /= xMag;

  // Rebuilt from z and x, so up need not be perpendicular to view.
  const Vector3f y = CrossVector3f(z, x);
  // The negated comparison also rejects NaN, which passes both length tests above.
  if (!(std::fabs(SqrMagnitude(y) - 1.0f) < 1e-6))
    return false;

  result->SetColumns(x, y, z);
  return true;
}
