/*
 * Checks the process-wide memory manager through its labels, allocation macros, global new and
 * delete, and text reports. Tests find an allocator with Named or by label, then watch its figures
 * or ask it whether it holds a pointer. The manager and its heaps are shared by the whole process,
 * so byte and count checks on the heaps compare with values read beforehand. Temporary labels
 * depend on per-thread state: ThreadStack gives the calling thread a stack allocator for one
 * scope, and blocks taken from it are released before that scope ends. Report tests write into a
 * local buffer or string and match the text.
 */
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Allocator/ThreadTempAllocator.h"
#include "Runtime/Allocator/DynamicHeapAllocator.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/Runtime/Allocator/AllocatorTestSupport.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <unistd.h>

namespace
{
MemoryManager& MM() { return GetMemoryManager(); }
// Scans the manager's slots in order, skips null ones and returns the first allocator whose name
// matches, or null when none does.
BaseAllocator* Named(const char* name)
{
  for (int i = 0; i < MM().GetAllocatorCount(); ++i)
  {
    if (MM().GetAllocatorAt(i) && strcmp(MM().GetAllocatorAt(i)->GetName(), name) == 0)
      return MM().GetAllocatorAt(i);
  }
  return nullptr;
}

// The calling thread's stack allocator for the scope of a test.
struct ThreadStack
{
  explicit ThreadStack(size_t size = 128 * 1024) { MemoryManager::ThreadInitialize(size); }
  ~ThreadStack() { MemoryManager::ThreadCleanup(); }
};

// Volatile, so the store counts as a side effect and the compiler may not drop the new expression
// whose result goes here.
char* volatile g_Sink;

// An alignment of 64 is above what plain operator new commonly guarantees, so new and delete of
// this type go through the overloads that take an alignment.
struct alignas(64) OverAligned
{
  char bytes[64];
};
}

TEST(MemoryLabels, NamesCoverTheTableAndCustomIds)
{
  EXPECT_STREQ(GetMemoryLabelName(kMemDefault), "Default");
  EXPECT_STREQ(GetMemoryLabelName(kMemPS3RSXBuffers), "PS3RSXBuffers");
  EXPECT_STREQ(GetMemoryLabelName(kMemLabelSeperator), "MemLabelSeperator");
  EXPECT_STREQ(GetMemoryLabelName(kMemDefaultTemp), "DefaultTemp");
  EXPECT_STREQ(GetMemoryLabelName(kMemPS3RSXBuffersTemp), "PS3RSXBuffersTemp");
  // Pinned as a number because 147, the next id, is used below as the first one past the table.
  EXPECT_EQ(kMemPS3RSXBuffersTemp, 146);
  EXPECT_STREQ(GetMemoryLabelName(147), "Custom");
  EXPECT_STREQ(GetMemoryLabelName(5000), "Custom");
}

TEST(MemoryManager, AllocatorsInCreationOrderWithTheirLabels)
{
  const char* names[] = {"ALLOC_TEMP_THREAD", "ALLOC_DEFAULT", "ALLOC_GFX", "ALLOC_TYPETREE", "ALLOC_CACHEOBJECTS", "ALLOC_PROFILER"};
  // An assertion that stops the test, since the loop below indexes exactly six slots and six
  // names.
  ASSERT_EQ(MM().GetAllocatorCount(), 6);
  for (int i = 0; i < 6; ++i)
    EXPECT_STREQ(MM().GetAllocatorAt(i)->GetName(), names[i]);
  EXPECT_TRUE(MM().GetAllocatorAt(0)->IsDispatcher());

  struct Case
  {
    MemLabelId label;
    const char* allocator;
  };
  const Case cases[] = {
    {kMemDefault, "ALLOC_DEFAULT"}, {kMemNewDelete, "ALLOC_DEFAULT"}, {kMemTempOverflow, "ALLOC_DEFAULT"},
    {kMemVertexData, "ALLOC_GFX"}, {kMemTexture, "ALLOC_GFX"}, {kMemBatchedGeometry, "ALLOC_GFX"},
    {kMemTextureCache, "ALLOC_CACHEOBJECTS"}, {kMemSerialization, "ALLOC_CACHEOBJECTS"}, {kMemFile, "ALLOC_CACHEOBJECTS"},
    {kMemTypeTree, "ALLOC_TYPETREE"}, {kMemProfiler, "ALLOC_PROFILER"}, {kMemMemoryProfilerString, "ALLOC_PROFILER"},
    {kMemPS3RSXBuffers, "ALLOC_DEFAULT"},
  };
  // A name missing from the manager makes Named return null, which fails here as long as the label
  // does have an allocator.
  for (const Case& c : cases)
    EXPECT_EQ(MM().GetAllocator(c.label), Named(c.allocator)) << GetMemoryLabelName(c.label);
  // Ids just past either end of the table get null, not the default heap.
  EXPECT_EQ(MM().GetAllocator(147), nullptr);
  EXPECT_EQ(MM().GetAllocator(-1), nullptr);
}

