/*
 * Follows the runtime state of off-mesh links through the mesh's setters and getters, along with
 * the change counter that some of them advance. The main test is a sequence, not a set of separate
 * cases: each step starts from the state the previous one left, so rows cannot be moved or removed
 * without adjusting those after them. The last test covers a tile whose connection records do not
 * match its polygons.
 */
#include <gtest/gtest.h>

#include <functional>
#include "Tests/External/Recast/Detour/DetourTestMesh.h"
#include "Tests/Support/NavTileFixtures.h"

using namespace DetourTest;

namespace
{
// Adding 1 to the largest value would wrap to 0, so the result there is 1.
TEST(DetourOffMeshState, ChangeCounterSkipsZero)
{
  EXPECT_EQ(dtNextChangeCounter(1), 2u);
  EXPECT_EQ(dtNextChangeCounter(0xFFFFFFFE), 0xFFFFFFFFu);
  EXPECT_EQ(dtNextChangeCounter(0xFFFFFFFF), 1u);
}

// Steps run in order on one mesh; each gives a status, the state word after
// it and the change counter after it.
TEST(DetourOffMeshState, StateTable)
{
  const NavFixture fixture = NavOffMeshInsideTile();
  dtStatus status;
  MeshPtr mesh = LoadMesh(fixture.set.Build(), &status);
  ASSERT_EQ(status, DT_SUCCESS);
  const dtPolyRef con = fixture.set.Reference(1, 0, 2);
  const dtPolyRef priced = fixture.set.Reference(1, 0, 4);   // baked cost 2.5
  const dtPolyRef ground = fixture.set.Reference(1, 0, 0);
  // Points into the tile held by the mesh, so the checks after the loop see what the setters
  // really stored.
  const dtOffMeshConnection* records = mesh->getTileAt(0, 0, 0)->offMeshCons;
  dtNavMesh& m = *mesh;

  struct Step
  {
    const char* name;
    std::function<dtStatus()> run;
    dtStatus status;
    uint16_t state;
    uint32_t counter;
  };
  // Captured by reference. The successful read fills it, and it is compared after the loop.
  uint32_t value = 0;
  // In the state word 1 is activated, 2 occupied, 4 a user value set and 8 a cost override, so 12
  // is a user value plus a cost. The counter moves when activation or cost changes, but not for
  // occupancy or the user value. Repeating an activation or a cost fails, while repeating an
  // occupancy succeeds. Negative costs count as the same value, which is why -1 after -5 changes
  // nothing.
  const Step steps[] = {
    { "activate", [&] { return m.setOffMeshLinkActivated(con, true); }, DT_SUCCESS, 1, 2 },
    { "activate again", [&] { return m.setOffMeshLinkActivated(con, true); }, DT_FAILURE, 1, 2 },
    { "occupy", [&] { return m.setOffMeshLinkOccupied(con, true); }, DT_SUCCESS, 3, 2 },
    { "occupy again", [&] { return m.setOffMeshLinkOccupied(con, true); }, DT_SUCCESS, 3, 2 },
    { "deactivate", [&] { return m.setOffMeshLinkActivated(con, false); }, DT_SUCCESS, 2, 3 },
    { "free", [&] { return m.setOffMeshLinkOccupied(con, false); }, DT_SUCCESS, 0, 3 },
    { "user value never set", [&] { return m.getOffMeshLinkUserValue(con, &value); }, DT_FAILURE | DT_NO_USER_VALUE, 0, 3 },
    { "set user value", [&] { return m.setOffMeshLinkUserValue(con, 0xC0FFEE); }, DT_SUCCESS, 4, 3 },
    { "read user value", [&] { return m.getOffMeshLinkUserValue(con, &value); }, DT_SUCCESS, 4, 3 },
    { "cost 3", [&] { return m.setOffMeshLinkCostOverride(con, 3); }, DT_SUCCESS, 12, 4 },
    { "cost 3 again", [&] { return m.setOffMeshLinkCostOverride(con, 3); }, DT_FAILURE, 12, 4 },
    { "cost -5", [&] { return m.setOffMeshLinkCostOverride(con, -5); }, DT_SUCCESS, 4, 5 },
    { "cost -5 again", [&] { return m.setOffMeshLinkCostOverride(con, -5); }, DT_FAILURE, 4, 5 },
    { "cost -1 is the same", [&] { return m.setOffMeshLinkCostOverride(con, -1); }, DT_FAILURE, 4, 5 },
    { "ground polygon", [&] { return m.setOffMeshLinkActivated(ground, true); }, DT_FAILURE, 4, 5 },
    { "ground user value", [&] { return m.setOffMeshLinkUserValue(ground, 1); }, DT_FAILURE, 4, 5 },
    { "reference 0", [&] { return m.setOffMeshLinkOccupied(0, true); }, DT_FAILURE, 4, 5 },
    { "stale reference", [&] { return m.setOffMeshLinkCostOverride(fixture.set.Reference(2, 0, 2), 1); }, DT_FAILURE, 4, 5 },
    { "baked cost again", [&] { return m.setOffMeshLinkCostOverride(priced, 2.5f); }, DT_FAILURE, 4, 5 },
  };
  for (const Step& step : steps)
  {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(step.run(), step.status);
    // No step expects this value, so a getter that did not write would show.
    uint16_t state = 0xFFFF;
    // The state read is that of con even for steps aimed at another polygon, which shows that
    // those steps leave con alone.
    ASSERT_EQ(m.getOffMeshLinkState(con, &state), DT_SUCCESS);
    EXPECT_EQ(state, step.state);
    EXPECT_EQ(m.getChangeCounter(), step.counter);
  }
  EXPECT_EQ(value, 0xC0FFEEu);
  EXPECT_EQ(records[0].userValue, 0xC0FFEEu);
  // The -5 passed in is stored as -1.
  EXPECT_EQ(records[0].cost, -1.0f);
  uint16_t type = 0;
  ASSERT_EQ(m.getOffMeshLinkType(con, &type), DT_SUCCESS);
  EXPECT_EQ(type, 7);
  EXPECT_EQ(m.getOffMeshLinkType(ground, &type), DT_FAILURE);
}

TEST(DetourOffMeshState, ConnectionRecordMustMatchTheFirstOffMeshPolygon)
{
  // With the first off-mesh polygon index moved to 3 the record would sit
  // past the polygons (and the crowd's set-up once wrote a link's state
  // there): the tile is refused, so no state of it can be reached.
  NavFixture fixture = NavOffMeshInsideTile();
  std::vector<uint8_t> bytes = fixture.set.Build();
  // The offset skips the set header and the head of the first record, then goes 56 bytes into the
  // tile block. The connections begin at polygon 2, so 3 no longer agrees with them.
  Poke<int32_t>(bytes, NavMeshSetBuilder::kHeaderSize + NavMeshSetBuilder::kRecordHeadSize + 56, 3);
  dtStatus status;
  MeshPtr mesh = LoadMesh(bytes, &status);
  EXPECT_EQ(status, DT_FAILURE | DT_INVALID_PARAM);
  const dtPolyRef con = fixture.set.Reference(1, 0, 2);
  // The reference would be good had the tile loaded. Without it the setters must fail and write
  // nowhere.
  EXPECT_EQ(mesh->setOffMeshLinkActivated(con, true), DT_FAILURE);
  EXPECT_EQ(mesh->resetOffMeshLinkState(con), DT_FAILURE);
}
}
