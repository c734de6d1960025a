/*
 * Checks the navigation query's straight-line walks on small hand-built meshes: plain and radius
 * rays, rays that add up area cost, and a swept disc. Each test builds mesh bytes, loads them
 * through LoadWithQuery and starts from a polygon reference made by the same builder, so expected
 * values follow from the quad coordinates. Plain and radius rays go through the Cast helper, while
 * cost rays and sweeps call the query directly. Outputs are filled with marker values beforehand,
 * which lets a table row tell a written result from an untouched one. The contact-time function
 * beneath the sweep is also tested alone, without a mesh.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>
#include "External/Recast/Detour/DetourCommon.h"
#include "Tests/External/Recast/Detour/DetourTestMesh.h"
#include "Tests/Support/NavTileFixtures.h"

using namespace DetourTest;

namespace
{
// Everything one cast gives back. Fields the query leaves alone keep the markers set in Cast, so t
// -1 or a hit of -7 means "not written".
struct Ray
{
  dtStatus status;
  float t;
  float hit[3];
  float normal[3];
  std::vector<dtPolyRef> path;
};

Ray Cast(const dtNavMeshQuery& q, dtPolyRef start, const float* a, const float* b, const dtQueryFilter& filter,
         float radius = 0, int maxPath = 16)
{
  Ray r { 0, -1, { -7, -7, -7 }, { -7, -7, -7 }, {} };
  // One element more than maxPath, so that data() points at real storage even when a test passes a
  // maxPath of 0.
  std::vector<dtPolyRef> path(size_t(maxPath) + 1);
  int count = -1;
  r.status = q.raycastWithRadius(start, a, b, &filter, radius, &r.t, r.hit, r.normal, path.data(), &count, maxPath);
  // Cut to the reported count so whole paths can be compared with ==; a count still at -1 gives an
  // empty path.
  path.resize(size_t(count > 0 ? count : 0));
  r.path = path;
  return r;
}

// Time of contact of a disc with a segment, on its own (x-z; y ignored).
TEST(DetourSweep, DiscSegmentContactTable)
{
  struct Case
  {
    const char* name;
    float s[3], e[3], r, a[3], b[3];
    float toc;   // -1: no contact; 2: none within the move (at or past 1)
  };
  // Expected times are where the disc's centre stands at first touch, divided by the move's length
  // of 10. Head-on: the wall is at x 5 and r is 1, so the centre stops at x 4, time 0.4. Past an
  // end point the disc touches with its rim: b lies 0.5 beside the path, so the centre is sqrt(1 -
  // 0.25) = 0.866 short of x 5, time about 0.413.
  const Case cases[] = {
    { "starts touching", { 0, 0, 0 }, { 10, 0, 0 }, 1, { 0.5f, 0, -5 }, { 0.5f, 0, 5 }, 0 },
    { "head-on to the segment's inside", { 0, 0, 0 }, { 10, 0, 0 }, 1, { 5, 0, -5 }, { 5, 0, 5 }, 0.4f },
    { "from the other side", { 10, 0, 0 }, { 0, 0, 0 }, 1, { 5, 0, -5 }, { 5, 0, 5 }, 0.4f },
    { "meets end point b past the segment", { 0, 0, 7 }, { 10, 0, 7 }, 1, { 5, 0, -5 }, { 5, 0, 6.5f },
      (5 - std::sqrt(1 - 0.25f)) / 10 },
    { "meets end point a before the segment", { 0, 0, -7 }, { 10, 0, -7 }, 1, { 5, 0, -6.5f }, { 5, 0, 5 },
      (5 - std::sqrt(1 - 0.25f)) / 10 },
    { "within r of the line, off the end", { 0, 0, 0 }, { 10, 0, 0 }, 1, { 3, 0, 0.5f }, { 8, 0, 0.5f },
      (3 - std::sqrt(1 - 0.25f)) / 10 },
    { "passes beside", { 0, 0, 0 }, { 10, 0, 0 }, 1, { 5, 0, 2 }, { 5, 0, 5 }, -1 },
    { "moving away", { 0, 0, 0 }, { -10, 0, 0 }, 1, { 5, 0, -5 }, { 5, 0, 5 }, -1 },
    { "parallel to the line", { 0, 0, 0 }, { 10, 0, 0 }, 1, { -5, 0, 3 }, { 5, 0, 3 }, -1 },
    { "not moving", { 0, 0, 0 }, { 0, 0, 0 }, 1, { 5, 0, -5 }, { 5, 0, 5 }, -1 },
    { "degenerate segment", { 0, 0, 0 }, { 10, 0, 0 }, 1, { 5, 0, 0 }, { 5, 0, 0 }, -1 },
    { "beyond the end of the move", { 0, 0, 0 }, { 10, 0, 0 }, 1, { 20, 0, -5 }, { 20, 0, 5 }, 2 },
  };
  // The expected value picks the kind of check: below 0 accepts any negative answer, 2 accepts
  // anything from 1 up. The last row would touch at x 19, which is time 1.9 and so outside the
  // move.
  for (const Case& c : cases)
  {
    const float toc = dtDiscSegmentContact(c.s, c.e, c.r, c.a, c.b);
    if (c.toc < 0)
      EXPECT_LT(toc, 0) << c.name;
    else if (c.toc == 2)
      EXPECT_GE(toc, 1) << c.name;
    else
      EXPECT_NEAR(toc, c.toc, kTol) << c.name;
  }
}

TEST(DetourRaycast, RayTable)
{
  const NavFixture one = NavOneQuad();
  MeshAndQuery m = LoadWithQuery(one.set.Build());
  ASSERT_TRUE(m.query);
  const dtPolyRef quad = one.set.Reference(1, 0, 0);
  dtQueryFilter all;

  // Ending inside the start polygon.
  const float a[3] = { 2, 0, 5 }, inside[3] = { 5, 0, 5 }, out[3] = { 15, 0, 5 };
  Ray r = Cast(*m.query, quad, a, inside, all);
  EXPECT_EQ(r.status, DT_SUCCESS);
  // FLT_MAX, not 1, is this ray's sign that the end was reached without a wall.
  EXPECT_EQ(r.t, FLT_MAX);
  EXPECT_EQ(r.path, std::vector<dtPolyRef>({ quad }));
  EXPECT_EQ(r.hit[0], -7);   // not written without a wall

  // Into a wall: the normal faces the start side.
  r = Cast(*m.query, quad, a, out, all);
  EXPECT_EQ(r.status, DT_SUCCESS);
  // The ray runs 13 units from x 2 to 15 and meets the wall at x 10, after 8 of them.
  EXPECT_NEAR(r.t, 8.0f / 13.0f, kTol);
  EXPECT_NEAR(r.normal[0], -1, kTol);
  EXPECT_NEAR(r.normal[2], 0, kTol);
  EXPECT_NEAR(r.hit[0], 10, kTol);
  EXPECT_NEAR(r.hit[2], 5, kTol);

  // A full path sets 0x10; references and vectors are checked.
  r = Cast(*m.query, quad, a, out, all, 0, 0);
  // With room for no polygons the cast still succeeds; the flag only reports that the path was cut
  // short.
  EXPECT_EQ(r.status, DT_SUCCESS | DT_BUFFER_TOO_SMALL);
  EXPECT_EQ(Cast(*m.query, 0, a, out, all).status, DT_FAILURE | DT_INVALID_PARAM);
  // The tile was stored under salt 1, so the same tile and polygon with salt 2 must be refused.
  EXPECT_EQ(Cast(*m.query, one.set.Reference(2, 0, 0), a, out, all).status, DT_FAILURE | DT_INVALID_PARAM);
  const float nan[3] = { NAN, 0, 0 };
  EXPECT_EQ(Cast(*m.query, quad, a, nan, all).status, DT_FAILURE | DT_INVALID_PARAM);
}

TEST(DetourRaycast, HitHeightIsInterpolatedOnTheSlopedEdge)
{
  const NavGrid grid {};
  NavTileBuilder tile(grid, 0, 0);
  // The edge at x = 10 rises from y 0 at z 0 to y 2 at z 10.
  tile.AddPolygon({ { 0, 0, 0 }, { 0, 0, 10 }, { 10, 2, 10 }, { 10, 0, 0 } });
  NavMeshSetBuilder set(grid, 4, 8);
  set.AddTile(tile);
  MeshAndQuery m = LoadWithQuery(set.Build());
  ASSERT_TRUE(m.query);
  dtQueryFilter all;
  const float a[3] = { 2, 0, 2.5f }, b[3] = { 12, 0, 2.5f };
  const Ray r = Cast(*m.query, set.Reference(1, 0, 0), a, b, all);
  // The wall at x 10 is 8 units into a 10-unit ray. At z 2.5 the edge is a quarter of the way up
  // its rise of 2, so the hit height is 0.5 although both ray ends have y 0.
  EXPECT_NEAR(r.t, 0.8f, kTol);
  EXPECT_NEAR(r.hit[1], 0.5f, kTol);
}

// The right tile's quad covers z 4..10 of the shared border x = 10.
TEST(DetourRaycast, PartialBorderPortalAndRadiusRays)
{
  const NavFixture f = NavTwoTilesPartialEdge();
  MeshAndQuery m = LoadWithQuery(f.set.Build());
  ASSERT_TRUE(m.query);
  const dtPolyRef left = f.set.Reference(1, 0, 0), right = f.set.Reference(1, 1, 0);
  dtQueryFilter all;

  struct Case
  {
    const char* name;
    float z, radius;
    float t;   // FLT_MAX: reaches the end inside the right quad
    std::vector<dtPolyRef> path;
  };
  // Side rays run from start + offset to end + offset + radius along the ray
  // (length 10.3 for radius 0.3); a hit at x = 10 is 5 along them, and the
  // centre's fraction is (t * 10 - r) / 10.
  const float sideHit = (5.0f / 10.3f * 10.0f - 0.3f) / 10.0f;
  // The portal starts at z 4, so the lower side ray decides the last two rows: 4.35 - 0.3 = 4.05
  // passes, 4.25 - 0.3 = 3.95 meets the wall. The centre line alone would pass in both.
  const Case cases[] = {
    { "crossed inside the portal", 5, 0, FLT_MAX, { left, right } },
    { "blocked outside the portal", 3, 0, 0.5f, { left } },
    // Below the baked radius (0.5): one ray per side at the full 0.3.
    { "side ray clears the portal end", 4.35f, 0.3f, FLT_MAX, { left, right } },
    { "side ray meets the portal end", 4.25f, 0.3f, sideHit, { left } },
  };
  for (const Case& c : cases)
  {
    const float a[3] = { 5, 0, c.z }, b[3] = { 15, 0, c.z };
    const Ray r = Cast(*m.query, left, a, b, all, c.radius);
    EXPECT_EQ(r.status, DT_SUCCESS) << c.name;
    if (c.t == FLT_MAX)
      EXPECT_EQ(r.t, FLT_MAX) << c.name;
    else
    {
      EXPECT_NEAR(r.t, c.t, kTol) << c.name;
      EXPECT_NEAR(r.normal[0], -1, kTol) << c.name;
      // For a radius ray this is the centre's position at contact, not the wall: sideHit is about
      // 0.455, so x is about 9.55.
      EXPECT_NEAR(r.hit[0], 5 + 10 * c.t, kTol) << c.name;
    }
    EXPECT_EQ(r.path, c.path) << c.name;
  }
}

TEST(DetourRaycast, RadiusRaysWithoutAUsableBakedRadius)
{
  const NavGrid grid {};
  NavTileBuilder leftTile(grid, 0, 0);
  leftTile.AddPolygon(NavQuad(0, 0, 10, 10));
  leftTile.SetWalkable(2, 0, 0.5f);   // no baked radius to step by
  NavTileBuilder rightTile(grid, 1, 0);
  rightTile.AddPolygon(NavQuad(10, 4, 20, 10));
  NavMeshSetBuilder set(grid, 4, 8);
  set.AddTile(leftTile);
  set.AddTile(rightTile);
  MeshAndQuery m = LoadWithQuery(set.Build());
  ASSERT_TRUE(m.query);
  dtQueryFilter all;
  // Same line and radius as the blocked side ray of the partial border test, and the same answer
  // is expected without a baked radius.
  const float a[3] = { 5, 0, 4.25f }, b[3] = { 15, 0, 4.25f };
  const Ray r = Cast(*m.query, set.Reference(1, 0, 0), a, b, all, 0.3f);
  EXPECT_EQ(r.status, DT_SUCCESS);
  EXPECT_NEAR(r.t, (5.0f / 10.3f * 10.0f - 0.3f) / 10.0f, kTol);

  // A mesh whose tile 0 slot is empty has no radius at all: a plain failure.
  NavMeshSetBuilder shifted(grid, 4, 8);
  shifted.AddRawTile(0, {});   // an empty record: slot 0 stays free
  shifted.AddTile(rightTile, shifted.Reference(1, 1, 0));
  MeshAndQuery s = LoadWithQuery(shifted.Build());
  ASSERT_TRUE(s.query);
  const float c[3] = { 12, 0, 5 }, d[3] = { 15, 0, 5 };
  EXPECT_EQ(Cast(*s.query, shifted.Reference(1, 1, 0), c, d, all, 0.3f).status, DT_FAILURE);
  // The same ray with radius 0 succeeds, which shows that the failure above comes from the radius
  // and not from the reference or the points.
  EXPECT_EQ(Cast(*s.query, shifted.Reference(1, 1, 0), c, d, all, 0).t, FLT_MAX);
}

TEST(DetourRaycast, CostRayTable)
{
  const NavFixture f = NavAreaStrip();   // x 0..3 area 1 flags 1, 3..6 area 2 flags 2, 6..10 area 31 flags 4
  MeshAndQuery m = LoadWithQuery(f.set.Build());
  ASSERT_TRUE(m.query);
  const dtPolyRef p0 = f.set.Reference(1, 0, 0);
  dtQueryFilter costs;
  costs.setAreaCost(1, 3);
  costs.setAreaCost(2, 5);
  costs.setAreaCost(31, 7);
  // Copied after the area costs are set, so the refusing filters charge the same prices as costs.
  dtQueryFilter noMiddle = costs;
  noMiddle.setExcludeFlags(2);
  dtQueryFilter noStart = costs;
  noStart.setExcludeFlags(1);

  struct Case
  {
    const char* name;
    float endX;
    const dtQueryFilter* filter;
    float t, cost;
    uint32_t flags;
    float normalX;
  };
  // Cost is the length inside each strip times its area cost, from x 1 on. Through all three: 2 *
  // 3 + 3 * 5 + 3 * 7 = 42. A refused polygon adds nothing and its flags are reported, whereas the
  // mesh border reports flags 0. Unlike the plain ray, an unblocked cost ray answers t 1.
  const Case cases[] = {
    { "ends inside the start polygon", 2, &costs, 1, 3 * 1, 0, 0 },
    { "through all three", 9, &costs, 1, 3 * 2 + 5 * 3 + 7 * 3, 0, 0 },
    { "refused by the middle polygon", 9, &noMiddle, 2.0f / 8.0f, 3 * 2, 2, -1 },
    { "start polygon refused", 9, &noStart, 0, 0, 1, 0 },
    { "into the mesh border", 12, &costs, 9.0f / 11.0f, 3 * 2 + 5 * 3 + 7 * 4, 0, -1 },
  };
  for (const Case& c : cases)
  {
    const float a[3] = { 1, 0, 5 }, b[3] = { c.endX, 0, 5 };
    float t = -1, normal[3] = { 9, 9, 9 }, cost = -1;
    uint32_t flags = 99;
    EXPECT_EQ(m.query->raycastWithCost(p0, a, b, c.filter, &t, normal, &flags, &cost), DT_SUCCESS) << c.name;
    EXPECT_NEAR(t, c.t, kTol) << c.name;
    EXPECT_NEAR(cost, c.cost, 1e-3f) << c.name;
    EXPECT_EQ(flags, c.flags) << c.name;
    EXPECT_NEAR(normal[0], c.normalX, kTol) << c.name;
    // The normal starts at 9, so this also proves it is written when nothing is hit.
    EXPECT_EQ(normal[1], 0) << c.name;
  }
  float t, normal[3], cost;
  uint32_t flags;
  const float a[3] = { 1, 0, 5 };
  EXPECT_EQ(m.query->raycastWithCost(0, a, a, &costs, &t, normal, &flags, &cost), DT_FAILURE | DT_INVALID_PARAM);
}

TEST(DetourSweep, SweepTable)
{
  const NavFixture f = NavAreaStrip();
  MeshAndQuery m = LoadWithQuery(f.set.Build());
  ASSERT_TRUE(m.query);
  const dtPolyRef p0 = f.set.Reference(1, 0, 0);
  dtQueryFilter all;
  dtQueryFilter noLast;
  noLast.setExcludeFlags(4);
  dtQueryFilter noStart;
  noStart.setExcludeFlags(1);

  struct Case
  {
    const char* name;
    dtPolyRef start;
    float sx, ex, r;
    const dtQueryFilter* filter;
    dtStatus status;
    float t;
    uint32_t flags;
    float normalX;
  };
  // A disc stops when its centre is r short of the wall: for the border at x 10 that is x 9.5, or
  // 8.5 of 11 units. The refused strip begins at x 6, so the centre stops at 5.5, or 4.5 of 8.
  // Flags 77 and normal 9 are the markers, left alone when nothing is touched, while t is set to 1
  // even for the stale reference.
  const Case cases[] = {
    { "nothing touched", p0, 1, 8, 0.5f, &all, DT_SUCCESS, 1, 77, 9 },
    { "the mesh border", p0, 1, 12, 0.5f, &all, DT_SUCCESS, 8.5f / 11.0f, 0, -1 },
    { "starts within r of a wall", p0, 0.3f, 5, 0.5f, &all, DT_SUCCESS, 0, 0, 1 },
    { "a refused polygon", p0, 1, 9, 0.5f, &noLast, DT_SUCCESS, 4.5f / 8.0f, 4, -1 },
    { "start polygon refused", p0, 1, 9, 0.5f, &noStart, DT_SUCCESS, 0, 1, 0 },
    { "start reference 0", 0, 1, 9, 0.5f, &all, DT_SUCCESS, 1, 77, 9 },
    { "stale start reference", f.set.Reference(2, 0, 0), 1, 9, 0.5f, &all, DT_FAILURE | DT_INVALID_PARAM, 1, 77, 9 },
  };
  for (const Case& c : cases)
  {
    const float a[3] = { c.sx, 0, 5 }, b[3] = { c.ex, 0, 5 };
    float t = -1, normal[3] = { 9, 9, 9 };
    uint32_t flags = 77;
    EXPECT_EQ(m.query->sweepDisc(c.start, a, b, c.r, c.filter, &flags, normal, &t), c.status) << c.name;
    EXPECT_NEAR(t, c.t, kTol) << c.name;
    EXPECT_EQ(flags, c.flags) << c.name;
    EXPECT_NEAR(normal[0], c.normalX, kTol) << c.name;
  }
}

// Links of a hostile tile that lead round in a circle: the ray walks end.
TEST(DetourRaycast, CircularLinksEndTheWalk)
{
  const NavGrid grid {};
  NavTileBuilder tile(grid, 0, 0);
  tile.AddPolygon(NavQuad(0, 0, 5, 10));
  tile.AddPolygon(NavQuad(5, 0, 10, 10));
  NavMeshSetBuilder set(grid, 4, 8);
  set.AddTile(tile);
  MeshAndQuery m = LoadWithQuery(set.Build());
  ASSERT_TRUE(m.query);
  // Point the right polygon's link across x = 10 back at the left polygon.
  const dtPolyRef l = set.Reference(1, 0, 0), r = set.Reference(1, 0, 1);
  const dtMeshTile* t;
  const dtPoly* rightPoly;
  ASSERT_EQ(m.mesh->getTileAndPolyByRef(r, &t, &rightPoly), DT_SUCCESS);
  // The lookup hands out const data, so the cast is needed to change the link inside the loaded
  // mesh. The next check makes sure the first link is the one to the left polygon.
  dtLink* link = &const_cast<dtMeshTile*>(t)->links[rightPoly->firstLink];
  ASSERT_EQ(link->ref, l);
  const int edgeToLeft = link->edge;
  // Two steps round a four-cornered polygon is the opposite edge, so the link moves from x 5 to x
  // 10.
  link->edge = uint8_t((edgeToLeft + 2) % rightPoly->vertCount);   // the far edge now "leads" left

  dtQueryFilter all;
  const float a[3] = { 1, 0, 5 }, b[3] = { 30, 0, 5 };
  // Room for 64 polygons, so a walk that went round the circle would show as a long path instead
  // of being cut off by the buffer.
  const Ray ray = Cast(*m.query, l, a, b, all, 0, 64);
  EXPECT_EQ(ray.status, DT_SUCCESS);
  // Below 1 also rules out FLT_MAX: the ray must report a wall, since its end at x 30 lies outside
  // the mesh.
  EXPECT_LT(ray.t, 1);
  EXPECT_LE(ray.path.size(), 2u);
  float tc, normal[3], cost;
  uint32_t flags;
  EXPECT_EQ(m.query->raycastWithCost(l, a, b, &all, &tc, normal, &flags, &cost), DT_SUCCESS);
  EXPECT_LT(tc, 1);
}
}
