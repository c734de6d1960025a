#pragma once
// MemoryStream: the growable byte stream the physics kit's cooking writes
// into and its mesh creation reads back from. Storing grows the buffer in
// steps of at least 4096 bytes; reading never goes past the bytes written
// (the capacity beyond them holds nothing), so a read that does not fit
// copies nothing, leaves the position where it was and a typed read gives 0.
// A stream over borrowed bytes reads them in place and copies them into a
// buffer of its own on the first store.

#include <cstdint>
#include "Platform/PhysicsKit/PhysicsKit.h"

class MemoryStream final : public PhysicsStream
{
public:
  explicit MemoryStream(uint32_t capacity = 0);
  // Reads size bytes at data, which must outlive the stream; nothing is copied.
  MemoryStream(const void* data, uint32_t size);
  ~MemoryStream() override;
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  uint8_t ReadByte() override { return ReadValue<uint8_t>(); }
  uint16_t ReadWord() override { return ReadValue<uint16_t>(); }
  uint32_t ReadDword() override { return ReadValue<uint32_t>(); }
  float ReadFloat() override { return ReadValue<float>(); }
  double ReadDouble() override { return ReadValue<double>(); }
  bool ReadBuffer(void* destination, uint32_t size) override;
  void StoreByte(uint8_t value) override { StoreBuffer(&value, sizeof(value)); }
  void StoreWord(uint16_t value) override { StoreBuffer(&value, sizeof(value)); }
  void StoreDword(uint32_t value) override { StoreBuffer(&value, sizeof(value)); }
  void StoreFloat(float value) override { StoreBuffer(&value, sizeof(value)); }
  void StoreDouble(double value) override { StoreBuffer(&value, sizeof(value)); }
  // A store that would pass 4 GiB is dropped whole.
  void StoreBuffer(const void* data, uint32_t size) override;

  uint32_t GetReadPosition() const { return m_ReadPosition; }
  void SetReadPosition(uint32_t position) { m_ReadPosition = position <= m_Length ? position : m_Length; }
  uint32_t GetLength() const { return m_Length; }
  uint32_t GetCapacity() const { return m_Capacity; }
  const uint8_t* GetBuffer() const { return m_Buffer; }

private:
  template<class T>
  T ReadValue()
  {
    T value{};
    ReadBuffer(&value, sizeof(value));
    return value;
  }

  bool m_OwnsBuffer = true;
  uint32_t m_ReadPosition = 0;
  uint32_t m_Length = 0;
  uint32_t m_Capacity = 0;
  uint8_t* m_Buffer = nullptr;
};
