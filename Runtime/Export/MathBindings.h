#pragma once
// The native side of the scripts' value-type math: Vector3, Quaternion,
// Matrix4x4, Bounds and Mathf. Each call is the core math's own operation
// with the clamps, tolerances and fallbacks the scripts rely on added here,
// so a script gets the same float bits as native code doing the same thing.
//
// Value types arrive by pointer (the runtime passes them by reference) and
// results go back by value. Nothing here refuses input: a degenerate vector,
// quaternion or matrix gets the documented fallback, never an exception.

#include <cstdint>
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

// The rotation of angle radians about axis; the identity when the axis is
// not longer than 0.000001. The axis need not be unit length.
Quaternionf ScriptingAxisAngleToQuaternion(const Vector3f& axis, float angle);
// Angle (radians) and unit axis of a unit quaternion; the x axis for a
// rotation below 0.000001 radians and for a full turn.
void ScriptingQuaternionToAxisAngle(const Quaternionf& q, Vector3f& axis, float& angle);
// The rotation looking along forward with up as close to up as it can be;
// along forward alone when up gives no frame; the identity (with a log line)
// when forward is too short.
Quaternionf ScriptingLookRotation(const Vector3f& forward, const Vector3f& up);

Vector3f Vector3Binding_Slerp(const Vector3f* from, const Vector3f* to, float t);
void Vector3Binding_OrthoNormalize2(Vector3f* a, Vector3f* b);
void Vector3Binding_OrthoNormalize3(Vector3f* a, Vector3f* b, Vector3f* c);
Vector3f Vector3Binding_RotateTowards(const Vector3f* current, const Vector3f* target, float maxRadiansDelta,
                                      float maxMagnitudeDelta);

// The angle in degrees.
Quaternionf QuaternionBinding_AngleAxis(float angle, const Vector3f* axis);
// The angle in radians.
Quaternionf QuaternionBinding_AxisAngle(const Vector3f* axis, float angle);
Quaternionf QuaternionBinding_FromToRotation(const Vector3f* from, const Vector3f* to);
Quaternionf QuaternionBinding_LookRotation(const Vector3f* forward, const Vector3f* up);
Quaternionf QuaternionBinding_Slerp(const Quaternionf* from, const Quaternionf* to, float t);
Quaternionf QuaternionBinding_UnclampedSlerp(const Quaternionf* from, const Quaternionf* to, float t);
Quaternionf QuaternionBinding_Lerp(const Quaternionf* from, const Quaternionf* to, float t);
// The conjugate: scripts' rotations are unit quaternions, and a non-unit one
// is not rescaled.
Quaternionf QuaternionBinding_Inverse(const Quaternionf* q);
Quaternionf QuaternionBinding_FromEulerRad(const Vector3f* euler);
Vector3f QuaternionBinding_ToEulerRad(const Quaternionf* q);
void QuaternionBinding_ToAxisAngleRad(const Quaternionf* q, Vector3f* axis, float* angle);

// A singular matrix inverts to the zero matrix.
Matrix4x4f Matrix4x4Binding_Inverse(const Matrix4x4f* m);
uint8_t Matrix4x4Binding_Invert(const Matrix4x4f* m, Matrix4x4f* result);
Matrix4x4f Matrix4x4Binding_Transpose(const Matrix4x4f* m);
uint8_t Matrix4x4Binding_get_isIdentity(const Matrix4x4f* self);
Matrix4x4f Matrix4x4Binding_TRS(const Vector3f* position, const Quaternionf* rotation, const Vector3f* scale);
Matrix4x4f Matrix4x4Binding_Ortho(float left, float right, float bottom, float top, float zNear, float zFar);
// The field of view in degrees.
Matrix4x4f Matrix4x4Binding_Perspective(float fov, float aspect, float zNear, float zFar);

uint8_t BoundsBinding_Contains(const AABB* bounds, const Vector3f* point);
float BoundsBinding_SqrDistance(const AABB* bounds, const Vector3f* point);
// The entry distance is negative for a ray that starts inside; 0 on a miss.
uint8_t BoundsBinding_IntersectRay(const AABB* bounds, const Ray* ray, float* distance);

// The power-of-two helpers work on the 32 bits of the value: 0 and negative
// values smear to 0.
int32_t MathfBinding_ClosestPowerOfTwo(int32_t value);
int32_t MathfBinding_NextPowerOfTwo(int32_t value);
uint8_t MathfBinding_IsPowerOfTwo(int32_t value);
float MathfBinding_GammaToLinearSpace(float value);
float MathfBinding_LinearToGammaSpace(float value);
// The terrain noise moved to about 0..1.
float MathfBinding_PerlinNoise(float x, float y);
