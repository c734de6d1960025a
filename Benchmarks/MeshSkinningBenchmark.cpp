// CPU skinning of 2,000 and 20,000 vertices (position, normal, texture set
// 0 and tangent: 48 bytes each) by 1, 2 and 4 bones out of 32, through the
// portable and the SSE2 path. The peers: the same loop written with Eigen
// (blend the bone matrices, transform, normalise, copy the rest), and glibc
// memcpy moving the bytes a job reads and writes (vertices and influences),
// the floor any skinning loop stands on.
#include <benchmark/benchmark.h>
#include <eigen3/Eigen/Dense>
#include <cstring>
#include <random>
#include <vector>
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Tests/Support/SkinJobBuilder.h"

namespace
{
// Times the deformation of one block of interleaved vertices by several skinning loops that all
// read the same kind of input. Every benchmark run builds its own Fixture from the two arguments,
// vertex count and bones per vertex, before its timed loop starts. The random seed is fixed, so
// equal arguments give equal vertices, influences and poses to each loop. The loops read the
// source and overwrite the output, which leaves every iteration with the same work.
constexpr int32_t kBones = 32;
constexpr int32_t kStride = 48;
// BM_Eigen_Skinning repeats these offsets as float indices: 12, 24 and 32 bytes are floats 3, 6
// and 8. Changing the layout means changing that loop as well.
constexpr int32_t kNormalOffset = 12, kCopyOffset = 24, kCopySize = 8, kTangentOffset = 32;

struct Fixture
{
  // Declaration order matters, since out is sized from in and skinCopy from skin. The job is set
  // up over the raw storage of in, out and skin, so these must not be resized afterwards.
  std::vector<float> in, out;
  std::vector<uint8_t> skin, skinCopy;
  SkinMeshInfo info;

