// A frame of 10,000 immediate mesh draws: the renderers are built, queued on
// a list and destroyed when the list is cleared. The engine takes their
// blocks from the fixed-block pool; the peer is the same frame with each
// renderer's block from the engine's general heap (global new, through the
// memory manager), and the pair of bare block round trips shows the
// allocation share alone.
#include <benchmark/benchmark.h>
#include <new>
#include <vector>
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/IntermediateRendererPool.h"
#include "Runtime/Utilities/MemoryPool.h"

namespace
{
constexpr int32_t kDrawCount = 10000;

Matrix4x4f Placed(int32_t i)
{
  Matrix4x4f m = Matrix4x4f::identity;
  m.m_Data[12] = float(i % 100);
  m.m_Data[13] = float(i / 100);
  return m;
}

void BM_FrameFromPool(benchmark::State& state)
{
  IntermediateRenderers list(kMemRenderer);
  for (auto _ : state)
  {
    for (int32_t i = 0; i < kDrawCount; ++i)
      list.push_back(new IntermediateRenderer(Placed(i), nullptr, PPtr<Material>(), i % 32, true, true, 0));
    ClearIntermediateRenderers(list, 0);
  }
  state.SetItemsProcessed(state.iterations() * kDrawCount);
}
BENCHMARK(BM_FrameFromPool);

void BM_FrameFromHeap(benchmark::State& state)
{
  std::vector<void*> blocks(kDrawCount);
  for (auto _ : state)
  {
    for (int32_t i = 0; i < kDrawCount; ++i)
    {
      blocks[i] = ::operator new(sizeof(IntermediateRenderer));
      // Placement form: the class's own operator new would take the pool.
      ::new (blocks[i]) IntermediateRenderer(Placed(i), nullptr, PPtr<Material>(), i % 32, true, true, 0);
    }
    for (void* block : blocks)
    {
      static_cast<IntermediateRenderer*>(block)->~IntermediateRenderer();
      ::operator delete(block);
    }
  }
  state.SetItemsProcessed(state.iterations() * kDrawCount);
}
BENCHMARK(BM_FrameFromHeap);

void BM_BlocksFromPool(benchmark::State& state)
{
  MemoryPool& pool = GetIntermediateRendererPool();
  std::vector<void*> blocks(kDrawCount);
  for (auto _ : state)
  {
    for (void*& block : blocks)
      block = pool.Allocate();
    benchmark::DoNotOptimize(blocks.data());
    for (void* block : blocks)
      pool.Deallocate(block);
  }
  state.SetItemsProcessed(state.iterations() * kDrawCount);
}
BENCHMARK(BM_BlocksFromPool);

void BM_BlocksFromHeap(benchmark::State& state)
{
  std::vector<void*> blocks(kDrawCount);
  for (auto _ : state)
  {
    for (void*& block : blocks)
      block = ::operator new(sizeof(IntermediateRenderer));
    benchmark::DoNotOptimize(blocks.data());
    for (void* block : blocks)
      ::operator delete(block);
  }
  state.SetItemsProcessed(state.iterations() * kDrawCount);
}
BENCHMARK(BM_BlocksFromHeap);
}
