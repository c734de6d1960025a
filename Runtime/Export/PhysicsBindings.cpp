/*
 * Script physics calls pass through here to the physics manager, and its results are turned into
 * script structs, arrays and objects. Settings go through two small templates. Cast queries
 * normalise a copy of the direction, ask the manager, then copy the hits out through
 * StoreScriptRaycastHit, while overlap and check queries skip the direction step. Collisions
 * travel the other way: once InstallScriptCollisionConversion has run, the scripting side can call
 * back to have a native Collision record built into a script object. Without a manager, queries
 * report no hit or an empty array.
 */
#include "Runtime/Export/PhysicsBindings.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Collision.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Export/ManagerBindings.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingObjects.h"

namespace
{
// The manager is fetched anew at each call through the function whose address is passed, so no
// pointer to it is held here between calls.
template<class Result>
Result ReadPhysics(Result (PhysicsManager::*getter)() const) { return ReadManager(&GetPhysicsManagerPtr, getter); }

template<class Value>
void WritePhysics(void (PhysicsManager::*setter)(Value), Value value) { WriteManager<PhysicsManager, Value>(&GetPhysicsManagerPtr, setter, value); }
}

void Physics_INTERNAL_get_gravity(Vector3f* value) { *value = ReadPhysics(&PhysicsManager::GetGravity); }
// Value must be spelled out here: the setter would deduce const Vector3f& and the argument
// Vector3f, and that conflict would not compile. The scalar setters below deduce one type from
// both.
void Physics_INTERNAL_set_gravity(const Vector3f* value) { WritePhysics<const Vector3f&>(&PhysicsManager::SetGravity, *value); }
float Physics_get_minPenetrationForPenalty() { return ReadPhysics(&PhysicsManager::GetMinPenetrationForPenalty); }
void Physics_set_minPenetrationForPenalty(float value) { WritePhysics(&PhysicsManager::SetMinPenetrationForPenalty, value); }
float Physics_get_bounceThreshold() { return ReadPhysics(&PhysicsManager::GetBounceThreshold); }
void Physics_set_bounceThreshold(float value) { WritePhysics(&PhysicsManager::SetBounceThreshold, value); }
float Physics_get_sleepVelocity() { return ReadPhysics(&PhysicsManager::GetSleepVelocity); }
void Physics_set_sleepVelocity(float value) { WritePhysics(&PhysicsManager::SetSleepVelocity, value); }
float Physics_get_sleepAngularVelocity() { return ReadPhysics(&PhysicsManager::GetSleepAngularVelocity); }
void Physics_set_sleepAngularVelocity(float value) { WritePhysics(&PhysicsManager::SetSleepAngularVelocity, value); }
float Physics_get_maxAngularVelocity() { return ReadPhysics(&PhysicsManager::GetMaxAngularVelocity); }
void Physics_set_maxAngularVelocity(float value) { WritePhysics(&PhysicsManager::SetMaxAngularVelocity, value); }
int32_t Physics_get_solverIterationCount() { return ReadPhysics(&PhysicsManager::GetSolverIterationCount); }
void Physics_set_solverIterationCount(int32_t value) { WritePhysics(&PhysicsManager::SetSolverIterationCount, value); }

void Physics_IgnoreLayerCollision(int32_t layer1, int32_t layer2, uint8_t ignore)
{
  if (PhysicsManager* physics = GetPhysicsManagerPtr())
    physics->IgnoreLayerCollision(layer1, layer2, ignore != 0);
}

uint8_t Physics_GetIgnoreLayerCollision(int32_t layer1, int32_t layer2)
{
  const PhysicsManager* physics = GetPhysicsManagerPtr();
  // Without a manager the answer is 0, meaning that no layer pair is ignored.
  return physics != nullptr && physics->GetIgnoreLayerCollision(layer1, layer2) ? 1 : 0;
}

// --- Queries ------------------------------------------------------------------------------------

namespace
{
// The pointer to member selects which cached script class to read. The result is null until there
// is a Mono manager, and the callers have to cope with that.
MonoClass* PhysicsCommonClass(MonoClass* CommonScriptingClasses::*member)
{
  MonoManager* manager = GetMonoManager();
  return manager != nullptr ? manager->GetCommonClasses().*member : nullptr;
}

// A query that cannot run still gives the script an array of length 0, so that it can loop over
// the result without a null test.
MonoArray* EmptyRaycastHits() { return ConvertRaycastHitsToScriptArray(nullptr, 0); }
}

// The collider is a managed reference inside a struct, so even clearing it goes through the
// garbage collector's write barrier.
void ClearScriptRaycastHitCollider(ScriptingRaycastHit& out) { mono_gc_wbarrier_generic_store(&out.collider, nullptr); }

// The plain values are simply assigned, but the collider has to be turned into its script wrapper
// and stored with the write barrier; a bare assignment could hide the reference from a
// generational collector.
void StoreScriptRaycastHit(const RaycastHit& hit, ScriptingRaycastHit& out)
{
  out.point = hit.point;
  out.normal = hit.normal;
  out.faceID = hit.faceID;
  out.distance = hit.distance;
  out.barycentric = hit.barycentric;
  mono_gc_wbarrier_generic_store(&out.collider, ObjectToScriptObject(hit.collider));
}

