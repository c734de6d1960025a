#pragma once
// Lays out bytes by hand for tests: integers and floats in either byte order,
// raw bytes, NUL-terminated text, padding, and fields filled in later (sizes
// and offsets known only at the end). Nothing is checked, so any field can
// hold any value: this is how tests build malformed files.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class ByteBuilder
{
public:
  enum Order { kLittleEndian, kBigEndian };

  explicit ByteBuilder(Order order = kLittleEndian) : m_Order(order) {}

  // The order of the values appended from now on.
  void SetOrder(Order order) { m_Order = order; }
  Order GetOrder() const { return m_Order; }

  ByteBuilder& U8(uint8_t value) { return Int(value, 1); }
  ByteBuilder& U16(uint16_t value) { return Int(value, 2); }
  ByteBuilder& U32(uint32_t value) { return Int(value, 4); }
  ByteBuilder& I32(int32_t value) { return Int(uint32_t(value), 4); }
  ByteBuilder& I16(int16_t value) { return Int(uint16_t(value), 2); }
  ByteBuilder& U64(uint64_t value);
  ByteBuilder& F32(float value);
  ByteBuilder& F64(double value);
  ByteBuilder& Bytes(const void* data, size_t size);
  ByteBuilder& Bytes(const std::vector<uint8_t>& data) { return Bytes(data.data(), data.size()); }
  // The text and its terminating NUL.
  ByteBuilder& CString(std::string_view text);
  ByteBuilder& Zeros(size_t count);
  // Zeros up to the next multiple (of the whole buffer's size).
  ByteBuilder& AlignTo(size_t multiple);

  size_t Size() const { return m_Bytes.size(); }
  // Overwrites 4 bytes at position in the given order (for sizes and offsets
  // known only once everything after them is laid out).
  void PatchU32(size_t position, uint32_t value, Order order);
  void Truncate(size_t size) { m_Bytes.resize(size); }
  ByteBuilder& Append(const ByteBuilder& other) { return Bytes(other.m_Bytes); }

  const std::vector<uint8_t>& Data() const { return m_Bytes; }
  std::vector<uint8_t>& Data() { return m_Bytes; }
  bool WriteToFile(std::string_view path) const;

private:
  ByteBuilder& Int(uint64_t value, size_t width);

  std::vector<uint8_t> m_Bytes;
  Order m_Order;
};
