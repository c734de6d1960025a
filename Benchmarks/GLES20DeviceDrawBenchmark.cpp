// 2,000 small meshes a frame with 50 state sets on Mesa's llvmpipe: through
// the OpenGL ES 2.0 device (its buffers, built-in values and a generated
// program) and through a raw libGLESv2 loop with one program and one
// uniform per mesh. Each frame ends with glFinish, so both pay the draws.
//
// Both loops make the same state changes; the device adds only a buffer
// bind, an attribute pointer and its colour per draw, which the raw loop can
// repeat without slowing down. After a blend change llvmpipe mallocs and
// frees a scratch block inside the next draw; when that block ends up at the
// top of the heap, glibc hands it back to the system on every free (a brk
// that shoots down the TLBs of llvmpipe's threads), which buries the draws
// under whichever loop's heap happens to end there. Both loops therefore run
// with glibc's trimming raised out of reach, set once for the process.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <cstdint>
#include <memory>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLESCalls.h"
#include "Runtime/GfxDevice/opengles20/ContextGLES20.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"
#include "Runtime/GfxDevice/opengles20/VBOGLES20.h"
#include "Tests/Support/TestWindows.h"

namespace
{
[[maybe_unused]] const bool kTrimmingRaised = mallopt(M_TRIM_THRESHOLD, 256 << 20) != 0;

constexpr int32_t kMeshes = 2000;
constexpr int32_t kStateSets = 50;

LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  return DefWindowProcW(window, message, wParam, lParam);
}

// The device on a 64 × 64 window's context, made once; null without EGL.
GfxDeviceGLES20* Device()
{
  static GfxDeviceGLES20* device = []() -> GfxDeviceGLES20* {
    if (!LoadGLES20Library())
      return nullptr;
    static TestWindows windows(u"GLES20Benchmark", &WindowProc);
    HWND window = windows.Make(0, 0, 64, 64);
    if (!CreateContextGLES20(window))
      return nullptr;
    GfxDevice* made = CreateGfxDeviceGLES20();
    if (made == nullptr)
      return nullptr;
    SetGfxDevice(made);
    made->SetViewport(0, 0, 64, 64);
    return static_cast<GfxDeviceGLES20*>(made);
  }();
  return device;
}

const float kQuad[] = {0, 0, 0, 0.02f, 0, 0, 0.02f, 0.02f, 0, 0, 0.02f, 0};
const uint16_t kIndices[] = {0, 1, 2, 0, 2, 3};

void MeshMatrix(int32_t mesh, float matrix[16])
{
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1.0f + float(mesh % 50) * 0.04f,
                       -1.0f + float(mesh / 50) * 0.05f, 0, 1};
  std::memcpy(matrix, m, sizeof(m));
}

void BM_DeviceMeshes(benchmark::State& state)
{
  GfxDeviceGLES20* device = Device();
  if (device == nullptr)
  {
    state.SkipWithError("no EGL display");
    return;
  }
  VertexBufferData data;
  data.channel[kShaderChannelVertex] = const_cast<float*>(kQuad);
  data.stride = 12;
  data.vertexCount = 4;
  IndexBufferData indices;
  indices.indices = kIndices;
  indices.count = 6;
  VBO* vbo = device->CreateVBO();
  vbo->UpdateVertexData(data);
  vbo->UpdateIndexData(indices);
  GfxBlendState alpha;
  alpha.srcBlend = alpha.srcBlendAlpha = kBlendSrcAlpha;
  alpha.dstBlend = alpha.dstBlendAlpha = kBlendOneMinusSrcAlpha;
  const DeviceBlendState* blends[2] = {device->CreateBlendState(GfxBlendState()), device->CreateBlendState(alpha)};
  GfxDepthState less;
  less.depthFunc = kFuncLess;
  const DeviceDepthState* depths[2] = {device->CreateDepthState(GfxDepthState()), device->CreateDepthState(less)};
  const float color[4] = {1, 0.5f, 0.25f, 1};
  device->SetColor(color);
  device->SetFFLighting(false, false, 0);
  device->SetTextureCombiners(nullptr, nullptr);
  ChannelAssigns channels;
  float matrix[16];
  for (auto _ : state)
  {
    for (int32_t mesh = 0; mesh < kMeshes; ++mesh)
    {
      if (mesh % (kMeshes / kStateSets) == 0)
      {
        const int32_t set = mesh / (kMeshes / kStateSets);
        device->SetBlendState(blends[set & 1], 0.0f);
        device->SetDepthState(depths[(set >> 1) & 1]);
      }
      MeshMatrix(mesh, matrix);
      device->SetWorldMatrix(matrix);
      vbo->DrawVBO(channels, 0, 6, 0, 2, 0, 4, 1u << kShaderChannelVertex, 0);
    }
    GLES_CALL(glFinish)();
  }
  device->DeleteVBO(vbo);
  state.SetItemsProcessed(state.iterations() * kMeshes);
}
BENCHMARK(BM_DeviceMeshes)->Unit(benchmark::kMillisecond);

