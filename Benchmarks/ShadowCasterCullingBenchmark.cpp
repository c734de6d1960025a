// One directional light's shadow-caster collection over 10^4 renderers,
// beside Bullet's bounding-volume tree answering the same question
// (btDbvt::collideKDOP over the same boxes and the same ten planes). The
// camera looks along +z (60° view, far 1000, shadow range 150); the light
// shines across and slightly back towards it, which leaves ten caster
// planes: four frustum planes facing away from it and six silhouette edges.
// The boxes are scattered over a 2000 × 200 × 2000 field. Both sides hand
// every box inside the planes to a callback that appends it to a list; the
// scene's callback also runs the per-renderer caster test (casting, layer,
// per-layer distance). The tree is built once, outside the timing, as a
// static scene would keep it.
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>
#include "Benchmarks/CullingBenchmarkSupport.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Tests/Support/TestObjectClasses.h"

namespace
{
constexpr float kCasterBenchShadowRange = 150.0f;

// The benchmark camera's context as a render loop fills it, cut at the range.
LightShadowContext CasterBenchContext()
{
  LightShadowContext context;
  context.worldToClip = BenchmarkCameraWorldToClip();
  InvertMatrix4x4Full(context.worldToClip, context.clipToWorld);
  context.viewDirection = Vector3f(0.0f, 0.0f, 1.0f);
  context.projectionNear = 0.3f;
  context.projectionFar = kBenchmarkCameraFar;
  context.shadowRange = kCasterBenchShadowRange;
  context.shadowRangeRatio = kCasterBenchShadowRange / kBenchmarkCameraFar;
  ExtractProjectionPlanes(context.worldToClip, context.shadowCullPlanes);
  context.shadowCullPlanes[ShadowCullContext::kNearPlane] = Plane(context.viewDirection, -context.projectionNear);
  context.shadowCullPlanes[ShadowCullContext::kFarPlane] = Plane(-context.viewDirection, kCasterBenchShadowRange);
  std::copy(context.shadowCullPlanes, context.shadowCullPlanes + 6, context.cameraCullPlanes);
  context.cameraCullPlanes[ShadowCullContext::kFarPlane].d = kBenchmarkCameraFar;
  return context;
}

int CasterBenchPlanes(const LightShadowContext& context, Plane planes[kMaxShadowCasterCullPlanes])
{
  const bool none[6] = {};
  return ShadowCasterCullingPlanes(context.shadowCullPlanes, context.clipToWorld, context.cameraPosition, 1.0f,
                                   context.shadowRangeRatio, kLightDirectional, NormalizeSafe(Vector3f(1.0f, 0.0f, -0.1f)),
                                   planes, none);
}

bool CollectCasterCandidate(void* userData, const SceneNode& node, const AABB& bounds)
{
  ShadowCasterCullData& data = *static_cast<ShadowCasterCullData*>(userData);
  if (!IsShadowCasterCandidate(data, node, bounds))
    return false;
  data.casters->push_back(ShadowCasterEntry{node.renderer, bounds, 0, 0, 1});
  return true;
}

void SceneCollectShadowCasters(benchmark::State& state)
{
  BenchmarkBoxScene boxes(state.range(0));
  const LightShadowContext context = CasterBenchContext();
  ShadowCasters casters(kMemShadow);
  casters.reserve(boxes.GetRendererCount());
  ShadowCasterCullData data;
  data.context = &context;
  data.casters = &casters;
  data.layerMask = ~0u;
  int planeCount = 0;
  for (auto _ : state)
  {
    casters.resize_uninitialized(0);
    CullingParameters parameters;
    planeCount = CasterBenchPlanes(context, parameters.cullingPlanes);
    parameters.cullingPlaneCount = planeCount;
    parameters.cullingMask = ~0u;
    boxes.GetScene().CollectVisibleNodes(parameters, &CollectCasterCandidate, &data, nullptr);
    benchmark::DoNotOptimize(casters.data());
  }
  state.counters["planes"] = double(planeCount);
  state.counters["visible"] = double(casters.size());
  state.counters["nodes/s"] =
      benchmark::Counter(double(state.iterations()) * double(boxes.GetRendererCount()), benchmark::Counter::kIsRate);
}
BENCHMARK(SceneCollectShadowCasters)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BulletDbvtCollideKDOPCasters(benchmark::State& state)
{
  const std::vector<AABB> boxes = BenchmarkScatteredBoxes(state.range(0));
  btDbvt tree;
  BuildBenchmarkDbvt(boxes, tree);
  Plane planes[kMaxShadowCasterCullPlanes];
  const int planeCount = CasterBenchPlanes(CasterBenchContext(), planes);
  TimeDbvtCollideKDOP(state, tree, planes, boxes.size(), "nodes/s", planeCount);
  state.counters["planes"] = double(planeCount);
}
BENCHMARK(BulletDbvtCollideKDOPCasters)->Arg(10000)->Unit(benchmark::kMicrosecond);
}
