// 2,000 immediate quads with 50 blend and depth state changes on Mesa's
// llvmpipe: through the OpenGL device, and through a minimal raw GL loop
// that sends only what changes. Both count the GL calls they make.
#include <benchmark/benchmark.h>
#include <cstdint>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Tests/Support/GLEntryPointNames.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"

#include "Benchmarks/GLBenchmarkDevice.h"
namespace
{
// Routes the entries of the gGL and gGLExt tables through counting forwarders, then draws the same
// quads once through the device and once by calling gGL directly. Device() comes first in both
// benchmarks, since it hands InstallCounters to the code that makes the device. Both share one
// running counter, so each reads it before its loop and reports the growth divided by the
// iterations.
constexpr int32_t kQuads = 2000;
constexpr int32_t kStateSets = 50;
int64_t gCalls = 0;

// A table that counts every call and forwards it to the driver's function.
template<class F, const char* Name>
struct Counter;
// Name is part of the type so that each GL function gets its own real pointer: glEnable and
// glDisable have the same signature and would otherwise share one slot, sending both calls to
// whichever was stored last.
template<class R, class... A, const char* Name>
struct Counter<R (*)(A...), Name>
{
  static inline R (*real)(A...) = nullptr;
  static R Call(A... args)
  {
    ++gCalls;
    return real(args...);
  }
};
void InstallCounters()
{
// real has to be saved before the entry is replaced. Run this once per loaded table: a second pass
// would store Call as its own target and recurse without end. Null entries stay null, so tests for
// a missing function still work.
#define COUNT_CORE(name)                                                     \
  if (gGL.name != nullptr)                                                   \
  {                                                                          \
    Counter<decltype(gGL.name), glslot::kName_##name>::real = gGL.name;              \
    gGL.name = &Counter<decltype(gGL.name), glslot::kName_##name>::Call;             \
  }
  BRIMO_GL_CORE_FUNCTIONS(COUNT_CORE)
#undef COUNT_CORE
#define COUNT_EXT(type, name)                                                \
  if (gGLExt.name != nullptr)                                                \
  {                                                                          \
    Counter<type, glslot::kName_##name>::real = gGLExt.name;                         \
    gGLExt.name = &Counter<type, glslot::kName_##name>::Call;                        \
  }
  BRIMO_GL_EXTENSION_FUNCTIONS(COUNT_EXT)
#undef COUNT_EXT
}

GfxDevice* Device()
{
  return GLBenchmarkDevice(&InstallCounters);
}

void Quad(float x)
{
  gGL.glBegin(GL_QUADS);
  gGL.glVertex3f(x, 0, 0);
  gGL.glVertex3f(x + 0.01f, 0, 0);
  gGL.glVertex3f(x + 0.01f, 0.01f, 0);
  gGL.glVertex3f(x, 0.01f, 0);
  gGL.glEnd();
}

void BM_DeviceImmediateQuads(benchmark::State& state)
{
  GfxDevice* device = Device();
  if (device == nullptr)
  {
    state.SkipWithError("no EGL display");
    return;
  }
  GfxBlendState alpha;
  alpha.srcBlend = alpha.srcBlendAlpha = kBlendSrcAlpha;
  alpha.dstBlend = alpha.dstBlendAlpha = kBlendOneMinusSrcAlpha;
  const DeviceBlendState* blends[2] = {device->CreateBlendState(GfxBlendState()), device->CreateBlendState(alpha)};
  GfxDepthState less;
  less.depthFunc = kFuncLess;
  const DeviceDepthState* depths[2] = {device->CreateDepthState(GfxDepthState()), device->CreateDepthState(less)};
  // Read after the state objects exist, so GL calls made while creating them stay out of the
  // count.
  const int64_t before = gCalls;
  for (auto _ : state)
  {
    for (int32_t i = 0; i < kQuads; ++i)
    {
      // Every quad asks for its state; only every 40th asks for a new one.
      const int32_t set = i * kStateSets / kQuads;
      // Quads 0 to 39 give set 0 and 40 to 79 set 1; even sets take the default states, odd ones
      // alpha blending with the less test.
      device->SetBlendState(blends[set & 1], 0.0f);
      device->SetDepthState(depths[set & 1]);
      device->ImmediateBegin(kPrimitiveQuads);
      const float x = (i % 100) * 0.01f - 0.5f;
      device->ImmediateVertex(x, 0, 0);
      device->ImmediateVertex(x + 0.01f, 0, 0);
      device->ImmediateVertex(x + 0.01f, 0.01f, 0);
      device->ImmediateVertex(x, 0.01f, 0);
      device->ImmediateEnd();
    }
    device->FinishRendering();
  }
  state.counters["glCalls"] = benchmark::Counter(static_cast<double>(gCalls - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DeviceImmediateQuads)->Unit(benchmark::kMillisecond);

void BM_RawGLImmediateQuads(benchmark::State& state)
{
  if (Device() == nullptr)
  {
    state.SkipWithError("no EGL display");
    return;
  }
  const int64_t before = gCalls;
  for (auto _ : state)
  {
    // Starting at -1 makes quad 0 send its state in each frame; the frame before ended on set 49,
    // which is odd and left blending on.
    int32_t current = -1;
    for (int32_t i = 0; i < kQuads; ++i)
    {
      const int32_t set = i * kStateSets / kQuads;
      if (set != current)
      {
        current = set;
        if (set & 1)
        {
          gGL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
          gGL.glEnable(GL_BLEND);
          gGL.glDepthFunc(GL_LESS);
        }
        else
        {
          gGL.glDisable(GL_BLEND);
          gGL.glDepthFunc(GL_LEQUAL);
        }
      }
      Quad((i % 100) * 0.01f - 0.5f);
    }
    gGL.glFinish();
  }
  // A frame is 2,000 quads of 6 calls, 25 odd sets of 3, 25 even sets of 2 and one glFinish:
  // 12,126 calls.
  state.counters["glCalls"] = benchmark::Counter(static_cast<double>(gCalls - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RawGLImmediateQuads)->Unit(benchmark::kMillisecond);
}
