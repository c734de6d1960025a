#pragma once
// The native side of BrimoEngine.Physics: the world settings (gravity, the
// settings the physics kit holds, the solver iteration count of new bodies
// and the layer collision matrix; before the physics manager exists the
// getters answer zero and the setters do nothing), the scene queries, and
// the script's views of hits and collisions.

#include <cstddef>
#include <cstdint>
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/dynamic_array.h"

struct Collision;

// The managed RaycastHit: the engine's hit with the collider's wrapper in
// place of its pointer (48 bytes on a 64-bit runtime).
struct ScriptingRaycastHit
{
  Vector3f point;
  Vector3f normal;
  uint32_t faceID;
  float distance;
  Vector2f barycentric;
  MonoObject* collider;
};
static_assert(sizeof(void*) != 8 || (sizeof(ScriptingRaycastHit) == 48 && offsetof(ScriptingRaycastHit, collider) == 40));

// The managed ContactPoint: a point of a collision as its receiver sees it.
struct ScriptingContactPoint
{
  Vector3f point;
  Vector3f normal;
  MonoObject* thisCollider;
  MonoObject* otherCollider;
};
static_assert(sizeof(void*) != 8 || sizeof(ScriptingContactPoint) == 40);

void Physics_INTERNAL_get_gravity(Vector3f* value);
void Physics_INTERNAL_set_gravity(const Vector3f* value);
float Physics_get_minPenetrationForPenalty();
void Physics_set_minPenetrationForPenalty(float value);
float Physics_get_bounceThreshold();
void Physics_set_bounceThreshold(float value);
float Physics_get_sleepVelocity();
void Physics_set_sleepVelocity(float value);
float Physics_get_sleepAngularVelocity();
void Physics_set_sleepAngularVelocity(float value);
float Physics_get_maxAngularVelocity();
void Physics_set_maxAngularVelocity(float value);
int32_t Physics_get_solverIterationCount();
void Physics_set_solverIterationCount(int32_t value);
void Physics_IgnoreLayerCollision(int32_t layer1, int32_t layer2, uint8_t ignore);
uint8_t Physics_GetIgnoreLayerCollision(int32_t layer1, int32_t layer2);

// Queries: a direction not longer than 0.00001 answers false or an empty
// array before the physics is asked; a longer one goes normalised.
uint8_t Physics_Internal_Raycast(const Vector3f* origin, const Vector3f* direction, ScriptingRaycastHit* hitInfo, float distance,
                                 int32_t layerMask);
uint8_t Physics_Internal_RaycastTest(const Vector3f* origin, const Vector3f* direction, float distance, int32_t layerMask);
MonoArray* Physics_RaycastAll(const Vector3f* origin, const Vector3f* direction, float distance, int32_t layerMask);
uint8_t Physics_Internal_CapsuleCast(const Vector3f* point1, const Vector3f* point2, float radius, const Vector3f* direction,
                                     ScriptingRaycastHit* hitInfo, float distance, int32_t layerMask);
MonoArray* Physics_CapsuleCastAll(const Vector3f* point1, const Vector3f* point2, float radius, const Vector3f* direction, float distance,
                                  int32_t layerMask);
MonoArray* Physics_OverlapSphere(const Vector3f* position, float radius, int32_t layerMask);
uint8_t Physics_CheckSphere(const Vector3f* position, float radius, int32_t layerMask);
uint8_t Physics_CheckCapsule(const Vector3f* start, const Vector3f* end, float radius, int32_t layerMask);
void Physics_IgnoreCollision(MonoObject* collider1, MonoObject* collider2, uint8_t ignore);
void RaycastHit_CalculateRaycastTexCoord(Vector2f* result, MonoObject* collider, const Vector2f* barycentric, const Vector3f* point,
                                         int32_t faceIndex, int32_t textureCoordinateSet);

// A hit as the script sees it. The record may sit in the managed heap, so
// the wrapper goes in through the collector's write barrier.
void StoreScriptRaycastHit(const RaycastHit& hit, ScriptingRaycastHit& out);
// The out hit's collider cleared first, as every single-hit form does.
void ClearScriptRaycastHitCollider(ScriptingRaycastHit& out);
// A new managed RaycastHit array holding the hits (empty for none).
MonoArray* ConvertRaycastHitsToScriptArray(const RaycastHit* hits, size_t count);
inline MonoArray* ConvertRaycastHitsToScriptArray(const dynamic_array<RaycastHit>& hits)
{
  return ConvertRaycastHitsToScriptArray(hits.data(), hits.size());
}
// The managed Collision a receiver of the record gets: the other side's body
// and collider, the velocity relative to the receiver's, the contact points
// with the receiver's collider first. Bodies and colliders gone by now read
// null. Null without the script classes.
MonoObject* ConvertCollisionToScriptObject(const Collision& collision);
// Hands the conversion to the scripting host's message dispatch.
void InstallScriptCollisionConversion();
