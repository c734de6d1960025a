#include "Runtime/Filters/Mesh/PackedBitVector.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include "Runtime/Filters/Mesh/PackedBitReader.h"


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
  PackedBitReader reader(packed.m_Data.data(), packed.m_Data.size(), packed.m_BitSize);
  for (uint32_t i = 0; i < packed.m_NumItems; ++i)
    out[i] = T(reader.Next());
  return true;
}

constexpr uint32_t kQuatBits = 32;
constexpr uint32_t kQuatHeaderBits = 3;

// Bits of component index when dropped is the component left out.
constexpr uint32_t QuatComponentBits(int index, int dropped)
{
  return index == (dropped + 1) % 4 ? 9 : 10;
}
}

namespace
{
constexpr uint32_t kFloatBlock = 64;

// start + item / divisor for a block of items, four at a time. Items below
// 2^31 convert as signed integers, exactly as the unsigned conversion would;
// 32-bit items take the scalar path.
void ConvertBlock(const uint32_t (&items)[kFloatBlock], float (&values)[kFloatBlock], bool flat, bool wide, float start,
                  float divisor)
{
  if (flat || wide)
  {
    for (uint32_t i = 0; i < kFloatBlock; ++i)
      values[i] = flat ? start : start + float(items[i]) / divisor;
    return;
  }
  const __m128 starts = _mm_set1_ps(start);
  const __m128 divisors = _mm_set1_ps(divisor);
  for (uint32_t i = 0; i < kFloatBlock; i += 4)
  {
    const __m128 q = _mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(items + i)));
    _mm_store_ps(values + i, _mm_add_ps(starts, _mm_div_ps(q, divisors)));
  }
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

  const uint32_t mask = LowMask(m_BitSize);
  // A zero range or width stores nothing but the start.
  const bool flat = m_Range == 0.0f || m_BitSize == 0;
  const float divisor = (1.0f / m_Range) * float(mask);
  PackedBitReader reader(m_Data.data(), m_Data.size(), m_BitSize, startItem);
  // Items are read in blocks: the bit reads run alone, and the conversion of
  // a block (one division an item) runs as one vector loop.
  constexpr uint32_t kBlock = kFloatBlock;
  alignas(16) float values[kBlock];
  alignas(16) uint32_t items[kBlock] = {};
  const bool wide = m_BitSize == 32;
  uint8_t* chunk = static_cast<uint8_t*>(out);
  uint32_t inChunk = 0;
  uint64_t left = chunks * itemCountInChunk;
  while (left > 0)
  {
    const uint32_t count = uint32_t(std::min<uint64_t>(kBlock, left));
    for (uint32_t i = 0; i < count; ++i)
      items[i] = reader.Next();
    ConvertBlock(items, values, flat, wide, m_Start, divisor);
    for (uint32_t i = 0; i < count; ++i)
    {
      memcpy(chunk + size_t(inChunk) * sizeof(float), &values[i], sizeof(float));
      if (++inChunk == itemCountInChunk)
      {
        inChunk = 0;
        chunk += chunkStride;
      }
    }
    left -= count;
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

namespace
{
// Lanes of a where mask is set, of b elsewhere.
__m128i Select(__m128i mask, __m128i a, __m128i b)
{
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Unpacks four quaternion words, one a lane. The kept components sit at
// bits 3, then 12 or 13, then 22 or 23, as wide as the dropped index makes
// them; each lane picks its own with masks, so no branch depends on data.
// Every operation is the scalar formula's, lane by lane (division, then
// subtraction, the squares summed in index order, a correctly rounded root).
void UnpackQuatGroup(const uint32_t (&words)[4], float (&x)[4], float (&y)[4], float (&z)[4], float (&w)[4])
{
  const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
  const __m128i dropped = _mm_and_si128(word, _mm_set1_epi32(3));
  const __m128i is0 = _mm_cmpeq_epi32(dropped, _mm_setzero_si128());
  const __m128i is1 = _mm_cmpeq_epi32(dropped, _mm_set1_epi32(1));
  const __m128i is2 = _mm_cmpeq_epi32(dropped, _mm_set1_epi32(2));
  const __m128i is3 = _mm_cmpeq_epi32(dropped, _mm_set1_epi32(3));
  const __m128i nine = _mm_set1_epi32(511);
  const __m128i ten = _mm_set1_epi32(1023);
  // First kept component: 9 bits when it follows the dropped one (dropped 3 or 0).
  const __m128i firstNine = _mm_or_si128(is0, is3);
  const __m128i mask0 = Select(firstNine, nine, ten);
  const __m128i mask1 = Select(is1, nine, ten);
  const __m128i mask2 = Select(is2, nine, ten);
  const __m128i q0 = _mm_and_si128(_mm_srli_epi32(word, 3), mask0);
  const __m128i q1 = _mm_and_si128(Select(firstNine, _mm_srli_epi32(word, 12), _mm_srli_epi32(word, 13)), mask1);
  const __m128i q2 = _mm_and_si128(Select(is2, _mm_srli_epi32(word, 23), _mm_srli_epi32(word, 22)), mask2);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 one = _mm_set1_ps(1.0f);
  const auto value = [&](__m128i q, __m128i mask) {
    return _mm_sub_ps(_mm_div_ps(_mm_cvtepi32_ps(q), _mm_mul_ps(_mm_cvtepi32_ps(mask), half)), one);
  };
  const __m128 a = value(q0, mask0);
  const __m128 b = value(q1, mask1);
  const __m128 c = value(q2, mask2);
  const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b)), _mm_mul_ps(c, c));
  // Rounding can take the three kept components just past unit length; the
  // dropped one is then 0, not NaN.
  __m128 d = _mm_sqrt_ps(_mm_max_ps(_mm_setzero_ps(), _mm_sub_ps(one, sum)));
  const __m128i negative = _mm_cmpeq_epi32(_mm_and_si128(word, _mm_set1_epi32(4)), _mm_set1_epi32(4));
  d = _mm_xor_ps(d, _mm_and_ps(_mm_castsi128_ps(negative), _mm_set1_ps(-0.0f)));
  const auto pick = [](__m128i mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(_mm_castsi128_ps(mask), yes), _mm_andnot_ps(_mm_castsi128_ps(mask), no));
  };
  _mm_storeu_ps(x, pick(is0, d, a));
  _mm_storeu_ps(y, pick(is1, d, pick(is0, a, b)));
  _mm_storeu_ps(z, pick(is2, d, pick(is3, c, b)));
  _mm_storeu_ps(w, pick(is3, d, c));
}
}

bool PackedBitVectorQuat::UnpackQuats(Quaternionf* out) const
{
  if (!IsValid())
    return false;
  for (uint32_t first = 0; first < m_NumItems; first += 4)
  {
    const uint32_t count = std::min(4u, m_NumItems - first);
    uint32_t words[4] = {};
    memcpy(words, m_Data.data() + size_t(first) * 4, size_t(count) * 4);
    float x[4], y[4], z[4], w[4];
    UnpackQuatGroup(words, x, y, z, w);
    for (uint32_t g = 0; g < count; ++g)
      out[first + g] = Quaternionf(x[g], y[g], z[g], w[g]);
  }
  return true;
}
