/*
 * Exercises the engine's containers, pools and strings through their public calls, with exact
 * expected capacities, counts and labels, so a changed growth rule or layout shows up as a failure
 * here. Most tests build one object, drive it through a chain of steps and check after each, which
 * makes the order of statements matter: later numbers depend on what earlier steps left behind.
 * Item and Values serve the list test, where nodes sit inside the objects they link. Pool errors
 * are read back through LogCapture, and an oversized reserve is checked in a child process that is
 * expected to die.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstring>
#include <cstdint>
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/Utilities/BitSet.h"
#include "Runtime/Utilities/HashTable.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/RingQueue.h"
#include "Runtime/Utilities/vector_map.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

TEST(DynamicArray, PushBackDoublesCapacityFromOne)
{
  dynamic_array<int32_t> a;
  // Entry i is the capacity after i + 1 pushes. Growth happens only when the array is full: the
  // fifth push finds 4 of 4 used and doubles to 8, the ninth finds 8 of 8 and doubles to 16.
  const size_t expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
  for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i)
  {
    a.push_back(int32_t(i));
    EXPECT_EQ(expected[i], a.capacity()) << "after " << i + 1 << " elements";
  }
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_EQ(int32_t(i), a[i]);
}

TEST(DynamicArray, ResizeAndReserveAllocateExactlyAndResizeZeroFills)
{
  dynamic_array<uint8_t> bytes(kMemTextureTemp);
  bytes.reserve(3);
  EXPECT_EQ(3u, bytes.capacity());
  // Going from 3 to 7 must give exactly 7, not the 6 or 12 that doubling would produce. Only
  // push_back grows by doubling.
  bytes.resize(7);
  EXPECT_EQ(7u, bytes.capacity());
  for (uint8_t b : bytes)
    EXPECT_EQ(0, b);
  // A reserve below the current capacity is a no-op and does not shrink the block.
  bytes.reserve(2);
  EXPECT_EQ(7u, bytes.capacity());
  EXPECT_EQ(kMemTextureTemp, bytes.get_memory_label());
}

TEST(DynamicArray, CopyKeepsLabelAndTakesExactlyTheSize)
{
  dynamic_array<double> a(kMemAnimation);
  for (int i = 0; i < 5; ++i)
    a.push_back(i * 0.5);
  // Five pushes leave room for 8, so the 5 expected of the copy below can only come from the size,
  // not from the source's capacity.
  ASSERT_EQ(8u, a.capacity());
  dynamic_array<double> b(a);
  EXPECT_EQ(kMemAnimation, b.get_memory_label());
  EXPECT_EQ(5u, b.capacity());
  EXPECT_TRUE(a == b);
}

TEST(DynamicArray, ForeignMemoryIsCopiedOnGrowthAndNeverTouched)
{
  int32_t foreign[4] = {10, 20, 30, 40};
  dynamic_array<int32_t> a;
  // The window covers 10, 20 and 30 only. The 40 just behind it is the guard value: a push that
  // wrote in place would overwrite it.
  a.assign_external(foreign, foreign + 3);
  EXPECT_FALSE(a.owns_data());
  EXPECT_EQ(3u, a.capacity());
  EXPECT_EQ(foreign, a.data());
  // The capacity's top bit of a size_t marks the memory as not owned.
  EXPECT_EQ(size_t(1) << 63, dynamic_array<int32_t>::kNotOwnedBit);

  a.push_back(99);   // grows: copy into owned memory
  EXPECT_TRUE(a.owns_data());
  EXPECT_NE(foreign, a.data());
  // The window counted as full at capacity 3, so the push doubles it to 6 like an ordinary array.
  EXPECT_EQ(6u, a.capacity());
  const int32_t expect[] = {10, 20, 30, 99};
  ASSERT_EQ(4u, a.size());
  EXPECT_EQ(0, memcmp(expect, a.data(), sizeof(expect)));
  EXPECT_EQ(40, foreign[3]) << "foreign memory must stay untouched";

  dynamic_array<int32_t> b;
  b.assign_external(foreign, foreign + 4);
  b.reserve(2);    // already big enough: still a window
  EXPECT_FALSE(b.owns_data());
  // 16 exceeds the window's 4, so the elements move into owned memory of exactly the requested
  // size.
  b.reserve(16);
  EXPECT_TRUE(b.owns_data());
  EXPECT_EQ(16u, b.capacity());
  EXPECT_EQ(0, memcmp(foreign, b.data(), sizeof(foreign)));
  // Destruction of a not-owned window frees nothing.
  dynamic_array<int32_t> c;
  c.assign_external(foreign, foreign + 4);
}

TEST(DynamicArray, InsertAndEraseIncludingSelfAliasing)
{
  dynamic_array<int32_t> a = {1, 2, 3};
  // The source range overlaps the elements that shift to make room, and it moves if the array
  // reallocates. The result is right only if the original 1, 2, 3 go in at index 1, ahead of the
  // old 2, 3.
  a.insert(a.begin() + 1, a.begin(), a.end());   // source is the array itself
  const int32_t after[] = {1, 1, 2, 3, 2, 3};
  ASSERT_EQ(6u, a.size());
  EXPECT_EQ(0, memcmp(after, a.data(), sizeof(after)));
  a.erase(a.begin(), a.begin() + 2);
  const int32_t erased[] = {2, 3, 2, 3};
  ASSERT_EQ(4u, a.size());
  EXPECT_EQ(0, memcmp(erased, a.data(), sizeof(erased)));
  a.push_back(a[0]);   // value lives in the array while it grows
  EXPECT_EQ(2, a.back());
}

TEST(BitSet, ResizeFillsNewBitsAndKeepsTheTailClear)
{
  BitSet bits(10);
  EXPECT_EQ(1u, bits.GetWordCount());
  bits.Set(3);
  // Bits 10 to 31 lie in the word that already exists and 32 to 39 in a new one. The fill has to
  // cover both parts and leave bits 0 to 9 as they were.
  bits.Resize(40, true);
  EXPECT_EQ(2u, bits.GetWordCount());
  for (size_t i = 0; i < 40; ++i)
    EXPECT_EQ(i == 3 || i >= 10, bits.Test(i)) << i;
  // 33 bits still need two 32-bit words, and only bit 32 remains in the second, hence the value 1.
  // Leftover bits there would spoil Count and could reappear on a later Resize.
  bits.Resize(33);
  EXPECT_EQ(2u, bits.GetWordCount());
  EXPECT_EQ(1u, bits.GetWords()[1]) << "bits 33-63 clear";
  bits.Resize(64, false);
  for (size_t i = 33; i < 64; ++i)
    EXPECT_FALSE(bits.Test(i)) << i;
  // Bits 10 to 32 are 23 bits, and the growth to 64 with false adds none.
  EXPECT_EQ(1u + 23u, bits.Count()) << "bit 3 and bits 10-32";
  bits.Resize(0);
  EXPECT_EQ(0u, bits.GetWordCount());
  EXPECT_EQ(nullptr, bits.GetWords());
}

TEST(MemoryPool, BlocksComeFromBubblesAndAreReused)
{
  // 0x8000 is 32768 bytes, and 32768 / 20 rounds down to 1638 blocks. No bubble exists until the
  // first Allocate.
  MemoryPool pool(false, "test", 20, 0x8000, kMemPoolAlloc);
  EXPECT_EQ(1638u, pool.GetBlocksPerBubble());
  EXPECT_EQ(0u, pool.GetBubbleCount());
  char* first = static_cast<char*>(pool.Allocate(20));
  // A request smaller than the block size still takes a whole 20-byte block.
  char* second = static_cast<char*>(pool.Allocate(8));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first + 20, second) << "blocks are threaded in address order";
  EXPECT_EQ(1u, pool.GetBubbleCount());
  pool.Deallocate(first);
  pool.Deallocate(nullptr);
  // The freed block goes out again first, and the null Deallocate in between has not disturbed the
  // free list.
  EXPECT_EQ(first, pool.Allocate(20));
  // Two blocks are in use here. 1637 more make 1639, one beyond the 1638 of the first bubble,
  // which forces a second.
  for (int i = 0; i < 1637; ++i)
    pool.Allocate();
  EXPECT_EQ(2u, pool.GetBubbleCount());
  // Releases the bubbles although their blocks were never given back one by one, so pointers into
  // them are dead from here on.
  pool.DeallocateAll();
  EXPECT_EQ(0u, pool.GetBubbleCount());
}

TEST(MemoryPool, ErrorsReturnNull)
{
  LogCapture log;
  // The requested block size of 2 is raised to that of a pointer, which is why the message below
  // reports 8.
  MemoryPool pool(false, "test", 2, 64, kMemPoolAlloc);
  EXPECT_EQ(sizeof(void*), pool.GetBlockSize()) << "a block holds the free-list link";
  EXPECT_EQ(nullptr, pool.Allocate(65));
  // The refused request above created no bubble, so with growth off there is no block to hand out.
  pool.SetAllowGrowth(false);
  EXPECT_EQ(nullptr, pool.Allocate());
  EXPECT_EQ((std::vector<std::string>{"requested larger amount than block size! requested: 65, blocksize: 8",
                                      "out of memory!"}), log.Take());
  EXPECT_EQ(&GetListNodeMemoryPool(), &GetListNodeMemoryPool());
  // Blocks lie back to back, so each one is pointer-aligned only if the block size is a multiple
  // of that alignment.
  EXPECT_EQ(0u, GetListNodeMemoryPool().GetBlockSize() % alignof(void*));
}

TEST(HashTableMinBuckets, PowerOfTwoAndUnderHalfFull)
{
  struct Case { size_t wanted, elements, expected; };
  // Only the highest bit is set: the largest power of two a size_t can hold.
  const size_t top = ~(SIZE_MAX >> 1);
  // Columns are wanted, elements and expected. The load must stay strictly below half: 15 elements
  // fit 32 buckets, 16 are exactly half and move up to 64, and 100 skip 128 for 256. A wanted
  // count of 33 rounds up to 64, and 32 is the minimum.
  const Case cases[] = {{0, 100, 256}, {64, 0, 64}, {0, 0, 32}, {0, 16, 64}, {33, 0, 64}, {0, 15, 32},
                        // Counts no table can hold end at the largest power of two.
                        {0, SIZE_MAX / 4 + 1, top}, {0, SIZE_MAX, top}, {top + 1, 0, top}, {SIZE_MAX, SIZE_MAX, top}};
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, HashTableMinBuckets(c.wanted, c.elements)) << c.wanted << "," << c.elements;
}

namespace
{
// Carries its own list node, which is given a pointer back to the item so that a walk over the
// nodes can reach the value.
struct Item
{
  explicit Item(int v) : value(v), node(this) {}
  int value;
  ListNode<Item> node;
};

// Reads the values front to back, so a comparison checks both membership and order.
std::vector<int> Values(const IntrusiveList<Item>& list)
{
  std::vector<int> out;
  for (const ListNode<Item>& n : list)
    out.push_back(n.GetData()->value);
  return out;
}
}

TEST(IntrusiveList, InsertMovesNodesBetweenListsAndClearUnlinks)
{
  Item a(1), b(2), c(3);
  IntrusiveList<Item> one, two;
  one.push_back(a.node);
  one.push_back(b.node);
  one.push_front(c.node);
  EXPECT_EQ((std::vector<int>{3, 1, 2}), Values(one));
  // A node can be in one list at a time. Pushing it elsewhere unlinks it first, without a
  // RemoveFromList by the caller.
  two.push_back(a.node);   // moves from one to two
  EXPECT_EQ((std::vector<int>{3, 2}), Values(one));
  EXPECT_EQ((std::vector<int>{1}), Values(two));
  one.insert(one.begin(), one.front());   // before itself: nothing
  EXPECT_EQ(2u, one.size());

  // Moves the nodes behind those already in two and keeps their order: 1, then 3, 2.
  two.append(one);
  EXPECT_TRUE(one.empty());
  EXPECT_EQ((std::vector<int>{1, 3, 2}), Values(two));

  one.swap(two);
  EXPECT_TRUE(two.empty());
  EXPECT_EQ((std::vector<int>{1, 3, 2}), Values(one));
  two.push_back(b.node);   // the swapped-to root must be whole again
  EXPECT_EQ((std::vector<int>{1, 3}), Values(one));
  EXPECT_EQ((std::vector<int>{2}), Values(two));

  // The second call finds the node already unlinked and must do nothing.
  c.node.RemoveFromList();
  c.node.RemoveFromList();
  EXPECT_FALSE(c.node.IsInList());
  one.clear();
  EXPECT_FALSE(a.node.IsInList());
  EXPECT_TRUE(one.empty());
}

// Growth while the values wrap around the end of the ring keeps their order,
// and the ring keeps its size for the next values.
TEST(RingQueue, KeepsOrderAcrossWrapAndGrowthAndNeverShrinks)
{
  RingQueue<int32_t> q;
  EXPECT_EQ(0u, q.capacity());
  int32_t next = 0;
  int32_t expected = 0;
  int32_t out[64];
  for (int32_t i = 0; i < 50; ++i)
    ASSERT_TRUE(q.push_back(next++));
  // Moves the read position to 40, so the pushes that follow have to run past the end of the ring.
  q.pop_front(out, 40);
  for (int32_t i = 0; i < 40; ++i)
    ASSERT_EQ(expected++, out[i]);
  // 10 queued from position 40: the next 54 wrap, the one after grows.
  for (int32_t i = 0; i < 55; ++i)
    ASSERT_TRUE(q.push_back(next++));
  EXPECT_EQ(128u, q.capacity());
  ASSERT_EQ(65u, q.size());
  EXPECT_EQ(expected, q.front());
  // 65 values are queued, so index 64 is the newest one, counted from the front and not from the
  // start of the storage.
  EXPECT_EQ(expected + 64, q[64]);
  while (!q.empty())
  {
    // Never asks for more than is queued: 65 values go out as nine batches of 7 and a last one of
    // 2.
    uint32_t n = q.size() < 7 ? q.size() : 7;
    q.pop_front(out, n);
    for (uint32_t i = 0; i < n; ++i)
      ASSERT_EQ(expected++, out[i]);
  }
  EXPECT_EQ(next, expected);
  EXPECT_EQ(128u, q.capacity());
}

TEST(LabeledString, CarriesItsLabelAndDefaultsToSTL)
{
  LabeledString plain("abc");
  EXPECT_EQ(kMemSTL, plain.get_allocator().GetLabel());
  // The text is too long for the string's inline buffer, so its memory really comes from the
  // labelled allocator.
  LabeledString labelled = MakeLabeledString("a longer text that leaves the inline buffer", kMemSerializationTemp);
  EXPECT_EQ(kMemSerializationTemp, labelled.get_allocator().GetLabel());
  LabeledString moved(std::move(labelled));
  EXPECT_EQ(kMemSerializationTemp, moved.get_allocator().GetLabel());
  plain = moved;   // copy assignment keeps the target's label
  EXPECT_EQ(kMemSTL, plain.get_allocator().GetLabel());
  EXPECT_EQ(moved, plain);
}

TEST(VectorMap, SortedUniqueKeys)
{
  vector_map<int32_t, int32_t> map(kMemSerializationTemp);
  map.reserve(64);
  map[5] = 50;
  map.insert(std::make_pair(1, 10));
  // Key 5 is taken: the insert reports false and leaves 50 in place, which the find below
  // confirms.
  EXPECT_FALSE(map.insert(std::make_pair(5, 99)).second);
  map[3] = 30;
  std::vector<int32_t> keys;
  for (const auto& kv : map)
    keys.push_back(kv.first);
  EXPECT_EQ((std::vector<int32_t>{1, 3, 5}), keys);
  EXPECT_EQ(50, map.find(5)->second);
  EXPECT_EQ(map.end(), map.find(4));
  EXPECT_EQ(1u, map.erase(3));
  EXPECT_EQ(0u, map.count(3));

  vector_set<int32_t> set;
  // push_unsorted accepts duplicates and any order, so the set is valid only after sort, which
  // also drops the second 4.
  for (int32_t v : {4, 2, 4, 1})
    set.push_unsorted(v);
  set.sort();
  EXPECT_EQ((std::vector<int32_t>{1, 2, 4}), std::vector<int32_t>(set.begin(), set.end()));
}

// A count whose byte size wraps must not become a small block that the
// following copy overruns: it ends in the out-of-memory report instead.
TEST(DynamicArrayDeathTest, CountTooLargeForMemoryIsOutOfMemoryNotAShortBlock)
{
  // Runs the child by starting the test program afresh instead of only forking, which is more
  // reliable when other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Death tests match the pattern against standard error only, so the child first points standard
  // output there. SIZE_MAX / 8 is 2^61 - 1, so the count is 2^61 + 2, and eight times that wraps
  // to 16. The pushed element gives the growth something to copy.
  EXPECT_DEATH(
    {
      dup2(2, 1);
      dynamic_array<uint64_t> a;
      a.push_back(1);
      a.reserve((SIZE_MAX / sizeof(uint64_t)) + 3);   // n * 8 would wrap to 16 bytes
    },
    "Could not allocate memory");
}
