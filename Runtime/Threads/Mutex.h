#pragma once
// Recursive mutex: the one lock type of the engine. The same thread may take it
// again; each Lock needs its Unlock.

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
  bool TryLock();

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
