#pragma once
// Recursive mutex: the one lock type of the engine. The same thread may take it
// again; each Lock needs its Unlock. The heap allocators hold one each, so it
// must never allocate.
//
// Locks are held for a few dozen instructions in the hot paths (the heap
// allocators, the job queue), so a thread that finds the lock taken spins
// for a bounded time (a microsecond or two) before it sleeps in the kernel on
// the lock word; an unlock makes a system call only when someone sleeps.
// Recursion is kept here, in an owner tag and a depth that only the holder
// writes, so re-entry costs no atomic operation.
//
// The uncontended paths are inline: one compare-and-swap to lock, one
// exchange to unlock. The lock is one word that also says whether anyone may
// sleep on it, so the exchange that frees it tells the unlocking thread
// whether to wake someone, and nothing of the lock is read or written after
// it is free: the next holder may destroy it at once (an object whose last
// reference is dropped under its own lock is deleted that way). The wake-up
// that may follow is a system call on the word's address, which the kernel
// answers without touching user memory.

#include <atomic>
#include <cstdint>

class Mutex
{
public:
  constexpr Mutex() = default;
  ~Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock()
  {
    uintptr_t self = CurrentThreadTag();
    if (m_Owner.load(std::memory_order_relaxed) == self)
    {
      ++m_Depth;
      return;
    }
    uint32_t expected = kFree;
    if (!m_State.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      LockContended();
    m_Owner.store(self, std::memory_order_relaxed);
    m_Depth = 1;
  }

  void Unlock()
  {
    if (--m_Depth != 0)
      return;
    m_Owner.store(0, std::memory_order_relaxed);
    std::atomic<uint32_t>* word = &m_State;
    if (m_State.exchange(kFree, std::memory_order_release) == kHeldSleptOn)
      WakeOne(word);
  }

  // True when the lock was entered without waiting.
  bool TryLock();
  // True when another thread holds the lock; the owner itself gets false.
  bool IsLocked();

  class AutoLock
  {
  public:
    explicit AutoLock(Mutex& m) : m_Mutex(m) { m_Mutex.Lock(); }
    ~AutoLock() { m_Mutex.Unlock(); }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;
  private:
    Mutex& m_Mutex;
  };

private:
  // A non-zero value unique to the calling thread while it lives.
  static uintptr_t CurrentThreadTag();

  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kHeld = 1;
  // Held, and a thread may sleep on the word.
  static constexpr uint32_t kHeldSleptOn = 2;
  // Spins, then sleeps until the lock is taken.
  void LockContended();
  // Static: the lock may already be gone when it is called.
  static void WakeOne(std::atomic<uint32_t>* word);

  // Statically initialised: no resources to release, usable before any constructor runs.
  std::atomic<uint32_t> m_State{kFree};
  // Written only by the holder; other threads read it only to learn that they
  // are not the holder, which a stale value cannot get wrong.
  std::atomic<uintptr_t> m_Owner{0};
  uint32_t m_Depth = 0;
};

inline uintptr_t Mutex::CurrentThreadTag()
{
  // The address of a thread-local byte: the engine is linked statically into
  // executables, so the initial-exec model makes this one add to the thread pointer.
  static constinit thread_local char tag __attribute__((tls_model("initial-exec"))) = 0;
  return reinterpret_cast<uintptr_t>(&tag);
}
