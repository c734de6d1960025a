#pragma once
// PhysicsManager: the global manager (slot 10) that owns the physics kit's
// SDK and scenes and holds the world settings: gravity, sleep thresholds,
// solver iterations, the layer collision matrix and the default material.
//
// Five settings live in the kit, not here (bounce threshold, sleep and
// angular sleep velocity, maximum angular velocity, minimum penetration):
// reading pushes them into the kit, writing reads them back from it.
//
// What it does with outside data: a stored gravity or kit setting that is
// not finite is refused and the previous value stays; a stored solver
// iteration count is clamped to 1..100; a stored layer matrix is padded to
// 32 rows of 0xFFFFFFFF or cut to 32 rows before the kit sees it; layer
// numbers outside 0..31 are refused with an error.
//
// The kit objects (SDK, main scene, parking scene, cloth slots) are
// process-wide and made by InitializeClass, released by CleanupClass.
//
// The step: each fixed step simulates the main scene and writes the poses of
// the awake rigidbodies into their transforms, parents first (64 lists by
// hierarchy depth), with the colliders' "OnTransformChanged" switched off
// meanwhile so physics' own writes do not come back into the kit. Between
// steps the bodies that ask for it are interpolated or extrapolated, and put
// back on their true poses before the next frame's first step.

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Dynamics/PhysicsReports.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class Collider;
class Rigidbody;
struct RigidbodyInterpolationNode;

class PhysicsManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(PhysicsManager, GlobalGameManager, 55)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  PhysicsManager(MemLabelId label, ObjectCreationMode mode);
  ~PhysicsManager() override;

  // Class system start and end: the kit's SDK and scenes.
  static void InitializeClass();
  static void CleanupClass();

  void PostLoad(PostLoadMode mode) override;
  void Reset() override;
  void AfterLevelUnload() override;

  // --- The step (player-loop hooks) ------------------------------------------------
  void AfterScriptUpdate() override;
  void BeforeFirstFixedStep() override;
  void FixedStep() override;
  void AfterFixedSteps() override;
  void ZeroTimeStep() override;
  void BeforeRender() override;

  static constexpr int32_t kDepthListCount = 64;
  // Files a rigidbody's node into list min(depth, 63); deeper ones are reported.
  void AddToDepthList(int32_t depth, ListNode<Rigidbody>& node);
  void AddInterpolatedBody(RigidbodyInterpolationNode& node);
  void SetColliderTransformMessagesEnabled(bool enabled);
  bool GetColliderTransformMessagesEnabled() const { return m_ColliderTransformMessagesEnabled; }
  float GetSmoothedFrameDelta() const { return m_SmoothedFrameDelta; }
  // The least loaded cloth scene (by cloth vertices), made in an empty slot
  // when that one is chosen; null without the kit.
  static PhysicsScene* GetClothSceneForNewCloth();
  // The number of cloth-scene slots (made from the processor count with the
  // main scene); tests set it to spread cloths over a known number of
  // scenes. Empty scenes go; refused (false) while any scene holds cloth.
  static bool SetClothSceneSlotCount(size_t count);
  // One cloth scene's step: a job of the before-render step, or inline.
  // Touches only the scene and the cloths in it.
  static void StepClothScene(PhysicsScene& scene, const Vector3f& gravity, float fixedDeltaTime, float smoothedFrameDelta);
  bool RaycastAny(const Ray& ray, float maxDistance, uint32_t layerMask) override;

  Vector3f GetGravity() const { return m_Gravity; }
  void SetGravity(const Vector3f& gravity);
  float GetBounceThreshold() const;
  void SetBounceThreshold(float threshold);
  float GetSleepVelocity() const;
  void SetSleepVelocity(float velocity);
  float GetSleepAngularVelocity() const;
  void SetSleepAngularVelocity(float velocity);
  float GetMaxAngularVelocity() const;
  void SetMaxAngularVelocity(float velocity);
  float GetMinPenetrationForPenalty() const;
  void SetMinPenetrationForPenalty(float penetration);
  int32_t GetSolverIterationCount() const { return m_SolverIterationCount; }
  void SetSolverIterationCount(int32_t count);
  bool GetRaycastsHitTriggers() const { return m_RaycastsHitTriggers; }
  // Colliders read it when they build or re-flag a trigger shape.
  void SetRaycastsHitTriggers(bool hit) { m_RaycastsHitTriggers = hit; }
  int32_t GetDefaultMaterialID() const { return m_DefaultMaterial.GetInstanceID(); }
  void SetDefaultMaterialID(int32_t instanceID);

  void IgnoreLayerCollision(int32_t layer1, int32_t layer2, bool ignore);
  bool GetIgnoreLayerCollision(int32_t layer1, int32_t layer2) const;
  // The kit-level form of ignoring one collider pair: both need a kit shape.
  void IgnoreCollision(PhysicsShape* a, PhysicsShape* b, bool ignore);
  const std::vector<StoredUInt32>& GetLayerCollisionMatrix() const { return m_LayerCollisionMatrix; }

  void ApplyLayerCollisionFlag();
  void UpdateDefaultMaterial();
  void SetupReports();
  void ReleaseReports();
  // The records the reports queued and the fixed step has not sent yet.
  PhysicsReportQueues& GetReportQueues() { return m_ReportQueues; }
  // A breaking joint's report: the joint component's instance id and the
  // impulse, sent as "OnJointBreak" after the step; the joint then goes.
  void QueueJointBreak(float impulse, int32_t jointInstanceID);

  // --- Queries on the main scene (main thread only) -------------------------------
  // Directions are normalised; a non-finite origin, direction, radius or
  // distance, a negative radius or distance, or a direction of length
  // 0.00001 or less finds nothing without asking the kit. An infinite
  // distance is the largest float for rays and 1000000 for casts. The
  // arrays returned are shared: each call of the same query reuses it.
  bool Raycast(const Ray& ray, float maxDistance, RaycastHit& hit, uint32_t layerMask);
  bool RaycastTest(const Ray& ray, float maxDistance, uint32_t layerMask);
  const dynamic_array<RaycastHit>& RaycastAll(const Ray& ray, float maxDistance, uint32_t layerMask);
  bool CapsuleCast(const Vector3f& p0, const Vector3f& p1, float radius, const Vector3f& direction, float distance,
                   RaycastHit& hit, uint32_t layerMask);
  const dynamic_array<RaycastHit>& CapsuleCastAll(const Vector3f& p0, const Vector3f& p1, float radius,
                                                  const Vector3f& direction, float distance, uint32_t layerMask);
  // Colliders whose shapes meet the sphere, in the kit's order.
  const dynamic_array<Collider*>& OverlapSphere(const Vector3f& center, float radius, uint32_t layerMask);
  bool CheckSphere(const Vector3f& center, float radius, uint32_t layerMask);
  bool CheckCapsule(const Vector3f& p0, const Vector3f& p1, float radius, uint32_t layerMask);
  static void CreateScene();

  const dynamic_array<int32_t>& GetColliderClassIds() const { return m_ColliderClassIds; }

