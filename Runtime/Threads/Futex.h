#pragma once
// The kernel's wait-on-a-word primitive, and the bounded spin that comes
// before it: the engine's locks and semaphores spin about a microsecond on
// their word (most holds are shorter than a trip through the kernel), then
// sleep on it.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include "Runtime/Threads/ThreadSanitizerBuild.h"

namespace Futex
{
// May return early (a signal, a spurious wake-up): callers look at the word again.
template <class T>
inline void Wait(std::atomic<T>* word, T expected)
{
  static_assert(sizeof(std::atomic<T>) == 4, "a futex word is a plain 32-bit int");
#if BRIMO_THREAD_SANITIZER
  // The sanitizer holds back a signal that lands outside its own intercepted
  // calls until the thread passes one, and a raw futex sleep is none: the
  // managed runtime's suspend request to an attached thread asleep here would
  // wait for the wake-up, and a collection started meanwhile would stall the
  // process. So sleep in slices, passing an intercepted pause between them.
  struct timespec slice = {0, 2000000};
  syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAIT_PRIVATE, int32_t(expected), &slice, nullptr, 0);
  struct timespec none = {0, 0};
  nanosleep(&none, nullptr);
#else
  syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAIT_PRIVATE, int32_t(expected), nullptr, nullptr, 0);
#endif
}

// As Wait, but gives up after that many nanoseconds (true when it did).
template <class T>
inline bool WaitFor(std::atomic<T>* word, T expected, long nanoseconds)
{
  static_assert(sizeof(std::atomic<T>) == 4, "a futex word is a plain 32-bit int");
  struct timespec timeout = {0, nanoseconds};
  long r = syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAIT_PRIVATE, int32_t(expected), &timeout, nullptr, 0);
  return r != 0 && errno == ETIMEDOUT;
}

template <class T>
inline void Wake(std::atomic<T>* word, int32_t count)
{
  static_assert(sizeof(std::atomic<T>) == 4, "a futex word is a plain 32-bit int");
  syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// A spin budget measured in time where the processor has a cycle counter
// (a pause lasts 10 cycles on some processors and 140 on others), else in rounds.
class SpinBudget
{
public:
  SpinBudget() : m_Start(Now()) {}
  bool Spent() { return Now() - m_Start > kTicks; }

private:
#if defined(__x86_64__) || defined(__i386__)
  static constexpr uint64_t kTicks = 4000;   // 1-2 us at today's counter rates
  static uint64_t Now() { return __builtin_ia32_rdtsc(); }
#else
  static constexpr uint64_t kTicks = 200;
  uint64_t Now() { return m_Rounds++; }
  uint64_t m_Rounds = 0;
#endif
  uint64_t m_Start;
};
}
