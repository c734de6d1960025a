/*
 * Forwards the script members of the rigid body and the constant force to their native components.
 * Nearly every function is one step: resolve the wrapper with BodyOf or ConstantForceOf, then call
 * one method or touch one field. Vectors and quaternions cross by pointer, flags as bytes and
 * modes as plain integers. The two sweeps do more: they normalise the direction, run the query on
 * the body and convert the hits into script form. No state is kept between calls.
 */
#include "Runtime/Export/RigidbodyBindings.h"

#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Scripting/ScriptingBindings.h"

namespace
{
// Gives a reference without a check, since the lookup raises for a null or gone wrapper before the
// dereference is reached.
Rigidbody& BodyOf(MonoObject* self) { return *ScriptingObjectToObject<Rigidbody>(self); }
ConstantForce& ConstantForceOf(MonoObject* self) { return *ScriptingObjectToObject<ConstantForce>(self); }
}

// Struct results are written through the caller's pointer rather than returned. The wrapper is
// resolved before the write, so when it raises, value keeps its old contents.
void Rigidbody_INTERNAL_get_velocity(MonoObject* self, Vector3f* value) { *value = BodyOf(self).GetVelocity(); }
void Rigidbody_INTERNAL_set_velocity(MonoObject* self, const Vector3f* value) { BodyOf(self).SetVelocity(*value); }
void Rigidbody_INTERNAL_get_angularVelocity(MonoObject* self, Vector3f* value) { *value = BodyOf(self).GetAngularVelocity(); }
void Rigidbody_INTERNAL_set_angularVelocity(MonoObject* self, const Vector3f* value) { BodyOf(self).SetAngularVelocity(*value); }
float Rigidbody_get_drag(MonoObject* self) { return BodyOf(self).GetDrag(); }
void Rigidbody_set_drag(MonoObject* self, float value) { BodyOf(self).SetDrag(value); }
float Rigidbody_get_angularDrag(MonoObject* self) { return BodyOf(self).GetAngularDrag(); }
void Rigidbody_set_angularDrag(MonoObject* self, float value) { BodyOf(self).SetAngularDrag(value); }
float Rigidbody_get_mass(MonoObject* self) { return BodyOf(self).GetMass(); }
void Rigidbody_set_mass(MonoObject* self, float value) { BodyOf(self).SetMass(value); }
// Write-only at this level: mass has a getter and a setter, density just this call.
void Rigidbody_SetDensity(MonoObject* self, float density) { BodyOf(self).SetDensity(density); }
// The flag getters map the native bool to exactly 1 or 0, which is the byte form the script side
// receives.
uint8_t Rigidbody_get_useGravity(MonoObject* self) { return BodyOf(self).GetUseGravity() ? 1 : 0; }
// Any byte other than 0 counts as true, so 2 is handed on as true just like 1. The other flag
// setters here follow the same rule.
void Rigidbody_set_useGravity(MonoObject* self, uint8_t value) { BodyOf(self).SetUseGravity(value != 0); }
uint8_t Rigidbody_get_isKinematic(MonoObject* self) { return BodyOf(self).GetIsKinematic() ? 1 : 0; }
void Rigidbody_set_isKinematic(MonoObject* self, uint8_t value) { BodyOf(self).SetIsKinematic(value != 0); }
uint8_t Rigidbody_get_freezeRotation(MonoObject* self) { return BodyOf(self).GetFreezeRotation() ? 1 : 0; }
void Rigidbody_set_freezeRotation(MonoObject* self, uint8_t value) { BodyOf(self).SetFreezeRotation(value != 0); }
// Constraints travel as one integer in both directions, with no masking or range check here,
// whereas freezeRotation has its own pair of flag functions.
int32_t Rigidbody_get_constraints(MonoObject* self) { return BodyOf(self).GetConstraints(); }
void Rigidbody_set_constraints(MonoObject* self, int32_t value) { BodyOf(self).SetConstraints(value); }
int32_t Rigidbody_get_collisionDetectionMode(MonoObject* self) { return BodyOf(self).GetCollisionDetectionMode(); }
void Rigidbody_set_collisionDetectionMode(MonoObject* self, int32_t value) { BodyOf(self).SetCollisionDetectionMode(value); }
// The mode is not looked at in any of the force and torque functions; its meaning and its valid
// values belong to Rigidbody.
void Rigidbody_AddForce(MonoObject* self, const Vector3f* force, int32_t mode) { BodyOf(self).AddForce(*force, mode); }
void Rigidbody_AddRelativeForce(MonoObject* self, const Vector3f* force, int32_t mode) { BodyOf(self).AddRelativeForce(*force, mode); }
void Rigidbody_AddTorque(MonoObject* self, const Vector3f* torque, int32_t mode) { BodyOf(self).AddTorque(*torque, mode); }
void Rigidbody_AddRelativeTorque(MonoObject* self, const Vector3f* torque, int32_t mode) { BodyOf(self).AddRelativeTorque(*torque, mode); }
void Rigidbody_AddForceAtPosition(MonoObject* self, const Vector3f* force, const Vector3f* position, int32_t mode)
{
  BodyOf(self).AddForceAtPosition(*force, *position, mode);
}
void Rigidbody_AddExplosionForce(MonoObject* self, float explosionForce, const Vector3f* explosionPosition, float explosionRadius,
                                 float upwardsModifier, int32_t mode)
{
  BodyOf(self).AddExplosionForce(explosionForce, *explosionPosition, explosionRadius, upwardsModifier, mode);
}
void Rigidbody_ClosestPointOnBounds(MonoObject* self, const Vector3f* position, Vector3f* result)
{
  // The native query also reports a squared distance through a reference, so it needs a variable
  // to write to. The script member has no place for it and the value is dropped.
  float squaredDistance = 0.0f;
  BodyOf(self).ClosestPointOnBounds(*position, *result, squaredDistance);
}
void Rigidbody_GetPointVelocity(MonoObject* self, const Vector3f* worldPoint, Vector3f* result)
{
  *result = BodyOf(self).GetPointVelocity(*worldPoint);
}
// Takes the point through a different native call from Rigidbody_GetPointVelocity, so a world
// point passed here would be read in the wrong frame.
void Rigidbody_GetRelativePointVelocity(MonoObject* self, const Vector3f* relativePoint, Vector3f* result)
{
  *result = BodyOf(self).GetRelativePointVelocity(*relativePoint);
}
void Rigidbody_INTERNAL_get_centerOfMass(MonoObject* self, Vector3f* value) { *value = BodyOf(self).GetCenterOfMass(); }
void Rigidbody_INTERNAL_set_centerOfMass(MonoObject* self, const Vector3f* value) { BodyOf(self).SetCenterOfMass(*value); }
// The one centre-of-mass member without a setter; scripts move the centre through
// Rigidbody_INTERNAL_set_centerOfMass.
void Rigidbody_INTERNAL_get_worldCenterOfMass(MonoObject* self, Vector3f* value) { *value = BodyOf(self).GetWorldCenterOfMass(); }
void Rigidbody_INTERNAL_get_inertiaTensorRotation(MonoObject* self, Quaternionf* value) { *value = BodyOf(self).GetInertiaTensorRotation(); }
void Rigidbody_INTERNAL_set_inertiaTensorRotation(MonoObject* self, const Quaternionf* value) { BodyOf(self).SetInertiaTensorRotation(*value); }
void Rigidbody_INTERNAL_get_inertiaTensor(MonoObject* self, Vector3f* value) { *value = BodyOf(self).GetInertiaTensor(); }
void Rigidbody_INTERNAL_set_inertiaTensor(MonoObject* self, const Vector3f* value) { BodyOf(self).SetInertiaTensor(*value); }
uint8_t Rigidbody_get_detectCollisions(MonoObject* self) { return BodyOf(self).GetDetectCollisions() ? 1 : 0; }
void Rigidbody_set_detectCollisions(MonoObject* self, uint8_t value) { BodyOf(self).SetDetectCollisions(value != 0); }
uint8_t Rigidbody_get_useConeFriction(MonoObject* self) { return BodyOf(self).GetUseConeFriction() ? 1 : 0; }
void Rigidbody_set_useConeFriction(MonoObject* self, uint8_t value) { BodyOf(self).SetUseConeFriction(value != 0); }
void Rigidbody_INTERNAL_get_position(MonoObject* self, Vector3f* value) { *value = BodyOf(self).GetPosition(); }
void Rigidbody_INTERNAL_set_position(MonoObject* self, const Vector3f* value) { BodyOf(self).SetPosition(*value); }
void Rigidbody_INTERNAL_get_rotation(MonoObject* self, Quaternionf* value) { *value = BodyOf(self).GetRotation(); }
void Rigidbody_INTERNAL_set_rotation(MonoObject* self, const Quaternionf* value) { BodyOf(self).SetRotation(*value); }
// MovePosition and MoveRotation go to native methods of their own and are not other names for the
// position and rotation setters above, so the two pairs must not be swapped.
void Rigidbody_MovePosition(MonoObject* self, const Vector3f* position) { BodyOf(self).MovePosition(*position); }
void Rigidbody_MoveRotation(MonoObject* self, const Quaternionf* rotation) { BodyOf(self).MoveRotation(*rotation); }
int32_t Rigidbody_get_interpolation(MonoObject* self) { return BodyOf(self).GetInterpolation(); }
// The value is narrowed to a byte: 0 to 255 pass unchanged, while 257 would arrive as 1. The
// collision detection mode, by contrast, is passed at full width.
void Rigidbody_set_interpolation(MonoObject* self, int32_t value) { BodyOf(self).SetInterpolation(uint8_t(value)); }
void Rigidbody_Sleep(MonoObject* self) { BodyOf(self).Sleep(); }
uint8_t Rigidbody_IsSleeping(MonoObject* self) { return BodyOf(self).IsSleeping() ? 1 : 0; }
void Rigidbody_WakeUp(MonoObject* self) { BodyOf(self).WakeUp(); }
int32_t Rigidbody_get_solverIterationCount(MonoObject* self) { return BodyOf(self).GetSolverIterationCount(); }
// The count is passed on as given; any limit on it is set by the body and not here.
void Rigidbody_set_solverIterationCount(MonoObject* self, int32_t value) { BodyOf(self).SetSolverIterationCount(value); }
float Rigidbody_get_sleepVelocity(MonoObject* self) { return BodyOf(self).GetSleepVelocity(); }
void Rigidbody_set_sleepVelocity(MonoObject* self, float value) { BodyOf(self).SetSleepVelocity(value); }
float Rigidbody_get_sleepAngularVelocity(MonoObject* self) { return BodyOf(self).GetSleepAngularVelocity(); }
void Rigidbody_set_sleepAngularVelocity(MonoObject* self, float value) { BodyOf(self).SetSleepAngularVelocity(value); }
float Rigidbody_get_maxAngularVelocity(MonoObject* self) { return BodyOf(self).GetMaxAngularVelocity(); }
void Rigidbody_set_maxAngularVelocity(MonoObject* self, float value) { BodyOf(self).SetMaxAngularVelocity(value); }

