// Strips to lists and vertex welding, the engine's against meshoptimizer's
// (meshopt_unstripify; meshopt_generateVertexRemap with the two remaps), on
// a grid of strips joined by degenerate windows and on a field of cubes
// stored with four vertices per face. Lists to strips: the mesh code's strip
// builder through Stripify against meshopt_stripify (degenerate joins, no
// restart index), on a grid list in row order and shuffled; the "indices"
// counter is the length of the strip each makes.
#include <benchmark/benchmark.h>

#include <meshoptimizer.h>
#include <algorithm>
#include <array>
#include <random>
#include <vector>
#include "Runtime/Filters/Mesh/TriStrip/TriangleStripper.h"
#include "Runtime/Geometry/TriangleStrips.h"
#include "Runtime/Geometry/VertexWelding.h"

namespace
{
// One strip over a rows x columns grid: each row is a strip, rows are joined
// by repeating the last index of one and the first of the next.
std::vector<uint16_t> GridStrip(int rows, int columns)
{
  std::vector<uint16_t> strip;
  for (int r = 0; r < rows; ++r)
  {
    if (r != 0)
    {
      strip.push_back(strip.back());
      strip.push_back(uint16_t(r * (columns + 1)));
    }
    for (int c = 0; c <= columns; ++c)
    {
      strip.push_back(uint16_t(r * (columns + 1) + c));
      strip.push_back(uint16_t((r + 1) * (columns + 1) + c));
    }
  }
  return strip;
}

void BM_Destripify(benchmark::State& state)
{
  const std::vector<uint16_t> strip = GridStrip(200, 200);
  std::vector<uint16_t> list(3 * size_t(CountTrianglesInStrip(strip.data(), int32_t(strip.size()))));
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(Destripify(strip.data(), int32_t(strip.size()), list.data()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(strip.size()));
}
BENCHMARK(BM_Destripify);

void BM_MeshoptUnstripify(benchmark::State& state)
{
  const std::vector<uint16_t> strip16 = GridStrip(200, 200);
  const std::vector<unsigned int> strip(strip16.begin(), strip16.end());
  std::vector<unsigned int> list(meshopt_unstripifyBound(strip.size()));
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(meshopt_unstripify(list.data(), strip.data(), strip.size(), ~0u));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(strip.size()));
}
BENCHMARK(BM_MeshoptUnstripify);

// 2700 unit cubes on a grid, 24 vertices each (64800 vertices, 8 distinct per cube).
void FaceCubes(std::vector<Vector3f>& vertices, std::vector<uint16_t>& indices)
{
  const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  for (int cube = 0; cube < 2700; ++cube)
  {
    const Vector3f origin(float(cube % 30) * 2.0f, float((cube / 30) % 30) * 2.0f, float(cube / 900) * 2.0f);
    for (const auto& face : faces)
    {
      const uint16_t base = uint16_t(vertices.size());
      for (int corner : face)
        vertices.push_back(origin + Vector3f(float(corner & 1), float((corner >> 1) & 1), float((corner >> 2) & 1)));
      for (uint16_t i : {0, 1, 2, 0, 2, 3})
        indices.push_back(uint16_t(base + i));
    }
  }
}

void BM_WeldVertexPositions(benchmark::State& state)
{
  std::vector<Vector3f> sourceVertices;
  std::vector<uint16_t> sourceIndices;
  FaceCubes(sourceVertices, sourceIndices);
  dynamic_array<Vector3f> vertices;
  dynamic_array<uint16_t> indices, remap;
  for (auto _ : state)
  {
    state.PauseTiming();
    vertices.assign(sourceVertices.data(), sourceVertices.data() + sourceVertices.size());
    indices.assign(sourceIndices.data(), sourceIndices.data() + sourceIndices.size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(WeldVertexPositions(vertices, indices, remap));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(sourceVertices.size()));
}
BENCHMARK(BM_WeldVertexPositions);

void BM_MeshoptWeld(benchmark::State& state)
{
  std::vector<Vector3f> sourceVertices;
  std::vector<uint16_t> sourceIndices16;
  FaceCubes(sourceVertices, sourceIndices16);
  const std::vector<unsigned int> sourceIndices(sourceIndices16.begin(), sourceIndices16.end());
  std::vector<unsigned int> remap(sourceVertices.size()), indices(sourceIndices.size());
  std::vector<Vector3f> vertices(sourceVertices.size());
  for (auto _ : state)
  {
    const size_t kept = meshopt_generateVertexRemap(remap.data(), sourceIndices.data(), sourceIndices.size(),
                                                    sourceVertices.data(), sourceVertices.size(), sizeof(Vector3f));
    meshopt_remapVertexBuffer(vertices.data(), sourceVertices.data(), sourceVertices.size(), sizeof(Vector3f),
                              remap.data());
    meshopt_remapIndexBuffer(indices.data(), sourceIndices.data(), sourceIndices.size(), remap.data());
    benchmark::DoNotOptimize(kept);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(sourceVertices.size()));
}
BENCHMARK(BM_MeshoptWeld);

// A rows x columns grid as a triangle list (two triangles per quad), in row
// order or with the triangles shuffled.
std::vector<uint16_t> GridList(int rows, int columns, bool shuffled)
{
  std::vector<std::array<uint16_t, 3>> triangles;
  for (int r = 0; r < rows; ++r)
  {
    for (int c = 0; c < columns; ++c)
    {
      const uint16_t a = uint16_t(r * (columns + 1) + c), b = uint16_t(a + 1), d = uint16_t(a + columns + 1),
                     e = uint16_t(d + 1);
      triangles.push_back({a, b, d});
      triangles.push_back({d, b, e});
    }
  }
  if (shuffled)
    std::shuffle(triangles.begin(), triangles.end(), std::mt19937(11));
  std::vector<uint16_t> list;
  for (const auto& t : triangles)
    list.insert(list.end(), t.begin(), t.end());
  return list;
}

constexpr int kStripGridSize = 200;

void BM_StripBuilder(benchmark::State& state)
{
  const std::vector<uint16_t> list = GridList(kStripGridSize, kStripGridSize, state.range(0) != 0);
  dynamic_array<uint32_t> strip;
  TriStrip::TriangleStripBuilder builder;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(Stripify(list.data(), int32_t(list.size()), strip, builder));
    benchmark::ClobberMemory();
  }
  state.counters["indices"] = double(strip.size());
  state.SetItemsProcessed(state.iterations() * int64_t(list.size() / 3));
}
BENCHMARK(BM_StripBuilder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MeshoptStripify(benchmark::State& state)
{
  const std::vector<uint16_t> list = GridList(kStripGridSize, kStripGridSize, state.range(0) != 0);
  const size_t vertexCount = size_t(kStripGridSize + 1) * (kStripGridSize + 1);
  std::vector<uint16_t> strip(meshopt_stripifyBound(list.size()));
  size_t length = 0;
  for (auto _ : state)
  {
    length = meshopt_stripify(strip.data(), list.data(), list.size(), vertexCount, uint16_t(0));
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  state.counters["indices"] = double(length);
  state.SetItemsProcessed(state.iterations() * int64_t(list.size() / 3));
}
BENCHMARK(BM_MeshoptStripify)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}
