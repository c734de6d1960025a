// Combining 500 cube meshes (24 vertices each: position, normal, texture set
// 0; 36 list indices), each under its own rotation, scale and translation:
// CombineMeshes merged into one submesh with matrices, and CombineVertices
// (the vertex step of static batching) over the same set. Beside them the
// same vertex transform written with Eigen (affine positions, inverse
// transpose normals renormalised, texture coordinates copied into one
// interleaved buffer), and glibc memcpy of as many bytes as the combined
// vertex data holds, the floor of any combine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <eigen3/Eigen/Dense>
#include <memory>
#include <vector>
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshCombiner.h"
#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"

namespace
{
// Measures how fast many small copies of one mesh are baked into a single vertex buffer, setting
// two engine combiners against a handwritten transform and a plain copy. The first three
// benchmarks draw on one CubeSet, built on the first call to Cubes() and only read afterwards, so
// they work from identical matrices. Each benchmark prepares its inputs and output before its
// timed loop, and all report through SetBytes so that their throughput figures can be compared
// directly.
constexpr int kCubes = 500;
constexpr uint32_t kCubeVertices = 24;

struct CubeSet
{
  CubeSet()
  {
    // Runs before the cube is sized below. The benchmarks also call Cubes() before making their
    // output mesh, so the layouts exist by then too.
    InitVertexStreamLayouts();
    static const float kFaces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<Vector3f> positions, normals;
    std::vector<Vector2f> uv;
    std::vector<uint16_t> indices;
    for (int f = 0; f < 6; ++f)
    {
      const Vector3f n(kFaces[f][0], kFaces[f][1], kFaces[f][2]);
      const Vector3f u(n.y + n.z, n.z + n.x, n.x + n.y);
      const Vector3f v = Cross(n, u);
      // Taken before the four corners are pushed, so the faces start at 0, 4, 8 and so on to 20,
      // and the last index written is 20 + 3 = 23.
      const uint16_t base = uint16_t(positions.size());
      for (int c = 0; c < 4; ++c)
      {
        // Bit 0 of c picks the side along u and bit 1 the side along v: c = 2 gives su = -0.5 and
        // sv = 0.5, hence texture coordinate (0, 1).
        const float su = (c & 1) ? 0.5f : -0.5f, sv = (c & 2) ? 0.5f : -0.5f;
        positions.push_back(n * 0.5f + u * su + v * sv);
        normals.push_back(n);
        uv.push_back(Vector2f(su + 0.5f, sv + 0.5f));
      }
      for (uint16_t i : {0, 1, 2, 2, 1, 3})
        indices.push_back(uint16_t(base + i));
    }
    cube = std::make_unique<Mesh>(kMemDefault, kCreateObjectDefault);
    cube->SetName("Cube");
    // Three floats, three floats and two floats make the 32 bytes per vertex that SetBytes and
    // BM_MemcpyOutput count with; a channel added here must change both.
    cube->ResizeVertices(kCubeVertices, (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) |
                                          (1u << kShaderChannelTexCoord0));
    cube->SetVertices(positions.data(), int32_t(positions.size()));
    cube->SetNormals(normals.data(), int32_t(normals.size()));
    cube->SetUv(0, uv.data(), int32_t(uv.size()));
    cube->SetIndices(indices.data(), uint32_t(indices.size()), 0, kMeshIndices16Bit);

    for (int i = 0; i < kCubes; ++i)
    {
      const float angle = 0.01f * float(i);
      Matrix4x4f m = Matrix4x4f::identity;
      // A turn about Y with Y stretched twice as far as X and Z: i = 100 turns by 1 radian, with
      // scale 1.1 across and 2.2 up.
      const float c = std::cos(angle), s = std::sin(angle), scale = 1.0f + 0.001f * float(i);
      m.Get(0, 0) = c * scale;
      m.Get(0, 2) = s * scale;
      m.Get(1, 1) = scale * 2;
      m.Get(2, 0) = -s * scale;
      m.Get(2, 2) = c * scale;
      m.Get(0, 3) = float(i % 25) * 3;
      // The integer division is intended: i = 26 lands in column 1, row 1, at (3, 3, 5), and the
      // 500 cubes fill 25 columns by 20 rows.
      m.Get(1, 3) = float(i / 25) * 3;
      m.Get(2, 3) = float(i % 7);
      // Both lists get the same matrix for the same i and point at the one mesh that cube owns, so
      // cube has to live as long as they are used.
      combine.push_back(CombineInstance{cube.get(), 0, m});
      batch.push_back(MeshInstance{cube.get(), m, Vector4f(1, 1, 0, 0)});
    }
  }

