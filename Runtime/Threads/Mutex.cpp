#include "Runtime/Threads/Mutex.h"

bool Mutex::TryLock()
{
  uintptr_t self = CurrentThreadTag();
  if (m_Owner.load(std::memory_order_relaxed) == self)
  {
    ++m_Depth;
    return true;
  }
  if (pthread_mutex_trylock(&m_Mutex) != 0)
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
