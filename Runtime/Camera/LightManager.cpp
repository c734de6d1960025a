#include "Runtime/Camera/LightManager.h"

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>
#include "Runtime/Camera/Light.h"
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
// Built on first use, so nothing runs before entry.
LightCullingJob& CullingJob()
{
  static LightCullingJob job;
  return job;
}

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
  // The matrix's columns are its axes and position, one register each; the
  // lanes round as the same operations on Vector3f would.
  const float* m = in.localToWorld.GetPtr();
  const __m128 X = _mm_loadu_ps(m), Y = _mm_loadu_ps(m + 4), Z = _mm_loadu_ps(m + 8), apex = _mm_loadu_ps(m + 12);
  const float s = in.range / in.spotCotangent;
  const __m128 signBits = _mm_set1_ps(-0.0f);
  const __m128 capCentre = _mm_add_ps(apex, _mm_mul_ps(Z, _mm_set1_ps(in.range)));
  const __m128 capHalf = _mm_mul_ps(_mm_add_ps(_mm_andnot_ps(signBits, X), _mm_andnot_ps(signBits, Y)), _mm_set1_ps(s));
  const __m128 lo = _mm_min_ps(apex, _mm_sub_ps(capCentre, capHalf));
  const __m128 hi = _mm_max_ps(apex, _mm_add_ps(capCentre, capHalf));
  const __m128 half = _mm_set1_ps(0.5f);
  float centre[4], extent[4];
  _mm_storeu_ps(centre, _mm_mul_ps(_mm_add_ps(lo, hi), half));
  _mm_storeu_ps(extent, _mm_mul_ps(_mm_sub_ps(hi, lo), half));
  bounds.m_Center = Vector3f(centre[0], centre[1], centre[2]);
  bounds.m_Extent = Vector3f(extent[0], extent[1], extent[2]);
  float cap[4];
  _mm_storeu_ps(cap, capCentre);
  const Vector3f axisX(m[0], m[1], m[2]), axisY(m[4], m[5], m[6]), apexPoint(m[12], m[13], m[14]);
  const float capNearest = Dot(Vector3f(cap[0], cap[1], cap[2]), D) + d0 - (std::fabs(Dot(axisX, D)) + std::fabs(Dot(axisY, D))) * s;
  nearest = std::min(Dot(apexPoint, D) + d0, capNearest);
}

// What every light is tested against, copied out of the context once: the
// records written between tests could otherwise alias it, and every plane
// would be read again for every light. The six planes sit as two groups of
// four by component (the second group repeats planes 4 and 5), so one light
// meets four planes per operation.
struct CullFrame
{
  __m128 planeA[2], planeB[2], planeC[2], planeD[2];
  Vector3f D;
  float d0;
  float farPlane;
  float shadowRange;
  bool shadowsPossible;

  void SetPlanes(const Plane planes[6])
  {
    static const int kGroups[2][4] = {{0, 1, 2, 3}, {4, 5, 4, 5}};
    for (int g = 0; g < 2; ++g)
    {
      const Plane* p[4] = {&planes[kGroups[g][0]], &planes[kGroups[g][1]], &planes[kGroups[g][2]], &planes[kGroups[g][3]]};
      planeA[g] = _mm_setr_ps(p[0]->a, p[1]->a, p[2]->a, p[3]->a);
      planeB[g] = _mm_setr_ps(p[0]->b, p[1]->b, p[2]->b, p[3]->b);
      planeC[g] = _mm_setr_ps(p[0]->c, p[1]->c, p[2]->c, p[3]->c);
      planeD[g] = _mm_setr_ps(p[0]->d, p[1]->d, p[2]->d, p[3]->d);
    }
  }
};

// The sphere is not wholly behind any plane: the answer of
// IntersectSpherePlanes, each distance summed in the same order, without an
// early exit (whether a light is in view is unpredictable, and a
// mispredicted branch costs more than the planes left).
inline bool SphereInsidePlanes(const CullFrame& frame, const Vector3f& centre, float radius)
{
  const __m128 x = _mm_set1_ps(centre.x), y = _mm_set1_ps(centre.y), z = _mm_set1_ps(centre.z);
  __m128 distance[2];
  for (int g = 0; g < 2; ++g)
    distance[g] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(frame.planeA[g], x), _mm_mul_ps(frame.planeB[g], y)),
                                        _mm_mul_ps(frame.planeC[g], z)),
                             frame.planeD[g]);
  __m128 nearest = _mm_min_ps(distance[0], distance[1]);
  nearest = _mm_min_ps(nearest, _mm_movehl_ps(nearest, nearest));
  nearest = _mm_min_ss(nearest, _mm_shuffle_ps(nearest, nearest, 1));
  return _mm_cvtss_f32(nearest) + radius >= 0.0f;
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
  bool isVisible = SphereInsidePlanes(frame, L, r);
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
  frame.SetPlanes(context.cameraCullPlanes);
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
  return ObjectLightImportance(Vector3f::zero, light);
}

float LightManager::ObjectLightImportance(const Vector3f& point, const Light& light)
{
  const ColorRGBAf& color = light.GetColor();
  const float brightness = (0.3f * color.r + 0.59f * color.g + 0.11f * color.b) * light.GetIntensity();
  float importance;
  if (light.GetType() == kLightDirectional)
    importance = light.GetShadows() != kShadowsNone ? brightness * kShadowImportanceFactor : brightness;
  else
    importance = brightness * light.ApproximateAttenuation(SqrMagnitude(point - light.GetWorldPosition()));
  // Colours and poses come from data: a NaN would win the main-light ranking
  // and break the order the per-object sort needs.
  return std::isnan(importance) ? 0.0f : importance;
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
  if (CullingJob().owner != nullptr && CullingJob().owner != this)
    CullingJob().owner->WaitForLightCulling();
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
  CullingJob().context = context;
  CullingJob().inputs = m_CullInputs.data();
  CullingJob().inputCount = m_CullInputs.size();
  CullingJob().owner = this;
  CullingJob().scheduler = scheduler;
  CullingJob().group = group;
  scheduler->SubmitJob(group, &RunLightCullingJob, &CullingJob());
}

void LightManager::WaitForLightCulling()
{
  if (!m_CullStarted || m_CullDone)
    return;
  CullingJob().scheduler->WaitForGroup(CullingJob().group);
  m_ActiveLights.swap(CullingJob().output);
  CullingJob().owner = nullptr;
  CullingJob().scheduler = nullptr;
  CullingJob().group = -1;
  m_CullDone = true;
}

void LightManager::ClearLightCulling()
{
  WaitForLightCulling();
  m_CullOnJob = false;
  // Another manager's job may be writing the shared array.
  if (CullingJob().owner == nullptr)
    CullingJob().output.clear_dealloc();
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
