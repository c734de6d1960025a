// The halo strip of a full level: 3,120 halos (the cap) in front of a
// camera, each turned into its 21 strip vertices (camera-space position,
// depth-faded colour, texture coordinate) as the halo manager fills its
// chunk. The peer is glibc memcpy of the same 65,520 vertices (1.5 MiB)
// from a strip filled beforehand: the bare cost of moving the bytes the
// fill writes, with no per-halo work. Single thread, the engine's default
// heap for both, every byte timed.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
#include "Runtime/Camera/HaloManager.h"

namespace
{
std::vector<HaloEntry> LevelOfHalos()
{
  std::vector<HaloEntry> halos(kMaxDrawnHalos);
  for (int32_t i = 0; i < kMaxDrawnHalos; ++i)
  {
    HaloEntry& halo = halos[size_t(i)];
    // A grid of halos in front of the camera, some close enough to fade.
    halo.position = Vector3f(float(i % 60) - 30.0f, float(i / 60) - 26.0f, 2.0f + float(i % 17));
    halo.color = ColorRGBA32(uint8_t(i), uint8_t(i * 3), uint8_t(i * 7), 255);
    halo.size = 0.5f + float(i % 5) * 0.25f;
    halo.handle = i + 1;
    halo.layerMask = 1;
  }
  return halos;
}

// Looking down -z from the origin, as the camera's world-to-camera matrix
// has it for a camera at rest.
Matrix4x4f WorldToCamera()
{
  Matrix4x4f m = Matrix4x4f::identity;
  m.Get(2, 2) = -1.0f;
  return m;
}

constexpr size_t kStripVertices = size_t(kMaxDrawnHalos) * size_t(kHaloVertexCount);

void BM_FillHaloStrip(benchmark::State& state)
{
  const std::vector<HaloEntry> halos = LevelOfHalos();
  const Matrix4x4f worldToCamera = WorldToCamera();
  std::vector<HaloVertex> strip(kStripVertices);
  for (auto _ : state)
  {
    const int32_t emitted = FillHaloVertices(halos.data(), kMaxDrawnHalos, worldToCamera, ~0u, false, strip.data());
    benchmark::DoNotOptimize(emitted);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kStripVertices * sizeof(HaloVertex)));
}
BENCHMARK(BM_FillHaloStrip);

void BM_MemcpyHaloStrip(benchmark::State& state)
{
  const std::vector<HaloEntry> halos = LevelOfHalos();
  std::vector<HaloVertex> filled(kStripVertices);
  FillHaloVertices(halos.data(), kMaxDrawnHalos, WorldToCamera(), ~0u, false, filled.data());
  std::vector<HaloVertex> strip(kStripVertices);
  for (auto _ : state)
  {
    std::memcpy(strip.data(), filled.data(), kStripVertices * sizeof(HaloVertex));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kStripVertices * sizeof(HaloVertex)));
}
BENCHMARK(BM_MemcpyHaloStrip);
}