TEST(MemoryManager, TemporaryLabelsUseTheThreadStackOrFallBackToDefault)
{
  // No stack allocator on this thread yet: "ALLOC_DEFAULT" serves temporary labels.
  EXPECT_EQ(MM().GetAllocator(kMemDefaultTemp), Named("ALLOC_DEFAULT"));
  // Allocated and freed before ThreadStack exists, so both calls resolve the label to the default
  // heap.
  void* p = BRIMO_MALLOC(kMemDefaultTemp, 64);
  EXPECT_TRUE(Named("ALLOC_DEFAULT")->Contains(p));
  BRIMO_FREE(kMemDefaultTemp, p);
  if (MemoryManager::kUsesSystemHeap)
    return;   // no thread gets a stack allocator in that build

  ThreadStack stack;
  // The separator label itself already counts as temporary, like the labels after it.
  EXPECT_EQ(MM().GetAllocator(kMemLabelSeperator), Named("ALLOC_TEMP_THREAD"));
  EXPECT_EQ(MM().GetAllocator(kMemTypeTreeTemp), Named("ALLOC_TEMP_THREAD"));
  void* t = BRIMO_MALLOC(kMemTypeTreeTemp, 100);
  StackAllocator* mine = ThreadTempAllocator::GetCurrent();
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(mine->IsInBlock(t));
  // The dispatcher reports the 100 bytes requested, without the block's header, and the 128 KiB
  // given to ThreadInitialize as reserved.
  EXPECT_EQ(Named("ALLOC_TEMP_THREAD")->GetAllocatedMemorySize(), 100u);
  EXPECT_EQ(Named("ALLOC_TEMP_THREAD")->GetReservedSizeTotal(), 128u * 1024);
  MemoryManager::ThreadInitialize(4096);   // a second call keeps the first allocator
  EXPECT_EQ(ThreadTempAllocator::GetCurrent(), mine);
  // The block is the only one on the stack, so freeing it after the resize must leave no last
  // pointer.
  t = BRIMO_REALLOC(kMemTypeTreeTemp, t, 300, 16);
  EXPECT_EQ(mine->GetPtrSize(t), 300u);
  BRIMO_FREE(kMemTypeTreeTemp, t);
  EXPECT_EQ(mine->GetLastPointer(), nullptr);
}

TEST(MemoryManager, ZeroNullAndWrongLabelCases)
{
  // Stays open for the whole test: the empty text at the end proves that none of the cases, wrong
  // labels and foreign memory included, logs anything.
  CapturedLog log;
  EXPECT_EQ(AllocateAlignedWithLabel(0, 16, kMemDefault, kAllocateOptionNone, __FILE__, __LINE__), nullptr);
  FreeWithLabel(nullptr, kMemDefault);
  BaseAllocator* gfx = Named("ALLOC_GFX");
  size_t before = gfx->GetAllocatedMemorySize();
  void* p = BRIMO_MALLOC(kMemTexture, 1000);
  EXPECT_EQ(gfx->GetAllocatedMemorySize(), before + 1000);
  // Freed with the wrong label: the allocator that holds it still frees it.
  BRIMO_FREE(kMemTypeTree, p);
  EXPECT_EQ(gfx->GetAllocatedMemorySize(), before);
  EXPECT_TRUE(gfx->CheckIntegrity());
  // Resized with the wrong label: likewise.
  p = BRIMO_MALLOC(kMemTexture, 10);
  // The block stays with the heap that holds it, whatever the label says: its 10 bytes are
  // replaced by 2000 in the graphics heap's total.
  p = BRIMO_REALLOC(kMemDefault, p, 2000, 16);
  EXPECT_EQ(gfx->GetAllocatedMemorySize(), before + 2000);
  BRIMO_FREE(kMemTexture, p);
  // Memory from before or outside the manager goes back to the system heap.
  void* system = malloc(32);
  system = BRIMO_REALLOC(kMemDefault, system, 64, 16);
  FreeWithLabel(system, kMemDefault);
  EXPECT_EQ(log.Text(), "");
}

TEST(MemoryManager, AllocateWithLabelUsesTheDefaultAlignmentOfSixteen)
{
  // Sizes run 1, 8, 15 up to 50, none a multiple of 16, so the alignment cannot come from the
  // size.
  for (int i = 0; i < 8; ++i)
  {
    void* p = BRIMO_MALLOC(kMemDefault, 1 + i * 7);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kDefaultMemoryAlignment, 0u);
    BRIMO_FREE(kMemDefault, p);
  }
  void* q = BRIMO_MALLOC_ALIGNED(kMemDefault, 100, 4096);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 4096, 0u);
  BRIMO_FREE(kMemDefault, q);
}

