#pragma once
// What the culling benchmarks share: their camera, and their peer, Bullet's
// bounding-volume tree asked for every leaf inside six planes
// (btDbvt::collideKDOP), each leaf handed to a callback that appends it to a
// list.
#include <benchmark/benchmark.h>
#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <vector>
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"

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

// Times the query over a built tree of leafCount leaves; the counters give
// the leaves found and the leaves culled per second (under rateName).
inline void TimeDbvtCollideKDOP(benchmark::State& state, const btDbvt& tree, const Plane planes[6], size_t leafCount,
                                const char* rateName)
{
  struct CollectLeaves : btDbvt::ICollide
  {
    std::vector<void*>* visible = nullptr;
    void Process(const btDbvtNode* leaf) override { visible->push_back(leaf->data); }
  };
  btVector3 normals[6];
  btScalar offsets[6];
  for (int i = 0; i < 6; ++i)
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
    btDbvt::collideKDOP(tree.m_root, normals, offsets, 6, policy);
    benchmark::DoNotOptimize(visible.data());
  }
  state.counters["visible"] = double(visible.size());
  state.counters[rateName] = benchmark::Counter(double(state.iterations()) * double(leafCount), benchmark::Counter::kIsRate);
}
