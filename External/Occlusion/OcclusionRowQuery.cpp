// The visibility-row query: locating the camera's row, fetching it (in place,
// from the row cache or decoded into the arena) and turning its bits into
// list entries, marks and the row area's voxel grid. Both forms share it: it
// does integer work only.
#include <algorithm>
#include <cstring>
#include "External/Occlusion/OcclusionQuery.h"
#include "External/Occlusion/OcclusionRows.h"
#include "External/Occlusion/OcclusionWords.h"

namespace
{
// The row cache block: five header words, then n entries of e bytes.
enum : uint32_t
{
  // An entry is the key word, the row word, seven trailer words and then the row's bits. The nine
  // words before the bits are the 36 bytes added to entryBytes below.
  kCacheTag = 0, kCacheSize = 1, kCacheEntries = 2, kCacheNext = 3, kCacheEntryBytes = 4,
  kCacheHeaderWords = 5,
  kEntryKey = 0, kEntryRow = 1, kEntryTrailer = 2, kEntryBits = 2 + kOcclusionGridTrailerWords,
  kCacheEntryWordsBeyondRows = 2000,
  kCacheSmallLimit = 16384,
};
} // namespace

uint32_t OcclusionQuery::GetTileIndex(int32_t slot) const
{
  if (slot < 0 || m_Index == nullptr)
    return kOcclusionNoEntry;
  // Uses the same slot mapping as GetTile, but does not look at whether the tile is present.
  if (m_Index->GetTopLeafCount() != m_Index->GetTileCount())
    return m_Index->GetLeafTile(uint32_t(slot));
  return uint32_t(slot) < m_Index->GetTileCount() ? uint32_t(slot) : kOcclusionNoEntry;
}

bool OcclusionQuery::Append(ObjectIndexList& list, uint32_t slot)
{
  if (list.count >= list.capacity)
  {
    // The first error is kept, so a full list never hides an earlier failure.
    if (m_Error == kOcclusionStatusOk)
      m_Error = kOcclusionStatusListFull;
    return false;
  }
  list.items[list.count++] = slot;
  return true;
}

// Returns the row cache, making it on first use. Null means the caller must decode into the arena
// instead, and is not an error.
uint32_t* OcclusionQuery::FindOrMakeRowCache(uint32_t rowWords)
{
  const uint32_t objects = m_Index->GetStaticObjectCount();
  const uint32_t rows = m_Index->GetTotalRowCount();
  const uint64_t entryWords = uint64_t(occlusion::WordsFor(objects)) + occlusion::WordsFor(rows) + kCacheEntryWordsBeyondRows;
  // A row longer than an entry holds is decoded into the arena instead.
  if (rowWords > entryWords)
    return nullptr;
  if (HasRowCache())
    return reinterpret_cast<uint32_t*>(m_Limit);
  const uint64_t entryBytes = 36 + 4 * entryWords;
  uint64_t count = 4;
  // The block is held to 16384 bytes. With entryWords 2036 an entry takes 8180 bytes, so 16376 /
  // 8180 gives 2 entries and a block of 16380 bytes. Entries above 8188 bytes leave room for one,
  // and above 16376 for none.
  if (4 * entryBytes + 8 >= kCacheSmallLimit)
    count = (kCacheSmallLimit - 8) / entryBytes;
  if (count == 0)
    return nullptr;
  const uint64_t blockBytes = 20 + count * entryBytes;
  if (blockBytes > size_t(m_ArenaEnd - m_Top))
    return nullptr;
  uint8_t* start = m_ArenaEnd - blockBytes;
  // Aligning down can cost up to 15 bytes beyond what was just checked, hence the second
  // comparison with m_Top.
  start -= reinterpret_cast<uintptr_t>(start) & 15;
  if (start < m_Top)
    return nullptr;
  uint32_t* block = reinterpret_cast<uint32_t*>(start);
  block[kCacheTag] = 1;
  block[kCacheSize] = uint32_t(blockBytes);
  block[kCacheEntries] = uint32_t(count);
  block[kCacheNext] = 0;
  block[kCacheEntryBytes] = uint32_t(entryBytes);
  // The arena memory is not cleared, so each entry needs an invalid row number to keep the search
  // in FetchRow from matching leftover data.
  for (uint64_t i = 0; i < count; ++i)
    block[kCacheHeaderWords + i * (entryBytes / 4) + kEntryRow] = kOcclusionNoEntry;
  // Lowering the limit reserves the block and is also what HasRowCache tests. Release moves only
  // m_Top, so the cached rows survive it.
  m_Limit = start;
  return block;
}

