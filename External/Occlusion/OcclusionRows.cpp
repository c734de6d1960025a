#include "External/Occlusion/OcclusionRows.h"

#include <cstring>
#include "External/Occlusion/OcclusionData.h"
#include "External/Occlusion/OcclusionWords.h"

using occlusion::BitLength;
using occlusion::ReadPackedEntry;
using occlusion::ReadWord;

CompressedRowSection CompressedRowSection::Describe(uint32_t control, uint32_t streamWords, uint32_t rowCount)
{
  CompressedRowSection s;
  s.control = control;
  s.streamWords = streamWords;
  s.hasCandidates = control & 1;
  s.runUnit = (control >> 16) & 0xFF;
  s.groupLog2 = (control >> 24) & 0x1F;
  s.groupCount = (uint64_t(rowCount) + (uint64_t(1) << s.groupLog2) - 1) >> s.groupLog2;
  s.startWidth = BitLength(streamWords);
  s.tableWords = occlusion::PackedWordCount(s.groupCount, s.startWidth);
  s.streamOffset = 8 + 4 * s.tableWords;
  s.trailerOffset = s.streamOffset + 4 * uint64_t(streamWords);
  s.size = s.trailerOffset + 4 * kOcclusionGridTrailerWords;
  return s;
}

uint32_t CompressedRowSection::GetGroupStart(const uint8_t* section, uint64_t group) const
{
  return ReadPackedEntry(section + 8, group, startWidth);
}

uint32_t CompressedRowSection::GetGroupEnd(const uint8_t* section, uint64_t group) const
{
  return group + 1 < groupCount ? GetGroupStart(section, group + 1) : streamWords;
}

namespace
{
// Reads the byte code of one vector after another from a range of stream bytes.
class RowStreamReader
{
public:
  RowStreamReader(const uint8_t* begin, const uint8_t* end, uint32_t runUnit) : m_Pos(begin), m_End(end), m_RunUnit(runUnit) {}

  // The next vector of bitCount bits, read as whole words into words. Bits
  // past the last word of the vector are dropped; the next vector starts at
  // the following byte.
  bool Read(uint32_t* words, uint32_t bitCount)
  {
    const uint32_t wordCount = (bitCount + 31) / 32;
    std::memset(words, 0, size_t(wordCount) * 4);
    const uint64_t needed = uint64_t(wordCount) * 32;
    uint64_t written = 0;
    while (written < needed)
    {
      if (m_Pos == m_End)
        return false;
      const uint8_t code = *m_Pos++;
      if (code & 0x80)
      {
        const uint64_t length = uint64_t(code & 0x3F) * m_RunUnit;
        const uint64_t take = length < needed - written ? length : needed - written;
        if (code & 0x40)
        {
          for (uint64_t bit = written; bit < written + take; ++bit)
            words[bit / 32] |= 1u << (bit % 32);
        }
        written += take;
      }
      else
      {
        for (int i = 0; i < 7 && written < needed; ++i, ++written)
          words[written / 32] |= uint32_t((code >> i) & 1) << (written % 32);
      }
    }
    return true;
  }

private:
  const uint8_t* m_Pos;
  const uint8_t* m_End;
  uint32_t m_RunUnit;
};

void KeepBits(uint32_t* words, uint32_t bitCount)
{
  if (bitCount % 32)
    words[bitCount / 32] &= (1u << (bitCount % 32)) - 1;
}

uint32_t CountBits(const uint32_t* words, uint32_t wordCount)
{
  uint32_t count = 0;
  for (uint32_t i = 0; i < wordCount; ++i)
    count += uint32_t(__builtin_popcount(words[i]));
  return count;
}
} // namespace

bool DecodeCompressedRow(const uint8_t* section, uint32_t rowCount, uint32_t rowBits, uint32_t row,
                         uint32_t* rowWords, uint32_t* scratch)
{
  const CompressedRowSection s = CompressedRowSection::Describe(ReadWord(section, 0), ReadWord(section, 4), rowCount);
  const uint32_t wordCount = (rowBits + 31) / 32;
  std::memset(rowWords, 0, size_t(wordCount) * 4);
  if (row >= rowCount)
    return false;
  const uint8_t* stream = section + s.streamOffset;
  const uint64_t group = uint64_t(row) >> s.groupLog2;

  uint32_t* candidates = scratch;
  uint32_t* vector = scratch + wordCount;
  uint32_t vectorBits = rowBits;
  if (s.hasCandidates)
  {
    RowStreamReader candidateReader(stream, stream + 4 * uint64_t(s.GetGroupStart(section, 0)), s.runUnit);
    if (!candidateReader.Read(candidates, rowBits))
      return false;
    KeepBits(candidates, rowBits);
    vectorBits = CountBits(candidates, wordCount);
  }

  RowStreamReader reader(stream + 4 * uint64_t(s.GetGroupStart(section, group)),
                         stream + 4 * uint64_t(s.GetGroupEnd(section, group)), s.runUnit);
  const uint32_t vectors = (row & ((1u << s.groupLog2) - 1)) + 1;
  for (uint32_t v = 0; v < vectors; ++v)
  {
    if (!reader.Read(vector, vectorBits))
      return false;
    if (!s.hasCandidates)
    {
      for (uint32_t i = 0; i < wordCount; ++i)
        rowWords[i] ^= vector[i];
      continue;
    }
    // Decoded bit i stands for the i-th set candidate bit.
    uint32_t i = 0;
    for (uint32_t w = 0; w < wordCount; ++w)
    {
      for (uint32_t bits = candidates[w]; bits != 0; bits &= bits - 1, ++i)
      {
        if ((vector[i / 32] >> (i % 32)) & 1)
          rowWords[w] ^= bits & (~bits + 1);
      }
    }
  }
  KeepBits(rowWords, rowBits);
  return true;
}
