/*
 * Owns the kit's SDK, its main and second scenes and a pool of cloth scenes, all held in
 * file-level globals, and applies the manager's stored settings to them. InitializeClass has to
 * create the SDK first; without it, methods that need the kit return early or fall back on
 * defaults. A fixed step simulates the main scene, copies body poses into transforms and
 * dispatches the queued reports, and interpolated bodies are adjusted around those steps. Cloth
 * scenes are stepped once per BeforeRender, as jobs when a scheduler exists. After a level unload
 * an empty main scene is replaced, and materials, reports and settings are carried over.
 */
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/KitConversions.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsAllocator.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SkinnedCloth.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Dynamics/PhysicsOutputStream.h"
#include "Runtime/Filters/Mesh/CollisionMeshData.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Serialize/TransferNameConversions.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/BaseClasses/ClassIDs.h"

namespace
{
PhysicsSDK* gSDK = nullptr;
PhysicsScene* gScene = nullptr;
PhysicsScene* gSecondScene = nullptr;
std::vector<PhysicsScene*> gClothScenes;
PhysicsAllocator gAllocator;
PhysicsOutputStream gOutput;

constexpr int32_t kLayerCount = 32;
constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
const Vector3f kDefaultGravity(0.0f, -9.81f, 0.0f);
// Contact-report flags per actor group: none, start and end touch, and
// start, end and ongoing touch. A pair reports what either side asks for.
constexpr uint32_t kActorGroupReportFlags[kPhysicsActorGroupCount] = {0, 6, 14};


// The callers index 32 rows and shift a 32-bit value by these numbers, so a layer of 32 or -1 has
// to be turned away first.
bool CheckLayers(int32_t layer1, int32_t layer2)
{
  if (layer1 >= 0 && layer1 < kLayerCount && layer2 >= 0 && layer2 < kLayerCount)
    return true;
  ErrorString(FormatString("layer numbers must be between 0 and %d", kLayerCount).c_str());
  return false;
}

// Without an SDK (data tools) the kit's own defaults are what gets written.
float KitParameter(PhysicsParameter parameter)
{
  return gSDK != nullptr ? gSDK->GetParameter(parameter) : GetPhysicsParameterDefault(parameter);
}

// Every live material gives up its kit material, keeping its description.
void SavePhysicMaterialDescs(dynamic_array<Object*>& materials, std::vector<PhysicsMaterialDesc>& saved)
{
  // This has to run while the scene still exists, because ReleaseKitMaterial hands each kit
  // material back to it. Entry i of saved belongs to entry i of materials, which AfterLevelUnload
  // relies on to pair them again.
  CollectObjectsOfClass(PhysicMaterial::kClassID, &materials, true);
  saved.resize(materials.size());
  for (size_t i = 0; i < materials.size(); ++i)
    static_cast<PhysicMaterial*>(materials[i])->ReleaseKitMaterial(saved[i]);
}

PhysicsMaterialDesc ZeroFrictionMaterial()
{
  PhysicsMaterialDesc desc;
  desc.dynamicFriction = desc.staticFriction = desc.restitution = 0.0f;
  desc.dynamicFrictionV = desc.staticFrictionV = 0.0f;
  return desc;
}
}

PhysicsSDK* GetPhysicsSDK() { return gSDK; }
PhysicsScene* GetPhysicsScene() { return gScene; }
PhysicsScene* GetSecondPhysicsScene() { return gSecondScene; }
// Entries can be null: a slot gets its scene when a new cloth needs one and loses it when the
// scene runs empty.
const std::vector<PhysicsScene*>& GetClothScenes() { return gClothScenes; }

PhysicsManager* GetPhysicsManagerPtr()
{
  return static_cast<PhysicsManager*>(GetManagerFromSlot(kPhysicsManagerSlot));
}

PhysicsManager& GetPhysicsManager() { return *GetPhysicsManagerPtr(); }