  std::unique_ptr<Mesh> cube;
  std::vector<CombineInstance> combine;
  std::vector<MeshInstance> batch;
};

CubeSet& Cubes()
{
  static CubeSet set;
  return set;
}

void SetBytes(benchmark::State& state)
{
  // Comes to 500 * 24 * 32 = 384,000 bytes per iteration; the count is widened first so that long
  // runs do not overflow 32 bits.
  state.SetBytesProcessed(int64_t(state.iterations()) * kCubes * kCubeVertices * 32);
}

void BM_CombineMeshes(benchmark::State& state)
{
  CubeSet& set = Cubes();
  Mesh output(kMemDefault, kCreateObjectDefault);
  for (auto _ : state)
  {
    CombineMeshes(set.combine, output, true, true);
    benchmark::DoNotOptimize(output.GetVertexData().GetDataPtr());
  }
  SetBytes(state);
}
BENCHMARK(BM_CombineMeshes);

void BM_CombineVertices(benchmark::State& state)
{
  CubeSet& set = Cubes();
  Mesh output(kMemDefault, kCreateObjectDefault);
  for (auto _ : state)
  {
    CombineVertices(set.batch, "Combined Mesh", output);
    benchmark::DoNotOptimize(output.GetVertexData().GetDataPtr());
  }
  SetBytes(state);
}
BENCHMARK(BM_CombineVertices);

// The vertex step written with Eigen, into one interleaved buffer.
void BM_EigenTransform(benchmark::State& state)
{
  CubeSet& set = Cubes();
  struct Vertex
  {
    float position[3], normal[3], uv[2];
  };
  // The cube is unpacked into plain arrays before timing starts, so the loop measures the
  // transform and not the mesh accessors.
  std::vector<Vector3f> positions(kCubeVertices), normals(kCubeVertices);
  std::vector<Vector2f> uv(kCubeVertices);
  set.cube->GetVertices(positions.data());
  for (uint32_t v = 0; v < kCubeVertices; ++v)
    normals[v] = set.cube->GetNormalBegin()[v];
  set.cube->GetUv(0, uv.data());
  std::vector<Vertex> out(size_t(kCubes) * kCubeVertices);
  for (auto _ : state)
  {
    // Rewound once per iteration and never per instance, so vertex v of instance k lands at 24 * k
    // + v.
    Vertex* o = out.data();
    for (const MeshInstance& instance : set.batch)
    {
      // Reads the floats in place in Eigen's default column-major order, which relies on
      // Matrix4x4f storing its columns one after another.
      const Eigen::Map<const Eigen::Matrix4f> m(instance.transform.GetPtr());
      const Eigen::Affine3f affine(m);
      // Worked out once per instance, outside the vertex loop. The uneven scale means the plain
      // linear part would not keep a slanted normal perpendicular to its surface.
      const Eigen::Matrix3f normalMatrix = affine.linear().inverse().transpose();
      for (uint32_t v = 0; v < kCubeVertices; ++v, ++o)
      {
        const Eigen::Vector3f p = affine * Eigen::Map<const Eigen::Vector3f>(&positions[v].x);
        // The inverse scale changes lengths: at i = 0 the normal (0, 1, 0) becomes (0, 0.5, 0) and
        // has to be brought back to length 1.
        const Eigen::Vector3f n = (normalMatrix * Eigen::Map<const Eigen::Vector3f>(&normals[v].x)).normalized();
        Eigen::Map<Eigen::Vector3f>(o->position) = p;
        Eigen::Map<Eigen::Vector3f>(o->normal) = n;
        o->uv[0] = uv[v].x;
        o->uv[1] = uv[v].y;
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_EigenTransform);

// Copying the combined vertex bytes: the least any combine does.
void BM_MemcpyOutput(benchmark::State& state)
{
  const size_t bytes = size_t(kCubes) * kCubeVertices * 32;
  // Both buffers are written when constructed, so their memory has been touched before the first
  // timed copy.
  std::vector<uint8_t> source(bytes, 7), destination(bytes);
  for (auto _ : state)
  {
    memcpy(destination.data(), source.data(), bytes);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_MemcpyOutput);
}
