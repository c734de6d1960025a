#include "Runtime/Camera/LightManager.h"

#include <algorithm>
#include <cmath>
#include "Runtime/Camera/Light.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Threads/JobScheduler.h"

namespace
{
// Shadowed lights win over brighter unshadowed ones.
constexpr float kShadowImportanceFactor = 16.0f;
// Below this a light's volume is not a volume: it lights nothing.
constexpr float kMinCullRange = 1e-8f;

// The program's one culling job: cameras are rendered one at a time, so one
// set serves every manager. The owner's context and inputs are copied or
// fixed before submission and not touched by the main thread until the
// owner has joined the group.
struct LightCullingJob
{
  ShadowCullContext context;
  const LightCullInput* inputs = nullptr;
  size_t inputCount = 0;
  dynamic_array<ActiveLight> output{kMemRenderer};
  LightManager* owner = nullptr;
  JobScheduler* scheduler = nullptr;
  JobGroupID group = -1;
};
LightCullingJob gCullingJob;

int32_t RunLightCullingJob(void* data)
{
  LightCullingJob& job = *static_cast<LightCullingJob*>(data);
  BuildActiveLights(job.context, job.inputs, job.inputCount, job.output);
  return 0;
}

bool IsFinitePositive(float v)
{
  return v >= kMinCullRange && std::isfinite(v);
}

// Lights the culling never records: baked only, masked out, of no known
// type, or without a volume or cookie size a division could use.
bool SkipsCulling(const LightCullInput& in)
{
  if (in.lightmapping == kLightmappingBakedOnly || in.cullingMask == 0)
    return true;
  switch (in.type)
  {
  case kLightDirectional:
    return in.hasCookie && !(in.cookieSize > 0.0f);
  case kLightPoint:
    return !IsFinitePositive(in.range);
  case kLightSpot:
    return !IsFinitePositive(in.range) || !IsFinitePositive(in.spotCotangent) ||
           !IsFinitePositive(in.range * in.spotInverseCosine);
  default:
    return true;
  }
}

ActiveLight DirectionalRecord(Light* light)
{
  return ActiveLight{light, true, true, -INFINITY, AABB(Vector3f::zero, Vector3f::infinityVec)};
}

// The bounds and the nearest view depth of a spot light's bounding pyramid
// (SpotPyramidPoints) in closed form: its cap corners are the cap centre
// ± s·X ± s·Y, so their box is the centre ± s·(|X| + |Y|) and their nearest
// depth the centre's less s·(|X·D| + |Y·D|).
void SpotPyramidBoundsAndNearest(const LightCullInput& in, const Vector3f& D, float d0, AABB& bounds, float& nearest)
{
  const Matrix4x4f& M = in.localToWorld;
  const Vector3f apex = M.GetPosition();
  const Vector3f X = M.GetAxisX(), Y = M.GetAxisY();
  const float s = in.range / in.spotCotangent;
  const Vector3f capCentre = apex + M.GetAxisZ() * in.range;
  const Vector3f capHalf = (AbsVector3f(X) + AbsVector3f(Y)) * s;
  const Vector3f lo = MinVector3f(apex, capCentre - capHalf);
  const Vector3f hi = MaxVector3f(apex, capCentre + capHalf);
  bounds.m_Center = (lo + hi) * 0.5f;
  bounds.m_Extent = (hi - lo) * 0.5f;
  const float capNearest = Dot(capCentre, D) + d0 - (std::fabs(Dot(X, D)) + std::fabs(Dot(Y, D))) * s;
  nearest = std::min(Dot(apex, D) + d0, capNearest);
}

// What every light is tested against, copied out of the context once: the
// records written between tests could otherwise alias it, and every plane
// would be read again for every light.
struct CullFrame
{
  Plane planes[6];
  Vector3f D;
  float d0;
  float farPlane;
  float shadowRange;
  bool shadowsPossible;
};

// All six planes without an early exit: whether a light is in view is
// unpredictable, and a mispredicted branch costs more than the planes left.
// The same answer as IntersectSpherePlanes.
inline bool SphereInsidePlanes(const Plane* planes, const Vector3f& centre, float radius)
{
  float distance = planes[0].GetDistanceToPoint(centre);
  for (int i = 1; i < 6; ++i)
    distance = std::min(distance, planes[i].GetDistanceToPoint(centre));
  return distance + radius >= 0.0f;
}

// A point or spot light, written in place: a record built aside and copied
// costs a stalled reload of its bounds. Flags are combined without branches
// for the same reason as above.
inline void WriteLocalLightRecord(const CullFrame& frame, const ShadowCullContext& context, const LightCullInput& in,
                                  ActiveLight& out)
{
  const Vector3f L = in.localToWorld.GetPosition();
  const float r = in.type == kLightSpot ? in.range * in.spotInverseCosine : in.range;
  const float viewDepth = Dot(L, frame.D) + frame.d0;
  bool isVisible = SphereInsidePlanes(frame.planes, L, r);
  float nearest = viewDepth - r;
  if (in.type == kLightSpot)
  {
    float pyramidNearest;
    SpotPyramidBoundsAndNearest(in, frame.D, frame.d0, out.bounds, pyramidNearest);
    nearest = std::max(pyramidNearest, nearest);
    isVisible &= !(nearest > frame.farPlane);
  }
  else
  {
    out.bounds.m_Center = L;
    out.bounds.m_Extent = Vector3f(r, r, r);
  }

  bool hasShadows = frame.shadowsPossible & (nearest < frame.shadowRange);
  if (context.useFadeSphere && hasShadows)
  {
    const float reach = r + context.fadeSphereRadius;
    hasShadows = SqrMagnitude(L - context.fadeSphereCentre) <= reach * reach && IsInShadowRange(context, out.bounds);
  }
  // A light baked for what it lights needs drawing only to cast shadows.
  isVisible &= hasShadows | (in.lightmapping != kLightmappingAuto);
  out.light = in.light;
  out.hasShadows = hasShadows;
  out.isVisible = isVisible;
  out.viewDepth = viewDepth;
}
}

