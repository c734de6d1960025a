// One camera's light culling over 1,000 point and spot lights, beside
// Bullet's bounding-volume tree answering the visibility part of the same
// question (btDbvt::collideKDOP over the lights' bounding boxes and the same
// six planes). The lights are scattered over a 2000 × 200 × 2000 field
// around a camera at the origin with a 60° view and a far plane at 1000, so
// about a sixth of them are in view. The culling writes a record for every
// light (visibility, shadows within 50 units, view depth, bounds; a spot's
// cone against the far plane); the tree hands each box in view to a
// callback that appends it to a list. The tree is built once, outside the
// timing, as if no light ever moved.
#include <benchmark/benchmark.h>
#include <cmath>
#include <random>
#include <vector>
#include "Benchmarks/CullingBenchmarkSupport.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Math/Quaternion.h"

namespace
{
constexpr int64_t kLightCount = 1000;

std::vector<LightCullInput> ScatteredLights()
{
  std::mt19937 rng(4321);
  std::uniform_real_distribution<float> ground(-1000.0f, 1000.0f);
  std::uniform_real_distribution<float> height(-100.0f, 100.0f);
  std::uniform_real_distribution<float> range(2.0f, 30.0f);
  std::uniform_real_distribution<float> turn(-3.14159f, 3.14159f);
  std::uniform_real_distribution<float> halfAngle(0.1f, 1.2f);
  std::vector<LightCullInput> lights;
  for (int64_t i = 0; i < kLightCount; ++i)
  {
    LightCullInput in{};
    in.light = reinterpret_cast<Light*>(uintptr_t(i + 1));
    in.localToWorld.SetTR(Vector3f(ground(rng), height(rng), ground(rng)),
                          EulerToQuaternion(Vector3f(turn(rng), turn(rng), 0.0f)));
    in.range = range(rng);
    const float half = halfAngle(rng);
    in.spotCotangent = std::cos(half) / std::sin(half);
    in.spotInverseCosine = 1.0f / std::cos(half);
    in.cookieSize = 10.0f;
    in.type = i % 2 == 0 ? kLightPoint : kLightSpot;
    in.lightmapping = kLightmappingRealtimeOnly;
    in.cullingMask = ~0u;
    lights.push_back(in);
  }
  return lights;
}

float CullRadius(const LightCullInput& in)
{
  return in.type == kLightSpot ? in.range * in.spotInverseCosine : in.range;
}

// A camera at the origin looking along +z with shadows to 50, as
// ShadowCullContext::Setup fills it.
ShadowCullContext CameraContext()
{
  ShadowCullContext context;
  context.worldToClip = BenchmarkCameraWorldToClip();
  ExtractProjectionPlanes(context.worldToClip, context.cameraCullPlanes);
  ExtractProjectionPlanes(context.worldToClip, context.shadowCullPlanes);
  context.shadowCullPlanes[ShadowCullContext::kFarPlane].d = 50.0f;
  context.projectionNear = 0.3f;
  context.projectionFar = kBenchmarkCameraFar;
  context.shadowRange = 50.0f;
  return context;
}

void LightManagerBuildActiveLights(benchmark::State& state)
{
  const std::vector<LightCullInput> lights = ScatteredLights();
  const ShadowCullContext context = CameraContext();
  dynamic_array<ActiveLight> records;
  for (auto _ : state)
  {
    BuildActiveLights(context, lights.data(), lights.size(), records);
    benchmark::DoNotOptimize(records.data());
  }
  int64_t visible = 0;
  for (const ActiveLight& record : records)
    visible += record.isVisible;
  state.counters["visible"] = double(visible);
  state.counters["lights/s"] = benchmark::Counter(double(state.iterations()) * double(lights.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(LightManagerBuildActiveLights)->Unit(benchmark::kMicrosecond);

void BulletDbvtCollideKDOPLights(benchmark::State& state)
{
  const std::vector<LightCullInput> lights = ScatteredLights();
  btDbvt tree;
  for (const LightCullInput& in : lights)
  {
    const Vector3f centre = in.localToWorld.GetPosition();
    const float r = CullRadius(in);
    tree.insert(btDbvtVolume::FromCR(btVector3(centre.x, centre.y, centre.z), r), in.light);
  }
  tree.optimizeTopDown();
  TimeDbvtCollideKDOP(state, tree, CameraContext().cameraCullPlanes, lights.size(), "lights/s");
}
BENCHMARK(BulletDbvtCollideKDOPLights)->Unit(benchmark::kMicrosecond);
}
