/*
 * Implements the script members of the colliders, the physic material and the character
 * controller, mostly as one-line forwards. A helper turns the script wrapper into its native
 * object, one method is called on that object, and the answer is converted for the script: flags
 * to 0 or 1, vectors and records through the caller's pointer, objects to their wrappers. No state
 * is kept here. The raycast and the wheel's ground hit do more: they fill a native record on the
 * stack and copy it into the script's one. For a material made by a script, the create call has to
 * run before the other material members can resolve it.
 */
#include "Runtime/Export/ColliderBindings.h"

#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"

namespace
{
// The helpers return references, so the conversion has to yield an object: its pointer is
// dereferenced at once and the bindings below make no further test. Each helper names the class
// whose methods its callers need, and this one serves the members shared by all collider classes.
Collider& ColliderOf(MonoObject* self) { return *ScriptingObjectToObject<Collider>(self); }
BoxCollider& BoxOf(MonoObject* self) { return *ScriptingObjectToObject<BoxCollider>(self); }
SphereCollider& SphereOf(MonoObject* self) { return *ScriptingObjectToObject<SphereCollider>(self); }
CapsuleCollider& CapsuleOf(MonoObject* self) { return *ScriptingObjectToObject<CapsuleCollider>(self); }
PhysicMaterial& MaterialOf(MonoObject* self) { return *ScriptingObjectToObject<PhysicMaterial>(self); }
MeshCollider& MeshOf(MonoObject* self) { return *ScriptingObjectToObject<MeshCollider>(self); }
RaycastCollider& RaycastOf(MonoObject* self) { return *ScriptingObjectToObject<RaycastCollider>(self); }
CharacterController& ControllerOf(MonoObject* self) { return *ScriptingObjectToObject<CharacterController>(self); }
WheelCollider& WheelOf(MonoObject* self) { return *ScriptingObjectToObject<WheelCollider>(self); }
}

// Flags are normalised in both directions. A byte of 2 from the caller reaches the native setter
// as true, and a getter hands out nothing but 0 or 1.
uint8_t Collider_get_enabled(MonoObject* self) { return ColliderOf(self).GetEnabled() ? 1 : 0; }
void Collider_set_enabled(MonoObject* self, uint8_t value) { ColliderOf(self).SetEnabled(value != 0); }
// The pointer goes to the conversion as it comes, with no test here for a collider that has no
// body.
MonoObject* Collider_get_attachedRigidbody(MonoObject* self) { return ObjectToScriptObject(ColliderOf(self).GetRigidbody()); }
uint8_t Collider_get_isTrigger(MonoObject* self) { return ColliderOf(self).GetIsTrigger() ? 1 : 0; }
void Collider_set_isTrigger(MonoObject* self, uint8_t value) { ColliderOf(self).SetIsTrigger(value != 0); }

// The collider's own material: a copy of the shared one (or of the default
// one) made once and kept, so a second call answers the same instance.
MonoObject* Collider_get_material(MonoObject* self) { return ObjectToScriptObject(ColliderOf(self).GetMaterialInstance()); }
void Collider_set_material(MonoObject* self, MonoObject* value)
{
  // The argument is reduced to an instance id and wrapped in a PPtr, so the native setter gets a
  // reference by id and not a raw pointer. The native class of the argument is not checked at this
  // point.
  ColliderOf(self).SetMaterial(PPtr<PhysicMaterial>::FromInstanceID(ScriptingObjectArgumentID(value)));
}
// Unlike Collider_get_material, this asks for no private instance. It resolves the reference the
// collider holds, so a change made through the returned wrapper reaches the other colliders that
// use the same material.
MonoObject* Collider_get_sharedMaterial(MonoObject* self) { return ObjectToScriptObject(ColliderOf(self).GetMaterial().Dereference()); }
// The bounds are copied out at the time of the call. A script that keeps the value has to ask
// again after the collider moves or changes shape.
void Collider_INTERNAL_get_bounds(MonoObject* self, AABB* value) { *value = ColliderOf(self).GetBounds(); }
void Collider_ClosestPointOnBounds(MonoObject* self, const Vector3f* position, Vector3f* result)
{
  // The native query also reports a squared distance and needs somewhere to put it. The script's
  // signature has no place for it, so the value is dropped when the function returns.
  float squaredDistance = 0.0f;
  // The caller's result is passed by reference and filled in directly, without a temporary.
  ColliderOf(self).ClosestPointOnBounds(*position, *result, squaredDistance);
}

