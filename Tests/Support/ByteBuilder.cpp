/*
 * Appends values to one growing byte vector. The integer and float methods all go through Int,
 * which emits a byte at a time in the current order, so the host's own byte order does not show
 * for integers or floats. Appending methods return the builder for chaining, while PatchU32
 * rewrites bytes already laid out.
 */
#include "Tests/Support/ByteBuilder.h"

#include <cstring>
#include "Runtime/Utilities/File.h"

ByteBuilder& ByteBuilder::Int(uint64_t value, size_t width)
{
  for (size_t i = 0; i < width; ++i)
  {
    // For U16(0x1234) the shifts are 0 then 8 in little-endian order (34 12), and 8 then 0 in
    // big-endian order (12 34).
    const size_t shift = m_Order == kLittleEndian ? i * 8 : (width - 1 - i) * 8;
    m_Bytes.push_back(uint8_t(value >> shift));
  }
  return *this;
}

ByteBuilder& ByteBuilder::U64(uint64_t value)
{
  return Int(value, 8);
}

ByteBuilder& ByteBuilder::F32(float value)
{
  uint32_t bits;
  memcpy(&bits, &value, 4);
  return Int(bits, 4);
}

ByteBuilder& ByteBuilder::F64(double value)
{
  uint64_t bits;
  memcpy(&bits, &value, 8);
  return Int(bits, 8);
}

ByteBuilder& ByteBuilder::Bytes(const void* data, size_t size)
{
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  m_Bytes.insert(m_Bytes.end(), bytes, bytes + size);
  return *this;
}

ByteBuilder& ByteBuilder::CString(std::string_view text)
{
  Bytes(text.data(), text.size());
  return U8(0);
}

ByteBuilder& ByteBuilder::Zeros(size_t count)
{
  m_Bytes.insert(m_Bytes.end(), count, 0);
  return *this;
}

ByteBuilder& ByteBuilder::AlignTo(size_t multiple)
{
  // The outer modulo gives no padding when already aligned: for a multiple of 4, size 5 adds 3
  // zeros and size 8 adds none.
  return Zeros((multiple - m_Bytes.size() % multiple) % multiple);
}

void ByteBuilder::PatchU32(size_t position, uint32_t value, Order order)
{
  for (size_t i = 0; i < 4; ++i)
    m_Bytes.at(position + i) = uint8_t(value >> (order == kLittleEndian ? i * 8 : (3 - i) * 8));
}

bool ByteBuilder::WriteToFile(std::string_view path) const
{
  return WriteBytesToFile(m_Bytes.data(), int64_t(m_Bytes.size()), path);
}
