#pragma once
// The three bit-packed array records of compressed meshes and rotation
// curves. Each holds one continuous bit stream in m_Data (bit i is bit i mod 8
// of byte i / 8, items least significant bit first, no padding between
// items).
//
// Stored forms: the float form m_NumItems, m_Range, m_Start, m_Data,
// m_BitSize; the integer form m_NumItems, m_Data, m_BitSize; the quaternion
// form m_NumItems, m_Data. m_Data is padded to 4 like every byte vector, and
// each form ends padded to 4.
//
// The item count and bit size of a stored record are data. Every unpack first
// checks the record (IsValid: a bit size of at most 32 and at least
// ceil(m_NumItems x bits / 8) bytes of data) and the range asked for against
// it, and refuses (returns false, writes nothing) when either does not hold;
// past that check the reads run unchecked.
//
// Packing never reads a value into undefined arithmetic: a float that is not
// finite packs as item 0 (it comes back as m_Start) and takes no part in the
// range, a zero range packs zeros, and an adjusted width stays within 0-32.

#include <cstddef>
#include <cstdint>
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/dynamic_array.h"

struct PackedBitVectorFloat
{
  uint32_t m_NumItems = 0;
  float m_Range = 0;
  float m_Start = 0;
  uint8_t m_BitSize = 0;
  dynamic_array<uint8_t> m_Data = dynamic_array<uint8_t>(kMemGeometry);

  // Packs numChunks chunks of itemCountInChunk consecutive floats, chunk k
  // starting k x chunkStride bytes after data. With adjustBitSize the width
  // grows by ceil(log2(range)).
  void PackFloats(const void* data, uint32_t itemCountInChunk, size_t chunkStride, uint32_t numChunks,
                  int32_t bitSize, bool adjustBitSize);
  // Unpacks numChunks chunks (all remaining with -1) starting at item
  // startItem, itemCountInChunk floats per chunk, chunkStride bytes apart.
  bool UnpackFloats(void* out, uint32_t itemCountInChunk, size_t chunkStride, uint32_t startItem = 0,
                    int64_t numChunks = -1) const;
  bool IsValid() const;

  BRIMO_DECLARE_SERIALIZE(PackedBitVector)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.TransferWithTypeString(m_NumItems, "m_NumItems", "UInt32");
    transfer.Transfer(m_Range, "m_Range");
    transfer.Transfer(m_Start, "m_Start");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Align();
    transfer.Transfer(m_BitSize, "m_BitSize");
    transfer.Align();
  }
};

struct PackedBitVectorInt
{
  uint32_t m_NumItems = 0;
  uint8_t m_BitSize = 0;
  dynamic_array<uint8_t> m_Data = dynamic_array<uint8_t>(kMemGeometry);

  // The width is the bits of the largest value (0 when all are 0).
  void PackInts(const uint16_t* values, uint32_t count);
  void PackInts(const uint32_t* values, uint32_t count);
  // Write m_NumItems values, each masked to m_BitSize bits (the 16-bit form
  // keeps the low 16 of those).
  bool UnpackInts(uint16_t* out) const;
  bool UnpackInts(uint32_t* out) const;
  bool IsValid() const;

  BRIMO_DECLARE_SERIALIZE(PackedBitVector)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.TransferWithTypeString(m_NumItems, "m_NumItems", "UInt32");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Align();
    transfer.Transfer(m_BitSize, "m_BitSize");
    transfer.Align();
  }
};

// Unit quaternions in 32 bits each: the largest component is dropped and
// rebuilt from the other three.
struct PackedBitVectorQuat
{
  uint32_t m_NumItems = 0;
  dynamic_array<uint8_t> m_Data = dynamic_array<uint8_t>(kMemGeometry);

  void PackQuats(const Quaternionf* quaternions, uint32_t count);
  // Writes m_NumItems quaternions.
  bool UnpackQuats(Quaternionf* out) const;
  bool IsValid() const;

  BRIMO_DECLARE_SERIALIZE(PackedBitVector)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.TransferWithTypeString(m_NumItems, "m_NumItems", "UInt32");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Align();
  }
};
