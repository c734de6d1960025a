#pragma once
// Rotation quaternion (x, y, z, w), w the scalar part. Rotations are unit
// quaternions and the conjugate serves as the inverse everywhere.

#include <cmath>
#include "Runtime/Math/Vector3.h"

class Matrix3x3f;
class Matrix4x4f;

struct Quaternionf
{
  float x, y, z, w;

  Quaternionf() = default;
  constexpr Quaternionf(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

  void Set(float inX, float inY, float inZ, float inW) { x = inX; y = inY; z = inZ; w = inW; }
  float* GetPtr() { return &x; }
  const float* GetPtr() const { return &x; }
  float& operator[](int i) { return (&x)[i]; }
  const float& operator[](int i) const { return (&x)[i]; }

  bool operator==(const Quaternionf& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
  bool operator!=(const Quaternionf& q) const { return !(*this == q); }

  Quaternionf& operator*=(const Quaternionf& rhs);
  Quaternionf operator-() const { return Quaternionf(-x, -y, -z, -w); }

  static constexpr Quaternionf identity() { return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f); }

  template <class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(z, "z");
    transfer.Transfer(w, "w");
  }
};

inline float Dot(const Quaternionf& a, const Quaternionf& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float SqrMagnitude(const Quaternionf& q) { return Dot(q, q); }
inline float Magnitude(const Quaternionf& q) { return std::sqrt(SqrMagnitude(q)); }
inline Quaternionf Conjugate(const Quaternionf& q) { return Quaternionf(-q.x, -q.y, -q.z, q.w); }
inline Quaternionf Inverse(const Quaternionf& q) { return Conjugate(q); }

inline Quaternionf operator+(const Quaternionf& a, const Quaternionf& b) { return Quaternionf(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
inline Quaternionf operator-(const Quaternionf& a, const Quaternionf& b) { return Quaternionf(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
inline Quaternionf operator*(const Quaternionf& q, float s) { return Quaternionf(q.x * s, q.y * s, q.z * s, q.w * s); }
inline Quaternionf operator*(float s, const Quaternionf& q) { return q * s; }

// Hamilton product a·b: applying the result rotates by b first, then by a.
inline Quaternionf MultiplyQuaternions(const Quaternionf& a, const Quaternionf& b)
{
  return Quaternionf(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                     a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                     a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
                     a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}
inline Quaternionf operator*(const Quaternionf& a, const Quaternionf& b) { return MultiplyQuaternions(a, b); }
inline Quaternionf& Quaternionf::operator*=(const Quaternionf& rhs) { *this = MultiplyQuaternions(*this, rhs); return *this; }

inline Quaternionf DivideQuaternion(const Quaternionf& q, float s) { return Quaternionf(q.x / s, q.y / s, q.z / s, q.w / s); }

// No check: a zero quaternion gives NaNs.
inline Quaternionf NormalizeQuaternion(const Quaternionf& q) { return DivideQuaternion(q, Magnitude(q)); }

inline Quaternionf NormalizeSafeQuaternion(const Quaternionf& q)
{
  const float mag = Magnitude(q);
  if (mag < kNormalizeEpsilon)
    return Quaternionf::identity();
  return DivideQuaternion(q, mag);
}

inline bool CompareApproximately(const Quaternionf& a, const Quaternionf& b, float epsilon = 0.00001f)
{
  return SqrMagnitude(a - b) < epsilon * epsilon || SqrMagnitude(a + b) < epsilon * epsilon;
}

// Normalised blend along the shorter arc; t is not clamped.
Quaternionf LerpQuaternion(const Quaternionf& a, const Quaternionf& b, float t);
// Spherical blend along the shorter arc; t is not clamped.
Quaternionf Slerp(const Quaternionf& a, const Quaternionf& b, float t);

Vector3f RotateVectorByQuat(const Quaternionf& q, const Vector3f& v);
inline Vector3f operator*(const Quaternionf& q, const Vector3f& v) { return RotateVectorByQuat(q, v); }

void QuaternionToMatrix3x3(const Quaternionf& q, Matrix3x3f& m);
void QuaternionToMatrix4x4(const Quaternionf& q, Matrix4x4f& m);
Quaternionf MatrixToQuaternion(const Matrix3x3f& m);

// Euler angles in radians, applied z first, then x, then y.
Quaternionf EulerToQuaternion(const Vector3f& euler);
// Angles wrapped into [0, 2π) (with a 0.0001 margin), radians.
Vector3f QuaternionToEuler(const Quaternionf& q);
// False in the two gimbal-lock cases, where z is 0 and y carries the turn.
bool MatrixToEuler(const Matrix3x3f& m, Vector3f& euler);
Vector3f MakePositiveEuler(const Vector3f& euler);

// Rotation taking from onto to; identity when either is too short to normalise.
Quaternionf QuaternionFromToRotation(const Vector3f& from, const Vector3f& to);
Quaternionf AxisAngleToQuaternion(const Vector3f& axis, float angle);

// Rotation whose z axis is view and y axis lies in the plane of view and up.
// On failure (view too short or parallel to up) the output is left untouched.
bool LookRotationToQuaternion(const Vector3f& view, const Vector3f& up, Quaternionf* result);
