/*
 * Connects the script properties and methods of the cloth components to their native objects.
 * Simple properties come from the accessor macros, while arrays, object references and methods
 * with several arguments are written out. Self has to name a live component, but a collider
 * argument may be null or gone. Vertices and normals go out through one helper with the same
 * simulated count, and the skinned coefficients are exchanged as whole arrays of structs.
 */
#include "Runtime/Export/ClothBindings.h"

#include <algorithm>
#include <vector>
#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/SkinnedCloth.h"
#include "Runtime/Export/AccessorBindings.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/ClothRenderer.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingBindings.h"

namespace
{
// The vertices the kit simulates now (tearing adds to them), never past the
// buffer; none once the cloth is gone.
MonoArray* SimulatedVectorsToScriptArray(const dynamic_array<Vector3f>& buffer, uint32_t simulated)
{
  // Without a MonoManager the class stays null, and the count is worked out all the same.
  const MonoManager* manager = GetMonoManager();
  MonoClass* vector3 = manager != nullptr ? manager->GetCommonClasses().vector3 : nullptr;
  // With 120 simulated vertices and a buffer of 100 the count is 100; with 80 simulated it is 80.
  // The explicit size_t is needed because the two arguments can have different types, which
  // std::min cannot deduce.
  const size_t count = std::min<size_t>(simulated, buffer.size());
  return ValuesToScriptArray(vector3, buffer.data(), count);
}

// A collider argument that may be null or gone: either leaves nothing to
// attach to, so neither raises.
Collider* ColliderArgumentIfAlive(MonoObject* collider)
{
  // Goes by instance ID instead of by the wrapper's pointer, so a destroyed collider is looked up,
  // not found, and comes out as null.
  return PPtr<Collider>::FromInstanceID(ScriptingObjectArgumentID(collider)).Dereference();
}
}

// Each line names the class, the script property, its value type where the macro needs one, and
// the native getter and setter. The property name is the script's spelling, the last two are
// methods of the class.
BRIMO_SCALAR_PROPERTY_BINDING(Cloth, bendingStiffness, float, GetBendingStiffness, SetBendingStiffness)
BRIMO_SCALAR_PROPERTY_BINDING(Cloth, stretchingStiffness, float, GetStretchingStiffness, SetStretchingStiffness)
BRIMO_SCALAR_PROPERTY_BINDING(Cloth, damping, float, GetDamping, SetDamping)
BRIMO_SCALAR_PROPERTY_BINDING(Cloth, thickness, float, GetThickness, SetThickness)
BRIMO_VALUE_PROPERTY_BINDING(Cloth, externalAcceleration, Vector3f, GetExternalAcceleration, SetExternalAcceleration)
BRIMO_VALUE_PROPERTY_BINDING(Cloth, randomAcceleration, Vector3f, GetRandomAcceleration, SetRandomAcceleration)
BRIMO_BOOL_PROPERTY_BINDING(Cloth, useGravity, GetUseGravity, SetUseGravity)
BRIMO_BOOL_PROPERTY_BINDING(Cloth, selfCollision, GetSelfCollision, SetSelfCollision)
BRIMO_BOOL_PROPERTY_BINDING(Cloth, enabled, GetEnabled, SetEnabled)

MonoArray* Cloth_get_vertices(MonoObject* self)
{
  const Cloth& cloth = *ScriptingObjectToObject<Cloth>(self);
  // The buffer can be longer than the part in use, so the kit's count is passed along with it.
  return SimulatedVectorsToScriptArray(cloth.GetVertices(), cloth.GetNumVerticesFromKit());
}

MonoArray* Cloth_get_normals(MonoObject* self)
{
  const Cloth& cloth = *ScriptingObjectToObject<Cloth>(self);
  // Uses the same count as the vertices, so entry i of both arrays belongs to the same vertex
  // while both buffers are long enough.
  return SimulatedVectorsToScriptArray(cloth.GetNormals(), cloth.GetNumVerticesFromKit());
}

