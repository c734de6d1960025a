#pragma once
// dynamic_array: the engine's growable array of plain data. Elements are moved
// with byte copies and never constructed or destroyed one by one. Memory comes
// from the array's label.
//
// The top bit of the capacity marks memory the array does not own: a reader
// can point an array at a window into a resource image or another buffer. The
// first growth then copies the elements into a block of its own instead of
// reallocating (or later freeing) memory that belongs to someone else.
//
// Growth doubles the capacity (minimum 1), so appends are amortised constant;
// reserve and resize allocate exactly what they are asked for.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include "Runtime/Allocator/MemoryMacros.h"

template<class T>
class dynamic_array
{
  static_assert(std::is_trivially_copyable_v<T>, "dynamic_array holds plain data that is moved by byte copies");

public:
  typedef T value_type;
  typedef T* iterator;
  typedef const T* const_iterator;
  typedef T& reference;
  typedef const T& const_reference;
  typedef size_t size_type;

  static constexpr size_t kNotOwnedBit = size_t(1) << (sizeof(size_t) * 8 - 1);
  static constexpr size_t kAlignment = alignof(T) > 4 ? alignof(T) : 4;

  dynamic_array() : m_Data(nullptr), m_Label(kMemDynamicArray), m_Size(0), m_Capacity(0) {}
  explicit dynamic_array(MemLabelId label) : m_Data(nullptr), m_Label(label), m_Size(0), m_Capacity(0) {}
  // n value-initialised (zeroed) elements.
  explicit dynamic_array(size_t n, MemLabelId label = kMemDynamicArray) : dynamic_array(label) { resize_initialized(n); }
  dynamic_array(size_t n, const T& value, MemLabelId label = kMemDynamicArray) : dynamic_array(label) { resize_initialized(n, value); }
  dynamic_array(std::initializer_list<T> values, MemLabelId label = kMemDynamicArray) : dynamic_array(label) { assign(values.begin(), values.end()); }

  // Same label, capacity exactly the source's size.
  dynamic_array(const dynamic_array& other) : dynamic_array(other.m_Label) { assign(other.begin(), other.end()); }
  dynamic_array(dynamic_array&& other) noexcept
    : m_Data(other.m_Data), m_Label(other.m_Label), m_Size(other.m_Size), m_Capacity(other.m_Capacity)
  {
    other.m_Data = nullptr;
    other.m_Size = 0;
    other.m_Capacity = 0;
  }
  ~dynamic_array() { deallocate(); }

  // Keeps this array's label; copies the elements.
  dynamic_array& operator=(const dynamic_array& other)
  {
    if (this != &other)
      assign(other.begin(), other.end());
    return *this;
  }
  dynamic_array& operator=(dynamic_array&& other) noexcept
  {
    if (this != &other)
    {
      deallocate();
      m_Data = other.m_Data;
      m_Label = other.m_Label;
      m_Size = other.m_Size;
      m_Capacity = other.m_Capacity;
      other.m_Data = nullptr;
      other.m_Size = 0;
      other.m_Capacity = 0;
    }
    return *this;
  }

  // Element access. Indexing is unchecked, as with std::vector.
  T& operator[](size_t i) { return m_Data[i]; }
  const T& operator[](size_t i) const { return m_Data[i]; }
  T* data() { return m_Data; }
  const T* data() const { return m_Data; }
  T& front() { return m_Data[0]; }
  const T& front() const { return m_Data[0]; }
  T& back() { return m_Data[m_Size - 1]; }
  const T& back() const { return m_Data[m_Size - 1]; }
  iterator begin() { return m_Data; }
  iterator end() { return m_Data + m_Size; }
  const_iterator begin() const { return m_Data; }
  const_iterator end() const { return m_Data + m_Size; }

  size_t size() const { return m_Size; }
  bool empty() const { return m_Size == 0; }
  size_t capacity() const { return m_Capacity & ~kNotOwnedBit; }
  bool owns_data() const { return (m_Capacity & kNotOwnedBit) == 0; }
  MemLabelId get_memory_label() const { return m_Label; }
  // Only while nothing is allocated: memory must be freed under the label it came from.
  void set_memory_label(MemLabelId label)
  {
    if (m_Data == nullptr || !owns_data())
      m_Label = label;
  }

  void reserve(size_t n)
  {
    if (capacity() >= n)
      return;
    if (!owns_data())
    {
      T* owned = static_cast<T*>(AllocateAlignedWithLabel(ByteCount(n), kAlignment, m_Label, kAllocateOptionNone, __FILE__, __LINE__));
      if (m_Size != 0)
        memcpy(static_cast<void*>(owned), m_Data, m_Size * sizeof(T));
      m_Data = owned;
    }
    else
    {
      m_Data = static_cast<T*>(ReallocateAlignedWithLabel(m_Data, ByteCount(n), kAlignment, m_Label, kAllocateOptionNone, __FILE__, __LINE__));
    }
    m_Capacity = n;
  }

