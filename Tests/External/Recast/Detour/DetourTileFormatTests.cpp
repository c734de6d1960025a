/*
 * Checks the stored form of Detour tiles and tile sets, and their conversion between byte orders.
 * A NavTileBuilder or a fixture writes the bytes; the tests then either lay Detour's records over
 * them and compare fields, or convert them in place and compare the buffer with what the builder
 * writes in big-endian order. The builder is thus a second, independent account of both layout and
 * conversion. Refused set conversions are also compared with a copy taken beforehand, since a
 * half-converted set could be read in neither order.
 */
#include <gtest/gtest.h>

#include "External/Recast/Detour/DetourEndian.h"
#include "Tests/External/Recast/Detour/DetourTestMesh.h"
#include "Tests/Support/NavTileFixtures.h"

using namespace DetourTest;

namespace
{
// The records read the bytes the builder wrote from the stored field tables.
TEST(DetourTileFormat, RecordsReadTheStoredLayout)
{
  // Cell (3, -2) of the 10 by 10 grid covers x 30..40 and z -20..-10, so the first triangle has
  // one edge on the cell's border.
  NavTileBuilder builder(kGrid, 3, -2, 1);
  builder.AddPolygon({ { 30, 1, -20 }, { 30, 1, -15 }, { 35, 1, -15 } }, 5, 0x1234);
  builder.AddPolygon({ { 30, 1, -15 }, { 40, 1, -10 }, { 35, 1, -15 } }, 6, 2);
  builder.AddOffMeshConnection({ 31, 1, -19 }, { 45, 1, -19 }, 1.5f, true, 0xBEEF, 2.5f, 9, 0x80);
  builder.SetWalkable(2.25f, 0.75f, 0.5f);
  builder.SetTileFlags(1);
  std::vector<uint8_t> bytes = builder.Build();
  // The builder's own section offsets. They serve the casts below and are compared with those
  // dtComputeTileLayout derives from the header alone, so an error in either one shows. The size
  // check after this is fatal because the casts read in place.
  const NavTileSections s = builder.Sections();
  ASSERT_EQ(bytes.size(), s.total);
  // "DNAV" read most significant byte first is stored "VAND".
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "VAND");

  const dtMeshHeader& h = *reinterpret_cast<const dtMeshHeader*>(bytes.data());
  EXPECT_EQ(h.magic, DT_NAVMESH_MAGIC);
  EXPECT_EQ(h.version, 13);
  EXPECT_EQ(h.x, 3);
  EXPECT_EQ(h.y, -2);
  EXPECT_EQ(h.layer, 1);
  EXPECT_EQ(h.polyCount, 3);
  // The two triangles have two corners in common, so their 3 + 3 corners store 4 vertices; the
  // connection's ends add 2 more.
  EXPECT_EQ(h.vertCount, 4 + 2);
  EXPECT_EQ(h.maxLinkCount, builder.LinkCapacity());
  // Each ground polygon gets one detail vertex and a fan of three triangles, one per edge, which
  // makes 2 vertices and 2 * 3 triangles. The connection's polygon has no detail mesh.
  EXPECT_EQ(h.detailMeshCount, 2);
  EXPECT_EQ(h.detailVertCount, 2);
  EXPECT_EQ(h.detailTriCount, 6);
  // Two leaves and a root: the connection's polygon is not in the tree.
  EXPECT_EQ(h.bvNodeCount, 3);
  EXPECT_EQ(h.offMeshConCount, 1);
  EXPECT_EQ(h.offMeshBase, 2);
  EXPECT_EQ(h.flags, 1u);
  EXPECT_EQ(h.walkableHeight, 2.25f);
  EXPECT_EQ(h.walkableRadius, 0.75f);
  EXPECT_EQ(h.walkableClimb, 0.5f);
  EXPECT_EQ(h.bmin[0], 30.0f);
  EXPECT_EQ(h.bmin[2], -20.0f);
  EXPECT_EQ(h.bmax[0], 40.0f);
  EXPECT_EQ(h.bvQuantFactor, 4.0f);

  dtTileLayout layout;
  ASSERT_TRUE(dtComputeTileLayout(h, &layout));
  EXPECT_EQ(layout.polys, s.polys);
  EXPECT_EQ(layout.links, s.links);
  EXPECT_EQ(layout.detailTris, s.detailTris);
  EXPECT_EQ(layout.offMeshCons, s.offMeshCons);
  EXPECT_EQ(layout.total, s.total);

