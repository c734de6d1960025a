#include "Runtime/Filters/Mesh/PackedBitVector.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the bit readers load little-endian windows");

namespace
{
uint32_t LowMask(uint32_t bits)
{
  return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

uint64_t ByteCountFor(uint64_t items, uint32_t bits)
{
  return (items * bits + 7) / 8;
}

// The bits bits at bit position bitPos; the caller has checked that they lie
// inside size bytes. A whole 8-byte window is loaded where one fits, so an
// item costs one load, one shift and one mask.
uint32_t ReadBits(const uint8_t* data, size_t size, uint64_t bitPos, uint32_t bits)
{
  if (bits == 0)
    return 0;
  const size_t byte = size_t(bitPos >> 3);
  uint64_t window = 0;
  if (byte + 8 <= size)
    memcpy(&window, data + byte, 8);
  else
  {
    for (size_t i = 0; byte + i < size; ++i)
      window |= uint64_t(data[byte + i]) << (8 * i);
  }
  return uint32_t((window >> (bitPos & 7)) & LowMask(bits));
}

// ORs the low bits bits of value in at bitPos of a zeroed stream.
void WriteBits(uint8_t* data, uint64_t bitPos, uint32_t value, uint32_t bits)
{
  if (bits == 0)
    return;
  const size_t byte = size_t(bitPos >> 3);
  const uint32_t shift = uint32_t(bitPos & 7);
  const uint64_t shifted = uint64_t(value & LowMask(bits)) << shift;
  const uint32_t byteCount = (shift + bits + 7) / 8;
  for (uint32_t i = 0; i < byteCount; ++i)
    data[byte + i] |= uint8_t(shifted >> (8 * i));
}

float ReadFloat(const uint8_t* base, size_t chunkStride, uint32_t chunk, uint32_t item)
{
  float value;
  memcpy(&value, base + size_t(chunk) * chunkStride + size_t(item) * sizeof(float), sizeof(float));
  return value;
}

// value x mask truncated, for value in [0, 1]; a 32-bit mask rounds up to
// 2^32 as a float, which no longer fits.
uint32_t Quantize(float value, uint32_t mask)
{
  const float scaled = float(mask) * value;
  return scaled >= 4294967296.0f ? mask : uint32_t(scaled);
}

float ClampToUnit(float value)
{
  // NaN goes to 0 with the rest of what is not above 0.
  return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}

template<class T>
void PackIntegers(PackedBitVectorInt& packed, const T* values, uint32_t count)
{
  T largest = 0;
  for (uint32_t i = 0; i < count; ++i)
    largest = std::max(largest, values[i]);
  // The exact width: in single precision, log2(largest + 1) rounds down for
  // values from 2^24 on and would cut off their top bit.
  const uint32_t bits = uint32_t(std::bit_width(uint32_t(largest)));
  packed.m_NumItems = count;
  packed.m_BitSize = uint8_t(bits);
  packed.m_Data.clear();
  packed.m_Data.resize_initialized(size_t(ByteCountFor(count, bits)), 0);
  for (uint32_t i = 0; i < count; ++i)
    WriteBits(packed.m_Data.data(), uint64_t(i) * bits, uint32_t(values[i]), bits);
}

template<class T>
bool UnpackIntegers(const PackedBitVectorInt& packed, T* out)
{
  if (!packed.IsValid())
    return false;
  const uint32_t bits = packed.m_BitSize;
  const uint8_t* data = packed.m_Data.data();
  const size_t size = packed.m_Data.size();
  for (uint32_t i = 0; i < packed.m_NumItems; ++i)
    out[i] = T(ReadBits(data, size, uint64_t(i) * bits, bits));
  return true;
}

constexpr uint32_t kQuatBits = 32;
constexpr uint32_t kQuatHeaderBits = 3;

// Bits of component index when dropped is the component left out.
uint32_t QuatComponentBits(int index, int dropped)
{
  return index == (dropped + 1) % 4 ? 9 : 10;
}
}

// --- Floats -------------------------------------------------------------------

bool PackedBitVectorFloat::IsValid() const
{
  return m_BitSize <= 32 && m_Data.size() >= ByteCountFor(m_NumItems, m_BitSize);
}

void PackedBitVectorFloat::PackFloats(const void* data, uint32_t itemCountInChunk, size_t chunkStride, uint32_t numChunks,
                                      int32_t bitSize, bool adjustBitSize)
{
  const uint8_t* base = static_cast<const uint8_t*>(data);
  float smallest = INFINITY;
  float largest = -INFINITY;
  for (uint32_t c = 0; c < numChunks; ++c)
  {
    for (uint32_t i = 0; i < itemCountInChunk; ++i)
    {
      const float value = ReadFloat(base, chunkStride, c, i);
      if (!std::isfinite(value))
        continue;
      smallest = std::min(smallest, value);
      largest = std::max(largest, value);
    }
  }
  if (smallest > largest)
    smallest = largest = 0.0f;
  m_Start = smallest;
  m_Range = largest - smallest;
  // Finite values wider apart than the largest float: the step is as fine as
  // a float range allows.
  if (!std::isfinite(m_Range))
    m_Range = FLT_MAX;

  int32_t bits = bitSize;
  if (adjustBitSize && m_Range > 0.0f)
    bits += int32_t(std::ceil(std::log2(m_Range)));
  bits = std::clamp(bits, 0, 32);
  m_BitSize = uint8_t(bits);
  m_NumItems = itemCountInChunk * numChunks;
  m_Data.clear();
  m_Data.resize_initialized(size_t(ByteCountFor(m_NumItems, uint32_t(bits))), 0);
  if (m_Range == 0.0f || bits == 0)
    return;

  const float scale = 1.0f / m_Range;
  const uint32_t mask = LowMask(uint32_t(bits));
  uint64_t bitPos = 0;
  for (uint32_t c = 0; c < numChunks; ++c)
  {
    for (uint32_t i = 0; i < itemCountInChunk; ++i, bitPos += uint32_t(bits))
    {
      const float value = ReadFloat(base, chunkStride, c, i);
      if (std::isfinite(value))
        WriteBits(m_Data.data(), bitPos, Quantize(ClampToUnit((value - m_Start) * scale), mask), uint32_t(bits));
    }
  }
}

bool PackedBitVectorFloat::UnpackFloats(void* out, uint32_t itemCountInChunk, size_t chunkStride, uint32_t startItem,
                                        int64_t numChunks) const
{
  if (!IsValid() || itemCountInChunk == 0 || startItem > m_NumItems)
    return false;
  const uint64_t remaining = m_NumItems - startItem;
  const uint64_t chunks = numChunks < 0 ? remaining / itemCountInChunk : uint64_t(numChunks);
  if (chunks * itemCountInChunk > remaining)
    return false;

  const uint32_t bits = m_BitSize;
  const uint32_t mask = LowMask(bits);
  // A zero range or width stores nothing but the start.
  const bool flat = m_Range == 0.0f || bits == 0;
  const float divisor = (1.0f / m_Range) * float(mask);
  const uint8_t* data = m_Data.data();
  const size_t size = m_Data.size();
  uint8_t* base = static_cast<uint8_t*>(out);
  uint64_t bitPos = uint64_t(startItem) * bits;
  for (uint64_t c = 0; c < chunks; ++c)
  {
    uint8_t* chunk = base + size_t(c) * chunkStride;
    for (uint32_t i = 0; i < itemCountInChunk; ++i, bitPos += bits)
    {
      const float value = flat ? m_Start : m_Start + float(ReadBits(data, size, bitPos, bits)) / divisor;
      memcpy(chunk + size_t(i) * sizeof(float), &value, sizeof(float));
    }
  }
  return true;
}

// --- Integers -----------------------------------------------------------------

bool PackedBitVectorInt::IsValid() const
{
  return m_BitSize <= 32 && m_Data.size() >= ByteCountFor(m_NumItems, m_BitSize);
}

void PackedBitVectorInt::PackInts(const uint16_t* values, uint32_t count)
{
  PackIntegers(*this, values, count);
}

void PackedBitVectorInt::PackInts(const uint32_t* values, uint32_t count)
{
  PackIntegers(*this, values, count);
}

bool PackedBitVectorInt::UnpackInts(uint16_t* out) const
{
  return UnpackIntegers(*this, out);
}

bool PackedBitVectorInt::UnpackInts(uint32_t* out) const
{
  return UnpackIntegers(*this, out);
}

uint32_t PackedBitVectorInt::GetItem(uint32_t index) const
{
  return ReadBits(m_Data.data(), m_Data.size(), uint64_t(index) * m_BitSize, m_BitSize);
}

// --- Quaternions --------------------------------------------------------------

bool PackedBitVectorQuat::IsValid() const
{
  return m_Data.size() >= ByteCountFor(m_NumItems, kQuatBits);
}

void PackedBitVectorQuat::PackQuats(const Quaternionf* quaternions, uint32_t count)
{
  m_NumItems = count;
  m_Data.clear();
  m_Data.resize_initialized(size_t(ByteCountFor(count, kQuatBits)), 0);
  for (uint32_t k = 0; k < count; ++k)
  {
    const Quaternionf& q = quaternions[k];
    int dropped = 0;
    for (int i = 1; i < 4; ++i)
    {
      if (std::fabs(q[i]) > std::fabs(q[dropped]))
        dropped = i;
    }
    uint32_t word = uint32_t(dropped) | (q[dropped] < 0.0f ? 4u : 0u);
    uint32_t shift = kQuatHeaderBits;
    for (int i = 0; i < 4; ++i)
    {
      if (i == dropped)
        continue;
      const uint32_t bits = QuatComponentBits(i, dropped);
      word |= Quantize(ClampToUnit((q[i] + 1.0f) * 0.5f), LowMask(bits)) << shift;
      shift += bits;
    }
    memcpy(m_Data.data() + size_t(k) * 4, &word, 4);
  }
}

bool PackedBitVectorQuat::UnpackQuats(Quaternionf* out) const
{
  if (!IsValid())
    return false;
  for (uint32_t k = 0; k < m_NumItems; ++k)
  {
    uint32_t word;
    memcpy(&word, m_Data.data() + size_t(k) * 4, 4);
    const int dropped = int(word & 3);
    uint32_t shift = kQuatHeaderBits;
    float sumOfSquares = 0.0f;
    Quaternionf& q = out[k];
    for (int i = 0; i < 4; ++i)
    {
      if (i == dropped)
        continue;
      const uint32_t bits = QuatComponentBits(i, dropped);
      const uint32_t mask = LowMask(bits);
      q[i] = float((word >> shift) & mask) / (float(mask) * 0.5f) - 1.0f;
      sumOfSquares += q[i] * q[i];
      shift += bits;
    }
    // Rounding can take the three kept components just past unit length; the
    // dropped one is then 0, not NaN.
    q[dropped] = std::sqrt(std::max(0.0f, 1.0f - sumOfSquares));
    if ((word & 4) != 0)
      q[dropped] = -q[dropped];
  }
  return true;
}
