#include "Runtime/Threads/Mutex.h"
#include <gtest/gtest.h>
#include <chrono>
#include <thread>

TEST(Mutex, IsRecursiveForItsOwnerAndExclusiveForOthers)
{
  Mutex m;
  m.Lock();
  EXPECT_TRUE(m.TryLock());   // the owner enters again
  EXPECT_FALSE(m.IsLocked()); // and does not see its own lock as taken
  bool otherEntered = true;
  bool otherSeesLocked = false;
  std::thread([&] {
    otherEntered = m.TryLock();
    otherSeesLocked = m.IsLocked();
  }).join();
  EXPECT_FALSE(otherEntered);
  EXPECT_TRUE(otherSeesLocked);
  m.Unlock();
  m.Unlock();
  std::thread([&] {
    Mutex::AutoLock lock(m);
    otherSeesLocked = false;
  }).join();
  EXPECT_FALSE(m.IsLocked());
  EXPECT_FALSE(otherSeesLocked);
}

// Threads that find the lock taken spin, then sleep; every unlock must still
// hand it on, and re-entry by the holder must not let anyone else in.
TEST(Mutex, ExcludesOthersUnderContentionAndWakesSleepers)
{
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  Mutex m;
  int counter = 0;
  std::thread threads[kThreads];
  for (std::thread& t : threads)
  {
    t = std::thread([&] {
      for (int i = 0; i < kRounds; ++i)
      {
        Mutex::AutoLock outer(m);
        Mutex::AutoLock inner(m);
        int seen = counter;
        if (i % 1000 == 0)
          std::this_thread::yield();   // long holds send the others to sleep
        counter = seen + 1;
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(counter, kThreads * kRounds);
  EXPECT_FALSE(m.IsLocked());
}

// Waiters held off for milliseconds go past their short first sleep into the
// sleep without limit; the plain-store unlock must still wake each of them.
TEST(Mutex, LongHoldsStillWakeEverySleeper)
{
  constexpr int kThreads = 3;
  constexpr int kRounds = 5;
  Mutex m;
  int counter = 0;
  for (int round = 0; round < kRounds; ++round)
  {
    m.Lock();
    std::thread threads[kThreads];
    for (std::thread& t : threads)
    {
      t = std::thread([&] {
        Mutex::AutoLock lock(m);
        ++counter;
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m.Unlock();
    for (std::thread& t : threads)
      t.join();
  }
  EXPECT_EQ(counter, kThreads * kRounds);
}
