/*
 * Tests the polygon path an agent follows and the list of nearby edges kept around it. The merge
 * functions are checked first on plain numbers, without a mesh. The corridor tests then load a
 * small mesh, place the agent with reset, supply target and path with setCorridor, and watch how
 * moves, links and shortcuts change the path. Most steps build on the state the previous one left,
 * so their order within a test matters. The boundary tests check sorting, range and filtering.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>
#include "External/Recast/DetourCrowd/DetourLocalBoundary.h"
#include "External/Recast/DetourCrowd/DetourPathCorridor.h"
#include "Tests/External/Recast/Detour/DetourTestMesh.h"
#include "Tests/Support/NavTileFixtures.h"

using namespace DetourTest;

namespace
{
using Path = std::vector<dtPolyRef>;

Path PathOf(const dtPathCorridor& c) { return Path(c.getPath(), c.getPath() + c.getPathCount()); }

struct Corners
{
  std::vector<std::array<float, 3>> points;
  std::vector<uint8_t> flags;
  Path refs;
};

// The buffers have room for max corners, but just the n found are copied out, so a test can
// compare sizes without seeing unused slots.
Corners FindCorners(const dtPathCorridor& c, const dtNavMeshQuery& q, const dtQueryFilter& filter, int max = 4)
{
  std::vector<float> verts(static_cast<size_t>(max) * 3);
  std::vector<uint8_t> flags(static_cast<size_t>(max));
  Path refs(static_cast<size_t>(max));
  const int n = c.findCorners(verts.data(), flags.data(), refs.data(), max, &q, &filter);
  Corners out;
  for (int i = 0; i < n; ++i)
  {
    out.points.push_back({ verts[size_t(i) * 3], verts[size_t(i) * 3 + 1], verts[size_t(i) * 3 + 2] });
    out.flags.push_back(flags[size_t(i)]);
    out.refs.push_back(refs[size_t(i)]);
  }
  return out;
}
} // namespace

// StartMoved puts the visited polygons in front, newest first, back to the last one shared with
// the path: 1 2 3 4 with visited 1 5 6 becomes 6 5 1 2 3 4. EndMoved keeps the path up to the
// shared polygon and appends what was visited after it. StartShortcut keeps the visited order: 1 9
// 3, then 4. With nothing shared the path stays as it was, and at the capacity the tail is lost.
TEST(DetourPathCorridor, MergeTable)
{
  enum Kind { StartMoved, EndMoved, StartShortcut };
  struct Case
  {
    const char* name;
    Kind kind;
    Path path, visited;
    int maxPath;
    Path expected;
  };
  const Case cases[] = {
    { "start moved back through new polygons", StartMoved, { 1, 2, 3, 4 }, { 1, 5, 6 }, 8, { 6, 5, 1, 2, 3, 4 } },
    { "start moved forward", StartMoved, { 1, 2, 3, 4 }, { 1, 2, 7 }, 8, { 7, 2, 3, 4 } },
    { "start moved, cut at the capacity", StartMoved, { 1, 2, 3, 4 }, { 1, 5, 6 }, 4, { 6, 5, 1, 2 } },
    { "start moved through more than the capacity", StartMoved, { 1 }, { 1, 2, 3, 4, 5, 6 }, 4, { 6, 5, 4, 3 } },
    { "start moved, nothing in common", StartMoved, { 1, 2 }, { 8, 9 }, 8, { 1, 2 } },
    { "end moved on", EndMoved, { 1, 2, 3 }, { 3, 8, 9 }, 8, { 1, 2, 3, 8, 9 } },
    { "end moved back", EndMoved, { 1, 2, 3 }, { 2, 8 }, 8, { 1, 2, 8 } },
    { "end moved, cut at the capacity", EndMoved, { 1, 2, 3 }, { 3, 8, 9 }, 4, { 1, 2, 3, 8 } },
    { "end moved, nothing in common", EndMoved, { 1, 2 }, { 8, 9 }, 8, { 1, 2 } },
    { "shortcut", StartShortcut, { 1, 2, 3, 4 }, { 1, 9, 3 }, 8, { 1, 9, 3, 4 } },
    { "shortcut, cut at the capacity", StartShortcut, { 1, 2, 3, 4 }, { 1, 9, 3 }, 3, { 1, 9, 3 } },
    { "shortcut whose common polygon is the first visited", StartShortcut, { 3, 4 }, { 3, 5 }, 8, { 3, 4 } },
    { "shortcut, nothing in common", StartShortcut, { 1, 2 }, { 8, 9 }, 8, { 1, 2 } },
  };
  for (const Case& c : cases)
  {
    Path path = c.path;
    // The filler is no polygon of any case, so a slot counted in n but never written shows up in
    // the comparison.
    path.resize(size_t(c.maxPath), 0xDEAD);
    const int npath = int(c.path.size()), nvisited = int(c.visited.size());
    int n = 0;
    switch (c.kind)
    {
      case StartMoved: n = dtMergeCorridorStartMoved(path.data(), npath, c.maxPath, c.visited.data(), nvisited); break;
      case EndMoved: n = dtMergeCorridorEndMoved(path.data(), npath, c.maxPath, c.visited.data(), nvisited); break;
      case StartShortcut:
        n = dtMergeCorridorStartShortcut(path.data(), npath, c.maxPath, c.visited.data(), nvisited);
        break;
    }
    // A count above the capacity ends the test before the resize would pad the path with zeros.
    ASSERT_LE(n, c.maxPath) << c.name;
    path.resize(size_t(n));
    EXPECT_EQ(path, c.expected) << c.name;
  }
}

TEST(DetourPathCorridor, CornersMovesAndCapacityOnAStrip)
{
  const NavFixture f = NavAreaStrip();   // x 0..3, 3..6, 6..10; z 0..10
  MeshAndQuery m = LoadWithQuery(f.set.Build(), 512);
  ASSERT_TRUE(m.query);
  const dtPolyRef p0 = f.set.Reference(1, 0, 0), p1 = f.set.Reference(1, 0, 1), p2 = f.set.Reference(1, 0, 2);
  dtQueryFilter filter;
  dtPathCorridor c;
  ASSERT_TRUE(c.init(m.mesh.get(), 256));
  const float start[3] = { 1, 0, 5 }, goal[3] = { 9, 0, 5 };
  c.reset(p0, start);
  c.setCorridor(goal, Path { p0, p1, p2 }.data(), 3, false);
  EXPECT_EQ(c.getFlags(), uint32_t(dtPathCorridor::VALID));

  // The start corner is where the agent stands: only the end is left.
  const Corners corners = FindCorners(c, *m.query, filter);
  ASSERT_EQ(corners.points.size(), 1u);
  EXPECT_EQ(corners.points[0], (std::array<float, 3> { 9, 0, 5 }));
  EXPECT_EQ(corners.flags[0], DT_STRAIGHTPATH_END);

  // Moving to where it stands changes nothing; moving on drops the left strip.
  c.movePosition(start, m.query.get(), &filter);
  EXPECT_EQ(PathOf(c), (Path { p0, p1, p2 }));
  const float on[3] = { 4, 0, 5 };
  c.movePosition(on, m.query.get(), &filter);
  EXPECT_EQ(PathOf(c), (Path { p1, p2 }));
  EXPECT_EQ(c.getPos()[0], 4.0f);

  // The target walks back into the middle strip.
  const float back[3] = { 5, 0, 6 };
  // x 5 lies in the middle strip, so the last strip drops off the end and one polygon is left.
  c.moveTargetPosition(back, m.query.get(), &filter);
  EXPECT_EQ(PathOf(c), (Path { p1 }));
  EXPECT_EQ(c.getTarget()[0], 5.0f);

  // The agent's position jumps to the target, which shows in z: 6 instead of 5.
  c.collapseToTarget();
  EXPECT_EQ(PathOf(c), (Path { p1 }));
  EXPECT_EQ(c.getPos()[2], 6.0f);

  // A partial path of 300 references keeps the first 256.
  Path many(300);
  for (size_t i = 0; i < many.size(); ++i)
    many[i] = dtPolyRef(i + 1);
  c.setCorridor(goal, many.data(), 300, true);
  EXPECT_EQ(c.getPathCount(), 256);
  EXPECT_EQ(c.getLastPoly(), 256u);
  EXPECT_EQ(c.getFlags(), uint32_t(dtPathCorridor::VALID | dtPathCorridor::PARTIAL));
}

TEST(DetourPathCorridor, OffMeshConnectionEndsTheCornersAndIsCrossed)
{
  const NavFixture f = NavOffMeshInsideTile();   // quads x 0..4 and 6..10; link (2,0,5) <-> (8,0,5)
  MeshAndQuery m = LoadWithQuery(f.set.Build(), 512);
  ASSERT_TRUE(m.query);
  const dtPolyRef q0 = f.set.Reference(1, 0, 0), q1 = f.set.Reference(1, 0, 1), link = f.set.Reference(1, 0, 2);
  dtQueryFilter filter;
  dtPathCorridor c;
  ASSERT_TRUE(c.init(m.mesh.get(), 256));
  const float start[3] = { 1, 0, 5 }, goal[3] = { 9, 0, 6 };
  c.reset(q0, start);
  c.setCorridor(goal, Path { q0, link, q1 }.data(), 3, false);

  // The goal lies beyond the link, yet the corners stop at its start, so the agent heads for the
  // entry first.
  const Corners corners = FindCorners(c, *m.query, filter);
  ASSERT_EQ(corners.points.size(), 1u);
  EXPECT_EQ(corners.points[0], (std::array<float, 3> { 2, 0, 5 }));
  EXPECT_TRUE(corners.flags[0] & DT_STRAIGHTPATH_OFFMESH_CONNECTION);
  EXPECT_EQ(corners.refs[0], link);

  dtPolyRef refs[2];
  float a[3], b[3];
  // This reference is not in the path. The refusal must leave the path whole, because the next
  // call still needs the link in it.
  EXPECT_FALSE(c.moveOverOffmeshConnection(q1 + 100, refs, a, b, m.query.get()));
  ASSERT_TRUE(c.moveOverOffmeshConnection(link, refs, a, b, m.query.get()));
  EXPECT_EQ(refs[0], q0);
  EXPECT_EQ(refs[1], link);
  EXPECT_EQ(a[0], 2.0f);
  EXPECT_EQ(b[0], 8.0f);
  EXPECT_EQ(c.getPos()[0], 8.0f);
  // The path goes on from the polygon the connection lands in.
  EXPECT_EQ(PathOf(c), (Path { q1 }));

  // Staleness follows the mesh's change counter and markStale.
  c.reset(q0, start);
  EXPECT_FALSE(c.isStale());
  c.markStale(true);
  EXPECT_TRUE(c.isStale());
  c.markStale(false);
  EXPECT_FALSE(c.isStale());
  uint16_t state = 0;
  ASSERT_EQ(m.mesh->getOffMeshLinkState(link, &state), DT_SUCCESS);
  // Toggling, rather than setting a fixed value, guarantees a real change whatever state the link
  // started in.
  ASSERT_EQ(m.mesh->setOffMeshLinkActivated(link, (state & DT_OFFMESH_ACTIVATED) == 0), DT_SUCCESS);
  EXPECT_TRUE(c.isStale());
}

TEST(DetourPathCorridor, VisibilityAndTopologyShortcuts)
{
  const NavFixture f = NavTwoByTwo();   // tile (0,0): left triangle, bottom triangle, quad
  MeshAndQuery m = LoadWithQuery(f.set.Build(), 512);
  ASSERT_TRUE(m.query);
  const dtPolyRef left = f.set.Reference(1, 0, 0), bottom = f.set.Reference(1, 0, 1), quad = f.set.Reference(1, 0, 2);
  dtQueryFilter filter;
  const float start[3] = { 1, 0, 5 }, goal[3] = { 5, 0, 1 };
  dtPathCorridor c;
  ASSERT_TRUE(c.init(m.mesh.get(), 256));
  const Path detour { left, quad, bottom };

  c.reset(left, start);
  c.setCorridor(goal, detour.data(), 3, false);
  // A ray that leaves the mesh within the range shortens nothing.
  c.optimizePathVisibility(goal, 30.0f, m.query.get(), &filter);
  EXPECT_EQ(PathOf(c), detour);
  c.optimizePathVisibility(goal, 3.0f, m.query.get(), &filter);
  EXPECT_EQ(PathOf(c), (Path { left, bottom }));

  // Puts the detour back, since the visibility step has already removed the quad.
  c.setCorridor(goal, detour.data(), 3, false);
  EXPECT_TRUE(c.optimizePathTopology(m.query.get(), &filter));
  EXPECT_EQ(PathOf(c), (Path { left, bottom }));
  EXPECT_FALSE(c.optimizePathTopology(m.query.get(), &filter));   // two polygons
}

TEST(DetourLocalBoundary, KeepsTheEightNearestInOrder)
{
  dtLocalBoundary b;
  // 9 arrives third, while there is still room, and is pushed out when 6 comes last to a full list
  // of eight. Each segment's x repeats its distance, which shows that the two are moved together.
  const float dists[] = { 5, 1, 9, 3, 7, 2, 8, 4, 6 };
  for (const float d : dists)
  {
    const float s[6] = { d, 0, 0, d, 0, 1 };
    b.addSegment(d, s, 1);
  }
  ASSERT_EQ(b.getSegmentCount(), 8);
  for (int i = 0; i < 8; ++i)
  {
    EXPECT_EQ(b.getSegmentDistance(i), float(i + 1));
    EXPECT_EQ(b.getSegment(i)[0], float(i + 1));
  }
  b.reset();
  EXPECT_EQ(b.getSegmentCount(), 0);
  // With the centre at the largest finite float, any ordinary position counts as far from it after
  // a reset.
  EXPECT_EQ(b.getCenter()[0], 3.4028235e38f);
}

TEST(DetourLocalBoundary, WallsAndRefusedNeighboursWithinRange)
{
  const NavFixture f = NavAreaStrip();
  MeshAndQuery m = LoadWithQuery(f.set.Build(), 512);
  ASSERT_TRUE(m.query);
  dtQueryFilter noMiddle;
  noMiddle.setExcludeFlags(2);
  const float pos[3] = { 1, 0, 5 };
  dtLocalBoundary b;
  b.update(f.set.Reference(1, 0, 0), pos, 2.5f, m.query.get(), &noMiddle);
  // Stored distances are squared: the wall at x 0 is 1 away, and the strip at x 3 is 2 away,
  // giving 4. The edges at z 0 and z 10 are 5 away, outside the range of 2.5.
  ASSERT_EQ(b.getSegmentCount(), 2);
  EXPECT_FLOAT_EQ(b.getSegmentDistance(0), 1.0f);
  EXPECT_EQ(b.getSegmentWall(0), 1);   // the mesh's edge at x = 0
  EXPECT_FLOAT_EQ(b.getSegmentDistance(1), 4.0f);
  EXPECT_EQ(b.getSegmentWall(1), 0);   // the refused middle strip at x = 3
  EXPECT_EQ(b.getCenter()[0], 1.0f);

  b.update(f.set.Reference(1, 0, 0), pos, 5.0f, m.query.get(), &noMiddle);
  // At range 5 the two z edges lie exactly on the limit and are included.
  EXPECT_EQ(b.getSegmentCount(), 4);
  dtQueryFilter all;
  b.update(f.set.Reference(1, 0, 0), pos, 2.5f, m.query.get(), &all);
  // With the middle strip allowed, the edge at x 3 is no longer an obstacle and just the wall at x
  // 0 remains.
  EXPECT_EQ(b.getSegmentCount(), 1);
  // Reference 0 names no polygon, and the update then empties the boundary instead of keeping the
  // old segment.
  b.update(0, pos, 2.5f, m.query.get(), &all);
  EXPECT_EQ(b.getSegmentCount(), 0);
}