MonoObject* InteractiveCloth_get_mesh(MonoObject* self)
{
  // The cloth holds its mesh as a PPtr, which is resolved to an object on each read.
  return ObjectToScriptObject(ScriptingObjectToObject<InteractiveCloth>(self)->GetMesh().Dereference());
}
void InteractiveCloth_set_mesh(MonoObject* self, MonoObject* value)
{
  // Only the ID is handed over, and the mesh is not loaded or checked here.
  ScriptingObjectToObject<InteractiveCloth>(self)->SetMesh(PPtr<Mesh>::FromInstanceID(ScriptingObjectArgumentID(value)));
}
BRIMO_SCALAR_PROPERTY_BINDING(InteractiveCloth, friction, float, GetFriction, SetFriction)
BRIMO_SCALAR_PROPERTY_BINDING(InteractiveCloth, density, float, GetDensity, SetDensity)
BRIMO_SCALAR_PROPERTY_BINDING(InteractiveCloth, pressure, float, GetPressure, SetPressure)
BRIMO_SCALAR_PROPERTY_BINDING(InteractiveCloth, collisionResponse, float, GetCollisionResponse, SetCollisionResponse)
BRIMO_SCALAR_PROPERTY_BINDING(InteractiveCloth, tearFactor, float, GetTearFactor, SetTearFactor)
BRIMO_SCALAR_PROPERTY_BINDING(InteractiveCloth, attachmentTearFactor, float, GetAttachmentTearFactor, SetAttachmentTearFactor)
BRIMO_SCALAR_PROPERTY_BINDING(InteractiveCloth, attachmentResponse, float, GetAttachmentResponse, SetAttachmentResponse)
uint8_t InteractiveCloth_get_isTeared(MonoObject* self) { return ScriptingObjectToObject<InteractiveCloth>(self)->GetIsTeared() ? 1 : 0; }

void InteractiveCloth_AddForceAtPosition(MonoObject* self, const Vector3f* force, const Vector3f* position, float radius,
                                         int32_t mode)
{
  // The force mode is passed on as a raw integer, with no check of its range here.
  ScriptingObjectToObject<InteractiveCloth>(self)->AddForceAtPosition(*force, *position, radius, mode);
}

void InteractiveCloth_AttachToCollider(MonoObject* self, MonoObject* collider, uint8_t tearable, uint8_t twoWayInteraction)
{
  // The cloth is resolved first, so a dead cloth raises before the collider is looked at.
  InteractiveCloth& cloth = *ScriptingObjectToObject<InteractiveCloth>(self);
  cloth.AttachToCollider(ColliderArgumentIfAlive(collider), tearable != 0, twoWayInteraction != 0);
}

void InteractiveCloth_DetachFromCollider(MonoObject* self, MonoObject* collider)
{
  InteractiveCloth& cloth = *ScriptingObjectToObject<InteractiveCloth>(self);
  cloth.DetachFromCollider(ColliderArgumentIfAlive(collider));
}

MonoArray* SkinnedCloth_get_coefficients(MonoObject* self)
{
  // This is a reference to the cloth's own vector, so nothing between here and the array creation
  // may change the coefficients.
  const std::vector<ClothConstrainCoefficients>& coefficients = ScriptingObjectToObject<SkinnedCloth>(self)->GetCoefficients();
  const MonoManager* manager = GetMonoManager();
  // This class is looked up by name, unlike Vector3, which is kept among the common classes.
  MonoClass* klass = manager != nullptr ? manager->FindEngineClass("ClothSkinningCoefficient", false) : nullptr;
  return ValuesToScriptArray(klass, coefficients.data(), coefficients.size());
}

// The length is taken before self is resolved; the cloth refuses a length
// other than its own with its message and keeps every coefficient.
void SkinnedCloth_set_coefficients(MonoObject* self, MonoArray* value)
{
  const uintptr_t length = GetScriptArrayLengthOrZero(value);
  SkinnedCloth& cloth = *ScriptingObjectToObject<SkinnedCloth>(self);
  // The managed elements are read in place as native structs, so ClothConstrainCoefficients must
  // match the managed struct in size and field order. An empty or null array has no element 0 to
  // point at, so null goes with length 0.
  const void* elements = length != 0 ? GetScriptArrayElementAddress(value, sizeof(ClothConstrainCoefficients), 0) : nullptr;
  cloth.SetCoefficients(static_cast<const ClothConstrainCoefficients*>(elements), length);
}
BRIMO_SCALAR_PROPERTY_BINDING(SkinnedCloth, worldVelocityScale, float, GetWorldVelocityScale, SetWorldVelocityScale)
BRIMO_SCALAR_PROPERTY_BINDING(SkinnedCloth, worldAccelerationScale, float, GetWorldAccelerationScale, SetWorldAccelerationScale)
void SkinnedCloth_SetEnabledFading(MonoObject* self, uint8_t enabled, float interpolationTime)
{
  // Any non-zero byte enables the cloth; the interpolation time is passed on as given.
  ScriptingObjectToObject<SkinnedCloth>(self)->SetEnabledFading(enabled != 0, interpolationTime);
}

BRIMO_BOOL_PROPERTY_BINDING(ClothRenderer, pauseWhenNotVisible, GetPauseWhenNotVisible, SetPauseWhenNotVisible)