// A hit names the wrapper the script called, not a fresh lookup.
uint8_t Collider_Internal_Raycast(MonoObject* self, const Ray* ray, ScriptingRaycastHit* hitInfo, float distance)
{
  // Runs before the query so that the early return on a miss does not leave a collider from an
  // earlier cast in a record the script uses again.
  ClearScriptRaycastHitCollider(*hitInfo);
  RaycastHit hit;
  // On a miss the rest of the record is not written, so the script has to go by the return value
  // before it reads the point or the other fields.
  if (!ColliderOf(self).Raycast(*ray, distance, hit))
    return 0;
  StoreScriptRaycastHit(hit, *hitInfo);
  // Has to follow StoreScriptRaycastHit, so that self is the final value of the field whatever
  // that call put there. The barrier is needed because hitInfo may lie inside a managed object,
  // where a plain assignment would hide the new reference from a generational collector.
  mono_gc_wbarrier_generic_store(&hitInfo->collider, self);
  return 1;
}

// The vector members of the shapes below share this pattern: a getter assigns through the caller's
// pointer and a setter reads through it during the call. Both pointers must be valid, as neither
// is tested.
void BoxCollider_INTERNAL_get_center(MonoObject* self, Vector3f* value) { *value = BoxOf(self).GetCenter(); }
void BoxCollider_INTERNAL_set_center(MonoObject* self, const Vector3f* value) { BoxOf(self).SetCenter(*value); }
void BoxCollider_INTERNAL_get_size(MonoObject* self, Vector3f* value) { *value = BoxOf(self).GetSize(); }
void BoxCollider_INTERNAL_set_size(MonoObject* self, const Vector3f* value) { BoxOf(self).SetSize(*value); }
void SphereCollider_INTERNAL_get_center(MonoObject* self, Vector3f* value) { *value = SphereOf(self).GetCenter(); }
void SphereCollider_INTERNAL_set_center(MonoObject* self, const Vector3f* value) { SphereOf(self).SetCenter(*value); }
float SphereCollider_get_radius(MonoObject* self) { return SphereOf(self).GetRadius(); }
void SphereCollider_set_radius(MonoObject* self, float value) { SphereOf(self).SetRadius(value); }
void CapsuleCollider_INTERNAL_get_center(MonoObject* self, Vector3f* value) { *value = CapsuleOf(self).GetCenter(); }
void CapsuleCollider_INTERNAL_set_center(MonoObject* self, const Vector3f* value) { CapsuleOf(self).SetCenter(*value); }
float CapsuleCollider_get_radius(MonoObject* self) { return CapsuleOf(self).GetRadius(); }
void CapsuleCollider_set_radius(MonoObject* self, float value) { CapsuleOf(self).SetRadius(value); }
float CapsuleCollider_get_height(MonoObject* self) { return CapsuleOf(self).GetHeight(); }
void CapsuleCollider_set_height(MonoObject* self, float value) { CapsuleOf(self).SetHeight(value); }
int32_t CapsuleCollider_get_direction(MonoObject* self) { return CapsuleOf(self).GetDirection(); }
// The direction crosses as a plain integer with no range check at this level, so what becomes of
// an unexpected value is up to the capsule's own setter.
void CapsuleCollider_set_direction(MonoObject* self, int32_t value) { CapsuleOf(self).SetDirection(value); }

// The collider holds its mesh by reference, so it is resolved on each call. The shared mesh itself
// is wrapped and no copy is requested.
MonoObject* MeshCollider_get_sharedMesh(MonoObject* self) { return ObjectToScriptObject(MeshOf(self).GetSharedMesh().Dereference()); }
void MeshCollider_set_sharedMesh(MonoObject* self, MonoObject* value)
{
  // The mesh takes the same route as the material in Collider_set_material: wrapper to instance
  // id, then id to PPtr.
  MeshOf(self).SetSharedMesh(PPtr<Mesh>::FromInstanceID(ScriptingObjectArgumentID(value)));
}
uint8_t MeshCollider_get_convex(MonoObject* self) { return MeshOf(self).GetConvex() ? 1 : 0; }
void MeshCollider_set_convex(MonoObject* self, uint8_t value) { MeshOf(self).SetConvex(value != 0); }
uint8_t MeshCollider_get_smoothSphereCollisions(MonoObject* self) { return MeshOf(self).GetSmoothSphereCollisions() ? 1 : 0; }
void MeshCollider_set_smoothSphereCollisions(MonoObject* self, uint8_t value) { MeshOf(self).SetSmoothSphereCollisions(value != 0); }
void RaycastCollider_INTERNAL_get_center(MonoObject* self, Vector3f* value) { *value = RaycastOf(self).GetCenter(); }
void RaycastCollider_INTERNAL_set_center(MonoObject* self, const Vector3f* value) { RaycastOf(self).SetCenter(*value); }
float RaycastCollider_get_length(MonoObject* self) { return RaycastOf(self).GetLength(); }
void RaycastCollider_set_length(MonoObject* self, float value) { RaycastOf(self).SetLength(value); }

