#pragma once
// NavMeshAgent (class 195): puts its game object into the navigation crowd
// while the behaviour is enabled on an active game object. The crowd steers
// a point on the mesh; after every crowd update the agent copies that point
// to its transform, raised by the base offset along the transform's own up
// axis, and turns the transform towards its velocity at a limited angular
// speed. A transform moved from outside warps the crowd agent.
//
// Stored and scripted values are held within the limits of CheckConsistency.
// A script's value that is not finite (sizes, speeds, offsets, positions,
// velocities, destinations, layer costs) is refused with an error naming the
// property; a stored one is reported and takes its lower limit (0 for the
// base offset). So none reaches the crowd's float-to-int conversions or the
// transform. The crowd radius is held to the crowd's maximum agent radius,
// which its neighbour grid is sized for.
// Operations that need the crowd log "\"X\" can only be called on an active
// agent that has been placed on a NavMesh." with X the operation's name and
// answer a neutral value while the agent is out of it. Main thread only.

#include <cstdint>
#include "External/Recast/DetourCrowd/DetourCrowd.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/NavMesh/NavMeshPath.h"
#include "Runtime/NavMesh/NavMeshSettings.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class NavMesh;
class Transform;

// What scripts learn of the off-mesh link an agent is crossing.
struct OffMeshLinkData
{
  int32_t valid;
  int32_t activated;
  int32_t instanceID;   // the link's OffMeshLink component, 0 for none
  int32_t linkType;
  Vector3f startPos;
  Vector3f endPos;
};

class NavMeshAgent : public Behaviour, public NavMeshCrowdOwner
{
  BRIMO_OBJECT_CLASS(NavMeshAgent, Behaviour, 195)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  enum StateBits : uint8_t
  {
    kUpdatePosition = 1,
    kUpdateRotation = 2,
    kStoppedWithinDistance = 4,
    kStoppedByScript = 8
  };
  static constexpr float kMinimumSize = 0.00001f;
  static constexpr float kMaximumSpeed = 1e15f;
  static constexpr uint32_t kNoPolygon = 0xFFFFFFFF;

  NavMeshAgent(MemLabelId label, ObjectCreationMode mode);
  // A destroyed agent must not stay behind as a crowd slot's owner.
  ~NavMeshAgent() override;

  void PostLoad(PostLoadMode mode) override;
  void CheckConsistency() override;
  void Reset() override;
  void ResetFromContext() override;
  void JoinManagers() override { AddToCrowd(); }
  void LeaveManagers() override { RemoveFromCrowd(); }

  // --- The crowd -------------------------------------------------------------
  void AddToCrowd();
  void RemoveFromCrowd() override;
  void OnCrowdUpdate(float deltaTime) override;
  // CheckConsistency, then the crowd gets freshly built parameters.
  void UpdateActiveAgentParameters();
  bool IsInCrowd() const { return m_CrowdIndex != -1; }
  int32_t GetCrowdIndex() const { return m_CrowdIndex; }
  uint32_t GetTargetPolygon() const { return m_TargetPolygon; }
  // The crowd parameters from the fields and the transform's scale.
  BrimoDetour::dtCrowdAgentParams BuildCrowdParameters() const;

  // "OnTransformChanged": the change bits of the agent's transform.
  void OnTransformChanged(int32_t messageID, MessageData& data);

  // --- Properties (stored unscaled) -------------------------------------------
  float GetRadius() const { return m_Radius; }
  void SetRadius(float radius) { StoreFiniteAndUpdate(m_Radius, radius, "radius"); }
  float GetHeight() const { return m_Height; }
  void SetHeight(float height) { StoreFiniteAndUpdate(m_Height, height, "height"); }
  float GetBaseOffset() const { return m_BaseOffset; }
  void SetBaseOffset(float offset);
  float GetSpeed() const { return m_Speed; }
  void SetSpeed(float speed);
  float GetAngularSpeed() const { return m_AngularSpeed; }
  void SetAngularSpeed(float speed) { StoreFiniteAndUpdate(m_AngularSpeed, speed, "angularSpeed"); }
  float GetAcceleration() const { return m_Acceleration; }
  void SetAcceleration(float acceleration) { StoreFiniteAndUpdate(m_Acceleration, acceleration, "acceleration"); }
  float GetStoppingDistance() const { return m_StoppingDistance; }
  void SetStoppingDistance(float distance)
  {
    if (AcceptFinite("stoppingDistance", distance))
      m_StoppingDistance = distance;
  }
  bool GetAutoTraverseOffMeshLink() const { return m_AutoTraverseOffMeshLink; }
  void SetAutoTraverseOffMeshLink(bool on) { StoreAndUpdate(m_AutoTraverseOffMeshLink, on); }
  bool GetAutoRepath() const { return m_AutoRepath; }
  void SetAutoRepath(bool on) { m_AutoRepath = on; }
  uint32_t GetWalkableMask() const { return m_WalkableMask; }
  // A changed mask makes the current path stale, so automatic re-planning
  // can route around the polygons it no longer lets in.
  void SetWalkableMask(uint32_t mask);
  int32_t GetObstacleAvoidanceType() const { return m_ObstacleAvoidanceType; }
  void SetObstacleAvoidanceType(int32_t type) { StoreAndUpdate(m_ObstacleAvoidanceType, type); }
  bool GetUpdatePosition() const { return (m_State & kUpdatePosition) != 0; }
  void SetUpdatePosition(bool on);
  bool GetUpdateRotation() const { return (m_State & kUpdateRotation) != 0; }
  void SetUpdateRotation(bool on);
  uint8_t GetStateBits() const { return m_State; }
  // Radians about the world up axis; +infinity until the next rotation
  // update reads it from the transform.
  float GetYaw() const { return m_Yaw; }

