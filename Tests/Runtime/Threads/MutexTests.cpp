#include "Runtime/Threads/Mutex.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>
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
// sleep; every unlock must still wake one of them.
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

// An object whose last reference is dropped under its own lock is deleted by
// whichever thread drops it last, while the other may still be inside its
// unlock: once the lock is free, the unlocking thread must not touch it. The
// objects are released in pairs of threads, more than there are processors,
// so that unlocks are often cut off just after the release; the sanitized
// builds see any read or write of a freed lock.
TEST(Mutex, TheNextHolderMayDestroyTheLockAsSoonAsItHasIt)
{
  struct Shared
  {
    Mutex lock;
    int references = 2;
  };
  const auto release = [](Shared* shared) {
    shared->lock.Lock();
    const bool last = --shared->references == 0;
    if (!last)
      std::this_thread::yield();   // the other side comes to sleep on the lock
    shared->lock.Unlock();
    if (last)
      delete shared;
  };
  const int pairs = 2 * int(std::max(2u, std::thread::hardware_concurrency()));
  constexpr int kObjects = 2000;
  std::vector<std::thread> threads;
  std::vector<std::vector<Shared*>> objects(pairs);
  for (std::vector<Shared*>& list : objects)
    for (int i = 0; i < kObjects; ++i)
      list.push_back(new Shared);
  for (int p = 0; p < pairs; ++p)
  {
    for (int side = 0; side < 2; ++side)
      threads.emplace_back([&, p] {
        for (Shared* shared : objects[p])
          release(shared);
      });
  }
  for (std::thread& t : threads)
    t.join();
}
