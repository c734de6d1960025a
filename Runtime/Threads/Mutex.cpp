#include "Runtime/Threads/Mutex.h"
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "futex word must be a plain int");

// A few microseconds of spinning: longer than the allocators hold their locks,
// much shorter than a trip through the kernel.
constexpr int kSpinCount = 128;

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

uint32_t* FutexWord(std::atomic<uint32_t>& state)
{
  return reinterpret_cast<uint32_t*>(&state);
}

bool SpinForLock(std::atomic<uint32_t>& state)
{
  for (int spin = 0; spin < kSpinCount; ++spin)
  {
    CpuRelax();
    // Read before trying, so spinning threads do not steal the line from the holder.
    if (state.load(std::memory_order_relaxed) == 0)
    {
      uint32_t expected = 0;
      if (state.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        return true;
    }
  }
  return false;
}
}

void Mutex::LockContended()
{
  // Sleep until an unlock wakes us, then spin for the lock again. Counting the
  // sleeper before the last try means an unlock either sees it and wakes it or
  // frees the word first, in which case the try or the kernel's check sees 0.
  while (!SpinForLock(m_State))
  {
    m_Sleepers.fetch_add(1, std::memory_order_seq_cst);
    uint32_t expected = 0;
    bool taken = m_State.compare_exchange_strong(expected, 1, std::memory_order_seq_cst, std::memory_order_relaxed);
    if (!taken)
      syscall(SYS_futex, FutexWord(m_State), FUTEX_WAIT_PRIVATE, 1u, nullptr, nullptr, 0);
    m_Sleepers.fetch_sub(1, std::memory_order_relaxed);
    if (taken)
      return;
  }
}

void Mutex::WakeOne()
{
  syscall(SYS_futex, FutexWord(m_State), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool Mutex::TryLock()
{
  uintptr_t self = CurrentThreadTag();
  if (m_Owner.load(std::memory_order_relaxed) == self)
  {
    ++m_Depth;
    return true;
  }
  uint32_t expected = 0;
  if (!m_State.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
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