PhysicsManager::PhysicsManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), m_Gravity(kDefaultGravity), m_ColliderClassIds(label),
      m_LayerCollisionMatrix(kLayerCount, StoredUInt32(kAllLayers))
{
  if (gSDK == nullptr)
    return;
  gSDK->SetParameter(kPhysicsSkinWidth, 0.01f);
  gSDK->SetParameter(kPhysicsContinuousCD, 1.0f);
  gSDK->SetParameter(kPhysicsCCDEpsilon, 0.01f);
  UpdateDefaultMaterial();
  SetupReports();
  CollectDerivedClassIds(kColliderClassID, m_ColliderClassIds, true);
}

PhysicsManager::~PhysicsManager()
{
  ReleaseReports();
}

void PhysicsManager::InitializeClass()
{
  RegisterOldFieldName("PhysicsManager", "m_BounceTreshold", "m_BounceThreshold");
  gSDK = CreatePhysicsSDK(kPhysicsKitVersion, &gAllocator, &gOutput, PhysicsSDKDesc{65536, 256, 2048, 0, 0x80000000u, 128, 0xFFFFFFFFu});
  if (gSDK == nullptr)
  {
    LogMessage("Couldn't load physics", 0, __FILE__, __LINE__, kLogModeFatal);
    return;
  }
  gSDK->SetParameter(kPhysicsImprovedSpringSolver, 0.0f);
  SetCollisionMeshSDK(gSDK);
  CreateScene();
  CreateControllerManager();
}

// Teardown runs from users to owners: controllers, then materials while their scene lives, then
// the scenes, then the SDK. With the pointers nulled, later calls such as a manager's
// ReleaseReports return early.
void PhysicsManager::CleanupClass()
{
  if (gSDK == nullptr)
    return;
  DestroyControllerManager();
  dynamic_array<Object*> materials(kMemPhysics);
  std::vector<PhysicsMaterialDesc> saved;
  SavePhysicMaterialDescs(materials, saved);
  for (PhysicsScene*& cloth : gClothScenes)
  {
    if (cloth != nullptr)
      gSDK->ReleaseScene(*cloth);
    cloth = nullptr;
  }
  gClothScenes.clear();
  if (gScene != nullptr)
    gSDK->ReleaseScene(*gScene);
  if (gSecondScene != nullptr)
    gSDK->ReleaseScene(*gSecondScene);
  gScene = gSecondScene = nullptr;
  SetCollisionMeshSDK(nullptr);
  ReleasePhysicsSDK(*gSDK);
  gSDK = nullptr;
}

// Runs at startup and again after a level unload. The description's zero gravity stays on the
// second scene, which is made only once, while the main scene gets its own gravity below.
void PhysicsManager::CreateScene()
{
  PhysicsSceneDesc desc;
  desc.gravity = PhysicsVec3{0.0f, 0.0f, 0.0f};
  // The step runs on the calling thread.
  desc.flags = kPhysicsSceneDisableMutex;
  if (gSecondScene == nullptr)
    gSecondScene = gSDK->CreateScene(desc);
  gScene = gSDK->CreateScene(desc);
  gScene->SetGravity(ToKit(kDefaultGravity));
  // One step per simulate call, of exactly the time given.
  gScene->SetTiming(1.0f, 8, kPhysicsTimeStepVariable);

  // A new main scene after a level load keeps the cloth scenes in use.
  if (gClothScenes.empty())
  {
    const int32_t processors = GetProcessorCount();
    // These are empty slots; the scenes come on demand. One processor gives 1 slot, 2 give 8, 4
    // give 16, and 8 or more give 32.
    gClothScenes.assign(processors <= 1 ? 1 : size_t(std::min(4 * processors, 32)), nullptr);
  }

  // The flags of both groups are merged: group 0 with group 1 gives 0 | 6 = 6, and group 1 with
  // group 2 gives 6 | 14 = 14.
  for (uint16_t i = 0; i < kPhysicsActorGroupCount; ++i)
    for (uint16_t j = 0; j < kPhysicsActorGroupCount; ++j)
      gScene->SetActorGroupPairFlags(i, j, kActorGroupReportFlags[i] | kActorGroupReportFlags[j]);
  gScene->SetGroupCollisionFlag(3, 3, false);

  PhysicsMaterialDesc frictionless = ZeroFrictionMaterial();
  gScene->CreateMaterial(frictionless);
  frictionless.flags = kPhysicsMaterialDisableFriction;
  gScene->CreateMaterial(frictionless);
}

