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
  ScratchClassRegistry<Scene> classes;
  Scene* scene = CreateTestObject<Scene>();
  SetManagerInSlot(kSceneSlot, scene);
  std::vector<std::unique_ptr<BenchmarkBoxRenderer>> renderers;
  for (const AABB& box : BenchmarkScatteredBoxes(state.range(0)))
  {
    renderers.push_back(std::make_unique<BenchmarkBoxRenderer>(box));
    scene->AddRenderer(*renderers.back());
  }
  CullingParameters parameters = CameraParameters();
  std::vector<const BaseRenderer*> visible;
  visible.reserve(renderers.size());
  for (auto _ : state)
  {
    visible.clear();
    scene->CollectVisibleNodes(parameters, &CollectIndex, &visible, nullptr);
    benchmark::DoNotOptimize(visible.data());
  }
  state.counters["visible"] = double(visible.size());
  state.counters["nodes/s"] = benchmark::Counter(double(state.iterations()) * double(renderers.size()), benchmark::Counter::kIsRate);
  renderers.clear();
  SetManagerInSlot(kSceneSlot, nullptr);
  DeleteObject(scene);
}
BENCHMARK(SceneCollectVisibleNodes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BulletDbvtCollideKDOP(benchmark::State& state)
{
  const std::vector<AABB> boxes = BenchmarkScatteredBoxes(state.range(0));
  btDbvt tree;
  for (size_t i = 0; i < boxes.size(); ++i)
  {
    const Vector3f lo = boxes[i].GetMin();
    const Vector3f hi = boxes[i].GetMax();
    tree.insert(btDbvtVolume::FromMM(btVector3(lo.x, lo.y, lo.z), btVector3(hi.x, hi.y, hi.z)),
                reinterpret_cast<void*>(uintptr_t(i + 1)));
  }
  tree.optimizeTopDown();
  TimeDbvtCollideKDOP(state, tree, CameraParameters().cullingPlanes, boxes.size(), "nodes/s");
}
BENCHMARK(BulletDbvtCollideKDOP)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
}
