/*
 * Checks how a navigation mesh splits its references into bits, loads a serialized set of tiles
 * and turns down malformed input. Tests build their own mesh, either by calling init with the
 * parameters from Params or by passing the bytes of a set builder to LoadMesh, and then compare
 * exact status words and lookups. Several are tables run in a loop, with a trace that names the
 * failing row. The last test replaces the allocator for the whole process, so it has to put the
 * default back before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include "Tests/External/Recast/Detour/DetourTestMesh.h"
#include "Tests/Support/NavTileFixtures.h"

using namespace DetourTest;

namespace
{
// The origin is zero and tiles are 10 by 10. Just the two limits vary, because they decide how a
// reference is divided.
dtNavMeshParams Params(int32_t maxTiles, int32_t maxPolys)
{
  return dtNavMeshParams { { 0, 0, 0 }, 10, 10, maxTiles, maxPolys };
}

// Tile and polygon limits are rounded up to whole bits and the salt takes the rest of the 32,
// capped at 31. With 5 tiles and 8 polygons, that is 3 + 3 bits, which leaves 26. The smallest
// salt accepted here is 10 bits, so 2^11 by 2^11 passes and 2^12 by 2^11 does not.
TEST(DetourNavMesh, InitSetsReferenceBits)
{
  struct Case
  {
    // The capacity is the number of tile records, separate from maxTiles. It may exceed maxTiles
    // as long as the tile bits can address it: 5 tiles need 3 bits, so a capacity of 8 is
    // accepted.
    int32_t maxTiles, maxPolys, capacity;
    dtStatus status;
    // Rows that expect a refusal leave these at 0, since the loop moves on before comparing them.
    uint32_t saltBits = 0, tileBits = 0, polyBits = 0;
  };
  const Case cases[] = {
    { 1, 1, 1, DT_SUCCESS, 31, 0, 0 },
    { 4, 8, 4, DT_SUCCESS, 27, 2, 3 },
    { 5, 8, 8, DT_SUCCESS, 26, 3, 3 },
    { 1 << 11, 1 << 11, 16, DT_SUCCESS, 10, 11, 11 },
    { 1 << 12, 1 << 11, 16, DT_FAILURE | DT_INVALID_PARAM },    // 9 salt bits
    { 1 << 20, 1 << 13, 16, DT_FAILURE | DT_INVALID_PARAM },    // 33 bits before the salt
    { std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 1, DT_FAILURE | DT_INVALID_PARAM },
    { 0, 8, 1, DT_FAILURE | DT_INVALID_PARAM },
    { 4, -1, 1, DT_FAILURE | DT_INVALID_PARAM },
    { 4, 8, 5, DT_FAILURE | DT_INVALID_PARAM },                 // index 4 does not fit 2 tile bits
    { 4, 8, 0, DT_FAILURE | DT_INVALID_PARAM },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.maxTiles << " tiles, " << c.maxPolys << " polygons, capacity " << c.capacity);
    MeshPtr mesh(dtAllocNavMesh());
    const dtNavMeshParams params = Params(c.maxTiles, c.maxPolys);
    ASSERT_EQ(mesh->init(&params, c.capacity), c.status);
    if (c.status != DT_SUCCESS)
      continue;
    EXPECT_EQ(mesh->getSaltBits(), c.saltBits);
    EXPECT_EQ(mesh->getTileBits(), c.tileBits);
    EXPECT_EQ(mesh->getPolyBits(), c.polyBits);
    EXPECT_EQ(mesh->getMaxTiles(), c.capacity);
    // A new mesh starts at 1, in keeping with dtNextChangeCounter, which skips 0 when it wraps.
    EXPECT_EQ(mesh->getChangeCounter(), 1u);
  }
}

TEST(DetourNavMesh, TwoByTwoSetLoadsAndEveryPolygonResolves)
{
  const NavFixture fixture = NavTwoByTwo();
  dtStatus status;
  MeshPtr mesh = LoadMesh(fixture.set.Build(), &status);
  ASSERT_EQ(status, DT_SUCCESS);
  EXPECT_EQ(mesh->getTileCount(), 4);
  EXPECT_EQ(mesh->getMaxTiles(), 4);
  for (int32_t i = 0; i < 4; ++i)
  {
    // Tiles are stored row by row, so index 3 is cell (1, 1).
    const int32_t x = i % 2, y = i / 2;
    const dtMeshTile* tile = mesh->getTileAt(x, y, 0);
    ASSERT_NE(tile, nullptr);
    // A reference to a tile is that of its polygon 0, here with salt 1.
    EXPECT_EQ(mesh->getTileRef(tile), fixture.set.Reference(1, uint32_t(i), 0));
    for (uint32_t p = 0; p < 3; ++p)
    {
      const dtMeshTile* found;
      const dtPoly* poly;
      ASSERT_EQ(mesh->getTileAndPolyByRef(fixture.set.Reference(1, uint32_t(i), p), &found, &poly), DT_SUCCESS);
      EXPECT_EQ(found, tile);
      // Comparing addresses shows that the lookup returns the polygon inside the tile, not a copy.
      EXPECT_EQ(poly, &tile->polys[p]);
    }
  }
  const dtMeshTile* tiles[4];
  EXPECT_EQ(mesh->getTilesAt(1, 1, tiles, 4), 1);
  EXPECT_EQ(mesh->getNeighbourTilesAt(0, 0, 1, tiles, 4), 1);   // side 1 is (x + 1, y + 1)
  EXPECT_EQ(tiles[0], mesh->getTileAt(1, 1, 0));
  // Side 5 is opposite side 1 and leads to (-1, -1), where there is no tile.
  EXPECT_EQ(mesh->getNeighbourTilesAt(0, 0, 5, tiles, 4), 0);
}

TEST(DetourNavMesh, ReferenceRefusals)
{
  NavFixture fixture = NavOneQuad();
  dtStatus status;
  MeshPtr mesh = LoadMesh(fixture.set.Build(), &status);
  ASSERT_EQ(status, DT_SUCCESS);
  ASSERT_EQ(mesh->getMaxTiles(), 1);   // two tile bits, one record
  // Two tile bits can encode index 1 although just record 0 exists, so the lookup must compare the
  // index with the capacity. Reference 0 fails without the invalid-parameter detail that the other
  // refusals carry.
  const struct
  {
    const char* name;
    dtPolyRef ref;
    dtStatus status;
  } cases[] = {
    { "valid", fixture.set.Reference(1, 0, 0), DT_SUCCESS },
    { "stale salt", fixture.set.Reference(2, 0, 0), DT_FAILURE | DT_INVALID_PARAM },
    { "tile index past the capacity", fixture.set.Reference(1, 1, 0), DT_FAILURE | DT_INVALID_PARAM },
    { "polygon past the count", fixture.set.Reference(1, 0, 1), DT_FAILURE | DT_INVALID_PARAM },
    { "reference 0", 0, DT_FAILURE },
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    const dtMeshTile* tile;
    const dtPoly* poly;
    EXPECT_EQ(mesh->getTileAndPolyByRef(c.ref, &tile, &poly), c.status);
    // Both entry points have to agree on which references are good.
    EXPECT_EQ(mesh->isValidPolyRef(c.ref), c.status == DT_SUCCESS);
  }
}

TEST(DetourNavMesh, RecordWithReferenceZeroIsSkipped)
{
  NavMeshSetBuilder set(kGrid, 4, 8);
  NavTileBuilder first(kGrid, 0, 0);
  first.AddPolygon(NavQuad(0, 0, 10, 10));
  NavTileBuilder second(kGrid, 1, 0);
  second.AddPolygon(NavQuad(10, 0, 20, 10));
  // A record stored with reference 0 is passed over without failing the load.
  set.AddTile(first, 0);
  // Salt 3 and slot 1 come from the file and must survive loading, which is why the same slot with
  // salt 1 is refused below.
  set.AddTile(second, set.Reference(3, 1, 0));
  dtStatus status;
  MeshPtr mesh = LoadMesh(set.Build(), &status);
  ASSERT_EQ(status, DT_SUCCESS);
  // The count is still 2 although just one tile can be found, so it cannot be read as the number
  // of usable tiles.
  EXPECT_EQ(mesh->getTileCount(), 2);
  EXPECT_EQ(mesh->getTileAt(0, 0, 0), nullptr);
  ASSERT_NE(mesh->getTileAt(1, 0, 0), nullptr);
  EXPECT_TRUE(mesh->isValidPolyRef(set.Reference(3, 1, 0)));
  EXPECT_FALSE(mesh->isValidPolyRef(set.Reference(1, 1, 0)));
}

TEST(DetourNavMesh, EmptySetLoadsWithoutTileTable)
{
  // The header allows 4 tiles, yet with no records the capacity becomes 0. Lookups must then
  // answer without a table to read.
  std::vector<uint8_t> bytes = NavMeshSetBuilder(kGrid, 4, 8).Build();
  dtStatus status;
  MeshPtr mesh = LoadMesh(bytes, &status);
  EXPECT_EQ(status, DT_SUCCESS);
  EXPECT_EQ(mesh->getMaxTiles(), 0);
  EXPECT_EQ(mesh->getTileCount(), 0);
  EXPECT_EQ(mesh->getTileAt(0, 0, 0), nullptr);
  EXPECT_FALSE(mesh->isValidPolyRef(1));
}

// Each row damages one thing in a good set and names the status that must result.
TEST(DetourNavMesh, MeshSetRefusals)
{
  const std::vector<uint8_t> good = NavTwoTilesPartialEdge().set.Build();
  struct Case
  {
    const char* name;
    // Edits the copy in place; it may overwrite a field or cut the buffer.
    std::function<void(std::vector<uint8_t>&)> change;
    dtStatus status;
  };
  // The set header takes 40 bytes: magic at 0, version at 4, tile count at 8, tile limit at 32 and
  // polygon limit at 36. The first record follows with its reference at 40 and its size at 44. So
  // 39 bytes cut the header, 44 bytes cut the record head, and limits of 2^30 each would need 60
  // bits.
  const Case cases[] = {
    { "shorter than its header", [](auto& b) { b.resize(39); }, DT_FAILURE | DT_INVALID_PARAM },
    { "magic", [](auto& b) { b[0] ^= 1; }, DT_FAILURE | DT_WRONG_MAGIC },
    { "version", [](auto& b) { Poke<int32_t>(b, 4, 2); }, DT_FAILURE | DT_WRONG_VERSION },
    { "negative tile count", [](auto& b) { Poke<int32_t>(b, 8, -1); }, DT_FAILURE | DT_INVALID_PARAM },
    { "more tiles than the bytes hold", [](auto& b) { Poke<int32_t>(b, 8, 100000000); }, DT_FAILURE | DT_INVALID_PARAM },
    { "more tiles than the tile bits", [](auto& b) { Poke<int32_t>(b, 32, 1); }, DT_FAILURE | DT_INVALID_PARAM },
    { "maximum tiles 0", [](auto& b) { Poke<int32_t>(b, 32, 0); }, DT_FAILURE | DT_INVALID_PARAM },
    { "maximum polygons -3", [](auto& b) { Poke<int32_t>(b, 36, -3); }, DT_FAILURE | DT_INVALID_PARAM },
    { "bits past 32", [](auto& b) { Poke<int32_t>(b, 32, 1 << 30); Poke<int32_t>(b, 36, 1 << 30); }, DT_FAILURE | DT_INVALID_PARAM },
    { "record running past the buffer", [](auto& b) { b.resize(b.size() - 1); }, DT_FAILURE | DT_INVALID_PARAM },
    { "record head cut", [](auto& b) { b.resize(44); }, DT_FAILURE | DT_INVALID_PARAM },
    { "negative record size", [](auto& b) { Poke<int32_t>(b, 44, -8); }, DT_FAILURE | DT_INVALID_PARAM },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A fresh copy keeps the damage of one row out of the next.
    std::vector<uint8_t> bytes = good;
    c.change(bytes);
    dtStatus status;
    MeshPtr mesh = LoadMesh(bytes, &status);
    EXPECT_EQ(status, c.status);
    // This holds even when just the last byte is missing, so a whole first record does not leave a
    // tile behind.
    EXPECT_EQ(mesh->getTileCount(), 0);
  }
}

TEST(DetourNavMesh, TileSlotAndCellConflicts)
{
  NavTileBuilder first(kGrid, 0, 0);
  first.AddPolygon(NavQuad(0, 0, 10, 10));
  NavTileBuilder second(kGrid, 1, 0);
  second.AddPolygon(NavQuad(10, 0, 20, 10));
  struct Case
  {
    const char* name;
    uint32_t secondRef;
    bool sameCell;
    dtStatus status;
  };
  // Used to encode references. Its limits must equal those of the set below, or the bits would be
  // split differently.
  NavMeshSetBuilder refs(kGrid, 4, 8);
  // The set has two records, so its capacity is 2: index 3 fits the two tile bits but has no slot.
  const Case cases[] = {
    { "slot taken", refs.Reference(1, 0, 0), false, DT_FAILURE | DT_OUT_OF_MEMORY },
    { "slot past the capacity", refs.Reference(1, 3, 0), false, DT_FAILURE | DT_OUT_OF_MEMORY },
    { "cell taken", refs.Reference(1, 1, 0), true, DT_FAILURE },
    { "salt 0", refs.Reference(0, 1, 0), false, DT_FAILURE | DT_INVALID_PARAM },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    NavMeshSetBuilder set(kGrid, 4, 8);
    set.AddTile(first);
    // Offering the first tile again asks for cell (0, 0) twice while slot 1 is still free, so the
    // cell alone causes the conflict.
    set.AddTile(c.sameCell ? first : second, c.secondRef);
    dtStatus status;
    MeshPtr mesh = LoadMesh(set.Build(), &status);
    EXPECT_EQ(status, c.status);
    EXPECT_NE(mesh->getTileAt(0, 0, 0), nullptr) << "tiles added before stay";
    EXPECT_EQ(mesh->getTileAt(1, 0, 0), nullptr);
  }
}

TEST(DetourNavMesh, AddTileWithoutLastRefTakesTheFreeListHead)
{
  MeshPtr mesh(dtAllocNavMesh());
  const dtNavMeshParams params = Params(4, 8);
  // The capacity of 2 is below the limit of 4, so the third tile meets a full mesh rather than a
  // bit limit.
  ASSERT_EQ(mesh->init(&params, 2), DT_SUCCESS);
  std::vector<std::vector<uint8_t>> blocks;
  for (int32_t x = 0; x < 3; ++x)
  {
    NavTileBuilder tile(kGrid, x, 0);
    tile.AddPolygon(NavQuad(float(x) * 10, 0, float(x) * 10 + 10, 10));
    blocks.push_back(tile.Build());
  }
  dtTileRef ref = 0;
  // Flags of 0 leave the block with the caller, and a last reference of 0 lets the mesh pick the
  // slot.
  ASSERT_EQ(mesh->addTile(blocks[0].data(), int(blocks[0].size()), 0, 0, &ref), DT_SUCCESS);
  EXPECT_EQ(ref, NavMeshSetBuilder(kGrid, 4, 8).Reference(1, 0, 0));
  ASSERT_EQ(mesh->addTile(blocks[1].data(), int(blocks[1].size()), 0, 0, &ref), DT_SUCCESS);
  EXPECT_EQ(ref, NavMeshSetBuilder(kGrid, 4, 8).Reference(1, 1, 0));
  // No slot is left. The shifted pointer further down gets invalid parameter from the same full
  // mesh, so the block is judged before a slot is looked for.
  EXPECT_EQ(mesh->addTile(blocks[2].data(), int(blocks[2].size()), 0, 0, &ref), DT_FAILURE | DT_OUT_OF_MEMORY);
  // The caller's blocks stay the caller's: the mesh frees only what it was given to own.
  EXPECT_EQ(mesh->addTile(blocks[2].data() + 1, int(blocks[2].size()), 0, 0, &ref), DT_FAILURE | DT_INVALID_PARAM);
}

TEST(DetourNavMesh, CalcTileLocSaturates)
{
  MeshPtr mesh(dtAllocNavMesh());
  const dtNavMeshParams params = Params(4, 8);
  ASSERT_EQ(mesh->init(&params, 4), DT_SUCCESS);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Positions are divided by the tile size of 10 and rounded down, so -0.5 gives -1 where
  // truncation would give 0. 3e10 becomes 3e9, past the largest 32-bit integer, and is clamped,
  // because converting such a float directly is undefined in C++. NaN ends at the minimum.
  const struct
  {
    float x, z;
    int tx, ty;
  } cases[] = {
    { 15, -0.5f, 1, -1 },
    { 1e30f, -1e30f, INT32_MAX, INT32_MIN },
    { inf, -inf, INT32_MAX, INT32_MIN },
    { nan, 3e10f, INT32_MIN, INT32_MAX },
  };
  for (const auto& c : cases)
  {
    const float pos[3] = { c.x, 0, c.z };
    // No row expects 7, so an output left unwritten is noticed.
    int tx = 7, ty = 7;
    mesh->calcTileLoc(pos, &tx, &ty);
    EXPECT_EQ(tx, c.tx) << c.x;
    EXPECT_EQ(ty, c.ty) << c.z;
  }
}

TEST(DetourNavMesh, FailedAllocationsAreOutOfMemory)
{
  // The number of allocations that may still succeed. It is static because the hooks are plain
  // functions and cannot capture a local.
  static int sAllowed;
  struct Hooks
  {
    static void* Alloc(size_t size, dtAllocHint hint)
    {
      if (sAllowed-- <= 0)
        return nullptr;
      (void)hint;
      // aligned_alloc wants a size that is a multiple of the alignment, so 20 bytes are rounded up
      // to 32.
      return std::aligned_alloc(16, (size + 15) & ~size_t(15));
    }
    static void Free(void* p, dtAllocHint) { std::free(p); }
  };
  const std::vector<uint8_t> bytes = NavTwoTilesPartialEdge().set.Build();
  // With a budget of 0 the mesh itself cannot be allocated. Budgets 1 to 3 move the failure to the
  // tile table, the lookup and the first block.
  for (int allowed = 0; allowed < 4; ++allowed)
  {
    dtAllocSetCustom(Hooks::Alloc, Hooks::Free);
    sAllowed = allowed;
    dtNavMesh* mesh = dtAllocNavMesh();
    if (mesh != nullptr)
    {
      // Mesh, tile table, lookup, first block: each failure is out of memory.
      EXPECT_EQ(mesh->initFromMeshSet(bytes.data(), bytes.size()), DT_FAILURE | DT_OUT_OF_MEMORY) << allowed;
      // The mesh must be freed while the hooks are still set, since its memory came from them.
      dtFreeNavMesh(mesh);
    }
    dtAllocSetCustom(nullptr, nullptr);
  }
}
}