void PhysicsManager::Reset()
{
  Super::Reset();
  if (gSDK == nullptr)
    return;
  m_Gravity = kDefaultGravity;
  FitLayerCollisionMatrix();
  m_SolverIterationCount = 6;
  gSDK->SetParameter(kPhysicsSkinWidth, 0.01f);
}

void PhysicsManager::PostLoad(PostLoadMode mode)
{
  Super::PostLoad(mode);
  if (gSDK == nullptr)
    return;
  gScene->SetGravity(ToKit(m_Gravity));
  ApplyLayerCollisionFlag();
  if (GetManagerFromSlot(kPhysicsManagerSlot) != nullptr)
    UpdateDefaultMaterial();
}

// Existing rows are kept. A matrix stored with 8 rows gains 24 rows that collide with all layers,
// and rows past 32 are dropped.
void PhysicsManager::FitLayerCollisionMatrix()
{
  m_LayerCollisionMatrix.resize(kLayerCount, StoredUInt32(kAllLayers));
}

void PhysicsManager::UpdateDefaultMaterial()
{
  if (gScene == nullptr)
    return;
  Object* named = m_DefaultMaterial.Dereference();
  if (named != nullptr && named->IsDerivedFrom(PhysicMaterial::kClassID))
  {
    // If the named material has no kit material yet, nothing is copied, and kit material 0 keeps
    // its settings until that material's PostLoad copies itself in.
    static_cast<PhysicMaterial*>(named)->CopyToDefaultMaterial();
    return;
  }
  PhysicsMaterialDesc desc;
  desc.dynamicFriction = 0.6f;
  desc.staticFriction = 0.6f;
  desc.restitution = 0.0f;
  desc.dynamicFrictionV = desc.staticFrictionV = 0.0f;
  gScene->GetMaterialFromIndex(0)->LoadFromDesc(desc);
}

// The trigger, contact and joint-break reports join the main scene.
void PhysicsManager::SetupReports()
{
  ReleaseReports();
  if (gScene == nullptr)
    return;
  gScene->SetUserTriggerReport(&m_TriggerReport);
  gScene->SetUserContactReport(&m_ContactReport);
  gScene->SetUserNotify(&m_JointBreakNotify);
}

// Only reports that are still this manager's are detached, so a report set by someone else stays.
// This must run before the scene is released or the manager dies, because the scene was given
// pointers to the manager's members.
void PhysicsManager::ReleaseReports()
{
  if (gScene == nullptr)
    return;
  if (gScene->GetUserTriggerReport() == &m_TriggerReport)
    gScene->SetUserTriggerReport(nullptr);
  if (gScene->GetUserContactReport() == &m_ContactReport)
    gScene->SetUserContactReport(nullptr);
  if (gScene->GetUserNotify() == &m_JointBreakNotify)
    gScene->SetUserNotify(nullptr);
}

void PhysicsManager::QueueJointBreak(float impulse, int32_t jointInstanceID)
{
  m_ReportQueues.jointBreaks.push_back(JointBreakEvent{impulse, jointInstanceID});
}

void PhysicsManager::SetDefaultMaterialID(int32_t instanceID)
{
  m_DefaultMaterial.SetInstanceID(instanceID);
  UpdateDefaultMaterial();
}

void PhysicsManager::SetGravity(const Vector3f& gravity)
{
  if (!IsFinite(gravity))
  {
    ErrorString("Physics gravity must be finite");
    return;
  }
  m_Gravity = gravity;
  if (gScene != nullptr)
    gScene->SetGravity(ToKit(gravity));
}

