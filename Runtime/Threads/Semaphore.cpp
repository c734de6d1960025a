#include "Runtime/Threads/Semaphore.h"
#include <chrono>
#include "Runtime/Threads/Futex.h"

namespace
{
// A waiter spins for a few trips through the kernel (a sleep and its
// wake-up cost the signalling thread a system call and the waiter ~10 us),
// enough to bridge the gap between two bursts of jobs; longer only burns a
// processor that other threads may need. Bounded by time, not by rounds: a
// pause lasts 10 cycles on some processors and 140 on others.
constexpr std::chrono::nanoseconds kSpinTime(50 * 1000);
// Rounds between looks at the clock.
constexpr int32_t kRoundsPerClockRead = 32;
}

bool Semaphore::TryWait()
{
  int32_t count = m_Count.load(std::memory_order_relaxed);
  while (count > 0)
  {
    if (m_Count.compare_exchange_weak(count, count - 1, std::memory_order_acquire, std::memory_order_relaxed))
      return true;
  }
  return false;
}

void Semaphore::WaitForSignal()
{
  // A signal usually follows soon when work comes in bursts: spinning a
  // few microseconds first saves both sides a trip through the kernel.
  // A spinner leaves the spinner count before it takes a unit, so a signal
  // that counted it can rely on it to take one or to go on to the sleep
  // below, which looks at the count again before sleeping.
  m_Spinners.fetch_add(1, std::memory_order_seq_cst);
  const auto spinEnd = std::chrono::steady_clock::now() + kSpinTime;
  for (int32_t spin = 1;; ++spin)
  {
    if (m_Count.load(std::memory_order_relaxed) > 0)
    {
      m_Spinners.fetch_sub(1, std::memory_order_seq_cst);
      if (TryWait())
        return;
      m_Spinners.fetch_add(1, std::memory_order_seq_cst);
    }
    Futex::CpuRelax();
    if (spin % kRoundsPerClockRead == 0 && std::chrono::steady_clock::now() >= spinEnd)
      break;
  }
  m_Sleepers.fetch_add(1, std::memory_order_seq_cst);
  m_Spinners.fetch_sub(1, std::memory_order_seq_cst);
  // Announced as a sleeper before checking the word in the kernel: a signal
  // either sees the sleeper and wakes it, or lands before the check, in which
  // case the kernel finds the count non-zero and returns at once. Interrupted
  // or spurious returns simply try again.
  while (!TryWait())
  {
    if (m_Count.load(std::memory_order_seq_cst) == 0)
      Futex::Wait(&m_Count, 0);
  }
  m_Sleepers.fetch_sub(1, std::memory_order_relaxed);
}

bool Semaphore::Signal()
{
  int32_t count = m_Count.load(std::memory_order_relaxed);
  do
  {
    if (count >= m_Maximum)
      return false;
  } while (!m_Count.compare_exchange_weak(count, count + 1, std::memory_order_seq_cst, std::memory_order_relaxed));
  if (m_Sleepers.load(std::memory_order_seq_cst) != 0 && count + 1 > m_Spinners.load(std::memory_order_seq_cst))
    Futex::Wake(&m_Count, 1);
  return true;
}
