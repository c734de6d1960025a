#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include "Tests/External/Recast/Detour/DetourTestMesh.h"
#include "Tests/Support/NavTileFixtures.h"

using namespace DetourTest;

namespace
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A plain tile at (0, 0) and, at (1, 0), a tile with every section: two
// quads (the first on the shared border), an off-mesh connection, detail
// fans and a tree. The malformed cases break the second tile.
struct Corpus
{
  NavMeshSetBuilder set { kGrid, 4, 8 };
  NavTileSections sections {};
  size_t tileStart = 0;
  std::vector<uint8_t> bytes;

  Corpus()
  {
    NavTileBuilder plain(kGrid, 0, 0);
    plain.AddPolygon(NavQuad(0, 0, 10, 10));
    NavTileBuilder rich(kGrid, 1, 0);
    rich.AddPolygon(NavQuad(10, 0, 14, 10));
    rich.AddPolygon(NavQuad(16, 0, 20, 10));
    rich.AddOffMeshConnection({ 12, 0, 5 }, { 18, 0, 5 }, 1, true);
    set.AddTile(plain);
    set.AddTile(rich);
    sections = rich.Sections();
    tileStart = set.RecordOffset(1) + NavMeshSetBuilder::kRecordHeadSize;
    bytes = set.Build();
  }
};

// Loads the bytes and checks that the second tile is refused whole: not in
// the table, and the first tile has no link to it.
void ExpectRefused(const std::vector<uint8_t>& bytes, dtStatus expected)
{
  dtStatus status;
  MeshPtr mesh = LoadMesh(bytes, &status);
  EXPECT_EQ(status, expected);
  EXPECT_EQ(mesh->getTileAt(1, 0, 0), nullptr);
  const dtMeshTile* first = mesh->getTileAt(0, 0, 0);
  if (first != nullptr)
  {
    EXPECT_TRUE(LinksOf(*mesh, mesh->getPolyRefBase(first)).empty());
  }
}

TEST(DetourTileValidation, CorpusBaseLoadsAndLinks)
{
  const Corpus corpus;
  dtStatus status;
  MeshPtr mesh = LoadMesh(corpus.bytes, &status);
  ASSERT_EQ(status, DT_SUCCESS);
  ASSERT_NE(mesh->getTileAt(1, 0, 0), nullptr);
  EXPECT_EQ(LinksOf(*mesh, mesh->getPolyRefBase(mesh->getTileAt(0, 0, 0))).size(), 1u);
}

