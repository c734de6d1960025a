/*
 * Builds small navigation mesh sets whose geometry is simple enough to work out the expected links
 * by hand. Each fixture fills one or more tile builders, adds them to a set and returns the set
 * unbuilt, so a caller can still choose the byte order or append records. Tiles get their
 * reference indices in the order they are added, which makes that order part of a fixture.
 */
#include "Tests/Support/NavTileFixtures.h"

namespace
{
const NavGrid kGrid {};
// The fullest tile here has five polygons, two ground and three off-mesh, and the largest set has
// four tiles, so both limits hold.
constexpr int32_t kMaxTiles = 4;
constexpr int32_t kMaxPolys = 8;
}

std::vector<NavVec3> NavQuad(float x0, float z0, float x1, float z1, float y)
{
  // The winding walks the x1 edge towards z0 and the x0 edge towards z1, so quads side by side
  // cross their common edge in opposite directions, as neighbour matching needs.
  return { { x0, y, z0 }, { x0, y, z1 }, { x1, y, z1 }, { x1, y, z0 } };
}

NavMeshSetBuilder NavNextToFullQuad(const std::vector<NavVec3>& right)
{
  NavTileBuilder leftTile(kGrid, 0, 0);
  leftTile.AddPolygon(NavQuad(0, 0, 10, 10));
  NavTileBuilder rightTile(kGrid, 1, 0);
  rightTile.AddPolygon(right);
  NavMeshSetBuilder set(kGrid, kMaxTiles, kMaxPolys);
  set.AddTile(leftTile);
  set.AddTile(rightTile);
  return set;
}

NavFixture NavOneQuad()
{
  NavTileBuilder tile(kGrid, 0, 0);
  tile.AddPolygon(NavQuad(0, 0, 10, 10));
  NavMeshSetBuilder set(kGrid, kMaxTiles, kMaxPolys);
  set.AddTile(tile);
  return { "OneQuad", set };
}

NavFixture NavTwoTilesPartialEdge(float z0)
{
  return { "TwoTilesPartialEdge", NavNextToFullQuad(NavQuad(10, z0, 20, 10)) };
}

NavFixture NavOffMeshInsideTile()
{
  NavTileBuilder tile(kGrid, 0, 0);
  tile.AddPolygon(NavQuad(0, 0, 4, 10), 0, 1);
  tile.AddPolygon(NavQuad(6, 0, 10, 10), 0, 1);
  // Both ways, one way, and one whose end has no polygon within its radius.
  tile.AddOffMeshConnection({ 2, 0, 5 }, { 8, 0, 5 }, 1, true, 7);
  tile.AddOffMeshConnection({ 3, 0, 2 }, { 7, 0, 2 }, 1, false, 8);
  // The end reaches x = 4.5 to 5.5, inside the gap from 4 to 6.
  tile.AddOffMeshConnection({ 3, 0, 8 }, { 5, 0, 8 }, 0.5f, true, 9, 2.5f);
  NavMeshSetBuilder set(kGrid, kMaxTiles, kMaxPolys);
  set.AddTile(tile);
  return { "OffMeshInsideTile", set };
}

NavFixture NavOffMeshAcrossBorder()
{
  NavTileBuilder left(kGrid, 0, 0);
  // Stopping at x = 8 leaves no edge on the shared border, so the connection alone joins the
  // tiles.
  left.AddPolygon(NavQuad(0, 0, 8, 10));
  left.AddOffMeshConnection({ 5, 0, 5 }, { 15, 0, 5 }, 1, true);
  NavTileBuilder right(kGrid, 1, 0);
  right.AddPolygon(NavQuad(12, 0, 20, 10));
  NavMeshSetBuilder set(kGrid, kMaxTiles, kMaxPolys);
  set.AddTile(left);
  set.AddTile(right);
  return { "OffMeshAcrossBorder", set };
}

NavFixture NavAreaStrip()
{
  NavTileBuilder tile(kGrid, 0, 0);
  tile.AddPolygon(NavQuad(0, 0, 3, 10), 1, 1);
  tile.AddPolygon(NavQuad(3, 0, 6, 10), 2, 2);
  tile.AddPolygon(NavQuad(6, 0, 10, 10), 31, 4);
  tile.SetTree(false);
  NavMeshSetBuilder set(kGrid, kMaxTiles, kMaxPolys);
  set.AddTile(tile);
  return { "AreaStrip", set };
}

NavFixture NavStep(float step)
{
  return { "Step", NavNextToFullQuad(NavQuad(10, 0, 20, 10, step)) };
}

NavFixture NavTwoByTwo()
{
  NavMeshSetBuilder set(kGrid, kMaxTiles, kMaxPolys);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x)
    {
      NavTileBuilder tile(kGrid, x, y);
      const float x0 = float(x) * 10, z0 = float(y) * 10;
      // Two triangles and a quad, so that inner and border edges mix.
      tile.AddPolygon({ { x0, 0, z0 }, { x0, 0, z0 + 10 }, { x0 + 5, 0, z0 + 5 } });
      tile.AddPolygon({ { x0, 0, z0 }, { x0 + 5, 0, z0 + 5 }, { x0 + 10, 0, z0 } });
      // The first corner lies on the long side and splits it into two edges that match the
      // triangles' edges.
      tile.AddPolygon({ { x0 + 5, 0, z0 + 5 }, { x0, 0, z0 + 10 }, { x0 + 10, 0, z0 + 10 }, { x0 + 10, 0, z0 } });
      set.AddTile(tile);
    }
  return { "TwoByTwo", set };
}

std::vector<NavFixture> AllNavFixtures()
{
  // The climb is 0.5 by default, so 1.5 and 0.9 lie on either side of 1.0.
  return { NavOneQuad(), NavTwoTilesPartialEdge(), NavOffMeshInsideTile(), NavOffMeshAcrossBorder(),
           NavAreaStrip(), NavStep(1.5f), NavStep(0.9f), NavTwoByTwo() };
}