bool OcclusionQuery::DecodeRow(const OcclusionTile* tile, uint32_t row, uint32_t* rowWords, uint32_t* trailer)
{
  const uint8_t* section = occlusion::ReadChunk(tile, kOcclusionTileRows);
  const uint32_t rowBits = tile->GetRowBits();
  const CompressedRowSection s =
    CompressedRowSection::Describe(occlusion::ReadWord(section, 0), occlusion::ReadWord(section, 4), tile->GetRowCount());
  // The candidate buffer is needed only while decoding; going back to this position frees it
  // whether decoding succeeds or fails.
  uint8_t* before = m_Top;
  uint32_t* candidates = nullptr;
  if (s.hasCandidates)
  {
    candidates = static_cast<uint32_t*>(Allocate(size_t(occlusion::WordsFor(rowBits)) * 4 + 4));
    if (candidates == nullptr)
    {
      m_Error = kOcclusionStatusOutOfMemory;
      return false;
    }
  }
  ++m_RowDecodes;
  const bool decoded = DecodeCompressedRow(section, tile->GetRowCount(), rowBits, row, rowWords, candidates);
  Release(before);
  if (!decoded)
  {
    m_Error = kOcclusionStatusOutOfMemory;
    return false;
  }
  // The trailer belongs to the section, not to the row, so every row of a tile yields the same
  // one. It is copied only after success, which leaves the caller's defaults in place on failure.
  if (trailer != nullptr)
    std::memcpy(trailer, section + s.trailerOffset, 4 * kOcclusionGridTrailerWords);
  return true;
}

const uint32_t* OcclusionQuery::FetchRow(const OcclusionTile* tile, uint32_t row, uint32_t* trailer, bool cacheAllowed,
                                         bool& temporary)
{
  // Cleared first so that every early return tells the caller there is nothing to release.
  temporary = false;
  if (tile == nullptr || row >= tile->GetRowCount() || occlusion::ReadChunk(tile, kOcclusionTileRows) == nullptr)
    return nullptr;
  // Plain rows are returned in place and trailer is left untouched.
  if (!tile->IsCompressed())
    return tile->GetPlainRow(row);
  const uint32_t rowWords = tile->GetRowWordCount();
  uint32_t* cache = cacheAllowed ? FindOrMakeRowCache(rowWords) : nullptr;
  if (cache != nullptr)
  {
    // Row numbers repeat between tiles, so an entry matches only if the tile's tag-and-id word
    // agrees too.
    const uint32_t key = occlusion::ReadWord(tile, kOcclusionTileTagAndId);
    const uint32_t count = cache[kCacheEntries], next = cache[kCacheNext], stride = cache[kCacheEntryBytes] / 4;
    // Newest first: the slot before the next one to fill, backwards over all.
    for (uint32_t k = 1; k <= count; ++k)
    {
      // Adding count before subtracting k keeps the unsigned value from wrapping. With count 2 and
      // next 1, the search visits entry 0 and then entry 1.
      uint32_t* entry = cache + kCacheHeaderWords + size_t((next + count - k) % count) * stride;
      if (entry[kEntryRow] == row && entry[kEntryKey] == key)
      {
        if (trailer != nullptr)
          std::memcpy(trailer, entry + kEntryTrailer, 4 * kOcclusionGridTrailerWords);
        return entry + kEntryBits;
      }
    }
    // A miss overwrites the entry filled longest ago; hits do not change that order. A pointer
    // returned earlier for this entry now sees the new row, so callers must not hold one across
    // fetches.
    uint32_t* entry = cache + kCacheHeaderWords + size_t(next) * stride;
    entry[kEntryKey] = key;
    entry[kEntryRow] = row;
    if (!DecodeRow(tile, row, entry + kEntryBits, entry + kEntryTrailer))
    {
      // The bits may be half written, so the entry is made unmatchable again. Next is not
      // advanced, and the following miss reuses this entry.
      entry[kEntryRow] = kOcclusionNoEntry;
      return nullptr;
    }
    if (trailer != nullptr)
      std::memcpy(trailer, entry + kEntryTrailer, 4 * kOcclusionGridTrailerWords);
    cache[kCacheNext] = (next + 1) % count;
    return entry + kEntryBits;
  }
  uint32_t* words = static_cast<uint32_t*>(Allocate(size_t(rowWords) * 4));
  if (words == nullptr)
  {
    m_Error = kOcclusionStatusOutOfMemory;
    return nullptr;
  }
  // DecodeRow takes its candidate buffer above words and releases only that, so the decoded row
  // stays allocated.
  if (!DecodeRow(tile, row, words, trailer))
  {
    Release(words);
    return nullptr;
  }
  temporary = true;
  return words;
}

