// One frame of 5,000 small draws with 20 state commands each on the OpenGL
// device over Mesa's llvmpipe: the device direct, the device behind the
// threaded client (its worker thread makes the GL calls), and the device
// direct with Mesa's own threaded dispatch (mesa_glthread=true). Each frame
// ends with a CPU fence the main thread waits on, so the threaded client's
// time holds its worker's work too: real time is the whole frame, made on
// either thread; CPU time is the main thread's own. All three run with
// glibc's trimming raised out of reach: llvmpipe frees scratch blocks inside
// draws, and whichever mode's heap happens to end with one pays a brk (and
// its TLB shoot-downs) on every free, which is not the device's work.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <cstdlib>
#include <cstring>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/GfxDevice/GfxDevice.h"

namespace
{
[[maybe_unused]] const bool kTrimmingRaised = mallopt(M_TRIM_THRESHOLD, 256 << 20) != 0;

constexpr int32_t kDraws = 5000;

enum class Mode
{
  kDirect,
  kThreadedClient,
  kMesaThreadedDispatch
};

// The device of one mode, current while the benchmark runs; null without an
// EGL display.
GfxDevice* MakeDevice(Mode mode)
{
  if (mode == Mode::kMesaThreadedDispatch)
    setenv("mesa_glthread", "true", 1);
  GfxDevice* device =
    CreateGfxDevice(kGfxRendererOpenGL, mode == Mode::kThreadedClient ? kGfxCreateThreaded : kGfxCreateDirect);
  unsetenv("mesa_glthread");
  if (device != nullptr)
    SetGfxDevice(device);
  return device;
}

// Twenty state commands, alternating between two values each draw so that
// none is dropped as a repeat.
void SetDrawState(GfxDevice& device, int32_t draw, const DeviceBlendState* blends[2],
                  const DeviceDepthState* depths[2], const DeviceRasterState* rasters[2])
{
  const int32_t odd = draw & 1;
  const float shift = 0.0001f * float(draw % 100);
  const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, shift, 0, 0, 1};
  const float color[4] = {float(odd), 0.5f, 0.25f, 1.0f};
  const float ambient[4] = {0.1f * float(odd), 0.1f, 0.1f, 1.0f};
  device.SetWorldMatrix(world);
  device.SetColor(color);
  device.SetBlendState(blends[odd], 0.0f);
  device.SetDepthState(depths[odd]);
  device.SetRasterState(rasters[odd]);
  device.SetAmbient(ambient);
  device.SetViewport(0, 0, 64 - odd, 64);
  if (odd != 0)
    device.SetScissorRect(0, 0, 32, 32);
  else
    device.DisableScissor();
  device.SetNormalizationBackface(odd * 2, false);
  device.SetFFLighting(false, false, odd);
  device.SetTexture(0, TextureID(), kTexDim2D);
  device.SetTextureBias(0, 0.0f);
  device.SetInverseScale(1.0f);
  device.SetSRGBWrite(false);
  device.SetRevertBackfacing(false);
  device.DisableFog();
  device.DisableLights(0);
  device.SetViewMatrix(world);
  device.SetWorldMatrix(world);
  device.SetColor(color);
}

void DrawFrame(benchmark::State& state, Mode mode)
{
  GfxDevice* device = MakeDevice(mode);
  if (device == nullptr)
  {
    state.SkipWithError("no EGL display");
    return;
  }
  GfxBlendState blend;
  const DeviceBlendState* blends[2] = {device->CreateBlendState(blend), nullptr};
  blend.srcBlend = kBlendSrcAlpha;
  blend.dstBlend = kBlendOneMinusSrcAlpha;
  blends[1] = device->CreateBlendState(blend);
  GfxDepthState depth;
  const DeviceDepthState* depths[2] = {device->CreateDepthState(depth), nullptr};
  depth.depthWrite = false;
  depths[1] = device->CreateDepthState(depth);
  GfxRasterState raster;
  const DeviceRasterState* rasters[2] = {device->CreateRasterState(raster), nullptr};
  raster.cullMode = kCullOff;
  rasters[1] = device->CreateRasterState(raster);
  ChannelAssigns channels;
  channels.Bind(kShaderChannelVertex, 1);
  const auto frame = [&] {
    const float triangle[9] = {0, 0, 0.5f, 0.01f, 0, 0.5f, 0, 0.01f, 0.5f};
    device->BeginFrame();
    for (int32_t draw = 0; draw < kDraws; ++draw)
    {
      SetDrawState(*device, draw, blends, depths, rasters);
      DynamicVBO& dynamic = device->GetDynamicVBO();
      void* vertices = nullptr;
      if (dynamic.GetChunk(1u << kShaderChannelVertex, 3, 0, DynamicVBO::kDrawTriangleStrip, &vertices, nullptr))
      {
        std::memcpy(vertices, triangle, sizeof(triangle));
        dynamic.ReleaseChunk(3, 0);
        dynamic.DrawChunk(channels, 1);
      }
    }
    device->EndFrame();
    device->PresentFrame();
    // Direct devices answer fence 0 and do not wait: their calls are made.
    device->WaitOnCPUFence(device->InsertCPUFence());
  };
  // The driver compiles its variants for each state mix once: not timed.
  frame();
  device->FinishRendering();
  for (auto _ : state)
    frame();
  device->FinishRendering();
  // A device that failed on the way would have timed nothing.
  if (!device->IsValidState())
    state.SkipWithError("the device failed during the frames");
  state.SetItemsProcessed(state.iterations() * kDraws);
  DestroyGfxDevice();
  SetGfxThreadingMode(kGfxDeviceDirect);
}

void BM_FrameDirect(benchmark::State& state)
{
  DrawFrame(state, Mode::kDirect);
}
void BM_FrameThreadedClient(benchmark::State& state)
{
  DrawFrame(state, Mode::kThreadedClient);
}
void BM_FrameDirectMesaGlthread(benchmark::State& state)
{
  DrawFrame(state, Mode::kMesaThreadedDispatch);
}
}

BENCHMARK(BM_FrameDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameThreadedClient)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameDirectMesaGlthread)->Unit(benchmark::kMillisecond)->UseRealTime();