// The kit keeps this threshold negated: setting 2 stores -2, and reading turns it back to 2.
float PhysicsManager::GetBounceThreshold() const { return -KitParameter(kPhysicsBounceThreshold); }
void PhysicsManager::SetBounceThreshold(float threshold)
{
  if (gSDK != nullptr)
    gSDK->SetParameter(kPhysicsBounceThreshold, -threshold);
}

// The kit keeps the square, so 0.5 is stored as 0.25 and read back through the root. A negative
// speed comes back positive.
float PhysicsManager::GetSleepVelocity() const
{
  return std::sqrt(KitParameter(kPhysicsDefaultSleepLinVelSquared));
}
void PhysicsManager::SetSleepVelocity(float velocity)
{
  if (gSDK != nullptr)
    gSDK->SetParameter(kPhysicsDefaultSleepLinVelSquared, velocity * velocity);
}

float PhysicsManager::GetSleepAngularVelocity() const
{
  return std::sqrt(KitParameter(kPhysicsDefaultSleepAngVelSquared));
}
void PhysicsManager::SetSleepAngularVelocity(float velocity)
{
  if (gSDK != nullptr)
    gSDK->SetParameter(kPhysicsDefaultSleepAngVelSquared, velocity * velocity);
}

float PhysicsManager::GetMaxAngularVelocity() const { return KitParameter(kPhysicsMaxAngularVelocity); }
void PhysicsManager::SetMaxAngularVelocity(float velocity)
{
  if (gSDK != nullptr)
    gSDK->SetParameter(kPhysicsMaxAngularVelocity, velocity);
}

float PhysicsManager::GetMinPenetrationForPenalty() const { return gSDK != nullptr ? gSDK->GetParameter(kPhysicsSkinWidth) : 1.0f; }
void PhysicsManager::SetMinPenetrationForPenalty(float penetration)
{
  if (gSDK != nullptr)
    gSDK->SetParameter(kPhysicsSkinWidth, penetration);
}

void PhysicsManager::SetSolverIterationCount(int32_t count)
{
  if (gSDK == nullptr)
    return;
  m_SolverIterationCount = std::clamp(count, 1, 100);
}

void PhysicsManager::ApplyLayerCollisionFlag()
{
  if (gScene == nullptr)
    return;
  FitLayerCollisionMatrix();
  // Each pair is set once, diagonal included, from the row of the lower layer: for layers 2 and 5,
  // bit 5 of row 2 decides and bit 2 of row 5 is not read.
  for (uint16_t i = 0; i < kLayerCount; ++i)
    for (uint16_t j = i; j < kLayerCount; ++j)
      gScene->SetGroupCollisionFlag(i, j, (m_LayerCollisionMatrix[i].value >> j & 1u) != 0);
}

void PhysicsManager::IgnoreLayerCollision(int32_t layer1, int32_t layer2, bool ignore)
{
  if (!CheckLayers(layer1, layer2))
    return;
  // The scene takes the change now; the matrix keeps it for ApplyLayerCollisionFlag, which would
  // otherwise undo it when the scene is replaced.
  if (gScene != nullptr)
    gScene->SetGroupCollisionFlag(uint16_t(layer1), uint16_t(layer2), !ignore);
  FitLayerCollisionMatrix();
  if (ignore)
  {
    // Both halves are changed alike: ignoring 8 and 10 clears bit 10 of row 8 and bit 8 of row 10.
    // With equal layers both lines touch the same bit.
    m_LayerCollisionMatrix[layer1].value &= ~(1u << layer2);
    m_LayerCollisionMatrix[layer2].value &= ~(1u << layer1);
  }
  else
  {
    m_LayerCollisionMatrix[layer1].value |= 1u << layer2;
    m_LayerCollisionMatrix[layer2].value |= 1u << layer1;
  }
}

bool PhysicsManager::GetIgnoreLayerCollision(int32_t layer1, int32_t layer2) const
{
  if (!CheckLayers(layer1, layer2) || gScene == nullptr)
    return false;
  return !gScene->GetGroupCollisionFlag(uint16_t(layer1), uint16_t(layer2));
}

