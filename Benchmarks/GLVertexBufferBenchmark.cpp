// Vertex buffers of the OpenGL device on Mesa's llvmpipe: 2,000 indexed
// draws a frame from 20 buffers through the device's buffer objects, beside a
// raw GL loop over buffers of the same contents that sends only what a draw
// needs; and 5,000 dynamic chunks of 64 vertices taken, filled and released,
// beside glibc memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLClientArrays.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Tests/Support/ColoredVertexBuffer.h"
#include "Benchmarks/GLBenchmarkDevice.h"

namespace
{
// Compares two jobs with their bare counterparts. The draw pair builds the same quads with
// MakeQuad, once as device VBOs and once as raw buffer objects, and draws them in turn. The raw
// side changes bindings the device does not know of, so it calls InvalidateState before its loop
// and again after its cleanup. The chunk pair copies the same ChunkSource bytes into dynamic
// buffer memory and into a plain vector, so the gap between them is mainly the cost of GetChunk
// and ReleaseChunk.
constexpr int32_t kBuffers = 20;
constexpr int32_t kDraws = 2000;
constexpr int32_t kChunks = 5000;
constexpr uint32_t kChunkVertices = 64;

using Vertex = ColoredVertex;
// Fits the corner order of MakeQuad: the two triangles share the diagonal from corner 1 to corner
// 2 and wind the same way.
constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};

GfxDevice* Device()
{
  return GLBenchmarkDevice();
}

// A small quad of buffer i.
void MakeQuad(int32_t i, Vertex (&vertices)[4])
{
  // Ten quads to a row: buffer 13 starts at x = 3 * 0.1 - 0.5 = -0.2 and y = 1 * 0.1 - 0.5 = -0.4.
  // At 0.05 wide on a 0.1 grid they do not overlap.
  const float x = (i % 10) * 0.1f - 0.5f;
  const float y = (i / 10) * 0.1f - 0.5f;
  const float corners[4][2] = {{x, y}, {x + 0.05f, y}, {x, y + 0.05f}, {x + 0.05f, y + 0.05f}};
  for (int32_t c = 0; c < 4; ++c)
    vertices[c] = Vertex{{corners[c][0], corners[c][1], 0}, {uint8_t(i * 10), 128, 255, 255}};
}

void BM_DeviceVBODraws(benchmark::State& state)
{
  GfxDevice* device = Device();
  if (device == nullptr || !GetGraphicsCaps().gl.hasVBO)
  {
    state.SkipWithError("no EGL display with buffer objects");
    return;
  }
  std::vector<VBO*> buffers;
  for (int32_t i = 0; i < kBuffers; ++i)
  {
    Vertex vertices[4];
    MakeQuad(i, vertices);
    buffers.push_back(MakeColoredVBO(*device, vertices, 4, kQuadIndices, 6));
  }
  ChannelAssigns channels;
  channels.Bind(kShaderChannelVertex, kGLComponentPosition);
  channels.Bind(kShaderChannelColor, kGLComponentColor);
  for (auto _ : state)
  {
    // Neighbouring draws use different buffers, so no draw can reuse the bindings of the one
    // before; each buffer is drawn 100 times a frame.
    for (int32_t i = 0; i < kDraws; ++i)
      buffers[size_t(i % kBuffers)]->DrawVBO(channels, 0, 6, 0, 2, 0, 4, 0, 0);
    device->FinishRendering();
  }
  for (VBO* vbo : buffers)
    device->DeleteVBO(vbo);
}
BENCHMARK(BM_DeviceVBODraws)->Unit(benchmark::kMillisecond);

