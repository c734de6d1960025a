#pragma once
// BitStream: the buffer every engine network message is written into and read
// from. Bits follow each other without alignment, most significant bit of a
// byte first. Multi-byte values go out in network byte order (big-endian);
// floats and doubles as their IEEE bits. A system address takes 48 bits: the
// four address bytes as stored (network order) with every bit inverted, then
// the port as 16 bits.
//
// Reading is what peers reach: every read checks the bits left first and, when
// too few are left, fails without touching the caller's variable and without
// moving the read position. No read takes a size from the data to allocate;
// a caller that reads a length checks it against GetNumberOfUnreadBits.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "Platform/NetworkKit/NetworkConstants.h"

class BitStream
{
public:
  BitStream() = default;
  // A stream holding a copy of the bytes, for reading (its bit count is 8 per byte).
  BitStream(const uint8_t* data, size_t byteCount);

  // Empties the stream: nothing written, nothing read.
  void Reset();
  // Replaces the contents by a copy of the bytes; the read position starts over.
  void SetData(const uint8_t* data, size_t byteCount);
  void ResetReadPointer() { m_ReadBits = 0; }

  // --- Writing -------------------------------------------------------------
  void Write(bool value);
  void Write(char value) { Write(static_cast<uint8_t>(value)); }
  void Write(int8_t value) { Write(static_cast<uint8_t>(value)); }
  void Write(uint8_t value);
  void Write(int16_t value) { Write(static_cast<uint16_t>(value)); }
  void Write(uint16_t value);
  void Write(int32_t value) { Write(static_cast<uint32_t>(value)); }
  void Write(uint32_t value);
  void Write(int64_t value) { Write(static_cast<uint64_t>(value)); }
  void Write(uint64_t value);
  void Write(float value);
  void Write(double value);
  void Write(const SystemAddress& address);
  // Raw bytes, in the order given.
  void Write(const void* bytes, size_t byteCount);
  // The low numberOfBits of the input: whole bytes first as they are, then,
  // with rightAlignedBits, the low bits of the last byte (most significant of
  // them first); without it, that byte's high bits.
  void WriteBits(const uint8_t* input, size_t numberOfBits, bool rightAlignedBits = true);
  // Every bit the other stream has written.
  void Write(const BitStream& other);
  // A pointer would otherwise turn into the one-bit bool.
  void Write(const char* text) = delete;
  void AlignWriteToByteBoundary();

  // --- Reading: false, and nothing changed, when too few bits are left ----
  bool Read(bool& value);
  bool Read(char& value);
  bool Read(int8_t& value);
  bool Read(uint8_t& value);
  bool Read(int16_t& value);
  bool Read(uint16_t& value);
  bool Read(int32_t& value);
  bool Read(uint32_t& value);
  bool Read(int64_t& value);
  bool Read(uint64_t& value);
  bool Read(float& value);
  bool Read(double& value);
  bool Read(SystemAddress& address);
  bool Read(void* bytes, size_t byteCount);
  // The inverse of WriteBits: whole bytes into output, then the last bits
  // into the last byte, right-aligned or in its high bits. The bytes of
  // output past the bits read are left as they were.
  bool ReadBits(uint8_t* output, size_t numberOfBits, bool alignBitsToRight = true);
  bool IgnoreBits(size_t numberOfBits);
  bool IgnoreBytes(size_t byteCount);
  // Moves the read position anywhere within the written bits.
  bool SetReadOffset(size_t bitOffset);
  void AlignReadToByteBoundary();

  // --- Sizes -----------------------------------------------------------------
  size_t GetNumberOfBitsUsed() const { return m_WriteBits; }
  size_t GetNumberOfBytesUsed() const { return (m_WriteBits + 7) / 8; }
  size_t GetReadOffset() const { return m_ReadBits; }
  size_t GetNumberOfUnreadBits() const { return m_WriteBits - m_ReadBits; }
  const uint8_t* GetData() const { return m_Data.data(); }

private:
  // count (1..8) bits held in the high bits of bits.
  void AppendHighBits(uint8_t bits, size_t count);
  uint8_t PeekHighBits(size_t bitOffset, size_t count) const;
  void WriteBigEndian(uint64_t value, size_t byteCount);
  bool ReadBigEndian(uint64_t& value, size_t byteCount);
  template<class T> bool ReadInteger(T& value);
  template<class Float, class Bits> bool ReadIeee(Float& value);
  bool HasUnread(size_t numberOfBits) const { return numberOfBits <= m_WriteBits - m_ReadBits; }

  std::vector<uint8_t> m_Data;
  size_t m_WriteBits = 0;
  size_t m_ReadBits = 0;
};
