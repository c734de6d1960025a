/*
 * Checks a heap that serves requests from fixed-size pools or, when they are too big, from
 * separate large allocations, by watching where blocks land, when memory is reserved and given
 * back, and what the counters report. Each test builds its own heap, so pools and totals start
 * from nothing. The cases lean on two accounting rules: allocated size counts the bytes requested,
 * while reserved size counts whole pools and large blocks. A test that frees what it took can
 * therefore expect zero at the end.
 */
#include "Runtime/Allocator/DynamicHeapAllocator.h"
#include "Tests/Runtime/Allocator/AllocatorTestSupport.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

TEST(DynamicHeapAllocator, AlignedAllocationsKeepTheirRequestSizeAndAlignment)
{
  DynamicHeapAllocator heap(kMiB, 1024, "TEST");
  // Alignments above 256 need all 16 bits of the stored padding length.
  for (size_t align : {size_t(1), size_t(4), size_t(16), size_t(64), size_t(512), size_t(4096), DynamicHeapAllocator::kMaxAlignment})
  {
    std::vector<void*> blocks;
    for (size_t size : {size_t(1), size_t(13), size_t(100), size_t(3000)})
    {
      void* p = heap.Allocate(size, align);
      ASSERT_NE(p, nullptr) << align;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % std::max<size_t>(align, 16), 0u) << align;
      EXPECT_EQ(heap.GetPtrSize(p), size);
      memset(p, 0xab, size);
      blocks.push_back(p);
    }
    EXPECT_TRUE(heap.CheckIntegrity());
    for (void* p : blocks)
      heap.Deallocate(p);
  }
  EXPECT_TRUE(heap.CheckIntegrity());
  EXPECT_EQ(heap.GetAllocatedMemorySize(), 0u);
  EXPECT_EQ(heap.GetReservedSizeTotal(), 0u);
  // The four blocks of a round live together: 1 + 13 + 100 + 3000 = 3114. Each round frees them
  // before the next, so the peak stays at one round and includes neither headers nor padding.
  EXPECT_EQ(heap.GetPeakAllocatedMemorySize(), 3114u);
}

TEST(DynamicHeapAllocator, UnsupportedAlignmentsAreRefused)
{
  DynamicHeapAllocator heap(kMiB, 0, "TEST");
  CapturedLog log;
  EXPECT_EQ(heap.Allocate(100, DynamicHeapAllocator::kMaxAlignment * 2), nullptr);
  // 48 is a multiple of 16 but not a power of two, so it fails by the other half of the rule.
  EXPECT_EQ(heap.Allocate(100, 48), nullptr);
  EXPECT_NE(log.Text().find("is not a power of two of at most 32768 bytes"), std::string::npos);
  EXPECT_EQ(heap.GetNumberOfAllocations(), 0u);
}

TEST(DynamicHeapAllocator, HeaderIsSixteenBytesAndCountedAsOverhead)
{
  EXPECT_EQ(sizeof(DynamicHeapAllocator::Header), DynamicHeapAllocator::kHeaderSize);
  EXPECT_EQ(DynamicHeapAllocator::kHeaderSize, 16u);
  DynamicHeapAllocator heap(kMiB, 0, "TEST");
  void* a = heap.Allocate(10, 16);
  void* b = heap.Allocate(10, 256);
  // Requested bytes 10 + 10, then 16 for the first block's header. At alignment 256 the header and
  // its padding take a full 256 bytes.
  EXPECT_EQ(heap.GetAllocatorSizeTotalUsed(), 20u + 16u + 256u);
  heap.Deallocate(a);
  heap.Deallocate(b);
  EXPECT_EQ(heap.GetAllocatorSizeTotalUsed(), 0u);
}

