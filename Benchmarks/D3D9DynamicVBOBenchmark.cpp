// A frame of per-frame geometry on the Direct3D 9 reference device: 5,000
// chunks of 64 vertices (position, colour, uv: 24 bytes each) written through
// DynamicVBOD3D9 (get, copy, release), beside glibc memcpy of the same bytes
// into a 1 MB ring of the same size that wraps the same way. The device side
// reports the locks each frame took; its call log is emptied outside the
// timed part.

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
#include "Runtime/GfxDevice/d3d/VBOD3D9.h"
#include "Tests/Support/D3D9DeviceFixture.h"

namespace
{
constexpr uint32_t kChunksPerFrame = 5000;
constexpr uint32_t kVerticesPerChunk = 64;
constexpr uint32_t kChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);
constexpr size_t kStride = 24;
constexpr size_t kChunkBytes = kVerticesPerChunk * kStride;
constexpr size_t kRingBytes = 1048576;

std::vector<uint8_t> SourceVertices()
{
  std::vector<uint8_t> bytes(kChunkBytes);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(i * 7);
  return bytes;
}

size_t CountLocks(D3D9ReferenceInspector& inspector)
{
  size_t locks = 0;
  for (const D3D9Call& call : inspector.GetCalls())
    if (call.text.rfind("VertexBuffer::Lock", 0) == 0)
      ++locks;
  return locks;
}

void BM_D3D9DynamicVBOChunks(benchmark::State& state)
{
  D3D9DeviceFixture fixture("reference");
  if (!fixture.Made())
  {
    state.SkipWithError("no reference device");
    return;
  }
  DynamicVBO& vbo = fixture.Device().GetDynamicVBO();
  D3D9ReferenceInspector& inspector = *GetD3D9ReferenceInspector(GetD3DDevice());
  const std::vector<uint8_t> source = SourceVertices();
  size_t locks = 0;
  for (auto _ : state)
  {
    for (uint32_t chunk = 0; chunk < kChunksPerFrame; ++chunk)
    {
      void* vertices = nullptr;
      void* indices = nullptr;
      if (!vbo.GetChunk(kChannels, kVerticesPerChunk, 0, DynamicVBO::kDrawTriangleStrip, &vertices, &indices))
      {
        state.SkipWithError("no chunk");
        return;
      }
      std::memcpy(vertices, source.data(), kChunkBytes);
      vbo.ReleaseChunk(kVerticesPerChunk, 0);
    }
    state.PauseTiming();
    locks += CountLocks(inspector);
    inspector.ClearCalls();
    state.ResumeTiming();
  }
  state.counters["chunks"] = benchmark::Counter(double(state.iterations()) * kChunksPerFrame, benchmark::Counter::kIsRate);
  state.counters["locksPerFrame"] = double(locks) / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * kChunksPerFrame * int64_t(kChunkBytes));
}

void BM_MemcpyChunksIntoRing(benchmark::State& state)
{
  const std::vector<uint8_t> source = SourceVertices();
  std::vector<uint8_t> ring(kRingBytes);
  size_t offset = 0;
  for (auto _ : state)
  {
    for (uint32_t chunk = 0; chunk < kChunksPerFrame; ++chunk)
    {
      offset = (offset + kStride - 1) / kStride * kStride;
      if (offset + kChunkBytes > ring.size())
        offset = 0;
      std::memcpy(ring.data() + offset, source.data(), kChunkBytes);
      offset += kChunkBytes;
    }
    benchmark::DoNotOptimize(ring.data());
    benchmark::ClobberMemory();
  }
  state.counters["chunks"] = benchmark::Counter(double(state.iterations()) * kChunksPerFrame, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * kChunksPerFrame * int64_t(kChunkBytes));
}
}

BENCHMARK(BM_D3D9DynamicVBOChunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyChunksIntoRing)->Unit(benchmark::kMillisecond);
