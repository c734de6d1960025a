/*
 * Passes script calls on a navigation agent to the native agent, which does all the path finding,
 * steering and range checking. Each function resolves self through Agent, converts the arguments
 * and makes one call. Vectors come in by pointer, and vector getters write through a pointer;
 * flags travel as bytes. Path objects go through ScriptingNavMeshPathArgument, which turns the
 * script's wrapper into the native path. No state is kept here, so any order the calls need is set
 * by the agent.
 */
#include "Runtime/Export/NavMeshAgentBindings.h"

#include "Runtime/Export/NavMeshBindings.h"
#include "Runtime/Scripting/ScriptingBindings.h"

namespace
{
// There is no null check on the result, so the conversion has to deal with a wrapper that has no
// agent.
NavMeshAgent& Agent(MonoObject* self)
{
  return *ScriptingObjectToObject<NavMeshAgent>(self);
}
}

// --- Destination, velocities and positions ------------------------------------------------------

uint8_t NavMeshAgent_SetDestination(MonoObject* self, const Vector3f* target)
{
  // The agent's answer tells the script whether the request was accepted; the destination property
  // makes the same call without reporting it.
  return ScriptingBool(Agent(self).SetDestination(*target));
}

// As with the other vector getters here, value must point at storage for a whole Vector3f, which
// is overwritten.
void NavMeshAgent_INTERNAL_get_destination(MonoObject* self, Vector3f* value)
{
  *value = Agent(self).GetDestination();
}

// A property setter has nothing to return, so the result of SetDestination is dropped. Scripts
// that need it call NavMeshAgent_SetDestination.
void NavMeshAgent_INTERNAL_set_destination(MonoObject* self, const Vector3f* value)
{
  Agent(self).SetDestination(*value);
}

float NavMeshAgent_get_stoppingDistance(MonoObject* self)
{
  return Agent(self).GetStoppingDistance();
}

void NavMeshAgent_set_stoppingDistance(MonoObject* self, float value)
{
  Agent(self).SetStoppingDistance(value);
}

void NavMeshAgent_INTERNAL_get_velocity(MonoObject* self, Vector3f* value)
{
  *value = Agent(self).GetVelocity();
}

void NavMeshAgent_INTERNAL_set_velocity(MonoObject* self, const Vector3f* value)
{
  Agent(self).SetVelocity(*value);
}

void NavMeshAgent_INTERNAL_get_nextPosition(MonoObject* self, Vector3f* value)
{
  *value = Agent(self).GetNextPosition();
}

void NavMeshAgent_INTERNAL_set_nextPosition(MonoObject* self, const Vector3f* value)
{
  Agent(self).SetNextPosition(*value);
}

void NavMeshAgent_INTERNAL_get_steeringTarget(MonoObject* self, Vector3f* value)
{
  *value = Agent(self).GetSteeringTarget();
}

void NavMeshAgent_INTERNAL_get_desiredVelocity(MonoObject* self, Vector3f* value)
{
  *value = Agent(self).GetDesiredVelocity();
}

float NavMeshAgent_get_remainingDistance(MonoObject* self)
{
  return Agent(self).GetRemainingDistance();
}

float NavMeshAgent_get_baseOffset(MonoObject* self)
{
  return Agent(self).GetBaseOffset();
}

void NavMeshAgent_set_baseOffset(MonoObject* self, float value)
{
  Agent(self).SetBaseOffset(value);
}

// --- Off-mesh links ---------------------------------------------------------------------------------

uint8_t NavMeshAgent_get_isOnOffMeshLink(MonoObject* self)
{
  return ScriptingBool(Agent(self).IsOnOffMeshLink());
}

void NavMeshAgent_ActivateCurrentOffMeshLink(MonoObject* self, uint8_t activated)
{
  Agent(self).ActivateCurrentOffMeshLink(activated != 0);
}

