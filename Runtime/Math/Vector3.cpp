/*
 * Normalises, orthonormalises, moves and turns vectors, with a defined answer for short, parallel
 * or opposite input. OrthoNormalVector is the shared fallback when a second axis or a turning axis
 * cannot be derived from the inputs. RotateTowards and SlerpVector3f turn a unit direction by an
 * axis-angle matrix and handle the length separately; near-parallel input takes a straight-line
 * step or blend instead.
 */
#include "Runtime/Math/Vector3.h"

#include "Runtime/Math/Matrix3x3.h"

Vector3f NormalizeRobust(const Vector3f& v, float& invLength)
{
  float c[3];
  float mag[3];
  for (int i = 0; i < 3; ++i)
  {
    // Components below the epsilon count as zero and leave no trace in the direction.
    c[i] = std::fabs(v[i]) < kNormalizeEpsilon ? 0.0f : v[i];
    mag[i] = std::fabs(c[i]);
  }

  int major;
  if (mag[0] >= mag[1] && mag[0] >= mag[2])
    major = 0;
  else if (mag[1] >= mag[2])
    major = 1;
  else
    major = 2;

  // An invLength of 0 tells the caller that v had no direction.
  if (mag[major] == 0.0f)
  {
    invLength = 0.0f;
    return Vector3f(0.0f, 1.0f, 0.0f);
  }

  // Dividing by the largest magnitude first keeps the squares near 1.
  const int j = major == 0 ? 1 : 0;
  const int k = major == 2 ? 1 : 2;
  // For (3, 0, 4): m = 4, a = 0.75, b = 0 and inv = 0.8, so the result is (0.6, 0, 0.8) and
  // invLength 0.2.
  const float m = mag[major];
  const float a = c[j] / m;
  const float b = c[k] / m;
  const float inv = 1.0f / std::sqrt(1.0f + a * a + b * b);

  Vector3f result;
  result[major] = c[major] < 0.0f ? -inv : inv;
  result[j] = a * inv;
  result[k] = b * inv;
  invLength = inv / m;
  return result;
}

Vector3f OrthoNormalVector(const Vector3f& n)
{
  constexpr float kHalfSqrt2 = 0.70710677f;
  // n must have unit length. Then the sum of squares under either root is at least 0.5, and
  // neither division blows up.
  if (std::fabs(n.z) > kHalfSqrt2)
  {
    const float k = 1.0f / std::sqrt(n.y * n.y + n.z * n.z);
    return Vector3f(0.0f, -n.z * k, n.y * k);
  }
  const float k = 1.0f / std::sqrt(n.x * n.x + n.y * n.y);
  return Vector3f(-n.y * k, n.x * k, 0.0f);
}

namespace
{
void NormalizeFirstAxis(Vector3f* u)
{
  const float mag = Magnitude(*u);
  if (mag > kNormalizeEpsilon)
    *u /= mag;
  else
    *u = Vector3f(1.0f, 0.0f, 0.0f);
}
}

void OrthoNormalize(Vector3f* u, Vector3f* v)
{
  NormalizeFirstAxis(u);
  *v -= *u * Dot(*u, *v);
  const float mag = Magnitude(*v);
  if (mag < kNormalizeEpsilon)
    *v = OrthoNormalVector(*u);
  else
    *v /= mag;
}

void OrthoNormalize(Vector3f* u, Vector3f* v, Vector3f* w)
{
  // u keeps its direction, v is corrected against u, and w against both, so the argument order
  // sets the priority.
  NormalizeFirstAxis(u);

  *v -= *u * Dot(*u, *v);
  float mag = Magnitude(*v);
  if (mag > kNormalizeEpsilon)
    *v /= mag;
  else
    *v = OrthoNormalVector(*u);

  *w -= *u * Dot(*u, *w) + *v * Dot(*v, *w);
  mag = Magnitude(*w);
  // A w with length left keeps its own side of the u-v plane; the cross product picks the side
  // when none is left.
  if (mag > kNormalizeEpsilon)
    *w /= mag;
  else
    *w = CrossVector3f(*u, *v);
}

Vector3f MoveTowards(const Vector3f& current, const Vector3f& target, float maxDistance)
{
  const Vector3f d = target - current;
  const float sqrLength = SqrMagnitude(d);
  // This also returns when the points coincide, before any division by the length.
  if (maxDistance * maxDistance >= sqrLength)
    return target;
  const float length = std::sqrt(sqrLength);
  if (length > kNormalizeEpsilon)
    return current + d / length * maxDistance;
  return current;
}

Vector3f RotateTowards(const Vector3f& current, const Vector3f& target, float maxRadiansDelta, float maxMagnitudeDelta)
{
  const float currentMag = Magnitude(current);
  const float targetMag = Magnitude(target);
  if (currentMag <= kNormalizeEpsilon || targetMag <= kNormalizeEpsilon)
    return MoveTowards(current, target, maxMagnitudeDelta);

  const Vector3f currentNorm = current / currentMag;
  const Vector3f targetNorm = target / targetMag;
  const float dot = Dot(currentNorm, targetNorm);
  // Under about 0.0045 radians the cross product is too short to give a steady axis.
  if (dot > 0.99999)
    return MoveTowards(current, target, maxMagnitudeDelta);

  Matrix3x3f m;
  if (dot < -0.99999)
  {
    // Opposite vectors: any perpendicular axis will do, and the step is not
    // limited to the half turn.
    m.SetAxisAngle(OrthoNormalVector(currentNorm), maxRadiansDelta);
  }
  else
  {
    const float angle = std::acos(dot);
    const Vector3f axis = NormalizeVector3f(CrossVector3f(currentNorm, targetNorm));
    // Capping at the remaining angle stops the turn at target.
    m.SetAxisAngle(axis, angle < maxRadiansDelta ? angle : maxRadiansDelta);
  }
  const Vector3f rotated = m.MultiplyVector3(currentNorm);
  return rotated * MoveTowards(currentMag, targetMag, maxMagnitudeDelta);
}

Vector3f SlerpVector3f(const Vector3f& from, const Vector3f& to, float t)
{
  const float fromMag = Magnitude(from);
  const float toMag = Magnitude(to);
  if (fromMag < kNormalizeEpsilon || toMag < kNormalizeEpsilon)
    return LerpVector3f(from, to, t);

  // Lengths 2 and 4 at t = 0.5 give 3, whatever the angle between the vectors.
  const float length = fromMag * (1.0f - t) + toMag * t;
  const float dot = Dot(from, to) / (fromMag * toMag);
  if (dot > 0.99999)
    return LerpVector3f(from, to, t);

  const Vector3f fromNorm = from / fromMag;
  Matrix3x3f m;
  if (dot < -0.99999)
    m.SetAxisAngle(OrthoNormalVector(fromNorm), t * kPI);
  else
    m.SetAxisAngle(NormalizeVector3f(CrossVector3f(from, to)), std::acos(dot) * t);
  return m.MultiplyVector3(fromNorm) * length;
}
