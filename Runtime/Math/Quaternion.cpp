/*
 * Blends rotations and converts them between quaternions, matrices, Euler angles and direction
 * vectors. Matrix3x3f is the hub: vector rotation and Euler extraction expand the quaternion into
 * one, while from-to and look rotations build one and read it back through MatrixToQuaternion. The
 * expansion assumes unit quaternions and does not normalise its input.
 */
#include "Runtime/Math/Quaternion.h"

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

Quaternionf LerpQuaternion(const Quaternionf& a, const Quaternionf& b, float t)
{
  Quaternionf r;
  // q and −q are the same rotation, so a negative dot means −b is nearer to a. With b = −a, r
  // stays a for every t.
  if (Dot(a, b) < 0.0f)
    r = a + t * (-b - a);
  else
    r = a + t * (b - a);
  return NormalizeQuaternion(r);
}

Quaternionf Slerp(const Quaternionf& a, const Quaternionf& b, float t)
{
  float dot = Dot(a, b);
  Quaternionf target = b;
  if (dot < 0.0f)
  {
    dot = -dot;
    target = -b;
  }

  // Close rotations: the normalised blend is accurate and avoids dividing by
  // a vanishing sine.
  if (dot >= 0.95f)
    return LerpQuaternion(a, target, t);

  // Unit inputs leave dot in [0, 0.95) here, so the sine stays above 0.31.
  const float angle = std::acos(dot);
  const float s = 1.0f / std::sin(angle);
  return (a * std::sin((1.0f - t) * angle) + target * std::sin(t * angle)) * s;
}

namespace
{
// The nine rotation terms of a unit quaternion, row r column c at [c * 3 + r].
void QuaternionRotationTerms(const Quaternionf& q, float m[9])
{
  const float x2 = q.x * 2.0f;
  const float y2 = q.y * 2.0f;
  const float z2 = q.z * 2.0f;
  const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
  const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
  const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;

  // A quarter turn about z has z = w = 0.7071, so zz = wz = 1 and column 0 becomes (0, 1, 0).
  m[0] = 1.0f - (yy + zz);
  m[1] = xy + wz;
  m[2] = xz - wy;
  m[3] = xy - wz;
  m[4] = 1.0f - (xx + zz);
  m[5] = yz + wx;
  m[6] = xz + wy;
  m[7] = yz - wx;
  m[8] = 1.0f - (xx + yy);
}
}

Vector3f RotateVectorByQuat(const Quaternionf& q, const Vector3f& v)
{
  Matrix3x3f m;
  QuaternionRotationTerms(q, m.m_Data);
  return m.MultiplyVector3(v);
}

void QuaternionToMatrix3x3(const Quaternionf& q, Matrix3x3f& m)
{
  QuaternionRotationTerms(q, m.m_Data);
}

void QuaternionToMatrix4x4(const Quaternionf& q, Matrix4x4f& m)
{
  Matrix3x3f rotation;
  QuaternionRotationTerms(q, rotation.m_Data);
  m = Matrix4x4f(rotation);
}

Quaternionf MatrixToQuaternion(const Matrix3x3f& m)
{
  Quaternionf q;
  const float trace = m.Get(0, 0) + m.Get(1, 1) + m.Get(2, 2);
  // For a rotation the trace is 4w² − 1, so |w| is above 0.5 here and r, which is 2|w|, is above
  // 1.
  if (trace > 0.0f)
  {
    const float r = std::sqrt(trace + 1.0f);
    q.w = 0.5f * r;
    const float s = 0.5f / r;
    q.x = (m.Get(2, 1) - m.Get(1, 2)) * s;
    q.y = (m.Get(0, 2) - m.Get(2, 0)) * s;
    q.z = (m.Get(1, 0) - m.Get(0, 1)) * s;
  }
  else
  {
    // Start from the largest diagonal entry; ties keep the lower index.
    static const int kNext[3] = {1, 2, 0};
    int i = 0;
    if (m.Get(1, 1) > m.Get(0, 0))
      i = 1;
    if (m.Get(2, 2) > m.Get(i, i))
      i = 2;
    // The cyclic order fixes the sign of w; swapping j and k would negate it.
    const int j = kNext[i];
    const int k = kNext[j];

    // The root is 2|q[i]|. A half turn about x has the diagonal (1, −1, −1): r = 2, x = 1, w = 0.
    const float r = std::sqrt(m.Get(i, i) - m.Get(j, j) - m.Get(k, k) + 1.0f);
    q[i] = 0.5f * r;
    const float s = 0.5f / r;
    q.w = (m.Get(k, j) - m.Get(j, k)) * s;
    q[j] = (m.Get(j, i) + m.Get(i, j)) * s;
    q[k] = (m.Get(k, i) + m.Get(i, k)) * s;
  }
  return NormalizeQuaternion(q);
}

