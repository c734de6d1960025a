#pragma once
// Reads the items of a packed bit stream one after another (least
// significant bit first). The caller has checked that every item it asks for
// lies inside the data (PackedBitVector*::IsValid and the item count). Most
// items cost one unaligned 8-byte load, a shift and a mask; only the last
// bytes of a stream are gathered one by one.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the bit reader loads little-endian windows");

class PackedBitReader
{
public:
  PackedBitReader(const uint8_t* data, size_t size, uint32_t bits, uint64_t firstItem = 0)
    : m_Data(data), m_Size(size), m_Bits(bits), m_Mask(bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u),
      m_BitPos(firstItem * bits) {}

  uint32_t Next()
  {
    const size_t byte = size_t(m_BitPos >> 3);
    uint64_t window;
    if (byte + 8 <= m_Size)
      memcpy(&window, m_Data + byte, 8);
    else
      window = Tail(byte);
    const uint32_t value = uint32_t(window >> (m_BitPos & 7)) & m_Mask;
    m_BitPos += m_Bits;
    return value;
  }

private:
  uint64_t Tail(size_t byte) const
  {
    uint64_t window = 0;
    for (size_t i = 0; byte + i < m_Size; ++i)
      window |= uint64_t(m_Data[byte + i]) << (8 * i);
    return window;
  }

  const uint8_t* m_Data;
  size_t m_Size;
  uint32_t m_Bits;
  uint32_t m_Mask;
  uint64_t m_BitPos;
};
