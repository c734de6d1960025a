// Each thread keeps released blocks, statistics, pool live-count credits and
// peak headroom in a cache of its own. Operations here run on several threads
// in a fixed order, so the exact figures a single lock would give are known:
// the totals, the peak, and the moment a pool empties.
#include "Runtime/Allocator/DynamicHeapAllocator.h"
#include "Tests/Runtime/Allocator/AllocatorTestSupport.h"
#include <gtest/gtest.h>
#include <random>
#include <vector>

// Blocks made on some threads and released on others: the pool goes back to
// the system exactly at the release of its last live block, whichever thread
// makes it and whichever caches hold credits for the pool.
TEST(DynamicHeapThreadCaches, PoolIsReleasedAtItsLastReleaseOnAnyThread)
{
  struct Case
  {
    const char* what;
    int allocatingThreads;
    int releaseShift;   // the releasing thread is (allocating thread + shift) % 3
  };
  const Case cases[] = {
    {"made and released on one thread", 1, 0},
    {"made on one, released on another", 1, 1},
    {"made on three, each released on the next", 3, 1},
    {"made on three, released where made", 3, 0},
  };
  TestWorkers workers(3);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    DynamicHeapAllocator heap(kMiB, 0, "TEST");
    constexpr int kBlocks = 40;
    std::vector<void*> blocks(kBlocks);
    for (int i = 0; i < kBlocks; ++i)
      workers.Run(i % c.allocatingThreads, [&] { blocks[i] = heap.Allocate(64 + 48 * size_t(i), 16); });
    ASSERT_EQ(heap.GetPoolCount(false), 1u);
    for (int i = 0; i < kBlocks; ++i)
    {
      workers.Run((i % c.allocatingThreads + c.releaseShift) % 3, [&] { heap.Deallocate(blocks[i]); });
      bool last = i + 1 == kBlocks;
      ASSERT_EQ(heap.GetReservedSizeTotal(), last ? 0u : kMiB) << "after release " << i;
      ASSERT_EQ(heap.GetPoolCount(false), last ? 0u : 1u);
      ASSERT_EQ(heap.GetNumberOfAllocations(), size_t(kBlocks - 1 - i));
    }
    EXPECT_TRUE(heap.CheckIntegrity());
  }
}

// A random serialised run over three threads, checked against a model after
// every step: the total, the count and the peak (the highest total so far)
// are those of one sequence of operations, whichever caches they went
// through. Some requests are large allocations, outside the pools.
TEST(DynamicHeapThreadCaches, StatisticsAndPeakMatchTheSequenceOfOperations)
{
  DynamicHeapAllocator heap(kMiB, 1024, "TEST");
  TestWorkers workers(3);
  std::mt19937 rng(99);
  struct Live
  {
    void* p;
    size_t size;
  };
  std::vector<Live> live;
  size_t total = 0;
  size_t peak = 0;
  for (int step = 0; step < 3000; ++step)
  {
    int thread = int(rng() % 3);
    // Growing more often than shrinking for a while, then the reverse, so
    // the peak is passed again and again from different threads.
    bool grow = live.empty() || rng() % 100 < (step % 1000 < 600 ? 65u : 35u);
    if (grow)
    {
      size_t size = rng() % 50 == 0 ? 80 * 1024 + rng() % 1000 : 1 + rng() % 3000;
      Live l{nullptr, size};
      workers.Run(thread, [&] { l.p = heap.Allocate(size, 16); });
      ASSERT_NE(l.p, nullptr);
      live.push_back(l);
      total += size;
      peak = total > peak ? total : peak;
    }
    else if (rng() % 4 == 0)
    {
      Live& l = live[rng() % live.size()];
      size_t size = 1 + rng() % 3000;
      workers.Run(thread, [&] { l.p = heap.Reallocate(l.p, size, 16); });
      ASSERT_NE(l.p, nullptr);
      total = total - l.size + size;
      l.size = size;
      peak = total > peak ? total : peak;
    }
    else
    {
      size_t k = rng() % live.size();
      workers.Run(thread, [&] { heap.Deallocate(live[k].p); });
      total -= live[k].size;
      live[k] = live.back();
      live.pop_back();
    }
    ASSERT_EQ(heap.GetAllocatedMemorySize(), total) << "step " << step;
    ASSERT_EQ(heap.GetNumberOfAllocations(), live.size());
    ASSERT_EQ(heap.GetPeakAllocatedMemorySize(), peak) << "step " << step;
    ASSERT_EQ(heap.GetAllocatorSizeTotalUsed(), total + 16 * live.size());
  }
  EXPECT_TRUE(heap.CheckIntegrity());
  for (const Live& l : live)
    workers.Run(int(rng() % 3), [&] { heap.Deallocate(l.p); });
  EXPECT_EQ(heap.GetAllocatedMemorySize(), 0u);
  EXPECT_EQ(heap.GetReservedSizeTotal(), 0u);
  EXPECT_EQ(heap.GetPeakAllocatedMemorySize(), peak);
}
