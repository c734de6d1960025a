#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include "External/Recast/DetourCrowd/DetourProximityGrid.h"

using namespace BrimoDetour;

namespace
{
std::vector<uint16_t> Query(const dtProximityGrid& grid, float x, float z, float radius, int maxIds = 32)
{
  std::vector<uint16_t> ids(size_t(maxIds), 0xEEEE);
  ids.resize(size_t(grid.queryItems(x, z, radius, ids.data(), maxIds)));
  return ids;
}

// One point item at the centre of each cell of a 5 x 5 block around the
// origin (cell size 2), id = 10 * (x + 2) + (y + 2).
void FillBlock(dtProximityGrid& grid)
{
  for (int y = -2; y <= 2; ++y)
    for (int x = -2; x <= 2; ++x)
    {
      const float cx = float(x) * 2 + 1, cz = float(y) * 2 + 1;
      grid.addItem(uint16_t(10 * (x + 2) + (y + 2)), cx, cz, cx, cz);
    }
}
constexpr uint16_t Id(int x, int y) { return uint16_t(10 * (x + 2) + (y + 2)); }
} // namespace

TEST(DetourProximityGrid, QueryTable)
{
  dtProximityGrid grid;
  ASSERT_TRUE(grid.init(256, 2.0f));
  FillBlock(grid);
  struct Case
  {
    const char* name;
    float x, z, radius;
    std::vector<uint16_t> ids;   // in order
  };
  const Case cases[] = {
    { "inside one cell", 1.0f, 1.0f, 0.5f, { Id(0, 0) } },
    { "near the +x side", 1.8f, 1.0f, 0.5f, { Id(0, 0), Id(1, 0) } },
    { "near the -z side", 1.0f, 0.2f, 0.5f, { Id(0, 0), Id(0, -1) } },
    // Farther from the centre along x than along z: the x-side cell first.
    { "near a corner, x first", 0.1f, 1.7f, 0.5f, { Id(0, 0), Id(-1, 0), Id(0, 1), Id(-1, 1) } },
    { "near a corner, z first", 1.6f, 1.9f, 0.5f, { Id(0, 0), Id(0, 1), Id(1, 0), Id(1, 1) } },
    { "negative cell", -3.0f, -3.0f, 0.5f, { Id(-2, -2) } },
  };
  for (const Case& c : cases)
    EXPECT_EQ(Query(grid, c.x, c.z, c.radius), c.ids) << c.name;

  // A radius of two cells reaches an agent two cells away, which the
  // neighbour lookup alone misses.
  const std::vector<uint16_t> wide = Query(grid, 1.0f, 1.0f, 4.0f, 64);
  EXPECT_EQ(wide.size(), 25u);
  EXPECT_EQ(wide.front(), Id(0, 0));
  EXPECT_NE(std::find(wide.begin(), wide.end(), Id(2, 0)), wide.end());
  EXPECT_NE(std::find(wide.begin(), wide.end(), Id(-2, -2)), wide.end());
  // A full result stops the search.
  EXPECT_EQ(Query(grid, 1.0f, 1.0f, 4.0f, 3).size(), 3u);
}

TEST(DetourProximityGrid, ItemSpanningCellsIsReturnedOnce)
{
  dtProximityGrid grid;
  ASSERT_TRUE(grid.init(64, 1.0f));
  grid.addItem(7, -0.5f, -0.5f, 0.5f, 0.5f);   // four cells
  grid.addItem(8, 0.2f, 0.2f, 0.3f, 0.3f);
  EXPECT_EQ(Query(grid, 0.05f, 0.05f, 0.2f), (std::vector<uint16_t> { 8, 7 }));
  EXPECT_EQ(Query(grid, 0.5f, 0.5f, 3.0f), (std::vector<uint16_t> { 8, 7 }));
  EXPECT_EQ(grid.getBounds()[0], -1);
  EXPECT_EQ(grid.getBounds()[2], 0);
  grid.clear();
  EXPECT_TRUE(Query(grid, 0.05f, 0.05f, 3.0f).empty());
}

TEST(DetourProximityGrid, PoolLimitsAndBadInput)
{
  dtProximityGrid grid;
  EXPECT_FALSE(grid.init(0, 1.0f));
  EXPECT_FALSE(grid.init(70000, 1.0f));
  EXPECT_FALSE(grid.init(8, 0.0f));
  EXPECT_TRUE(Query(grid, 0, 0, 1).empty());
  ASSERT_TRUE(grid.init(3, 1.0f));
  grid.addItem(1, 0.5f, 0.5f, 3.5f, 0.5f);   // four cells, room for three
  EXPECT_EQ(Query(grid, 3.5f, 0.5f, 0.1f).size(), 0u);
  EXPECT_EQ(Query(grid, 2.5f, 0.5f, 0.1f).size(), 1u);
  EXPECT_TRUE(Query(grid, NAN, 0, 1).empty());
  EXPECT_EQ(Query(grid, 1.5f, 0.5f, INFINITY).size(), 1u);
  // A result list above the stack scratch comes from the heap.
  EXPECT_EQ(Query(grid, 0.5f, 0.5f, 5.0f, 2000).size(), 1u);
}

// A circle over far more cells than the grid holds entries (a script's huge
// radius, or the tiny cells of a mesh with a tiny agent radius) walks the
// entries instead: the same neighbours, for work bounded by the grid's size.
TEST(DetourProximityGrid, WideQueryWorkIsBoundedByTheEntries)
{
  struct Case
  {
    const char* name;
    float cellSize, radius;
  };
  const Case cases[] = {
    { "huge radius", 0.55f, 4e4f },
    { "tiny cells", 1.1e-5f, 300.0f },
    { "radius past the 16-bit cells", 0.55f, 1e9f },
  };
  for (const Case& c : cases)
  {
    dtProximityGrid grid;
    ASSERT_TRUE(grid.init(64, c.cellSize)) << c.name;
    grid.addItem(1, 0.0f, 0.0f, 0.0f, 0.0f);
    grid.addItem(2, 100.0f, 100.0f, 100.0f, 100.0f);
    grid.addItem(3, -100.0f, 50.0f, -100.0f, 50.0f);
    std::vector<uint16_t> ids = Query(grid, 0.0f, 0.0f, c.radius);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint16_t> { 1, 2, 3 })) << c.name;
    // The centre cell, then each of the three entries once.
    EXPECT_LE(grid.getLastQueryWork(), 4) << c.name;
  }

  // An item reaching past every 32-bit cell on both sides: the range is
  // measured a side at a time, never as one product.
  {
    dtProximityGrid far;
    ASSERT_TRUE(far.init(8, 0.01f));
    far.addItem(5, -1e12f, -1e12f, 1e12f, 1e12f);
    EXPECT_EQ(Query(far, 3.0f, 3.0f, 1e12f), (std::vector<uint16_t> { 5 }));
    EXPECT_LE(far.getLastQueryWork(), 1 + 8);
  }

  // Within the pool's size the cells are still visited one by one.
  dtProximityGrid grid;
  ASSERT_TRUE(grid.init(256, 2.0f));
  FillBlock(grid);
  EXPECT_EQ(Query(grid, 1.0f, 1.0f, 4.0f, 64).size(), 25u);
  EXPECT_EQ(grid.getLastQueryWork(), 25);
}