void PhysicsManager::IgnoreCollision(PhysicsShape* a, PhysicsShape* b, bool ignore)
{
  if (a == nullptr || b == nullptr || gScene == nullptr)
  {
    ErrorString("Ignore collision failed. Both colliders need to be activated when calling this IgnoreCollision");
    return;
  }
  gScene->SetShapePairFlags(*a, *b, ignore ? kPhysicsIgnorePair : 0);
}

// Swaps an emptied main scene for a fresh one. Materials and reports are taken off the old scene
// before it is released and put back once CreateScene has made the new one; PostLoad then finishes
// with gravity, layer flags and the default material.
void PhysicsManager::AfterLevelUnload()
{
  if (gSDK == nullptr || gScene == nullptr)
    return;
  // Anything left in the scene keeps it: only an empty scene is replaced.
  if (gScene->GetActorCount() != 0 || gScene->GetStaticShapeCount() != 0 || gScene->GetJointCount() != 0)
    return;
  // The materials' kit materials go with the old scene and come back in the new one.
  dynamic_array<Object*> materials(kMemPhysics);
  std::vector<PhysicsMaterialDesc> saved;
  SavePhysicMaterialDescs(materials, saved);
  ReleaseReports();
  // Cloth kept over the load (a character not destroyed on load) keeps its scene.
  for (PhysicsScene*& cloth : gClothScenes)
  {
    if (cloth == nullptr || cloth->GetClothCount() != 0)
      continue;
    gSDK->ReleaseScene(*cloth);
    cloth = nullptr;
  }
  gSDK->ReleaseScene(*gScene);
  gScene = nullptr;
  CreateScene();
  SetupReports();
  for (size_t i = 0; i < materials.size(); ++i)
  {
    // A material that had no kit material was saved as a default description, so it gets one here
    // too. If creation fails it stays without one, at index -1.
    if (PhysicsMaterial* material = gScene->CreateMaterial(saved[i]))
      static_cast<PhysicMaterial*>(materials[i])->AdoptKitMaterial(*material);
  }
  PostLoad(kPostLoadDefault);
}

void PhysicsManager::AcceptStoredGravity(const Vector3f& gravity)
{
  if (IsFinite(gravity))
    m_Gravity = gravity;
  else
    ErrorString("Physics gravity must be finite");
}

// --- The step -------------------------------------------------------------------------

namespace
{

// One simulate-and-fetch of a scene on the calling thread.
void StepScene(PhysicsScene& scene, float deltaTime)
{
  scene.Simulate(deltaTime);
  scene.FlushCaches();
  scene.FetchResults(true);
}

// The rotation by an angular velocity over a time: identity for a body that
// hardly turns.
Quaternionf RotationOver(const Vector3f& angularVelocity, float elapsed)
{
  const float w = Magnitude(angularVelocity);
  if (w <= 0.00001f)
    return Quaternionf::identity();
  const Vector3f axis = angularVelocity / w;
  // A rotation quaternion is built from half the angle: turning at 2 radians per second for 0.5
  // seconds is 1 radian, so half is 0.5.
  const float half = w * elapsed * 0.5f;
  const float s = std::sin(half);
  return NormalizeSafeQuaternion(Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(half)));
}
}

// One list per depth lets FixedStep place parents before their children. Depths from
// kDepthListCount - 1 up share the last list, where that order is no longer assured, and negative
// depths go into list 0.
void PhysicsManager::AddToDepthList(int32_t depth, ListNode<Rigidbody>& node)
{
  if (depth >= kDepthListCount - 1)
  {
    ErrorString("Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange");
    depth = kDepthListCount - 1;
  }
  m_DepthLists[std::max(depth, 0)].push_back(node);
}

void PhysicsManager::AddInterpolatedBody(RigidbodyInterpolationNode& node)
{
  m_InterpolatedBodies.push_back(node);
}

