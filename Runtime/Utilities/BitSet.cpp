/*
 * Owns a heap array of 32-bit words and manages its copying, resizing and whole-array operations.
 * Resize and SetAll fill whole words and then rely on ClearTail to zero the bits past the count,
 * which Count and operator== need in order to work word by word. An empty set has no array.
 */
#include "Runtime/Utilities/BitSet.h"
#include <bit>
#include <cstring>
#include <utility>

BitSet::BitSet(size_t bitCount) : m_Words(nullptr), m_BitCount(bitCount), m_WordCount(WordsFor(bitCount))
{
  if (m_WordCount != 0)
    m_Words = new uint32_t[m_WordCount]();
}

BitSet::BitSet(const BitSet& other) : m_Words(nullptr), m_BitCount(other.m_BitCount), m_WordCount(other.m_WordCount)
{
  if (m_WordCount != 0)
  {
    m_Words = new uint32_t[m_WordCount];
    memcpy(m_Words, other.m_Words, m_WordCount * sizeof(uint32_t));
  }
}

// The copy is made before anything changes, so a failed allocation leaves this set as it was; the
// old words go with the temporary.
BitSet& BitSet::operator=(const BitSet& other)
{
  if (this != &other)
  {
    BitSet copy(other);
    std::swap(m_Words, copy.m_Words);
    std::swap(m_BitCount, copy.m_BitCount);
    std::swap(m_WordCount, copy.m_WordCount);
  }
  return *this;
}

BitSet::~BitSet()
{
  delete[] m_Words;
}

void BitSet::Resize(size_t bitCount, bool value)
{
  if (bitCount == m_BitCount)
    return;
  size_t wordCount = WordsFor(bitCount);
  uint32_t* words = nullptr;
  if (wordCount != 0)
  {
    words = new uint32_t[wordCount];
    if (bitCount < m_BitCount)
      memcpy(words, m_Words, wordCount * sizeof(uint32_t));
    else
    {
      if (m_WordCount != 0)
        memcpy(words, m_Words, m_WordCount * sizeof(uint32_t));
      memset(words + m_WordCount, value ? 0xFF : 0, (wordCount - m_WordCount) * sizeof(uint32_t));
      // The tail of the old last word was zero; give it the fill value.
      size_t used = m_BitCount & 31;
      // Growing 5 bits to 40 with true: tail is 0xFFFFFFE0, so bits 5 to 31 are set here, the
      // memset fills word 1, and ClearTail trims that word to 8 bits.
      if (used != 0)
      {
        uint32_t tail = ~0u << used;
        if (value)
          words[m_WordCount - 1] |= tail;
        else
          words[m_WordCount - 1] &= ~tail;
      }
    }
  }
  delete[] m_Words;
  m_Words = words;
  m_BitCount = bitCount;
  m_WordCount = wordCount;
  ClearTail();
}

void BitSet::SetAll(bool value)
{
  if (m_WordCount != 0)
    memset(m_Words, value ? 0xFF : 0, m_WordCount * sizeof(uint32_t));
  ClearTail();
}

size_t BitSet::Count() const
{
  size_t count = 0;
  for (size_t i = 0; i < m_WordCount; ++i)
    count += size_t(std::popcount(m_Words[i]));
  return count;
}

void BitSet::ClearTail()
{
  // Zero for a multiple of 32, which includes the empty set, where there is no last word to index.
  size_t used = m_BitCount & 31;
  if (used != 0)
    m_Words[m_WordCount - 1] &= ~(~0u << used);
}

bool operator==(const BitSet& a, const BitSet& b)
{
  return a.m_BitCount == b.m_BitCount &&
         (a.m_WordCount == 0 || memcmp(a.m_Words, b.m_Words, a.m_WordCount * sizeof(uint32_t)) == 0);
}
