// A builder block, read through every reader, gives back the scene it was
// made from: tiles, cells, split leaves, portals and gates, objects, rows
// (plain and compressed, with candidates, view-cell bits and a grid) and the
// coarse graph.

#include <gtest/gtest.h>
#include <algorithm>
#include "Tests/External/Occlusion/OcclusionTestScenes.h"

namespace
{
// Returns indices in ascending door order, whichever side of the door the room is on. Callers rely
// on that order: the i-th door here is compared with the i-th portal of the room's cell, both in
// the tile and in the coarse graph.
std::vector<uint32_t> DoorsOf(const OcclusionScene& scene, uint32_t room)
{
  std::vector<uint32_t> doors;
  for (uint32_t d = 0; d < scene.doors.size(); ++d)
    if (scene.doors[d].roomLow == room || scene.doors[d].roomHigh == room)
      doors.push_back(d);
  return doors;
}

// Counts the rooms held by lower-numbered tiles, then adds the room's cell number within its own
// tile. With four rooms in tile 0, cell 2 of tile 1 is row 6. This holds because each cell has
// exactly one row, which the row and cell checks below confirm.
uint32_t GlobalRow(const OcclusionScene& scene, uint32_t room)
{
  uint32_t row = 0;
  for (uint32_t r = 0; r < scene.rooms.size(); ++r)
    row += scene.rooms[r].tile < scene.rooms[room].tile ? 1 : 0;
  return row + scene.CellOfRoom(room);
}

// Bits are packed 32 to a word, lowest first: bit 37 is bit 5 of word 1. There is no range check,
// so the bit must lie within the row that was read.
bool Bit(const std::vector<uint32_t>& words, uint32_t bit) { return (words[bit / 32] >> (bit % 32)) & 1; }

// Checks one portal as seen from the given room, so the expected target is the room on the other
// side of the door. A door between two rooms is therefore checked twice, with opposite sides and
// targets.
void ExpectPortal(const OcclusionScene& scene, uint32_t room, uint32_t doorIndex, const PortalRecord& portal, const OcclusionBox& tileBox)
{
  const OcclusionSceneDoor& door = scene.doors[doorIndex];
  const uint32_t target = door.roomLow == room ? door.roomHigh : door.roomLow;
  const uint32_t targetTile = scene.rooms[target].tile;
  EXPECT_EQ(scene.CellOfRoom(target), portal.GetTargetCell());
  EXPECT_EQ(targetTile != scene.rooms[room].tile, portal.IsCrossTile());
  // The target tile and its tag are compared only when the door leads into another tile.
  if (portal.IsCrossTile())
  {
    EXPECT_EQ(targetTile, portal.GetTargetTile());
    EXPECT_TRUE(portal.MatchesTag(scene.tiles[targetTile].tag));
  }
  EXPECT_EQ(uint32_t(door.axis), portal.GetAxis());
  EXPECT_EQ(door.roomLow == room ? 1u : 0u, portal.GetSide());
  const float extent = tileBox.max[door.axis] - tileBox.min[door.axis];
  // The plane is stored in 65535 steps across the tile's extent, so an error of one step is
  // allowed: about 0.00006 for a tile 4 units long.
  EXPECT_NEAR(door.plane, DequantizeOcclusionCoordinate(portal.GetPlanePosition(), tileBox.min[door.axis], tileBox.max[door.axis]), extent / 65535.0f);
  EXPECT_EQ(door.gate, portal.IsGate());
  if (door.gate)
  {
    // A gate is numbered by its place among the gate doors, not among all doors: if doors 2 and 5
    // are the gates, door 5 has gate index 1.
    const std::vector<uint32_t> gates = scene.GateDoors();
    EXPECT_EQ(uint32_t(std::find(gates.begin(), gates.end(), doorIndex) - gates.begin()), portal.GetGateIndex());
    // A gate portal is compared by its gate index instead of a rectangle, so the rectangle checks
    // below must not run for it.
    return;
  }
  for (int i = 0; i < 2; ++i)
  {
    // The rectangle's two axes follow the door's axis cyclically: y then z for a door across x, x
    // then y for one across z.
    const int a = (door.axis + 1 + i) % 3;
    EXPECT_NEAR(door.rectMin[i], DequantizeOcclusionCoordinate(portal.GetRectFirst(i), tileBox.min[a], tileBox.max[a]), 1e-4f);
    EXPECT_NEAR(door.rectMax[i], DequantizeOcclusionCoordinate(portal.GetRectSecond(i), tileBox.min[a], tileBox.max[a]), 1e-4f);
  }
}

// Builds and loads the scene, then compares the whole-block tables first, the tiles next and each
// room last, since the room checks use the tiles and the index block. A failed ASSERT leaves only
// this function; the calling test carries on.
void ExpectSceneReadsBack(const OcclusionScene& scene)
{
  const OcclusionDataPtr data = Load(BuildOcclusionData(scene));
  ASSERT_NE(nullptr, data);
  const OcclusionIndexBlock* index = data->GetIndexBlock();
  ASSERT_NE(nullptr, index);
  const uint32_t objectCount = uint32_t(scene.objects.size());
  const std::vector<uint32_t> gates = scene.GateDoors();
  EXPECT_EQ(objectCount, data->GetStaticObjectCount());
  EXPECT_EQ(uint32_t(gates.size()), data->GetGateCount());
  // One bit for each gate, rounded up to whole 32-bit words and given in bytes: no gates take 0,
  // one takes 4 and 33 take 8.
  EXPECT_EQ((gates.size() + 31) / 32 * 4, data->GetPortalStateSize());
  for (uint32_t o = 0; o < objectCount; ++o)
  {
    EXPECT_EQ(scene.objects[o].sceneIndex, data->GetObjectSceneIndex(o));
    float lo[4], hi[4];
    ASSERT_TRUE(index->GetObjectBounds(o, lo, hi));
    EXPECT_EQ(scene.objects[o].box.min, Vector3f(lo));
    EXPECT_EQ(scene.objects[o].box.max, Vector3f(hi));
    EXPECT_EQ(1.0f, lo[3]);
  }
  // The first index past the end must give the no-entry value.
  EXPECT_EQ(kOcclusionNoEntry, data->GetObjectSceneIndex(objectCount));
  for (uint32_t g = 0; g < gates.size(); ++g)
    EXPECT_EQ(scene.doors[gates[g]].scenePortal, data->GetPortalSceneIndex(g));
  // Objects with a negative room belong to no cell, and the block must list them in ascending
  // object order.
  std::vector<uint32_t> loose;
  for (uint32_t o = 0; o < objectCount; ++o)
    if (scene.objects[o].room < 0)
      loose.push_back(o);
  ASSERT_EQ(loose.size(), index->GetLooseObjectCount());
  for (uint32_t i = 0; i < loose.size(); ++i)
    EXPECT_EQ(loose[i], index->GetLooseObject(i));

  const OcclusionSceneBox bounds = scene.Bounds();
  EXPECT_EQ(bounds.min, index->GetBounds().min);
  EXPECT_EQ(bounds.max, index->GetBounds().max);
  ASSERT_EQ(uint32_t(scene.tiles.size()), data->GetTileCount());
  // Every room becomes one cell with one row, so both totals equal the room count.
  EXPECT_EQ(uint32_t(scene.rooms.size()), index->GetTotalRowCount());
  EXPECT_EQ(uint32_t(scene.rooms.size()), index->GetTotalCellCount());
  for (uint32_t t = 0; t < scene.tiles.size(); ++t)
  {
    const OcclusionSceneTile& sceneTile = scene.tiles[t];
    // The tile's centre is used because it lies off the tile's borders, where the choice of leaf
    // would depend on how ties are broken.
    const int32_t topLeaf = index->GetTopTree().FindLeaf(bounds.min, bounds.max, sceneTile.box.Center(), nullptr);
    ASSERT_GE(topLeaf, 0);
    EXPECT_EQ(t, index->GetLeafTile(uint32_t(topLeaf)));
    const OcclusionTile* tile = data->GetTile(t);
    ASSERT_NE(nullptr, tile);
    EXPECT_EQ(t, tile->GetTileId());
    EXPECT_EQ(sceneTile.tag, tile->GetTag());
    EXPECT_EQ(sceneTile.compressed, tile->IsCompressed());
    EXPECT_EQ(sceneTile.explicitSplits, tile->HasExplicitSplits());
    EXPECT_EQ(sceneTile.box.min, tile->GetBounds().min);
  }

  for (uint32_t room = 0; room < scene.rooms.size(); ++room)
  {
    SCOPED_TRACE(testing::Message() << "room " << room);
    const OcclusionSceneRoom& sceneRoom = scene.rooms[room];
    const OcclusionTile* tile = data->GetTile(sceneRoom.tile);
    const uint32_t cell = scene.CellOfRoom(room);
    // Points near each wall along x as well as the centre: split leaves hold
    // two rooms, so points on either side of a wall must resolve apart.
    for (float dx : {0.05f, 0.5f, 0.95f})
    {
      // The offsets assume rooms one unit wide along x: a room starting at 3 is probed at 3.05,
      // 3.5 and 3.95.
      const Vector3f p(sceneRoom.box.min.x + dx, 0.5f, 0.5f);
      EXPECT_EQ(cell, tile->LocateCell(p)) << "at x " << p.x;
      // A leaf's row is that of its entry's cell (the lower room of a split leaf).
      const uint32_t leaf = uint32_t(tile->LocateLeaf(p));
      EXPECT_EQ(tile->GetLeafCellEntry(leaf).cell, tile->GetLeafRow(leaf));
    }
    EXPECT_EQ(cell, tile->GetRowOfCell(cell));
    EXPECT_EQ(cell, tile->GetRowFirstCell(cell));
    OcclusionBox box;
    ASSERT_TRUE(tile->GetCellBox(cell, box));
    EXPECT_NEAR(sceneRoom.box.min.x, box.min.x, 1e-3f);
    EXPECT_NEAR(sceneRoom.box.max.x, box.max.x, 1e-3f);

    const CellRecord* record = tile->GetCell(cell);
    ASSERT_NE(nullptr, record);
    std::vector<uint32_t> objects;
    for (uint32_t i = 0; i < record->GetObjectCount(); ++i)
      objects.push_back(tile->GetCellObject(record->GetFirstObject() + i));
    std::vector<uint32_t> expectedObjects;
    for (uint32_t o = 0; o < objectCount; ++o)
      if (scene.objects[o].room == int32_t(room))
        expectedObjects.push_back(o);
    EXPECT_EQ(expectedObjects, objects);

    const std::vector<uint32_t> doors = DoorsOf(scene, room);
    // Cells of a tile with explicit splits carry no portals of their own; the doors of such rooms
    // are checked through the coarse graph below.
    if (tile->HasExplicitSplits())
    {
      EXPECT_EQ(0u, record->GetPortalCount());
    }
    else
    {
      ASSERT_EQ(doors.size(), record->GetPortalCount());
      for (uint32_t i = 0; i < doors.size(); ++i)
        ExpectPortal(scene, room, doors[i], *tile->GetPortal(record->GetFirstPortal() + i), tile->GetBounds());
    }
    // Coarse cells are indexed by global row, not by the cell number within a tile.
    const CellRecord* coarse = index->GetCoarseCell(GlobalRow(scene, room));
    ASSERT_NE(nullptr, coarse);
    EXPECT_EQ(doors.size(), coarse->GetPortalCount());
    EXPECT_EQ(expectedObjects.size(), coarse->GetObjectCount());
    for (uint32_t i = 0; i < doors.size(); ++i)
    {
      const OcclusionSceneDoor& door = scene.doors[doors[i]];
      const uint32_t target = door.roomLow == room ? door.roomHigh : door.roomLow;
      const PortalRecord* portal = index->GetCoarsePortal(coarse->GetFirstPortal() + i);
      // Unlike the tile's own portals, a coarse portal is expected to name its target tile even
      // when the door stays inside one tile.
      EXPECT_EQ(scene.rooms[target].tile, portal->GetTargetTile());
      EXPECT_EQ(scene.CellOfRoom(target), portal->GetTargetCell());
    }

    // The row: every object and row reachable through doorways and gates, every voxel.
    std::vector<uint32_t> row(tile->GetRowWordCount());
    ASSERT_TRUE(tile->ReadRow(cell, row.data()));
    const OcclusionRowLayout layout = tile->GetRowLayout(objectCount, index->GetTotalRowCount());
    EXPECT_EQ(tile->GetRowBits(), layout.end);
    const std::vector<bool> reached = scene.ReachableRooms(room);
    // Loose objects must have a clear bit in every row. Testing the room number first also keeps
    // -1 from being used as an index.
    for (uint32_t o = 0; o < objectCount; ++o)
      EXPECT_EQ(scene.objects[o].room >= 0 && reached[size_t(scene.objects[o].room)], Bit(row, layout.objectStart + o)) << "object " << o;
    EXPECT_EQ(scene.tiles[sceneRoom.tile].viewCellRows ? scene.rooms.size() : 0u, layout.viewCellBits);
    // When the tile stores no view-cell bits the count is 0 and the loop is skipped. Otherwise the
    // bits are ordered by global row, so each room number is converted first.
    for (uint32_t r = 0; r < layout.viewCellBits; ++r)
      EXPECT_EQ(bool(reached[r]), Bit(row, layout.viewCellStart + GlobalRow(scene, r))) << "row of room " << r;
    for (uint32_t v = 0; v < layout.gridBits; ++v)
      EXPECT_TRUE(Bit(row, layout.gridStart + v));
  }
}
} // namespace