TEST(MemoryManager, GlobalNewAndDeleteGoThroughTheManager)
{
  BaseAllocator* heap = MM().GetAllocator(kMemNewDelete);
  // Both figures must return to these values at the end, so a block still held from any form of
  // new below would show.
  size_t bytes = heap->GetAllocatedMemorySize();
  size_t count = heap->GetNumberOfAllocations();
  int* ints = new int[1000];
  EXPECT_TRUE(heap->Contains(ints));
  // 1000 ints of 4 bytes each; the heap's own header is not part of the figure.
  EXPECT_EQ(heap->GetAllocatedMemorySize(), bytes + 4000);
  delete[] ints;
  auto* over = new OverAligned;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(over) % 64, 0u);
  EXPECT_TRUE(heap->Contains(over));
  delete over;
  char* zero = new char[0];
  EXPECT_NE(zero, nullptr);
  // A request for zero bytes must still give a distinct non-null pointer, so it is turned into one
  // of 4 bytes, unlike a zero-sized labelled allocation, which returns null.
  EXPECT_EQ(heap->GetPtrSize(zero), 4u);
  delete[] zero;
  void* nothrowZero = operator new(0, std::nothrow);
  EXPECT_NE(nothrowZero, nullptr);
  operator delete(nothrowZero);
  EXPECT_EQ(heap->GetAllocatedMemorySize(), bytes);
  EXPECT_EQ(heap->GetNumberOfAllocations(), count);
}

TEST(MemoryManager, TemporaryMemoryReleasedOnAnotherThreadIsReportedAndIgnored)
{
  if (MemoryManager::kUsesSystemHeap)
    GTEST_SKIP() << "no stack allocators in the system-heap build";
  ThreadStack stack;
  void* t = BRIMO_MALLOC(kMemDefaultTemp, 64);
  memset(t, 1, 64);
  std::string text;
  std::thread other([&] {
    // The capture is opened on the thread that makes the bad calls, and its text is copied out
    // before it closes. The join below makes that string safe to read here.
    CapturedLog log;
    FreeWithLabel(t, kMemDefaultTemp);
    EXPECT_EQ(BRIMO_REALLOC(kMemDefaultTemp, t, 128, 16), nullptr);
    text = log.Text();
  });
  other.join();
  EXPECT_NE(text.find("released on a thread that did not allocate it"), std::string::npos);
  // The contents and the count of one show that neither the refused release nor the refused resize
  // touched the block, so its owner can still free it normally.
  EXPECT_EQ(static_cast<char*>(t)[63], 1);
  EXPECT_EQ(ThreadTempAllocator::GetCurrent()->GetNumberOfAllocations(), 1u);
  BRIMO_FREE(kMemDefaultTemp, t);
}

namespace
{
// Thread entry point; out is an array of two pointers. Both blocks are left allocated on purpose
// when the thread returns, and the first is filled so its contents can be checked afterwards.
void* KeepTwoTemporaryBlocks(void* out)
{
  void** blocks = static_cast<void**>(out);
  blocks[0] = BRIMO_MALLOC(kMemDefaultTemp, 64);
  blocks[1] = BRIMO_MALLOC(kMemDefaultTemp, 32);
  memset(blocks[0], 7, 64);
  return nullptr;
}
}

TEST(MemoryManager, AThreadThatEndsHoldingTemporaryMemoryKeepsItsStackUntilTheMemoryIsReleased)
{
  if (MemoryManager::kUsesSystemHeap)
    GTEST_SKIP() << "no stack allocators in the system-heap build";
  void* blocks[2] = {};
  Thread worker;
  worker.Run(&KeepTwoTemporaryBlocks, blocks);
  worker.WaitForExit(false);
  ASSERT_NE(nullptr, blocks[0]);
  EXPECT_TRUE(StackAllocator::IsInsideAnyStackBlock(blocks[0])) << "the ended thread's stack is still there";
  EXPECT_EQ(7, static_cast<char*>(blocks[0])[63]);

  // Its owner is gone, so the release is taken from any thread, in any order;
  // the last one frees the stack.
  CapturedLog log;
  // The lower block goes first, the reverse of stack order. The second is still live, so the stack
  // must survive this release.
  BRIMO_FREE(kMemDefaultTemp, blocks[0]);
  EXPECT_TRUE(StackAllocator::IsInsideAnyStackBlock(blocks[1]));
  BRIMO_FREE(kMemDefaultTemp, blocks[1]);
  // Asks about the address alone; the memory behind it is gone and must not be read.
  EXPECT_FALSE(StackAllocator::IsInsideAnyStackBlock(blocks[1]));
  EXPECT_EQ("", log.Text());
}

