// Engine math against the libraries a user would otherwise pick: glm and
// Eigen. Each pair of benchmarks does the same work on the same data.

#include <benchmark/benchmark.h>
#include <eigen3/Eigen/Dense>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <cstring>
#include <vector>
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Random.h"

namespace
{
// Each count is also the number of items reported per iteration, so the printed rates are per
// matrix, per point and per box.
constexpr size_t kMatrixCount = 256;
constexpr size_t kPointCount = 4096;
constexpr size_t kBoxCount = 1024;

struct MatrixData
{
  std::vector<Matrix4x4f> a, b, result;
  MatrixData() : a(kMatrixCount), b(kMatrixCount), result(kMatrixCount)
  {
    // Fixed seeds make the inputs repeat from run to run, so results can be compared between runs.
    Xorshift128 random(1, 2, 3, 4);
    for (size_t i = 0; i < kMatrixCount; ++i)
      for (int e = 0; e < 16; ++e)
      {
        a[i][e] = random.RangedFloat(-2.0f, 2.0f);
        b[i][e] = random.RangedFloat(-2.0f, 2.0f);
      }
  }
};

// One shared set, built on first use. It is const because every library starts from it; each
// benchmark copies or converts it before its timing loop begins.
const MatrixData& Matrices()
{
  static const MatrixData data;
  return data;
}

// The product function is a template argument, not a run-time pointer, so the compiler knows the
// callee and may inline it. The plain and SSE versions then differ in nothing but that call.
template <void (*Multiply)(const Matrix4x4f&, const Matrix4x4f&, Matrix4x4f&)>
void EngineMatrixProduct(benchmark::State& state)
{
  // A private copy, because the results are written into it and the shared data is const.
  MatrixData data = Matrices();
  for (auto _ : state)
  {
    for (size_t i = 0; i < kMatrixCount; ++i)
      Multiply(data.a[i], data.b[i], data.result[i]);
    // Exposing the pointer and then clobbering memory makes the compiler treat every result as
    // read. Without the pair it could drop the stores, or the whole loop.
    benchmark::DoNotOptimize(data.result.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kMatrixCount);
}
// The part of the name before the slash groups the competitors, so filtering on MatrixProduct runs
// all four versions side by side.
BENCHMARK_TEMPLATE(EngineMatrixProduct, MultiplyMatrices4x4)->Name("MatrixProduct/EnginePlain");
BENCHMARK_TEMPLATE(EngineMatrixProduct, MultiplyMatrices4x4SimdUnaligned)->Name("MatrixProduct/EngineSSE");

void GlmMatrixProduct(benchmark::State& state)
{
  const MatrixData& source = Matrices();
  std::vector<glm::mat4> a(kMatrixCount), b(kMatrixCount), result(kMatrixCount);
  for (size_t i = 0; i < kMatrixCount; ++i)
  {
    a[i] = glm::make_mat4(source.a[i].m_Data);  // glm is column-major too
    b[i] = glm::make_mat4(source.b[i].m_Data);
  }
  for (auto _ : state)
  {
    for (size_t i = 0; i < kMatrixCount; ++i)
      result[i] = a[i] * b[i];
    benchmark::DoNotOptimize(result.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kMatrixCount);
}
BENCHMARK(GlmMatrixProduct)->Name("MatrixProduct/glm");

void EigenMatrixProduct(benchmark::State& state)
{
  const MatrixData& source = Matrices();
  std::vector<Eigen::Matrix4f> a(kMatrixCount), b(kMatrixCount), result(kMatrixCount);
  for (size_t i = 0; i < kMatrixCount; ++i)
  {
    a[i] = Eigen::Map<const Eigen::Matrix4f>(source.a[i].m_Data);  // column-major by default
    b[i] = Eigen::Map<const Eigen::Matrix4f>(source.b[i].m_Data);
  }
  for (auto _ : state)
  {
    // noalias lets Eigen write the product straight into the result instead of through a
    // temporary. That is valid only because result shares no storage with a or b.
    for (size_t i = 0; i < kMatrixCount; ++i)
      result[i].noalias() = a[i] * b[i];
    benchmark::DoNotOptimize(result.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kMatrixCount);
}
BENCHMARK(EigenMatrixProduct)->Name("MatrixProduct/Eigen");

struct PointData
{
  Matrix4x4f matrix;
  std::vector<Vector3f> points;
  PointData() : points(kPointCount)
  {
    // The quaternion's squared length is 0.04 + 0.09 + 0.16 + 0.64 = 0.93, so it has to be
    // normalized to stand for a pure rotation. The scale differs per axis, which keeps the matrix
    // a general affine one.
    matrix.SetTRS({1, 2, 3}, NormalizeQuaternion({0.2f, -0.3f, 0.4f, 0.8f}), {1.5f, 2.0f, 0.5f});
    Xorshift128 random(5, 6, 7, 8);
    for (Vector3f& p : points)
      p = RandomPointInsideBox(random, {100, 100, 100});
  }
};

const PointData& Points()
{
  static const PointData data;
  return data;
}

void EnginePointTransform(benchmark::State& state)
{
  const PointData& data = Points();
  std::vector<Vector3f> out(kPointCount);
  for (auto _ : state)
  {
    TransformPoints3x4(data.matrix, data.points.data(), out.data(), kPointCount);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(EnginePointTransform)->Name("PointTransform/Engine");

void GlmPointTransform(benchmark::State& state)
{
  const PointData& data = Points();
  const glm::mat4 m = glm::make_mat4(data.matrix.m_Data);
  std::vector<glm::vec3> in(kPointCount), out(kPointCount);
  // The block copy relies on Vector3f and glm::vec3 both being three packed floats.
  std::memcpy(in.data(), data.points.data(), kPointCount * sizeof(Vector3f));
  for (auto _ : state)
  {
    // The 1 in w brings in the translation. The result's w is dropped without a division, which is
    // right for an affine matrix because w stays 1.
    for (size_t i = 0; i < kPointCount; ++i)
      out[i] = glm::vec3(m * glm::vec4(in[i], 1.0f));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(GlmPointTransform)->Name("PointTransform/glm");

void EigenPointTransform(benchmark::State& state)
{
  const PointData& data = Points();
  Eigen::Affine3f transform;
  // Affine3f keeps a full 4x4 matrix, so the engine's column-major elements can be assigned whole.
  transform.matrix() = Eigen::Map<const Eigen::Matrix4f>(data.matrix.m_Data);
  // Views the engine's points in place as 3-row columns, without a copy. This needs Vector3f to be
  // three packed floats in contiguous storage.
  const Eigen::Map<const Eigen::Matrix3Xf> in(data.points[0].GetPtr(), 3, kPointCount);
  Eigen::Matrix3Xf out(3, kPointCount);
  for (auto _ : state)
  {
    // Transforms the whole array in one expression: the linear part multiplies each column and the
    // translation is added to it. noalias holds because out is separate from in.
    out.noalias() = transform * in;
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(EigenPointTransform)->Name("PointTransform/Eigen");

struct CullData
{
  Plane planes[6];
  std::vector<AABB> boxes;
  CullData() : boxes(kBoxCount)
  {
    // A perspective frustum's six inward planes, taken from its matrix rows.
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.5f, 0.3f, 100.0f);
    // A point is inside when its clip coordinates satisfy -w <= x, y, z <= w, and each sum or
    // difference of rows is one of those six conditions. With clip x = -3 and w = 2, r3 + r0 gives
    // -1, so the point fails that side.
    const Vector4f r0 = projection.GetRow(0), r1 = projection.GetRow(1), r2 = projection.GetRow(2), r3 = projection.GetRow(3);
    const Vector4f sides[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    for (int i = 0; i < 6; ++i)
      planes[i] = Plane(sides[i].x, sides[i].y, sides[i].z, sides[i].w);
    Xorshift128 random(9, 10, 11, 12);
    for (AABB& box : boxes)
    {
      // Shifts the random volume along -z, in front of a camera at the origin: a centre drawn at z
      // = 0 ends up at z = -50, between the near and far planes.
      box.m_Center = RandomPointInsideBox(random, {60, 60, 60}) - Vector3f(0, 0, 50);
      // These are half sizes: the tests below take a box as reaching this far to each side of its
      // centre.
      box.m_Extent = Vector3f(random.RangedFloat(0.1f, 4.0f), random.RangedFloat(0.1f, 4.0f), random.RangedFloat(0.1f, 4.0f));
    }
  }
};

const CullData& Culling()
{
  static const CullData data;
  return data;
}

void EngineAABBFrustum(benchmark::State& state)
{
  const CullData& data = Culling();
  for (auto _ : state)
  {
    // Counting the visible boxes gives every test a result that is used, so the compiler can't
    // discard any of them.
    int visible = 0;
    for (const AABB& box : data.boxes)
      visible += IntersectAABBFrustumFull(box, data.planes) ? 1 : 0;
    benchmark::DoNotOptimize(visible);
  }
  state.SetItemsProcessed(state.iterations() * kBoxCount);
}
BENCHMARK(EngineAABBFrustum)->Name("AABBFrustum/Engine");

// The same test written with glm's vector operations.
void GlmAABBFrustum(benchmark::State& state)
{
  const CullData& data = Culling();
  glm::vec4 planes[6];
  for (int i = 0; i < 6; ++i)
    planes[i] = glm::vec4(data.planes[i].a, data.planes[i].b, data.planes[i].c, data.planes[i].d);
  // Planes, centres and extents are converted before timing, so the loop measures the test alone
  // on glm's own types.
  std::vector<glm::vec3> centers(kBoxCount), extents(kBoxCount);
  for (size_t i = 0; i < kBoxCount; ++i)
  {
    centers[i] = glm::vec3(data.boxes[i].m_Center.x, data.boxes[i].m_Center.y, data.boxes[i].m_Center.z);
    extents[i] = glm::vec3(data.boxes[i].m_Extent.x, data.boxes[i].m_Extent.y, data.boxes[i].m_Extent.z);
  }
  for (auto _ : state)
  {
    int visible = 0;
    for (size_t i = 0; i < kBoxCount; ++i)
    {
      bool inside = true;
      // Stops at the first plane that rejects the box. A box that passes costs all six tests, so
      // the time depends on how many boxes are visible.
      for (int p = 0; p < 6 && inside; ++p)
      {
        const glm::vec3 n(planes[p]);
        // The absolute normal dotted with the extent is the box's reach toward the plane. With the
        // centre at -2 and a reach of 2.8 the sum is 0.8 and the box passes; a reach of 1.4 gives
        // -0.6 and it is out. Both parts scale with the normal, so it need not have unit length.
        inside = glm::dot(n, centers[i]) + planes[p].w + glm::dot(glm::abs(n), extents[i]) >= 0.0f;
      }
      visible += inside ? 1 : 0;
    }
    benchmark::DoNotOptimize(visible);
  }
  state.SetItemsProcessed(state.iterations() * kBoxCount);
}
BENCHMARK(GlmAABBFrustum)->Name("AABBFrustum/glm");

// The same test written with Eigen's fixed-size vectors.
void EigenAABBFrustum(benchmark::State& state)
{
  const CullData& data = Culling();
  // Normals and distances are kept apart so that the dot products work on plain 3-vectors.
  Eigen::Vector3f normals[6];
  float distances[6];
  for (int i = 0; i < 6; ++i)
  {
    normals[i] = Eigen::Vector3f(data.planes[i].a, data.planes[i].b, data.planes[i].c);
    distances[i] = data.planes[i].d;
  }
  std::vector<Eigen::Vector3f> centers(kBoxCount), extents(kBoxCount);
  for (size_t i = 0; i < kBoxCount; ++i)
  {
    // This constructor reads three floats from the pointer, so the engine's vectors must store x,
    // y and z contiguously.
    centers[i] = Eigen::Vector3f(data.boxes[i].m_Center.GetPtr());
    extents[i] = Eigen::Vector3f(data.boxes[i].m_Extent.GetPtr());
  }
  for (auto _ : state)
  {
    int visible = 0;
    for (size_t i = 0; i < kBoxCount; ++i)
    {
      bool inside = true;
      // Follows the same plane order and early exit as the glm loop, and a sum of exactly zero
      // counts as inside. A box outside the frustum near an edge can still pass all six planes, so
      // the count is conservative.
      for (int p = 0; p < 6 && inside; ++p)
        inside = normals[p].dot(centers[i]) + distances[p] + normals[p].cwiseAbs().dot(extents[i]) >= 0.0f;
      visible += inside ? 1 : 0;
    }
    benchmark::DoNotOptimize(visible);
  }
  state.SetItemsProcessed(state.iterations() * kBoxCount);
}
BENCHMARK(EigenAABBFrustum)->Name("AABBFrustum/Eigen");
}
