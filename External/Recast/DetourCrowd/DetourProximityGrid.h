#pragma once
// dtProximityGrid is a hashed grid of agent indexes over the x-z plane,
// rebuilt every crowd update, through which agents find their neighbours.
// An item spanning several cells sits in each of them and is returned once.
// Queries whose radius reaches past the neighbouring cells visit every cell
// the circle's square overlaps, so fast agents with wide query radii still
// find their neighbours; when that square holds more cells than the grid
// holds entries, the entries are walked instead, so one query never costs
// more than the grid's contents (radii and positions come from scripts).

#include <cstdint>

namespace BrimoDetour
{

class dtProximityGrid
{
public:
  dtProximityGrid() = default;
  ~dtProximityGrid();
  dtProximityGrid(const dtProximityGrid&) = delete;
  dtProximityGrid& operator=(const dtProximityGrid&) = delete;

  // poolSize 1..65535 entries (one per item and cell); cellSize above 0.
  bool init(int poolSize, float cellSize);
  void clear();
  // Items are added to the cells their bounds overlap while the pool has room.
  void addItem(uint16_t id, float minx, float miny, float maxx, float maxy);
  int queryItems(float x, float z, float radius, uint16_t* ids, int maxIds) const;

  float getCellSize() const { return m_cellSize; }
  const int* getBounds() const { return m_bounds; }
  // Cells plus entries the last query looked at, for bounding its work.
  int getLastQueryWork() const { return m_queryWork; }

private:
  struct Item
  {
    uint16_t id;
    int16_t x, y;
    uint16_t next;
  };
  // Appends to ids[0..n) the cell's items not yet there, up to maxIds;
  // returns the new count.
  int gatherCell(int cx, int cy, uint16_t* ids, int n, int maxIds, uint16_t* scratch) const;
  // The same for every entry inside the cell range but the centre cell's,
  // walking the pool once.
  int gatherRange(int minx, int miny, int maxx, int maxy, int cx, int cy, uint16_t* ids, int n, int maxIds) const;
  void release();

  float m_cellSize = 0;
  float m_invCellSize = 0;
  Item* m_pool = nullptr;
  int m_poolHead = 0;
  int m_poolSize = 0;
  uint16_t* m_buckets = nullptr;
  int m_bucketsSize = 0;
  int m_bounds[4] = { 0, 0, 0, 0 };
  mutable int m_queryWork = 0;
};

dtProximityGrid* dtAllocProximityGrid();
void dtFreeProximityGrid(dtProximityGrid* ptr);

} // namespace BrimoDetour
