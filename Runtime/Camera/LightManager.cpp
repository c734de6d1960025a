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

// A point or spot light against the camera of context.
ActiveLight LocalLightRecord(const ShadowCullContext& context, const LightCullInput& in, float d0, float shadowRange,
                             bool shadowsPossible)
{
  const Vector3f& D = context.viewDirection;
  const Vector3f L = in.localToWorld.GetPosition();
  const float r = in.type == kLightSpot ? in.range * in.spotInverseCosine : in.range;
  const float viewDepth = Dot(L, D) + d0;
  bool isVisible = IntersectSpherePlanes(L, r, context.cameraCullPlanes, 6);
  float nearest = 0.0f;
  AABB bounds;
  if (in.type == kLightSpot)
  {
    Vector3f points[5];
    SpotPyramidPoints(in.range, in.spotCotangent, in.localToWorld, points);
    MinMaxAABB box;
    nearest = INFINITY;
    for (const Vector3f& p : points)
    {
      nearest = std::min(nearest, Dot(p, D) + d0);
      box.Encapsulate(p);
    }
    nearest = std::max(nearest, viewDepth - r);
    if (nearest > context.projectionFar)
      isVisible = false;
    bounds = AABB(box);
  }
  else
  {
    nearest = viewDepth - r;
    bounds = AABB(L, Vector3f(r, r, r));
  }

  bool hasShadows = shadowsPossible && nearest < shadowRange;
  if (hasShadows && context.useFadeSphere)
  {
    const float reach = r + context.fadeSphereRadius;
    hasShadows = SqrMagnitude(L - context.fadeSphereCentre) <= reach * reach && IsInShadowRange(context, bounds);
  }
  // A light baked for what it lights needs drawing only to cast shadows.
  if (in.lightmapping == kLightmappingAuto && !hasShadows)
    isVisible = false;
  return ActiveLight{in.light, hasShadows, isVisible, viewDepth, bounds};
}
}

void BuildActiveLights(const ShadowCullContext& context, const LightCullInput* lights, size_t count,
                       dynamic_array<ActiveLight>& out)
{
  out.clear();
  out.reserve(count);
  const float d0 = -Dot(context.viewDirection, context.cameraPosition);
  const float shadowRange = std::min(context.projectionFar, context.shadowRange);
  const bool shadowsPossible = shadowRange > 0.0f;
  for (size_t i = 0; i < count; ++i)
  {
    const LightCullInput& in = lights[i];
    if (SkipsCulling(in))
      continue;
    if (in.type == kLightDirectional)
      out.push_back(DirectionalRecord(in.light));
    else
      out.push_back(LocalLightRecord(context, in, d0, shadowRange, shadowsPossible));
  }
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