  // --- Destination, stopping and moving ------------------------------------------
  bool SetDestination(const Vector3f& target);
  Vector3f GetDestination() const;
  void ResetPath();
  void Stop(bool stopUpdates);
  void Resume();
  void CompleteOffMeshLink();
  void Move(const Vector3f& offset);

  // --- Path state, velocities and positions -----------------------------------------
  float GetRemainingDistance() const;
  bool HasPath() const;
  bool IsPathPending() const;
  // 0 complete, 1 partial, 2 invalid.
  int32_t GetPathStatus() const;
  bool IsPathStale() const;
  bool IsOnOffMeshLink() const;
  Vector3f GetVelocity() const;
  void SetVelocity(const Vector3f& velocity);
  Vector3f GetDesiredVelocity() const;
  Vector3f GetNextPosition() const;
  void SetNextPosition(const Vector3f& position);
  Vector3f GetSteeringTarget() const;
  Vector3f GetPathEndPosition() const;

  // --- Paths ---------------------------------------------------------------------------
  // Clears the current path, then follows the given one unless it is empty
  // or invalid; true in the crowd.
  bool SetPath(const NavMeshPath& path);
  // The corridor as a path; out of the crowd an invalid empty one. The
  // path's change counter is left as it was.
  void CopyPathTo(NavMeshPath& path) const;

  // --- Queries that start where the agent stands on the mesh ---------------------------
  // On the level's NavMesh with the agent's own filter; without a level mesh
  // each answers 0 or false, quietly.
  // The path uses the layers' costs, not the agent's own; its polygon count.
  int32_t CalculatePolygonPath(const Vector3f& target, NavMeshPath& path);
  bool DistanceToEdge(NavMeshHitInfo& hit);
  bool Raycast(const Vector3f& target, NavMeshHitInfo& hit);
  // Walks the corners up to maxDistance: true where a polygon outside the
  // area mask (or a wall) is met, else false with the point reached.
  bool SamplePathPosition(int32_t areaMask, float maxDistance, NavMeshHitInfo& hit);

  // --- Off-mesh links and layer costs ------------------------------------------------
  bool GetCurrentOffMeshLinkData(OffMeshLinkData& data) const;
  // Switches the link the agent is crossing, through its OffMeshLink when
  // it has one.
  void ActivateCurrentOffMeshLink(bool on);
  void SetLayerCost(uint32_t layer, float cost);
  float GetLayerCost(uint32_t layer) const;

  // Registers the transform-changed handler of the class.
  static void InitializeClass();

private:
  // What the property setters share: store, then bring the crowd up to date.
  template<class T>
  void StoreAndUpdate(T& field, T value)
  {
    field = value;
    UpdateActiveAgentParameters();
  }
  void StoreFiniteAndUpdate(float& field, float value, const char* property)
  {
    if (AcceptFinite(property, value))
      StoreAndUpdate(field, value);
  }
  // False, with an error naming the script property, for a value that is not
  // finite.
  bool AcceptFinite(const char* property, float value) const;
  bool AcceptFinite(const char* property, const Vector3f& value) const;
  // The crowd agent while in the crowd, else null (no error).
  const BrimoDetour::dtCrowdAgent* CrowdAgent() const;
  BrimoDetour::dtCrowd* Crowd() const;
  // The level's mesh for a query, after the out-of-crowd check.
  const NavMesh* QueryMesh(const char* operation) const;
  // The traversal record of the link being crossed; null when the agent is
  // not crossing one.
  const BrimoDetour::dtCrowdAgentAnimation* CurrentOffMeshLink() const;
  // Logs the out-of-crowd error naming the operation when not in the crowd.
  bool RequireCrowd(const char* operation) const;
  Transform* GetTransform() const;
  // The transform's position moved down by the base offset along its up axis.
  Vector3f FootPosition() const;
  // Moves the crowd agent (which must exist) to the foot position.
  void WarpCrowdAgentToFoot();
  // Puts the transform at a point raised by the base offset, without the
  // change coming back to this class.
  void PlaceTransform(const Vector3f& point);
  void UpdateTransform(float deltaTime);
  void UpdateRotation(Transform& transform, float deltaTime);
  float RemainingDistance(const BrimoDetour::dtCrowdAgent& agent) const;
  bool HasPath(const BrimoDetour::dtCrowdAgent& agent) const;

  Vector3f m_Destination;
  float m_Radius;
  float m_Height;
  float m_BaseOffset;
  float m_Speed;
  float m_AngularSpeed;
  float m_Yaw;
  float m_Acceleration;
  float m_StoppingDistance;
  int32_t m_CrowdIndex;
  uint32_t m_TargetPolygon;
  int32_t m_ObstacleAvoidanceType;
  uint32_t m_WalkableMask;
  bool m_AutoTraverseOffMeshLink;
  bool m_AutoRepath;
  uint8_t m_State;
};

template<class TransferFunction>
void NavMeshAgent::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Radius, "m_Radius");
  transfer.Transfer(m_Speed, "m_Speed");
  transfer.Transfer(m_Acceleration, "m_Acceleration");
  transfer.Transfer(m_AngularSpeed, "m_AngularSpeed");
  transfer.Transfer(m_StoppingDistance, "m_StoppingDistance");
  transfer.Transfer(m_AutoTraverseOffMeshLink, "m_AutoTraverseOffMeshLink");
  transfer.Transfer(m_AutoRepath, "m_AutoRepath");
  transfer.Align();
  transfer.Transfer(m_Height, "m_Height");
  transfer.Transfer(m_BaseOffset, "m_BaseOffset");
  transfer.TransferWithTypeString(m_WalkableMask, "m_WalkableMask", "UInt32");
  transfer.Transfer(m_ObstacleAvoidanceType, "m_ObstacleAvoidanceType");
}
