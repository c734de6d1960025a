#pragma once
// The mixed-size heap workload every allocator benchmark program runs: a ring
// of live blocks, each step freeing the oldest and allocating the next size.
// glibc, mimalloc and the engine's heap each run it in a program of their own,
// since linking mimalloc replaces malloc for the whole process.
#include <benchmark/benchmark.h>
#include <cstddef>
#include <random>
#include <vector>

namespace AllocatorBenchmark
{
constexpr int kLiveSlots = 512;
constexpr int kSizeCount = 4096;

// Log-uniform sizes from 8 bytes to 64 KiB, the same sequence for every contender.
inline const std::vector<size_t>& MixedSizes()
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
}