void BM_RawGLVBODraws(benchmark::State& state)
{
  GfxDevice* device = Device();
  if (device == nullptr || !GetGraphicsCaps().gl.hasVBO)
  {
    state.SkipWithError("no EGL display with buffer objects");
    return;
  }
  GLuint vertexBuffers[kBuffers];
  GLuint indexBuffers[kBuffers];
  gGLExt.glGenBuffersARB(kBuffers, vertexBuffers);
  gGLExt.glGenBuffersARB(kBuffers, indexBuffers);
  for (int32_t i = 0; i < kBuffers; ++i)
  {
    Vertex vertices[4];
    MakeQuad(i, vertices);
    gGLExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffers[i]);
    gGLExt.glBufferDataARB(GL_ARRAY_BUFFER_ARB, sizeof(vertices), vertices, GL_STATIC_DRAW_ARB);
    gGLExt.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffers[i]);
    gGLExt.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, sizeof(kQuadIndices), kQuadIndices, GL_STATIC_DRAW_ARB);
  }
  // The device's caches no longer match what is bound.
  device->InvalidateState();
  gGL.glEnableClientState(GL_VERTEX_ARRAY);
  gGL.glEnableClientState(GL_COLOR_ARRAY);
  for (auto _ : state)
  {
    for (int32_t i = 0; i < kDraws; ++i)
    {
      const int32_t b = i % kBuffers;
      // The vertex buffer must be bound before the pointer calls, which record the current
      // binding. With buffers bound, the null pointers here mean offset 0 rather than client
      // memory.
      gGLExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertexBuffers[b]);
      gGLExt.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffers[b]);
      gGL.glVertexPointer(3, GL_FLOAT, sizeof(Vertex), nullptr);
      // The colour follows three position floats, 3 * 4 = 12 bytes in. This offset has to change
      // with the layout of Vertex.
      gGL.glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<const void*>(12));
      gGL.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    }
    gGL.glFinish();
  }
  gGL.glDisableClientState(GL_VERTEX_ARRAY);
  gGL.glDisableClientState(GL_COLOR_ARRAY);
  // Deleting a bound buffer resets its binding to 0, so this has to come before InvalidateState,
  // which makes the device drop what it remembers.
  gGLExt.glDeleteBuffersARB(kBuffers, vertexBuffers);
  gGLExt.glDeleteBuffersARB(kBuffers, indexBuffers);
  device->InvalidateState();
}
BENCHMARK(BM_RawGLVBODraws)->Unit(benchmark::kMillisecond);

std::vector<Vertex> ChunkSource()
{
  std::vector<Vertex> source(kChunkVertices);
  for (uint32_t v = 0; v < kChunkVertices; ++v)
    source[v] = Vertex{{float(v), 1, 2}, {1, 2, 3, 4}};
  return source;
}

void BM_DeviceDynamicChunks(benchmark::State& state)
{
  GfxDevice* device = Device();
  if (device == nullptr)
  {
    state.SkipWithError("no EGL display");
    return;
  }
  DynamicVBO& dynamic = device->GetDynamicVBO();
  const std::vector<Vertex> source = ChunkSource();
  // Names the two parts of Vertex, position and colour, because whole Vertex records are copied
  // into the chunk below.
  const uint32_t mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor);
  for (auto _ : state)
  {
    for (int32_t i = 0; i < kChunks; ++i)
    {
      void* vertices = nullptr;
      void* indices = nullptr;
      // Quads are asked for without indices, hence the count of 0 and the unused index pointer. On
      // failure the run is marked as an error before the timing loop is left early.
      if (!dynamic.GetChunk(mask, kChunkVertices, 0, DynamicVBO::kDrawQuads, &vertices, &indices))
      {
        state.SkipWithError("GetChunk failed");
        return;
      }
      std::memcpy(vertices, source.data(), kChunkVertices * sizeof(Vertex));
      // Makes the compiler treat the copied bytes as read, so it cannot drop a copy whose result
      // is not used here.
      benchmark::ClobberMemory();
      // Gives back the full vertex count without drawing, so the timing holds only taking, filling
      // and releasing.
      dynamic.ReleaseChunk(kChunkVertices, 0);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kChunks * kChunkVertices * sizeof(Vertex));
}
BENCHMARK(BM_DeviceDynamicChunks)->Unit(benchmark::kMicrosecond);

void BM_MemcpyChunks(benchmark::State& state)
{
  const std::vector<Vertex> source = ChunkSource();
  std::vector<Vertex> destination(kChunkVertices);
  for (auto _ : state)
  {
    for (int32_t i = 0; i < kChunks; ++i)
    {
      std::memcpy(destination.data(), source.data(), kChunkVertices * sizeof(Vertex));
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kChunks * kChunkVertices * sizeof(Vertex));
}
BENCHMARK(BM_MemcpyChunks)->Unit(benchmark::kMicrosecond);
}
