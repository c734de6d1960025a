#pragma once
// Semaphore: a counting semaphore with a maximum count. A release that would
// pass the maximum fails silently (it returns false), as callers that signal
// more often than waiters consume rely on. With a maximum of 1 it is an
// auto-reset event: any number of signals before a wait wake it once.
//
// The count lives in one atomic word; a waiter spins on it for a while, then
// sleeps on it in the kernel. A signal makes a system call only when someone
// sleeps and the spinning waiters cannot take all of the count: waking a
// sleeper for a signal a spinner will take costs microseconds and wins nothing.

#include <atomic>
#include <cstdint>

class Semaphore
{
public:
  // Constant-initialisable: a process-wide semaphore is ready before any code runs.
  constexpr explicit Semaphore(int32_t initialCount = 0, int32_t maximumCount = 0x7FFFFFFF)
    : m_Count(initialCount < maximumCount ? initialCount : maximumCount), m_Spinners(0), m_Sleepers(0), m_Maximum(maximumCount)
  {
  }
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Waits without time limit for a signal and consumes it.
  void WaitForSignal();
  // Consumes a signal when one is available; never blocks.
  bool TryWait();
  // Releases the semaphore by one; false when it is already at its maximum.
  bool Signal();

  int32_t GetMaximumCount() const { return m_Maximum; }

private:
  std::atomic<int32_t> m_Count;
  std::atomic<int32_t> m_Spinners;
  std::atomic<int32_t> m_Sleepers;
  const int32_t m_Maximum;
};
