// Dynamic batching's vertex transform over 1,000,000 interleaved vertices of
// position, normal, texture set 0 and tangent (48 bytes each), through the
// device's TransformBatchVertices: with the mesh code's strided transform
// installed (what the player runs) and with the device's own loop alone.
// The peer is Eigen doing the same batched affine transform over the same
// interleaved arrays: positions by the affine map, normals and tangent xyz
// by its linear part, texture coordinates and tangent w copied.
#include <benchmark/benchmark.h>
#include <eigen3/Eigen/Dense>
#include <cstring>
#include <vector>
#include "Runtime/Filters/Mesh/MeshBatchServices.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/GfxDevice/GfxDeviceBatching.h"

namespace
{
constexpr size_t kVertices = 1000000;
constexpr size_t kFloatsPerVertex = 12;  // position 3, normal 3, uv 2, tangent 4
// The kit's calls take this stride in bytes, 12 * 4 = 48, while the Eigen maps below count in
// floats and use kFloatsPerVertex.
constexpr size_t kStride = kFloatsPerVertex * sizeof(float);
// Offsets in floats from the start of a vertex: 0 + 3 = 3, 3 + 3 = 6, 6 + 2 = 8; the four tangent
// floats then end at 12, the vertex size.
constexpr size_t kNormal = 3, kUV = 6, kTangent = 8;

// Shared by all the benchmarks here: the constructor fills source and matrix once, and each run
// overwrites output.
struct Fixture
{
  std::vector<float> source;
  std::vector<float> output;
  Matrix4x4f matrix;

  Fixture() : source(kVertices * kFloatsPerVertex), output(kVertices * kFloatsPerVertex)
  {
    // Repeats a ramp from -4.98 to 4.98. The cast to int32_t comes before the subtraction because
    // i % 997 is unsigned, and 0 - 498 would wrap. Since 997 is not a multiple of 12, successive
    // vertices get different values.
    for (size_t i = 0; i < source.size(); ++i)
      source[i] = float(int32_t(i % 997) - 498) * 0.01f;
    // Column-major, so elements 12 to 14 are the translation. Vertex 0 is at (-4.98, -4.97,
    // -4.96), which gives x = 0.8 * -4.98 - 0.3 * -4.97 + 0.5 * -4.96 + 3.5 = -1.473.
    const float elements[16] = {0.8f, 0.2f, -0.5f, 0, -0.3f, 1.1f, 0.4f, 0, 0.5f, -0.1f, 0.9f, 0, 3.5f, -2.0f, 7.25f, 1};
    std::memcpy(matrix.m_Data, elements, sizeof(elements));
  }
  // Copies no vertices: the channel pointers lead into source, so they hold only while that vector
  // is neither resized nor destroyed.
  VertexBufferData Data()
  {
    VertexBufferData data;
    data.channel[kShaderChannelVertex] = source.data();
    data.channel[kShaderChannelNormal] = source.data() + kNormal;
    data.channel[kShaderChannelTexCoord0] = source.data() + kUV;
    data.channel[kShaderChannelTangent] = source.data() + kTangent;
    data.stride = int32_t(kStride);
    data.vertexCount = int32_t(kVertices);
    return data;
  }
};

Fixture& GetFixture()
{
  // Built on the first call, so a filtered run that skips these benchmarks does not pay for the
  // two 48 MB arrays.
  static Fixture fixture;
  return fixture;
}

void Report(benchmark::State& state)
{
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kVertices));
  // The factor 2 counts each vertex once as read and once as written, 96 MB an iteration.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kVertices * kStride * 2));
}

