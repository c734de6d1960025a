/*
 * Checks when a wait calls the enter and leave functions a thread has registered: once around the
 * outermost wait, and for a lock only when it is contended. RegionCounter supplies both functions
 * and counts their calls, and the fixture resets the count and registration around each test.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include "Runtime/Threads/BlockingWait.h"
#include "Runtime/Threads/Mutex.h"

namespace
{
// Counts the safe regions the calling thread enters, as the runtime sees them.
struct RegionCounter
{
  static inline std::atomic<int32_t> entries{0};
  // Atomic because the holder thread polls it while the test thread changes it.
  static inline std::atomic<int32_t> depth{0};

  static void* Enter(void** stackData)
  {
    EXPECT_NE(nullptr, stackData);
    // fetch_add returns the old value, so anything but 0 means a nested entry.
    EXPECT_EQ(0, depth.fetch_add(1)) << "a safe region was entered from inside one";
    ++entries;
    return &depth;
  }
  static void Leave(void* cookie, void**)
  {
    EXPECT_EQ(&depth, cookie);
    --depth;
  }
};

class BlockingWaitTest : public ::testing::Test
{
protected:
  void SetUp() override { RegionCounter::entries = 0; }
  // The registration belongs to the thread, which would otherwise carry it into the next test.
  void TearDown() override { SetThreadSafeRegionFunctions(nullptr, nullptr); }
};
}

TEST_F(BlockingWaitTest, OnlyAThreadThatOptedInWaitsInOneSafeRegionEvenWhenWaitsNest)
{
  bool ran = false;
  BlockingWait([&] { ran = !IsThreadInBlockingWait(); });
  EXPECT_TRUE(ran);
  EXPECT_EQ(0, RegionCounter::entries.load());

  SetThreadSafeRegionFunctions(&RegionCounter::Enter, &RegionCounter::Leave);
  // Starts at a value no real depth has, so a 1 proves the inner callback ran.
  int32_t depthInside = -1;
  BlockingWait([&] { BlockingWait([&] { depthInside = RegionCounter::depth.load(); }); });
  EXPECT_EQ(1, depthInside);
  EXPECT_EQ(1, RegionCounter::entries.load());
  EXPECT_EQ(0, RegionCounter::depth.load());
  EXPECT_FALSE(IsThreadInBlockingWait());

  // Other threads are untouched, and turning it off is honoured.
  std::thread([] { BlockingWait([] {}); }).join();
  SetThreadSafeRegionFunctions(nullptr, nullptr);
  BlockingWait([] {});
  // Still the single entry from the nested wait above.
  EXPECT_EQ(1, RegionCounter::entries.load());
}

TEST_F(BlockingWaitTest, ALockWaitsInASafeRegionOnlyWhenContended)
{
  SetThreadSafeRegionFunctions(&RegionCounter::Enter, &RegionCounter::Leave);
  Mutex mutex;
  LockAsBlockingWait(mutex);
  LockAsBlockingWait(mutex);  // recursive: no wait either
  // Two locks need two unlocks, or the holder thread below could never acquire the mutex.
  mutex.Unlock();
  mutex.Unlock();
  EXPECT_EQ(0, RegionCounter::entries.load());

  std::atomic<bool> held{false};
  std::thread holder([&] {
    mutex.Lock();
    held = true;
    // Released only once the other thread waits in its region.
    while (RegionCounter::depth.load() == 0)
      std::this_thread::yield();
    mutex.Unlock();
  });
  // Without this spin the lock below could succeed uncontended, and the holder would then wait
  // forever for a depth above 0.
  while (!held.load())
    std::this_thread::yield();
  LockAsBlockingWait(mutex);
  mutex.Unlock();
  holder.join();
  EXPECT_EQ(1, RegionCounter::entries.load());
  EXPECT_EQ(0, RegionCounter::depth.load());
}
