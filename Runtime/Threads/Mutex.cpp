#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Futex.h"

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
  // From here the thread marks the word as slept on each time it looks, and
  // keeps the mark when it takes the lock: it cannot know whether others
  // still sleep, and a needless wake-up costs less than a lost one. The
  // kernel sleeps only while the word still holds the mark, so an unlock
  // between the exchange and the sleep makes the sleep return at once.
  while (m_State.exchange(kHeldSleptOn, std::memory_order_acquire) != kFree)
    Futex::Wait(&m_State, kHeldSleptOn);
}

void Mutex::WakeOne(std::atomic<uint32_t>* word)
{
  Futex::Wake(word, 1);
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