void BuildActiveLights(const ShadowCullContext& context, const LightCullInput* lights, size_t count,
                       dynamic_array<ActiveLight>& out)
{
  CullFrame frame;
  std::copy(context.cameraCullPlanes, context.cameraCullPlanes + 6, frame.planes);
  frame.D = context.viewDirection;
  frame.d0 = -Dot(context.viewDirection, context.cameraPosition);
  frame.farPlane = context.projectionFar;
  frame.shadowRange = std::min(context.projectionFar, context.shadowRange);
  frame.shadowsPossible = frame.shadowRange > 0.0f;
  // Sized for every light up front and cut back after: no growth checks per record.
  out.resize_uninitialized(count);
  ActiveLight* record = out.data();
  for (size_t i = 0; i < count; ++i)
  {
    const LightCullInput& in = lights[i];
    if (SkipsCulling(in))
      continue;
    if (in.type == kLightDirectional)
      *record = DirectionalRecord(in.light);
    else
      WriteLocalLightRecord(frame, context, in, *record);
    ++record;
  }
  out.resize_uninitialized(size_t(record - out.data()));
}

LightManager::LightManager() : m_ActiveLights(kMemRenderer), m_CullInputs(kMemRenderer) {}

LightManager::~LightManager()
{
  ClearLightCulling();
  m_Lights.clear();
}

void LightManager::AddLight(Light& light)
{
  light.GetListNode().RemoveFromList();
  m_Lights.push_back(light.GetListNode());
  RankMainLight(light);
}

void LightManager::RemoveLight(Light& light)
{
  // The light may be on its way to destruction: no record may keep it.
  WaitForLightCulling();
  m_ActiveLights.erase(std::remove_if(m_ActiveLights.begin(), m_ActiveLights.end(),
                                      [&light](const ActiveLight& record) { return record.light == &light; }),
                       m_ActiveLights.end());
  light.GetListNode().RemoveFromList();
  if (m_MainLight == &light)
    RescanMainLight();
}