// Turned off while physics moves transforms, so that colliders are not told of moves that came
// from the simulation. The calls are not counted: one enable undoes any number of disables, so
// FixedStep and AfterFixedSteps each turn messages back on before they return.
void PhysicsManager::SetColliderTransformMessagesEnabled(bool enabled)
{
  MessageHandler& handler = GetMessageHandler();
  for (int32_t classID : m_ColliderClassIds)
    handler.SetMessageEnabled(classID, kOnTransformChanged.messageID, enabled);
  m_ColliderTransformMessagesEnabled = enabled;
}

void PhysicsManager::AfterScriptUpdate() { CharacterController::UpdateControllers(); }

void PhysicsManager::BeforeFirstFixedStep()
{
  // Undoes the last frame's interpolation before scripts and physics run.
  for (ListNode<RigidbodyInterpolationNode>& link : m_InterpolatedBodies)
  {
    RigidbodyInterpolationNode& node = *link;
    const Rigidbody& body = *node.rigidbody;
    const PhysicsActor* actor = body.GetActor();
    if (actor == nullptr || actor->IsSleeping())
      continue;
    const PhysicsPose pose = actor->GetGlobalPose();
    body.GetTransform().SetPositionAndRotationWithoutNotification(FromKit(pose.position), FromKit(pose.rotation));
  }
}

void PhysicsManager::FixedStep()
{
  if (gSDK == nullptr || gScene == nullptr)
    return;
  // These poses have to be read before StepScene moves the actors. Clearing skip lets
  // AfterFixedSteps handle the node again after this step.
  for (ListNode<RigidbodyInterpolationNode>& link : m_InterpolatedBodies)
  {
    RigidbodyInterpolationNode& node = *link;
    node.skip = 0;
    const Rigidbody& body = *node.rigidbody;
    if (body.GetInterpolation() == Rigidbody::kInterpolate && body.GetActor() != nullptr)
    {
      const PhysicsPose pose = body.GetActor()->GetGlobalPose();
      node.previousPosition = FromKit(pose.position);
      node.previousRotation = FromKit(pose.rotation);
    }
  }
  if (gSecondScene != nullptr)
    gSecondScene->FlushCaches();
  const TimeManager* time = GetTimeManagerPtr();
  StepScene(*gScene, time != nullptr ? time->GetFixedDeltaTime() : 0.02f);

  SetColliderTransformMessagesEnabled(false);
  // Walks from shallow to deep because moving a parent transform carries its children along; the
  // child's own pose is written afterwards and wins.
  for (IntrusiveList<Rigidbody>& list : m_DepthLists)
  {
    for (ListNode<Rigidbody>& node : list)
    {
      Rigidbody& body = *node;
      const PhysicsActor* actor = body.GetActor();
      if (actor == nullptr || actor->IsSleeping() || body.HasKinematicTarget())
        continue;
      const PhysicsPose pose = actor->GetGlobalPose();
      body.GetTransform().SetPositionAndRotation(FromKit(pose.position), FromKit(pose.rotation));
    }
  }
  // Back on before the dispatch, so transforms that scripts move in their handlers do reach the
  // colliders.
  SetColliderTransformMessagesEnabled(true);

  // A script the messages call must not destroy what the kit or the walk holds.
  SetImmediateDestroyForbidden(true);
  DispatchPhysicsReports(m_ReportQueues);
  SetImmediateDestroyForbidden(false);
}

