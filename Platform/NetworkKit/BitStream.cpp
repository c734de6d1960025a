/*
 * Packs values into a growing byte buffer at bit granularity and reads them back through a
 * separate cursor. Bits fill each byte from the high end, and integers go most significant byte
 * first, so the stream does not depend on the machine's byte order. Nearly all writes end in
 * AppendHighBits and most reads in PeekHighBits; byte-aligned blocks are copied whole. The stream
 * carries no types or lengths of its own, so a reader must ask for the same widths in the same
 * order as the writer. A read that would pass the written bits returns false and leaves the cursor
 * and the output as they were.
 */
#include "Platform/NetworkKit/BitStream.h"

#include <cstring>

BitStream::BitStream(const uint8_t* data, size_t byteCount)
{
  SetData(data, byteCount);
}

void BitStream::Reset()
{
  m_Data.clear();
  m_WriteBits = 0;
  m_ReadBits = 0;
}

// Replaces the content with a copy of the bytes. Every bit of them counts as written, including
// whatever padding the sender left in the last byte.
void BitStream::SetData(const uint8_t* data, size_t byteCount)
{
  m_Data.assign(data, data + byteCount);
  m_WriteBits = byteCount * 8;
  m_ReadBits = 0;
}

// Takes the top count bits of bits, with count from 1 to 8, and clears the rest so they cannot
// spill into the neighbouring bits.
void BitStream::AppendHighBits(uint8_t bits, size_t count)
{
  bits = static_cast<uint8_t>(bits & (0xFFu << (8 - count)));
  const size_t offset = m_WriteBits & 7;
  const size_t index = m_WriteBits >> 3;
  // With 13 bits written and 5 to add, this is 25 >> 3 = 3 bytes: three bits still fit in byte 1
  // and two go to byte 2.
  const size_t bytesNeeded = (m_WriteBits + count + 7) >> 3;
  if (m_Data.size() < bytesNeeded)
    m_Data.resize(bytesNeeded);
  // A byte's first bits are assigned, later ones or-ed in, so a reused buffer
  // never leaks old bits into the padding.
  if (offset == 0)
    m_Data[index] = bits;
  else
  {
    // Continuing that case, 0xB0 (10110 on top) puts 101 into the low end of byte 1 and 10 at the
    // top of byte 2.
    m_Data[index] = static_cast<uint8_t>(m_Data[index] | (bits >> offset));
    if (offset + count > 8)
      m_Data[index + 1] = static_cast<uint8_t>(bits << (8 - offset));
  }
  m_WriteBits += count;
}

// Returns the bits at the top of the byte, zeros below, without moving the cursor. It does no
// bounds check, so callers make sure first that the bits exist.
uint8_t BitStream::PeekHighBits(size_t bitOffset, size_t count) const
{
  const size_t offset = bitOffset & 7;
  const size_t index = bitOffset >> 3;
  unsigned bits = static_cast<unsigned>(m_Data[index]) << offset;
  // The next byte is touched only when the bits cross into it; otherwise a read ending in the last
  // byte would index past the buffer.
  if (offset + count > 8)
    bits |= m_Data[index + 1] >> (8 - offset);
  return static_cast<uint8_t>(bits & (0xFFu << (8 - count)));
}

void BitStream::WriteBits(const uint8_t* input, size_t numberOfBits, bool rightAlignedBits)
{
  size_t byteIndex = 0;
  while (numberOfBits >= 8)
  {
    AppendHighBits(input[byteIndex++], 8);
    numberOfBits -= 8;
  }
  if (numberOfBits > 0)
  {
    uint8_t last = input[byteIndex];
    // Only the final partial byte depends on alignment: the value 5 in 3 bits arrives as 00000101
    // and is shifted to 10100000.
    if (rightAlignedBits)
      last = static_cast<uint8_t>(last << (8 - numberOfBits));
    AppendHighBits(last, numberOfBits);
  }
}

