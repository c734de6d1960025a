#include "Runtime/Threads/Mutex.h"
#include <gtest/gtest.h>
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
