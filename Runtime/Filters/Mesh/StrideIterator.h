#pragma once
// StrideIterator: walks one vertex channel of interleaved vertex data, a
// data pointer that steps a fixed number of bytes per vertex. The mesh hands
// out begin and end pairs bounded by its vertex count; a channel the data
// lacks gives a null pointer at both ends, so the range is empty.

#include <cstddef>
#include <cstdint>
#include <type_traits>

template<class T>
class StrideIterator
{
  typedef std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t> Byte;

public:
  StrideIterator() = default;
  StrideIterator(void* data, uint32_t stride) : m_Data(static_cast<Byte*>(data)), m_Stride(stride) {}
  StrideIterator(const void* data, uint32_t stride) requires std::is_const_v<T>
    : m_Data(static_cast<Byte*>(data)), m_Stride(stride) {}

  T& operator*() const { return *reinterpret_cast<T*>(m_Data); }
  T* operator->() const { return reinterpret_cast<T*>(m_Data); }
  T& operator[](size_t i) const { return *reinterpret_cast<T*>(m_Data + i * m_Stride); }
  StrideIterator& operator++()
  {
    m_Data += m_Stride;
    return *this;
  }
  StrideIterator operator+(size_t n) const { return StrideIterator(m_Data + n * m_Stride, m_Stride); }
  bool operator==(const StrideIterator& other) const { return m_Data == other.m_Data; }
  // Elements between two iterators of the same channel.
  ptrdiff_t operator-(const StrideIterator& other) const
  {
    return m_Stride != 0 ? (m_Data - other.m_Data) / ptrdiff_t(m_Stride) : 0;
  }

  Byte* GetPointer() const { return m_Data; }
  uint32_t GetStride() const { return m_Stride; }

private:
  Byte* m_Data = nullptr;
  uint32_t m_Stride = 0;
};