void OcclusionQuery::ExtractRow(const uint32_t* rowBits, uint32_t rowBitCount, ObjectIndexList* objects, uint32_t* marks,
                                OcclusionRowArea* rowArea, uint32_t tileFlags)
{
  const uint32_t objectCount = m_Index->GetStaticObjectCount();
  const uint32_t rowTotal = m_Index->GetTotalRowCount();
  const bool objectRows = (tileFlags & kOcclusionTileObjectRows) != 0;
  // The marks array starts with one bit per row, followed by one bit per object slot.
  uint32_t* objectMarks = marks != nullptr ? marks + occlusion::WordsFor(rowTotal) : nullptr;
  // Returns false only when the list is full. With marks given, a slot already marked is skipped,
  // so overlapping rows do not append it twice.
  const auto visit = [&](uint32_t slot) {
    if (objectMarks != nullptr)
    {
      const uint32_t bit = 1u << (slot % 32);
      if (objectMarks[slot / 32] & bit)
        return true;
      objectMarks[slot / 32] |= bit;
    }
    return objects == nullptr || Append(*objects, slot);
  };
  bool full = false;
  if (objectRows)
  {
    // Loading made sure the row is long enough for its object part.
    for (uint32_t w = 0; w < occlusion::WordsFor(objectCount) && !full; ++w)
    {
      // Clearing the lowest set bit visits only the slots present: the value 0x5 in word 1 gives
      // slots 32 and 34.
      for (uint32_t bits = rowBits[w]; bits != 0 && !full; bits &= bits - 1)
      {
        const uint32_t slot = 32 * w + uint32_t(__builtin_ctz(bits));
        // The last word may have bits past the final object; they are ignored and do not stop the
        // walk.
        full = slot < objectCount && !visit(slot);
      }
    }
  }
  else
  {
    // Without an object part the row says nothing about objects, so every slot counts as visible.
    for (uint32_t slot = 0; slot < objectCount && !full; ++slot)
      full = !visit(slot);
  }
  if (rowArea == nullptr)
    return;
  // QueryRows writes the resolution only for tiles with a grid; for others the values already in
  // rowArea are used. A full list does not skip this part.
  const uint64_t voxels = uint64_t(rowArea->resolution[0]) * rowArea->resolution[1] * rowArea->resolution[2];
  const uint32_t gridWords = uint32_t(std::min<uint64_t>((voxels + 31) / 32, kOcclusionRowGridBytes / 4));
  if (!(tileFlags & kOcclusionTileGrid))
  {
    // A tile without grid data hides nothing, so every voxel is set.
    std::fill_n(rowArea->grid, gridWords, ~0u);
    return;
  }
  // The grid bits follow the object part and the view-cell part, each filling whole words. With 4
  // object words and 2 row words, the grid starts at bit 192.
  uint64_t start = objectRows ? 32 * uint64_t(occlusion::WordsFor(objectCount)) : 0;
  if (tileFlags & kOcclusionTileViewCellRows)
    start += 32 * uint64_t(occlusion::WordsFor(rowTotal));
  // Voxels the row does not reach count as visible.
  for (uint64_t v = 0; v < voxels && v < uint64_t(gridWords) * 32; ++v)
  {
    const uint64_t at = start + v;
    // The length test comes first so that no word past the row's end is read.
    const bool set = at >= rowBitCount || ((rowBits[at / 32] >> (at % 32)) & 1);
    if (set)
      rowArea->grid[v / 32] |= 1u << (v % 32);
  }
}

