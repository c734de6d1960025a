/*
 * Checks a stack allocator that serves blocks from one fixed region and turns to the default heap
 * when a request does not fit. Each block's header leads to the one below, so the tests follow
 * GetLastPointer and the counts while blocks are freed or resized in and out of order. A block
 * freed below the top is only marked and is reclaimed once those above it are gone. Most tests
 * build their own small allocator, and the overflow test also measures the shared default heap,
 * against a value read first.
 */
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/BaseAllocator.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace
{
// Small enough that a request of this size can never fit, since the header needs room as well.
constexpr size_t kBlock = 4096;

// The heap behind the overflow label, where blocks that do not fit are placed.
BaseAllocator& DefaultHeap() { return *GetMemoryManager().GetAllocator(kMemTempOverflow); }
}

TEST(StackAllocator, HeaderSpanCoversTheWidenedHeaderAndKeepsAlignment)
{
  EXPECT_EQ(sizeof(StackAllocator::Header), 3 * sizeof(void*));
  // Three 8-byte pointers make 24 bytes, rounded up to a multiple of the alignment, which counts
  // as at least 16: 32 for 4 and 16, 64 for 64.
  EXPECT_EQ(StackAllocator::HeaderSpan(4), 32u);
  EXPECT_EQ(StackAllocator::HeaderSpan(16), 32u);
  EXPECT_EQ(StackAllocator::HeaderSpan(64), 64u);
  StackAllocator stack(kBlock, "TEST");
  // Each round frees its block, so every alignment starts from an empty stack.
  for (size_t align : {4, 16, 64, 256})
  {
    void* p = stack.Allocate(10, align);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % std::max<size_t>(align, 16), 0u);
    stack.Deallocate(p);
  }
  EXPECT_EQ(stack.GetLastPointer(), nullptr);
}

