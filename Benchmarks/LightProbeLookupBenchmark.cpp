// Light-probe lookups beside Qhull's Delaunay point location over the same
// probes. 10^4 points along slow paths through the probes' volume (as
// moving renderers sample them): the engine walks from the previous point's
// cell; Qhull lifts each point onto its Delaunay paraboloid and runs
// qh_findbestfacet. A second pair takes points scattered anywhere inside,
// still starting from the previous answer.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>
extern "C" {
#include <libqhull_r/qhull_ra.h>
}
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Camera/CameraClasses.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Math/Random.h"
#include "Tests/Support/LightProbeFixtures.h"

namespace
{
// Sets the size of the probe grid and also the box the query points are clamped to, so the two
// stay in step.
constexpr int32_t kBoxes = 8;
constexpr int32_t kPoints = 10000;

// Creates the probe object on first use, after the class implementations are provided, registered
// and started. Both sides share it: the engine queries it directly, and Qhull triangulates the
// positions read back from it.
LightProbes& Probes()
{
  static LightProbes* probes = [] {
    ProvideCameraClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    LightProbes* made =
      static_cast<LightProbes*>(CreateObjectOfClass(LightProbes::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    const LightProbeFixture fixture = BuildGridLightProbes(kBoxes);
    made->SetBakedData(fixture.positions, fixture.coefficients, fixture.cells, fixture.hullRays);
    return made;
  }();
  return *probes;
}

// Paths of small steps (slow) or independent points (scattered), all
// strictly inside the probes' box.
std::vector<Vector3f> Points(bool slow)
{
  Xorshift128 random;
  // The fixed seed gives the engine and Qhull the same sequence of points.
  random.SetSeed(197);
  std::vector<Vector3f> points;
  Vector3f at(kBoxes * 0.5f, kBoxes * 0.5f, kBoxes * 0.5f);
  const float low = 0.01f, high = float(kBoxes) - 0.01f;
  for (int32_t i = 0; i < kPoints; ++i)
  {
    if (slow)
    {
      // Each axis moves by at most 0.05 from the previous point and is clamped to 0.01 to 7.99, so
      // consecutive queries lie close together.
      for (int axis = 0; axis < 3; ++axis)
        at[axis] = std::min(high, std::max(low, at[axis] + random.RangedFloat(-0.05f, 0.05f)));
    }
    else
      at = Vector3f(random.RangedFloat(low, high), random.RangedFloat(low, high), random.RangedFloat(low, high));
    points.push_back(at);
  }
  return points;
}

void EngineLookups(benchmark::State& state, bool slow, bool blend)
{
  LightProbes& probes = Probes();
  const std::vector<Vector3f> points = Points(slow);
  float out[LightProbeCoefficients::kCount];
  // Declared outside the timing loop, so the starting cell also survives from one iteration to the
  // next. On slow paths that makes the first point of a pass the one long jump.
  int32_t cell = 0;
  for (auto _ : state)
  {
    for (const Vector3f& point : points)
    {
      if (blend)
      {
        Vector4f weights;
        float t;
        probes.GetInterpolatedLightProbe(point, nullptr, out, cell, weights, t);
        benchmark::DoNotOptimize(out[0]);
      }
      else
        cell = probes.FindCell(point, cell).cell;
      benchmark::DoNotOptimize(cell);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

// Qhull's Delaunay triangulation of the same probes, built once.
struct QhullDelaunay
{
  // Flattens the positions to three doubles per probe. Passing False tells Qhull that the array is
  // not its to free, since the vector member owns it.
  QhullDelaunay()
  {
    const LightProbes& probes = Probes();
    for (const Vector3f& p : probes.GetPositions())
      coordinates.insert(coordinates.end(), {double(p.x), double(p.y), double(p.z)});
    qh_zero(&qh, stderr);
    // The options ask for a Delaunay triangulation (d), scale the lifted coordinate (Qbb),
    // triangulate non-simplicial facets (Qt) and add a point at infinity (Qz), which helps with
    // grid probes lying on a common sphere. The array is writable because Qhull takes a non-const
    // string.
    char options[] = "qhull d Qbb Qt Qz";
    if (qh_new_qhull(&qh, 3, int(probes.GetProbeCount()), coordinates.data(), False, options, nullptr, stderr) != 0)
      std::fprintf(stderr, "Qhull failed to triangulate the probes\n");
  }
  ~QhullDelaunay()
  {
    int curlong = 0, totlong = 0;
    // Qhull's long blocks are released first and its short-block memory after them; the second
    // call needs the state that the first leaves in qh.
    qh_freeqhull(&qh, !qh_ALL);
    qh_memfreeshort(&qh, &curlong, &totlong);
  }
  qhT qh;
  std::vector<coordT> coordinates;
};

void QhullLookups(benchmark::State& state, bool slow)
{
  // Built on the first call and shared by the slow and scattered runs, so triangulation stays
  // outside the timing.
  static QhullDelaunay delaunay;
  const std::vector<Vector3f> points = Points(slow);
  for (auto _ : state)
  {
    for (const Vector3f& p : points)
    {
      // The fourth slot receives the lifted height: for (1, 2, 3) that is 1 + 4 + 9 = 14 before
      // scaling. qh_setdelaunay overwrites it, so the array is rebuilt for each point.
      coordT point[4] = {p.x, p.y, p.z, 0};
      qh_setdelaunay(&delaunay.qh, 4, 1, point);
      realT bestdist;
      boolT isoutside;
      // No earlier facet is passed in, so unlike the engine's walk this search gains nothing from
      // the previous answer.
      facetT* facet = qh_findbestfacet(&delaunay.qh, point, qh_ALL, &bestdist, &isoutside);
      benchmark::DoNotOptimize(facet);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_Engine_SlowPaths_Locate(benchmark::State& state) { EngineLookups(state, true, false); }
void BM_Engine_SlowPaths_LocateAndBlend(benchmark::State& state) { EngineLookups(state, true, true); }
void BM_Qhull_SlowPaths_FindBestFacet(benchmark::State& state) { QhullLookups(state, true); }
void BM_Engine_Scattered_Locate(benchmark::State& state) { EngineLookups(state, false, false); }
void BM_Qhull_Scattered_FindBestFacet(benchmark::State& state) { QhullLookups(state, false); }
}

// Times are for a whole pass of 10,000 points, so 500 microseconds means 50 nanoseconds per
// lookup.
BENCHMARK(BM_Engine_SlowPaths_Locate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_SlowPaths_LocateAndBlend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Qhull_SlowPaths_FindBestFacet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine_Scattered_Locate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Qhull_Scattered_FindBestFacet)->Unit(benchmark::kMicrosecond);