// The link record goes back by value, while the hit queries further down fill storage that the
// caller provides.
OffMeshLinkData NavMeshAgent_GetCurrentOffMeshLinkDataInternal(MonoObject* self)
{
  OffMeshLinkData data;
  Agent(self).GetCurrentOffMeshLinkData(data);
  return data;
}

void NavMeshAgent_CompleteOffMeshLink(MonoObject* self)
{
  Agent(self).CompleteOffMeshLink();
}

uint8_t NavMeshAgent_get_autoTraverseOffMeshLink(MonoObject* self)
{
  return ScriptingBool(Agent(self).GetAutoTraverseOffMeshLink());
}

void NavMeshAgent_set_autoTraverseOffMeshLink(MonoObject* self, uint8_t value)
{
  Agent(self).SetAutoTraverseOffMeshLink(value != 0);
}

uint8_t NavMeshAgent_get_autoRepath(MonoObject* self)
{
  return ScriptingBool(Agent(self).GetAutoRepath());
}

void NavMeshAgent_set_autoRepath(MonoObject* self, uint8_t value)
{
  Agent(self).SetAutoRepath(value != 0);
}

// --- Path state and commands ------------------------------------------------------------------------

uint8_t NavMeshAgent_get_hasPath(MonoObject* self)
{
  return ScriptingBool(Agent(self).HasPath());
}

uint8_t NavMeshAgent_get_pathPending(MonoObject* self)
{
  return ScriptingBool(Agent(self).IsPathPending());
}

uint8_t NavMeshAgent_get_isPathStale(MonoObject* self)
{
  return ScriptingBool(Agent(self).IsPathStale());
}

// The status crosses as a plain number with no translation, so the native values and the script's
// enumeration have to stay in step.
int32_t NavMeshAgent_get_pathStatus(MonoObject* self)
{
  return Agent(self).GetPathStatus();
}

void NavMeshAgent_INTERNAL_get_pathEndPosition(MonoObject* self, Vector3f* value)
{
  *value = Agent(self).GetPathEndPosition();
}

void NavMeshAgent_Move(MonoObject* self, const Vector3f* offset)
{
  Agent(self).Move(*offset);
}

// The byte is passed on as a bool; what stopping does to further updates is decided by the agent.
void NavMeshAgent_Stop(MonoObject* self, uint8_t stopUpdates)
{
  Agent(self).Stop(stopUpdates != 0);
}

void NavMeshAgent_Resume(MonoObject* self)
{
  Agent(self).Resume();
}

void NavMeshAgent_ResetPath(MonoObject* self)
{
  Agent(self).ResetPath();
}

uint8_t NavMeshAgent_SetPath(MonoObject* self, MonoObject* path)
{
  // The agent is resolved in a statement of its own, so self is dealt with before the path
  // argument is looked at. CopyPathTo and CalculatePathInternal keep the same order.
  NavMeshAgent& agent = Agent(self);
  return ScriptingBool(agent.SetPath(ScriptingNavMeshPathArgument(path)));
}

void NavMeshAgent_CopyPathTo(MonoObject* self, MonoObject* path)
{
  NavMeshAgent& agent = Agent(self);
  // Here the path argument is the destination: the agent writes its current path into the script's
  // object.
  agent.CopyPathTo(ScriptingNavMeshPathArgument(path));
}

// --- Queries from where the agent stands ----------------------------------------------------------

uint8_t NavMeshAgent_FindClosestEdge(MonoObject* self, NavMeshHitInfo* hit)
{
  // The hit record is filled through the reference, and the returned byte carries the agent's yes
  // or no. Raycast and SamplePathPosition follow the same pattern, so hit must not be null in any
  // of them.
  return ScriptingBool(Agent(self).DistanceToEdge(*hit));
}

uint8_t NavMeshAgent_Raycast(MonoObject* self, const Vector3f* target, NavMeshHitInfo* hit)
{
  return ScriptingBool(Agent(self).Raycast(*target, *hit));
}