private:
  template<class TransferFunction>
  void TransferKitFloat(TransferFunction& transfer, const char* name, float (PhysicsManager::*get)() const,
                        void (PhysicsManager::*set)(float));
  // A stored gravity that is not finite is refused (with an error).
  void AcceptStoredGravity(const Vector3f& gravity);
  // Pads or cuts the matrix to its 32 rows.
  void FitLayerCollisionMatrix();

  Vector3f m_Gravity;
  bool m_RaycastsHitTriggers = true;
  bool m_ColliderTransformMessagesEnabled = true;
  PPtr<Object> m_DefaultMaterial;
  int32_t m_SolverIterationCount = 6;
  dynamic_array<int32_t> m_ColliderClassIds;
  float m_SmoothedFrameDelta = 0.0f;
  std::vector<StoredUInt32> m_LayerCollisionMatrix;
  IntrusiveList<Rigidbody> m_DepthLists[kDepthListCount];
  IntrusiveList<RigidbodyInterpolationNode> m_InterpolatedBodies;
  PhysicsReportQueues m_ReportQueues;
  TriggerReport m_TriggerReport{m_ReportQueues};
  ContactReport m_ContactReport{m_ReportQueues};
  JointBreakNotify m_JointBreakNotify{m_ReportQueues};
  dynamic_array<Collider*> m_OverlapResults;
};

