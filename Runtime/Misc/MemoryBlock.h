#pragma once
// MemoryBlock: a growable byte store that per-frame code appends records to
// and cuts back by restoring its size. Growth doubles the room (or takes
// twice what is asked when that is more), so a block reused every frame
// stops allocating once it has seen the frame's peak. Growing moves the
// bytes: callers keep offsets, never addresses, across an Allocate.
//
// Header only: the rendering pipeline below this folder's library uses it.

#include <cstddef>
#include <cstdint>
#include "Runtime/Allocator/MemoryMacros.h"

struct MemoryBlock
{
  explicit MemoryBlock(MemLabelId memLabel) : label(memLabel) {}
  ~MemoryBlock()
  {
    if (data != nullptr)
      BRIMO_FREE(label, data);
  }
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;

  // The address of n fresh bytes at offset size; size advances by n.
  uint8_t* Allocate(size_t n)
  {
    if (size + n > capacity)
    {
      size_t grown = capacity * 2;
      if (grown < size + n)
        grown = (size + n) * 2;
      data = static_cast<uint8_t*>(BRIMO_REALLOC(label, data, grown, kDefaultMemoryAlignment));
      capacity = grown;
    }
    uint8_t* out = data + size;
    size += n;
    return out;
  }
  template<class T>
  T* At(size_t offset)
  {
    return reinterpret_cast<T*>(data + offset);
  }
  template<class T>
  const T* At(size_t offset) const
  {
    return reinterpret_cast<const T*>(data + offset);
  }

  uint8_t* data = nullptr;
  size_t capacity = 0;
  size_t size = 0;
  MemLabelId label;
};
