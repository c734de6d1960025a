#pragma once
// STLAllocator: the allocator of the engine's standard containers. It carries
// one memory label so that every node and buffer of a std::map, std::vector or
// string is accounted to the subsystem that owns the container.

#include <cstddef>
#include <type_traits>
#include "Runtime/Allocator/MemoryMacros.h"

template<class T>
class STLAllocator
{
public:
  typedef T value_type;
  typedef std::true_type propagate_on_container_move_assignment;
  typedef std::true_type propagate_on_container_swap;
  typedef std::false_type propagate_on_container_copy_assignment;
  typedef std::false_type is_always_equal;

  // Never below 4, never below what the type needs.
  static constexpr size_t kAlignment = alignof(T) > 4 ? alignof(T) : 4;

  STLAllocator() noexcept : m_Label(kMemSTL) {}
  STLAllocator(MemLabelId label) noexcept : m_Label(label) {}
  template<class U>
  STLAllocator(const STLAllocator<U>& other) noexcept : m_Label(other.GetLabel()) {}

  T* allocate(size_t n)
  {
    return static_cast<T*>(AllocateAlignedWithLabel(n * sizeof(T), kAlignment, m_Label, kAllocateOptionNone, __FILE__, __LINE__));
  }
  void deallocate(T* p, size_t) noexcept { FreeWithLabel(p, m_Label); }

  MemLabelId GetLabel() const noexcept { return m_Label; }

  template<class U>
  bool operator==(const STLAllocator<U>& other) const noexcept { return m_Label == other.GetLabel(); }

private:
  MemLabelId m_Label;
};