uint8_t NavMeshAgent_CalculatePathInternal(MonoObject* self, const Vector3f* target, MonoObject* path)
{
  NavMeshAgent& agent = Agent(self);
  // The agent answers with a count, and the script only learns whether it is above zero: 0 gives
  // false, 3 gives true. The path itself is written into the script's object.
  return ScriptingBool(agent.CalculatePolygonPath(*target, ScriptingNavMeshPathArgument(path)) > 0);
}

uint8_t NavMeshAgent_SamplePathPosition(MonoObject* self, int32_t passableMask, float maxDistance, NavMeshHitInfo* hit)
{
  return ScriptingBool(Agent(self).SamplePathPosition(passableMask, maxDistance, *hit));
}

void NavMeshAgent_SetLayerCost(MonoObject* self, int32_t layer, float cost)
{
  // A negative layer wraps to an index the agent refuses with its error.
  Agent(self).SetLayerCost(uint32_t(layer), cost);
}

float NavMeshAgent_GetLayerCost(MonoObject* self, int32_t layer)
{
  // The layer wraps as in the setter, so -1 reaches the agent as 4294967295.
  return Agent(self).GetLayerCost(uint32_t(layer));
}

// --- Steering settings ----------------------------------------------------------------------------

int32_t NavMeshAgent_get_walkableMask(MonoObject* self)
{
  // The mask is a set of 32 bits, and the casts keep the pattern both ways. With all bits set it
  // reads as -1 in scripts, and setting -1 sets all the bits again.
  return int32_t(Agent(self).GetWalkableMask());
}

void NavMeshAgent_set_walkableMask(MonoObject* self, int32_t value)
{
  Agent(self).SetWalkableMask(uint32_t(value));
}

float NavMeshAgent_get_speed(MonoObject* self)
{
  return Agent(self).GetSpeed();
}

void NavMeshAgent_set_speed(MonoObject* self, float value)
{
  // Handed over exactly as given, with no clamping on this side. The same holds for the angular
  // speed, acceleration, radius and height setters below.
  Agent(self).SetSpeed(value);
}

float NavMeshAgent_get_angularSpeed(MonoObject* self)
{
  return Agent(self).GetAngularSpeed();
}

void NavMeshAgent_set_angularSpeed(MonoObject* self, float value)
{
  Agent(self).SetAngularSpeed(value);
}

float NavMeshAgent_get_acceleration(MonoObject* self)
{
  return Agent(self).GetAcceleration();
}

void NavMeshAgent_set_acceleration(MonoObject* self, float value)
{
  Agent(self).SetAcceleration(value);
}

uint8_t NavMeshAgent_get_updatePosition(MonoObject* self)
{
  return ScriptingBool(Agent(self).GetUpdatePosition());
}

// Position and rotation updates are separate switches, so a script can turn off one and leave the
// other as it is.
void NavMeshAgent_set_updatePosition(MonoObject* self, uint8_t value)
{
  Agent(self).SetUpdatePosition(value != 0);
}

uint8_t NavMeshAgent_get_updateRotation(MonoObject* self)
{
  return ScriptingBool(Agent(self).GetUpdateRotation());
}

void NavMeshAgent_set_updateRotation(MonoObject* self, uint8_t value)
{
  Agent(self).SetUpdateRotation(value != 0);
}

float NavMeshAgent_get_radius(MonoObject* self)
{
  return Agent(self).GetRadius();
}

void NavMeshAgent_set_radius(MonoObject* self, float value)
{
  Agent(self).SetRadius(value);
}

float NavMeshAgent_get_height(MonoObject* self)
{
  return Agent(self).GetHeight();
}

void NavMeshAgent_set_height(MonoObject* self, float value)
{
  Agent(self).SetHeight(value);
}

int32_t NavMeshAgent_get_obstacleAvoidanceType(MonoObject* self)
{
  return Agent(self).GetObstacleAvoidanceType();
}

void NavMeshAgent_set_obstacleAvoidanceType(MonoObject* self, int32_t value)
{
  // The type is passed as a bare number in both directions, so a value outside the script's
  // enumeration reaches the agent unchanged.
  Agent(self).SetObstacleAvoidanceType(value);
}
