/*
 * Gives scripts the engine's vector, quaternion, matrix, bounds and scalar maths. Most bindings
 * only unpack pointers, call the maths library and return the result by value, with bools turned
 * into 0 or 1. The three Scripting functions at the top hold the behaviour scripts see at the
 * edges, such as a zero axis or a zero viewing direction, and the quaternion bindings go through
 * them. No state is kept between calls.
 */
#include "Runtime/Export/MathBindings.h"

#include <cmath>
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Terrain/PerlinNoise.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  // The scripts' degree-to-radian factor: 2 pi over 360 with pi as a float.
  constexpr float kScriptDeg2Rad = 2.0f * kPI / 360.0f;

  // The 32 bits of value - 1 smeared downwards, plus 1: the next power of two
  // at or above value, 0 for 0 (and for what does not fit in 32 bits).
  uint32_t SmearToPowerOfTwo(int32_t value)
  {
    // Subtracting first lets a power of two map to itself: 8 becomes 7, already all ones, and
    // returns to 8. For 5, v starts as 4 (100), smears to 7 (111) and gives 8. For 0 the
    // subtraction wraps to all ones and the final addition wraps back to 0.
    uint32_t v = uint32_t(value) - 1u;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1u;
  }
}

// Takes radians and an axis of any length, which is scaled to unit length first.
Quaternionf ScriptingAxisAngleToQuaternion(const Vector3f& axis, float angle)
{
  const float length = Magnitude(axis);
  // Written as a negated comparison so that a NaN length also ends in the identity instead of
  // being divided by.
  if (!(length > 0.000001f))
    return Quaternionf::identity();
  return AxisAngleToQuaternion(axis / length, angle);
}

// Expects a unit quaternion, since acos needs w within -1 to 1. A quarter turn about z has w and z
// near 0.7071: the angle comes out near 1.5708, sinSquared is 0.5, and z times 1.414 gives back an
// axis of length 1.
void ScriptingQuaternionToAxisAngle(const Quaternionf& q, Vector3f& axis, float& angle)
{
  angle = 2.0f * std::acos(q.w);
  // A full turn (w = -1) has no axis either: scaling its zero vector by
  // 1 / 0 would give NaNs.
  const float sinSquared = 1.0f - q.w * q.w;
  if (std::fabs(angle) < 0.000001f || !(sinSquared > 0.0f))
  {
    // Any unit axis would do here, so x is chosen; the angle already computed is kept, about 2 pi
    // for w = -1.
    axis = Vector3f(1.0f, 0.0f, 0.0f);
    return;
  }
  axis = Vector3f(q.x, q.y, q.z) * (1.0f / std::sqrt(sinSquared));
}

Quaternionf ScriptingLookRotation(const Vector3f& forward, const Vector3f& up)
{
  Quaternionf result = Quaternionf::identity();
  if (LookRotationToQuaternion(forward, up, &result))
    return result;
  // Without a usable result from forward and up together, the turn is built from forward alone,
  // taking +z onto it. The roll about forward is then whatever that rotation gives, as up no
  // longer takes part.
  const float length = Magnitude(forward);
  if (length > 0.00001f)
  {
    Matrix3x3f m;
    m.SetFromToRotation(Vector3f(0.0f, 0.0f, 1.0f), forward / length);
    return MatrixToQuaternion(m);
  }
  LogString("Look rotation viewing vector is zero");
  return result;
}

// --- Vector3 ---------------------------------------------------------------------------------------

Vector3f Vector3Binding_Slerp(const Vector3f* from, const Vector3f* to, float t)
{
  // Clamping stops at the end points: t = 1.5 gives the same answer as t = 1.
  return SlerpVector3f(*from, *to, Clamp01(t));
}

void Vector3Binding_OrthoNormalize2(Vector3f* a, Vector3f* b)
{
  OrthoNormalize(a, b);
}

void Vector3Binding_OrthoNormalize3(Vector3f* a, Vector3f* b, Vector3f* c)
{
  OrthoNormalize(a, b, c);
}

Vector3f Vector3Binding_RotateTowards(const Vector3f* current, const Vector3f* target, float maxRadiansDelta,
                                      float maxMagnitudeDelta)
{
  return RotateTowards(*current, *target, maxRadiansDelta, maxMagnitudeDelta);
}

// --- Quaternion ------------------------------------------------------------------------------------

Quaternionf QuaternionBinding_AngleAxis(float angle, const Vector3f* axis)
{
  // Scripts pass degrees here, so 90 becomes about 1.5708; QuaternionBinding_AxisAngle below takes
  // radians and skips this step.
  return ScriptingAxisAngleToQuaternion(*axis, angle * kScriptDeg2Rad);
}

Quaternionf QuaternionBinding_AxisAngle(const Vector3f* axis, float angle)
{
  return ScriptingAxisAngleToQuaternion(*axis, angle);
}

Quaternionf QuaternionBinding_FromToRotation(const Vector3f* from, const Vector3f* to)
{
  return QuaternionFromToRotation(*from, *to);
}

Quaternionf QuaternionBinding_LookRotation(const Vector3f* forward, const Vector3f* up)
{
  return ScriptingLookRotation(*forward, *up);
}

Quaternionf QuaternionBinding_Slerp(const Quaternionf* from, const Quaternionf* to, float t)
{
  return Slerp(*from, *to, Clamp01(t));
}