  const float* verts = reinterpret_cast<const float*>(bytes.data() + s.verts);
  EXPECT_EQ(verts[3 * 2 + 0], 35.0f);
  const dtPoly* polys = reinterpret_cast<const dtPoly*>(bytes.data() + s.polys);
  EXPECT_EQ(polys[0].verts[2], 2);
  EXPECT_EQ(polys[0].neis[0], DT_EXT_LINK | 4);   // x = 30 is the cell's low x border
  // Inner neighbours are stored as index + 1, which leaves 0 free to mean no neighbour.
  EXPECT_EQ(polys[0].neis[1], 2);                 // shared with polygon 1
  EXPECT_EQ(polys[0].flags, 0x1234u);
  EXPECT_EQ(polys[0].vertCount, 3);
  EXPECT_EQ(polys[0].getArea(), 5);
  EXPECT_EQ(polys[0].getType(), DT_POLYTYPE_GROUND);
  const dtPoly& conPoly = polys[2];
  EXPECT_EQ(conPoly.getType(), DT_POLYTYPE_OFFMESH_CONNECTION);
  EXPECT_EQ(conPoly.getArea(), 9);
  EXPECT_EQ(conPoly.vertCount, 2);
  // The triangles use vertices 0..3, so the connection's ends are 4 and 5. Its polygon needs just
  // those two indexes, and another slot of the index array carries the 0xBEEF given to the
  // builder.
  EXPECT_EQ(conPoly.verts[0], 4);
  EXPECT_EQ(conPoly.verts[DT_OFFMESH_TYPE_SLOT], 0xBEEF);

  const dtPolyDetail* details = reinterpret_cast<const dtPolyDetail*>(bytes.data() + s.detailMeshes);
  EXPECT_EQ(details[1].vertBase, 1u);
  EXPECT_EQ(details[1].triBase, 3u);
  EXPECT_EQ(details[1].vertCount, 1);
  EXPECT_EQ(details[1].triCount, 3);
  const dtDetailTri* tris = reinterpret_cast<const dtDetailTri*>(bytes.data() + s.detailTris);
  // Entry 4 is the second triangle of polygon 1, whose run starts at 3. Indexes below the
  // polygon's vertex count name its corners and higher ones its detail vertices, so 3 is the
  // detail vertex the fan turns on and 1, 2 is the polygon edge it closes.
  EXPECT_EQ(tris[4].v[0], 3);
  EXPECT_EQ(tris[4].v[1], 1);
  EXPECT_EQ(tris[4].v[2], 2);
  const dtBVNode* nodes = reinterpret_cast<const dtBVNode*>(bytes.data() + s.bvTree);
  // An inner node holds, negated, the number of nodes to skip when its box is missed; for the root
  // that is the whole tree. A leaf holds a polygon index, which is why it can't be negative.
  EXPECT_EQ(nodes[0].i, -3);
  EXPECT_GE(nodes[1].i, 0);
  // Boxes are quantised from the tile's low corner: (40 - 30) * 4 = 40.
  EXPECT_EQ(nodes[0].bmax[0], 40);

  const dtOffMeshConnection& con = *reinterpret_cast<const dtOffMeshConnection*>(bytes.data() + s.offMeshCons);
  EXPECT_EQ(con.pos[3], 45.0f);
  EXPECT_EQ(con.rad, 1.5f);
  EXPECT_EQ(con.cost, 2.5f);
  EXPECT_EQ(con.poly, 2);
  EXPECT_EQ(con.flags, DT_OFFMESH_CON_BIDIR);
  EXPECT_EQ(con.side, 0);   // the end lies in the next cell along +x
  EXPECT_EQ(bytes[s.offMeshCons + 35], 0);

  const std::vector<uint8_t> set = NavOneQuad().set.Build();
  EXPECT_EQ(std::string(set.begin(), set.begin() + 4), "TESM");
  const dtMeshSetHeader& sh = *reinterpret_cast<const dtMeshSetHeader*>(set.data());
  EXPECT_EQ(sh.magic, DT_NAVMESH_SET_MAGIC);
  EXPECT_EQ(sh.params.tileWidth, 10.0f);
  EXPECT_EQ(sh.params.maxPolys, 8);
}

// The end at (9, 9) is inside the cell's 0..10, so the side byte, at offset 35 of the connection
// record, holds 0xFF instead of a direction.
TEST(DetourTileFormat, AnEndInItsOwnTileHasSideFF)
{
  const NavTileBuilder builder = [] {
    NavTileBuilder b(kGrid, 0, 0);
    b.AddPolygon(NavQuad(0, 0, 10, 10));
    b.AddOffMeshConnection({ 1, 0, 1 }, { 9, 0, 9 }, 1, false);
    return b;
  }();
  const std::vector<uint8_t> bytes = builder.Build();
  EXPECT_EQ(bytes[builder.Sections().offMeshCons + 35], 0xFF);
}