  Fixture(int32_t vertices, int32_t bonesPerVertex)
    : in(size_t(vertices) * kStride / sizeof(float)), out(in.size()),
      skin(size_t(vertices) * GetSkinInfluenceSize(bonesPerVertex)), skinCopy(skin.size())
  {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (float& f : in)
      f = unit(random);
    // Both ends are inclusive, hence kBones - 1; a vertex may draw the same bone twice.
    std::uniform_int_distribution<int32_t> bone(0, kBones - 1);
    for (int32_t v = 0; v < vertices; ++v)
    {
      uint8_t* at = skin.data() + size_t(v) * skin.size() / size_t(vertices);
      // The weights add up to 1 for four bones, and the override below keeps that true for two
      // (0.6 + 0.4). Three bones would add up to only 0.9.
      float weights[4] = {0.4f, 0.3f, 0.2f, 0.1f};
      if (bonesPerVertex == 2)
        weights[0] = 0.6f, weights[1] = 0.4f;
      // Weights come first and bone indices follow: with four bones the indices start at byte 16.
      // With a single bone no weight is stored and the index sits at byte 0.
      if (bonesPerVertex > 1)
      {
        std::memcpy(at, weights, size_t(bonesPerVertex) * sizeof(float));
        at += size_t(bonesPerVertex) * sizeof(float);
      }
      for (int32_t k = 0; k < bonesPerVertex; ++k)
      {
        const int32_t index = bone(random);
        std::memcpy(at + size_t(k) * sizeof(int32_t), &index, sizeof(index));
      }
    }
    const InterleavedSkinLayout layout{kStride, kNormalOffset, kCopyOffset, kCopySize, kTangentOffset, true, true};
    info = MakeInterleavedSkinJob(layout, bonesPerVertex, vertices, in.data(), out.data(), skin.data());
    // Has to come before the loop, which writes into cachedPose; the destructor releases it.
    info.AllocatePose(kBones);
    for (int32_t b = 0; b < kBones; ++b)
    {
      Matrix4x4f& m = info.cachedPose[b];
      m = Matrix4x4f::identity;
      // Diagonal entries stay at 0.8 or more while the other two in a row of the 3x3 part reach
      // 0.4 together at most, so neither a bone nor a weighted blend can flatten a nonzero normal
      // to zero.
      for (int32_t e = 0; e < 12; ++e)
        m.m_Data[e] += 0.2f * unit(random);
      for (int32_t e = 12; e < 15; ++e)
        m.m_Data[e] = 5 * unit(random);
    }
  }
  ~Fixture() { info.Release(); }
};

void Report(benchmark::State& state)
{
  // Items are vertices, whatever the bone count, so the rates show what each extra bone costs.
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

template <bool kSSE2>
void BM_DeformSkinnedMesh(benchmark::State& state)
{
  Fixture f(int32_t(state.range(0)), int32_t(state.range(1)));
  for (auto _ : state)
  {
    // Decided at compile time, so the timed loop holds no branch between the two paths.
    if constexpr (kSSE2)
      DeformSkinnedMeshSSE2(f.info);
    else
      DeformSkinnedMeshPortable(f.info);
    benchmark::ClobberMemory();
  }
  Report(state);
}

void BM_Eigen_Skinning(benchmark::State& state)
{
  Fixture f(int32_t(state.range(0)), int32_t(state.range(1)));
  const int32_t bonesPerVertex = f.info.bonesPerVertex;
  const size_t influenceSize = f.skin.size() / size_t(f.info.vertexCount);
  const int32_t floatsPerVertex = kStride / int32_t(sizeof(float));
  for (auto _ : state)
  {
    for (int32_t v = 0; v < f.info.vertexCount; ++v)
    {
      const uint8_t* influence = f.skin.data() + size_t(v) * influenceSize;
      // The default weight of 1 serves the single-bone case, where the influence holds no weight
      // to read.
      float weights[4] = {1, 0, 0, 0};
      int32_t bones[4] = {};
      if (bonesPerVertex > 1)
        std::memcpy(weights, influence, size_t(bonesPerVertex) * sizeof(float));
      std::memcpy(bones, influence + (bonesPerVertex > 1 ? size_t(bonesPerVertex) * sizeof(float) : 0),
                  size_t(bonesPerVertex) * sizeof(int32_t));
      // Blending the matrices first means each vertex is transformed once, not once per bone.
      Eigen::Matrix4f blended = weights[0] * Eigen::Map<const Eigen::Matrix4f>(f.info.cachedPose[bones[0]].m_Data);
      for (int32_t k = 1; k < bonesPerVertex; ++k)
        blended += weights[k] * Eigen::Map<const Eigen::Matrix4f>(f.info.cachedPose[bones[k]].m_Data);
      const float* in = f.in.data() + size_t(v) * floatsPerVertex;
      float* out = f.out.data() + size_t(v) * floatsPerVertex;
      const Eigen::Matrix3f linear = blended.topLeftCorner<3, 3>();
      using Vector = Eigen::Map<Eigen::Vector3f>;
      using ConstVector = Eigen::Map<const Eigen::Vector3f>;
      // These are views onto the output floats, so assigning to them writes straight into f.out.
      Vector position(out), normal(out + 3), tangent(out + 8);
      position = linear * ConstVector(in) + blended.block<3, 1>(0, 3);
      normal = (linear * ConstVector(in + 3)).normalized();
      std::memcpy(out + 6, in + 6, kCopySize);
      tangent = (linear * ConstVector(in + 8)).normalized();
      // The fourth tangent float is carried over unchanged; the bones turn only the first three.
      out[11] = in[11];
    }
    benchmark::ClobberMemory();
  }
  Report(state);
}

void BM_Memcpy_SkinningBytes(benchmark::State& state)
{
  Fixture f(int32_t(state.range(0)), int32_t(state.range(1)));
  for (auto _ : state)
  {
    std::memcpy(f.out.data(), f.in.data(), f.in.size() * sizeof(float));
    std::memcpy(f.skinCopy.data(), f.skin.data(), f.skin.size());
    benchmark::ClobberMemory();
  }
  Report(state);
}

void SkinningArguments(benchmark::internal::Benchmark* b)
{
  // The order must match state.range(0) and state.range(1), which the benchmarks read as vertices
  // and bones. Two sizes by three bone counts make six runs per benchmark.
  b->ArgNames({"vertices", "bones"});
  for (int64_t vertices : {2000, 20000})
    for (int64_t bones : {1, 2, 4})
      b->Args({vertices, bones});
}
}

BENCHMARK_TEMPLATE(BM_DeformSkinnedMesh, false)->Name("BM_DeformSkinnedMesh_Portable")->Apply(SkinningArguments);
BENCHMARK_TEMPLATE(BM_DeformSkinnedMesh, true)->Name("BM_DeformSkinnedMesh_SSE2")->Apply(SkinningArguments);
BENCHMARK(BM_Eigen_Skinning)->Apply(SkinningArguments);
BENCHMARK(BM_Memcpy_SkinningBytes)->Apply(SkinningArguments);