TEST(OcclusionRoundTrip, ThreeTilesWithCompressedRowsGatesAndSplitLeavesReadBack)
{
  const OcclusionScene scene = MakeThreeTileScene();
  ExpectSceneReadsBack(scene);
  const OcclusionDataPtr data = Load(BuildOcclusionData(scene));
  OcclusionGrid grid;
  ASSERT_TRUE(data->GetTile(1)->GetGrid(grid));
  EXPECT_EQ(4u, grid.counts[0]);
  EXPECT_EQ(2u, grid.counts[1]);
  EXPECT_EQ(3u, grid.counts[2]);
  // One bit for each voxel: 4 x 2 x 3 = 24.
  EXPECT_EQ(24u, data->GetTile(1)->GetRowLayout(data->GetStaticObjectCount(), 32).gridBits);
  // The compressed tile's leaves are two rooms wide: each is a split leaf.
  EXPECT_TRUE(data->GetTile(1)->GetLeafCellEntry(0).splitLeaf);
  // Every leaf before this one is split too, so the split-leaf number equals the leaf number.
  EXPECT_EQ(3u, data->GetTile(1)->GetSplitLeafNumber(3));
}

TEST(OcclusionRoundTrip, LeafToTileTableAndBitPackedSplitLeavesReadBack)
{
  const OcclusionScene scene = MakeLeafToTileScene();
  ExpectSceneReadsBack(scene);
  const OcclusionDataPtr data = Load(BuildOcclusionData(scene));
  const OcclusionIndexBlock* index = data->GetIndexBlock();
  EXPECT_EQ(3u, index->GetTopLeafCount());
  // Leaf and tile numbers differ here, so returning the leaf number itself would fail. Leaf 3 is
  // the first past the end.
  EXPECT_EQ(0u, index->GetLeafTile(1));
  EXPECT_EQ(1u, index->GetLeafTile(2));
  EXPECT_EQ(kOcclusionNoEntry, index->GetLeafTile(3));
}

