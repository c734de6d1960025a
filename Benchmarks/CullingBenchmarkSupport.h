#pragma once
// What the culling benchmarks share: their camera, their field of boxes and
// the renderer standing for each box, and their peer, Bullet's
// bounding-volume tree asked for every leaf inside six planes
// (btDbvt::collideKDOP), each leaf handed to a callback that appends it to a
// list.
#include <benchmark/benchmark.h>
#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <memory>
#include <random>
#include <vector>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Tests/Support/TestObjectClasses.h"

// A renderer that is only its world box, on layer 0 with one material.
class BenchmarkBoxRenderer : public BaseRenderer
{
public:
  explicit BenchmarkBoxRenderer(const AABB& bounds) : BaseRenderer(0) { m_TransformInfo.worldAABB = bounds; }
  void Render(int32_t, const ChannelAssigns&) override {}
  void UpdateTransformInfo() override {}
  int32_t GetLayer() const override { return 0; }
  int32_t GetMaterialCount() const override { return 1; }
  int32_t GetMaterial(int32_t) const override { return 0; }
};

// count boxes of 0.5 to 4 units a side scattered over a 2000 × 200 × 2000
// field around the origin, the same for every run.
inline std::vector<AABB> BenchmarkScatteredBoxes(int64_t count)
{
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> ground(-1000.0f, 1000.0f);
  std::uniform_real_distribution<float> height(-100.0f, 100.0f);
  std::uniform_real_distribution<float> size(0.5f, 4.0f);
  std::vector<AABB> boxes;
  for (int64_t i = 0; i < count; ++i)
    boxes.emplace_back(Vector3f(ground(rng), height(rng), ground(rng)), Vector3f(size(rng), size(rng), size(rng)));
  return boxes;
}

// The scene manager in its slot, holding one box renderer for each of count
// scattered boxes; all of it goes with the object.
class BenchmarkBoxScene
{
public:
  explicit BenchmarkBoxScene(int64_t count) : m_Scene(CreateTestObject<Scene>())
  {
    SetManagerInSlot(kSceneSlot, m_Scene);
    for (const AABB& box : BenchmarkScatteredBoxes(count))
    {
      m_Renderers.push_back(std::make_unique<BenchmarkBoxRenderer>(box));
      m_Scene->AddRenderer(*m_Renderers.back());
    }
  }
  ~BenchmarkBoxScene()
  {
    m_Renderers.clear();
    SetManagerInSlot(kSceneSlot, nullptr);
    DeleteObject(m_Scene);
  }
  BenchmarkBoxScene(const BenchmarkBoxScene&) = delete;
  BenchmarkBoxScene& operator=(const BenchmarkBoxScene&) = delete;

  Scene& GetScene() { return *m_Scene; }
  size_t GetRendererCount() const { return m_Renderers.size(); }

private:
  ScratchClassRegistry<Scene> m_Classes;
  Scene* m_Scene;
  std::vector<std::unique_ptr<BenchmarkBoxRenderer>> m_Renderers;
};

// The peer's tree over the boxes, a leaf each (its data is the index + 1),
// optimised top-down once, as a static scene would be.
inline void BuildBenchmarkDbvt(const std::vector<AABB>& boxes, btDbvt& tree)
{
  for (size_t i = 0; i < boxes.size(); ++i)
  {
    const Vector3f lo = boxes[i].GetMin();
    const Vector3f hi = boxes[i].GetMax();
    tree.insert(btDbvtVolume::FromMM(btVector3(lo.x, lo.y, lo.z), btVector3(hi.x, hi.y, hi.z)),
                reinterpret_cast<void*>(uintptr_t(i + 1)));
  }
  tree.optimizeTopDown();
}

// A camera at the origin looking along +z: 60° view, 16:9, near 0.3, far 1000.
inline constexpr float kBenchmarkCameraFar = 1000.0f;
inline Matrix4x4f BenchmarkCameraWorldToClip()
{
  Matrix4x4f projection;
  projection.SetPerspective(60.0f, 16.0f / 9.0f, 0.3f, kBenchmarkCameraFar);
  Matrix4x4f worldToCamera;
  worldToCamera.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
  Matrix4x4f worldToClip;
  MultiplyMatrices4x4(projection, worldToCamera, worldToClip);
  return worldToClip;
}

// Times the query over a built tree of leafCount leaves inside planeCount
// planes (at most ten); the counters give the leaves found and the leaves
// culled per second (under rateName).
inline void TimeDbvtCollideKDOP(benchmark::State& state, const btDbvt& tree, const Plane* planes, size_t leafCount,
                                const char* rateName, int planeCount = 6)
{
  struct CollectLeaves : btDbvt::ICollide
  {
    std::vector<void*>* visible = nullptr;
    void Process(const btDbvtNode* leaf) override { visible->push_back(leaf->data); }
  };
  btVector3 normals[10];
  btScalar offsets[10];
  for (int i = 0; i < planeCount; ++i)
  {
    normals[i] = btVector3(planes[i].a, planes[i].b, planes[i].c);
    offsets[i] = planes[i].d;
  }
  std::vector<void*> visible;
  visible.reserve(leafCount);
  CollectLeaves policy;
  policy.visible = &visible;
  for (auto _ : state)
  {
    visible.clear();
    btDbvt::collideKDOP(tree.m_root, normals, offsets, planeCount, policy);
    benchmark::DoNotOptimize(visible.data());
  }
  state.counters["visible"] = double(visible.size());
  state.counters[rateName] = benchmark::Counter(double(state.iterations()) * double(leafCount), benchmark::Counter::kIsRate);
}
