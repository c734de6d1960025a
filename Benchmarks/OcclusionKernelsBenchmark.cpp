// The occlusion kernels in the vector and the plain form on identical inputs,
// and the box-against-planes test beside the loop a user would write with glm.
// Every benchmark walks the same 1,024 boxes (or portals, or rectangles); the
// "ns_per_call" counter is the time of one kernel call.

#include <benchmark/benchmark.h>

#include <array>
#include <glm/glm.hpp>
#include <random>
#include <vector>
#include "External/Occlusion/OcclusionKernels.h"

namespace
{
// Generates one fixed set of boxes, portals and rectangles and runs each occlusion kernel over it,
// with the implementation chosen by a template argument. GetInputs builds the set on first use and
// every benchmark then reads it unchanged, so the vector and plain forms see identical data. Each
// loop folds its results into a value given to DoNotOptimize, or clobbers memory when the result
// is a buffer, so that the calls are not optimized away. The rates are reported per kernel call,
// not per pass over the inputs.
constexpr size_t kInputs = 1024;

struct Inputs
{
  OcclusionInternalCamera camera;
  std::vector<std::array<float, 8>> boxes;
  std::vector<PortalRecord> portals;
  std::vector<OcclusionRect> rects;
  CellContext context;
  // The planes of the built camera copied into glm vectors, so the glm loop tests against the same
  // planes as the kernels.
  std::vector<glm::vec4> glmPlanes;
};

const Inputs& GetInputs()
{
  static const Inputs inputs = [] {
    Inputs in;
    // A camera at the origin looking down +z, 90 degrees wide, near 0.3 and far 100.
    Matrix4x4f m;
    m.SetZero();
    m.Get(0, 0) = 1;
    m.Get(1, 1) = 1;
    // These two entries map depth to 0..1 after the division by w, which is z here. At z = 0.3 the
    // result is 30/99.7 - 30/99.7 = 0, and at z = 100 it is 9970/99.7 = 100, which divided by 100
    // gives 1.
    m.Get(2, 2) = 100.0f / 99.7f;
    m.Get(2, 3) = -0.3f * 100.0f / 99.7f;
    m.Get(3, 2) = 1;
    OcclusionCamera camera;
    camera.Init();
    camera.SetMatrix(m, Vector3f(0, 0, 0));
    in.camera.Build(camera);
    for (int i = 0; i < in.camera.planeCount; ++i)
      in.glmPlanes.emplace_back(in.camera.planes[i][0], in.camera.planes[i][1], in.camera.planes[i][2], in.camera.planes[i][3]);

    // A fixed seed, so repeated runs of the same build measure the same inputs.
    std::mt19937 random(28);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (size_t i = 0; i < kInputs; ++i)
    {
      std::array<float, 8> box;
      // Depth runs from -10 to 50, so some boxes lie behind the camera at the origin and the
      // kernels meet both cases.
      const float centre[3] = {unit(random) * 40 - 20, unit(random) * 40 - 20, unit(random) * 60 - 10};
      for (int k = 0; k < 3; ++k)
      {
        // At least 0.1, so no box is flat along any axis.
        const float half = 0.1f + unit(random) * 2;
        box[k] = centre[k] - half;
        box[4 + k] = centre[k] + half;
      }
      // A box is laid out as minimum in floats 0 to 2 and maximum in 4 to 6, each padded with a 1.
      // This is why the kernels are handed data() and data() + 4.
      box[3] = box[7] = 1;
      in.boxes.push_back(box);
      const auto q = [&] { return uint32_t(unit(random) * 65535); };
      // The top two bits of the first word cycle through 0, 1 and 2. The last two words each pack
      // a pair of 16-bit values.
      in.portals.push_back(PortalRecord{{uint32_t(i % 3) << 30, q(), (q() << 16) | q(), (q() << 16) | q()}});
      // The second corner is the first plus a size that is never negative, so a rectangle is never
      // inverted, though its corners may coincide.
      const int32_t x0 = int32_t(unit(random) * 120), y0 = int32_t(unit(random) * 120);
      in.rects.push_back(OcclusionRect{x0, y0, x0 + int32_t(unit(random) * 30), y0 + int32_t(unit(random) * 30)});
    }
    for (int k = 0; k < 3; ++k)
    {
      for (int l = 0; l < 4; ++l)
      {
        in.context.minimum[k][l] = k == 2 ? 0.0f : -20.0f;
        // The factor is 1/65535, so a 16-bit value covers 40 units: 0 to 65535 spans -20 to 20 in
        // x and y, and 0 to 40 in z.
        in.context.scale[k][l] = 40.0f * 1.5259021893e-5f;
      }
    }
    return in;
  }();
  return inputs;
}

void CountCalls(benchmark::State& state)
{
  // The rate flag divides the calls by the elapsed time and the invert flag turns that into time
  // per call, in seconds. For example, 1,000 iterations in 1.024 ms make 1,024,000 calls, or 1e-9
  // s each.
  state.counters["ns_per_call"] =
    benchmark::Counter(double(state.iterations()) * kInputs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Core>
void TestBoxPlanes(benchmark::State& state)
{
  const Inputs& in = GetInputs();
  for (auto _ : state)
  {
    int visible = 0;
    for (const auto& box : in.boxes)
      visible += Core::TestBoxPlanes(in.camera, box.data()) ? 1 : 0;
    benchmark::DoNotOptimize(visible);
  }
  CountCalls(state);
}

// The usual glm loop: for each plane the corner farthest along its normal.
void GlmBoxAgainstSixPlanes(benchmark::State& state)
{
  const Inputs& in = GetInputs();
  for (auto _ : state)
  {
    int visible = 0;
    for (const auto& box : in.boxes)
    {
      const glm::vec3 mn(box[0], box[1], box[2]), mx(box[4], box[5], box[6]);
      bool inside = true;
      for (const glm::vec4& plane : in.glmPlanes)
      {
        const glm::vec3 n(plane);
        // If even this corner is not in front of the plane, the whole box is outside. With normal
        // (0, 0, 1), w = -0.3 and a box from z = -3 to -1, the test gives -1 - 0.3 = -1.3 and
        // rejects it. A result of exactly 0 is rejected too.
        const glm::vec3 far(n.x > 0 ? mx.x : mn.x, n.y > 0 ? mx.y : mn.y, n.z > 0 ? mx.z : mn.z);
        if (glm::dot(n, far) + plane.w <= 0)
        {
          inside = false;
          break;
        }
      }
      visible += inside ? 1 : 0;
    }
    benchmark::DoNotOptimize(visible);
  }
  CountCalls(state);
}

template <class Core>
void BoxNearDepth(benchmark::State& state)
{
  const Inputs& in = GetInputs();
  for (auto _ : state)
  {
    float sum = 0;
    for (const auto& box : in.boxes)
      sum += Core::BoxNearDepth(in.camera, box.data(), box.data() + 4);
    benchmark::DoNotOptimize(sum);
  }
  CountCalls(state);
}

// The kernel is a template argument and not a run-time pointer, so the compiler knows the callee
// and can inline it. One loop thus serves both ProjectBoxRect and ClipBoxRect.
template <class Core, int (*Kernel)(const OcclusionInternalCamera&, OcclusionRect&, const float*, const float*)>
void BoxRect(benchmark::State& state)
{
  const Inputs& in = GetInputs();
  for (auto _ : state)
  {
    int32_t sum = 0;
    for (const auto& box : in.boxes)
    {
      OcclusionRect rect;
      // Adding rect.x0 makes the rectangle part of the result, so the work of writing it counts as
      // used along with the return value.
      sum += Kernel(in.camera, rect, box.data(), box.data() + 4) + rect.x0;
    }
    benchmark::DoNotOptimize(sum);
  }
  CountCalls(state);
}

template <class Core>
void ProjectPortalRect(benchmark::State& state)
{
  const Inputs& in = GetInputs();
  for (auto _ : state)
  {
    int32_t sum = 0;
    for (const PortalRecord& portal : in.portals)
    {
      OcclusionRect rect;
      float key;
      sum += Core::ProjectPortalRect(in.camera, rect, key, portal, in.context) + rect.x0;
    }
    benchmark::DoNotOptimize(sum);
  }
  CountCalls(state);
}

template <class Core>
void CoverageAcquireRelease(benchmark::State& state)
{
  const Inputs& in = GetInputs();
  alignas(16) static uint8_t coverage[16384];
  // The buffer is static and the library may call this function several times while settling the
  // iteration count, so it is refilled on each call.
  std::fill_n(coverage, 16384, uint8_t(1));
  for (auto _ : state)
  {
    int raised = 0;
    for (const OcclusionRect& rect : in.rects)
    {
      // Each acquire is paired with a release of the same rectangle, so changes do not pile up in
      // the 8-bit cells over the iterations.
      raised += Core::CoverageAcquire(coverage, rect) ? 1 : 0;
      Core::CoverageRelease(coverage, rect);
    }
    benchmark::DoNotOptimize(raised);
  }
  // Two calls per rectangle.
  state.counters["ns_per_call"] = benchmark::Counter(double(state.iterations()) * kInputs * 2,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Core>
void CoverageAny(benchmark::State& state)
{
  const Inputs& in = GetInputs();
  alignas(16) static uint8_t coverage[16384] = {};
  // Only the last cell is set, so a rectangle that does not reach it finds nothing and cannot be
  // answered early.
  coverage[16383] = 1;
  for (auto _ : state)
  {
    int any = 0;
    for (const OcclusionRect& rect : in.rects)
      any += Core::CoverageAny(coverage, rect) ? 1 : 0;
    benchmark::DoNotOptimize(any);
  }
  CountCalls(state);
}

template <class Core>
void WriteCoverageDepth(benchmark::State& state)
{
  const Inputs& in = GetInputs();
  alignas(16) static uint8_t coverage[16384];
  alignas(16) static uint16_t depth[16384];
  // Cells repeat 0, 1, 2, so the kernel meets a mixture of zero and nonzero coverage.
  for (size_t i = 0; i < 16384; ++i)
    coverage[i] = uint8_t(i % 3);
  uint16_t key = 0;
  for (auto _ : state)
  {
    // The depth value changes with every rectangle and the mask keeps it within 0 to 32767; a key
    // of 32768 becomes 0.
    for (const OcclusionRect& rect : in.rects)
      Core::WriteCoverageDepth(coverage, rect, depth, uint16_t(++key & 0x7FFF));
    benchmark::ClobberMemory();
  }
  CountCalls(state);
}
} // namespace

// The explicit names put the kernel before the variant, so a benchmark filter on the kernel's name
// selects all its forms together.
BENCHMARK(TestBoxPlanes<OcclusionVectorCore>)->Name("TestBoxPlanes/Vector");
BENCHMARK(TestBoxPlanes<OcclusionPlainCore>)->Name("TestBoxPlanes/Plain");
BENCHMARK(GlmBoxAgainstSixPlanes)->Name("TestBoxPlanes/Glm");
BENCHMARK(BoxNearDepth<OcclusionVectorCore>)->Name("BoxNearDepth/Vector");
BENCHMARK(BoxNearDepth<OcclusionPlainCore>)->Name("BoxNearDepth/Plain");
BENCHMARK(BoxRect<OcclusionVectorCore, &OcclusionVectorCore::ProjectBoxRect>)->Name("ProjectBoxRect/Vector");
BENCHMARK(BoxRect<OcclusionPlainCore, &OcclusionPlainCore::ProjectBoxRect>)->Name("ProjectBoxRect/Plain");
BENCHMARK(BoxRect<OcclusionVectorCore, &OcclusionVectorCore::ClipBoxRect>)->Name("ClipBoxRect/Vector");
BENCHMARK(BoxRect<OcclusionPlainCore, &OcclusionPlainCore::ClipBoxRect>)->Name("ClipBoxRect/Plain");
BENCHMARK(ProjectPortalRect<OcclusionVectorCore>)->Name("ProjectPortalRect/Vector");
BENCHMARK(ProjectPortalRect<OcclusionPlainCore>)->Name("ProjectPortalRect/Plain");
BENCHMARK(CoverageAcquireRelease<OcclusionVectorCore>)->Name("CoverageAcquireRelease/Vector");
BENCHMARK(CoverageAcquireRelease<OcclusionPlainCore>)->Name("CoverageAcquireRelease/Plain");
BENCHMARK(CoverageAny<OcclusionVectorCore>)->Name("CoverageAny/Vector");
BENCHMARK(CoverageAny<OcclusionPlainCore>)->Name("CoverageAny/Plain");
BENCHMARK(WriteCoverageDepth<OcclusionVectorCore>)->Name("WriteCoverageDepth/Vector");
BENCHMARK(WriteCoverageDepth<OcclusionPlainCore>)->Name("WriteCoverageDepth/Plain");