// The direction is judged before the wrapper: a too-short sweep answers
// nothing even on a gone body.
uint8_t Rigidbody_SweepTest(MonoObject* self, const Vector3f* direction, ScriptingRaycastHit* hitInfo, float distance)
{
  // Done before either early return, so a miss cannot leave the collider of an earlier hit in a
  // struct the script uses again.
  ClearScriptRaycastHitCollider(*hitInfo);
  // A copy is needed because the normalising works in place and the caller's vector is const. With
  // unit length, distance means world units: (0, 0, 5) becomes (0, 0, 1), and a distance of 10
  // sweeps 10 units, not 50.
  Vector3f unit = *direction;
  if (!NormalizeQueryDirection(unit))
    return 0;
  RaycastHit hit;
  // The wrapper is first resolved here, so a gone body raises only once the direction has been
  // accepted.
  if (!BodyOf(self).SweepTest(unit, distance, hit))
    return 0;
  // Reached on a hit alone; after a miss the collider has been cleared and nothing more is written
  // to hitInfo.
  StoreScriptRaycastHit(hit, *hitInfo);
  return 1;
}

// Follows the same order as Rigidbody_SweepTest, direction first and body second, but gathers the
// hits into a new array instead of filling a struct.
MonoArray* Rigidbody_SweepTestAll(MonoObject* self, const Vector3f* direction, float distance)
{
  Vector3f unit = *direction;
  // A direction too short to normalise gives an array of length 0 rather than null, so a script
  // can loop over the result without a null test.
  if (!NormalizeQueryDirection(unit))
    return ConvertRaycastHitsToScriptArray(nullptr, 0);
  return ConvertRaycastHitsToScriptArray(BodyOf(self).SweepTestAll(unit, distance));
}

