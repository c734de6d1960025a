#pragma once
// Packs glyph rectangles into a dynamic font's texture. Places a glyph may go
// are kept as candidate corners ordered by x + y (ties by x), so glyphs fill
// the texture diagonally from the top-left corner; a glyph that fits at a
// candidate slides left, then up, as far as the free space allows (stopping
// at column 1 and row 1, never on the first column or row), and leaves two
// new candidates: right of it and below it. The search resumes after the
// candidate last used and wraps round once before giving up.
//
// Occupied space is a bit per texel: whether a rectangle overlaps any placed
// one is a scan of a few words per row, and a one-texel slide tests a single
// column or row. Every placed rectangle is the glyph plus the padding.

#include <cstdint>
#include <set>
#include "Runtime/Utilities/STLAllocator.h"
#include "Runtime/Utilities/dynamic_array.h"

class GlyphPacker
{
public:
  struct Corner
  {
    int32_t x;
    int32_t y;
    bool operator==(const Corner&) const = default;
  };

  explicit GlyphPacker(MemLabelId label, int32_t padding = 1);

  // Empties the texture of width × height texels: one candidate, (0, 0).
  void Reset(int32_t width, int32_t height);
  // Places a width × height glyph (padding added right and below); false,
  // with nothing changed, when no candidate has room.
  bool Insert(int32_t width, int32_t height, int32_t& outX, int32_t& outY);

  int32_t GetWidth() const { return m_Width; }
  int32_t GetHeight() const { return m_Height; }
  int32_t GetPadding() const { return m_Padding; }
  // The candidates in search order.
  dynamic_array<Corner> GetCandidates() const;

private:
  struct CornerLess
  {
    bool operator()(const Corner& a, const Corner& b) const
    {
      const int64_t sa = int64_t(a.x) + a.y;
      const int64_t sb = int64_t(b.x) + b.y;
      return sa != sb ? sa < sb : a.x < b.x;
    }
  };
  using CornerSet = std::set<Corner, CornerLess, STLAllocator<Corner>>;

  bool Fits(int32_t x, int32_t y, int32_t width, int32_t height) const;
  bool RowFree(int32_t row, int32_t x, int32_t width) const;
  // Where a rectangle that fits at x ends when slid left as far as it goes.
  int32_t SlideLeft(int32_t x, int32_t y, int32_t height) const;
  void Occupy(int32_t x, int32_t y, int32_t width, int32_t height);
  bool TryCandidate(CornerSet::iterator candidate, int32_t width, int32_t height, int32_t& outX, int32_t& outY);

  MemLabelId m_Label;
  int32_t m_Padding;
  int32_t m_Width = 0;
  int32_t m_Height = 0;
  size_t m_WordsPerRow = 0;
  dynamic_array<uint64_t> m_Occupied;
  CornerSet m_Candidates;
  CornerSet::iterator m_Resume;
};
