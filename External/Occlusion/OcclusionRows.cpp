/*
 * Decodes one row of a compressed bit matrix without unpacking the rest. The section layout is
 * derived from its first two words, and the packed group table then gives the stream range to
 * read. A bit reader expands run and literal bytes from that range into 32-bit words through a
 * small ring. The row decoder combines the vectors by exclusive-or from the group's key row up to
 * the wanted row, so cost grows with the row's position in its group.
 */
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
  // Rounds up in 64 bits so the addition cannot wrap: 10 rows with groupLog2 2 give (10 + 3) >> 2
  // = 3 groups.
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
  // The last group has no following table entry, so the stream length closes it.
  return group + 1 < groupCount ? GetGroupStart(section, group + 1) : streamWords;
}

void RowBitReader::Put(uint32_t bits, uint32_t count)
{
  const uint32_t word = m_Write / 32, shift = m_Write % 32;
  // Bits are only ORed in, so the target must already be zero and bits must be clear above count.
  // With shift 28 and count 7, four bits land here and three in the next word, wrapping at the
  // ring's end.
  m_Ring[word] |= bits << shift;
  if (shift != 0 && shift + count > 32)
    m_Ring[(word + 1) % (kRingBits / 32)] |= bits >> (32 - shift);
  m_Write = (m_Write + count) % kRingBits;
  m_Available += count;
}

uint32_t RowBitReader::ReadWord()
{
  while (m_Available < 32)
  {
    // A pending run is served before the end test, so a run coded in the last byte is still
    // delivered in full.
    if (m_RunLeft != 0)
    {
      uint64_t count = kRingBits - m_Available;
      count = count < m_RunLeft ? count : m_RunLeft;
      count = count < 32 ? count : 32;
      Put(m_RunValue ? occlusion::AllOnes(uint32_t(count)) : 0u, uint32_t(count));
      m_RunLeft -= count;
      continue;
    }
    if (m_Pos == m_End)
    {
      m_AtEnd = true;
      return 0;
    }
    const uint8_t code = *m_Pos++;
    if (code & 0x80)
    {
      // With a run unit of 8, code 0xC3 gives 3 * 8 = 24 one bits.
      m_RunLeft = uint64_t(code & 0x3F) * m_RunUnit;
      m_RunValue = (code & 0x40) != 0;
    }
    else
    {
      Put(code & 0x7Fu, 7);
    }
  }
  // Reads start at bit 0 after NextVector and advance by whole words.
  const uint32_t word = m_Read / 32;
  const uint32_t value = m_Ring[word];
  m_Ring[word] = 0;
  m_Read = (m_Read + 32) % kRingBits;
  m_Available -= 32;
  return value;
}

void RowBitReader::NextVector()
{
  // Put restarts at bit 0 and ORs, so stale bits would corrupt the next vector. The end flag stays
  // set.
  for (uint32_t& w : m_Ring)
    w = 0;
  m_Write = m_Read = m_Available = 0;
  m_RunLeft = 0;
}

namespace
{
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
                         uint32_t* rowWords, uint32_t* candidates)
{
  const CompressedRowSection s = CompressedRowSection::Describe(ReadWord(section, 0), ReadWord(section, 4), rowCount);
  const uint32_t wordCount = (rowBits + 31) / 32;
  std::memset(rowWords, 0, size_t(wordCount) * 4);
  if (row >= rowCount)
    return false;
  const uint8_t* stream = section + s.streamOffset;
  const uint64_t group = uint64_t(row) >> s.groupLog2;

  uint32_t vectorBits = rowBits;
  if (s.hasCandidates)
  {
    RowBitReader candidateReader(stream, stream + 4 * uint64_t(s.GetGroupStart(section, 0)), s.runUnit);
    for (uint32_t w = 0; w < wordCount; ++w)
      candidates[w] = candidateReader.ReadWord();
    if (candidateReader.AtEnd())
      return false;
    // Padding bits must go before counting, or they would lengthen every coded vector.
    KeepBits(candidates, rowBits);
    vectorBits = CountBits(candidates, wordCount);
  }

  RowBitReader reader(stream + 4 * uint64_t(s.GetGroupStart(section, group)),
                      stream + 4 * uint64_t(s.GetGroupEnd(section, group)), s.runUnit);
  // Row 6 with groupLog2 2 needs (6 & 3) + 1 = 3 vectors: key row 4, then the differences for rows
  // 5 and 6.
  const uint32_t vectors = (row & ((1u << s.groupLog2) - 1)) + 1;
  const uint32_t vectorWords = (vectorBits + 31) / 32;
  for (uint32_t v = 0; v < vectors; ++v)
  {
    if (!s.hasCandidates)
    {
      for (uint32_t i = 0; i < vectorWords; ++i)
        rowWords[i] ^= reader.ReadWord();
    }
    else
    {
      // Decoded bit i stands for the i-th set candidate bit.
      uint32_t candidateWord = 0;
      uint32_t pending = wordCount != 0 ? candidates[0] : 0;
      for (uint32_t i = 0; i < vectorWords; ++i)
      {
        uint32_t decoded = reader.ReadWord();
        // Stopping at vectorBits (40 gives 32, then 8) matches the candidate count, so the search
        // below always finds a set bit.
        const uint32_t bits = i + 1 < vectorWords || vectorBits % 32 == 0 ? 32 : vectorBits % 32;
        for (uint32_t k = 0; k < bits; ++k, decoded >>= 1)
        {
          while (pending == 0)
            pending = candidates[++candidateWord];
          const uint32_t lowest = pending & (~pending + 1);
          pending &= pending - 1;
          if (decoded & 1)
            rowWords[candidateWord] ^= lowest;
        }
      }
    }
    if (reader.AtEnd())
      return false;
    reader.NextVector();
  }
  KeepBits(rowWords, rowBits);
  return true;
}
