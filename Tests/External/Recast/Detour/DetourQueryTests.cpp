#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "Tests/External/Recast/Detour/DetourTestMesh.h"
#include "Tests/Support/NavTileFixtures.h"

using namespace DetourTest;

namespace
{
const float kWide[3] = { 20, 20, 20 };

// Poly i of tile t under the fixture's reference bits.
dtPolyRef Ref(const NavFixture& f, uint32_t tile, uint32_t poly)
{
  return f.set.Reference(1, tile, poly);
}

TEST(DetourQueryFilter, PassAndCostTable)
{
  const NavFixture f = NavOffMeshInsideTile();
  MeshAndQuery m = LoadWithQuery(f.set.Build());
  ASSERT_TRUE(m.query);
  const dtPolyRef ground = Ref(f, 0, 0), con = Ref(f, 0, 2);
  const dtMeshTile* tile;
  const dtPoly* groundPoly;
  const dtPoly* conPoly;
  ASSERT_EQ(m.mesh->getTileAndPolyByRef(ground, &tile, &groundPoly), DT_SUCCESS);
  ASSERT_EQ(m.mesh->getTileAndPolyByRef(con, &tile, &conPoly), DT_SUCCESS);

  dtQueryFilter all;
  dtQueryFilter none;
  none.InitWithIncludeFlags(0);
  dtQueryFilter excluded;
  excluded.setExcludeFlags(1);
  EXPECT_TRUE(all.passFilter(ground, tile, groundPoly));
  EXPECT_FALSE(none.passFilter(ground, tile, groundPoly));
  EXPECT_FALSE(excluded.passFilter(ground, tile, groundPoly));
  EXPECT_FALSE(m.query->isPolyPassable(ground, &none));
  EXPECT_TRUE(m.query->isPolyPassable(ground, &all));
  EXPECT_FALSE(m.query->isPolyPassable(0, &all));

  // A switched-off connection fails although its flags pass.
  EXPECT_FALSE(all.passFilter(con, tile, conPoly));
  ASSERT_EQ(m.mesh->setOffMeshLinkActivated(con, true), DT_SUCCESS);
  EXPECT_TRUE(all.passFilter(con, tile, conPoly));

  const float a[3] = { 0, 0, 0 }, b[3] = { 3, 4, 0 };   // length 5
  dtQueryFilter costs;
  costs.setAreaCost(0, 0);
  EXPECT_EQ(costs.getCost(a, b, tile, groundPoly), 0.0f);
  costs.setAreaCost(0, 2);
  EXPECT_EQ(costs.getCost(a, b, tile, groundPoly), 10.0f);
  EXPECT_EQ(costs.getCost(a, b, tile, conPoly), 10.0f);   // no override: the area cost
  ASSERT_EQ(m.mesh->setOffMeshLinkCostOverride(con, 3), DT_SUCCESS);
  EXPECT_EQ(costs.getCost(a, b, tile, conPoly), 15.0f);   // override, whatever the area

  EXPECT_EQ(m.query->getPolyFlags(ground), 1u);
  EXPECT_EQ(m.query->getPolyFlags(0), 0xFFFFu);
  EXPECT_EQ(m.query->getPolyFlags(f.set.Reference(2, 0, 0)), 0xFFFFu);   // stale salt
}

TEST(DetourQuery, InitRefusesPoolsItsIndexesCannotHold)
{
  MeshAndQuery m = LoadWithQuery(NavOneQuad().set.Build());
  ASSERT_TRUE(m.query);
  EXPECT_EQ(m.query->init(m.mesh.get(), 65536), DT_FAILURE | DT_INVALID_PARAM);
  EXPECT_EQ(m.query->init(m.mesh.get(), 0), DT_FAILURE | DT_INVALID_PARAM);
  EXPECT_EQ(m.query->init(nullptr, 16), DT_FAILURE | DT_INVALID_PARAM);
  EXPECT_EQ(m.query->init(m.mesh.get(), 65535), DT_SUCCESS);
  EXPECT_EQ(m.query->getNodePool()->getMaxNodes(), 65535);
  EXPECT_EQ(m.query->getNodePool()->getHashSize(), 16384);
  EXPECT_EQ(m.query->init(m.mesh.get(), 16), DT_SUCCESS);   // a big pool is kept
  EXPECT_EQ(m.query->getNodePool()->getMaxNodes(), 65535);
}

TEST(DetourQuery, FindNearestPoly)
{
  const NavFixture f = NavAreaStrip();
  MeshAndQuery m = LoadWithQuery(f.set.Build());
  ASSERT_TRUE(m.query);
  dtQueryFilter filter;

  struct Case
  {
    const char* name;
    float center[3];
    uint32_t include;
    dtPolyRef ref;
    float nearest[3];
  };
  const float untouched = -77;
  const Case cases[] = {
    { "inside the middle strip", { 4, 0.5f, 5 }, 0xFFFFFFFF, Ref(f, 0, 1), { 4, 0, 5 } },
    { "beside the strip, onto its edge", { 11, 0, 5 }, 0xFFFFFFFF, Ref(f, 0, 2), { 10, 0, 5 } },
    { "filtered: the nearest allowed", { 4, 0, 5 }, 4, Ref(f, 0, 2), { 6, 0, 5 } },
    { "far away: success with ref 0", { 500, 0, 500 }, 0xFFFFFFFF, 0, { untouched, untouched, untouched } },
    { "include 0 passes nothing", { 4, 0, 5 }, 0, 0, { untouched, untouched, untouched } },
  };
  for (const Case& c : cases)
  {
    filter.InitWithIncludeFlags(c.include);
    dtPolyRef ref = 12345;
    float nearest[3] = { untouched, untouched, untouched };
    EXPECT_EQ(m.query->findNearestPoly(c.center, kWide, &filter, &ref, nearest), DT_SUCCESS) << c.name;
    EXPECT_EQ(ref, c.ref) << c.name;
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(nearest[i], c.nearest[i], 1e-5f) << c.name << " axis " << i;
  }

  // A centre that is not a point (a script's NaN or infinite position) has
  // no nearest polygon: success with ref 0, where it used to answer the
  // first polygon of the box with a NaN point, which then became an agent's
  // position.
  filter.InitWithIncludeFlags(0xFFFFFFFF);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float notPoints[][3] = { { nan, nan, nan }, { 4, nan, 5 }, { inf, 0, 5 }, { 4, 0, -inf } };
  for (const float* center : notPoints)
  {
    dtPolyRef ref = 12345;
    float nearest[3] = { untouched, untouched, untouched };
    EXPECT_EQ(m.query->findNearestPoly(center, kWide, &filter, &ref, nearest), DT_SUCCESS);
    EXPECT_EQ(ref, 0u);
    EXPECT_EQ(nearest[0], untouched);
  }
}

TEST(DetourQuery, QueryPolygonsFillsAndStopsAtTheFirstFullTile)
{
  const NavFixture f = NavTwoByTwo();
  MeshAndQuery m = LoadWithQuery(f.set.Build());
  ASSERT_TRUE(m.query);
  dtQueryFilter filter;
  const float center[3] = { 10, 0, 10 };
  dtPolyRef polys[16];
  int count = -1;
  EXPECT_EQ(m.query->queryPolygons(center, kWide, &filter, polys, &count, 16), DT_SUCCESS);
  EXPECT_EQ(count, 12);
  // Tile (0, 0) holds three polygons, tile (1, 0) fills the fourth place.
  EXPECT_EQ(m.query->queryPolygons(center, kWide, &filter, polys, &count, 4), DT_SUCCESS | DT_BUFFER_TOO_SMALL);
  ASSERT_EQ(count, 4);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(m.mesh->decodePolyIdTile(polys[i]), 0u);
  EXPECT_EQ(m.mesh->decodePolyIdTile(polys[3]), 1u);
  EXPECT_EQ(m.query->queryPolygons(center, kWide, &filter, polys, &count, 0), DT_SUCCESS | DT_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(m.query->queryPolygons(center, kWide, nullptr, polys, &count, 4), DT_FAILURE | DT_INVALID_PARAM);
}

// Boxes from scripts: huge, infinite and NaN boxes end at once with what the
// loaded tiles hold, also when the tiles lie far apart (then the tiles are
// visited instead of the million cells between them, in row order).
TEST(DetourQuery, QueryPolygonsStaysBoundedForAnyBox)
{
  const NavGrid grid {};
  NavMeshSetBuilder set(grid, 4, 8);
  NavTileBuilder high(grid, 0, 1000);
  high.AddPolygon(NavQuad(0, 10000, 10, 10010));
  NavTileBuilder right(grid, 1000, 0);
  right.AddPolygon(NavQuad(10000, 0, 10010, 10));
  NavTileBuilder origin(grid, 0, 0);
  origin.AddPolygon(NavQuad(0, 0, 10, 10));
  set.AddTile(high);
  set.AddTile(right);
  set.AddTile(origin);
  MeshAndQuery m = LoadWithQuery(set.Build());
  ASSERT_TRUE(m.query);
  dtQueryFilter filter;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();

  struct Case
  {
    const char* name;
    float center[3], extents[3];
    std::vector<uint32_t> tiles;   // tile index of each result, in order
  };
  const Case cases[] = {
    { "1e30 box", { 0, 0, 0 }, { 1e30f, 1e30f, 1e30f }, { 2, 1, 0 } },
    { "-1e30 centre", { -1e30f, 0, -1e30f }, { 1, 1, 1 }, {} },
    { "infinite extents", { 0, 0, 0 }, { inf, inf, inf }, { 2, 1, 0 } },
    { "NaN centre", { nan, 0, nan }, { 1, 1, 1 }, {} },
    { "NaN extents", { 5, 0, 5 }, { nan, nan, nan }, {} },
    { "one row only", { 5000, 0, 5 }, { 5010, 5, 5 }, { 2, 1 } },
    { "near the origin", { 5, 0, 5 }, { 1, 1, 1 }, { 2 } },
  };
  for (const Case& c : cases)
  {
    dtPolyRef polys[8];
    int count = -1;
    EXPECT_EQ(m.query->queryPolygons(c.center, c.extents, &filter, polys, &count, 8), DT_SUCCESS) << c.name;
    std::vector<uint32_t> tiles;
    for (int i = 0; i < count; ++i)
      tiles.push_back(m.mesh->decodePolyIdTile(polys[i]));
    EXPECT_EQ(tiles, c.tiles) << c.name;
    dtPolyRef nearest = 1;
    EXPECT_EQ(m.query->findNearestPoly(c.center, c.extents, &filter, &nearest, nullptr), DT_SUCCESS) << c.name;
  }
}

TEST(DetourQuery, ClosestPoints)
{
  const NavFixture f = NavOffMeshInsideTile();
  MeshAndQuery m = LoadWithQuery(f.set.Build());
  ASSERT_TRUE(m.query);
  const dtPolyRef ground = Ref(f, 0, 0), con = Ref(f, 0, 2);
  float closest[3];

  const float outside[3] = { 5, 3, 5 };
  EXPECT_EQ(m.query->closestPointOnPoly(ground, outside, closest), DT_SUCCESS);
  EXPECT_FLOAT_EQ(closest[0], 4);
  EXPECT_FLOAT_EQ(closest[1], 0);   // the height comes from the detail mesh
  EXPECT_FLOAT_EQ(closest[2], 5);
  const float inside[3] = { 1, 3, 1 };
  EXPECT_EQ(m.query->closestPointOnPolyBoundary(ground, inside, closest), DT_SUCCESS);
  EXPECT_EQ(closest[1], 3);   // inside: the point itself
  EXPECT_EQ(m.query->closestPointOnPolyBoundary(ground, outside, closest), DT_SUCCESS);
  EXPECT_FLOAT_EQ(closest[0], 4);

  // A connection answers with the nearer of its ends, the end on a tie.
  const float nearStart[3] = { 2.5f, 0, 5 }, middle[3] = { 5, 0, 5 };
  EXPECT_EQ(m.query->closestPointOnPolyOrLink(con, nearStart, closest), DT_SUCCESS);
  EXPECT_EQ(closest[0], 2);
  EXPECT_EQ(m.query->closestPointOnPolyOrLink(con, middle, closest), DT_SUCCESS);
  EXPECT_EQ(closest[0], 8);

  float untouched[3] = { 9, 9, 9 };
  EXPECT_EQ(m.query->closestPointOnPoly(0, middle, untouched), DT_FAILURE | DT_INVALID_PARAM);
  EXPECT_EQ(m.query->closestPointOnPolyOrLink(Ref(f, 0, 7), middle, untouched), DT_FAILURE | DT_INVALID_PARAM);
  EXPECT_EQ(m.query->closestPointOnPolyBoundary(0, middle, untouched), DT_FAILURE | DT_INVALID_PARAM);
  EXPECT_EQ(untouched[0], 9);

  // Height along a connection: interpolated by the distances to its ends.
  float h = 0;
  EXPECT_EQ(m.query->getPolyHeight(con, middle, &h), DT_SUCCESS);
  EXPECT_EQ(h, 0);
}

// A quad whose detail fan centre is moved outside it (x 20, z 5) and down
// (y -10): the point (12, 5) then lies on fan triangles 0 and 2, at heights
// -6 and -2. Without the height-mesh flag the first answers, with it the highest.
std::vector<uint8_t> OverlappingDetailSet(uint32_t tileFlags)
{
  const NavGrid grid {};
  NavTileBuilder tile(grid, 0, 0);
  tile.AddPolygon(NavQuad(0, 0, 10, 10));
  tile.SetTileFlags(tileFlags);
  std::vector<uint8_t> bytes = tile.Build();
  const size_t centre = tile.Sections().detailVerts;
  Poke(bytes, centre + 0, 20.0f);
  Poke(bytes, centre + 4, -10.0f);
  Poke(bytes, centre + 8, 5.0f);
  NavMeshSetBuilder set(grid, 4, 8);
  set.AddRawTile(set.Reference(1, 0, 0), bytes);
  return set.Build();
}

TEST(DetourQuery, PolyHeightTable)
{
  struct Case
  {
    const char* name;
    uint32_t tileFlags;
    float pos[3];
    dtStatus status;
    float height;
  };
  const Case cases[] = {
    { "first overlapping triangle", 0, { 12, 0, 5 }, DT_SUCCESS, -6 },
    { "height mesh: the highest", DT_TILE_HAS_HEIGHT_MESH, { 12, 0, 5 }, DT_SUCCESS, -2 },
    { "a polygon corner counts as inside", 0, { 0, 0, 0 }, DT_SUCCESS, 0 },
    { "an edge point counts as inside", DT_TILE_HAS_HEIGHT_MESH, { 0, 0, 5 }, DT_SUCCESS, 0 },
    { "under no triangle", 0, { 30, 0, 30 }, DT_FAILURE | DT_INVALID_PARAM, 0 },
  };
  for (const Case& c : cases)
  {
    MeshAndQuery m = LoadWithQuery(OverlappingDetailSet(c.tileFlags));
    ASSERT_TRUE(m.query) << c.name;
    const dtPolyRef ref = m.mesh->getPolyRefBase(m.mesh->getTileAt(0, 0, 0));
    float h = 0;
    EXPECT_EQ(m.query->getPolyHeight(ref, c.pos, &h), c.status) << c.name;
    if (c.status == DT_SUCCESS)
      EXPECT_NEAR(h, c.height, 1e-4f) << c.name;
  }
}

class FakeHeights : public dtHeightProvider
{
public:
  dtStatus GetHeight(dtPolyRef ref, const float* pos, float* height) const override
  {
    lastRef = ref;
    *height = pos[0] * 10;
    return answer;
  }
  dtStatus answer = DT_SUCCESS;
  mutable dtPolyRef lastRef = 0;
};

TEST(DetourQuery, HeightProviderAnswersForGroundPolygons)
{
  MeshAndQuery m = LoadWithQuery(OverlappingDetailSet(DT_TILE_HAS_HEIGHT_MESH));
  ASSERT_TRUE(m.query);
  const dtPolyRef ref = m.mesh->getPolyRefBase(m.mesh->getTileAt(0, 0, 0));
  FakeHeights heights;
  m.query->setHeightProvider(&heights);
  const float pos[3] = { 3, 0, 4 };
  float h = 0;
  EXPECT_EQ(m.query->getPolyHeight(ref, pos, &h), DT_SUCCESS);
  EXPECT_EQ(h, 30);
  EXPECT_EQ(heights.lastRef, ref);

  // A failing provider: the closest point falls back to the polygon fan of a
  // height-mesh tile (the flat quad at y 0).
  heights.answer = DT_FAILURE;
  const float above[3] = { 3, 7, 4 };
  float closest[3];
  EXPECT_EQ(m.query->closestPointOnPoly(ref, above, closest), DT_SUCCESS);
  EXPECT_EQ(closest[1], 0);

  // The base provider asks its query's detail mesh.
  dtHeightProvider base(m.query.get());
  m.query->setHeightProvider(&base);
  const float overlap[3] = { 12, 0, 5 };
  EXPECT_EQ(m.query->getPolyHeight(ref, overlap, &h), DT_SUCCESS);
  EXPECT_NEAR(h, -2, 1e-4f);
  EXPECT_EQ(dtHeightProvider().GetHeight(ref, overlap, &h), DT_FAILURE);
}

TEST(DetourQuery, PortalPoints)
{
  const NavFixture f = NavTwoTilesPartialEdge(4);
  MeshAndQuery m = LoadWithQuery(f.set.Build());
  ASSERT_TRUE(m.query);
  const dtPolyRef left = Ref(f, 0, 0), right = Ref(f, 1, 0);
  float l[3], r[3], mid[3];
  uint8_t fromType = 9, toType = 9;
  ASSERT_EQ(m.query->getPortalPoints(left, right, l, r, &fromType, &toType), DT_SUCCESS);
  EXPECT_EQ(fromType, DT_POLYTYPE_GROUND);
  EXPECT_EQ(toType, DT_POLYTYPE_GROUND);
  // The wide quad's border edge is narrowed to the shared part, z 4..10.
  EXPECT_FLOAT_EQ(l[0], 10);
  EXPECT_FLOAT_EQ(r[0], 10);
  EXPECT_NEAR(std::fmin(l[2], r[2]), 4, 0.05f);
  EXPECT_NEAR(std::fmax(l[2], r[2]), 10, 0.05f);
  ASSERT_EQ(m.query->getEdgeMidPoint(left, right, mid), DT_SUCCESS);
  EXPECT_NEAR(mid[2], 7, 0.05f);
  EXPECT_EQ(m.query->getPortalPoints(left, left, l, r, nullptr, nullptr), DT_FAILURE | DT_INVALID_PARAM);
  EXPECT_EQ(m.query->getPortalPoints(left, 0, l, r, nullptr, nullptr), DT_FAILURE | DT_INVALID_PARAM);
}
}