// Hits beyond this many are dropped by the all-hits casts and sweeps.
constexpr uint32_t kMaxSweepHits = 128;
// The length an infinite cast or sweep travels.
constexpr float kInfiniteCastDistance = 1000000.0f;
// Whether a query's direction, distance and sizes allow a query at all;
// the direction comes back normalised.
bool PrepareQueryDirection(Vector3f& direction, float distance);
// The direction rule alone: a direction not longer than 0.00001 (or not
// finite) asks nothing; a longer one comes back normalised, so its length
// never scales a query's distance.
bool NormalizeQueryDirection(Vector3f& direction);
// The cast length for a distance: 1000000 for an infinite one.
inline float CastLength(float distance)
{
  return distance == std::numeric_limits<float>::infinity() ? kInfiniteCastDistance : distance;
}
// Fills an all-hits result array from kit sweep hits over a cast of the length.
const dynamic_array<RaycastHit>& FillSweepHits(dynamic_array<RaycastHit>& hits, const PhysicsSweepQueryHit* kitHits, uint32_t count,
                                              float length);
// The result array of Rigidbody::SweepTestAll.
dynamic_array<RaycastHit>& GetSweepTestAllHits();
// The texture coordinate at a hit, for colliders whose shapes have them.
Vector2f CalculateRaycastTexCoord(const Collider* collider, const Vector2f& barycentric, const Vector3f& point, uint32_t faceIndex,
                                  int32_t textureCoordinateSet);

// The manager in its slot; null before it is loaded.
PhysicsManager* GetPhysicsManagerPtr();
PhysicsManager& GetPhysicsManager();
// The kit objects; null before start-up and after shut-down.
PhysicsSDK* GetPhysicsSDK();
PhysicsScene* GetPhysicsScene();
PhysicsScene* GetSecondPhysicsScene();
// The cloth-scene slots (each empty until cloth needs it).
const std::vector<PhysicsScene*>& GetClothScenes();

// Kit material indices made with every main scene: a frictionless material
// and the one wheel shapes use (friction off).
constexpr uint16_t kFrictionlessMaterialIndex = 1;
constexpr uint16_t kWheelMaterialIndex = 2;

// A kit-held setting: written from the kit's value, read into the kit. The
// safe read starts from NaN, so a field the data lacks leaves the kit alone
// (read back and pushed in again, a squared setting might not come back bit
// for bit); a stored NaN is skipped too, as the kit would refuse it.
template<class TransferFunction>
void PhysicsManager::TransferKitFloat(TransferFunction& transfer, const char* name, float (PhysicsManager::*get)() const,
                                      void (PhysicsManager::*set)(float))
{
  float value = transfer.IsSafeRead() ? std::numeric_limits<float>::quiet_NaN() : (this->*get)();
  transfer.Transfer(value, name);
  if constexpr (TransferFunction::IsReading())
  {
    if (transfer.IsSafeRead() && std::isnan(value))
      return;
    (this->*set)(value);
  }
}

template<class TransferFunction>
void PhysicsManager::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  Vector3f gravity = m_Gravity;
  transfer.Transfer(gravity, "m_Gravity", 0x800);
  if constexpr (TransferFunction::IsReading())
    AcceptStoredGravity(gravity);
  transfer.TransferWithTypeString(m_DefaultMaterial, "m_DefaultMaterial", "PPtr<PhysicMaterial>", 0x800);
  if constexpr (!TransferFunction::IsRemapReferences())
  {
    TransferKitFloat(transfer, "m_BounceThreshold", &PhysicsManager::GetBounceThreshold, &PhysicsManager::SetBounceThreshold);
    TransferKitFloat(transfer, "m_SleepVelocity", &PhysicsManager::GetSleepVelocity, &PhysicsManager::SetSleepVelocity);
    TransferKitFloat(transfer, "m_SleepAngularVelocity", &PhysicsManager::GetSleepAngularVelocity,
                     &PhysicsManager::SetSleepAngularVelocity);
    TransferKitFloat(transfer, "m_MaxAngularVelocity", &PhysicsManager::GetMaxAngularVelocity, &PhysicsManager::SetMaxAngularVelocity);
    TransferKitFloat(transfer, "m_MinPenetrationForPenalty", &PhysicsManager::GetMinPenetrationForPenalty,
                     &PhysicsManager::SetMinPenetrationForPenalty);
  }
  int32_t solverIterations = m_SolverIterationCount;
  transfer.Transfer(solverIterations, "m_SolverIterationCount");
  if constexpr (TransferFunction::IsReading())
    SetSolverIterationCount(solverIterations);
  transfer.Transfer(m_RaycastsHitTriggers, "m_RaycastsHitTriggers");
  transfer.Align();
  transfer.Transfer(m_LayerCollisionMatrix, "m_LayerCollisionMatrix", 1);
  if constexpr (TransferFunction::IsReading())
    FitLayerCollisionMatrix();
}