// Finds the tile, the leaf and then the row for the position. Failures on that path are only
// returned, while arena, decoding and full-list errors go into m_Error. A list that fills up still
// returns 0 here and shows only through GetError.
int32_t OcclusionQuery::QueryRows(const Vector3f& position, ObjectIndexList* objects, uint32_t* marks,
                                  OcclusionRowArea* rowArea, bool cacheAllowed)
{
  const int32_t slot = LocateTile(position);
  if (slot < 0)
    return kOcclusionStatusOutside;
  const OcclusionTile* tile = GetTile(slot);
  if (tile == nullptr)
    return kOcclusionStatusTileAbsent;
  const int32_t leaf = LocateLeaf(tile, position);
  if (leaf < 0)
    return kOcclusionStatusOutside;
  if (occlusion::ReadChunk(tile, kOcclusionTileLeafToRow) == nullptr)
    return kOcclusionStatusNoRowTable;
  const int32_t row = tile->GetRow(uint32_t(leaf));
  if (row < 0)
    return kOcclusionStatusNoRow;

  // An earlier status may still be stored, so failure is judged by a change in m_Error, not by its
  // value.
  const int32_t errorBefore = m_Error;
  uint8_t* const before = m_Top;
  bool temporary = false;
  const uint32_t* bits;
  const uint32_t flags = tile->GetFlags();
  if (rowArea != nullptr && (flags & kOcclusionTileGrid))
  {
    // An empty box with no voxels unless the row's section has a trailer.
    uint32_t trailer[kOcclusionGridTrailerWords];
    // Minimum above maximum makes the box empty. These defaults remain when the row is plain or
    // the fetch fails.
    const float empty[6] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    std::memcpy(trailer, empty, sizeof(empty));
    trailer[6] = 0;
    bits = FetchRow(tile, uint32_t(row), trailer, cacheAllowed, temporary);
    std::memcpy(rowArea->gridBox, trailer, sizeof(rowArea->gridBox));
    // The low three bytes are the voxel counts per axis: 0x00080410 gives 16, 4 and 8, or 512
    // voxels in 16 grid words.
    uint32_t counts[3] = {trailer[6] & 0xFF, (trailer[6] >> 8) & 0xFF, (trailer[6] >> 16) & 0xFF};
    // Checked before the counts size the fill below; a product over the limit is treated as no
    // voxels.
    if (uint64_t(counts[0]) * counts[1] * counts[2] > kOcclusionMaxGridVoxels)
      counts[0] = counts[1] = counts[2] = 0;
    std::memcpy(rowArea->resolution, counts, sizeof(counts));
    const uint64_t voxels = uint64_t(counts[0]) * counts[1] * counts[2];
    // ExtractRow only sets bits in the grid, so the words must start at zero.
    std::fill_n(rowArea->grid, (voxels + 31) / 32, 0u);
  }
  else
  {
    bits = FetchRow(tile, uint32_t(row), nullptr, cacheAllowed, temporary);
  }
  if (bits == nullptr || m_Error != errorBefore)
  {
    Release(before);
    return kOcclusionStatusOutOfMemory;
  }
  ExtractRow(bits, tile->GetRowBits(), objects, marks, rowArea, flags);
  // Released only after ExtractRow has read the bits, since they lie in the arena above this
  // position.
  if (temporary)
    Release(before);
  return kOcclusionStatusOk;
}
