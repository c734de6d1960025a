/*
 * Carries a script's transform calls over to the engine: each function turns the wrapper into a
 * Transform through Self, makes one engine call and writes the answer to the caller's slot or
 * returns it. Vectors, quaternions and matrices come in by pointer and are read or written at
 * once, and no state is kept between calls. Only looking at a point, changing the parent, reaching
 * a child by index and detaching the children add logic of their own.
 */
#include "Runtime/Export/TransformBindings.h"

#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"

namespace
{
// At or below this distance LookAt keeps the old rotation, because dividing so short a vector by
// its length gives no dependable direction.
constexpr float kLookAtMinimumDistance = 0.00001f;
constexpr const char kChildOutOfBoundsText[] = "Transform child out of bounds";

// The reference is meant for the current call only: scripts may destroy the transform between two
// calls, so each binding resolves its wrapper afresh.
Transform& Self(MonoObject* self)
{
  return *ScriptingObjectToObject<Transform>(self);
}
}

// --- Local and world pose ---------------------------------------------------------------------------

void Transform_INTERNAL_get_position(MonoObject* self, Vector3f* value)
{
  *value = Self(self).GetPosition();
}

void Transform_INTERNAL_set_position(MonoObject* self, const Vector3f* value)
{
  Self(self).SetPosition(*value);
}

void Transform_INTERNAL_get_localPosition(MonoObject* self, Vector3f* value)
{
  *value = Self(self).GetLocalPosition();
}

void Transform_INTERNAL_set_localPosition(MonoObject* self, const Vector3f* value)
{
  Self(self).SetLocalPosition(*value);
}

void Transform_INTERNAL_get_localEulerAngles(MonoObject* self, Vector3f* value)
{
  *value = Self(self).GetLocalEulerAngles();
}

void Transform_INTERNAL_set_localEulerAngles(MonoObject* self, const Vector3f* value)
{
  Self(self).SetLocalEulerAngles(*value);
}

void Transform_INTERNAL_get_rotation(MonoObject* self, Quaternionf* value)
{
  *value = Self(self).GetRotation();
}

void Transform_INTERNAL_set_rotation(MonoObject* self, const Quaternionf* value)
{
  Self(self).SetRotation(*value);
}

void Transform_INTERNAL_get_localRotation(MonoObject* self, Quaternionf* value)
{
  *value = Self(self).GetLocalRotation();
}

void Transform_INTERNAL_set_localRotation(MonoObject* self, const Quaternionf* value)
{
  Self(self).SetLocalRotation(*value);
}

void Transform_INTERNAL_get_localScale(MonoObject* self, Vector3f* value)
{
  *value = Self(self).GetLocalScale();
}

void Transform_INTERNAL_set_localScale(MonoObject* self, const Vector3f* value)
{
  Self(self).SetLocalScale(*value);
}

void Transform_INTERNAL_get_lossyScale(MonoObject* self, Vector3f* value)
{
  *value = Self(self).GetLossyScale();
}

// --- Matrices and conversions ----------------------------------------------------------------------

void Transform_INTERNAL_get_worldToLocalMatrix(MonoObject* self, Matrix4x4f* value)
{
  *value = Self(self).GetWorldToLocalMatrix();
}

void Transform_INTERNAL_get_localToWorldMatrix(MonoObject* self, Matrix4x4f* value)
{
  *value = Self(self).GetLocalToWorldMatrix();
}

Vector3f Transform_TransformDirection(MonoObject* self, const Vector3f* direction)
{
  return Self(self).TransformDirection(*direction);
}

Vector3f Transform_InverseTransformDirection(MonoObject* self, const Vector3f* direction)
{
  return Self(self).InverseTransformDirection(*direction);
}

Vector3f Transform_TransformPoint(MonoObject* self, const Vector3f* position)
{
  return Self(self).TransformPoint(*position);
}

Vector3f Transform_InverseTransformPoint(MonoObject* self, const Vector3f* position)
{
  return Self(self).InverseTransformPoint(*position);
}

// --- Rotations -------------------------------------------------------------------------------------------