void PhysicsManager::AfterFixedSteps()
{
  const TimeManager* time = GetTimeManagerPtr();
  if (m_InterpolatedBodies.empty() || time == nullptr)
    return;
  SetColliderTransformMessagesEnabled(false);
  const float elapsed = float(time->GetDynamicTime().m_CurFrameTime) - float(time->GetFixedTimeHolder().m_CurFrameTime);
  const float fixedDelta = time->GetFixedDeltaTime();
  // With a fixed step of 0.02 and 0.005 elapsed, t is 0.25, a quarter of the way from the previous
  // pose to the current one. A fixed step of 0 gives 1, the current pose.
  const float t = fixedDelta > 0.0f ? std::clamp(elapsed / fixedDelta, 0.0f, 1.0f) : 1.0f;
  for (ListNode<RigidbodyInterpolationNode>& link : m_InterpolatedBodies)
  {
    RigidbodyInterpolationNode& node = *link;
    const Rigidbody& body = *node.rigidbody;
    const PhysicsActor* actor = body.GetActor();
    if (node.skip != 0 || actor == nullptr || actor->IsSleeping())
      continue;
    const PhysicsPose pose = actor->GetGlobalPose();
    const Vector3f position = FromKit(pose.position);
    const Quaternionf rotation = FromKit(pose.rotation);
    // Interpolation shows a pose up to one step old, while extrapolation runs ahead by the
    // unclamped elapsed time: at a speed of 10 with 0.005 elapsed, the body is placed 0.05 past
    // its simulated position.
    if (body.GetInterpolation() == Rigidbody::kInterpolate)
      body.GetTransform().SetPositionAndRotation(LerpVector3f(node.previousPosition, position, t),
                                                 Slerp(node.previousRotation, rotation, t));
    else if (body.GetInterpolation() == Rigidbody::kExtrapolate)
      body.GetTransform().SetPositionAndRotation(position + FromKit(actor->GetLinearVelocity()) * elapsed,
                                                 MultiplyQuaternions(RotationOver(FromKit(actor->GetAngularVelocity()), elapsed), rotation));
  }
  SetColliderTransformMessagesEnabled(true);
}

// Poses are not copied and reports are not dispatched here, so queued events wait for the next
// FixedStep.
void PhysicsManager::ZeroTimeStep()
{
  if (gScene != nullptr)
    StepScene(*gScene, 0.0f);
}

// Picks the scene with the fewest cloth vertices, which spreads the work over the jobs in
// BeforeRender. The caller has to add its cloth before the next BeforeRender, because that
// releases scenes without any.
PhysicsScene* PhysicsManager::GetClothSceneForNewCloth()
{
  if (gSDK == nullptr || gScene == nullptr)
    return nullptr;
  PhysicsScene** chosen = nullptr;
  uint64_t fewest = std::numeric_limits<uint64_t>::max();
  for (PhysicsScene*& slot : gClothScenes)
  {
    if (slot == nullptr)
    {
      PhysicsSceneDesc desc;
      desc.flags = kPhysicsSceneDisableMutex;
      desc.gravity = ToKit(kDefaultGravity);
      slot = gSDK->CreateScene(desc);
      if (slot == nullptr)
        continue;
      slot->SetTiming(1.0f, 8, kPhysicsTimeStepVariable);
    }
    uint64_t particles = 0;
    for (size_t i = 0; i < slot->GetClothCount(); ++i)
      if (const PhysicsCloth* cloth = slot->GetCloth(i); cloth != nullptr)
        particles += cloth->GetNumVertices();
    if (particles < fewest)
    {
      fewest = particles;
      chosen = &slot;
    }
    // An empty scene cannot be beaten, so the search ends. With 300 and 120 vertices in the first
    // two slots and a null third, a scene is made for the third and chosen, and later slots are
    // not touched.
    if (particles == 0)
      break;
  }
  return chosen != nullptr ? *chosen : nullptr;
}

// Refused while any scene holds cloth, since all the scenes are released and their slots start
// again as null.
bool PhysicsManager::SetClothSceneSlotCount(size_t count)
{
  if (count == 0 || gSDK == nullptr ||
      std::any_of(gClothScenes.begin(), gClothScenes.end(), [](const PhysicsScene* s) { return s != nullptr && s->GetClothCount() != 0; }))
    return false;
  for (PhysicsScene* scene : gClothScenes)
    if (scene != nullptr)
      gSDK->ReleaseScene(*scene);
  gClothScenes.assign(count, nullptr);
  return true;
}

