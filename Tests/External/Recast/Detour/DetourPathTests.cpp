/*
 * Runs path searches over small meshes and turns the resulting polygon corridors into corner
 * points. FindPath drives a query through initialise, update and finalise, which must come in that
 * order because the search state lives in the query between calls. Straight takes a corridor,
 * found or written by hand, and gathers the parallel output arrays into one value. The tests
 * compare statuses, corridors, corner flags and positions, including full buffers, broken
 * corridors and off-mesh links.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>
#include "Tests/External/Recast/Detour/DetourTestMesh.h"
#include "Tests/Support/NavTileFixtures.h"

using namespace DetourTest;

namespace
{
// Holds the status of the stage that ended the run, with an empty path if initialising failed.
struct Found
{
  dtStatus status;
  std::vector<dtPolyRef> path;
};

// One initialise, one update of many iterations, one finalise.
Found FindPath(dtNavMeshQuery& q, dtPolyRef start, dtPolyRef end, const float* a, const float* b,
               const dtQueryFilter& filter, int maxPath = 64)
{
  Found out { q.initSlicedFindPath(start, end, a, b, &filter), {} };
  // A started search reports in progress, which is not a failure, so this leaves early just when
  // there is nothing to update.
  if (dtStatusFailed(out.status))
    return out;
  // The iteration limit is far above what these meshes need. The status is not kept because
  // finalising reports the outcome.
  q.updateSlicedFindPath(65535, nullptr);
  // At least one element keeps the pointer usable when maxPath is 0, while the real maxPath still
  // goes to the query to be judged.
  std::vector<dtPolyRef> path(size_t(maxPath > 0 ? maxPath : 1));
  int count = -1;
  out.status = q.finalizeSlicedFindPath(path.data(), &count, maxPath);
  // A count left at -1 by a refused call becomes an empty path.
  path.resize(size_t(count > 0 ? count : 0));
  out.path = path;
  return out;
}

// The three vectors run in parallel: entry i of each describes the same corner.
struct Corners
{
  dtStatus status;
  std::vector<std::array<float, 3>> points;
  std::vector<uint8_t> flags;
  std::vector<dtPolyRef> refs;
};

Corners Straight(const dtNavMeshQuery& q, const float* a, const float* b, const std::vector<dtPolyRef>& path,
                 int maxPoints = 16)
{
  // One spare entry in each buffer means that a capacity of 0 still passes real pointers, so a
  // refusal comes from the capacity itself.
  std::vector<float> pts(size_t(maxPoints) * 3 + 3);
  std::vector<uint8_t> flags(size_t(maxPoints) + 1);
  std::vector<dtPolyRef> refs(size_t(maxPoints) + 1);
  int count = -1;
  Corners out;
  out.status = q.findStraightPath(a, b, path.data(), int(path.size()), pts.data(), flags.data(), refs.data(), &count,
                                  maxPoints);
  // If the query never wrote the count it is still -1, and the result stays empty.
  for (int i = 0; i < count; ++i)
  {
    out.points.push_back({ pts[size_t(i) * 3], pts[size_t(i) * 3 + 1], pts[size_t(i) * 3 + 2] });
    out.flags.push_back(flags[size_t(i)]);
    out.refs.push_back(refs[size_t(i)]);
  }
  return out;
}

TEST(DetourPath, SlicedSearchTable)
{
  const NavFixture f = NavAreaStrip();   // three strips: flags 1, 2, 4
  MeshAndQuery m = LoadWithQuery(f.set.Build());
  ASSERT_TRUE(m.query);
  const dtPolyRef p0 = f.set.Reference(1, 0, 0), p1 = f.set.Reference(1, 0, 1), p2 = f.set.Reference(1, 0, 2);
  const float a[3] = { 1, 0, 5 }, b[3] = { 9, 0, 5 };
  dtQueryFilter all;
  dtQueryFilter noMiddle;
  // Flag 2 belongs to the middle strip. Excluding it cuts p0 off from p2.
  noMiddle.setExcludeFlags(2);

  struct Case
  {
    const char* name;
    dtPolyRef start, end;
    const dtQueryFilter* filter;
    int maxPath;
    dtStatus status;
    std::vector<dtPolyRef> path;
  };
  // The buffer detail is set as soon as the path fills the buffer, so 3 entries for a path of 3
  // report it although nothing is lost. With 2 entries the path keeps its start and drops its end.
  // An unreachable goal is still a success, marked partial, and ends at the polygon the search got
  // nearest with.
  const Case cases[] = {
    { "across all three", p0, p2, &all, 64, DT_SUCCESS, { p0, p1, p2 } },
    { "start equal to end", p1, p1, &all, 64, DT_SUCCESS, { p1 } },
    { "unreachable goal: partial", p0, p2, &noMiddle, 64, DT_SUCCESS | DT_PARTIAL_RESULT, { p0 } },
    { "maxPath equal to the length", p0, p2, &all, 3, DT_SUCCESS | DT_BUFFER_TOO_SMALL, { p0, p1, p2 } },
    { "maxPath below the length", p0, p2, &all, 2, DT_SUCCESS | DT_BUFFER_TOO_SMALL, { p0, p1 } },
    { "maxPath 0", p0, p2, &all, 0, DT_FAILURE | DT_INVALID_PARAM, {} },
    { "start 0", 0, p2, &all, 64, DT_FAILURE | DT_INVALID_PARAM, {} },
    { "stale end", p0, f.set.Reference(2, 0, 2), &all, 64, DT_FAILURE | DT_INVALID_PARAM, {} },
    { "no filter", p0, p2, nullptr, 64, DT_FAILURE | DT_INVALID_PARAM, {} },
  };
  for (const Case& c : cases)
  {
    const dtQueryFilter& filter = c.filter != nullptr ? *c.filter : all;
    Found found;
    // FindPath takes the filter by reference, so the null case has to call the query directly.
    if (c.filter == nullptr)
      found = { m.query->initSlicedFindPath(c.start, c.end, a, b, nullptr), {} };
    else
      found = FindPath(*m.query, c.start, c.end, a, b, filter, c.maxPath);
    EXPECT_EQ(found.status, c.status) << c.name;
    EXPECT_EQ(found.path, c.path) << c.name;
  }

  // A failed search finalises to a plain failure and clears itself; so does
  // finalising when no search was started.
  dtPolyRef path[4];
  // Starts at 7 so that the 0 checked below must have been written by the query.
  int count = 7;
  EXPECT_EQ(m.query->finalizeSlicedFindPath(path, &count, 4), DT_FAILURE);
  EXPECT_EQ(m.query->finalizeSlicedFindPathPartial(path, 1, path, &count, 4), DT_FAILURE);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(m.query->initSlicedFindPath(0, p2, a, b, &all), DT_FAILURE | DT_INVALID_PARAM);
  // The refused initialise leaves the query in a failed state. Later calls give a plain failure
  // and do not repeat the invalid-parameter detail.
  EXPECT_EQ(m.query->updateSlicedFindPath(10, nullptr), DT_FAILURE);
  EXPECT_EQ(m.query->finalizeSlicedFindPath(path, &count, 4), DT_FAILURE);
  EXPECT_EQ(count, 0);
}

TEST(DetourPath, SlicesResumeAndPartialFinaliseUsesTheExistingCorridor)
{
  const NavFixture f = NavTwoByTwo();
  MeshAndQuery m = LoadWithQuery(f.set.Build());
  ASSERT_TRUE(m.query);
  dtQueryFilter filter;
  // The search goes from tile 0 to tile 3, diagonally across the grid, so it has to cross tile
  // borders.
  const dtPolyRef start = f.set.Reference(1, 0, 0), end = f.set.Reference(1, 3, 2);
  const float a[3] = { 1, 0, 5 }, b[3] = { 18, 0, 18 };

  ASSERT_EQ(m.query->initSlicedFindPath(start, end, a, b, &filter), DT_IN_PROGRESS);
  int done = -1, total = 0;
  dtStatus status = DT_IN_PROGRESS;
  // The limit of 100 slices ends the test if the search never finishes.
  for (int slice = 0; slice < 100 && dtStatusInProgress(status); ++slice)
  {
    status = m.query->updateSlicedFindPath(1, &done);
    // A slice of one iteration must do exactly one, including the slice that reaches the goal.
    EXPECT_EQ(done, 1);
    total += done;
  }
  EXPECT_EQ(status, DT_SUCCESS);
  EXPECT_GT(total, 2);
  EXPECT_EQ(m.query->updateSlicedFindPath(5, &done), DT_SUCCESS);   // finished: unchanged

  // The partial finalise walks back from the last reference of the old
  // corridor that the search reached.
  const dtPolyRef existing[] = { start, f.set.Reference(1, 1, 2), 0x7FFFFFFF };
  dtPolyRef path[16];
  int count = 0;
  // The last reference, 0x7FFFFFFF, was never reached, so the walk falls back to existing[1] and
  // the path must end there.
  ASSERT_EQ(m.query->finalizeSlicedFindPathPartial(existing, 3, path, &count, 16), DT_SUCCESS);
  ASSERT_GE(count, 2);
  EXPECT_EQ(path[0], start);
  EXPECT_EQ(path[count - 1], existing[1]);
  // An empty corridor is refused as an argument. The same call with one entry and no search, in
  // the table test, gives a plain failure instead.
  EXPECT_EQ(m.query->finalizeSlicedFindPathPartial(existing, 0, path, &count, 16), DT_FAILURE | DT_INVALID_PARAM);
}

TEST(DetourPath, SmallPoolSetsOutOfNodesAndStillFinishes)
{
  const NavFixture f = NavTwoByTwo();
  // Three nodes cannot cover a mesh of four tiles with at least three polygons each.
  MeshAndQuery m = LoadWithQuery(f.set.Build(), 3);
  ASSERT_TRUE(m.query);
  dtQueryFilter filter;
  const float a[3] = { 1, 0, 5 }, b[3] = { 18, 0, 18 };
  const Found found = FindPath(*m.query, f.set.Reference(1, 0, 0), f.set.Reference(1, 3, 2), a, b, filter);
  // Running out of nodes is a detail on a success, and the path to the best node reached is still
  // returned.
  EXPECT_TRUE(dtStatusSucceed(found.status));
  EXPECT_TRUE(dtStatusDetail(found.status, DT_OUT_OF_NODES));
  EXPECT_FALSE(found.path.empty());
}

// After the search every node with a parent was entered at a point of the
// portal from its parent, never in the outer 5 % of it, even from a start
// pressed into a corner.
TEST(DetourPath, EntryPointsKeepOffThePortalEnds)
{
  const NavFixture f = NavTwoByTwo();
  MeshAndQuery m = LoadWithQuery(f.set.Build());
  ASSERT_TRUE(m.query);
  dtQueryFilter filter;
  // Both ends lie within 0.02 of opposite corners of the mesh, which pulls entry points towards
  // the portal ends.
  const float a[3] = { 0.01f, 0, 0.02f }, b[3] = { 19.99f, 0, 19.98f };
  ASSERT_EQ(m.query->initSlicedFindPath(f.set.Reference(1, 0, 1), f.set.Reference(1, 3, 2), a, b, &filter),
            DT_IN_PROGRESS);
  ASSERT_EQ(m.query->updateSlicedFindPath(65535, nullptr), DT_SUCCESS);

  // The nodes are read after the update and without finalising, since it is the search's own
  // positions that matter here.
  const dtNodePool* pool = m.query->getNodePool();
  int checked = 0;
  for (int i = 1; i <= pool->getNodeCount(); ++i)
  {
    const dtNode* node = pool->getNodeAtIdx(uint32_t(i));
    const dtNode* parent = pool->getNodeAtIdx(node->pidx);
    // The start node has parent index 0, which yields no node, and was not entered through a
    // portal.
    if (parent == nullptr)
      continue;
    float l[3], r[3];
    ASSERT_EQ(m.query->getPortalPoints(parent->id, node->id, l, r, nullptr, nullptr), DT_SUCCESS);
    const float dx = r[0] - l[0], dz = r[2] - l[2];
    // Projects the entry point onto the portal, with 0 at its left end and 1 at its right. For a
    // portal from (10, 0) to (10, 10) and a point at z = 0.5, this is 0.5 * 10 / 100 = 0.05, the
    // lowest value allowed. The small margin below absorbs rounding.
    const float t = ((node->pos[0] - l[0]) * dx + (node->pos[2] - l[2]) * dz) / (dx * dx + dz * dz);
    EXPECT_GE(t, 0.05f - 1e-5f) << "node " << i;
    EXPECT_LE(t, 0.95f + 1e-5f) << "node " << i;
    ++checked;
  }
  // Without this the test would pass even if no node had a parent.
  EXPECT_GT(checked, 3);
}

TEST(DetourStraightPath, CornerTable)
{
  const NavFixture f = NavAreaStrip();
  MeshAndQuery m = LoadWithQuery(f.set.Build());
  ASSERT_TRUE(m.query);
  const dtPolyRef p0 = f.set.Reference(1, 0, 0), p1 = f.set.Reference(1, 0, 1), p2 = f.set.Reference(1, 0, 2);
  const float a[3] = { 1, 0, 1 }, b[3] = { 9, 0, 9 };

  // One polygon: the start and the end.
  Corners one = Straight(*m.query, a, a, { p0 });
  EXPECT_EQ(one.status, DT_SUCCESS);
  const float inside[3] = { 2, 0, 8 };
  one = Straight(*m.query, a, inside, { p0 });
  ASSERT_EQ(one.points.size(), 2u);
  EXPECT_EQ(one.flags, (std::vector<uint8_t> { DT_STRAIGHTPATH_START, DT_STRAIGHTPATH_END }));
  // The end point carries reference 0, as no polygon is entered there.
  EXPECT_EQ(one.refs, (std::vector<dtPolyRef> { p0, 0 }));
  EXPECT_EQ(one.points[1][2], 8);

  // A straight line through three polygons has no corner.
  Corners three = Straight(*m.query, a, b, { p0, p1, p2 });
  EXPECT_EQ(three.status, DT_SUCCESS);
  EXPECT_EQ(three.flags, (std::vector<uint8_t> { DT_STRAIGHTPATH_START, DT_STRAIGHTPATH_END }));

  // Capacity: one point is the start alone; two fill up with the end.
  EXPECT_EQ(Straight(*m.query, a, b, { p0, p1, p2 }, 1).status, DT_SUCCESS | DT_BUFFER_TOO_SMALL);
  // With room for one point the start is kept and the end is dropped.
  EXPECT_EQ(Straight(*m.query, a, b, { p0, p1, p2 }, 1).points.size(), 1u);
  EXPECT_EQ(Straight(*m.query, a, b, { p0, p1, p2 }, 2).status, DT_SUCCESS | DT_BUFFER_TOO_SMALL);

  // Errors.
  EXPECT_EQ(Straight(*m.query, a, b, { p0 }, 0).status, DT_FAILURE | DT_INVALID_PARAM);
  // A corridor that begins with reference 0 is refused outright, unlike one that breaks further
  // on.
  EXPECT_EQ(Straight(*m.query, a, b, { 0, p1 }).status, DT_FAILURE | DT_INVALID_PARAM);
  EXPECT_EQ(Straight(*m.query, a, b, {}).status, DT_FAILURE | DT_INVALID_PARAM);

  // A broken corridor ends on the boundary of its last good polygon.
  Corners broken = Straight(*m.query, a, b, { p0, p2 });
  // p0 and p2 share no edge, so the walk cannot leave p0. The end is moved onto the edge of p0 at
  // x = 3, its flag is 0 because it is not the goal, and its reference is p0 instead of the usual
  // 0.
  EXPECT_EQ(broken.status, DT_SUCCESS);
  ASSERT_EQ(broken.points.size(), 2u);
  EXPECT_EQ(broken.flags[1], 0);
  EXPECT_EQ(broken.refs[1], p0);
  EXPECT_FLOAT_EQ(broken.points[1][0], 3);
}

// The straight line from (9, 1) to (1, 9) passes through (5, 5), outside the L, so a bend is
// required.
TEST(DetourStraightPath, CornerAroundAWall)
{
  // An L of three quads: the way from the bottom-right to the top-left turns
  // at the inner corner (3, 3).
  const NavGrid grid {};
  NavTileBuilder tile(grid, 0, 0);
  tile.AddPolygon(NavQuad(0, 0, 3, 3));
  tile.AddPolygon(NavQuad(3, 0, 10, 3));
  tile.AddPolygon(NavQuad(0, 3, 3, 10));
  NavMeshSetBuilder set(grid, 4, 8);
  set.AddTile(tile);
  MeshAndQuery m = LoadWithQuery(set.Build());
  ASSERT_TRUE(m.query);
  dtQueryFilter filter;
  const float a[3] = { 9, 0, 1 }, b[3] = { 1, 0, 9 };
  const Found found = FindPath(*m.query, set.Reference(1, 0, 1), set.Reference(1, 0, 2), a, b, filter);
  ASSERT_EQ(found.status, DT_SUCCESS);
  // The two arms touch just at the corner point, so the path must go through the first quad.
  ASSERT_EQ(found.path.size(), 3u);
  const Corners c = Straight(*m.query, a, b, found.path);
  ASSERT_EQ(c.status, DT_SUCCESS);
  ASSERT_EQ(c.points.size(), 3u);
  EXPECT_EQ(c.flags, (std::vector<uint8_t> { DT_STRAIGHTPATH_START, 0, DT_STRAIGHTPATH_END }));
  // Both portals, x = 3 and z = 3, end at (3, 3), and the shortest way bends there.
  EXPECT_FLOAT_EQ(c.points[1][0], 3);
  EXPECT_FLOAT_EQ(c.points[1][2], 3);
}

TEST(DetourStraightPath, OffMeshEntryIsACornerWithFlag4)
{
  const NavFixture f = NavOffMeshInsideTile();
  MeshAndQuery m = LoadWithQuery(f.set.Build());
  ASSERT_TRUE(m.query);
  const dtPolyRef left = f.set.Reference(1, 0, 0), right = f.set.Reference(1, 0, 1), con = f.set.Reference(1, 0, 2);
  dtQueryFilter filter;
  const float a[3] = { 1, 0, 5 }, b[3] = { 9, 0, 5 };

  // Switched off, the gap cannot be crossed.
  Found found = FindPath(*m.query, left, right, a, b, filter);
  // The link is off by default, and the search gives the best it can reach on the left side.
  EXPECT_EQ(found.status, DT_SUCCESS | DT_PARTIAL_RESULT);

  // The same query sees the change at its next search; nothing has to be loaded again.
  ASSERT_EQ(m.mesh->setOffMeshLinkActivated(con, true), DT_SUCCESS);
  found = FindPath(*m.query, left, right, a, b, filter);
  ASSERT_EQ(found.status, DT_SUCCESS);
  ASSERT_EQ(found.path, (std::vector<dtPolyRef> { left, con, right }));

  const Corners c = Straight(*m.query, a, b, found.path);
  ASSERT_EQ(c.status, DT_SUCCESS);
  // The link adds two corners between start and end: its entry at x = 2 with the off-mesh flag,
  // and its exit at x = 8 with flag 0.
  ASSERT_EQ(c.points.size(), 4u);
  EXPECT_EQ(c.flags, (std::vector<uint8_t> { DT_STRAIGHTPATH_START, DT_STRAIGHTPATH_OFFMESH_CONNECTION, 0,
                                              DT_STRAIGHTPATH_END }));
  // A corner carries the polygon entered there, which tells the agent which link to take.
  EXPECT_EQ(c.refs[1], con);
  EXPECT_FLOAT_EQ(c.points[1][0], 2);
  EXPECT_FLOAT_EQ(c.points[2][0], 8);

  // Standing exactly on the connection's start: the start point is the
  // connection's corner (an agent there must still be told to take the link).
  const float onStart[3] = { 2, 0, 5 };
  const Corners s = Straight(*m.query, onStart, b, found.path);
  ASSERT_EQ(s.status, DT_SUCCESS);
  // One point fewer than before: start and link entry coincide, and the merged point keeps the
  // off-mesh flag in place of the start flag.
  ASSERT_EQ(s.points.size(), 3u);
  EXPECT_EQ(s.flags, (std::vector<uint8_t> { DT_STRAIGHTPATH_OFFMESH_CONNECTION, 0, DT_STRAIGHTPATH_END }));
  EXPECT_EQ(s.refs, (std::vector<dtPolyRef> { con, right, 0 }));
  EXPECT_FLOAT_EQ(s.points[0][0], 2);
  EXPECT_FLOAT_EQ(s.points[1][0], 8);
}

// The connection starts on the edge two quads share, and the path reaches
// the quad it joins over that edge: a start there lies on the first portal
// and on the connection's, and must still come out as the connection's
// corner rather than be taken over by the connection's end.
TEST(DetourStraightPath, AStartOnTheEdgeWhereAConnectionStartsKeepsItsFlag)
{
  // The first two quads meet at x = 2, where the connection starts. A gap from 4 to 6 separates
  // them from the third, and the connection ends at x = 8 beyond it.
  NavTileBuilder tile(NavGrid {}, 0, 0);
  tile.AddPolygon(NavQuad(0, 0, 2, 10));
  tile.AddPolygon(NavQuad(2, 0, 4, 10));
  tile.AddPolygon(NavQuad(6, 0, 10, 10));
  tile.AddOffMeshConnection({ 2, 0, 5 }, { 8, 0, 5 }, 1, true);
  NavMeshSetBuilder set(NavGrid {}, 4, 16);
  set.AddTile(tile);
  MeshAndQuery m = LoadWithQuery(set.Build());
  ASSERT_TRUE(m.query);
  const dtPolyRef a = set.Reference(1, 0, 0), b = set.Reference(1, 0, 1), far = set.Reference(1, 0, 2);
  // The connection's polygon comes after the three ground quads, so its index is 3.
  const dtPolyRef con = set.Reference(1, 0, 3);
  // Which of the two quads the connection joins is the linker's choice.
  float left[3], right[3];
  // Portal points exist just between linked polygons, so success here tells which quad the
  // connection hangs on.
  const bool joinsA = m.query->getPortalPoints(a, con, left, right, nullptr, nullptr) == DT_SUCCESS;
  const dtPolyRef entry = joinsA ? a : b, other = joinsA ? b : a;
  const float start[3] = { 2, 0, 5 }, end[3] = { 9, 0, 5 };
  // The corridor is written by hand so that it crosses the shared edge first, whichever quad was
  // joined. Starting in entry would skip the portal this test is about.
  const Corners s = Straight(*m.query, start, end, { other, entry, con, far });
  ASSERT_EQ(s.status, DT_SUCCESS);
  // A plain start flag or a missing first point would mean that the link's corner had been
  // swallowed.
  EXPECT_EQ(s.flags, (std::vector<uint8_t> { DT_STRAIGHTPATH_OFFMESH_CONNECTION, 0, DT_STRAIGHTPATH_END }));
  EXPECT_EQ(s.refs, (std::vector<dtPolyRef> { con, far, 0 }));
  ASSERT_EQ(s.points.size(), 3u);
  EXPECT_FLOAT_EQ(s.points[0][0], 2);
  EXPECT_FLOAT_EQ(s.points[1][0], 8);
}
}