// The integer from Move is passed on unchanged, whereas SimpleMove below reduces its answer to a 0
// or 1 flag.
int32_t CharacterController_Move(MonoObject* self, const Vector3f* motion) { return ControllerOf(self).Move(*motion); }
uint8_t CharacterController_SimpleMove(MonoObject* self, const Vector3f* speed) { return ControllerOf(self).SimpleMove(*speed) ? 1 : 0; }
uint8_t CharacterController_get_isGrounded(MonoObject* self) { return ControllerOf(self).IsGrounded() ? 1 : 0; }
void CharacterController_INTERNAL_get_velocity(MonoObject* self, Vector3f* value) { *value = ControllerOf(self).GetVelocity(); }
// Reads the flags held by the controller without moving it. They are returned as an integer and
// not squeezed to 0 or 1, which would lose the separate bits.
int32_t CharacterController_get_collisionFlags(MonoObject* self) { return ControllerOf(self).GetCollisionFlags(); }
float CharacterController_get_radius(MonoObject* self) { return ControllerOf(self).GetRadius(); }
void CharacterController_set_radius(MonoObject* self, float value) { ControllerOf(self).SetRadius(value); }
float CharacterController_get_height(MonoObject* self) { return ControllerOf(self).GetHeight(); }
void CharacterController_set_height(MonoObject* self, float value) { ControllerOf(self).SetHeight(value); }
void CharacterController_INTERNAL_get_center(MonoObject* self, Vector3f* value) { *value = ControllerOf(self).GetCenter(); }
void CharacterController_INTERNAL_set_center(MonoObject* self, const Vector3f* value) { ControllerOf(self).SetCenter(*value); }
float CharacterController_get_slopeLimit(MonoObject* self) { return ControllerOf(self).GetSlopeLimit(); }
void CharacterController_set_slopeLimit(MonoObject* self, float value) { ControllerOf(self).SetSlopeLimit(value); }
float CharacterController_get_stepOffset(MonoObject* self) { return ControllerOf(self).GetStepOffset(); }
void CharacterController_set_stepOffset(MonoObject* self, float value) { ControllerOf(self).SetStepOffset(value); }
uint8_t CharacterController_get_detectCollisions(MonoObject* self) { return ControllerOf(self).GetDetectCollisions() ? 1 : 0; }
void CharacterController_set_detectCollisions(MonoObject* self, uint8_t value) { ControllerOf(self).SetDetectCollisions(value != 0); }

void WheelCollider_INTERNAL_get_center(MonoObject* self, Vector3f* value) { *value = WheelOf(self).GetCenter(); }
void WheelCollider_INTERNAL_set_center(MonoObject* self, const Vector3f* value) { WheelOf(self).SetCenter(*value); }
float WheelCollider_get_radius(MonoObject* self) { return WheelOf(self).GetRadius(); }
void WheelCollider_set_radius(MonoObject* self, float value) { WheelOf(self).SetRadius(value); }
float WheelCollider_get_suspensionDistance(MonoObject* self) { return WheelOf(self).GetSuspensionDistance(); }
void WheelCollider_set_suspensionDistance(MonoObject* self, float value) { WheelOf(self).SetSuspensionDistance(value); }
// The spring crosses as a whole record. To change one field a script reads the record, edits its
// copy and sends it back through the setter. The friction curves below work the same way.
void WheelCollider_INTERNAL_get_suspensionSpring(MonoObject* self, JointSpring* value) { *value = WheelOf(self).GetSuspensionSpring(); }
void WheelCollider_INTERNAL_set_suspensionSpring(MonoObject* self, const JointSpring* value) { WheelOf(self).SetSuspensionSpring(*value); }
float WheelCollider_get_mass(MonoObject* self) { return WheelOf(self).GetMass(); }
void WheelCollider_set_mass(MonoObject* self, float value) { WheelOf(self).SetMass(value); }
void WheelCollider_INTERNAL_get_forwardFriction(MonoObject* self, WheelFrictionCurve* value) { *value = WheelOf(self).GetForwardFriction(); }
void WheelCollider_INTERNAL_set_forwardFriction(MonoObject* self, const WheelFrictionCurve* value)
{
  WheelOf(self).SetForwardFriction(*value);
}
void WheelCollider_INTERNAL_get_sidewaysFriction(MonoObject* self, WheelFrictionCurve* value) { *value = WheelOf(self).GetSidewaysFriction(); }
void WheelCollider_INTERNAL_set_sidewaysFriction(MonoObject* self, const WheelFrictionCurve* value)
{
  WheelOf(self).SetSidewaysFriction(*value);
}
float WheelCollider_get_motorTorque(MonoObject* self) { return WheelOf(self).GetMotorTorque(); }
void WheelCollider_set_motorTorque(MonoObject* self, float value) { WheelOf(self).SetMotorTorque(value); }
float WheelCollider_get_brakeTorque(MonoObject* self) { return WheelOf(self).GetBrakeTorque(); }
void WheelCollider_set_brakeTorque(MonoObject* self, float value) { WheelOf(self).SetBrakeTorque(value); }
float WheelCollider_get_steerAngle(MonoObject* self) { return WheelOf(self).GetSteerAngle(); }
void WheelCollider_set_steerAngle(MonoObject* self, float value) { WheelOf(self).SetSteerAngle(value); }
uint8_t WheelCollider_get_isGrounded(MonoObject* self) { return WheelOf(self).IsGrounded() ? 1 : 0; }
float WheelCollider_get_rpm(MonoObject* self) { return WheelOf(self).GetRpm(); }

