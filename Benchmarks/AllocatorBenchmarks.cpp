// Allocation throughput of the labelled heap (mixed sizes 8 B - 64 KiB, one
// and four threads), and of the per-thread temporary allocator against a pool
// resource doing the same work. glibc and mimalloc run the heap workload in
// AllocatorGlibcBenchmark and AllocatorMimallocBenchmark.
#include "Benchmarks/AllocatorBenchmark.h"
#include "Runtime/Allocator/MemoryManager.h"
#include <memory_resource>

namespace
{
using namespace AllocatorBenchmark;
constexpr int kTempBlocks = 16;

struct Brimo
{
  static void* Alloc(size_t n) { return AllocateWithLabel(n, kMemDefault, __FILE__, __LINE__); }
  static void Free(void* p) { FreeWithLabel(p, kMemDefault); }
};
BENCHMARK_TEMPLATE(MixedAllocFree, Brimo)->Threads(1)->Threads(4)->UseRealTime();

// Temporary memory: a burst of small blocks, then all of it released.
void TempStackAllocator(benchmark::State& state)
{
  MemoryManager::ThreadInitialize(256 * 1024);
  const std::vector<size_t>& sizes = MixedSizes();
  void* blocks[kTempBlocks];
  size_t step = 0;
  for (auto _ : state)
  {
    for (int i = 0; i < kTempBlocks; ++i)
      blocks[i] = AllocateWithLabel(sizes[step++ % kSizeCount] % 1024 + 8, kMemDefaultTemp, __FILE__, __LINE__);
    benchmark::DoNotOptimize(blocks);
    for (int i = kTempBlocks; i-- > 0;)
      FreeWithLabel(blocks[i], kMemDefaultTemp);
  }
  MemoryManager::ThreadCleanup();
  state.SetItemsProcessed(state.iterations() * kTempBlocks);
}
BENCHMARK(TempStackAllocator)->Threads(1)->Threads(4)->UseRealTime();

// The peer does the same work: sixteen blocks, freed last first, through a
// resource that frees (pools over a monotonic arena on a fixed buffer).
void TempPoolResource(benchmark::State& state)
{
  std::vector<char> buffer(256 * 1024);
  std::pmr::monotonic_buffer_resource arena(buffer.data(), buffer.size(), std::pmr::null_memory_resource());
  std::pmr::unsynchronized_pool_resource pools(&arena);
  const std::vector<size_t>& sizes = MixedSizes();
  void* blocks[kTempBlocks];
  size_t blockSizes[kTempBlocks];
  size_t step = 0;
  for (auto _ : state)
  {
    for (int i = 0; i < kTempBlocks; ++i)
    {
      blockSizes[i] = sizes[step++ % kSizeCount] % 1024 + 8;
      blocks[i] = pools.allocate(blockSizes[i], 16);
    }
    benchmark::DoNotOptimize(blocks);
    for (int i = kTempBlocks; i-- > 0;)
      pools.deallocate(blocks[i], blockSizes[i], 16);
  }
  state.SetItemsProcessed(state.iterations() * kTempBlocks);
}
BENCHMARK(TempPoolResource)->Threads(1)->Threads(4)->UseRealTime();
}