void PhysicsManager::StepClothScene(PhysicsScene& scene, const Vector3f& gravity, float fixedDeltaTime, float smoothedFrameDelta)
{
  // Without a frame time yet there is nothing to step by.
  if (!(smoothedFrameDelta > 0.0f))
    return;
  const float ratio = fixedDeltaTime / smoothedFrameDelta;
  scene.SetGravity(ToKit(gravity * ratio));
  for (size_t i = 0; i < scene.GetClothCount(); ++i)
  {
    PhysicsCloth& cloth = *scene.GetCloth(i);
    const PhysicsVec3 a = cloth.GetExternalAcceleration();
    cloth.SetExternalAcceleration(PhysicsVec3{a.x * ratio, a.y * ratio, a.z * ratio});
  }
  StepScene(scene, smoothedFrameDelta);
  for (size_t i = 0; i < scene.GetClothCount(); ++i)
  {
    // Only skinned cloths are made in cloth scenes.
    Cloth* owner = static_cast<Cloth*>(scene.GetCloth(i)->GetUserData());
    if (owner != nullptr && owner->GetClassID() == SkinnedCloth::kClassID)
      static_cast<SkinnedCloth*>(owner)->ReadBackSkinnedBuffers();
  }
}

namespace
{
struct ClothSceneJob
{
  PhysicsScene* scene;
  Vector3f gravity;
  float fixedDeltaTime;
  float smoothedFrameDelta;
};

int32_t StepClothSceneJob(void* data)
{
  const ClothSceneJob& job = *static_cast<const ClothSceneJob*>(data);
  PhysicsManager::StepClothScene(*job.scene, job.gravity, job.fixedDeltaTime, job.smoothedFrameDelta);
  return 0;
}
}  // namespace

void PhysicsManager::BeforeRender()
{
  const TimeManager* time = GetTimeManagerPtr();
  const float delta = time != nullptr ? time->GetDeltaTime() : 0.0f;
  // The first frame seeds the average; later frames move it by one percent of the difference. An
  // average of 0.02 and a frame of 0.03 give 0.0003 + 0.0198 = 0.0201.
  m_SmoothedFrameDelta = m_SmoothedFrameDelta == 0.0f ? delta : 0.01f * delta + 0.99f * m_SmoothedFrameDelta;
  if (gClothScenes.empty())
    return;
  SkinnedMeshRenderer::UpdateAllSkinnedMeshes(0);
  const float fixedDelta = time != nullptr ? time->GetFixedDeltaTime() : 0.02f;
  // One job record per slot, alive until the wait.
  dynamic_array<ClothSceneJob> jobs(kMemTempAlloc);
  jobs.reserve(gClothScenes.size());
  for (PhysicsScene*& scene : gClothScenes)
  {
    if (scene == nullptr)
      continue;
    if (scene->GetClothCount() == 0)
    {
      // An idle scene is given up here and its slot goes back to null, for
      // GetClothSceneForNewCloth to fill again.
      gSDK->ReleaseScene(*scene);
      scene = nullptr;
      continue;
    }
    jobs.push_back(ClothSceneJob{scene, m_Gravity, fixedDelta, m_SmoothedFrameDelta});
  }
  if (!jobs.empty())
  {
    JobScheduler* scheduler = HasJobScheduler() ? &GetJobScheduler() : nullptr;
    const JobGroupID group = scheduler != nullptr ? scheduler->BeginGroup(1) : -1;
    // The array is complete before this loop, so the record addresses given to workers do not
    // move. Without a scheduler or a group, or when a submission is refused, the same job runs
    // here at once.
    for (ClothSceneJob& job : jobs)
    {
      if (group < 0 || !scheduler->SubmitJob(group, &StepClothSceneJob, &job))
        StepClothSceneJob(&job);
    }
    // The wait comes before the upload, since the jobs also read cloth results back, and before
    // the job array goes out of scope, since the workers point into it.
    if (group >= 0)
      scheduler->WaitForGroup(group);
  }
  SkinnedMeshRenderer::UploadSkinnedVertices();
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(PhysicsManager)
