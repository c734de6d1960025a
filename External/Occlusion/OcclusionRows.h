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

// Decodes row row of a compressed section into rowWords (ceil(rowBits/32)
// words). scratch holds 2·ceil(rowBits/32) words. False when the stream ends
// before a vector is complete.
bool DecodeCompressedRow(const uint8_t* section, uint32_t rowCount, uint32_t rowBits, uint32_t row,
                         uint32_t* rowWords, uint32_t* scratch);
