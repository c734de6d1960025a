/*
 * Stores item ids per covered cell in a fixed pool, chained by index from hashed buckets. A
 * rebuild clears the grid and adds the items again; queries then read the centre cell first and
 * widen to neighbours, a clipped square of cells or the whole pool, depending on the radius. The
 * ids come from cells, not from exact distances, so callers can receive items outside the circle.
 * Until initialisation succeeds, adding does nothing and queries return no ids.
 */
#include "External/Recast/DetourCrowd/DetourProximityGrid.h"

#include <cmath>
#include <new>
#include "External/Recast/Detour/DetourAlloc.h"
#include "External/Recast/Detour/DetourCommon.h"

namespace BrimoDetour
{
namespace
{
// Ends a bucket's chain. It can't be a pool index, since init refuses pools of 65535 entries or
// more.
constexpr uint16_t kEnd = 0xFFFF;
// Scratch lists below this many bytes live on the stack.
constexpr size_t kStackScratchBytes = 2000;

inline uint32_t HashPos2(int x, int y, int n)
{
  // The mask works as a modulo because n is a power of two. For cell (1, 1) and 8 buckets the
  // products end in 5 and 7, and 5 ^ 7 gives bucket 2.
  return ((uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u)) & uint32_t(n - 1);
}

// Clamped so that far or non-finite coordinates still give a cell.
inline int CellOf(float v, float inv)
{
  const float c = std::floor(v * inv);
  // 2147483520 is the largest float below 2^31, so the cast can't overflow, and loops over cells
  // can step past the last one within an int. NaN fails both comparisons and gives the lowest
  // cell.
  return c >= -2147483520.0f && c <= 2147483520.0f ? int(c) : (c > 0 ? 2147483520 : -2147483520);
}
} // namespace

dtProximityGrid::~dtProximityGrid() { release(); }

void dtProximityGrid::release()
{
  dtFree(m_buckets, DT_ALLOC_PERM);
  dtFree(m_pool, DT_ALLOC_PERM);
  m_buckets = nullptr;
  m_pool = nullptr;
  m_bucketsSize = m_poolSize = m_poolHead = 0;
}

bool dtProximityGrid::init(int poolSize, float cellSize)
{
  release();
  // Written as a negated comparison so that a NaN cell size is refused too.
  if (poolSize <= 0 || poolSize >= kEnd || !(cellSize > 0.0f) || !std::isfinite(cellSize))
    return false;
  m_cellSize = cellSize;
  m_invCellSize = 1.0f / cellSize;
  m_bucketsSize = int(dtNextPow2(uint32_t(poolSize)));
  m_buckets = static_cast<uint16_t*>(dtAlloc(sizeof(uint16_t) * size_t(m_bucketsSize), DT_ALLOC_PERM));
  m_pool = static_cast<Item*>(dtAlloc(sizeof(Item) * size_t(poolSize), DT_ALLOC_PERM));
  if (!m_buckets || !m_pool)
  {
    release();
    return false;
  }
  m_poolSize = poolSize;
  clear();
  return true;
}

void dtProximityGrid::clear()
{
  for (int i = 0; i < m_bucketsSize; ++i)
    m_buckets[i] = kEnd;
  m_poolHead = 0;
  // The bounds start inside out: the first items pull them into place, and on an empty grid a
  // query's clipped range stays empty.
  m_bounds[0] = 0xFFFF;
  m_bounds[1] = 0xFFFF;
  m_bounds[2] = -0xFFFF;
  m_bounds[3] = -0xFFFF;
}

void dtProximityGrid::addItem(uint16_t id, float minx, float miny, float maxx, float maxy)
{
  if (!m_pool)
    return;
  const int iminx = CellOf(minx, m_invCellSize), iminy = CellOf(miny, m_invCellSize);
  const int imaxx = CellOf(maxx, m_invCellSize), imaxy = CellOf(maxy, m_invCellSize);
  m_bounds[0] = dtMin(m_bounds[0], iminx);
  m_bounds[1] = dtMin(m_bounds[1], iminy);
  m_bounds[2] = dtMax(m_bounds[2], imaxx);
  m_bounds[3] = dtMax(m_bounds[3], imaxy);
  for (int y = iminy; y <= imaxy; ++y)
    for (int x = iminx; x <= imaxx; ++x)
    {
      // One entry goes in per cell: with cell size 2, a box from 1 to 5 in x and 0 to 1 in y fills
      // cells 0 to 2 of row 0. A full pool ends the loop, which also limits the work for huge
      // boxes.
      if (m_poolHead >= m_poolSize)
        return;
      const uint32_t h = HashPos2(x, y, m_bucketsSize);
      const uint16_t idx = uint16_t(m_poolHead++);
      Item& item = m_pool[idx];
      item.x = int16_t(x);
      item.y = int16_t(y);
      item.id = id;
      item.next = m_buckets[h];
      m_buckets[h] = idx;
    }
}

int dtProximityGrid::gatherCell(int cx, int cy, uint16_t* ids, int n, int maxIds, uint16_t* scratch) const
{
  // The cell's own items first, then those the result lacks.
  ++m_queryWork;
  int ns = 0;
  for (uint16_t idx = m_buckets[HashPos2(cx, cy, m_bucketsSize)]; idx != kEnd && ns < maxIds; idx = m_pool[idx].next)
  {
    const Item& item = m_pool[idx];
    // Different cells can share a bucket, so the cell is compared as well. Both sides are cut to
    // 16 bits: cell 40000 is stored as -25536 and still matches.
    if (item.x == int16_t(cx) && item.y == int16_t(cy))
      scratch[ns++] = item.id;
  }
  // One addItem call puts its id into a cell once, so the cell's ids need checking just against
  // those found before it.
  const int known = n;
  for (int i = 0; i < ns && n < maxIds; ++i)
  {
    bool seen = false;
    for (int j = 0; j < known && !seen; ++j)
      seen = ids[j] == scratch[i];
    if (!seen)
      ids[n++] = scratch[i];
  }
  return n;
}

int dtProximityGrid::gatherRange(int minx, int miny, int maxx, int maxy, int cx, int cy, uint16_t* ids, int n,
                                 int maxIds) const
{
  // Cells are kept in 16 bits, so the range is matched the same way: as
  // offsets from its first cell.
  const uint32_t width = uint32_t(int64_t(maxx) - minx), height = uint32_t(int64_t(maxy) - miny);
  const auto inRange = [](int16_t v, int lo, uint32_t span) {
    // The wrapped offset handles ranges that cross the 16-bit sign change. For cells 32767 to
    // 32769 the span is 2; cell 32768 is stored as -32768, yet its offset is 1 and it matches.
    return span >= 0xFFFF || uint16_t(uint16_t(v) - uint16_t(lo)) <= span;
  };
  for (int idx = 0; idx < m_poolHead && n < maxIds; ++idx)
  {
    ++m_queryWork;
    const Item& item = m_pool[idx];
    if (!inRange(item.x, minx, width) || !inRange(item.y, miny, height))
      continue;
    if (item.x == int16_t(cx) && item.y == int16_t(cy))
      continue;
    bool seen = false;
    // Here the ids added by this walk are checked too, as one item can have entries in several
    // cells of the range.
    for (int j = 0; j < n && !seen; ++j)
      seen = ids[j] == item.id;
    if (!seen)
      ids[n++] = item.id;
  }
  return n;
}

int dtProximityGrid::queryItems(float x, float z, float radius, uint16_t* ids, int maxIds) const
{
  m_queryWork = 0;
  if (!m_pool || maxIds <= 0)
    return 0;
  if (!std::isfinite(x) || !std::isfinite(z))
    return 0;
  const int cx = CellOf(x, m_invCellSize), cz = CellOf(z, m_invCellSize);

  uint16_t stackScratch[kStackScratchBytes / sizeof(uint16_t)];
  uint16_t* scratch = stackScratch;
  const size_t scratchBytes = sizeof(uint16_t) * size_t(maxIds);
  // The stack array holds 1000 ids; a maxIds of 999 uses it and 1000 already allocates.
  if (scratchBytes >= kStackScratchBytes)
  {
    scratch = static_cast<uint16_t*>(dtAlloc(scratchBytes, DT_ALLOC_TEMP));
    if (!scratch)
      return 0;
  }
  int n = gatherCell(cx, cz, ids, 0, maxIds, scratch);

  const float half = m_cellSize * 0.5f;
  if (n < maxIds && radius < half)
  {
    // The circle reaches at most the neighbours on the nearer sides.
    const float fx = x - float(cx) * m_cellSize, fz = z - float(cz) * m_cellSize;
    // With a radius below half a cell, the circle can't cross both opposite edges. For cell size 4
    // and radius 1, an offset of 2 needs no neighbour, 0.5 needs the lower one and 3.5 the upper.
    const int sx = (radius < fx && fx < m_cellSize - radius) ? 0 : (fx < half ? -1 : 1);
    const int sz = (radius < fz && fz < m_cellSize - radius) ? 0 : (fz < half ? -1 : 1);
    if (sx != 0 && sz != 0)
    {
      // The neighbour across the nearer edge goes first, so its items take precedence when maxIds
      // runs short.
      if (std::fabs(fx - half) > std::fabs(fz - half))
      {
        n = gatherCell(cx + sx, cz, ids, n, maxIds, scratch);
        n = gatherCell(cx, cz + sz, ids, n, maxIds, scratch);
      }
      else
      {
        n = gatherCell(cx, cz + sz, ids, n, maxIds, scratch);
        n = gatherCell(cx + sx, cz, ids, n, maxIds, scratch);
      }
      n = gatherCell(cx + sx, cz + sz, ids, n, maxIds, scratch);
    }
    else if (sx != 0 || sz != 0)
      n = gatherCell(cx + sx, cz + sz, ids, n, maxIds, scratch);
  }
  else if (n < maxIds && std::isfinite(radius))
  {
    // Wide circles: every occupied cell under the circle's square, or, when
    // that square holds more cells than the pool holds entries (a huge radius
    // or tiny cells), every entry once, so the work never outgrows the grid.
    const int minx = dtMax(CellOf(x - radius, m_invCellSize), m_bounds[0]);
    const int maxx = dtMin(CellOf(x + radius, m_invCellSize), m_bounds[2]);
    const int miny = dtMax(CellOf(z - radius, m_invCellSize), m_bounds[1]);
    const int maxy = dtMin(CellOf(z + radius, m_invCellSize), m_bounds[3]);
    // Each side first: a range of 2^32 cells squared would not fit 64 bits.
    const int64_t width = int64_t(maxx) - minx + 1, height = int64_t(maxy) - miny + 1;
    // With 50 entries, a 5 by 5 square is read cell by cell, while 10 by 10 walks the pool.
    // Testing each side first keeps the product within 64 bits.
    const bool wide = width > 0 && height > 0
                      && (width > m_poolHead || height > m_poolHead || width * height > m_poolHead);
    if (wide)
      n = gatherRange(minx, miny, maxx, maxy, cx, cz, ids, n, maxIds);
    else
      for (int y = miny; y <= maxy && n < maxIds; ++y)
        for (int xx = minx; xx <= maxx && n < maxIds; ++xx)
          if (xx != cx || y != cz)
            n = gatherCell(xx, y, ids, n, maxIds, scratch);
  }

  if (scratch != stackScratch)
    dtFree(scratch, DT_ALLOC_TEMP);
  return n;
}

dtProximityGrid* dtAllocProximityGrid()
{
  void* mem = dtAlloc(sizeof(dtProximityGrid), DT_ALLOC_PERM);
  return mem ? new (mem) dtProximityGrid : nullptr;
}

void dtFreeProximityGrid(dtProximityGrid* ptr)
{
  if (!ptr)
    return;
  // The object was built by placement new in dtAlloc memory, so it is destroyed by hand and the
  // memory handed to dtFree.
  ptr->~dtProximityGrid();
  dtFree(ptr, DT_ALLOC_PERM);
}

} // namespace BrimoDetour
