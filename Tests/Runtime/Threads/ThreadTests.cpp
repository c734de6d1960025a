/*
 * Starts real threads and semaphores and checks what each side sees of the other. A thread test
 * passes an entry function a pointer to a struct on the test's stack, lets the entry fill it or
 * loop on it, and joins before the struct goes away. The semaphore tests count signals against
 * waits, first on one thread, then with several waiters, then in strict turns between two threads.
 * A lost wake-up there shows up as a test that never ends.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
// Written by the new thread and read by the test after the join. The defaults fail the checks if
// the entry never ran: isMain starts true and the name is null.
struct Observed
{
  char kernelName[32] = {};
  const char* engineName = nullptr;
  int32_t niceOffset = 0;
  bool isMain = true;
  const char* tempAllocator = nullptr;
};

void* Observe(void* data)
{
  Observed* o = static_cast<Observed*>(data);
  pthread_getname_np(pthread_self(), o->kernelName, sizeof(o->kernelName));
  o->engineName = Thread::GetCurrentThreadName();
  // Linux keeps a nice value per thread, and the process id is also the main thread's id. With the
  // main thread at 5 and this one at 15, the result is 10.
  o->niceOffset = int32_t(getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))) - getpriority(PRIO_PROCESS, id_t(getpid())));
  o->isMain = CurrentThreadIsMainThread();
  o->tempAllocator = GetMemoryManager().GetAllocator(kMemTempAlloc)->GetName();
  return o;
}
}

TEST(Thread, RunsEntryKeepsFullNameAndAppliesLowPriority)
{
  Observed observed;
  Thread thread;
  thread.SetName("BrimoVeryLongThreadName");
  thread.SetPriority(kLowPriority);   // not running: only stored
  EXPECT_EQ(kLowPriority, thread.GetPriority());
  thread.Run(&Observe, &observed);
  thread.WaitForExit(false);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(&observed, thread.GetExitValue());
  EXPECT_STREQ("BrimoVeryLongTh", observed.kernelName) << "the kernel keeps 15 characters";
  EXPECT_STREQ("BrimoVeryLongThreadName", observed.engineName);
  EXPECT_FALSE(observed.isMain);
  if (!MemoryManager::kUsesSystemHeap)
  {
    EXPECT_STREQ("ALLOC_TEMP_THREAD", observed.tempAllocator) << "every engine thread has a stack allocator";
  }
  EXPECT_TRUE(CurrentThreadIsMainThread());
  int32_t processNice = int32_t(getpriority(PRIO_PROCESS, id_t(getpid())));
  // Nice values stop at 19, so the offset shrinks when the process already runs at a raised one:
  // at 15, an offset of 10 could only add 4.
  int32_t expected = processNice + Thread::PriorityToNiceOffset(kLowPriority) > 19 ? 19 - processNice : Thread::PriorityToNiceOffset(kLowPriority);
  EXPECT_EQ(expected, observed.niceOffset) << "lowest priority";
  EXPECT_EQ(0, Thread::PriorityToNiceOffset(kNormalPriority));
  EXPECT_LT(Thread::PriorityToNiceOffset(kHighPriority), 0);
  EXPECT_GT(Thread::PriorityToNiceOffset(kLowPriority), Thread::PriorityToNiceOffset(kBelowNormalPriority));
}

namespace
{
void* ReturnNull(void*)
{
  return nullptr;
}
}

TEST(Thread, WaitForExitOnANeverStartedThreadDoesNothingAndAnUnjoinedThreadIsReported)
{
  LogCapture log;
  {
    // The inner scope destroys the thread before the log is checked, so a message from its
    // destructor would count too.
    Thread thread;
    thread.WaitForExit(true);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.IsQuitSignaled());
  }
  EXPECT_TRUE(log.Take().empty());
  Thread* unjoined = new Thread;
  unjoined->Run(&ReturnNull, nullptr);
  // Polling sees the end of the thread without joining it, which leaves it in the state that the
  // destructor reports.
  while (unjoined->IsRunning())
  {
  }
  // Read before the delete, because the join below still needs the handle to release the finished
  // thread.
  ThreadId handle = unjoined->GetThreadId();
  delete unjoined;   // finished but never joined
  EXPECT_EQ((std::vector<std::string>{"Thread was not cleaned up!"}), log.Take());
  pthread_join(handle, nullptr);
}

namespace
{
struct QuitContext
{
  Thread thread;
  Semaphore started;
  int32_t iterations = 0;
};

void* SpinUntilQuit(void* data)
{
  QuitContext* c = static_cast<QuitContext*>(data);
  c->started.Signal();
  // Only the quit request ends this loop, so WaitForExit(true) has to raise it before it blocks,
  // or neither thread would go on.
  while (!c->thread.IsQuitSignaled())
    ++c->iterations;
  return nullptr;
}
}

TEST(Thread, WaitForExitAsksALoopingThreadToQuit)
{
  QuitContext c;
  c.thread.Run(&SpinUntilQuit, &c);
  c.started.WaitForSignal();
  EXPECT_TRUE(c.thread.IsRunning());
  c.thread.WaitForExit(true);
  EXPECT_FALSE(c.thread.IsRunning());
  EXPECT_TRUE(c.thread.IsQuitSignaled());
}

TEST(Semaphore, KeepsItsMaximumCount)
{
  // Two signals fill the count to 2 and the refused third leaves it there, so exactly two of the
  // later waits succeed.
  Semaphore s(0, 2);
  EXPECT_FALSE(s.TryWait());
  EXPECT_TRUE(s.Signal());
  EXPECT_TRUE(s.Signal());
  EXPECT_FALSE(s.Signal()) << "past the maximum the release fails";
  EXPECT_TRUE(s.TryWait());
  EXPECT_TRUE(s.TryWait());
  EXPECT_FALSE(s.TryWait());

  Semaphore event(0, 1);   // auto-reset event: several signals wake one wait
  event.Signal();
  event.Signal();
  event.WaitForSignal();
  EXPECT_FALSE(event.TryWait());
  EXPECT_EQ(1, Semaphore(5, 1).TryWait() ? 1 : 0);
}

// Spinning and sleeping waiters together: a signal that a spinner was counted
// for must not be lost when that spinner goes to sleep instead.
TEST(Semaphore, EverySignalReachesAWaiter)
{
  constexpr int32_t kWaiters = 4;
  constexpr int32_t kWaits = 5000;
  Semaphore s;
  std::atomic<int32_t> taken{0};
  std::vector<std::thread> waiters;
  for (int32_t w = 0; w < kWaiters; ++w)
  {
    waiters.emplace_back([&] {
      for (int32_t i = 0; i < kWaits; ++i)
      {
        s.WaitForSignal();
        taken.fetch_add(1);
      }
    });
  }
  // Sends 4 * 5000 = 20000 signals, one for each wait. A missing one would leave a waiter blocked
  // in the join, and a surplus one would let the final TryWait succeed.
  for (int32_t i = 0; i < kWaiters * kWaits; ++i)
  {
    EXPECT_TRUE(s.Signal());
    if (i % 500 == 0)
      std::this_thread::yield();
  }
  for (std::thread& t : waiters)
    t.join();
  EXPECT_EQ(taken.load(), kWaiters * kWaits);
  EXPECT_FALSE(s.TryWait());
}

namespace
{
// The value is a plain integer because the semaphores pass it back and forth: Ponger changes it
// between ping and pong, and the test reads it between pong and the next ping.
struct PingPongSemaphores
{
  Semaphore ping;
  Semaphore pong;
  int32_t rounds = 0;
  int32_t value = 0;
};

void* Ponger(void* data)
{
  PingPongSemaphores* p = static_cast<PingPongSemaphores*>(data);
  for (int32_t i = 0; i < p->rounds; ++i)
  {
    p->ping.WaitForSignal();
    ++p->value;
    p->pong.Signal();
  }
  return nullptr;
}
}

TEST(Semaphore, WakesASleepingThreadEveryTime)
{
  PingPongSemaphores p;
  // Set before Run, since Ponger reads it with no signal to wait for first.
  p.rounds = 2000;
  Thread thread;
  thread.Run(&Ponger, &p);
  for (int32_t i = 0; i < p.rounds; ++i)
  {
    p.ping.Signal();
    p.pong.WaitForSignal();
    ASSERT_EQ(i + 1, p.value);
  }
  thread.WaitForExit(false);
}
