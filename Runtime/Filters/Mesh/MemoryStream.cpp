/*
 * Stores append at m_Length and reads advance m_ReadPosition, so the two ends of one buffer move
 * independently. The typed calls go through StoreBuffer and ReadBuffer, which hold the range
 * checks. m_OwnsBuffer decides whether growth and the destructor may free the bytes.
 */
#include "Runtime/Filters/Mesh/MemoryStream.h"

#include <cstring>
#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
constexpr uint32_t kSmallGrowth = 4096;
constexpr uint64_t kLargestStream = 0xFFFFFFFFu;

uint8_t* AllocateStreamBytes(uint32_t size)
{
  return size != 0 ? static_cast<uint8_t*>(BRIMO_MALLOC_ALIGNED(kMemPhysics, size, 4)) : nullptr;
}
}

MemoryStream::MemoryStream(uint32_t capacity) : m_Capacity(capacity), m_Buffer(AllocateStreamBytes(capacity)) {}

MemoryStream::MemoryStream(const void* data, uint32_t size)
    : m_OwnsBuffer(false), m_Length(size), m_Capacity(size), m_Buffer(static_cast<uint8_t*>(const_cast<void*>(data)))
{
}

MemoryStream::~MemoryStream()
{
  if (m_OwnsBuffer && m_Buffer != nullptr)
    BRIMO_FREE(kMemPhysics, m_Buffer);
}

void MemoryStream::StoreBuffer(const void* data, uint32_t size)
{
  if (uint64_t(m_Length) + size > kLargestStream)
    return;
  // Growing also when the bytes would fill the buffer exactly.
  if (uint64_t(m_Length) + size >= m_Capacity || !m_OwnsBuffer)
  {
    // Storing 10 bytes in an empty stream gives a capacity of 4096; storing 5000 more then adds
    // 10000 and gives 14096.
    const uint64_t increment = size < kSmallGrowth + 1 ? kSmallGrowth : 2 * uint64_t(size);
    const uint64_t capacity = m_Capacity + increment;
    if (capacity > kLargestStream)
      return;
    uint8_t* grown = AllocateStreamBytes(uint32_t(capacity));
    if (m_Length != 0)
      std::memcpy(grown, m_Buffer, m_Length);
    // The old bytes are freed only after they were copied, and only when owned: borrowed ones
    // belong to the caller.
    if (m_OwnsBuffer && m_Buffer != nullptr)
      BRIMO_FREE(kMemPhysics, m_Buffer);
    m_Buffer = grown;
    m_Capacity = uint32_t(capacity);
    m_OwnsBuffer = true;
  }
  if (size != 0)
    std::memcpy(m_Buffer + m_Length, data, size);
  m_Length += size;
}

bool MemoryStream::ReadBuffer(void* destination, uint32_t size)
{
  if (uint64_t(m_ReadPosition) + size > m_Length)
    return false;
  if (size != 0)
    std::memcpy(destination, m_Buffer + m_ReadPosition, size);
  m_ReadPosition += size;
  return true;
}
