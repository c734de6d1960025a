#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Futex.h"

namespace
{
// Long enough for most holds that outlast the spin, short enough that a
// missed wake-up costs little.
constexpr long kShortSleepNs = 20 * 1000;
}

bool Futex::HeavyBarrier()
{
  // Registration is once per process; a kernel without the command refuses
  // it every time, and callers fall back to bounded waits.
  static const bool registered =
    syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  return registered && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}

void Mutex::LockContended()
{
  // Most holds end within the spin: the lock is taken without a system call.
  for (Futex::SpinBudget budget; !budget.Spent();)
  {
    uint32_t expected = kFree;
    if (m_State.load(std::memory_order_relaxed) == kFree &&
        m_State.compare_exchange_weak(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      return;
    Futex::CpuRelax();
  }
  // From here the thread marks the lock as slept on before each look at the
  // lock word, and sleeps on the mark: an unlock that clears the mark wakes
  // a sleeper, and a clear that comes before the sleep makes it return at
  // once. An unlock's read of the mark may still pass its own store of
  // "free" in the processor and miss a mark just set, so each first sleep is
  // short; one that runs out makes every running thread pass a full barrier,
  // after which no unlock can miss the mark, and sleeps without limit. Most
  // waits end within the short sleep, so the barrier's cost (microseconds,
  // and an interrupt on every processor running this process) falls on long
  // waits only. Without the barrier every sleep is short. A thread that takes
  // the lock leaves the mark set, which costs at most one needless wake-up.
  for (;;)
  {
    m_SleepMark.exchange(1, std::memory_order_seq_cst);
    uint32_t expected = kFree;
    if (m_State.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      return;
    if (Futex::WaitFor(&m_SleepMark, 1u, kShortSleepNs) && Futex::HeavyBarrier())
    {
      expected = kFree;
      if (m_State.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
        return;
      Futex::Wait(&m_SleepMark, 1u);
    }
  }
}

void Mutex::WakeOne()
{
  // Whoever clears the mark wakes one sleeper; it marks again before it looks.
  if (m_SleepMark.exchange(0, std::memory_order_seq_cst) != 0)
    Futex::Wake(&m_SleepMark, 1);
}

bool Mutex::TryLock()
{
  uintptr_t self = CurrentThreadTag();
  if (m_Owner.load(std::memory_order_relaxed) == self)
  {
    ++m_Depth;
    return true;
  }
  uint32_t expected = kFree;
  if (!m_State.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
    return false;
  m_Owner.store(self, std::memory_order_relaxed);
  m_Depth = 1;
  return true;
}

bool Mutex::IsLocked()
{
  // A successful try (the owner re-entering, or nobody holding it) is undone at once.
  if (!TryLock())
    return true;
  Unlock();
  return false;
}
