#pragma once
// BitSet: a fixed-size run of bits in 32-bit words, resizable with a fill
// value. Bits past the bit count in the last word are always zero, so whole
// words can be compared and counted.

#include <cstddef>
#include <cstdint>

class BitSet
{
public:
  BitSet() : m_Words(nullptr), m_BitCount(0), m_WordCount(0) {}
  explicit BitSet(size_t bitCount);
  BitSet(const BitSet& other);
  BitSet& operator=(const BitSet& other);
  ~BitSet();

  // New bits take value; bits dropped by shrinking are gone.
  void Resize(size_t bitCount, bool value = false);

  bool Test(size_t index) const { return (m_Words[index >> 5] >> (index & 31)) & 1u; }
  bool operator[](size_t index) const { return Test(index); }
  void Set(size_t index, bool value = true)
  {
    uint32_t mask = 1u << (index & 31);
    if (value)
      m_Words[index >> 5] |= mask;
    else
      m_Words[index >> 5] &= ~mask;
  }
  void Reset(size_t index) { Set(index, false); }
  void SetAll(bool value);
  size_t Count() const;

  size_t size() const { return m_BitCount; }
  size_t GetWordCount() const { return m_WordCount; }
  const uint32_t* GetWords() const { return m_Words; }

  friend bool operator==(const BitSet& a, const BitSet& b);

private:
  static size_t WordsFor(size_t bitCount) { return (bitCount + 31) / 32; }
  void ClearTail();

  uint32_t* m_Words;
  size_t m_BitCount;
  size_t m_WordCount;
};
