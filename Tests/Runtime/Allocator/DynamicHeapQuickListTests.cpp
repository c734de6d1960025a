// Released small blocks wait in threads' caches and on common lists before
// TLSF sees them: nothing a caller can observe may change. Room they hold is
// given back before a new pool is opened, and under several threads (frees
// from other threads, histograms and integrity checks mid-run, pools filling
// and emptying, threads ending and new ones taking over their caches) every
// block keeps its contents and the statistics stay exact.
#include "Runtime/Allocator/DynamicHeapAllocator.h"
#include "Tests/Runtime/Allocator/AllocatorTestSupport.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

TEST(DynamicHeapQuickLists, WaitingBlocksAreGivenBackBeforeANewPoolOpens)
{
  DynamicHeapAllocator heap(64 * 1024, 0, "TEST");
  std::vector<void*> blocks;
  for (int i = 0; i < 48; ++i)
    blocks.push_back(heap.Allocate(1000, 16));
  ASSERT_EQ(heap.GetPoolCount(false), 1u);
  // Every other block first, so waiting blocks would cut the free room apart.
  for (size_t i = 0; i + 1 < blocks.size(); i += 2)
    heap.Deallocate(blocks[i]);
  for (size_t i = 1; i + 1 < blocks.size(); i += 2)
    heap.Deallocate(blocks[i]);
  void* big = heap.Allocate(40 * 1024, 16);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(heap.GetPoolCount(false), 1u) << "the freed room served the request";
  EXPECT_EQ(heap.GetLargeAllocationCount(), 0u);
  EXPECT_EQ(heap.GetNumberOfAllocations(), 2u);
  EXPECT_TRUE(heap.CheckIntegrity());
  heap.Deallocate(big);
  heap.Deallocate(blocks.back());
  EXPECT_EQ(heap.GetPoolCount(false), 0u);
  EXPECT_EQ(heap.GetReservedSizeTotal(), 0u);
}

TEST(DynamicHeapQuickLists, ASecondReleaseOfAWaitingBlockIsRefused)
{
  DynamicHeapAllocator heap(1 << 20, 0, "TEST");
  void* keep = heap.Allocate(100, 16);
  for (size_t alignment : {size_t(16), size_t(256)})
  {
    void* p = heap.Allocate(100, alignment);
    heap.Deallocate(p);
    {
      CapturedLog log;
      heap.Deallocate(p);
      EXPECT_NE(log.Text().find("Could not find reallocpointer in LargeAllocationlist"), std::string::npos);
    }
    EXPECT_EQ(heap.GetNumberOfAllocations(), 1u);
    // Handed out once only.
    void* a = heap.Allocate(100, alignment);
    void* b = heap.Allocate(100, alignment);
    EXPECT_NE(a, b);
    EXPECT_TRUE(heap.CheckIntegrity());
    heap.Deallocate(a);
    heap.Deallocate(b);
  }
  heap.Deallocate(keep);
}

TEST(DynamicHeapQuickLists, HistogramsSeeReleasedBlocksAsFree)
{
  DynamicHeapAllocator heap(1 << 20, 0, "TEST");
  void* keep = heap.Allocate(100, 16);
  void* gone = heap.Allocate(100, 16);
  void* tail = heap.Allocate(100, 16);
  heap.Deallocate(gone);
  uint32_t used[30] = {};
  heap.GetUsedBlockCounts(used, 30);
  uint32_t total = 0;
  for (uint32_t n : used)
    total += n;
  EXPECT_EQ(total, 2u) << "a waiting block is not counted as used";
  heap.Deallocate(keep);
  heap.Deallocate(tail);
}

namespace
{
// Each block starts with its own size and a byte pattern derived from it.
void Fill(void* p, size_t size)
{
  memset(p, int(size & 0xff), size);
  memcpy(p, &size, sizeof(size));
}

bool Intact(const void* p, size_t size)
{
  size_t stored;
  memcpy(&stored, p, sizeof(stored));
  const unsigned char* bytes = static_cast<const unsigned char*>(p);
  for (size_t at : {size - 1, size / 2})
  {
    if (at >= sizeof(size) && bytes[at] != (size & 0xff))
      return false;
  }
  return stored == size;
}

size_t RandomQuickListSize(std::mt19937& rng)
{
  // Log-uniform from 8 bytes to 64 KiB, now and then above the quick lists' limit.
  if (rng() % 64 == 0)
    return 70 * 1024 + rng() % 4096;
  int bits = 3 + int(rng() % 13);
  return (size_t(1) << bits) + rng() % (size_t(1) << bits);
}
}

TEST(DynamicHeapQuickLists, StressAcrossThreadsKeepsContentsStatisticsAndPools)
{
  constexpr int kThreads = 4;
  constexpr int kWaves = 3;
  constexpr int kSlots = 64;
  constexpr int kSteps = 2000;
  // Small pools fill and empty often, so pools open and are released mid-run.
  DynamicHeapAllocator heap(1 << 20, 1024, "TEST");
  struct Slot
  {
    std::mutex lock;
    void* p = nullptr;
    size_t size = 0;
  };
  std::vector<Slot> shared(kThreads * kSlots);
  std::atomic<int> corrupt{0};
  std::atomic<int> badChecks{0};
  std::atomic<bool> running{true};

  // Any thread frees what any other allocated: slots are shared.
  auto worker = [&](int index) {
    std::mt19937 rng(1234 + index);
    for (int step = 0; step < kSteps; ++step)
    {
      Slot& s = shared[rng() % shared.size()];
      std::lock_guard<std::mutex> hold(s.lock);
      if (s.p != nullptr)
      {
        if (!Intact(s.p, s.size))
          ++corrupt;
        heap.Deallocate(s.p);
        s.p = nullptr;
      }
      if (rng() % 4 != 0)
      {
        s.size = RandomQuickListSize(rng);
        s.p = heap.Allocate(s.size, size_t(16) << (rng() % 3));
        Fill(s.p, s.size);
      }
    }
  };
  // Histograms and integrity checks while the others work.
  std::thread inspector([&] {
    uint32_t counts[30];
    while (running.load())
    {
      if (!heap.CheckIntegrity())
        ++badChecks;
      heap.GetFreeBlockCounts(counts, 30);
      heap.GetUsedBlockCounts(counts, 30);
      std::this_thread::yield();
    }
  });
  // Each wave's threads end, giving their caches back; the next wave's take them over.
  for (int wave = 0; wave < kWaves; ++wave)
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back(worker, wave * kThreads + i);
    for (std::thread& t : threads)
      t.join();
  }
  running.store(false);
  inspector.join();

  EXPECT_EQ(corrupt.load(), 0);
  EXPECT_EQ(badChecks.load(), 0);
  EXPECT_TRUE(heap.CheckIntegrity());
  size_t live = 0, bytes = 0;
  for (Slot& s : shared)
  {
    if (s.p != nullptr)
    {
      ++live;
      bytes += s.size;
    }
  }
  EXPECT_EQ(heap.GetNumberOfAllocations(), live);
  EXPECT_EQ(heap.GetAllocatedMemorySize(), bytes);
  for (Slot& s : shared)
  {
    EXPECT_TRUE(s.p == nullptr || Intact(s.p, s.size));
    heap.Deallocate(s.p);
  }
  // Every pool emptied, every pool released.
  EXPECT_EQ(heap.GetPoolCount(true) + heap.GetPoolCount(false), 0u);
  EXPECT_EQ(heap.GetReservedSizeTotal(), 0u);
  EXPECT_EQ(heap.GetNumberOfAllocations(), 0u);
}