bool BitStream::ReadBits(uint8_t* output, size_t numberOfBits, bool alignBitsToRight)
{
  // The whole length is checked up front, so a short stream never yields part of the bits.
  if (!HasUnread(numberOfBits))
    return false;
  size_t byteIndex = 0;
  while (numberOfBits >= 8)
  {
    output[byteIndex++] = PeekHighBits(m_ReadBits, 8);
    m_ReadBits += 8;
    numberOfBits -= 8;
  }
  if (numberOfBits > 0)
  {
    uint8_t last = PeekHighBits(m_ReadBits, numberOfBits);
    output[byteIndex] = alignBitsToRight ? static_cast<uint8_t>(last >> (8 - numberOfBits)) : last;
    m_ReadBits += numberOfBits;
  }
  return true;
}

void BitStream::Write(bool value)
{
  AppendHighBits(value ? 0x80 : 0x00, 1);
}

void BitStream::Write(uint8_t value)
{
  AppendHighBits(value, 8);
}

void BitStream::WriteBigEndian(uint64_t value, size_t byteCount)
{
  // Counts down so that the top byte goes first: 0x1234 in two bytes is 0x12, 0x34. The decrement
  // sits in the test because i is unsigned and could never fall below zero.
  for (size_t i = byteCount; i-- > 0;)
    AppendHighBits(static_cast<uint8_t>(value >> (i * 8)), 8);
}

bool BitStream::ReadBigEndian(uint64_t& value, size_t byteCount)
{
  if (!HasUnread(byteCount * 8))
    return false;
  // Gathered in a local, so value changes only on success.
  uint64_t result = 0;
  for (size_t i = 0; i < byteCount; ++i)
  {
    result = (result << 8) | PeekHighBits(m_ReadBits, 8);
    m_ReadBits += 8;
  }
  value = result;
  return true;
}

void BitStream::Write(uint16_t value) { WriteBigEndian(value, 2); }
void BitStream::Write(uint32_t value) { WriteBigEndian(value, 4); }
void BitStream::Write(uint64_t value) { WriteBigEndian(value, 8); }

void BitStream::Write(float value)
{
  uint32_t bits;
  // Copies the bit pattern without converting the number, so the integer overload can send it and
  // Read restores it exactly.
  std::memcpy(&bits, &value, sizeof bits);
  Write(bits);
}

void BitStream::Write(double value)
{
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  Write(bits);
}

// Writes the address bytes in memory order, each inverted, then the port as an ordinary integer.
// The matching Read inverts the bytes back, so the two must change together.
void BitStream::Write(const SystemAddress& address)
{
  uint8_t bytes[4];
  std::memcpy(bytes, &address.binaryAddress, sizeof bytes);
  for (uint8_t b : bytes)
    Write(static_cast<uint8_t>(~b));
  Write(address.port);
}

void BitStream::Write(const void* bytes, size_t byteCount)
{
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  if ((m_WriteBits & 7) == 0)
  {
    // Byte-aligned: one copy instead of a shift per byte.
    const size_t index = m_WriteBits >> 3;
    if (m_Data.size() < index + byteCount)
      m_Data.resize(index + byteCount);
    // With no bytes to copy, either pointer may be null, which memcpy does not allow even for a
    // length of zero.
    if (byteCount > 0)
      std::memcpy(m_Data.data() + index, in, byteCount);
    m_WriteBits += byteCount * 8;
    return;
  }
  WriteBits(in, byteCount * 8);
}

void BitStream::Write(const BitStream& other)
{
  // The other stream keeps its last partial byte left-aligned, so it must not be shifted again.
  WriteBits(other.GetData(), other.GetNumberOfBitsUsed(), false);
}

void BitStream::AlignWriteToByteBoundary()
{
  // Rounds up to the next whole byte: 13 becomes 16, while 16 stays. The skipped bits are already
  // zero, because AppendHighBits clears the rest of a byte when it starts one.
  m_WriteBits = (m_WriteBits + 7) & ~size_t(7);
  if (m_Data.size() < m_WriteBits / 8)
    m_Data.resize(m_WriteBits / 8);
}

