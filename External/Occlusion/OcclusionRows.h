#pragma once
// The compressed row section of a tile: a control word, the stream length, a
// packed table of group starts, the stream of run and literal bytes and a
// 7-word grid trailer. Rows are coded in groups: the first vector of a group
// is its key row, each later one the exclusive-or difference to the next row;
// with a candidate vector, each vector holds one bit per candidate bit.

#include <cstdint>

struct CompressedRowSection
{
  uint32_t control;
  uint32_t streamWords;     // b
  uint32_t runUnit;         // u: a run's length counts in units of u bits
  uint32_t groupLog2;       // rows per group = 1 << groupLog2
  bool hasCandidates;
  uint64_t groupCount;      // ceil(rows / group size)
  uint32_t startWidth;      // bits per group start: bit length of b
  uint64_t tableWords;
  // Byte offsets from the section start.
  uint64_t streamOffset;
  uint64_t trailerOffset;
  uint64_t size;            // through the trailer

  // The layout that the first two words of a section describe for rowCount rows.
  static CompressedRowSection Describe(uint32_t control, uint32_t streamWords, uint32_t rowCount);
  // Stream word where group starts (its data ends where the next begins).
  uint32_t GetGroupStart(const uint8_t* section, uint64_t group) const;
  uint32_t GetGroupEnd(const uint8_t* section, uint64_t group) const;
};

// Reads the 32-bit words of one coded vector after another from a range of
// stream bytes. Bytes are decoded into a 512-bit ring only while fewer than 32
// bits wait, and a long run is let out as the ring has room, so the ring never
// holds more than 512 bits whatever run lengths the data claims.
class RowBitReader
{
public:
  RowBitReader(const uint8_t* begin, const uint8_t* end, uint32_t runUnit) : m_Pos(begin), m_End(end), m_RunUnit(runUnit) {}

  // The next 32 bits (bit 0 is the oldest), or 0 with the end flag set when
  // the stream runs out first.
  uint32_t ReadWord();
  // Drops what is left of the current vector: the next one starts at the byte
  // after the last byte taken.
  void NextVector();
  bool AtEnd() const { return m_AtEnd; }

  static constexpr uint32_t kRingBits = 512;

private:
  void Put(uint32_t bits, uint32_t count);

  uint32_t m_Ring[kRingBits / 32] = {};
  uint32_t m_Write = 0;
  uint32_t m_Read = 0;
  uint32_t m_Available = 0;
  uint64_t m_RunLeft = 0;
  bool m_RunValue = false;
  bool m_AtEnd = false;
  const uint8_t* m_Pos;
  const uint8_t* m_End;
  uint32_t m_RunUnit;
};

// Decodes row row of a compressed section into rowWords (ceil(rowBits/32)
// words). candidates holds ceil(rowBits/32) words (unused without a candidate
// vector). False when the stream ends before a vector is complete; nothing is
// written past rowWords' ceil(rowBits/32) words, and bits past rowBits are clear.
bool DecodeCompressedRow(const uint8_t* section, uint32_t rowCount, uint32_t rowBits, uint32_t row,
                         uint32_t* rowWords, uint32_t* candidates);