TEST(DetourTileValidation, EachRuleBrokenOnceIsRefused)
{
  const Corpus corpus;
  const NavTileSections& s = corpus.sections;
  const size_t poly0 = s.polys, poly1 = s.polys + NavTileBuilder::kPolySize, poly2 = s.polys + 2 * NavTileBuilder::kPolySize;
  struct Case
  {
    const char* name;
    size_t offset;   // inside the second tile's block
    std::function<void(std::vector<uint8_t>&, size_t)> write;
    dtStatus status = DT_FAILURE | DT_INVALID_PARAM;
  };
  auto i32 = [](int32_t v) { return [v](std::vector<uint8_t>& b, size_t at) { Poke<int32_t>(b, at, v); }; };
  auto u16 = [](uint16_t v) { return [v](std::vector<uint8_t>& b, size_t at) { Poke<uint16_t>(b, at, v); }; };
  auto u8 = [](uint8_t v) { return [v](std::vector<uint8_t>& b, size_t at) { b[at] = v; }; };
  auto f32 = [](float v) { return [v](std::vector<uint8_t>& b, size_t at) { Poke<float>(b, at, v); }; };
  const Case cases[] = {
    { "magic", 0, i32(0x12345678), DT_FAILURE | DT_WRONG_MAGIC },
    { "version", 4, i32(12), DT_FAILURE | DT_WRONG_VERSION },
    { "sections longer than the record", 24, i32(4) },
    { "sections shorter than the record", 52, i32(0) },
    { "negative vertex count", 28, i32(-1) },
    { "negative link capacity", 32, i32(-1) },
    { "negative node count", 48, i32(-3) },
    { "first off-mesh polygon past the count", 56, i32(4) },
    { "negative first off-mesh polygon", 56, i32(-1) },
    // The connection records must stay among the polygons, each on its own.
    { "off-mesh records past the polygons", 56, i32(3) },
    { "off-mesh record not at its own polygon", 56, i32(1) },
    { "climb not finite", 72, f32(kNaN) },
    { "bounds not finite", 76, f32(kInf) },
    { "quantisation not finite", 100, f32(kNaN) },
    { "vertex not finite", s.verts + 4, f32(kNaN) },
    // Finite but huge: the crowd's products of such coordinates overflowed to NaN.
    { "vertex past the coordinate limit", s.verts + 3, u8(0x7a) },
    { "bounds past the coordinate limit", 88, f32(-2e8f) },
    { "agent radius past the limit", 68, f32(1e30f) },
    { "vertex index past the count", poly0 + 6, u16(10) },
    { "ground polygon of 2 vertices", poly0 + 32, u8(2) },
    { "ground polygon of 7 vertices", poly0 + 32, u8(7) },
    { "off-mesh polygon of 3 vertices", poly2 + 32, u8(3) },
    { "ground polygon typed off-mesh", poly1 + 33, u8(0x40) },
    { "neighbour past the count", poly0 + 16, u16(4) },
    { "border side 8", poly0 + 16, u16(0x8008) },
    { "neighbour with a stray bit", poly0 + 16, u16(0x4001) },
    { "area 32", poly0 + 33, u8(32) },
    { "type 2", poly0 + 33, u8(0x80) },
    { "detail vertices past their section", s.detailMeshes + NavTileBuilder::kDetailMeshSize, i32(2) },
    { "detail triangles past their section", s.detailMeshes + 4, i32(7) },
    { "detail triangle index past the polygon's", s.detailTris + 2, u16(5) },
    { "detail vertex not finite", s.detailVerts + 8, f32(kInf) },
    { "tree escape past the end", s.bvTree + 12, i32(-4) },
    { "tree escape of INT_MIN", s.bvTree + 12, i32(std::numeric_limits<int32_t>::min()) },
    { "tree leaf past the count", s.bvTree + NavTileBuilder::kNodeSize + 12, i32(3) },
    { "tree leaf naming an off-mesh polygon", s.bvTree + NavTileBuilder::kNodeSize + 12, i32(2) },
    { "off-mesh polygon past the count", s.offMeshCons + 32, u16(3) },
    { "off-mesh record naming a ground polygon", s.offMeshCons + 32, u16(1) },
    { "off-mesh end not finite", s.offMeshCons + 16, f32(kNaN) },
    { "off-mesh radius not finite", s.offMeshCons + 24, f32(kInf) },
    { "off-mesh cost NaN", s.offMeshCons + 28, f32(kNaN) },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = corpus.bytes;
    c.write(bytes, corpus.tileStart + c.offset);
    ExpectRefused(bytes, c.status);
  }
}

TEST(DetourTileValidation, SetLevelRefusalsOfOneTile)
{
  const Corpus corpus;
  // Two polygons at most (one poly bit): the second tile has three.
  std::vector<uint8_t> fewPolys = corpus.bytes;
  Poke<int32_t>(fewPolys, 36, 2);
  ExpectRefused(fewPolys, DT_FAILURE | DT_INVALID_PARAM);
  // Salt 0 would give the tile's first polygon the reference of a tile at index 0.
  std::vector<uint8_t> saltZero = corpus.bytes;
  Poke<uint32_t>(saltZero, corpus.set.RecordOffset(1), corpus.set.Reference(0, 1, 0));
  ExpectRefused(saltZero, DT_FAILURE | DT_INVALID_PARAM);
}

TEST(DetourTileValidation, TruncationAtEverySectionBoundaryIsRefused)
{
  const Corpus corpus;
  const NavTileSections& s = corpus.sections;
  const size_t sizeField = corpus.set.RecordOffset(1) + 4;
  for (size_t cut : { size_t(4), size_t(104), s.polys, s.links, s.detailMeshes, s.detailVerts, s.detailTris, s.bvTree,
                      s.offMeshCons, s.total - 4 })
  {
    SCOPED_TRACE(cut);
    // The record says it is shorter than its counts...
    std::vector<uint8_t> shortRecord = corpus.bytes;
    shortRecord.resize(corpus.tileStart + cut);
    Poke<int32_t>(shortRecord, sizeField, int32_t(cut));
    ExpectRefused(shortRecord, DT_FAILURE | DT_INVALID_PARAM);
    // ...or the buffer ends inside it.
    std::vector<uint8_t> shortBuffer = corpus.bytes;
    shortBuffer.resize(corpus.tileStart + cut);
    ExpectRefused(shortBuffer, DT_FAILURE | DT_INVALID_PARAM);
  }
}
}