  // Size grows by one; the new element is left uninitialised.
  T& emplace_back()
  {
    if (m_Size + 1 > capacity())
      grow();
    return m_Data[m_Size++];
  }
  void push_back(const T& value)
  {
    // The value may live in this array: copy it before a growth moves the block.
    T copy = value;
    emplace_back() = copy;
  }
  void pop_back() { --m_Size; }

  // New elements uninitialised.
  void resize_uninitialized(size_t n)
  {
    if (n > capacity())
      reserve(n);
    m_Size = n;
  }
  // New elements copied from value (zero-initialised by default).
  void resize_initialized(size_t n, const T& value = T())
  {
    T copy = value;
    size_t old = m_Size;
    resize_uninitialized(n);
    for (size_t i = old; i < n; ++i)
      m_Data[i] = copy;
  }
  void resize(size_t n) { resize_initialized(n); }

  void assign(const T* first, const T* last)
  {
    size_t n = size_t(last - first);
    // The source may be this array's own memory, which growth would move.
    if (n > capacity())
    {
      dynamic_array fresh(m_Label);
      fresh.reserve(n);
      if (n != 0)
        memcpy(static_cast<void*>(fresh.m_Data), first, n * sizeof(T));
      fresh.m_Size = n;
      swap(fresh);
      return;
    }
    if (n != 0)
      memmove(static_cast<void*>(m_Data), first, n * sizeof(T));
    m_Size = n;
  }

  // Points the array at memory it does not own; nothing is copied. The memory
  // must outlive the array or its first growth.
  void assign_external(T* first, T* last)
  {
    deallocate();
    m_Data = first;
    m_Size = size_t(last - first);
    m_Capacity = m_Size | kNotOwnedBit;
  }

  iterator insert(iterator position, const T& value) { return insert(position, &value, &value + 1); }
  iterator insert(iterator position, const T* first, const T* last)
  {
    size_t index = size_t(position - m_Data);
    size_t count = size_t(last - first);
    if (count == 0)
      return m_Data + index;
    // The inserted range may come from this array.
    dynamic_array copy(m_Label);
    const T* source = first;
    if (first < m_Data + m_Size && last > m_Data)
    {
      copy.assign(first, last);
      source = copy.m_Data;
    }
    size_t newSize = m_Size + count;
    if (newSize > capacity())
    {
      size_t doubled = capacity() * 2;
      reserve(doubled > newSize ? doubled : newSize);
    }
    memmove(static_cast<void*>(m_Data + index + count), m_Data + index, (m_Size - index) * sizeof(T));
    memcpy(static_cast<void*>(m_Data + index), source, count * sizeof(T));
    m_Size = newSize;
    return m_Data + index;
  }

  iterator erase(iterator position) { return erase(position, position + 1); }
  iterator erase(iterator first, iterator last)
  {
    // An empty range (an empty array has no storage to move within).
    if (first == last)
      return first;
    size_t index = size_t(first - m_Data);
    size_t count = size_t(last - first);
    memmove(static_cast<void*>(first), last, (m_Size - index - count) * sizeof(T));
    m_Size -= count;
    return m_Data + index;
  }

  // Keeps the memory.
  void clear() { m_Size = 0; }
  // Releases the memory (or lets go of foreign memory).
  void clear_dealloc()
  {
    deallocate();
    m_Data = nullptr;
    m_Size = 0;
    m_Capacity = 0;
  }
  void shrink_to_fit()
  {
    if (owns_data() && capacity() > m_Size)
    {
      if (m_Size == 0)
        clear_dealloc();
      else
      {
        m_Data = static_cast<T*>(ReallocateAlignedWithLabel(m_Data, m_Size * sizeof(T), kAlignment, m_Label, kAllocateOptionNone, __FILE__, __LINE__));
        m_Capacity = m_Size;
      }
    }
  }

  void swap(dynamic_array& other) noexcept
  {
    std::swap(m_Data, other.m_Data);
    std::swap(m_Label, other.m_Label);
    std::swap(m_Size, other.m_Size);
    std::swap(m_Capacity, other.m_Capacity);
  }

  friend bool operator==(const dynamic_array& a, const dynamic_array& b)
  {
    if (a.m_Size != b.m_Size)
      return false;
    for (size_t i = 0; i < a.m_Size; ++i)
      if (!(a.m_Data[i] == b.m_Data[i]))
        return false;
    return true;
  }

private:
  // A count too large for memory (or for the capacity word's ownership bit)
  // asks for more bytes than any allocator has, which ends in the out-of-memory
  // report instead of a short block that the copy would overrun.
  static size_t ByteCount(size_t n)
  {
    return n >= (kNotOwnedBit / sizeof(T)) ? SIZE_MAX : n * sizeof(T);
  }
  void grow()
  {
    size_t doubled = capacity() * 2;
    reserve(doubled == 0 ? 1 : doubled);
  }
  void deallocate()
  {
    if (m_Data != nullptr && owns_data())
      FreeWithLabel(m_Data, m_Label);
  }

  T* m_Data;
  MemLabelId m_Label;
  size_t m_Size;
  size_t m_Capacity;
};
