/*
 * Appends stored values to a byte vector and reads them back from a separate position, so one
 * object can be written and then read from its start. Values are copied as raw memory in the
 * machine's byte order, and the typed reads and stores go through ReadBuffer and StoreBuffer.
 */
#pragma once
// A stream over a byte vector, enough for the kit's cooking and creation in
// tests and benchmarks that do not link the engine's MemoryStream.

#include <cstdint>
#include <cstring>
#include <vector>
#include "Platform/PhysicsKit/PhysicsKit.h"

class VectorStream final : public PhysicsStream
{
public:
  uint8_t ReadByte() override { return Read<uint8_t>(); }
  uint16_t ReadWord() override { return Read<uint16_t>(); }
  uint32_t ReadDword() override { return Read<uint32_t>(); }
  float ReadFloat() override { return Read<float>(); }
  double ReadDouble() override { return Read<double>(); }
  bool ReadBuffer(void* destination, uint32_t size) override
  {
    // A short read moves nothing: with 6 bytes, a second ReadDword finds 4 + 4 > 6, position stays
    // 4 and Read returns its zeroed value.
    if (position + size > bytes.size())
      return false;
    std::memcpy(destination, bytes.data() + position, size);
    position += size;
    return true;
  }
  void StoreByte(uint8_t value) override { StoreBuffer(&value, 1); }
  void StoreWord(uint16_t value) override { StoreBuffer(&value, 2); }
  void StoreDword(uint32_t value) override { StoreBuffer(&value, 4); }
  void StoreFloat(float value) override { StoreBuffer(&value, 4); }
  void StoreDouble(double value) override { StoreBuffer(&value, 8); }
  void StoreBuffer(const void* data, uint32_t size) override
  {
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  }
  std::vector<uint8_t> bytes;
  size_t position = 0;

private:
  template<class T>
  T Read()
  {
    T value{};
    ReadBuffer(&value, sizeof(value));
    return value;
  }
};