void Transform_LookAt(MonoObject* self, const Vector3f* worldPosition, const Vector3f* worldUp)
{
  const Vector3f forward = *worldPosition - Self(self).GetPosition();
  Quaternionf rotation = Quaternionf::identity();
  // The up vector settles the roll here. With up (0, 1, 0) and a target 5 units straight above,
  // forward is (0, 5, 0), no roll can be derived, and the code below turns z onto (0, 1, 0)
  // instead.
  if (LookRotationToQuaternion(forward, *worldUp, &rotation))
  {
    Self(self).SetRotation(rotation);
    return;
  }
  // Forward is zero or parallel to up: turn the z axis onto it the shortest way.
  const float distance = Magnitude(forward);
  // This must come before the division below, which would otherwise divide by zero when the target
  // is the transform's own position.
  if (distance <= kLookAtMinimumDistance)
    return;
  Matrix3x3f turn;
  turn.SetFromToRotation(Vector3f::zAxis, forward / distance);
  Self(self).SetRotation(MatrixToQuaternion(turn));
}

void Transform_RotateAround(MonoObject* self, const Vector3f* axis, float angle)
{
  Self(self).RotateAround(*axis, angle);
}

void Transform_RotateAroundLocal(MonoObject* self, const Vector3f* axis, float angle)
{
  Self(self).RotateAroundLocal(*axis, angle);
}

// --- Hierarchy -----------------------------------------------------------------------------------------

MonoObject* Transform_get_parent(MonoObject* self)
{
  return ObjectToScriptObject(Self(self).GetParent());
}

void Transform_set_parent(MonoObject* self, MonoObject* value)
{
  Transform& transform = Self(self);
  // Null is a valid argument here, so the parent is not resolved through the call that Self uses.
  // The class ID passed to the resolver is what the static_cast on the next line relies on.
  Object* parent = value != nullptr ? ResolveWrapperObject(value, Transform::kClassID) : nullptr;
  transform.SetParent(static_cast<Transform*>(parent), Transform::kWorldPositionStays);
}

MonoObject* Transform_get_root(MonoObject* self)
{
  return ObjectToScriptObject(Self(self).GetRoot());
}

int32_t Transform_get_childCount(MonoObject* self)
{
  return static_cast<int32_t>(Self(self).GetChildrenCount());
}

int32_t Transform_GetChildCount(MonoObject* self)
{
  return Transform_get_childCount(self);
}

MonoObject* Transform_GetChild(MonoObject* self, int32_t index)
{
  Transform& transform = Self(self);
  // The sign is tested before the cast to the unsigned type. The raise must not come back, since
  // the index is used unchecked right after it.
  if (index < 0 || static_cast<size_t>(index) >= transform.GetChildrenCount())
    RaiseEngineException("%s", kChildOutOfBoundsText);
  return ObjectToScriptObject(transform.GetChild(static_cast<size_t>(index)));
}

void DetachTransformChildren(Transform& transform)
{
  // An entry that cannot be detached is stepped over, so every pass either
  // shortens the list or moves on: the walk ends.
  size_t index = 0;
  // The count is read again on every pass because detaching shortens the list. With children A, B
  // and C where B refuses, A leaves at index 0, B is stepped over, C leaves at index 1, and the
  // loop ends with one child and index 1.
  while (index < transform.GetChildrenCount())
  {
    const size_t before = transform.GetChildrenCount();
    Transform* child = transform.GetChild(index);
    const bool detached = child != nullptr && child->SetParent(nullptr, Transform::kWorldPositionStays);
    // A detach that reports success but leaves the list as long as before also moves the index on;
    // testing the result alone could repeat the same child forever.
    if (!detached || transform.GetChildrenCount() >= before)
      ++index;
  }
}

void Transform_DetachChildren(MonoObject* self)
{
  DetachTransformChildren(Self(self));
}

MonoObject* Transform_Find(MonoObject* self, MonoString* name)
{
  Transform& transform = Self(self);
  // The converted path needs a name of its own, since Find reads it through c_str and the
  // characters must live until it returns.
  const LabeledString path = MonoStringToStdString(name);
  return ObjectToScriptObject(transform.Find(path.c_str()));
}

uint8_t Transform_IsChildOf(MonoObject* self, MonoObject* parent)
{
  Transform& transform = Self(self);
  const Transform& other = *ScriptingObjectToObject<Transform>(parent);
  return IsChildOrSameTransform(&transform, &other) ? 1 : 0;
}