// The constant force is read and written straight through its fields, with no setter in between,
// so a value is stored exactly as the script gave it.
void ConstantForce_INTERNAL_get_force(MonoObject* self, Vector3f* value) { *value = ConstantForceOf(self).m_Force; }
void ConstantForce_INTERNAL_set_force(MonoObject* self, const Vector3f* value) { ConstantForceOf(self).m_Force = *value; }
void ConstantForce_INTERNAL_get_relativeForce(MonoObject* self, Vector3f* value) { *value = ConstantForceOf(self).m_RelativeForce; }
void ConstantForce_INTERNAL_set_relativeForce(MonoObject* self, const Vector3f* value) { ConstantForceOf(self).m_RelativeForce = *value; }
void ConstantForce_INTERNAL_get_torque(MonoObject* self, Vector3f* value) { *value = ConstantForceOf(self).m_Torque; }
void ConstantForce_INTERNAL_set_torque(MonoObject* self, const Vector3f* value) { ConstantForceOf(self).m_Torque = *value; }
void ConstantForce_INTERNAL_get_relativeTorque(MonoObject* self, Vector3f* value) { *value = ConstantForceOf(self).m_RelativeTorque; }
void ConstantForce_INTERNAL_set_relativeTorque(MonoObject* self, const Vector3f* value) { ConstantForceOf(self).m_RelativeTorque = *value; }
