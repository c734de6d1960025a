// Allocation throughput of the labelled heap against glibc malloc and mimalloc
// (mixed sizes 8 B - 64 KiB, one and four threads), and of the per-thread
// temporary allocator against a monotonic buffer resource.
#include "Runtime/Allocator/MemoryManager.h"
#include <benchmark/benchmark.h>
#include <mimalloc.h>
#include <cstdlib>
#include <memory_resource>
#include <random>
#include <vector>

namespace
{
constexpr int kLiveSlots = 512;
constexpr int kSizeCount = 4096;
constexpr int kTempBlocks = 16;

// Log-uniform sizes from 8 bytes to 64 KiB, the same sequence for every contender.
const std::vector<size_t>& MixedSizes()
{
  static const std::vector<size_t> sizes = [] {
    std::mt19937 rng(42);
    std::vector<size_t> s(kSizeCount);
    for (size_t& v : s)
    {
      int bits = 3 + int(rng() % 13);   // 8 .. 32 KiB base
      v = (size_t(1) << bits) + rng() % (size_t(1) << bits);
    }
    return s;
  }();
  return sizes;
}

struct Brimo
{
  static void* Alloc(size_t n) { return AllocateWithLabel(n, kMemDefault, __FILE__, __LINE__); }
  static void Free(void* p) { FreeWithLabel(p, kMemDefault); }
};
// Linking mimalloc's shared library replaces malloc and free in the whole
// process, so glibc's allocator is reached by its own entry points.
extern "C" void* __libc_malloc(size_t);
extern "C" void __libc_free(void*);
struct Glibc
{
  static void* Alloc(size_t n) { return __libc_malloc(n); }
  static void Free(void* p) { __libc_free(p); }
};
struct Mimalloc
{
  static void* Alloc(size_t n) { return mi_malloc(n); }
  static void Free(void* p) { mi_free(p); }
};

// A ring of live blocks: each step frees the oldest and allocates the next size.
template<class A>
void MixedAllocFree(benchmark::State& state)
{
  const std::vector<size_t>& sizes = MixedSizes();
  void* slots[kLiveSlots] = {};
  size_t step = size_t(state.thread_index()) * 977;
  for (auto _ : state)
  {
    size_t slot = step % kLiveSlots;
    A::Free(slots[slot]);
    slots[slot] = A::Alloc(sizes[step % kSizeCount]);
    static_cast<char*>(slots[slot])[0] = 1;
    ++step;
  }
  for (void* p : slots)
    A::Free(p);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(MixedAllocFree, Brimo)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(MixedAllocFree, Glibc)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(MixedAllocFree, Mimalloc)->Threads(1)->Threads(4)->UseRealTime();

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

void TempMonotonicBuffer(benchmark::State& state)
{
  std::vector<char> buffer(256 * 1024);
  const std::vector<size_t>& sizes = MixedSizes();
  void* blocks[kTempBlocks];
  size_t step = 0;
  for (auto _ : state)
  {
    std::pmr::monotonic_buffer_resource arena(buffer.data(), buffer.size(), std::pmr::null_memory_resource());
    for (int i = 0; i < kTempBlocks; ++i)
      blocks[i] = arena.allocate(sizes[step++ % kSizeCount] % 1024 + 8, 16);
    benchmark::DoNotOptimize(blocks);
  }
  state.SetItemsProcessed(state.iterations() * kTempBlocks);
}
BENCHMARK(TempMonotonicBuffer)->Threads(1)->Threads(4)->UseRealTime();
}