Quaternionf QuaternionBinding_UnclampedSlerp(const Quaternionf* from, const Quaternionf* to, float t)
{
  // Passing t through unclamped lets values outside 0 to 1 run beyond the two rotations.
  return Slerp(*from, *to, t);
}

Quaternionf QuaternionBinding_Lerp(const Quaternionf* from, const Quaternionf* to, float t)
{
  return LerpQuaternion(*from, *to, Clamp01(t));
}

Quaternionf QuaternionBinding_Inverse(const Quaternionf* q)
{
  // The conjugate equals the inverse for a unit quaternion; no division by the squared length
  // takes place.
  return Conjugate(*q);
}

Quaternionf QuaternionBinding_FromEulerRad(const Vector3f* euler)
{
  return EulerToQuaternion(*euler);
}

Vector3f QuaternionBinding_ToEulerRad(const Quaternionf* q)
{
  return QuaternionToEuler(NormalizeSafeQuaternion(*q));
}

void QuaternionBinding_ToAxisAngleRad(const Quaternionf* q, Vector3f* axis, float* angle)
{
  // Normalised first to meet the unit length the conversion relies on. The angle is returned in
  // radians.
  ScriptingQuaternionToAxisAngle(NormalizeSafeQuaternion(*q), *axis, *angle);
}

// --- Matrix4x4 -------------------------------------------------------------------------------------

Matrix4x4f Matrix4x4Binding_Inverse(const Matrix4x4f* m)
{
  Matrix4x4f result = *m;
  // Inverts the local copy in place and drops the success flag; Matrix4x4Binding_Invert is the
  // variant that reports it.
  InvertMatrix4x4Full(result, result);
  return result;
}

uint8_t Matrix4x4Binding_Invert(const Matrix4x4f* m, Matrix4x4f* result)
{
  return InvertMatrix4x4Full(*m, *result) ? 1 : 0;
}

Matrix4x4f Matrix4x4Binding_Transpose(const Matrix4x4f* m)
{
  Matrix4x4f result = *m;
  result.Transpose();
  return result;
}

uint8_t Matrix4x4Binding_get_isIdentity(const Matrix4x4f* self)
{
  // Compares with a small tolerance, so rounding left over from earlier matrix products need not
  // make the answer 0.
  return self->IsIdentity(0.00001f) ? 1 : 0;
}

Matrix4x4f Matrix4x4Binding_TRS(const Vector3f* position, const Quaternionf* rotation, const Vector3f* scale)
{
  Matrix4x4f result;
  result.SetTRS(*position, *rotation, *scale);
  return result;
}

Matrix4x4f Matrix4x4Binding_Ortho(float left, float right, float bottom, float top, float zNear, float zFar)
{
  Matrix4x4f result;
  result.SetOrtho(left, right, bottom, top, zNear, zFar);
  return result;
}

Matrix4x4f Matrix4x4Binding_Perspective(float fov, float aspect, float zNear, float zFar)
{
  Matrix4x4f result;
  result.SetPerspective(fov, aspect, zNear, zFar);
  return result;
}

// --- Bounds ----------------------------------------------------------------------------------------

uint8_t BoundsBinding_Contains(const AABB* bounds, const Vector3f* point)
{
  return bounds->Contains(*point) ? 1 : 0;
}

float BoundsBinding_SqrDistance(const AABB* bounds, const Vector3f* point)
{
  return SqrDistancePointAABB(*point, *bounds);
}

uint8_t BoundsBinding_IntersectRay(const AABB* bounds, const Ray* ray, float* distance)
{
  // A miss leaves the slab test's output alone; the script's out value is still written.
  *distance = 0.0f;
  return IntersectRayAABB(*ray, *bounds, distance, nullptr) ? 1 : 0;
}

// --- Mathf -----------------------------------------------------------------------------------------

int32_t MathfBinding_ClosestPowerOfTwo(int32_t value)
{
  const uint32_t next = SmearToPowerOfTwo(value);
  // The candidates are the power at or above value and the one below it. For 5 they are 8 and 4,
  // and distance 1 against 3 picks 4; for 6 both distances are 2, so 8 wins.
  const uint32_t half = next >> 1;
  // In 64 bits, so neither difference overflows; a tie goes to the larger.
  if (int64_t(value) - int64_t(half) < int64_t(next) - int64_t(value))
    return int32_t(half);
  return int32_t(next);
}

int32_t MathfBinding_NextPowerOfTwo(int32_t value)
{
  return int32_t(SmearToPowerOfTwo(value));
}

uint8_t MathfBinding_IsPowerOfTwo(int32_t value)
{
  // A power of two has a single set bit, which value - 1 clears: 8 & 7 is 0, while 6 & 5 leaves 4.
  // Zero also answers 1.
  return (uint32_t(value) & (uint32_t(value) - 1u)) == 0 ? 1 : 0;
}

float MathfBinding_GammaToLinearSpace(float value)
{
  return GammaToLinearSpace(value);
}

float MathfBinding_LinearToGammaSpace(float value)
{
  return LinearToGammaSpace(value);
}

float MathfBinding_PerlinNoise(float x, float y)
{
  // Shifts and scales the raw noise towards 0 to 1: -0.69 maps to 0, 0 to about 0.465 and 0.793 to
  // 1. Nothing is clamped, so raw values beyond those ends give results outside the range.
  return (PerlinNoise(x, y) + 0.69f) / 1.483f;
}
