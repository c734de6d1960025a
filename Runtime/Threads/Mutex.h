#pragma once
// Recursive mutex: the one lock type of the engine. The same thread may take it
// again; each Lock needs its Unlock. The heap allocators hold one each, so it
// must never allocate.
//
// Locks are held for a few dozen instructions in the hot paths (the heap
// allocators), so a thread that finds the lock taken spins briefly before it
// sleeps in the kernel: the C library's adaptive mutex, which tunes its spin
// to how long the lock has recently been held. Recursion is kept here, in an
// owner tag and a depth that only the holder writes, so re-entry costs no
// atomic operation and the uncontended paths are inline.

#include <atomic>
#include <cstdint>
#include <pthread.h>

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
    pthread_mutex_lock(&m_Mutex);
    m_Owner.store(self, std::memory_order_relaxed);
    m_Depth = 1;
  }

  void Unlock()
  {
    if (--m_Depth != 0)
      return;
    m_Owner.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&m_Mutex);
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

  // Statically initialised: no resources to release, usable before any constructor runs.
  pthread_mutex_t m_Mutex = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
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
