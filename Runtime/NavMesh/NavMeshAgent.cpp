/*
 * Links a component's settings and transform to one slot of the shared Detour crowd. AddToCrowd
 * stores the slot in m_CrowdIndex and RemoveFromCrowd sets it back to -1; methods look the slot up
 * again through CrowdAgent, which gives null outside a crowd. Settings pass through
 * CheckConsistency and BuildCrowdParameters on their way in. OnCrowdUpdate then settles stopping
 * and repathing and writes the slot's position and heading to the transform. Outside changes to
 * the transform travel the other way through OnTransformChanged, and TransformChangeMute keeps the
 * agent's own writes from coming back as such changes.
 */
#include "Runtime/NavMesh/NavMeshAgent.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/NavMesh/NavMeshLayers.h"
#include "Runtime/NavMesh/NavMeshScriptCalls.h"
#include "Runtime/NavMesh/OffMeshLink.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace BrimoDetour;

namespace
{
// Below this squared horizontal speed the heading is kept.
constexpr float kTurnSpeedThreshold = 0.001f;
// Given to every agent; BuildCrowdParameters adds obstacle avoidance and automatic link traversal
// according to the agent's settings.
constexpr uint8_t kBaseUpdateFlags = DT_CROWD_SEPARATION | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;

// Reads three floats, so the pointer must be at the start of a full triple, as in &cornerVerts[i *
// 3].
Vector3f ToVector(const float* v)
{
  return Vector3f(v[0], v[1], v[2]);
}

// The lower limit also for NaN.
float AtLeast(float value, float minimum)
{
  return value > minimum ? value : minimum;
}

bool IsFinite(const Vector3f& v)
{
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A stored value that is not finite is reported and takes the fallback.
void ReplaceNotFinite(float& field, float fallback, const char* name, int32_t instanceID)
{
  if (std::isfinite(field))
    return;
  ErrorStringObject(FormatString("NavMeshAgent %s is not finite; it becomes %g", name, double(fallback)).c_str(), instanceID);
  field = fallback;
}

// Mutes "OnTransformChanged" for the agent class while the agent writes its
// own transform, so the write does not warp the crowd agent back.
class TransformChangeMute
{
public:
  explicit TransformChangeMute(Transform& transform)
  {
    // The game object's message mask is computed now, while the agent still
    // counts as a receiver: computed during the mute it would stay without
    // the transform message.
    if (GameObject* gameObject = transform.GetGameObjectPtr())
    {
      if (gameObject->GetSupportedMessages() == GameObject::kMessageMaskUnknown)
        gameObject->RecomputeMessageMask();
    }
    MessageHandler& handler = GetMessageHandler();
    // The switch belongs to the class, not to one agent, so no agent hears transform changes while
    // a mute lives. The scope should therefore stay short.
    m_WasEnabled = handler.HasMessageCallback(NavMeshAgent::kClassID, kOnTransformChanged.messageID);
    handler.SetMessageEnabled(NavMeshAgent::kClassID, kOnTransformChanged.messageID, false);
  }
  // Back to what it was: mutes nest.
  ~TransformChangeMute()
  {
    GetMessageHandler().SetMessageEnabled(NavMeshAgent::kClassID, kOnTransformChanged.messageID, m_WasEnabled);
  }
  // A copy would restore the saved state a second time, possibly in the middle of another mute.
  TransformChangeMute(const TransformChangeMute&) = delete;
  TransformChangeMute& operator=(const TransformChangeMute&) = delete;

private:
  // UpdateTransform holds a mute while PlaceTransform takes its own. The inner one saves false
  // here and so leaves the message off for the rotation write that follows.
  bool m_WasEnabled;
};

float WorldYaw(const Transform& transform)
{
  return QuaternionToEuler(transform.GetRotation()).y;
}
}

// An infinite m_Yaw means the heading has to be read from the transform before the next turn, and
// a crowd index of -1 means no slot. The tuning values are repeated in Reset, so both places have
// to change together.
NavMeshAgent::NavMeshAgent(MemLabelId label, ObjectCreationMode mode)
  : Behaviour(label, mode), m_Destination(kInfinity, kInfinity, kInfinity), m_Radius(0.5f), m_Height(2.0f),
    m_BaseOffset(0), m_Speed(3.5f), m_AngularSpeed(120), m_Yaw(kInfinity), m_Acceleration(8), m_StoppingDistance(0),
    m_CrowdIndex(-1), m_TargetPolygon(kNoPolygon), m_ObstacleAvoidanceType(4), m_WalkableMask(0xFFFFFFFF),
    m_AutoTraverseOffMeshLink(true), m_AutoRepath(true), m_State(kUpdatePosition | kUpdateRotation)
{
}

NavMeshAgent::~NavMeshAgent()
{
  // The slot's userData points at this object, so the slot must be given up before the object is
  // gone.
  RemoveFromCrowd();
}

void NavMeshAgent::InitializeClass()
{
  RegisterMessageHandler(kClassID, kOnTransformChanged, &MessageHandlerForMember<NavMeshAgent, &NavMeshAgent::OnTransformChanged>,
                         kOnTransformChanged.parameterKind);
}

// --- Object operations ----------------------------------------------------------------

void NavMeshAgent::PostLoad(PostLoadMode mode)
{
  Behaviour::PostLoad(mode);
  CheckConsistency();
  // An agent that is already in the crowd when it is loaded again has its slot brought up to date
  // with the values just read.
  if (IsInCrowd())
  {
    const dtCrowdAgentParams params = BuildCrowdParameters();
    Crowd()->updateAgentParameters(m_CrowdIndex, &params);
  }
}

// Works in two passes: values that are not finite are reported and replaced, then finite ones out
// of range are clamped silently. UpdateActiveAgentParameters runs this before it builds crowd
// parameters, so the crowd gets finite, bounded settings.
void NavMeshAgent::CheckConsistency()
{
  Behaviour::CheckConsistency();
  // Values that are not finite would poison the crowd's steering and the
  // transform: each takes its lower limit, as a NaN always did.
  const int32_t id = GetInstanceID();
  ReplaceNotFinite(m_Speed, 0, "m_Speed", id);
  ReplaceNotFinite(m_StoppingDistance, 0, "m_StoppingDistance", id);
  ReplaceNotFinite(m_Acceleration, 0, "m_Acceleration", id);
  ReplaceNotFinite(m_AngularSpeed, 0, "m_AngularSpeed", id);
  ReplaceNotFinite(m_Height, kMinimumSize, "m_Height", id);
  ReplaceNotFinite(m_Radius, kMinimumSize, "m_Radius", id);
  ReplaceNotFinite(m_BaseOffset, 0, "m_BaseOffset", id);
  // Speed alone has an upper limit as well. A stored -2 becomes 0, and anything above
  // kMaximumSpeed becomes kMaximumSpeed.
  if (!(m_Speed >= 0))
    m_Speed = 0;
  else if (m_Speed > kMaximumSpeed)
    m_Speed = kMaximumSpeed;
  m_StoppingDistance = AtLeast(m_StoppingDistance, 0);
  m_Acceleration = AtLeast(m_Acceleration, 0);
  m_AngularSpeed = AtLeast(m_AngularSpeed, 0);
  m_Height = AtLeast(m_Height, kMinimumSize);
  m_Radius = AtLeast(m_Radius, kMinimumSize);
}

void NavMeshAgent::Reset()
{
  Behaviour::Reset();
  m_Radius = 0.5f;
  m_Height = 2.0f;
  m_BaseOffset = 0;
  m_Speed = 3.5f;
  m_AngularSpeed = 120;
  m_Acceleration = 8;
  m_StoppingDistance = 0;
  m_ObstacleAvoidanceType = 4;
  m_WalkableMask = 0xFFFFFFFF;
  m_AutoTraverseOffMeshLink = true;
  m_AutoRepath = true;
  // Only the two update bits are switched on. Stop flags, the destination and the crowd slot are
  // left as they are.
  m_State |= kUpdatePosition | kUpdateRotation;
}

void NavMeshAgent::ResetFromContext()
{
  // The renderers' local bounds are not reachable here: the agent takes the
  // sizes it would take for a game object without bounds.
  SetRadius(0.5f);
  SetHeight(2.0f);
  SetBaseOffset(0);
}

// --- The crowd --------------------------------------------------------------------------

dtCrowd* NavMeshAgent::Crowd() const
{
  // The result is null when there is no manager, so callers must check it or have a non-null
  // CrowdAgent first.
  NavMeshManager* manager = GetNavMeshManagerPtr();
  return manager != nullptr ? manager->GetCrowd() : nullptr;
}

// A non-null result also proves that the manager and the crowd exist, which is why many methods
// use Crowd() unchecked after this test. The pointer is fetched for each use and not kept in a
// member.
const dtCrowdAgent* NavMeshAgent::CrowdAgent() const
{
  if (m_CrowdIndex == -1)
    return nullptr;
  const dtCrowd* crowd = Crowd();
  return crowd != nullptr ? crowd->getAgent(m_CrowdIndex) : nullptr;
}

bool NavMeshAgent::AcceptFinite(const char* property, float value) const
{
  if (std::isfinite(value))
    return true;
  ErrorStringObject(FormatString("NavMeshAgent.%s refused a value that is not finite", property).c_str(), GetInstanceID());
  return false;
}

bool NavMeshAgent::AcceptFinite(const char* property, const Vector3f& value) const
{
  // Reduces the vector to a single number, 0 when all three parts are finite and infinity
  // otherwise, so the scalar version does the reporting and one bad vector gives one message.
  return AcceptFinite(property, IsFinite(value) ? 0.0f : kInfinity);
}

// For operations that are an error outside the crowd. Getters with a sensible fallback test
// CrowdAgent themselves and stay quiet.
bool NavMeshAgent::RequireCrowd(const char* operation) const
{
  if (CrowdAgent() != nullptr)
    return true;
  LogMessageString(FormatString("\"%s\" can only be called on an active agent that has been placed on a NavMesh.", operation),
                   0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
  return false;
}

Transform* NavMeshAgent::GetTransform() const
{
  GameObject* gameObject = GetGameObjectPtr();
  return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}

// Where the agent touches the ground: the transform's position with m_BaseOffset taken off in
// local space. PlaceTransform applies the same offset with the opposite sign, and the two must
// remain inverses or the agent would drift each time it is written and read back.
Vector3f NavMeshAgent::FootPosition() const
{
  const Transform* transform = GetTransform();
  if (transform == nullptr)
    return Vector3f(0, 0, 0);
  const Vector3f position = transform->GetPosition();
  if (m_BaseOffset == 0)
    return position;
  return transform->ComputePositionWithLocalOffset(position, Vector3f(0, -m_BaseOffset, 0));
}

void NavMeshAgent::WarpCrowdAgentToFoot()
{
  const Vector3f foot = FootPosition();
  // The crowd is used unchecked, so callers must already know that the agent has a slot.
  Crowd()->setAgentPosition(m_CrowdIndex, foot.GetPtr());
}

void NavMeshAgent::PlaceTransform(const Vector3f& point)
{
  Transform* transform = GetTransform();
  if (transform == nullptr)
    return;
  // Without the mute this write would reach OnTransformChanged, which would warp the crowd agent
  // to the position it has just supplied.
  TransformChangeMute mute(*transform);
  if (m_BaseOffset == 0)
    transform->SetPosition(point);
  else
    transform->SetPositionWithLocalOffset(point, Vector3f(0, m_BaseOffset, 0));
}

// Turns the settings into what the crowd needs, in world units. The result depends on the
// transform's scale, so it has to be rebuilt when the scale changes, which OnTransformChanged
// does.
dtCrowdAgentParams NavMeshAgent::BuildCrowdParameters() const
{
  const Transform* transform = GetTransform();
  // Absolute values, because a mirrored object has a negative scale and would otherwise get a
  // negative size.
  const Vector3f scale = transform != nullptr ? AbsVector3f(transform->GetLossyScale()) : Vector3f(1, 1, 1);
  dtCrowdAgentParams params {};
  // The crowd takes one radius, so the wider horizontal axis decides. A radius of 0.5 under scale
  // (2, 1, 3) becomes 0.5 * 3 = 1.5, before the crowd's maximum is applied.
  params.radius = AtLeast(m_Radius * std::max(scale.x, scale.z), kMinimumSize);
  // The crowd's neighbour grid is sized for its maximum radius: a larger one
  // would make every update visit a huge square of cells.
  if (const dtCrowd* crowd = Crowd(); crowd != nullptr && crowd->getMaxAgentRadius() > 0)
    params.radius = std::min(params.radius, crowd->getMaxAgentRadius());
  params.height = AtLeast(m_Height * scale.y, kMinimumSize);
  params.maxAcceleration = m_Acceleration;
  params.maxSpeed = m_Speed;
  params.updateFlags = kBaseUpdateFlags;
  // Type 0 stands for no avoidance at all, so the flag is left out rather than passed with a type.
  if (m_ObstacleAvoidanceType != 0)
    params.updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE;
  if (m_AutoTraverseOffMeshLink)
    params.updateFlags |= DT_CROWD_AUTO_TRAVERSE_OFFMESH;
  params.obstacleAvoidanceType = static_cast<uint8_t>(m_ObstacleAvoidanceType);
  params.walkableMask = m_WalkableMask;
  // userData has no type, so whoever reads it must cast back to exactly NavMeshCrowdOwner*. The
  // cast to that base comes first because a base pointer can differ in value from the NavMeshAgent
  // pointer.
  params.userData = static_cast<NavMeshCrowdOwner*>(const_cast<NavMeshAgent*>(this));
  return params;
}

// Takes a slot and brings the agent's own state in line with it. Each failure logs an error and
// returns before m_CrowdIndex is set, so the agent simply stays outside the crowd.
void NavMeshAgent::AddToCrowd()
{
  NavMeshManager* manager = GetNavMeshManagerPtr();
  if (manager == nullptr || manager->GetCrowdQuery() == nullptr)
  {
    ErrorStringObject("Failed to create agent because there is no valid NavMesh", GetInstanceID());
    return;
  }
  dtCrowd& crowd = *manager->GetCrowd();
  const dtCrowdAgentParams params = BuildCrowdParameters();
  const Vector3f foot = FootPosition();
  const int index = crowd.addAgent(foot.GetPtr(), &params);
  // One return value covers two causes, so isFull is asked to choose the right message.
  if (index == -1)
  {
    if (crowd.isFull())
      ErrorStringObject(
        FormatString("Failed to create agent because the crowd is full (%d agents)", crowd.getAgentCount()).c_str(),
        GetInstanceID());
    else
      ErrorStringObject("Failed to create agent because it is not close enough to the NavMesh", GetInstanceID());
    return;
  }
  m_CrowdIndex = index;
  const dtCrowdAgent& agent = *crowd.getAgent(index);
  // The agent begins with the place it was put on as its destination, taken from the corridor
  // because that may differ from the foot position passed in.
  m_TargetPolygon = agent.corridor.getFirstPoly();
  m_Destination = ToVector(agent.corridor.getPos());

  // The slot's filter may hold an earlier agent's costs: every layer is set.
  dtQueryFilter& filter = *crowd.getFilter(index);
  const NavMeshLayers* layers = GetNavMeshLayersPtr();
  // Supplies the costs when there is no layers object, so a reused slot is still fully
  // overwritten.
  const dtQueryFilter defaults;
  for (int32_t area = 0; area < NavMeshLayers::kLayerCount; ++area)
    filter.setAreaCost(area, layers != nullptr ? layers->GetLayerCost(uint32_t(area)) : defaults.getAreaCost(area));
  // The transform may have turned while the agent was outside the crowd, so its heading is read
  // anew.
  m_Yaw = kInfinity;
}

void NavMeshAgent::RemoveFromCrowd()
{
  if (m_CrowdIndex == -1)
    return;
  // The crowd may be gone before the agent. The index is cleared either way, so a second call does
  // nothing.
  if (dtCrowd* crowd = Crowd())
    crowd->removeAgent(m_CrowdIndex);
  m_CrowdIndex = -1;
  m_TargetPolygon = kNoPolygon;
}

void NavMeshAgent::UpdateActiveAgentParameters()
{
  // Comes before the crowd test, so settings are brought into range even while the agent has no
  // slot.
  CheckConsistency();
  if (!IsInCrowd())
    return;
  if (dtCrowd* crowd = Crowd())
  {
    const dtCrowdAgentParams params = BuildCrowdParameters();
    crowd->updateAgentParameters(m_CrowdIndex, &params);
  }
}

// The order matters: the stop flag is decided first, repathing may then clear it, a finished path
// is dropped after that, and the transform is written last, whatever happened to the path.
void NavMeshAgent::OnCrowdUpdate(float deltaTime)
{
  const dtCrowdAgent* agent = CrowdAgent();
  if (agent == nullptr)
    return;
  dtCrowd& crowd = *Crowd();
  // Measured once, before any path change below, so the stopping test and the repath test judge
  // the same path.
  const float remaining = RemainingDistance(*agent);

  // A stopping distance of 2 with 1.5 left stops the agent. An unknown remaining distance is
  // infinite and cannot stop it, nor can a stopping distance of 0.
  if (m_StoppingDistance > remaining && HasPath(*agent))
    m_State |= kStoppedWithinDistance;
  else
    m_State &= ~kStoppedWithinDistance;
  // Either reason alone holds the agent, so arriving within the stopping distance does not undo a
  // scripted stop, and moving out of it does not either.
  if (m_State & (kStoppedWithinDistance | kStoppedByScript))
    crowd.stop(m_CrowdIndex);
  else
    crowd.resume(m_CrowdIndex);

  if (m_AutoRepath)
  {
    const bool valid = agent->corridor.isValid();
    const bool onLink = agent->state == DT_CROWDAGENT_STATE_OFFMESH;
    const bool partial = agent->corridor.isPartial();
    const bool stale = agent->corridor.isStale();
    // Repaths when the corridor is broken, or when a partial path is used up and the corridor is
    // stale, so a better one may exist. With radius 0.5 and 0.3 left the agent counts as having
    // reached the partial end. An agent on a link finishes it first, unless the corridor is
    // invalid.
    if (!valid || (!onLink && partial && stale && agent->params.radius >= remaining))
    {
      // The reset forgets the target polygon, which makes SetDestination request a new path
      // instead of adjusting the present one. It leaves m_Destination alone, so the same goal can
      // be asked for again.
      ResetPath();
      SetDestination(m_Destination);
    }
  }

  // A pending request belongs to a newer destination, and a reset now would throw it away. After a
  // repath above the flag is already cleared, so this is skipped.
  if ((m_State & kStoppedWithinDistance) != 0 && !agent->requestPending)
    ResetPath();
  UpdateTransform(deltaTime);
}

void NavMeshAgent::UpdateTransform(float deltaTime)
{
  Transform* transform = GetTransform();
  const dtCrowdAgent* agent = CrowdAgent();
  if (transform == nullptr || agent == nullptr)
    return;
  // Covers the rotation write as well; heard as an outside change, that would reset m_Yaw on every
  // update.
  TransformChangeMute mute(*transform);
  if (m_State & kUpdatePosition)
    PlaceTransform(ToVector(agent->npos));
  if (m_State & kUpdateRotation)
    UpdateRotation(*transform, deltaTime);
}

// Turns the heading towards the direction of travel by at most m_AngularSpeed. The caller has
// already checked that the slot exists.
void NavMeshAgent::UpdateRotation(Transform& transform, float deltaTime)
{
  // Infinity marks a heading that is out of date, as after an outside rotation or on entering the
  // crowd.
  if (std::isinf(m_Yaw))
    m_Yaw = WorldYaw(transform);
  const float* v = CrowdAgent()->vel;
  const float horizontalSquared = v[0] * v[0] + v[2] * v[2];
  if (horizontalSquared > kTurnSpeedThreshold)
  {
    // The shorter way round: the stored yaw (0 .. 2 pi from the transform)
    // and the target (-pi .. pi) may lie more than one turn apart.
    const float delta = std::remainder(std::atan2(v[0], v[2]) - m_Yaw, 2 * kPI);
    // The turn eases out as the angle closes and is quicker at speed, up to the limit converted to
    // radians. At speed 3 an angle of 0.2 gives (3 + 1) * 0.2 = 0.8 per second; an angle of 1
    // would give 4 and is cut to about 2.09 for a limit of 120 degrees.
    const float rate = std::min((std::sqrt(horizontalSquared) + 1) * std::fabs(delta), m_AngularSpeed / 360 * 2 * kPI);
    // Bounded by the angle itself, so a long frame cannot turn past the target.
    const float turn = std::min(std::fabs(delta), rate * deltaTime);
    m_Yaw += delta < 0 ? -turn : turn;
  }
  // Built from the yaw alone, so any tilt of the transform is removed. It is written even when the
  // agent is too slow to turn.
  transform.SetRotationUnnormalized(Quaternionf(0, std::sin(m_Yaw / 2), 0, std::cos(m_Yaw / 2)));
}

// Takes over changes made by others, since the agent's own writes are muted. One message can carry
// several kinds of change, so each bit is tested separately.
void NavMeshAgent::OnTransformChanged(int32_t, MessageData& data)
{
  if (CrowdAgent() == nullptr)
    return;
  const int32_t changes = data.GetInt();
  if (changes & kPositionChanged)
    WarpCrowdAgentToFoot();
  // Drops the stored yaw so that the next turn starts from the rotation someone else has set.
  if (changes & kRotationChanged)
    m_Yaw = kInfinity;
  // Radius and height in the crowd are scaled by the transform and would otherwise keep their old
  // size.
  if (changes & kScaleChanged)
    UpdateActiveAgentParameters();
}

// --- Properties -------------------------------------------------------------------------------

void NavMeshAgent::SetSpeed(float speed)
{
  if (AcceptFinite("speed", speed))
    StoreAndUpdate(m_Speed, std::clamp(speed, -kMaximumSpeed, kMaximumSpeed));
}

void NavMeshAgent::SetWalkableMask(uint32_t mask)
{
  // Setting the same mask again must not mark a good path as stale.
  if (mask == m_WalkableMask)
    return;
  m_WalkableMask = mask;
  // A path found under the old mask may cross polygons that are now excluded, or miss ones now
  // allowed. An agent with neither a path nor a partial corridor has nothing to mark.
  if (const dtCrowdAgent* agent = CrowdAgent(); agent != nullptr && (HasPath(*agent) || agent->corridor.isPartial()))
    Crowd()->markPathStale(m_CrowdIndex);
  UpdateActiveAgentParameters();
}

void NavMeshAgent::SetBaseOffset(float offset)
{
  if (!AcceptFinite("baseOffset", offset))
    return;
  m_BaseOffset = offset;
  // The slot's position is the foot and stays put; the transform is moved at once instead of at
  // the next update.
  if (const dtCrowdAgent* agent = CrowdAgent(); agent != nullptr && (m_State & kUpdatePosition))
    PlaceTransform(ToVector(agent->npos));
}

void NavMeshAgent::SetUpdatePosition(bool on)
{
  m_State = on ? (m_State | kUpdatePosition) : (m_State & ~kUpdatePosition);
  // While updates were off the transform may have moved away from the slot. The agent is brought
  // to the transform here; otherwise the next update would pull the transform back to the agent.
  if (on && CrowdAgent() != nullptr)
    WarpCrowdAgentToFoot();
}

void NavMeshAgent::SetUpdateRotation(bool on)
{
  m_State = on ? (m_State | kUpdateRotation) : (m_State & ~kUpdateRotation);
  if (!on)
    return;
  // Turning resumes from the heading the transform has now, not from the one stored when updates
  // were switched off.
  if (const Transform* transform = GetTransform())
    m_Yaw = WorldYaw(*transform);
}

// --- Destination, stopping and moving ---------------------------------------------------------

bool NavMeshAgent::SetDestination(const Vector3f& target)
{
  if (!AcceptFinite("destination", target) || !RequireCrowd("SetDestination"))
    return false;
  dtCrowd& crowd = *Crowd();
  dtPolyRef polygon = 0;
  float point[3];
  // The destination becomes the point found on the mesh, not the raw target. The agent's own
  // filter is used, so polygons it may not walk on are not chosen.
  if (dtStatusFailed(crowd.getNavMeshQuery()->findNearestPolyWithClearance(target.GetPtr(), crowd.getQueryExtents(),
                                                                          crowd.getFilter(m_CrowdIndex), &polygon, point)))
    return false;
  // A different polygon needs a new path, while a new point on the same polygon only shifts the
  // end of the present one.
  if (m_TargetPolygon == kNoPolygon || m_TargetPolygon != polygon)
  {
    if (!crowd.requestMoveTarget(m_CrowdIndex, polygon, point))
      return false;
    m_TargetPolygon = polygon;
  }
  else if (!crowd.adjustMoveTarget(m_CrowdIndex, polygon, point))
    return false;
  // Reached only on success, so a refused destination leaves a scripted stop in force, while an
  // accepted one ends it.
  m_State &= ~kStoppedByScript;
  m_Destination = ToVector(point);
  return true;
}

Vector3f NavMeshAgent::GetDestination() const
{
  const dtCrowdAgent* agent = CrowdAgent();
  // While a request is pending the corridor may still lead to the former target, so the stored
  // destination is the better answer.
  if (agent != nullptr && m_TargetPolygon != kNoPolygon && HasPath(*agent) && !agent->requestPending)
    return ToVector(agent->corridor.getTarget());
  return m_Destination;
}

void NavMeshAgent::ResetPath()
{
  if (!RequireCrowd("ResetPath"))
    return;
  Crowd()->resetMoveTarget(m_CrowdIndex);
  m_State &= ~(kStoppedWithinDistance | kStoppedByScript);
  // Makes HasPath false straight away and forces the next SetDestination to request a path.
  // m_Destination is kept, which automatic repathing relies on.
  m_TargetPolygon = kNoPolygon;
}

void NavMeshAgent::Stop(bool stopUpdates)
{
  if (!RequireCrowd("Stop"))
    return;
  // Only a flag is set here; OnCrowdUpdate passes it on to the crowd. The path is kept, so Resume
  // can continue along it.
  m_State |= kStoppedByScript;
  if (stopUpdates)
  {
    // The full stop removes the present speed at once and lets go of the transform, so others can
    // move it without being overwritten.
    const float zero[3] = {0, 0, 0};
    Crowd()->setAgentVelocity(m_CrowdIndex, zero);
    m_State &= ~(kUpdatePosition | kUpdateRotation);
  }
}

void NavMeshAgent::Resume()
{
  if (!RequireCrowd("Resume"))
    return;
  m_State &= ~kStoppedByScript;
  // The setters are used, not the bare bits, because they also bring slot and heading in line with
  // the transform. They run only when updates were off, since otherwise they would needlessly warp
  // the agent.
  if ((m_State & kUpdatePosition) == 0)
    SetUpdatePosition(true);
  if ((m_State & kUpdateRotation) == 0)
    SetUpdateRotation(true);
}

void NavMeshAgent::CompleteOffMeshLink()
{
  if (RequireCrowd("CompleteOffMeshLink"))
    Crowd()->completeOffMeshLink(m_CrowdIndex);
}

void NavMeshAgent::Move(const Vector3f& offset)
{
  if (!AcceptFinite("Move offset", offset) || !RequireCrowd("Move"))
    return;
  dtCrowd& crowd = *Crowd();
  const Vector3f target = ToVector(CrowdAgent()->npos) + offset;
  crowd.moveAgent(m_CrowdIndex, target.GetPtr());
  // The position is read again because the crowd decides where the move ends, which need not be
  // the requested target.
  if (m_State & kUpdatePosition)
    PlaceTransform(ToVector(CrowdAgent()->npos));
}

// --- Path state, velocities and positions ------------------------------------------------------

float NavMeshAgent::RemainingDistance(const dtCrowdAgent& agent) const
{
  const Vector3f position = ToVector(agent.npos);
  if (agent.ncorners > 0)
  {
    const int last = agent.ncorners - 1;
    // The corners may cover only the near part of a path. If the last one is not the path's end
    // the rest is unknown, and infinity keeps the agent from stopping early.
    if ((agent.cornerFlags[last] & DT_STRAIGHTPATH_END) == 0)
      return kInfinity;
    // A straight line to the last corner, not the sum along the corners before it.
    return Magnitude(ToVector(&agent.cornerVerts[last * 3]) - position);
  }
  // Without corners the target can still be measured when it lies in the agent's own polygon.
  if (agent.corridor.getPathCount() == 1)
    return Magnitude(ToVector(agent.corridor.getTarget()) - position);
  return kInfinity;
}

bool NavMeshAgent::HasPath(const dtCrowdAgent& agent) const
{
  // A corridor of one polygon without corners is merely the place where the agent stands, so it
  // does not count as a path.
  return m_TargetPolygon != kNoPolygon && (agent.ncorners > 0 || agent.corridor.getPathCount() > 1);
}

float NavMeshAgent::GetRemainingDistance() const
{
  if (!RequireCrowd("GetRemainingDistance"))
    return kInfinity;
  return RemainingDistance(*CrowdAgent());
}

bool NavMeshAgent::HasPath() const
{
  const dtCrowdAgent* agent = CrowdAgent();
  return agent != nullptr && HasPath(*agent);
}

bool NavMeshAgent::IsPathPending() const
{
  const dtCrowdAgent* agent = CrowdAgent();
  return agent != nullptr && agent->requestPending != 0;
}

int32_t NavMeshAgent::GetPathStatus() const
{
  const dtCrowdAgent* agent = CrowdAgent();
  // CopyPathTo stores these numbers in NavMeshPath's status, so they must agree with its
  // constants: 2 for invalid, 1 for partial and 0 for complete.
  if (agent == nullptr || !agent->corridor.isValid())
    return 2;
  return agent->corridor.isPartial() ? 1 : 0;
}

bool NavMeshAgent::IsPathStale() const
{
  const dtCrowdAgent* agent = CrowdAgent();
  return agent != nullptr && agent->corridor.isStale();
}

bool NavMeshAgent::IsOnOffMeshLink() const
{
  const dtCrowdAgent* agent = CrowdAgent();
  return agent != nullptr && agent->state == DT_CROWDAGENT_STATE_OFFMESH;
}

Vector3f NavMeshAgent::GetVelocity() const
{
  const dtCrowdAgent* agent = CrowdAgent();
  return agent != nullptr ? ToVector(agent->avel) : Vector3f(0, 0, 0);
}

void NavMeshAgent::SetVelocity(const Vector3f& velocity)
{
  if (AcceptFinite("velocity", velocity) && CrowdAgent() != nullptr)
    Crowd()->setAgentVelocity(m_CrowdIndex, velocity.GetPtr());
}

Vector3f NavMeshAgent::GetDesiredVelocity() const
{
  const dtCrowdAgent* agent = CrowdAgent();
  return agent != nullptr ? ToVector(agent->nvel) : Vector3f(0, 0, 0);
}

Vector3f NavMeshAgent::GetNextPosition() const
{
  const dtCrowdAgent* agent = CrowdAgent();
  const Transform* transform = GetTransform();
  if (agent == nullptr)
    return transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
  const Vector3f position = ToVector(agent->npos);
  if (m_BaseOffset == 0 || transform == nullptr)
    return position;
  // Adds the offset back, so the answer is where the transform would be placed and not the foot.
  return transform->ComputePositionWithLocalOffset(position, Vector3f(0, m_BaseOffset, 0));
}

void NavMeshAgent::SetNextPosition(const Vector3f& position)
{
  if (!AcceptFinite("nextPosition", position) || CrowdAgent() == nullptr)
    return;
  const Vector3f foot = position - Vector3f(0, m_BaseOffset, 0);
  // Only the slot moves here. The transform follows at the next crowd update if position updates
  // are on.
  Crowd()->moveAgent(m_CrowdIndex, foot.GetPtr());
}

Vector3f NavMeshAgent::GetSteeringTarget() const
{
  const dtCrowdAgent* agent = CrowdAgent();
  if (agent != nullptr)
    return ToVector(Crowd()->getSteeringTarget(agent));
  const Transform* transform = GetTransform();
  return transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
}

Vector3f NavMeshAgent::GetPathEndPosition() const
{
  // Out of the crowd it answers where the agent stands, as the other
  // position queries do.
  const dtCrowdAgent* agent = CrowdAgent();
  if (agent != nullptr)
    return ToVector(agent->corridor.getTarget());
  const Transform* transform = GetTransform();
  return transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
}

// --- Paths ------------------------------------------------------------------------------------------

bool NavMeshAgent::SetPath(const NavMeshPath& path)
{
  if (CrowdAgent() == nullptr)
    return false;
  // The old path and both stop flags go first, even when the new path turns out to be empty. An
  // empty or invalid path thus acts as a reset and still answers true.
  ResetPath();
  if (path.polygonCount <= 0 || path.status == kPathInvalid)
    return true;
  // The count is supplied by the caller and is held to the size of the polygon array, which the
  // crowd is about to read.
  const int count = std::min<int>(path.polygonCount, NavMeshPath::kMaxPolygons);
  Crowd()->setPath(m_CrowdIndex, path.targetPosition.GetPtr(), path.polygons, count, path.status == kPathPartial);
  return true;
}

void NavMeshAgent::CopyPathTo(NavMeshPath& path) const
{
  const dtCrowdAgent* agent = CrowdAgent();
  if (agent == nullptr)
  {
    // Only the count and the status are written here; with a count of 0 the remaining fields carry
    // no meaning.
    path.polygonCount = 0;
    path.status = kPathInvalid;
    return;
  }
  const dtPathCorridor& corridor = agent->corridor;
  // A longer corridor is cut to the first polygons that fit, while the target position below
  // remains that of the whole corridor.
  const int count = std::min<int>(corridor.getPathCount(), NavMeshPath::kMaxPolygons);
  std::copy(corridor.getPath(), corridor.getPath() + count, path.polygons);
  path.polygonCount = count;
  path.targetPosition = ToVector(corridor.getTarget());
  path.sourcePosition = ToVector(corridor.getPos());
  path.status = GetPathStatus();
}

// --- Off-mesh links and layer costs --------------------------------------------------------------

const dtCrowdAgentAnimation* NavMeshAgent::CurrentOffMeshLink() const
{
  const dtCrowdAgent* agent = CrowdAgent();
  // The mesh is checked here so that callers can dereference the crowd's mesh once they have an
  // animation. The manager exists at that point because CrowdAgent was not null.
  if (agent == nullptr || agent->state != DT_CROWDAGENT_STATE_OFFMESH || GetNavMeshManager().GetCrowdNavMesh() == nullptr)
    return nullptr;
  return Crowd()->getAgentAnimation(m_CrowdIndex);
}

bool NavMeshAgent::GetCurrentOffMeshLinkData(OffMeshLinkData& data) const
{
  // Cleared before anything can fail, so a false answer comes with zeroed data.
  data = OffMeshLinkData {0, 0, 0, 0, Vector3f(0, 0, 0), Vector3f(0, 0, 0)};
  const dtCrowdAgentAnimation* animation = CurrentOffMeshLink();
  if (animation == nullptr)
    return false;
  const dtNavMesh& mesh = *GetNavMeshManager().GetCrowdNavMesh();
  const dtPolyRef link = animation->polyRef;
  uint16_t state = 0, type = 0;
  uint32_t owner = 0;
  mesh.getOffMeshLinkState(link, &state);
  mesh.getOffMeshLinkType(link, &type);
  if (dtStatusFailed(mesh.getOffMeshLinkUserValue(link, &owner)))
    owner = 0;
  data.valid = 1;
  // The masked bit is stored as it is, so test it against zero.
  data.activated = state & DT_OFFMESH_ACTIVATED;
  data.linkType = type;
  data.instanceID = int32_t(owner);
  data.startPos = ToVector(animation->startPos);
  data.endPos = ToVector(animation->endPos);
  return true;
}

void NavMeshAgent::ActivateCurrentOffMeshLink(bool on)
{
  const dtCrowdAgentAnimation* animation = CurrentOffMeshLink();
  if (animation == nullptr)
    return;
  const dtNavMesh& mesh = *GetNavMeshManager().GetCrowdNavMesh();
  const dtPolyRef link = animation->polyRef;
  uint16_t state = 0;
  if (dtStatusFailed(mesh.getOffMeshLinkState(link, &state)))
    return;
  // A link with a user value belongs to a component, found by the instance id kept in that value.
  // One without it is switched through the level's settings, which take the link's polygon
  // reference.
  if (state & DT_OFFMESH_HAS_USER_VALUE)
  {
    // The link's component keeps its own field and the mesh in step.
    uint32_t owner = 0;
    mesh.getOffMeshLinkUserValue(link, &owner);
    if (OffMeshLink* component = InstanceIdToOffMeshLink(int32_t(owner)))
      component->SetActivated(on);
  }
  else if (NavMeshSettings* settings = GetNavMeshSettingsPtr())
    settings->SetOffMeshLinkActivated(link, on);
}

void NavMeshAgent::SetLayerCost(uint32_t layer, float cost)
{
  if (!AcceptFinite("SetLayerCost cost", cost) || !RequireCrowd("SetLayerCost"))
    return;
  if (layer >= uint32_t(NavMeshLayers::kLayerCount))
  {
    ErrorStringObject("Index out of bounds", GetInstanceID());
    return;
  }
  // Changes this agent's filter alone. The cost lasts while the agent keeps its slot, since
  // AddToCrowd writes the layer costs over it.
  Crowd()->getFilter(m_CrowdIndex)->setAreaCost(int(layer), cost);
}

float NavMeshAgent::GetLayerCost(uint32_t layer) const
{
  if (!RequireCrowd("GetLayerCost"))
    return 0;
  if (layer >= uint32_t(NavMeshLayers::kLayerCount))
  {
    ErrorStringObject("Index out of bounds", GetInstanceID());
    return 0;
  }
  return Crowd()->getFilter(m_CrowdIndex)->getAreaCost(int(layer));
}

// --- Queries from the agent --------------------------------------------------------------------------

const NavMesh* NavMeshAgent::QueryMesh(const char* operation) const
{
  // Once this passes, callers use CrowdAgent() and Crowd() without further checks, so the test has
  // to come before the mesh is handed out.
  if (!RequireCrowd(operation))
    return nullptr;
  // A level that no longer names a mesh answers the neutral value, quietly.
  return GetLevelNavMesh();
}

int32_t NavMeshAgent::CalculatePolygonPath(const Vector3f& target, NavMeshPath& path)
{
  const NavMesh* mesh = QueryMesh("CalculatePolygonPath");
  if (mesh == nullptr)
    return 0;
  // Starts at the corridor's position, not the transform's. The agent's filter decides where it
  // may walk, but NavMesh puts the current layer costs over the agent's own when a layers object
  // exists.
  return mesh->CalculatePolygonPath(ToVector(CrowdAgent()->corridor.getPos()), target, *Crowd()->getFilter(m_CrowdIndex), path);
}

bool NavMeshAgent::DistanceToEdge(NavMeshHitInfo& hit)
{
  const NavMesh* mesh = QueryMesh("DistanceToEdge");
  if (mesh == nullptr)
    return false;
  return mesh->DistanceToEdge(ToVector(CrowdAgent()->corridor.getPos()), hit, *Crowd()->getFilter(m_CrowdIndex));
}

bool NavMeshAgent::Raycast(const Vector3f& target, NavMeshHitInfo& hit)
{
  const NavMesh* mesh = QueryMesh("Raycast");
  if (mesh == nullptr)
    return false;
  return mesh->Raycast(ToVector(CrowdAgent()->corridor.getPos()), target, hit, *Crowd()->getFilter(m_CrowdIndex));
}

// Follows the straight segments between the known corners for up to maxDistance and answers true
// when something blocks the way, such as an area outside areaMask. On false, hit.hit is 0.
bool NavMeshAgent::SamplePathPosition(int32_t areaMask, float maxDistance, NavMeshHitInfo& hit)
{
  const NavMesh* mesh = QueryMesh("SamplePathPosition");
  if (mesh == nullptr)
    return false;
  dtCrowd& crowd = *Crowd();
  const dtCrowdAgent& agent = *CrowdAgent();
  const dtNavMeshQuery& query = *crowd.getNavMeshQuery();
  // A copy, because narrowing the agent's own filter would change where it may walk from then on.
  dtQueryFilter filter = *crowd.getFilter(m_CrowdIndex);
  filter.setIncludeFlags(filter.getIncludeFlags() & uint32_t(areaMask));

  // While on a link its polygon, else the corridor's first (0 for an empty one).
  const dtCrowdAgentAnimation* link = CurrentOffMeshLink();
  const dtPolyRef current = link != nullptr ? link->polyRef : agent.corridor.getFirstPoly();
  const Vector3f position = ToVector(agent.corridor.getPos());
  // With no corners to follow or no distance to cover, the answer is the agent's present place,
  // unblocked. The negated test sends a NaN distance here too.
  if (agent.ncorners == 0 || !(maxDistance > 0))
  {
    hit = NavMeshHitInfo {ToVector(agent.npos), Vector3f(0, 0, 0), 0, int32_t(query.getPolyFlags(current)), 0};
    return false;
  }
  // When the polygon underfoot is already excluded, the way is blocked at distance 0 and no ray is
  // needed.
  if (!query.isPolyPassable(agent.corridor.getFirstPoly(), &filter))
  {
    hit = NavMeshHitInfo {position, Vector3f(0, 0, 0), 0, int32_t(query.getPolyFlags(current)), 1};
    return true;
  }
  Vector3f start = position;
  float travelled = 0;
  for (int i = 0; i < agent.ncorners; ++i)
  {
    const Vector3f corner = ToVector(&agent.cornerVerts[i * 3]);
    // The ray's distance counts from the start of this segment, so what was travelled before is
    // added. A block further off than maxDistance is no hit; the next test then ends the walk on
    // this segment.
    if (mesh->Raycast(start, corner, hit, filter) && travelled + hit.distance <= maxDistance)
    {
      hit.distance += travelled;
      return true;
    }
    const float segment = Magnitude(corner - start);
    if (travelled + segment > maxDistance)
    {
      // With a limit of 5, 3 travelled and a segment of 4, t is (5 - 3) / 4 = 0.5, halfway along.
      // The segment is longer than zero here, because travelled alone has not passed the limit.
      const float t = (maxDistance - travelled) / segment;
      hit = NavMeshHitInfo {start + (corner - start) * t, Vector3f(0, 0, 0), maxDistance,
                            int32_t(query.getPolyFlags(agent.cornerPolys[i])), 0};
      return false;
    }
    travelled += segment;
    start = corner;
  }
  return false;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(NavMeshAgent)