TEST(DetourTileFormat, EveryFixtureConvertsToItsBigEndianCopy)
{
  for (const NavFixture& fixture : AllNavFixtures())
  {
    SCOPED_TRACE(fixture.name);
    std::vector<uint8_t> bytes = fixture.set.Build(ByteBuilder::kLittleEndian);
    ASSERT_TRUE(dtNavMeshSetSwapEndian(bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, fixture.set.Build(ByteBuilder::kBigEndian));
  }
}

// A converted set no longer starts with the native magic, which is how a second call can be told
// from the first.
TEST(DetourTileFormat, ConvertingTwiceFailsAndLeavesTheBytes)
{
  std::vector<uint8_t> bytes = NavTwoByTwo().set.Build();
  ASSERT_TRUE(dtNavMeshSetSwapEndian(bytes.data(), bytes.size()));
  const std::vector<uint8_t> converted = bytes;
  EXPECT_FALSE(dtNavMeshSetSwapEndian(bytes.data(), bytes.size()));
  EXPECT_EQ(bytes, converted);
}

TEST(DetourTileFormat, SetConversionRefusals)
{
  const NavMeshSetBuilder empty(kGrid, 4, 8);
  std::vector<uint8_t> zero = empty.Build();
  ASSERT_EQ(zero.size(), 40u);
  EXPECT_TRUE(dtNavMeshSetSwapEndian(zero.data(), zero.size()));
  EXPECT_EQ(zero, empty.Build(ByteBuilder::kBigEndian));

  struct Case
  {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  std::vector<uint8_t> padded = empty.Build();
  // With a tile count of zero, the 4 bytes after the 40-byte header belong to no record, so the
  // size has to match exactly.
  padded.resize(44);
  cases.push_back({ "zero tiles, size 44", padded });

  // A record whose size disagrees with its header's counts.
  NavTileBuilder tile(kGrid, 0, 0);
  tile.AddPolygon(NavQuad(0, 0, 10, 10));
  std::vector<uint8_t> longer = tile.Build();
  longer.resize(longer.size() + 4);
  NavMeshSetBuilder mismatch(kGrid, 4, 8);
  // 4 tiles take 2 bits and 8 polygons take 3, so 1 << 5 is the reference with salt 1, tile 0 and
  // polygon 0. The reference is in order; it is the record's length that is wrong.
  mismatch.AddRawTile(1 << 5, longer);
  cases.push_back({ "size mismatch", mismatch.Build() });

  std::vector<uint8_t> badMagic = NavOneQuad().set.Build();
  badMagic[0] ^= 1;
  cases.push_back({ "set magic", badMagic });
  std::vector<uint8_t> badVersion = NavOneQuad().set.Build();
  badVersion[4] = 2;
  cases.push_back({ "set version", badVersion });
  std::vector<uint8_t> badTile = NavOneQuad().set.Build();
  // The first record follows the 40-byte set header: its reference is at 40, its size at 44 and
  // its tile at 48, with the tile's version 4 bytes further in.
  badTile[48 + 4] = 12;
  cases.push_back({ "tile version", badTile });
  std::vector<uint8_t> shortSet = NavTwoByTwo().set.Build();
  // The damage is at the very end, so a converter that swapped tile by tile would have changed the
  // front before noticing it.
  shortSet.resize(shortSet.size() - 1);
  cases.push_back({ "one byte short", shortSet });
  std::vector<uint8_t> negative = NavOneQuad().set.Build();
  Poke<int32_t>(negative, 44, -1);
  cases.push_back({ "negative record size", negative });

  for (Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> before = c.bytes;
    EXPECT_FALSE(dtNavMeshSetSwapEndian(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(c.bytes, before) << "a refused set is left as it was";
  }
}

TEST(DetourTileFormat, TileHeaderAndBodyConversions)
{
  NavTileBuilder tile(kGrid, 0, 0);
  tile.AddPolygon(NavQuad(0, 0, 10, 10));
  tile.AddOffMeshConnection({ 1, 0, 1 }, { 9, 0, 9 }, 1, true, 3);
  const std::vector<uint8_t> native = tile.Build();
  const std::vector<uint8_t> big = tile.Build(ByteBuilder::kBigEndian);

  // The body needs a native header; the header converts from either order.
  std::vector<uint8_t> bytes = native;
  ASSERT_TRUE(dtNavMeshDataSwapEndian(bytes.data(), bytes.size()));
  ASSERT_TRUE(dtNavMeshHeaderSwapEndian(bytes.data(), bytes.size()));
  EXPECT_EQ(bytes, big);
  // With the header now big-endian its counts can't be used, so the body is refused. The way back
  // therefore starts with the header, and just its 104 bytes are compared because the body is
  // still big-endian.
  EXPECT_FALSE(dtNavMeshDataSwapEndian(bytes.data(), bytes.size()));
  ASSERT_TRUE(dtNavMeshHeaderSwapEndian(bytes.data(), bytes.size()));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 104), std::vector<uint8_t>(native.begin(), native.begin() + 104));

  std::vector<uint8_t> shorter = native;
  EXPECT_FALSE(dtNavMeshDataSwapEndian(shorter.data(), shorter.size() - 4));
  EXPECT_EQ(shorter, native);
  std::vector<uint8_t> wrong = native;
  wrong[0] = 'X';
  EXPECT_FALSE(dtNavMeshHeaderSwapEndian(wrong.data(), wrong.size()));
  EXPECT_FALSE(dtNavMeshHeaderSwapEndian(wrong.data(), 103));
}
}