GLuint Compile(GLenum kind, const char* text)
{
  const GLuint shader = GLES_CALL(glCreateShader)(kind);
  GLES_CALL(glShaderSource)(shader, 1, &text, nullptr);
  GLES_CALL(glCompileShader)(shader);
  return shader;
}

void BM_RawMeshes(benchmark::State& state)
{
  if (Device() == nullptr)
  {
    state.SkipWithError("no EGL display");
    return;
  }
  const GLuint program = GLES_CALL(glCreateProgram)();
  GLES_CALL(glAttachShader)(program, Compile(GL_VERTEX_SHADER, "uniform highp mat4 mvp;\nattribute highp vec4 v;\n"
                                                               "void main() { gl_Position = mvp * v; }\n"));
  GLES_CALL(glAttachShader)(program, Compile(GL_FRAGMENT_SHADER, "uniform lowp vec4 c;\n"
                                                                 "void main() { gl_FragColor = c; }\n"));
  GLES_CALL(glBindAttribLocation)(program, 0, "v");
  GLES_CALL(glLinkProgram)(program);
  GLES_CALL(glUseProgram)(program);
  const GLint mvp = GLES_CALL(glGetUniformLocation)(program, "mvp");
  const GLint c = GLES_CALL(glGetUniformLocation)(program, "c");
  GLES_CALL(glUniform4f)(c, 1, 0.5f, 0.25f, 1);
  GLuint buffers[2];
  GLES_CALL(glGenBuffers)(2, buffers);
  GLES_CALL(glBindBuffer)(GL_ARRAY_BUFFER, buffers[0]);
  GLES_CALL(glBufferData)(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
  GLES_CALL(glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  GLES_CALL(glBufferData)(GL_ELEMENT_ARRAY_BUFFER, sizeof(kIndices), kIndices, GL_STATIC_DRAW);
  GLES_CALL(glEnableVertexAttribArray)(0);
  GLES_CALL(glVertexAttribPointer)(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
  // The same depth test and writes as the device's states.
  GLES_CALL(glEnable)(GL_DEPTH_TEST);
  GLES_CALL(glDepthMask)(GL_TRUE);
  float matrix[16];
  for (auto _ : state)
  {
    for (int32_t mesh = 0; mesh < kMeshes; ++mesh)
    {
      if (mesh % (kMeshes / kStateSets) == 0)
      {
        const int32_t set = mesh / (kMeshes / kStateSets);
        if ((set & 1) != 0)
        {
          GLES_CALL(glEnable)(GL_BLEND);
          GLES_CALL(glBlendFunc)(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        else
          GLES_CALL(glDisable)(GL_BLEND);
        GLES_CALL(glDepthFunc)(((set >> 1) & 1) != 0 ? GL_LESS : GL_LEQUAL);
      }
      MeshMatrix(mesh, matrix);
      GLES_CALL(glUniformMatrix4fv)(mvp, 1, GL_FALSE, matrix);
      GLES_CALL(glDrawElements)(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    }
    GLES_CALL(glFinish)();
  }
  GLES_CALL(glDisableVertexAttribArray)(0);
  GLES_CALL(glDeleteBuffers)(2, buffers);
  GLES_CALL(glUseProgram)(0);
  GLES_CALL(glDeleteProgram)(program);
  ForgetCurrentProgramGLES20();
  Device()->InvalidateState();
  state.SetItemsProcessed(state.iterations() * kMeshes);
}
BENCHMARK(BM_RawMeshes)->Unit(benchmark::kMillisecond);
}
