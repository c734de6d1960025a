/*
 * Checks the navigation mesh queries that work outward from one start polygon: moves along the
 * surface, wall segments, wall distances, pushing a point clear of walls and local neighbourhoods,
 * and also the 2D overlap test for polygons. Each mesh test builds a small fixture, loads it with
 * LoadWithQuery and names polygons through set.Reference. MoveAlong and Walls wrap the raw calls,
 * size their buffers and return vectors that compare directly. Many outputs start from impossible
 * values such as -7 or -1, so an output left unwritten can be told from a real answer.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>
#include "External/Recast/Detour/DetourCommon.h"
#include "Tests/External/Recast/Detour/DetourTestMesh.h"
#include "Tests/Support/NavTileFixtures.h"

using namespace DetourTest;

namespace
{
// The outcome of one moveAlongSurface call, with visited already cut to the count it reported.
struct Move
{
  dtStatus status;
  float pos[3];
  std::vector<dtPolyRef> visited;
};

Move MoveAlong(dtNavMeshQuery& q, dtPolyRef start, const float* a, const float* b, const dtQueryFilter& filter,
               int maxVisited = 16)
{
  Move m { 0, { -7, -7, -7 }, {} };
  // The spare element keeps the buffer non-empty even when maxVisited is 0.
  std::vector<dtPolyRef> visited(size_t(maxVisited) + 1);
  int count = -1;
  m.status = q.moveAlongSurface(start, a, b, &filter, m.pos, visited.data(), &count, maxVisited);
  // If the query leaves count at -1, a direct conversion to size_t would ask for a huge vector, so
  // anything not positive becomes an empty list.
  visited.resize(size_t(count > 0 ? count : 0));
  m.visited = visited;
  return m;
}

TEST(DetourLocalSearch, MoveAlongSurfaceTable)
{
  const NavFixture f = NavTwoTilesPartialEdge();   // right quad: x 10..20, z 4..10
  MeshAndQuery m = LoadWithQuery(f.set.Build());
  ASSERT_TRUE(m.query);
  const dtPolyRef left = f.set.Reference(1, 0, 0), right = f.set.Reference(1, 1, 0);
  dtQueryFilter all;

  struct Case
  {
    const char* name;
    float a[3], b[3];
    int maxVisited;
    dtStatus status;
    std::array<float, 3> pos;
    std::vector<dtPolyRef> visited;
  };
  // The right quad starts at z = 4, so the target (15, 0, 2) is pulled to its edge at (15, 0, 4).
  // With room for one polygon the position is still the full answer, (15, 0, 6); only the visited
  // list is cut, and the status carries the extra bit beside success.
  const Case cases[] = {
    { "target inside the start polygon", { 2, 0, 5 }, { 7, 0, 6 }, 16, DT_SUCCESS, { 7, 0, 6 }, { left } },
    { "target in the next polygon", { 5, 0, 5 }, { 15, 0, 6 }, 16, DT_SUCCESS, { 15, 0, 6 }, { left, right } },
    { "target off the mesh: the closest edge point", { 5, 0, 2 }, { 15, 0, 2 }, 16, DT_SUCCESS, { 15, 0, 4 },
      { left, right } },
    { "target past the top edge", { 5, 0, 5 }, { 8, 0, 12 }, 16, DT_SUCCESS, { 8, 0, 10 }, { left } },
    { "visited cut", { 5, 0, 5 }, { 15, 0, 6 }, 1, DT_SUCCESS | DT_BUFFER_TOO_SMALL, { 15, 0, 6 }, { left } },
  };
  for (const Case& c : cases)
  {
    const Move mv = MoveAlong(*m.query, left, c.a, c.b, all, c.maxVisited);
    EXPECT_EQ(mv.status, c.status) << c.name;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(mv.pos[k], c.pos[size_t(k)], kTol) << c.name << " axis " << k;
    EXPECT_EQ(mv.visited, c.visited) << c.name;
  }

  // Beyond the search circle: a far target in the right quad is not reached
  // from a start whose circle misses the portal; the closest point of the
  // visited polygon's edges is the answer.
  const float a[3] = { 1, 0, 1 }, far[3] = { 1, 0, -20 };
  // The circle is centred halfway to the target, at (1, 0, -9.5), with half the distance, 10.5, as
  // its radius. The nearest portal point, (10, 0, 4), is about 16.2 away, so the move stays in the
  // left quad and stops at z = 0.
  Move mv = MoveAlong(*m.query, left, a, far, all);
  EXPECT_NEAR(mv.pos[0], 1, kTol);
  EXPECT_NEAR(mv.pos[2], 0, kTol);
  EXPECT_EQ(mv.visited, std::vector<dtPolyRef>({ left }));
}

TEST(DetourLocalSearch, MoveAlongSurfaceRefusesBadInput)
{
  const NavFixture f = NavOneQuad();
  MeshAndQuery m = LoadWithQuery(f.set.Build());
  ASSERT_TRUE(m.query);
  dtQueryFilter all;
  const float a[3] = { 1, 0, 1 }, b[3] = { 2, 0, 2 }, nan[3] = { NAN, 0, 0 };
  EXPECT_EQ(MoveAlong(*m.query, 0, a, b, all).status, DT_FAILURE | DT_INVALID_PARAM);
  // This reference differs from the valid one in its first component only, yet it must be refused
  // just like 0.
  EXPECT_EQ(MoveAlong(*m.query, f.set.Reference(2, 0, 0), a, b, all).status, DT_FAILURE | DT_INVALID_PARAM);
  EXPECT_EQ(MoveAlong(*m.query, f.set.Reference(1, 0, 0), a, nan, all).status, DT_FAILURE | DT_INVALID_PARAM);
}

// One wall or portal piece: v holds the start point in 0 to 2 and the end point in 3 to 5. A ref
// of 0 marks a wall, but only if references were asked for.
struct Segment
{
  std::array<float, 6> v;
  dtPolyRef ref;
};

// withRefs changes what the query returns, not just what is copied out: with a null reference
// buffer it reports walls alone, and with a buffer it reports portals too. After a failed call
// that leaves count at 0 or -1 the loop does not run and the result is empty.
std::vector<Segment> Walls(const dtNavMeshQuery& q, dtPolyRef ref, const dtQueryFilter& filter, bool withRefs,
                           dtStatus* status, int max = 16)
{
  std::vector<float> verts(size_t(max) * 6 + 6);
  std::vector<dtPolyRef> refs(size_t(max) + 1);
  int count = -1;
  *status = q.getPolyWallSegments(ref, &filter, verts.data(), withRefs ? refs.data() : nullptr, &count, max);
  std::vector<Segment> out;
  for (int i = 0; i < count; ++i)
  {
    Segment s {};
    for (int k = 0; k < 6; ++k)
      s.v[size_t(k)] = verts[size_t(i) * 6 + size_t(k)];
    s.ref = withRefs ? refs[size_t(i)] : 0;
    out.push_back(s);
  }
  return out;
}

TEST(DetourLocalSearch, WallSegmentsTable)
{
  // Tile (0, 0) of the grid: triangle 0 has a mesh-border edge on x = 0 and
  // inner edges to polygons 1 and 2.
  const NavFixture grid = NavTwoByTwo();
  MeshAndQuery g = LoadWithQuery(grid.set.Build());
  ASSERT_TRUE(g.query);
  dtQueryFilter all;
  dtQueryFilter noFlags1;
  noFlags1.setExcludeFlags(1);
  const dtPolyRef tri = grid.set.Reference(1, 0, 0);
  dtStatus status;

  std::vector<Segment> walls = Walls(*g.query, tri, all, false, &status);
  EXPECT_EQ(status, DT_SUCCESS);
  ASSERT_EQ(walls.size(), 1u);
  EXPECT_EQ(walls[0].v, (std::array<float, 6> { 0, 0, 0, 0, 0, 10 }));

  walls = Walls(*g.query, tri, all, true, &status);
  ASSERT_EQ(walls.size(), 3u);
  // The indices below depend on the order of the segments: the border edge first, then the edge to
  // polygon 2, then the one to polygon 1.
  EXPECT_EQ(walls[0].ref, 0u);   // the border edge, a wall
  EXPECT_EQ(walls[1].ref, grid.set.Reference(1, 0, 2));
  EXPECT_EQ(walls[2].ref, grid.set.Reference(1, 0, 1));

  // Neighbours that fail the filter are walls without references, and stay
  // portals with them.
  EXPECT_EQ(Walls(*g.query, tri, noFlags1, false, &status).size(), 3u);
  walls = Walls(*g.query, tri, noFlags1, true, &status);
  ASSERT_EQ(walls.size(), 3u);
  EXPECT_EQ(walls[1].ref, grid.set.Reference(1, 0, 2));

  // A partial border portal: the open part and the wall gap beside it.
  const NavFixture part = NavTwoTilesPartialEdge();
  MeshAndQuery p = LoadWithQuery(part.set.Build());
  ASSERT_TRUE(p.query);
  const dtPolyRef left = part.set.Reference(1, 0, 0), right = part.set.Reference(1, 1, 0);
  walls = Walls(*p.query, left, all, true, &status);
  // The left quad has four edges, and the one at x = 10 splits in two: a portal from z = 10 to 4
  // and a wall from 4 to 0. That makes five pieces; without references the portal drops out and
  // four walls remain.
  ASSERT_EQ(walls.size(), 5u);
  EXPECT_EQ(walls[2].ref, right);
  EXPECT_NEAR(walls[2].v[2], 10, kTol);
  EXPECT_NEAR(walls[2].v[5], 4, kTol);
  EXPECT_EQ(walls[3].ref, 0u);
  EXPECT_NEAR(walls[3].v[0], 10, kTol);
  EXPECT_NEAR(walls[3].v[2], 4, kTol);
  EXPECT_NEAR(walls[3].v[5], 0, kTol);
  walls = Walls(*p.query, left, all, false, &status);
  EXPECT_EQ(walls.size(), 4u);

  // Room for two: the rest is dropped with 0x10.
  walls = Walls(*p.query, left, all, true, &status, 2);
  EXPECT_EQ(walls.size(), 2u);
  EXPECT_EQ(status, DT_SUCCESS | DT_BUFFER_TOO_SMALL);
  EXPECT_TRUE(Walls(*p.query, 0, all, true, &status).empty());
  EXPECT_EQ(status, DT_FAILURE | DT_INVALID_PARAM);
}

TEST(DetourLocalSearch, DistanceToWallAndClosestEdge)
{
  const NavFixture f = NavAreaStrip();   // x 0..3 flags 1, 3..6 flags 2, 6..10 flags 4
  MeshAndQuery m = LoadWithQuery(f.set.Build());
  ASSERT_TRUE(m.query);
  const dtPolyRef p0 = f.set.Reference(1, 0, 0), p1 = f.set.Reference(1, 0, 1);
  dtQueryFilter all;
  dtQueryFilter noMiddle;
  noMiddle.setExcludeFlags(2);

  // No wall within the radius: the radius itself, hitPos untouched.
  const float c[3] = { 5, 0, 5 };
  float dist = -1, hit[3] = { -7, -7, -7 }, normal[3];
  EXPECT_EQ(m.query->findDistanceToWall(p1, c, 2, &all, &dist, hit, normal), DT_SUCCESS);
  // Exact equality is intended, since the radius itself comes back. The nearest borders, z = 0 and
  // z = 10, are both 5 away.
  EXPECT_EQ(dist, 2);
  EXPECT_EQ(hit[0], -7);
  // Across the polygons to the border at z = 0 nearest.
  const float low[3] = { 5, 0, 1.5f };
  EXPECT_EQ(m.query->findDistanceToWall(p1, low, 4, &all, &dist, hit, normal), DT_SUCCESS);
  EXPECT_NEAR(dist, 1.5f, kTol);
  EXPECT_NEAR(hit[2], 0, kTol);
  // The normal points from the wall towards the query point, here along +z.
  EXPECT_NEAR(normal[2], 1, kTol);
  // A refused neighbour is a wall.
  const float nearMiddle[3] = { 2.5f, 0, 5 };
  EXPECT_EQ(m.query->findDistanceToWall(p0, nearMiddle, 4, &noMiddle, &dist, hit, normal), DT_SUCCESS);
  // From x = 2.5 the excluded middle polygon begins 0.5 away at x = 3, nearer than the border at x
  // = 0, and the normal points back along -x.
  EXPECT_NEAR(dist, 0.5f, kTol);
  EXPECT_NEAR(normal[0], -1, kTol);
  EXPECT_EQ(m.query->findDistanceToWall(0, c, 2, &all, &dist, hit, normal), DT_FAILURE | DT_INVALID_PARAM);

  struct Case
  {
    const char* name;
    dtPolyRef start;
    float x;
    const dtQueryFilter* filter;
    uint32_t flags;
    float hitX, normalX;
  };
  // The flags output is 0 for a mesh border and otherwise the flags of the polygon the filter
  // refused, here 2. When the start polygon itself is refused, the hit is the query point, x = 4,
  // and the normal has no x part.
  const Case cases[] = {
    { "the mesh border", p0, 1, &all, 0, 0, 1 },
    { "a refused polygon nearer than the border", p0, 2.5f, &noMiddle, 2, 3, -1 },
    { "a refused start polygon", p1, 4, &noMiddle, 2, 4, 0 },
  };
  for (const Case& k : cases)
  {
    const float at[3] = { k.x, 0, 5 };
    uint32_t flags = 99;
    float edgeHit[3], edgeNormal[3];
    EXPECT_EQ(m.query->findClosestEdge(k.start, at, k.filter, &flags, edgeHit, edgeNormal), DT_SUCCESS) << k.name;
    EXPECT_EQ(flags, k.flags) << k.name;
    EXPECT_NEAR(edgeHit[0], k.hitX, kTol) << k.name;
    EXPECT_NEAR(edgeHit[2], 5, kTol) << k.name;
    EXPECT_NEAR(edgeNormal[0], k.normalX, kTol) << k.name;
  }
  uint32_t flags;
  // A null start gives bare DT_FAILURE here, whereas findDistanceToWall adds DT_INVALID_PARAM to
  // it.
  EXPECT_EQ(m.query->findClosestEdge(0, c, &all, &flags, hit, normal), DT_FAILURE);
}

TEST(DetourLocalSearch, PushAwayAndNearestWithClearance)
{
  const NavFixture f = NavOneQuad();
  MeshAndQuery m = LoadWithQuery(f.set.Build());
  ASSERT_TRUE(m.query);
  const dtPolyRef quad = f.set.Reference(1, 0, 0);
  dtQueryFilter agent;
  // The clearance comes from the filter rather than from an argument of the queries below.
  agent.setAgentRadius(0.5f);

  // Already clear: unchanged.
  const float clear[3] = { 5, 0, 5 };
  float out[3];
  dtPolyRef ref = 0;
  EXPECT_EQ(m.query->pushAwayFromWalls(clear, quad, &agent, clear, &ref, out), DT_SUCCESS);
  EXPECT_EQ(ref, quad);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[2], 5);

  const float extents[3] = { 2, 2, 2 };
  struct Case
  {
    const char* name;
    float center[3];
  };
  const Case cases[] = {
    { "beside the wall", { 0.1f, 0, 5 } },
    { "outside it: pushed away from the caller's point", { -0.3f, 0, 5 } },
    { "in a corner", { 0.05f, 0, 0.05f } },
  };
  for (const Case& c : cases)
  {
    float nearest[3];
    ref = 0;
    EXPECT_EQ(m.query->findNearestPolyWithClearance(c.center, extents, &agent, &ref, nearest), DT_SUCCESS) << c.name;
    EXPECT_EQ(ref, quad) << c.name;
    EXPECT_GE(nearest[0], 0.5f - kTol) << c.name;
    // The upper bound catches a push that goes much further than the 0.5 clearance needs.
    EXPECT_LE(nearest[0], 1.0f) << c.name;
    // Beside a wall the point must not slide back along z from 5; in the corner it must clear the
    // second wall as well, so z has to reach 0.5.
    EXPECT_GE(nearest[2], c.center[2] == 5 ? 5 - kTol : 0.5f - kTol) << c.name;
  }

  // No polygon near: the centre back, with findNearestPoly's status.
  const float away[3] = { 50, 0, 50 };
  float nearest[3];
  EXPECT_EQ(m.query->findNearestPolyWithClearance(away, extents, &agent, &ref, nearest), DT_SUCCESS);
  // Success does not mean that a polygon was found, so a caller has to test the reference. ref
  // still held the quad from the loop above, which shows that it was overwritten.
  EXPECT_EQ(ref, 0u);
  EXPECT_EQ(nearest[0], 50);
}

TEST(DetourLocalSearch, LocalNeighbourhoodKeepsOutOverlapsAndTheFarAway)
{
  const NavFixture grid = NavTwoByTwo();
  MeshAndQuery g = LoadWithQuery(grid.set.Build());
  ASSERT_TRUE(g.query);
  dtQueryFilter all;
  dtPolyRef refs[32], parents[32];
  int count = -1;
  const float c[3] = { 2, 0, 5 };
  const dtPolyRef start = grid.set.Reference(1, 0, 0);
  // A small radius reaches only the start's own neighbours within it.
  EXPECT_EQ(g.query->findLocalNeighbourhood(start, c, 0.5f, &all, refs, parents, &count, 32), DT_SUCCESS);
  // The start polygon is itself part of the result, comes first and has parent 0.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(refs[0], start);
  EXPECT_EQ(parents[0], 0u);
  // A large one reaches all twelve, each with a linked parent.
  EXPECT_EQ(g.query->findLocalNeighbourhood(start, c, 100, &all, refs, parents, &count, 32), DT_SUCCESS);
  EXPECT_EQ(count, 12);
  // The loop begins at 1 because the start has no parent. getPortalPoints succeeds only for linked
  // polygons, which makes it the check on each parent.
  for (int i = 1; i < count; ++i)
  {
    float l[3], r[3];
    EXPECT_EQ(g.query->getPortalPoints(parents[i], refs[i], l, r, nullptr, nullptr), DT_SUCCESS) << i;
  }
  // The parent buffer may be null. With room for four of the twelve, four are kept and the status
  // reports the cut.
  EXPECT_EQ(g.query->findLocalNeighbourhood(start, c, 100, &all, refs, nullptr, &count, 4),
            DT_SUCCESS | DT_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 4);

}

// The overlap test that keeps stacked polygons out of a neighbourhood.
TEST(DetourLocalSearch, PolygonOverlapTable)
{
  // Vertices are x, y, z triples, so the square covers 0 to 10 in x and z.
  const std::vector<float> square = { 0, 0, 0, 0, 0, 10, 10, 0, 10, 10, 0, 0 };
  struct Case
  {
    const char* name;
    std::vector<float> other;
    bool overlap;
  };
  // Height plays no part: the shapes at y = 3 and y = 9 still overlap the square at y = 0. Mere
  // contact along an edge or at a corner does not count, otherwise ordinary neighbours would shut
  // each other out of a neighbourhood.
  const Case cases[] = {
    { "sharing an edge", { 10, 0, 0, 10, 0, 10, 20, 0, 10, 20, 0, 0 }, false },
    { "touching at a corner", { 10, 0, 10, 10, 0, 20, 20, 0, 20, 20, 0, 10 }, false },
    { "apart", { 12, 0, 0, 12, 0, 10, 20, 0, 10, 20, 0, 0 }, false },
    { "crossing over it", { 5, 3, 2, 5, 3, 8, 15, 3, 8, 15, 3, 2 }, true },
    { "inside it, higher up", { 2, 9, 2, 2, 9, 4, 4, 9, 2 }, true },
  };
  for (const Case& c : cases)
  {
    const int n = int(c.other.size() / 3);
    // Both argument orders are tried because the answer must not depend on which polygon comes
    // first, even when one lies wholly inside the other.
    EXPECT_EQ(dtOverlapPolyPoly2D(square.data(), 4, c.other.data(), n), c.overlap) << c.name;
    EXPECT_EQ(dtOverlapPolyPoly2D(c.other.data(), n, square.data(), 4), c.overlap) << c.name;
  }
}
}