// Where a request lands, by pool size, split size and request size.
TEST(DynamicHeapAllocator, PoolSelectionAndLargeAllocationTable)
{
  struct Case
  {
    const char* what;
    size_t poolSize;
    size_t split;
    size_t size;
    size_t smallPools;
    size_t largePools;
    size_t large;
  };
  // A pool of 32 MiB puts the sixteenth at 2 MiB. 2 MiB - 64 stays below it and opens a pool,
  // while exactly 2 MiB becomes a large allocation. The split works the same way at its edge: 1024
  // bytes already go to the pools for larger requests, and a split of 0 sends everything to that
  // one list.
  const Case cases[] = {
    {"small request under the split", kMiB, 1024, 100, 1, 0, 0},
    {"request at the split", kMiB, 1024, 1024, 0, 1, 0},
    {"no split: one list", kMiB, 0, 100, 0, 1, 0},
    {"below a sixteenth of the pool", 32 * kMiB, 1024, 2 * kMiB - 64, 0, 1, 0},
    {"a sixteenth of the pool with no pool yet", 32 * kMiB, 1024, 2 * kMiB, 0, 0, 1},
    {"larger than any pool", kMiB, 0, 4 * kMiB, 0, 0, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    DynamicHeapAllocator heap(c.poolSize, c.split, "TEST");
    void* p = heap.Allocate(c.size, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(heap.GetPoolCount(true), c.smallPools);
    EXPECT_EQ(heap.GetPoolCount(false), c.largePools);
    EXPECT_EQ(heap.GetLargeAllocationCount(), c.large);
    EXPECT_TRUE(heap.Contains(p));
    EXPECT_TRUE(heap.CheckIntegrity());
    heap.Deallocate(p);
    EXPECT_EQ(heap.GetPoolCount(true) + heap.GetPoolCount(false) + heap.GetLargeAllocationCount(), 0u);
    EXPECT_EQ(heap.GetReservedSizeTotal(), 0u);
  }
}

TEST(DynamicHeapAllocator, SplitKeepsSmallAndLargeRequestsInDifferentPools)
{
  DynamicHeapAllocator heap(kMiB, 1024, "TEST");
  void* small = heap.Allocate(100, 16);
  void* big = heap.Allocate(4000, 16);
  EXPECT_NE(heap.GetPoolOf(small), heap.GetPoolOf(big));
  EXPECT_NE(heap.GetPoolOf(small), nullptr);
  heap.Deallocate(small);
  heap.Deallocate(big);
}

TEST(DynamicHeapAllocator, LastFreeInAPoolReleasesThePool)
{
  DynamicHeapAllocator heap(kMiB, 0, "TEST");
  void* a = heap.Allocate(1000, 16);
  void* b = heap.Allocate(1000, 16);
  EXPECT_EQ(heap.GetReservedSizeTotal(), kMiB);
  heap.Deallocate(a);
  EXPECT_EQ(heap.GetReservedSizeTotal(), kMiB);
  heap.Deallocate(b);
  EXPECT_EQ(heap.GetReservedSizeTotal(), 0u);
  EXPECT_EQ(heap.GetPoolCount(false), 0u);
}

TEST(DynamicHeapAllocator, FullPoolOpensAnotherAndTheFrontPoolIsTheLastThatServed)
{
  DynamicHeapAllocator heap(64 * 1024, 0, "TEST");
  std::vector<void*> blocks;
  // Ends with the first block of the third pool. A block takes at least 3016 bytes with its
  // header, so a 64 KiB pool holds at most 21.
  while (heap.GetPoolCount(false) < 3)
    blocks.push_back(heap.Allocate(3000, 16));
  EXPECT_TRUE(heap.CheckIntegrity());
  EXPECT_EQ(heap.GetReservedSizeTotal(), 3 * 64 * 1024u);
  // Freeing everything of the oldest pool releases it; the others stay.
  const void* oldest = heap.GetPoolOf(blocks.front());
  size_t freed = 0;
  for (void*& p : blocks)
  {
    // oldest serves only as an address to compare, so it may outlive the pool it points to, which
    // goes with the last block freed here.
    if (heap.GetPoolOf(p) == oldest)
    {
      heap.Deallocate(p);
      p = nullptr;
      ++freed;
    }
  }
  EXPECT_GT(freed, 0u);
  EXPECT_EQ(heap.GetPoolCount(false), 2u);
  EXPECT_TRUE(heap.CheckIntegrity());
  // Blocks freed above are null here, so this loop relies on Deallocate accepting null.
  for (void* p : blocks)
    heap.Deallocate(p);
  EXPECT_EQ(heap.GetReservedSizeTotal(), 0u);
}

TEST(DynamicHeapAllocator, ReallocateKeepsDataAndMovesOnlyWhenItMust)
{
  DynamicHeapAllocator heap(32 * kMiB, 0, "TEST");
  // A pool block with free space after it grows in place.
  char* p = static_cast<char*>(heap.Allocate(100, 16));
  memset(p, 1, 100);
  EXPECT_EQ(heap.Reallocate(p, 4000, 16), p);
  EXPECT_EQ(heap.GetPtrSize(p), 4000u);
  EXPECT_EQ(p[99], 1);
  // A block hemmed in by a live neighbour moves, data intact.
  char* neighbour = static_cast<char*>(heap.Allocate(100, 16));
  char* q = static_cast<char*>(heap.Reallocate(p, 8000, 16));
  EXPECT_NE(q, p);
  EXPECT_EQ(q[99], 1);
  // Large allocations always move.
  char* big = static_cast<char*>(heap.Allocate(40 * kMiB, 16));
  ASSERT_EQ(heap.GetLargeAllocationCount(), 1u);
  big[0] = 9;
  // One byte more is enough to force the move. The count of 1 below shows that the old allocation
  // was released, not kept beside the new one.
  char* big2 = static_cast<char*>(heap.Reallocate(big, 40 * kMiB + 1, 16));
  EXPECT_NE(big2, big);
  EXPECT_EQ(big2[0], 9);
  EXPECT_EQ(heap.GetLargeAllocationCount(), 1u);
  // Changing the alignment moves the data to a block with the right padding.
  char* aligned = static_cast<char*>(heap.Reallocate(q, 8000, 4096));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 4096, 0u);
  EXPECT_EQ(aligned[99], 1);
  // Only the final sizes count: the neighbour's 100, the large block's 40 MiB + 1 and the aligned
  // block's 8000. The blocks they were moved from must be gone.
  EXPECT_EQ(heap.GetAllocatedMemorySize(), 100u + 40 * kMiB + 1 + 8000u);
  EXPECT_TRUE(heap.CheckIntegrity());
  for (void* x : {static_cast<void*>(neighbour), static_cast<void*>(big2), static_cast<void*>(aligned)})
    heap.Deallocate(x);
  EXPECT_EQ(heap.GetLargeAllocationCount(), 0u);
  EXPECT_EQ(heap.GetReservedSizeTotal(), 0u);
}

TEST(DynamicHeapAllocator, ForeignAndInteriorPointersAreLoggedAndIgnored)
{
  DynamicHeapAllocator heap(kMiB, 0, "TEST");
  char* p = static_cast<char*>(heap.Allocate(256, 16));
  int stackValue = 0;
  // One pointer lies outside the heap, the other 64 bytes into a live block, where the bytes in
  // front are the caller's data and not a header.
  for (void* foreign : {static_cast<void*>(&stackValue), static_cast<void*>(p + 64)})
  {
    CapturedLog log;
    heap.Deallocate(foreign);
    EXPECT_NE(log.Text().find("Could not find reallocpointer in LargeAllocationlist"), std::string::npos);
    EXPECT_EQ(heap.GetNumberOfAllocations(), 1u);
    EXPECT_EQ(heap.GetAllocatedMemorySize(), 256u);
    EXPECT_TRUE(heap.CheckIntegrity());
  }
  EXPECT_FALSE(heap.Contains(&stackValue));
  heap.Deallocate(p);
}

TEST(DynamicHeapAllocator, HistogramsCountPoolBlocksByHighestBit)
{
  DynamicHeapAllocator heap(kMiB, 0, "TEST");
  void* a = heap.Allocate(100, 16);
  void* b = heap.Allocate(100, 16);
  uint32_t used[30], freeBlocks[30];
  heap.GetUsedBlockCounts(used, 30);
  heap.GetFreeBlockCounts(freeBlocks, 30);
  // 100 + 16 of header, padded to TLSF's 16-byte step: 128-byte blocks, bit 7.
  EXPECT_EQ(used[7], 2u);
  uint32_t usedTotal = 0, freeTotal = 0;
  for (int i = 0; i < 30; ++i)
  {
    usedTotal += used[i];
    freeTotal += freeBlocks[i];
  }
  EXPECT_EQ(usedTotal, 2u);
  EXPECT_EQ(freeTotal, 1u);
  // The remainder is a little under 2^20 bytes, so its highest bit is 19.
  EXPECT_EQ(freeBlocks[19], 1u);   // the rest of the 1 MiB pool
  uint32_t capped[4];
  heap.GetFreeBlockCounts(capped, 4);
  // With 4 counters there is no slot for bit 19, and the block is counted in the last one.
  EXPECT_EQ(capped[3], 1u);
  heap.Deallocate(a);
  heap.Deallocate(b);
}

// Release trusts the header only after checking it against its own records:
// page-aligned blocks (header on the page below), other allocators' blocks and
// blocks of pools opened later must all end up in the right place.
TEST(DynamicHeapAllocator, ReleaseFindsTheOwnerOfEveryBlockAndRefusesOthers)
{
  DynamicHeapAllocator heap(64 * 1024, 0, "TEST");
  DynamicHeapAllocator other(64 * 1024, 0, "OTHER");
  std::vector<void*> blocks;
  for (int i = 0; i < 40; ++i)
    blocks.push_back(heap.Allocate(3000, 16));   // several pools
  void* pagePool = heap.Allocate(100, 4096);
  // Four times the pool size, so it must be a large allocation, while the 100 bytes above come
  // from a pool despite their 4096 alignment.
  void* pageLarge = heap.Allocate(256 * 1024, 4096);
  void* foreign = other.Allocate(100, 16);
  ASSERT_GE(heap.GetPoolCount(false), 2u);
  ASSERT_EQ(heap.GetLargeAllocationCount(), 1u);
  for (void* p : {pagePool, pageLarge})
  {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
    EXPECT_TRUE(heap.Contains(p));
    EXPECT_EQ(heap.GetPtrSize(p), p == pagePool ? 100u : 256u * 1024);
  }
  EXPECT_FALSE(heap.Contains(foreign));
  EXPECT_FALSE(heap.TryDeallocate(foreign));
  // The refusal must not have touched the block's real owner.
  EXPECT_EQ(other.GetNumberOfAllocations(), 1u);

  EXPECT_TRUE(heap.TryDeallocate(pageLarge));
  EXPECT_TRUE(heap.TryDeallocate(pagePool));
  for (size_t i = blocks.size(); i-- > 0;)
    EXPECT_TRUE(heap.TryDeallocate(blocks[i]));
  EXPECT_TRUE(heap.CheckIntegrity());
  EXPECT_EQ(heap.GetNumberOfAllocations(), 0u);
  EXPECT_EQ(heap.GetReservedSizeTotal(), 0u);
  other.Deallocate(foreign);
  EXPECT_EQ(other.GetReservedSizeTotal(), 0u);
}