Quaternionf EulerToQuaternion(const Vector3f& euler)
{
  const float hx = euler.x * 0.5f;
  const float hy = euler.y * 0.5f;
  const float hz = euler.z * 0.5f;
  const Quaternionf qx(std::sin(hx), 0.0f, 0.0f, std::cos(hx));
  const Quaternionf qy(0.0f, std::sin(hy), 0.0f, std::cos(hy));
  const Quaternionf qz(0.0f, 0.0f, std::sin(hz), std::cos(hz));
  // MatrixToEuler undoes this same order, so the two must change together.
  return MultiplyQuaternions(MultiplyQuaternions(qy, qx), qz);
}

Vector3f MakePositiveEuler(const Vector3f& euler)
{
  constexpr float kNegativeFlip = -0.0001f;
  constexpr float kPositiveFlip = 6.2830853f;  // 2π − 0.0001
  Vector3f result = euler;
  for (int i = 0; i < 3; ++i)
  {
    // Slightly negative values stay, so rounding noise around zero does not jump to nearly 2π. At
    // most one turn is added or removed.
    if (result[i] < kNegativeFlip)
      result[i] += kTwoPI;
    else if (result[i] > kPositiveFlip)
      result[i] -= kTwoPI;
  }
  return result;
}

bool MatrixToEuler(const Matrix3x3f& m, Vector3f& euler)
{
  // This entry is −sin x. Past 0.999, about 87.4°, cos x nears zero, and both atan2 pairs are
  // scaled by it.
  const float s = m.Get(1, 2);
  bool unique;
  if (s < 0.999f && s > -0.999f)
  {
    euler.x = std::asin(-s);
    euler.y = std::atan2(m.Get(0, 2), m.Get(2, 2));
    euler.z = std::atan2(m.Get(1, 0), m.Get(1, 1));
    unique = true;
  }
  else if (s <= -0.999f)
  {
    // Gimbal lock: x and y turn about the same axis, so y takes the whole turn.
    euler.x = kHalfPI;
    // The matrix now holds just y − z: angles y = 1 and z = 0.25 come back as y = 0.75.
    euler.y = std::atan2(m.Get(0, 1), m.Get(0, 0));
    euler.z = 0.0f;
    unique = false;
  }
  else
  {
    euler.x = -kHalfPI;
    // x = −π/2 leaves the sum y + z instead.
    euler.y = std::atan2(-m.Get(0, 1), m.Get(0, 0));
    euler.z = 0.0f;
    unique = false;
  }
  euler = MakePositiveEuler(euler);
  return unique;
}

Vector3f QuaternionToEuler(const Quaternionf& q)
{
  Matrix3x3f m;
  QuaternionToMatrix3x3(q, m);
  Vector3f euler;
  MatrixToEuler(m, euler);
  return euler;
}

Quaternionf QuaternionFromToRotation(const Vector3f& from, const Vector3f& to)
{
  const float fromMag = Magnitude(from);
  const float toMag = Magnitude(to);
  if (fromMag < kNormalizeEpsilon || toMag < kNormalizeEpsilon)
    return Quaternionf::identity();
  Matrix3x3f m;
  m.SetFromToRotation(from / fromMag, to / toMag);
  return MatrixToQuaternion(m);
}

Quaternionf AxisAngleToQuaternion(const Vector3f& axis, float angle)
{
  // The axis must have unit length, or the result does not.
  const float half = angle * 0.5f;
  const float s = std::sin(half);
  return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(half));
}

bool LookRotationToQuaternion(const Vector3f& view, const Vector3f& up, Quaternionf* result)
{
  Matrix3x3f m;
  if (!LookRotationToMatrix(view, up, &m))
    return false;
  *result = MatrixToQuaternion(m);
  return true;
}