// The record may sit inside a managed object, so the wrapper goes in
// through the collector's write barrier.
uint8_t WheelCollider_GetGroundHit(MonoObject* self, ScriptingWheelHit* hit)
{
  // The engine's own contact record is filled first, because it refers to a native collider while
  // the script's record needs a managed wrapper in that place.
  WheelHit contact;
  // Without a contact the function leaves before it touches the script's record, which then keeps
  // its earlier contents. The return value alone tells whether the fields are fresh.
  if (!WheelOf(self).GetGroundHit(contact))
    return 0;
  // The values are copied field by field, so the native record's layout is free to differ from the
  // managed one.
  hit->point = contact.point;
  hit->normal = contact.normal;
  hit->forwardDir = contact.forwardDir;
  hit->sidewaysDir = contact.sidewaysDir;
  hit->force = contact.force;
  hit->forwardSlip = contact.forwardSlip;
  hit->sidewaysSlip = contact.sidewaysSlip;
  // The native collider is turned into its wrapper here. The fields above hold plain numbers and
  // can be assigned directly, as the collector does not track them.
  mono_gc_wbarrier_generic_store(&hit->collider, ObjectToScriptObject(contact.collider));
  return 1;
}

void PhysicMaterial_Internal_CreateDynamicsMaterial(MonoObject* self, MonoString* name)
{
  // Makes the native material and ties it to the wrapper already allocated by the script, which is
  // what lets MaterialOf find it later. The converted name is a temporary that lives until the end
  // of this full expression, so its c_str pointer must not be kept in a variable for a later
  // statement. Passing a char pointer also means that the name ends at its first zero character.
  ConstructObjectFromScript<PhysicMaterial>(self, kMemPhysics)->SetName(MonoStringToStdString(name).c_str());
}
float PhysicMaterial_get_dynamicFriction(MonoObject* self) { return MaterialOf(self).GetDynamicFriction(); }
void PhysicMaterial_set_dynamicFriction(MonoObject* self, float value) { MaterialOf(self).SetDynamicFriction(value); }
float PhysicMaterial_get_staticFriction(MonoObject* self) { return MaterialOf(self).GetStaticFriction(); }
void PhysicMaterial_set_staticFriction(MonoObject* self, float value) { MaterialOf(self).SetStaticFriction(value); }
float PhysicMaterial_get_bounciness(MonoObject* self) { return MaterialOf(self).GetBounciness(); }
void PhysicMaterial_set_bounciness(MonoObject* self, float value) { MaterialOf(self).SetBounciness(value); }
// The second friction direction and the two coefficients with the suffix 2 are forwarded
// separately, so setting one of them does not touch the others at this level.
void PhysicMaterial_INTERNAL_get_frictionDirection2(MonoObject* self, Vector3f* value) { *value = MaterialOf(self).GetFrictionDirection2(); }
void PhysicMaterial_INTERNAL_set_frictionDirection2(MonoObject* self, const Vector3f* value) { MaterialOf(self).SetFrictionDirection2(*value); }
float PhysicMaterial_get_dynamicFriction2(MonoObject* self) { return MaterialOf(self).GetDynamicFriction2(); }
void PhysicMaterial_set_dynamicFriction2(MonoObject* self, float value) { MaterialOf(self).SetDynamicFriction2(value); }
float PhysicMaterial_get_staticFriction2(MonoObject* self) { return MaterialOf(self).GetStaticFriction2(); }
void PhysicMaterial_set_staticFriction2(MonoObject* self, float value) { MaterialOf(self).SetStaticFriction2(value); }
int32_t PhysicMaterial_get_frictionCombine(MonoObject* self) { return MaterialOf(self).GetFrictionCombine(); }
// Combine modes are forwarded as integers, without a cast or a range check. The same holds for the
// bounce mode below.
void PhysicMaterial_set_frictionCombine(MonoObject* self, int32_t value) { MaterialOf(self).SetFrictionCombine(value); }
int32_t PhysicMaterial_get_bounceCombine(MonoObject* self) { return MaterialOf(self).GetBounceCombine(); }
void PhysicMaterial_set_bounceCombine(MonoObject* self, int32_t value) { MaterialOf(self).SetBounceCombine(value); }