void LightManager::RankMainLight(Light& light)
{
  const float importance = MainLightImportance(light);
  if (m_MainLight == &light && m_MainLightImportance > importance)
  {
    // It got darker: another light may now be the brightest.
    RescanMainLight();
    return;
  }
  if (m_MainLight != nullptr && m_MainLightImportance >= importance)
    return;
  if (importance <= 0.0f)
    return;
  m_MainLight = &light;
  m_MainLightImportance = importance;
}

void LightManager::RescanMainLight()
{
  m_MainLight = nullptr;
  m_MainLightImportance = 0.0f;
  for (ListNode<Light>& node : m_Lights)
    RankMainLight(*node);
}

float LightManager::MainLightImportance(const Light& light)
{
  if (light.GetType() != kLightDirectional || light.GetRenderMode() == kLightRenderModeNotImportant ||
      light.GetEffectiveLightmapping() == kLightmappingBakedOnly)
    return 0.0f;
  const ColorRGBAf& color = light.GetColor();
  const float luminance = 0.3f * color.r + 0.59f * color.g + 0.11f * color.b;
  float importance = luminance * light.GetIntensity();
  if (light.GetShadows() != kShadowsNone)
    importance *= kShadowImportanceFactor;
  return importance;
}

void LightManager::GatherCullInputs()
{
  m_CullInputs.clear();
  m_CullInputs.reserve(m_Lights.size());
  for (ListNode<Light>& node : m_Lights)
  {
    const Light& light = *node;
    LightCullInput in;
    in.light = &*node;
    // The cached pose is rigid: its inverse is the transposed rotation.
    InvertMatrix3D(light.GetWorldToLocalMatrix(), in.localToWorld);
    in.range = light.GetRange();
    in.spotCotangent = light.GetSpotCotangent();
    in.spotInverseCosine = light.GetSpotInverseCosine();
    in.cookieSize = light.GetCookieSize();
    in.type = light.GetType();
    in.lightmapping = light.GetEffectiveLightmapping();
    in.cullingMask = light.GetCullingMask();
    in.hasCookie = light.GetCookieRef().GetInstanceID() != 0;
    m_CullInputs.push_back(in);
  }
}

void LightManager::CullLightsForCamera(const ShadowCullContext& context, bool onJob)
{
  if (gCullingJob.owner != nullptr && gCullingJob.owner != this)
    gCullingJob.owner->WaitForLightCulling();
  if (m_CullStarted)
    ClearLightCulling();
  m_CullStarted = true;
  m_CullOnJob = onJob;
  m_CullCamera = context.camera;
  GatherCullInputs();

  JobScheduler* scheduler = onJob && HasJobScheduler() && GetJobScheduler().GetWorkerCount() > 0 ? &GetJobScheduler() : nullptr;
  const JobGroupID group = scheduler != nullptr ? scheduler->BeginGroup(0) : -1;
  if (group < 0)
  {
    BuildActiveLights(context, m_CullInputs.data(), m_CullInputs.size(), m_ActiveLights);
    m_CullDone = true;
    return;
  }
  gCullingJob.context = context;
  gCullingJob.inputs = m_CullInputs.data();
  gCullingJob.inputCount = m_CullInputs.size();
  gCullingJob.owner = this;
  gCullingJob.scheduler = scheduler;
  gCullingJob.group = group;
  scheduler->SubmitJob(group, &RunLightCullingJob, &gCullingJob);
}

void LightManager::WaitForLightCulling()
{
  if (!m_CullStarted || m_CullDone)
    return;
  gCullingJob.scheduler->WaitForGroup(gCullingJob.group);
  m_ActiveLights.swap(gCullingJob.output);
  gCullingJob.owner = nullptr;
  gCullingJob.scheduler = nullptr;
  gCullingJob.group = -1;
  m_CullDone = true;
}

void LightManager::ClearLightCulling()
{
  WaitForLightCulling();
  m_CullOnJob = false;
  // Another manager's job may be writing the shared array.
  if (gCullingJob.owner == nullptr)
    gCullingJob.output.clear_dealloc();
  m_CullStarted = false;
  m_CullDone = false;
  m_CullCamera = nullptr;
  m_ActiveLights.clear_dealloc();
}

const LightManager::ActiveLights& LightManager::GetActiveLights()
{
  WaitForLightCulling();
  return m_ActiveLights;
}
