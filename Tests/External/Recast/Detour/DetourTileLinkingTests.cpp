/*
 * Checks the links Detour makes between polygons as tiles are added: inside a tile, across cell
 * borders, and to and from off-mesh connections. The tests build a tile set, turn it into a mesh
 * through Load, and compare polygons' link lists, as LinksOf returns them, with lists worked out
 * by hand; the order of a list counts. One test looks at a connection's end points instead.
 * References are computed from the set, so expected links can be written by tile and polygon
 * index.
 */
#include <gtest/gtest.h>

#include <functional>
#include "Tests/External/Recast/Detour/DetourTestMesh.h"
#include "Tests/Support/NavTileFixtures.h"

using namespace DetourTest;

namespace
{
// Stands for the side of a link inside one tile, and for the edge of a link from a ground polygon
// to an off-mesh connection, which leaves through no edge.
constexpr int kNone = 0xFF;

struct Loaded
{
  // Kept beside the mesh because the layout of a reference depends on the set's tile and polygon
  // limits.
  NavMeshSetBuilder set;
  MeshPtr mesh;
  dtPolyRef Ref(uint32_t tile, uint32_t poly) const { return set.Reference(1, tile, poly); }
};

Loaded Load(const NavMeshSetBuilder& set)
{
  dtStatus status;
  MeshPtr mesh = LoadMesh(set.Build(), &status);
  // The whole status is compared, so a success that carries detail bits fails too.
  EXPECT_EQ(status, DT_SUCCESS);
  return Loaded { set, std::move(mesh) };
}

// Each case names a polygon (tile, index) and the links it must have, in list order.
struct LinkCase
{
  const char* name;
  std::function<NavMeshSetBuilder()> set;
  uint32_t tile, poly;
  // A function, not a list, because the references in it depend on the set that was loaded.
  std::function<std::vector<LinkView>(const Loaded&)> links;
};

TEST(DetourTileLinking, LinksOfTheHandCases)
{
  // A LinkView reads target, edge, side, and the linked part of the edge in bytes, 0 at its first
  // vertex and 255 at its last: 0.6 of the edge ends at 0.6 * 255 = 153. Side 0 is +x and 4 is -x.
  // In the narrow cases a neighbour starting at z 9.97 shares 10 - 9.97 = 0.03 of the border,
  // while one starting at 9.985 shares 0.015, under the limit.
  const LinkCase cases[] = {
    { "a lone quad's border edges stay unlinked", [] { return NavOneQuad().set; }, 0, 0,
      [](const Loaded&) { return std::vector<LinkView> {}; } },
    // Quad (0,0)-(0,10)-(10,10)-(10,0): edge 2 runs from z 10 to z 0 on x = 10;
    // the neighbour spans z 4..10, which is 0 .. 0.6 of the edge.
    { "partial edge, left side", [] { return NavTwoTilesPartialEdge().set; }, 0, 0,
      [](const Loaded& l) { return std::vector<LinkView> { { l.Ref(1, 0), 2, 0, 0, 153 } }; } },
    { "partial edge, right side", [] { return NavTwoTilesPartialEdge().set; }, 1, 0,
      [](const Loaded& l) { return std::vector<LinkView> { { l.Ref(0, 0), 0, 4, 0, 255 } }; } },
    { "shared range of 0.03 links", [] { return NavTwoTilesPartialEdge(9.97f).set; }, 1, 0,
      [](const Loaded& l) { return std::vector<LinkView> { { l.Ref(0, 0), 0, 4, 0, 255 } }; } },
    { "shared range under 0.02 does not", [] { return NavTwoTilesPartialEdge(9.985f).set; }, 1, 0,
      [](const Loaded&) { return std::vector<LinkView> {}; } },
    { "area strip: inner links in edge order", [] { return NavAreaStrip().set; }, 0, 1,
      [](const Loaded& l) {
        // The middle quad spans x 3..6, with edge 0 on x = 3 and edge 2 on x = 6. New links go to
        // the head of the list, so edges have to be visited from last to first to come out in this
        // order.
        return std::vector<LinkView> { { l.Ref(0, 0), 0, kNone, 0, 0 }, { l.Ref(0, 2), 2, kNone, 0, 0 } };
      } },
    { "step within twice the climb links", [] { return NavStep(0.9f).set; }, 0, 0,
      [](const Loaded& l) { return std::vector<LinkView> { { l.Ref(1, 0), 2, 0, 0, 255 } }; } },
    { "step above twice the climb does not", [] { return NavStep(1.5f).set; }, 0, 0,
      [](const Loaded&) { return std::vector<LinkView> {}; } },
    { "edges that cross link however far their ends part",
      [] { return NavNextToFullQuad({ { 10, 3, 0 }, { 10, -3, 10 }, { 20, -3, 10 }, { 20, 3, 0 } }); },
      1, 0, [](const Loaded& l) { return std::vector<LinkView> { { l.Ref(0, 0), 0, 4, 0, 255 } }; } },
    // Off-mesh connection 0 (polygon 2) runs both ways from polygon 0 to 1;
    // connection 1 (polygon 3) one way; connection 2 (polygon 4) ends where
    // no polygon lies within its radius.
    { "two-way connection: both ends", [] { return NavOffMeshInsideTile().set; }, 0, 2,
      [](const Loaded& l) {
        // On a connection's polygon the edge names the end: 0 the start, 1 the far end. The start
        // is linked first and so is listed last.
        return std::vector<LinkView> { { l.Ref(0, 1), 1, kNone, 0, 0 }, { l.Ref(0, 0), 0, kNone, 0, 0 } };
      } },
    { "start polygon links to every connection starting on it", [] { return NavOffMeshInsideTile().set; }, 0, 0,
      [](const Loaded& l) {
        // Connections are linked in the order 2, 3, 4, each at the head of the list, so they read
        // back in reverse.
        return std::vector<LinkView> { { l.Ref(0, 4), kNone, kNone, 0, 0 }, { l.Ref(0, 3), kNone, kNone, 0, 0 },
                                       { l.Ref(0, 2), kNone, kNone, 0, 0 } };
      } },
    { "end polygon links back to two-way connections only", [] { return NavOffMeshInsideTile().set; }, 0, 1,
      [](const Loaded& l) { return std::vector<LinkView> { { l.Ref(0, 2), kNone, kNone, 0, 0 } }; } },
    { "an end with no polygon in reach gets no link", [] { return NavOffMeshInsideTile().set; }, 0, 4,
      [](const Loaded& l) { return std::vector<LinkView> { { l.Ref(0, 0), 0, kNone, 0, 0 } }; } },
    { "connection across the border", [] { return NavOffMeshAcrossBorder().set; }, 0, 1,
      [](const Loaded& l) {
        // Just the far end crosses the border, towards side 0; the start's link stays in the tile.
        // The landing polygon's link back carries the opposite side, 4.
        return std::vector<LinkView> { { l.Ref(1, 0), 1, 0, 0, 0 }, { l.Ref(0, 0), 0, kNone, 0, 0 } };
      } },
    { "landing polygon across the border links back", [] { return NavOffMeshAcrossBorder().set; }, 1, 0,
      [](const Loaded& l) { return std::vector<LinkView> { { l.Ref(0, 1), kNone, 4, 0, 0 } }; } },
  };
  for (const LinkCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    const Loaded loaded = Load(c.set());
    EXPECT_EQ(LinksOf(*loaded.mesh, loaded.Ref(c.tile, c.poly)), c.links(loaded));
  }
}

TEST(DetourTileLinking, FullLinksSectionKeepsTheEarlierPolygonsLinks)
{
  NavTileBuilder tile(kGrid, 0, 0);
  tile.AddPolygon(NavQuad(0, 0, 3, 10));
  tile.AddPolygon(NavQuad(3, 0, 6, 10));
  tile.AddPolygon(NavQuad(6, 0, 10, 10));
  // The strip needs four links: one for the first quad, two for the middle one, one for the last.
  // With room for three, the last quad gets none, though the middle one still links to it, and the
  // tile loads successfully all the same.
  tile.SetLinkCapacity(3);
  NavMeshSetBuilder set(kGrid, 4, 8);
  set.AddTile(tile);
  const Loaded l = Load(set);
  EXPECT_EQ(LinksOf(*l.mesh, l.Ref(0, 0)), (std::vector<LinkView> { { l.Ref(0, 1), 2, kNone, 0, 0 } }));
  EXPECT_EQ(LinksOf(*l.mesh, l.Ref(0, 1)).size(), 2u);
  EXPECT_TRUE(LinksOf(*l.mesh, l.Ref(0, 2)).empty());
}

TEST(DetourTileLinking, OffMeshEndsMoveOntoTheMeshAndReportTheirDirection)
{
  // The start lands on polygon 0 at its height; the end lies in the next cell.
  NavTileBuilder tile(kGrid, 0, 0);
  tile.AddPolygon(NavQuad(0, 0, 4, 10));
  tile.AddPolygon(NavQuad(6, 0, 10, 10));
  tile.AddOffMeshConnection({ 2, 0.2f, 5 }, { 10.5f, 0.3f, 5 }, 1, true);
  NavMeshSetBuilder set(kGrid, 4, 8);
  set.AddTile(tile);
  const Loaded l = Load(set);
  float start[3], end[3];
  // The first argument is the polygon the traveller comes from. Polygon 0 holds the start, so the
  // points come in stored order. The start's height has gone from 0.2 to the surface's 0, while
  // the end, with no tile under it, keeps its 0.3.
  ASSERT_EQ(l.mesh->getOffMeshConnectionPolyEndPoints(l.Ref(0, 0), l.Ref(0, 2), start, end), DT_SUCCESS);
  EXPECT_EQ(start[0], 2.0f);
  EXPECT_EQ(start[1], 0.0f);
  // The end lies outside the cell: side 0, linked only when a tile sits there.
  EXPECT_EQ(end[0], 10.5f);
  EXPECT_EQ(end[1], 0.3f);
  // Polygon 1 has no link to this connection. The points are swapped because it isn't the polygon
  // linked to the start.
  ASSERT_EQ(l.mesh->getOffMeshConnectionPolyEndPoints(l.Ref(0, 1), l.Ref(0, 2), start, end), DT_SUCCESS);
  EXPECT_EQ(start[0], 10.5f) << "entered from the far end";
  EXPECT_EQ(end[0], 2.0f);
  // A valid ground polygon is a plain failure; the zero reference also sets the invalid-parameter
  // bit.
  EXPECT_EQ(l.mesh->getOffMeshConnectionPolyEndPoints(0, l.Ref(0, 0), start, end), DT_FAILURE);
  EXPECT_EQ(l.mesh->getOffMeshConnectionPolyEndPoints(0, 0, start, end), DT_FAILURE | DT_INVALID_PARAM);
}

TEST(DetourTileLinking, SameCellLayersAskForSideThree)
{
  // Layer 0 holds a connection whose end lies in cell (-1, 1), side 3; the
  // same-cell pass (side -1) asks for side 3, so it lands on layer 1.
  NavTileBuilder lower(kGrid, 0, 0, 0);
  lower.AddPolygon(NavQuad(0, 0, 10, 10));
  // The upper quad's nearest point to this end is its corner (0, 4, 10), 0.5 away in x and in z,
  // so within the radius of 1.
  lower.AddOffMeshConnection({ 5, 0, 5 }, { -0.5f, 4, 10.5f }, 1, true);
  NavTileBuilder upper(kGrid, 0, 0, 1);
  upper.AddPolygon(NavQuad(0, 0, 10, 10, 4));
  NavMeshSetBuilder set(kGrid, 4, 8);
  set.AddTile(lower);
  set.AddTile(upper);
  ASSERT_EQ(lower.OffMeshSide(0), 3);
  const Loaded l = Load(set);
  EXPECT_EQ(LinksOf(*l.mesh, l.Ref(0, 1)),
            (std::vector<LinkView> { { l.Ref(1, 0), 1, 3, 0, 0 }, { l.Ref(0, 0), 0, kNone, 0, 0 } }));
  // The opposite of a side is (side + 4) & 7, which turns -1 into 3, the side on the connection's
  // link above. The link back gets 0xFF because the two tiles share a cell.
  EXPECT_EQ(LinksOf(*l.mesh, l.Ref(1, 0)), (std::vector<LinkView> { { l.Ref(0, 1), kNone, kNone, 0, 0 } }));
}
}
