#pragma once
// A temporary array for one call: on the stack while it is small, else from
// the memory manager under the temporary label, 4-byte aligned either way.

#include <cstddef>
#include <cstdint>
#include "Runtime/Allocator/MemoryMacros.h"

class ScratchBuffer
{
public:
  // Room on the stack: a block of size plus slack bytes that fits stays there.
  static constexpr size_t kLocalBytes = 2000;

  ScratchBuffer(size_t size, size_t slack)
  {
    m_Data = size + slack < kLocalBytes ? m_Local
                                        : static_cast<uint8_t*>(BRIMO_MALLOC_ALIGNED(kMemTempAlloc, size, 4));
  }
  ~ScratchBuffer()
  {
    if (m_Data != m_Local)
      BRIMO_FREE(kMemTempAlloc, m_Data);
  }
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;
  uint8_t* Get() { return m_Data; }
  bool IsOnStack() const { return m_Data == m_Local; }

private:
  alignas(16) uint8_t m_Local[kLocalBytes];
  uint8_t* m_Data;
};