TEST(MemoryManager, OverviewHasOneBlockPerAllocatorAndHistogramsForTheLabelsOnly)
{
  DynamicHeapAllocator first(1 << 20, 0, "FIRST");
  DynamicHeapAllocator second(1 << 20, 0, "SECOND");
  void* a = first.Allocate(100, 16);
  void* b = first.Allocate(100, 16);
  void* c = second.Allocate(5000, 16);
  // Both 100-byte blocks were live at once, hence a peak of 200B against 100B used in the expected
  // text.
  first.Deallocate(a);   // a free 128-byte block stays between the pool start and b
  char buffer[4096];
  MemoryReportText out{buffer, sizeof(buffer), 0};
  // The null entry must be skipped without printing anything. The last argument of the call picks
  // the one allocator that gets a histogram.
  BaseAllocator* all[] = {&first, nullptr, &second};
  AppendMemoryOverview(out, all, 3, &first);
  // Block sizes: 100 + 16 of header in 16-byte steps; the pool's rest is one free block.
  uint32_t freeCounts[30] = {};
  first.GetFreeBlockCounts(freeCounts, 30);
  // Index n counts sizes from 2^n up to 2^(n+1) - 1. The freed block is 100 + 16 = 116, rounded up
  // to 128, so index 7; the rest of the 1048576-byte pool is a little smaller than the pool, so
  // index 19.
  ASSERT_EQ(freeCounts[7] + freeCounts[19], 2u);
  std::string expected =
    "Memory overview\n\n"
    "\n[ FIRST ] used: 100B | peak: 200B | reserved: 1048576B \n"
    "Size           |  Num Used|  Num Free|\n"
    "    128-255    |         1|         1|\n"
    " 524288-1048575|         0|         1|\n"
    "\n[ SECOND ] used: 5000B | peak: 5000B | reserved: 1048576B \n";
  EXPECT_EQ(std::string(buffer, out.length), expected);
  first.Deallocate(b);
  second.Deallocate(c);

  std::string text;
  MM().PrintMemoryOverview(text, kMemTexture);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("Memory overview\n\n\n[ ALLOC_TEMP_THREAD ] used: ", 0), 0u);
  EXPECT_NE(text.find("\n[ ALLOC_GFX ] used: "), std::string::npos);
  EXPECT_NE(text.find("\n[ ALLOC_PROFILER ] used: "), std::string::npos);
  // The first histogram heading must sit on the line right after the graphics heap's, so no
  // allocator listed earlier has one.
  EXPECT_EQ(text.find("Size           |  Num Used|  Num Free|\n"), text.find("\n", text.find("[ ALLOC_GFX ]")) + 1);
}

TEST(MemoryManager, OutOfMemoryReportNamesTheRequestAndItsLabel)
{
  char buffer[8192];
  MemoryReportText out{buffer, sizeof(buffer), 0};
  // Label 500 lies outside the table, so the report names it Custom.
  FormatOutOfMemoryReport(out, 123456, 32, 500, 77, "Some/File.cpp");
  std::string text(buffer, out.length);
  EXPECT_EQ(text.rfind("Could not allocate memory: System out of memory!\n"
                       "Trying to allocate: 123456B with 32 alignment. MemoryLabel: Custom\n"
                       "Allocation happend at: Line:77 in Some/File.cpp\n"
                       "Memory overview\n\n", 0), 0u);
  EXPECT_EQ(text.find("Num Used"), std::string::npos);   // label 500 has no allocator
}

TEST(MemoryManagerDeathTest, FailedAllocationReportsAndEndsTheProcess)
{
  // This style runs the test binary again for the child process instead of going on from a bare
  // fork, which matters when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The log may write to standard output; death tests read standard error.
  EXPECT_DEATH(
    {
      dup2(2, 1);
      AllocateAlignedWithLabel(size_t(1) << 60, 16, kMemTexture, kAllocateOptionNone, "Here.cpp", 12);
    },
    "Trying to allocate: 1152921504606846976B with 16 alignment. MemoryLabel: Texture");
  // The pattern is a regular expression, so the brackets of the array form's name are escaped.
  EXPECT_DEATH(
    {
      dup2(2, 1);
      g_Sink = new char[size_t(1) << 60];
    },
    "Overloaded New\\[\\]");
  // Quiet failure and the non-throwing new return null instead.
  EXPECT_EQ(BRIMO_MALLOC_NULL(kMemTexture, size_t(1) << 60, 16), nullptr);
  // Opened after the quiet allocation, so the text found below comes from the non-throwing new,
  // which returns null but still logs the failure.
  CapturedLog log;
  EXPECT_EQ(operator new(size_t(1) << 60, std::nothrow), nullptr);
  EXPECT_NE(log.Text().find("Could not allocate memory"), std::string::npos);
}
