// One camera's scene culling at 10^4 and 10^5 renderers, beside Bullet's
// bounding-volume tree answering the same question (btDbvt::collideKDOP over
// the same boxes and the same six planes). The boxes are scattered over a
// 2000 × 200 × 2000 field around a camera with a 60° view and a far plane at
// 1000, so about a sixth of them are visible. Both sides hand every visible
// box to a callback that appends it to a list; the scene also applies the
// layer mask and the camera's far distance per layer. The tree is built once,
// outside the timing, as a static scene would keep it.
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>
#include "Benchmarks/CullingBenchmarkSupport.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Scene.h"
#include "Tests/Support/TestObjectClasses.h"

namespace
{
// A camera at the origin looking along +z, as Camera::CalculateCullingParameters fills it.
CullingParameters CameraParameters()
{
  CullingParameters parameters;
  parameters.worldToClipMatrix = BenchmarkCameraWorldToClip();
  ExtractProjectionPlanes(parameters.worldToClipMatrix, parameters.cullingPlanes);
  parameters.cullingPlaneCount = 6;
  parameters.cullingMask = ~0u;
  parameters.layerCull = kLayerCullPlanar;
  for (float& distance : parameters.layerFarCullDistances)
    distance = 1000.0f;
  return parameters;
}

bool CollectIndex(void* userData, const SceneNode& node, const AABB&)
{
  static_cast<std::vector<const BaseRenderer*>*>(userData)->push_back(node.renderer);
  return true;
}

void SceneCollectVisibleNodes(benchmark::State& state)
{
  BenchmarkBoxScene boxes(state.range(0));
  CullingParameters parameters = CameraParameters();
  std::vector<const BaseRenderer*> visible;
  visible.reserve(boxes.GetRendererCount());
  for (auto _ : state)
  {
    visible.clear();
    boxes.GetScene().CollectVisibleNodes(parameters, &CollectIndex, &visible, nullptr);
    benchmark::DoNotOptimize(visible.data());
  }
  state.counters["visible"] = double(visible.size());
  state.counters["nodes/s"] =
      benchmark::Counter(double(state.iterations()) * double(boxes.GetRendererCount()), benchmark::Counter::kIsRate);
}
BENCHMARK(SceneCollectVisibleNodes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BulletDbvtCollideKDOP(benchmark::State& state)
{
  const std::vector<AABB> boxes = BenchmarkScatteredBoxes(state.range(0));
  btDbvt tree;
  BuildBenchmarkDbvt(boxes, tree);
  TimeDbvtCollideKDOP(state, tree, CameraParameters().cullingPlanes, boxes.size(), "nodes/s");
}
BENCHMARK(BulletDbvtCollideKDOP)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
}
