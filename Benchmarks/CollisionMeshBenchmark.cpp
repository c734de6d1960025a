// Collision mesh cooking beside Bullet used directly: a grid mesh of about
// 10^5 triangles extracted, welded, cooked into a stream and created as a
// kit mesh (its bounding-volume tree built) against building the same
// btBvhTriangleMeshShape from the same arrays; and a 10^4-point hull cooked
// and created against btConvexHullComputer on the same points.
#include <benchmark/benchmark.h>

#include <LinearMath/btConvexHullComputer.h>
#include <btBulletDynamicsCommon.h>
#include <cstdint>
#include <random>
#include <vector>
#include "Benchmarks/PhysicsKitBenchmarkSupport.h"
#include "Runtime/Filters/Mesh/CollisionMeshData.h"
#include "Runtime/Filters/Mesh/MemoryStream.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
// 224 x 224 quads: 100352 triangles on 50625 vertices, gently waved.
constexpr int kGrid = 224;

// Plain input given to both sides, with three indices a triangle. The 32-bit indices are narrowed
// only for Bullet's triangle mesh.
struct Arrays
{
  std::vector<Vector3f> vertices;
  std::vector<uint32_t> indices;
};

Arrays GridArrays()
{
  Arrays a;
  // Both loops include kGrid because 224 quads need 225 vertices a side. Vertex (x, z) lands at z
  // * 225 + x, the rule the index loop relies on.
  for (int z = 0; z <= kGrid; ++z)
    for (int x = 0; x <= kGrid; ++x)
      a.vertices.push_back(Vector3f(float(x), float((x * 7 + z * 13) % 5) * 0.1f, float(z)));
  for (int z = 0; z < kGrid; ++z)
    for (int x = 0; x < kGrid; ++x)
    {
      // For x = 1, z = 2: i = 451, j = 452, k = 676, l = 677, giving triangles (451, 676, 452) and
      // (452, 676, 677). Both wind the same way, with their cross product towards +y.
      const uint32_t i = uint32_t(z * (kGrid + 1) + x), j = i + 1, k = i + uint32_t(kGrid + 1), l = k + 1;
      a.indices.insert(a.indices.end(), {i, k, j, j, k, l});
    }
  return a;
}

Arrays HullArrays()
{
  Arrays a;
  // The fixed seed makes both hull benchmarks get the same points, though each builds its own
  // arrays.
  std::mt19937 random(7);
  std::normal_distribution<float> normal;
  for (int i = 0; i < 10000; ++i)
  {
    Vector3f p(normal(random), normal(random), normal(random));
    // Dividing a normally distributed vector by its length spreads directions evenly over the
    // sphere. The radius then cycles through 1.00, 1.01 and 1.02.
    a.vertices.push_back(p / Magnitude(p) * (1.0f + 0.01f * float(i % 3)));
  }
  for (uint32_t i = 0; i + 2 < 10000; i += 3)
    a.indices.insert(a.indices.end(), {i, i + 1, i + 2});
  return a;
}

// The caller owns the returned mesh and must delete it through the reference, as the cooking
// benchmarks do after their loops.
Mesh& MeshOf(const Arrays& a)
{
  Mesh* mesh = new Mesh(kMemDefault, kCreateObjectDefault);
  mesh->SetVertices(a.vertices.data(), int32_t(a.vertices.size()));
  mesh->SetTriangles(a.indices.data(), int32_t(a.indices.size()), 0, false);
  return *mesh;
}

// Member order matters: sdk's initializer takes the addresses of allocator and output, so they
// must be declared before it.
struct Kit
{
  MallocAllocator allocator;
  QuietOutput output;
  PhysicsSDK* sdk = CreatePhysicsSDK(kPhysicsKitVersion, &allocator, &output, PhysicsSDKDesc{});
};

Kit& TheKit()
{
  // One SDK serves both cooking benchmarks and is never destroyed, so creating it stays out of the
  // timed loops and nothing is torn down at exit.
  static Kit* const kKit = new Kit;
  return *kKit;
}

void CookedTriangleMesh(benchmark::State& state)
{
  static const Arrays arrays = GridArrays();
  Mesh& mesh = MeshOf(arrays);
  PhysicsSDK& sdk = *TheKit().sdk;
  for (auto _ : state)
  {
    MemoryStream stream(0);
    if (!CollisionMeshData::Cook(mesh, false, Matrix4x4f::identity, kNoScaleTransform, stream))
      state.SkipWithError("cooking failed");
    PhysicsTriangleMesh* created = sdk.CreateTriangleMesh(stream);
    benchmark::DoNotOptimize(created);
    // Released within the iteration, so the time includes it and created meshes do not pile up
    // over the run.
    sdk.ReleaseTriangleMesh(*created);
  }
  delete &mesh;
}
BENCHMARK(CookedTriangleMesh)->Unit(benchmark::kMillisecond);

void BulletBvhTriangleMesh(benchmark::State& state)
{
  static const Arrays arrays = GridArrays();
  // Narrowing loses nothing, since the highest index is 50624, below 65536. It is done once,
  // outside the timing.
  std::vector<uint16_t> indices(arrays.indices.begin(), arrays.indices.end());
  for (auto _ : state)
  {
    btIndexedMesh part;
    part.m_numTriangles = int(indices.size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices.data());
    part.m_triangleIndexStride = 6;
    part.m_numVertices = int(arrays.vertices.size());
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(arrays.vertices.data());
    part.m_vertexStride = sizeof(Vector3f);
    btTriangleIndexVertexArray array;
    array.addIndexedMesh(part, PHY_SHORT);
    // The first true asks for quantised bounds and the second for the tree to be built at once;
    // without the second, the loop would not measure tree building. Bullet keeps pointers to the
    // vertex and index arrays, so they must outlive the shape.
    btBvhTriangleMeshShape shape(&array, true, true);
    benchmark::DoNotOptimize(&shape);
  }
}
BENCHMARK(BulletBvhTriangleMesh)->Unit(benchmark::kMillisecond);

void CookedConvexHull(benchmark::State& state)
{
  static const Arrays arrays = HullArrays();
  Mesh& mesh = MeshOf(arrays);
  PhysicsSDK& sdk = *TheKit().sdk;
  for (auto _ : state)
  {
    MemoryStream stream(0);
    if (!CollisionMeshData::Cook(mesh, true, Matrix4x4f::identity, kNoScaleTransform, stream))
      state.SkipWithError("cooking failed");
    PhysicsConvexMesh* created = sdk.CreateConvexMesh(stream);
    benchmark::DoNotOptimize(created);
    sdk.ReleaseConvexMesh(*created);
  }
  delete &mesh;
}
BENCHMARK(CookedConvexHull)->Unit(benchmark::kMillisecond);

void BulletConvexHullComputer(benchmark::State& state)
{
  static const Arrays arrays = HullArrays();
  for (auto _ : state)
  {
    btConvexHullComputer hull;
    // The stride is in bytes, and the two zeros are the shrink distance and its clamp, so the hull
    // is not moved inwards.
    hull.compute(&arrays.vertices[0].x, int(sizeof(Vector3f)), int(arrays.vertices.size()), 0.0f, 0.0f);
    benchmark::DoNotOptimize(hull.faces.size());
  }
}
BENCHMARK(BulletConvexHullComputer)->Unit(benchmark::kMillisecond);
}