TEST(OcclusionRoundTrip, RowGroupsOfEverySizeDecodeWithAndWithoutCandidates)
{
  // Groups of 1, 2 and 8 rows divide the eight rooms' rows into eight groups, four groups and a
  // single one.
  for (uint32_t groupLog2 : {0u, 1u, 3u})
  {
    for (bool candidates : {false, true})
    {
      for (uint32_t unit : {1u, 8u})
      {
        SCOPED_TRACE(testing::Message() << "group 2^" << groupLog2 << " candidates " << candidates << " unit " << unit);
        // The scene is made afresh in each round because the steps below remove a door and add
        // objects.
        OcclusionScene scene = MakeRoomsInARow(8, 1, true);
        // Doorways only within each half, so rows differ between halves.
        scene.doors.erase(scene.doors.begin() + 3);
        // Seventy more objects make the object bits span at least three 32-bit words. Rooms 0 to 5
        // get nine each and rooms 6 and 7 get eight. All share one box, since the room number
        // alone decides which cell an object belongs to.
        for (uint32_t extra = 0; extra < 70; ++extra)
          scene.objects.push_back({{Vector3f(0.1f, 0.1f, 0.1f), Vector3f(0.2f, 0.2f, 0.2f)}, int32_t(extra % 8), extra});
        scene.tiles[0].compressed = true;
        scene.tiles[0].groupLog2 = groupLog2;
        scene.tiles[0].candidates = candidates;
        scene.tiles[0].runUnit = unit;
        ExpectSceneReadsBack(scene);
      }
    }
  }
}
