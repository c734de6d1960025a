// Render-target switches of the OpenGL device on Mesa's llvmpipe: two 64 × 64
// render textures and the window, 10,000 rounds, through SetRenderTargets
// (state comparison, one framebuffer object re-attached per switch, mip
// check) beside a raw GL loop that binds one ready framebuffer object per
// texture and the window. Each target gets a colour clear on both sides, so
// the driver validates every framebuffer it is given.
#include <benchmark/benchmark.h>
#include <cstdint>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Benchmarks/GLBenchmarkDevice.h"

namespace
{
constexpr int32_t kSize = 64;
constexpr int64_t kRounds = 10000;
const float kClearColor[4] = {0.25f, 0.5f, 0.75f, 1.0f};

// Two render textures with depth; no device when the machine cannot run the benchmark.
struct Targets
{
  GfxDevice* device = nullptr;
  TextureID textures[2];
  RenderSurfaceHandle colors[2] = {};
  RenderSurfaceHandle depths[2] = {};

  explicit Targets(benchmark::State& state)
  {
    GfxDevice* made = GLBenchmarkDevice();
    if (made == nullptr)
      state.SkipWithError("no EGL display");
    else if (!GetGraphicsCaps().hasRenderToTexture)
      state.SkipWithError("no framebuffer objects on this driver");
    else
    {
      device = made;
      for (int32_t i = 0; i < 2; ++i)
      {
        textures[i] = device->CreateTextureID();
        colors[i] = device->CreateRenderColorSurface(textures[i], kSize, kSize, 0, 0);
        depths[i] = device->CreateRenderDepthSurface(TextureID(), kSize, kSize, 2, 0);
      }
    }
  }
  ~Targets()
  {
    if (device == nullptr)
      return;
    RenderSurfaceHandle none = nullptr;
    device->SetRenderTargets(1, &none, nullptr, 0);
    for (int32_t i = 0; i < 2; ++i)
    {
      device->DestroyRenderSurface(colors[i]);
      device->DestroyRenderSurface(depths[i]);
    }
  }
};

void BM_DeviceSetRenderTargets(benchmark::State& state)
{
  Targets targets(state);
  if (targets.device == nullptr)
    return;
  GfxDevice& device = *targets.device;
  RenderSurfaceHandle none = nullptr;
  for (auto _ : state)
  {
    for (int64_t round = 0; round < kRounds; ++round)
    {
      for (int32_t i = 0; i < 2; ++i)
      {
        device.SetRenderTargets(1, &targets.colors[i], targets.depths[i], 0);
        device.Clear(1, kClearColor, 1.0f, 0);
      }
      device.SetRenderTargets(1, &none, nullptr, 0);
      device.Clear(1, kClearColor, 1.0f, 0);
    }
    gGL.glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kRounds * 3);
}
BENCHMARK(BM_DeviceSetRenderTargets)->Unit(benchmark::kMillisecond);

void BM_RawGLBindFramebuffers(benchmark::State& state)
{
  Targets targets(state);
  if (targets.device == nullptr)
    return;
  // The same textures, each in a framebuffer object of its own with a
  // packed depth-stencil renderbuffer, made once.
  GLuint framebuffers[2] = {}, depthBuffers[2] = {};
  gGLExt.glGenFramebuffersEXT(2, framebuffers);
  gGLExt.glGenRenderbuffersEXT(2, depthBuffers);
  for (int32_t i = 0; i < 2; ++i)
  {
    gGLExt.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depthBuffers[i]);
    gGLExt.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, kSize, kSize);
    gGLExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffers[i]);
    gGLExt.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                     GLuint(targets.textures[i].m_ID), 0);
    gGLExt.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                        depthBuffers[i]);
    gGLExt.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                        depthBuffers[i]);
  }
  gGLExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  gGL.glClearColor(kClearColor[0], kClearColor[1], kClearColor[2], kClearColor[3]);
  for (auto _ : state)
  {
    for (int64_t round = 0; round < kRounds; ++round)
    {
      for (int32_t i = 0; i < 2; ++i)
      {
        gGLExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffers[i]);
        gGL.glClear(GL_COLOR_BUFFER_BIT);
      }
      gGLExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
      gGL.glClear(GL_COLOR_BUFFER_BIT);
    }
    gGL.glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kRounds * 3);
  gGLExt.glDeleteFramebuffersEXT(2, framebuffers);
  gGLExt.glDeleteRenderbuffersEXT(2, depthBuffers);
  targets.device->InvalidateState();
}
BENCHMARK(BM_RawGLBindFramebuffers)->Unit(benchmark::kMillisecond);
}