MonoArray* ConvertRaycastHitsToScriptArray(const RaycastHit* hits, size_t count)
{
  MonoArray* array = CreateScriptArray(PhysicsCommonClass(&CommonScriptingClasses::raycastHit), count);
  // This must come before the loop, which takes element addresses in the array.
  if (array == nullptr)
    return nullptr;
  for (size_t i = 0; i < count; ++i)
    StoreScriptRaycastHit(hits[i], *static_cast<ScriptingRaycastHit*>(GetScriptArrayElementAddress(array, sizeof(ScriptingRaycastHit), i)));
  return array;
}

uint8_t Physics_Internal_Raycast(const Vector3f* origin, const Vector3f* direction, ScriptingRaycastHit* hitInfo, float distance,
                                 int32_t layerMask)
{
  // Clearing first means a miss leaves a null collider, not one from an earlier cast in a reused
  // struct. The other fields are untouched on a miss.
  ClearScriptRaycastHitCollider(*hitInfo);
  // The direction is normalised in place, so a copy is used to leave the script's vector alone.
  Vector3f unit = *direction;
  PhysicsManager* physics = GetPhysicsManagerPtr();
  RaycastHit hit;
  // The order matters: the direction is normalised before the ray is built from it, and the
  // manager is tested before it is used. With a unit direction the distance is a true length, so
  // (0, 0, 5) casts the same ray as (0, 0, 1). A mask of -1 becomes 0xFFFFFFFF, which has all 32
  // layer bits set.
  if (!NormalizeQueryDirection(unit) || physics == nullptr || !physics->Raycast(Ray(*origin, unit), distance, hit, uint32_t(layerMask)))
    return 0;
  StoreScriptRaycastHit(hit, *hitInfo);
  return 1;
}

uint8_t Physics_Internal_RaycastTest(const Vector3f* origin, const Vector3f* direction, float distance, int32_t layerMask)
{
  Vector3f unit = *direction;
  PhysicsManager* physics = GetPhysicsManagerPtr();
  // The same short-circuit order as in Physics_Internal_Raycast, but no hit record is filled.
  return NormalizeQueryDirection(unit) && physics != nullptr && physics->RaycastTest(Ray(*origin, unit), distance, uint32_t(layerMask)) ? 1 : 0;
}

MonoArray* Physics_RaycastAll(const Vector3f* origin, const Vector3f* direction, float distance, int32_t layerMask)
{
  Vector3f unit = *direction;
  PhysicsManager* physics = GetPhysicsManagerPtr();
  if (!NormalizeQueryDirection(unit) || physics == nullptr)
    return EmptyRaycastHits();
  return ConvertRaycastHitsToScriptArray(physics->RaycastAll(Ray(*origin, unit), distance, uint32_t(layerMask)));
}

uint8_t Physics_Internal_CapsuleCast(const Vector3f* point1, const Vector3f* point2, float radius, const Vector3f* direction,
                                     ScriptingRaycastHit* hitInfo, float distance, int32_t layerMask)
{
  ClearScriptRaycastHitCollider(*hitInfo);
  Vector3f unit = *direction;
  PhysicsManager* physics = GetPhysicsManagerPtr();
  RaycastHit hit;
  // Both end points and the radius go on as given; only the direction is prepared here.
  if (!NormalizeQueryDirection(unit) || physics == nullptr ||
      !physics->CapsuleCast(*point1, *point2, radius, unit, distance, hit, uint32_t(layerMask)))
    return 0;
  StoreScriptRaycastHit(hit, *hitInfo);
  return 1;
}

MonoArray* Physics_CapsuleCastAll(const Vector3f* point1, const Vector3f* point2, float radius, const Vector3f* direction, float distance,
                                  int32_t layerMask)
{
  Vector3f unit = *direction;
  PhysicsManager* physics = GetPhysicsManagerPtr();
  if (!NormalizeQueryDirection(unit) || physics == nullptr)
    return EmptyRaycastHits();
  return ConvertRaycastHitsToScriptArray(physics->CapsuleCastAll(*point1, *point2, radius, unit, distance, uint32_t(layerMask)));
}

MonoArray* Physics_OverlapSphere(const Vector3f* position, float radius, int32_t layerMask)
{
  // The class is looked up before the manager is tested because the empty array needs it too, so
  // the element type is the same either way.
  MonoClass* colliderClass = ClassIDToMonoClass(Collider::kClassID);
  PhysicsManager* physics = GetPhysicsManagerPtr();
  if (physics == nullptr)
    return CreateScriptArray(colliderClass, 0);
  const dynamic_array<Collider*>& colliders = physics->OverlapSphere(*position, radius, uint32_t(layerMask));
  // The cast rereads an array of Collider pointers as Object pointers without adjusting them, so
  // it depends on a Collider and its Object base sharing one address.
  return ObjectVectorToScriptArray(reinterpret_cast<Object* const*>(colliders.data()), colliders.size(), colliderClass);
}