// Release orders and what stays: each step frees one of three allocations (a, b, c, in
// allocation order) and states the number still counted and the last pointer.
TEST(StackAllocator, ReleaseOrderTable)
{
  struct Case
  {
    const char* what;
    int order[3];
    size_t liveAfter[3];
    int lastAfter[3];   // index of the last pointer, -1 for null
  };
  // Second row traced: freeing b under c drops the count to 2 but leaves c last; freeing c then
  // removes the marked b too, so a is last with 1 counted; freeing a empties the stack. The count
  // falls when a block is marked, not when its room is reclaimed.
  const Case cases[] = {
    {"reverse order empties the stack", {2, 1, 0}, {2, 1, 0}, {1, 0, -1}},
    {"lower first only marks it", {1, 2, 0}, {2, 1, 0}, {2, 0, -1}},
    {"freeing the top reclaims every marked block below", {0, 1, 2}, {2, 1, 0}, {2, 2, -1}},
    {"middle then bottom then top", {1, 0, 2}, {2, 1, 0}, {2, 2, -1}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    StackAllocator stack(kBlock, "TEST");
    void* p[3] = {stack.Allocate(100, 16), stack.Allocate(200, 16), stack.Allocate(300, 16)};
    for (int step = 0; step < 3; ++step)
    {
      stack.Deallocate(p[c.order[step]]);
      EXPECT_EQ(stack.GetNumberOfAllocations(), c.liveAfter[step]);
      EXPECT_EQ(stack.GetLastPointer(), c.lastAfter[step] < 0 ? nullptr : p[c.lastAfter[step]]);
    }
    EXPECT_EQ(stack.GetAllocatedMemorySize(), 0u);
    // The whole block is free again: the next allocation starts at the bottom.
    void* again = stack.Allocate(100, 16);
    // The same address as the first block proves that marked blocks gave their room back, not just
    // their place in the count.
    EXPECT_EQ(again, p[0]);
    stack.Deallocate(again);
  }
}

TEST(StackAllocator, OverflowGoesToTheDefaultHeapUntilFreed)
{
  StackAllocator stack(kBlock, "TEST");
  size_t heapBefore = DefaultHeap().GetAllocatedMemorySize();
  void* inBlock = stack.Allocate(1000, 16);
  void* overflow = stack.Allocate(kBlock, 16);
  ASSERT_NE(overflow, nullptr);
  EXPECT_TRUE(stack.IsInBlock(inBlock));
  EXPECT_FALSE(stack.IsInBlock(overflow));
  // The header moves to the heap along with the block, so the heap grows by 4096 + 32 = 4128
  // bytes.
  EXPECT_EQ(DefaultHeap().GetAllocatedMemorySize(), heapBefore + kBlock + StackAllocator::HeaderSpan(16));
  // Later small requests overflow too, because the top lies outside the block.
  void* after = stack.Allocate(16, 16);
  EXPECT_FALSE(stack.IsInBlock(after));
  EXPECT_TRUE(stack.Contains(after));
  EXPECT_TRUE(stack.Contains(overflow));
  EXPECT_EQ(stack.GetPtrSize(overflow), kBlock);
  stack.Deallocate(after);
  stack.Deallocate(overflow);
  EXPECT_EQ(DefaultHeap().GetAllocatedMemorySize(), heapBefore);
  // With both overflow blocks gone the top is inBlock again, so small requests return to the fixed
  // region.
  void* back = stack.Allocate(16, 16);
  EXPECT_TRUE(stack.IsInBlock(back));
  stack.Deallocate(back);
  stack.Deallocate(inBlock);
  EXPECT_FALSE(stack.Contains(inBlock));   // empty stack contains nothing
}

TEST(StackAllocator, ReallocateGrowsTheTopInPlaceAndMovesOlderBlocks)
{
  StackAllocator stack(kBlock, "TEST");
  char* a = static_cast<char*>(stack.Allocate(100, 16));
  memset(a, 3, 100);
  char* b = static_cast<char*>(stack.Allocate(100, 16));
  memset(b, 4, 100);
  EXPECT_EQ(stack.Reallocate(b, 200, 16), b);
  EXPECT_EQ(stack.GetPtrSize(b), 200u);
  // Block b lies directly above a, so a cannot grow where it is: its contents are copied to a new
  // top and the old place is marked free.
  char* a2 = static_cast<char*>(stack.Reallocate(a, 150, 16));
  EXPECT_NE(a2, a);
  EXPECT_EQ(a2[99], 3);
  // 200 for b and 150 for the moved block; the 100 bytes of the old place no longer count.
  EXPECT_EQ(stack.GetAllocatedMemorySize(), 350u);
  // Growing past the block end turns the top into an overflow allocation.
  char* big = static_cast<char*>(stack.Reallocate(a2, 2 * kBlock, 16));
  EXPECT_FALSE(stack.IsInBlock(big));
  EXPECT_EQ(big[99], 3);
  stack.Deallocate(big);
  stack.Deallocate(b);
  // The old place of a was marked by the resize, so releasing b reclaims it too and nothing is
  // left.
  EXPECT_EQ(stack.GetLastPointer(), nullptr);
  EXPECT_EQ(stack.GetNumberOfAllocations(), 0u);
}

TEST(StackAllocator, MovingAnOverflowAllocationRelinksTheOneAboveIt)
{
  StackAllocator stack(256, "TEST");
  char* lower = static_cast<char*>(stack.Allocate(1000, 16));   // overflows at once
  memset(lower, 5, 1000);
  char* upper = static_cast<char*>(stack.Allocate(10, 16));
  // The upper block's header refers to this one. The size is far beyond the old 1000 bytes, so the
  // heap is likely to move it, and that link must then follow.
  char* moved = static_cast<char*>(stack.Reallocate(lower, 100000, 16));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved[999], 5);
  EXPECT_TRUE(stack.Contains(moved));
  stack.Deallocate(upper);
  // Popping the upper block follows its link, which would give the old address if the move had not
  // updated it.
  EXPECT_EQ(stack.GetLastPointer(), moved);
  stack.Deallocate(moved);
  EXPECT_EQ(stack.GetLastPointer(), nullptr);
  EXPECT_EQ(stack.GetAllocatedMemorySize(), 0u);
}

TEST(StackAllocator, BlocksOfLiveAllocatorsAreKnownProcessWide)
{
  int local = 0;
  void* inside;
  {
    StackAllocator stack(kBlock, "TEST");
    inside = stack.Allocate(16, 16);
    EXPECT_TRUE(StackAllocator::IsInsideAnyStackBlock(inside));
    EXPECT_FALSE(StackAllocator::IsInsideAnyStackBlock(&local));
    stack.Deallocate(inside);
  }
  // The allocator's end must withdraw its region from the process-wide record. Only the address is
  // passed; the memory is not read.
  EXPECT_FALSE(StackAllocator::IsInsideAnyStackBlock(inside));
}
