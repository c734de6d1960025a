/*
 * Packs rectangles into a fixed area by keeping one occupancy bit per texel and a set of corners
 * where the next rectangle may go. Insert pads the request and offers it to the corners, starting
 * where the last placement left off and wrapping round once. TryCandidate tests a corner, slides
 * the rectangle left and then up against its neighbours, marks its texels and trades the used
 * corner for two new ones. Reset must run again for a new area, and it forgets every placement.
 */
#include "Runtime/Filters/Misc/GlyphPacker.h"

#include <algorithm>
#include <bit>

GlyphPacker::GlyphPacker(MemLabelId label, int32_t padding)
  : m_Label(label), m_Padding(padding), m_Occupied(label), m_Candidates(STLAllocator<Corner>(label))
{
  Reset(0, 0);
}

void GlyphPacker::Reset(int32_t width, int32_t height)
{
  m_Width = std::max(width, 0);
  m_Height = std::max(height, 0);
  // Rounded up, so each row starts on a word of its own: a width of 65 takes 2 words.
  m_WordsPerRow = (size_t(m_Width) + 63) / 64;
  m_Occupied.clear();
  m_Occupied.resize_initialized(m_WordsPerRow * size_t(m_Height), 0);
  m_Candidates.clear();
  m_Candidates.insert(Corner{0, 0});
  // Clearing the set invalidated the old iterator.
  m_Resume = m_Candidates.begin();
}

dynamic_array<GlyphPacker::Corner> GlyphPacker::GetCandidates() const
{
  dynamic_array<Corner> corners(m_Label);
  for (const Corner& corner : m_Candidates)
    corners.push_back(corner);
  return corners;
}

// Tests up to 64 columns per step without checking bounds; callers pass spans inside the area.
bool GlyphPacker::RowFree(int32_t row, int32_t x, int32_t width) const
{
  const uint64_t* words = m_Occupied.data() + size_t(row) * m_WordsPerRow;
  int32_t begin = x;
  const int32_t end = x + width;
  while (begin < end)
  {
    const int32_t bit = begin & 63;
    const int32_t count = std::min(64 - bit, end - begin);
    // A full word is a case of its own because shifting a 64-bit value by 64 is undefined.
    const uint64_t mask = (count == 64 ? ~uint64_t(0) : ((uint64_t(1) << count) - 1)) << bit;
    if ((words[size_t(begin) >> 6] & mask) != 0)
      return false;
    begin += count;
  }
  return true;
}

int32_t GlyphPacker::SlideLeft(int32_t x, int32_t y, int32_t height) const
{
  // As far as the nearest occupied texel left of the rectangle in any of its
  // rows allows (one texel at a time would test a column per step), and
  // never onto column 0.
  int32_t limit = 1;
  if (x <= limit)
    return x;
  for (int32_t row = y; row < y + height; ++row)
  {
    const uint64_t* words = m_Occupied.data() + size_t(row) * m_WordsPerRow;
    int32_t last = x - 1;
    // The limit carries over from row to row, so later rows search only columns that could still
    // tighten it.
    while (last >= limit)
    {
      const int32_t word = last >> 6;
      const int32_t bit = last & 63;
      const uint64_t mask = bit == 63 ? ~uint64_t(0) : ((uint64_t(2) << bit) - 1);
      const uint64_t occupied = words[word] & mask;
      if (occupied != 0)
      {
        // One past the highest occupied bit: word 1 with bit 5 set is column 69, giving a limit of
        // 70.
        limit = std::max(limit, (word << 6) + 63 - std::countl_zero(occupied) + 1);
        break;
      }
      last = (word << 6) - 1;
    }
    if (limit >= x)
      return x;
  }
  return limit;
}

bool GlyphPacker::Fits(int32_t x, int32_t y, int32_t width, int32_t height) const
{
  // Widened to 64 bits so the sums cannot overflow.
  if (x < 0 || y < 0 || int64_t(x) + width > m_Width || int64_t(y) + height > m_Height)
    return false;
  for (int32_t row = y; row < y + height; ++row)
    if (!RowFree(row, x, width))
      return false;
  return true;
}

void GlyphPacker::Occupy(int32_t x, int32_t y, int32_t width, int32_t height)
{
  for (int32_t row = y; row < y + height; ++row)
  {
    uint64_t* words = m_Occupied.data() + size_t(row) * m_WordsPerRow;
    for (int32_t column = x; column < x + width; ++column)
      words[size_t(column) >> 6] |= uint64_t(1) << (column & 63);
  }
}

// A failed try changes neither the bits, the corners nor the outputs.
bool GlyphPacker::TryCandidate(CornerSet::iterator candidate, int32_t width, int32_t height, int32_t& outX,
                               int32_t& outY)
{
  int32_t x = candidate->x;
  int32_t y = candidate->y;
  if (!Fits(x, y, width, height))
    return false;
  // The rectangle fits where it is, so one texel further it fits when the
  // column (or row) it moves onto is free.
  x = SlideLeft(x, y, height);
  while (y > 1 && RowFree(y - 1, x, width))
    --y;
  Occupy(x, y, width, height);
  // Taken before the erase, which invalidates the candidate.
  m_Resume = std::next(candidate);
  m_Candidates.erase(candidate);
  // With padding 1, a 10 × 12 glyph placed at (0, 0) leaves corners (11, 0) and (0, 13).
  m_Candidates.insert(Corner{x + width, y});
  m_Candidates.insert(Corner{x, y + height});
  outX = x;
  outY = y;
  return true;
}

bool GlyphPacker::Insert(int32_t width, int32_t height, int32_t& outX, int32_t& outY)
{
  if (width < 0 || height < 0 || width > m_Width || height > m_Height)
    return false;
  // The padding lies right of and below the glyph, so the returned position is the glyph's own
  // corner.
  const int32_t paddedWidth = width + m_Padding;
  const int32_t paddedHeight = height + m_Padding;
  const bool fromFirst = m_Resume == m_Candidates.begin();
  for (auto candidate = m_Resume; candidate != m_Candidates.end(); ++candidate)
    if (TryCandidate(candidate, paddedWidth, paddedHeight, outX, outY))
      return true;
  // The pass above already tried every corner.
  if (fromFirst)
    return false;
  m_Resume = m_Candidates.begin();
  for (auto candidate = m_Resume; candidate != m_Candidates.end(); ++candidate)
    if (TryCandidate(candidate, paddedWidth, paddedHeight, outX, outY))
      return true;
  return false;
}
