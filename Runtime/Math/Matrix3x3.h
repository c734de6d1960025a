#pragma once
// 3x3 float matrix, column-major: element (row r, column c) is m_Data[c * 3 + r].
// Vectors are columns multiplied on the right (M·v).

#include "Runtime/Math/Vector3.h"

class Matrix4x4f;

class Matrix3x3f
{
public:
  float m_Data[9];

  Matrix3x3f() = default;
  explicit Matrix3x3f(const Matrix4x4f& m);  // the upper-left 3x3

  float& Get(int row, int column) { return m_Data[column * 3 + row]; }
  const float& Get(int row, int column) const { return m_Data[column * 3 + row]; }
  float& operator[](int index) { return m_Data[index]; }
  const float& operator[](int index) const { return m_Data[index]; }
  float* GetPtr() { return m_Data; }
  const float* GetPtr() const { return m_Data; }

  Vector3f GetColumn(int c) const { return Vector3f(m_Data + c * 3); }

  Matrix3x3f& SetIdentity();
  Matrix3x3f& SetZero();
  Matrix3x3f& SetColumns(const Vector3f& x, const Vector3f& y, const Vector3f& z);
  Matrix3x3f& SetRows(const Vector3f& a, const Vector3f& b, const Vector3f& c);
  Matrix3x3f& SetScale(const Vector3f& v);
  // Rotation of angle radians about the unit axis.
  Matrix3x3f& SetAxisAngle(const Vector3f& axis, float angle);
  // The rotation taking the unit vector from onto the unit vector to.
  Matrix3x3f& SetFromToRotation(const Vector3f& from, const Vector3f& to);

  Matrix3x3f& operator*=(const Matrix3x3f& rhs);

  Vector3f MultiplyVector3(const Vector3f& v) const
  {
    return Vector3f(m_Data[0] * v.x + m_Data[3] * v.y + m_Data[6] * v.z,
                    m_Data[1] * v.x + m_Data[4] * v.y + m_Data[7] * v.z,
                    m_Data[2] * v.x + m_Data[5] * v.y + m_Data[8] * v.z);
  }
  Vector3f MultiplyPoint3(const Vector3f& v) const { return MultiplyVector3(v); }

  Matrix3x3f& Transpose();
  // False, with every element 0, when the matrix is singular.
  bool Invert();
  // The normal matrix: inverse, then transpose. A singular matrix yields zeros.
  void InvertTranspose();

};


// Row-major 3x3 rotation taking the unit vector from onto the unit vector to.
void FromToRotation(const float* from, const float* to, float mtx[3][3]);

// Column vectors x, y, z of a rotation looking along view; false (output
// untouched) when view is too short or parallel to up.
bool LookRotationToMatrix(const Vector3f& view, const Vector3f& up, Matrix3x3f* result);
