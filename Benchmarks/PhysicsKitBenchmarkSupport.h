#pragma once
// What the physics kit's benchmarks hand the kit: an allocator over the
// system heap and an output stream that drops every message; and the scene
// they step.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Tests/Support/PhysicsKitScenes.h"

class MallocAllocator : public PhysicsAllocatorInterface
{
public:
  void* Allocate(size_t size, size_t alignment) override
  {
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  }
  void Free(void* memory) override { std::free(memory); }
};

class QuietOutput : public PhysicsOutputStreamInterface
{
public:
  void ReportError(int32_t, const char*, const char*, int32_t) override {}
  int32_t ReportAssertViolation(const char*, const char*, int32_t) override { return 0; }
  void Print(const char*) override {}
};

// A scene under earth's gravity of an SDK whose new bodies never sleep, so
// every step does the same work.
struct SleeplessKitScene
{
  SleeplessKitScene()
  {
    sdk = CreatePhysicsSDK(kPhysicsKitVersion, &allocator, &output, PhysicsSDKDesc{});
    sdk->SetParameter(kPhysicsDefaultSleepLinVelSquared, 0.0f);
    sdk->SetParameter(kPhysicsDefaultSleepAngVelSquared, 0.0f);
    scene = CreateSteppedScene(*sdk, PhysicsVec3{0, -9.81f, 0});
  }
  ~SleeplessKitScene() { ReleasePhysicsSDK(*sdk); }
  SleeplessKitScene(const SleeplessKitScene&) = delete;
  SleeplessKitScene& operator=(const SleeplessKitScene&) = delete;

  // One step of the time given per iteration, counting items per step.
  void Run(benchmark::State& state, float step, int64_t items)
  {
    for (auto _ : state)
    {
      scene->Simulate(step);
      scene->FetchResults(true);
    }
    state.SetItemsProcessed(state.iterations() * items);
  }

  MallocAllocator allocator;
  QuietOutput output;
  PhysicsSDK* sdk = nullptr;
  PhysicsScene* scene = nullptr;
};

// The side of the smallest square grid that holds n.
inline int32_t SquareGridSide(int32_t n)
{
  int32_t side = 1;
  while (side * side < n)
    ++side;
  return side;
}