void BitStream::AlignReadToByteBoundary()
{
  const size_t aligned = (m_ReadBits + 7) & ~size_t(7);
  // Held at the written length, so the cursor never passes it: at bit 13 of a 14-bit stream it
  // moves to 14, not 16.
  m_ReadBits = aligned < m_WriteBits ? aligned : m_WriteBits;
}

bool BitStream::Read(bool& value)
{
  if (!HasUnread(1))
    return false;
  value = PeekHighBits(m_ReadBits, 1) != 0;
  m_ReadBits += 1;
  return true;
}

// The width on the wire is the size of T. The cast brings back the sign: 0xFFFE read as int16_t is
// -2.
template<class T>
bool BitStream::ReadInteger(T& value)
{
  uint64_t raw;
  if (!ReadBigEndian(raw, sizeof(T)))
    return false;
  value = static_cast<T>(raw);
  return true;
}

template<class Float, class Bits>
bool BitStream::ReadIeee(Float& value)
{
  static_assert(sizeof(Float) == sizeof(Bits));
  Bits bits;
  if (!ReadInteger(bits))
    return false;
  std::memcpy(&value, &bits, sizeof value);
  return true;
}

bool BitStream::Read(char& value) { return ReadInteger(value); }
bool BitStream::Read(int8_t& value) { return ReadInteger(value); }
bool BitStream::Read(uint8_t& value) { return ReadInteger(value); }
bool BitStream::Read(int16_t& value) { return ReadInteger(value); }
bool BitStream::Read(uint16_t& value) { return ReadInteger(value); }
bool BitStream::Read(int32_t& value) { return ReadInteger(value); }
bool BitStream::Read(uint32_t& value) { return ReadInteger(value); }
bool BitStream::Read(int64_t& value) { return ReadInteger(value); }
bool BitStream::Read(uint64_t& value) { return ReadInteger(value); }
bool BitStream::Read(float& value) { return ReadIeee<float, uint32_t>(value); }
bool BitStream::Read(double& value) { return ReadIeee<double, uint64_t>(value); }

bool BitStream::Read(SystemAddress& address)
{
  // Covers the four address bytes and 16 bits of port in one check, so a truncated address uses up
  // nothing.
  if (!HasUnread(48))
    return false;
  uint8_t bytes[4];
  for (uint8_t& b : bytes)
  {
    b = static_cast<uint8_t>(~PeekHighBits(m_ReadBits, 8));
    m_ReadBits += 8;
  }
  std::memcpy(&address.binaryAddress, bytes, sizeof bytes);
  ReadInteger(address.port);
  return true;
}

bool BitStream::Read(void* bytes, size_t byteCount)
{
  // Compared in bytes: a byte count from a peer may be too large to turn into bits.
  if (byteCount > GetNumberOfUnreadBits() / 8)
    return false;
  if ((m_ReadBits & 7) == 0)
  {
    if (byteCount > 0)
      std::memcpy(bytes, m_Data.data() + (m_ReadBits >> 3), byteCount);
    m_ReadBits += byteCount * 8;
    return true;
  }
  // The check above bounds byteCount by the unread bits, so this product cannot overflow.
  return ReadBits(static_cast<uint8_t*>(bytes), byteCount * 8);
}

bool BitStream::IgnoreBits(size_t numberOfBits)
{
  if (!HasUnread(numberOfBits))
    return false;
  m_ReadBits += numberOfBits;
  return true;
}

bool BitStream::IgnoreBytes(size_t byteCount)
{
  // Compared in bytes for the same reason as in the block read. The division rounds down, so 15
  // unread bits allow one byte.
  if (byteCount > GetNumberOfUnreadBits() / 8)
    return false;
  m_ReadBits += byteCount * 8;
  return true;
}

// Moves the cursor either way, so data can be read again. The end of the written bits is allowed
// and leaves nothing unread.
bool BitStream::SetReadOffset(size_t bitOffset)
{
  if (bitOffset > m_WriteBits)
    return false;
  m_ReadBits = bitOffset;
  return true;
}