void RunTransformBatchVertices(benchmark::State& state, bool strided)
{
  Fixture& f = GetFixture();
  GfxDeviceMeshServices& services = GetGfxDeviceMeshServices();
  // services refers to the shared table, so the branch below changes it for later callers too.
  // This copy is put back after the loop, which keeps the result of other benchmarks independent
  // of the order they run in.
  const GfxDeviceMeshServices saved = services;
  if (strided)
    InstallMeshDeviceServices();
  else
    services = GfxDeviceMeshServices();
  const VertexBufferData data = f.Data();
  for (auto _ : state)
  {
    TransformBatchVertices(f.matrix, f.output.data(), data, 0, uint32_t(kVertices));
    benchmark::ClobberMemory();
  }
  services = saved;
  Report(state);
}

void BM_TransformBatchVertices_Strided(benchmark::State& state)
{
  RunTransformBatchVertices(state, true);
}
BENCHMARK(BM_TransformBatchVertices_Strided)->Unit(benchmark::kMillisecond);

void BM_TransformBatchVertices_PlainLoop(benchmark::State& state)
{
  RunTransformBatchVertices(state, false);
}
BENCHMARK(BM_TransformBatchVertices_PlainLoop)->Unit(benchmark::kMillisecond);

// The mesh code's transform called directly, as the device's strided entry does.
void BM_TransformVertices(benchmark::State& state)
{
  Fixture& f = GetFixture();
  const VertexBufferData data = f.Data();
  for (auto _ : state)
  {
    TransformVertices(data.channel, f.output.data(), f.matrix, uint32_t(kVertices), uint32_t(kStride));
    benchmark::ClobberMemory();
  }
  Report(state);
}
BENCHMARK(BM_TransformVertices)->Unit(benchmark::kMillisecond);

void BM_Eigen_AffineTransform(benchmark::State& state)
{
  using Stride = Eigen::OuterStride<>;
  Fixture& f = GetFixture();
  const Eigen::Index n = Eigen::Index(kVertices);
  // Counted in floats: column k of each map starts 12 * k floats after the map's first element, so
  // a column is one vertex.
  const Stride stride(kFloatsPerVertex);
  const float* in = f.source.data();
  float* out = f.output.data();
  Eigen::Map<const Eigen::Matrix<float, 3, Eigen::Dynamic>, 0, Stride> inPosition(in, 3, n, stride);
  Eigen::Map<const Eigen::Matrix<float, 3, Eigen::Dynamic>, 0, Stride> inNormal(in + kNormal, 3, n, stride);
  Eigen::Map<const Eigen::Matrix<float, 2, Eigen::Dynamic>, 0, Stride> inUV(in + kUV, 2, n, stride);
  Eigen::Map<const Eigen::Matrix<float, 4, Eigen::Dynamic>, 0, Stride> inTangent(in + kTangent, 4, n, stride);
  Eigen::Map<Eigen::Matrix<float, 3, Eigen::Dynamic>, 0, Stride> outPosition(out, 3, n, stride);
  Eigen::Map<Eigen::Matrix<float, 3, Eigen::Dynamic>, 0, Stride> outNormal(out + kNormal, 3, n, stride);
  Eigen::Map<Eigen::Matrix<float, 2, Eigen::Dynamic>, 0, Stride> outUV(out + kUV, 2, n, stride);
  Eigen::Map<Eigen::Matrix<float, 4, Eigen::Dynamic>, 0, Stride> outTangent(out + kTangent, 4, n, stride);
  const Eigen::Affine3f affine(Eigen::Map<const Eigen::Matrix4f>(f.matrix.m_Data));
  for (auto _ : state)
  {
    // noalias tells Eigen that source and destination do not overlap, which holds because they are
    // separate vectors.
    outPosition.noalias() = (affine.linear() * inPosition).colwise() + affine.translation();
    outNormal.noalias() = affine.linear() * inNormal;
    outUV = inUV;
    outTangent.topRows<3>().noalias() = affine.linear() * inTangent.topRows<3>();
    outTangent.row(3) = inTangent.row(3);
    benchmark::ClobberMemory();
  }
  Report(state);
}
BENCHMARK(BM_Eigen_AffineTransform)->Unit(benchmark::kMillisecond);
}
