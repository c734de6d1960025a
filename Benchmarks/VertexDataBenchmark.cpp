// Changing a 60,000-vertex mesh's vertex format (VertexData::Resize adding
// channels, which copies the kept channels into the new interleaved layout)
// beside glibc's memcpy of the same bytes: the copy the format change cannot
// beat, as it also re-strides every vertex. Resize's figure includes its one
// allocation of the new buffer and the freeing of the old one.

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "Runtime/Filters/Mesh/VertexData.h"

namespace
{
constexpr uint32_t kVertices = 60000;
constexpr uint32_t kPositionNormalUV = 1 | 2 | 8;

void FillBytes(VertexData& data)
{
  uint8_t* bytes = data.GetDataPtr();
  for (uint32_t i = 0; i < data.GetDataSize(); ++i)
    bytes[i] = uint8_t(i * 31);
}

void BM_ResizeAddingChannels(benchmark::State& state)
{
  const uint32_t from = uint32_t(state.range(0));
  const uint32_t to = uint32_t(state.range(1));
  VertexData data;
  data.Resize(kVertices, from);
  FillBytes(data);
  for (auto _ : state)
  {
    data.Resize(kVertices, to);
    benchmark::DoNotOptimize(data.GetDataPtr());
    state.PauseTiming();
    data.Resize(kVertices, from);
    state.ResumeTiming();
  }
  VertexData sized;
  sized.Resize(kVertices, from);
  state.SetBytesProcessed(int64_t(state.iterations()) * sized.GetDataSize());
}

void BM_MemcpySameBytes(benchmark::State& state)
{
  VertexData sized;
  sized.Resize(kVertices, uint32_t(state.range(0)));
  FillBytes(sized);
  std::vector<uint8_t> destination(sized.GetDataSize());
  for (auto _ : state)
  {
    memcpy(destination.data(), sized.GetDataPtr(), sized.GetDataSize());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * sized.GetDataSize());
}

// The same copy into a buffer freshly allocated at the new format's size, as
// the format change must: the allocation and first touch of its pages counted too.
void BM_MallocMemcpySameBytes(benchmark::State& state)
{
  VertexData sized;
  sized.Resize(kVertices, uint32_t(state.range(0)));
  FillBytes(sized);
  VertexData target;
  target.Resize(kVertices, uint32_t(state.range(1)));
  for (auto _ : state)
  {
    void* destination = malloc(target.GetDataSize() + VertexData::kSpareBytes);
    memcpy(destination, sized.GetDataPtr(), sized.GetDataSize());
    benchmark::DoNotOptimize(destination);
    benchmark::ClobberMemory();
    free(destination);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * sized.GetDataSize());
}
}

// Position, normal and texture set 0 to all six channels; position to position and normal.
BENCHMARK(BM_ResizeAddingChannels)->Args({kPositionNormalUV, 63})->Args({1, 3})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpySameBytes)->Arg(kPositionNormalUV)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MallocMemcpySameBytes)->Args({kPositionNormalUV, 63})->Args({1, 3})->Unit(benchmark::kMicrosecond);