uint8_t Physics_CheckSphere(const Vector3f* position, float radius, int32_t layerMask)
{
  PhysicsManager* physics = GetPhysicsManagerPtr();
  return physics != nullptr && physics->CheckSphere(*position, radius, uint32_t(layerMask)) ? 1 : 0;
}

uint8_t Physics_CheckCapsule(const Vector3f* start, const Vector3f* end, float radius, int32_t layerMask)
{
  PhysicsManager* physics = GetPhysicsManagerPtr();
  return physics != nullptr && physics->CheckCapsule(*start, *end, radius, uint32_t(layerMask)) ? 1 : 0;
}

// The second collider is resolved first, so a script with both wrong hears
// about the second.
void Physics_IgnoreCollision(MonoObject* collider1, MonoObject* collider2, uint8_t ignore)
{
  Collider* second = ScriptingObjectToObject<Collider>(collider2);
  Collider* first = ScriptingObjectToObject<Collider>(collider1);
  // Both colliders are resolved by now, so a bad argument raises even when there is no manager to
  // act on the pair.
  if (PhysicsManager* physics = GetPhysicsManagerPtr())
    physics->IgnoreCollision(first->GetShapeIfExists(), second->GetShapeIfExists(), ignore != 0);
}

void RaycastHit_CalculateRaycastTexCoord(Vector2f* result, MonoObject* collider, const Vector2f* barycentric, const Vector3f* point,
                                         int32_t faceIndex, int32_t textureCoordinateSet)
{
  // A null collider is let through as null instead of raising, and the class ID given to the
  // lookup is what justifies the static_cast.
  const Collider* hitCollider = collider != nullptr ? static_cast<Collider*>(ResolveWrapperObject(collider, Collider::kClassID)) : nullptr;
  *result = CalculateRaycastTexCoord(hitCollider, *barycentric, *point, uint32_t(faceIndex), textureCoordinateSet);
}

// --- Collisions ---------------------------------------------------------------------------------

namespace
{
// ID 0 means no object and skips the lookup.
MonoObject* WrapperOfID(int32_t instanceID) { return instanceID != 0 ? ObjectToScriptObject(FindObjectById(instanceID)) : nullptr; }

// The value follows Mono's rule for setting fields: the address of the data for a value type, the
// object pointer itself for a reference. A name the class lacks is skipped silently, so renaming a
// script field leaves it at its default.
void SetCollisionField(MonoObject* object, MonoClass* klass, const char* name, void* value)
{
  if (MonoClassField* field = mono_class_get_field_from_name(klass, name))
    mono_field_set_value(object, field, value);
}
}

MonoObject* ConvertCollisionToScriptObject(const Collision& collision)
{
  MonoClass* collisionClass = PhysicsCommonClass(&CommonScriptingClasses::collision);
  MonoClass* contactClass = PhysicsCommonClass(&CommonScriptingClasses::contactPoint);
  // Both classes are checked before anything is allocated, so a missing one yields null and not a
  // half-filled collision.
  if (collisionClass == nullptr || contactClass == nullptr)
    return nullptr;
  MonoArray* contacts = CreateScriptArray(contactClass, collision.contactCount);
  if (contacts == nullptr)
    return nullptr;
  for (uint32_t i = 0; i < collision.contactCount; ++i)
  {
    // Contacts are read through GetContactView, not from the record directly, and the view names
    // its colliders by ID, so each must be looked up for its wrapper.
    const ContactPoint view = GetContactView(collision, i);
    auto& element = *static_cast<ScriptingContactPoint*>(GetScriptArrayElementAddress(contacts, sizeof(ScriptingContactPoint), i));
    element.point = view.point;
    element.normal = view.normal;
    mono_gc_wbarrier_generic_store(&element.thisCollider, WrapperOfID(view.thisColliderID));
    mono_gc_wbarrier_generic_store(&element.otherCollider, WrapperOfID(view.otherColliderID));
  }
  // The object is allocated without running a constructor, so its fields stay zero until set
  // below.
  MonoObject* result = mono_object_new(mono_domain_get(), collisionClass);
  if (result == nullptr)
    return nullptr;
  // A local copy that is not const, because the velocity is passed by address as a void pointer.
  CollisionView view = GetCollisionView(collision);
  SetCollisionField(result, collisionClass, "m_RelativeVelocity", &view.relativeVelocity);
  SetCollisionField(result, collisionClass, "m_Rigidbody", WrapperOfID(view.rigidbodyID));
  SetCollisionField(result, collisionClass, "m_Collider", WrapperOfID(view.colliderID));
  SetCollisionField(result, collisionClass, "m_Contacts", contacts);
  return result;
}

void InstallScriptCollisionConversion()
{
  // The record arrives untyped, so whoever calls the converter must pass a pointer to a Collision;
  // nothing here can check it.
  SetScriptCollisionConverter([](const void* record) { return ConvertCollisionToScriptObject(*static_cast<const Collision*>(record)); });
}
