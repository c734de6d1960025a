// Building the vertex buffer of a 60,000-vertex mesh (the description the
// device is handed, then the interleaved bytes it uploads) beside
// meshoptimizer's meshopt_remapVertexBuffer with an identity remap: the same
// vertices copied into a new buffer, one vertex at a time. Position, normal
// and texture set 0 (32 bytes a vertex), all asked for, so the two produce
// the same bytes; and position with texture set 0 only, which must leave the
// normal out of every vertex.
#include <benchmark/benchmark.h>

#include <meshoptimizer.h>
#include <numeric>
#include <vector>
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"

namespace
{
constexpr uint32_t kVertices = 60000;
constexpr uint32_t kPositionNormalUV = 1 | 2 | 8;

struct FilledMesh
{
  FilledMesh()
  {
    InitVertexStreamLayouts();
    mesh.ResizeVertices(kVertices, kPositionNormalUV);
    uint8_t* bytes = mesh.GetVertexData().GetDataPtr();
    for (uint32_t i = 0; i < mesh.GetVertexData().GetDataSize(); ++i)
      bytes[i] = uint8_t(i * 31);
  }
  Mesh mesh{kMemDefault, kCreateObjectDefault};
};

void BM_MeshVertexBufferData(benchmark::State& state)
{
  static FilledMesh filled;
  const uint32_t channels = uint32_t(state.range(0));
  std::vector<uint8_t> destination(size_t(kVertices) * GetVertexStrideForChannelMask(channels));
  for (auto _ : state)
  {
    VertexBufferData data;
    uint32_t missing = 0;
    filled.mesh.GetVertexBufferData(data, channels, missing);
    CopyVertexDataInterleaved(data, destination.data());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(destination.size()));
}

void BM_MeshoptRemapIdentity(benchmark::State& state)
{
  static FilledMesh filled;
  const size_t stride = filled.mesh.GetVertexData().GetVertexSize();
  std::vector<unsigned int> remap(kVertices);
  std::iota(remap.begin(), remap.end(), 0u);
  std::vector<uint8_t> destination(size_t(kVertices) * stride);
  for (auto _ : state)
  {
    meshopt_remapVertexBuffer(destination.data(), filled.mesh.GetVertexData().GetDataPtr(), kVertices, stride,
                              remap.data());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(destination.size()));
}
}

BENCHMARK(BM_MeshVertexBufferData)->Arg(kPositionNormalUV)->Arg(1 | 8);
BENCHMARK(BM_MeshoptRemapIdentity);
