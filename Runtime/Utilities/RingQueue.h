#pragma once
// RingQueue: a first-in, first-out queue of small trivially copyable values
// in one ring buffer. It doubles when full and never shrinks, so a queue that
// has held n values queues n again without allocating, and taking k values
// from the front reads k neighbouring entries: cheap to hand over between
// threads under a lock, where every cache line touched counts.

#include <cstdint>
#include <new>
#include <type_traits>

template<class T>
class RingQueue
{
  static_assert(std::is_trivially_copyable<T>::value, "values are copied as they are");

public:
  // The most values a queue holds: its capacity doubles up to this.
  static constexpr uint32_t kMaxCapacity = 0x40000000u;

  RingQueue() = default;
  ~RingQueue() { delete[] m_Values; }
  RingQueue(const RingQueue&) = delete;
  RingQueue& operator=(const RingQueue&) = delete;

  bool empty() const { return m_Size == 0; }
  uint32_t size() const { return m_Size; }
  uint32_t capacity() const { return m_Capacity; }
  // The i-th value from the front; i below size().
  const T& operator[](uint32_t i) const { return m_Values[(m_Head + i) & (m_Capacity - 1)]; }
  const T& front() const { return (*this)[0]; }

  // Appends the value; false, with the queue unchanged, when the queue is at
  // its largest or no memory is left to grow it.
  bool push_back(const T& value)
  {
    if (m_Size == m_Capacity && !Grow())
      return false;
    m_Values[(m_Head + m_Size) & (m_Capacity - 1)] = value;
    ++m_Size;
    return true;
  }

  // Moves the first n values (n at most size()) to out, oldest first.
  void pop_front(T* out, uint32_t n)
  {
    for (uint32_t i = 0; i < n; ++i)
      out[i] = (*this)[i];
    m_Head = (m_Head + n) & (m_Capacity - 1);
    m_Size -= n;
  }

private:
  bool Grow()
  {
    uint32_t grown = m_Capacity == 0 ? 64 : m_Capacity * 2;
    if (grown > kMaxCapacity)
      return false;
    T* values = new (std::nothrow) T[grown];
    if (values == nullptr)
      return false;
    for (uint32_t i = 0; i < m_Size; ++i)
      values[i] = (*this)[i];
    delete[] m_Values;
    m_Values = values;
    m_Capacity = grown;
    m_Head = 0;
    return true;
  }

  // A power of two once allocated, so positions wrap with a mask.
  T* m_Values = nullptr;
  uint32_t m_Capacity = 0;
  uint32_t m_Head = 0;
  uint32_t m_Size = 0;
};
