#pragma once
// Recursive mutex: the one lock type of the engine. The same thread may take it
// again; each Lock needs its Unlock. The heap allocators hold one each, so it
// must never allocate: it wraps a plain pthread mutex and nothing else.

#include <pthread.h>

class Mutex
{
public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock();
  void Unlock();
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
  pthread_mutex_t m_Mutex;
};
