/*
 * Exercises the path from raw bytes to a usable occlusion block: header validation, byte-order
 * conversion, the aligned copy taken from an allocator, and the structural checks that turn a bad
 * block into null. Input is either one block written word by word, which pins the stored layout,
 * or the output of the scene builders with single words then overwritten. Tests that damage a
 * block first show that the undamaged one loads, so a null can be put down to the damage.
 * Validation can rewrite the bytes it is given, so status checks run on a private copy.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <functional>
#include "External/Occlusion/OcclusionRows.h"
#include "Runtime/Allocator/BaseAllocator.h"
#include "Tests/External/Occlusion/OcclusionTestScenes.h"
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace
{
// A block of one tile written by hand from the stored layout: two cells of
// one leaf each, split across x at the midpoint, a portal from cell 0 to
// cell 1 and a gate portal back, one object in each cell, plain rows.
std::vector<uint8_t> HandWrittenBlock()
{
  // The block is zero-filled, so fields not written below, such as the minimum corners of the
  // boxes, stay 0.
  std::vector<uint32_t> w(464 / 4, 0);
  // Takes a byte offset that must be a multiple of 4, so the numbers below read like the stored
  // offsets.
  const auto at = [&w](size_t byte) -> uint32_t& { return w[byte / 4]; };
  const auto f = [](float v) { uint32_t u; std::memcpy(&u, &v, 4); return u; };
  // The low byte of the first word is the version, 5. Then come the total size and the offsets,
  // from the block's start, of the index block, tile table, object table and portal table.
  at(0) = 0xD6000005; at(4) = 464; at(8) = 64; at(12) = 176; at(16) = 432; at(20) = 448;
  // Index block at 64.
  at(64 + 16) = f(2); at(64 + 20) = f(1); at(64 + 24) = f(1);
  // Offsets in here count from the index block's own start: 96 leads to the top tree at 64 + 96 =
  // 160. The word at + 12 is that tree's node count, + 36 its leaf count and + 40 the number of
  // tiles.
  at(64 + 12) = 1; at(64 + 28) = 96; at(64 + 32) = 112; at(64 + 36) = 1; at(64 + 40) = 1; at(64 + 44) = 2; at(64 + 48) = 1;
  at(160) = 3;    // top tree: one leaf
  at(176) = 192;  // tile table
  // Tile at 192.
  at(192 + 16) = f(2); at(192 + 20) = f(1); at(192 + 24) = f(1);
  // The tile's offsets count from the tile: its tree is at 192 + 96 = 288, with 3 nodes. The tag 5
  // sits in the top byte of the word at + 32, and the low bits of the word at + 36 are flags.
  at(192 + 12) = 3; at(192 + 28) = 96; at(192 + 32) = 0x05000000; at(192 + 36) = (240 << 8) | 0x01;
  // Cell location is at 192 + 112 = 304, cells at 320, portals at 352 and cell objects at 384; the
  // next line places leaf rows at 400 and rows at 416.
  at(192 + 40) = 2 | (2 << 16); at(192 + 44) = 112; at(192 + 56) = 128; at(192 + 60) = 160; at(192 + 64) = 192;
  at(192 + 68) = 2 | (2 << 16); at(192 + 72) = 208; at(192 + 76) = 224;
  // Two bits per node from the lowest up: 0x3C is 11 11 00, so node 0 has code 0 (split on x) and
  // nodes 1 and 2 have code 3 (leaf).
  at(288) = 0x3C;                                            // codes x, leaf, leaf
  // A leaf entry holds its cell number from bit 4 up, so 0x10 is cell 1.
  at(304) = 0; at(308) = 1; at(312) = 0x00; at(316) = 0x10;  // rows' first cells, then leaf cells 0 and 1
  // Cell records take 12 bytes. Their first two words pack a start index above bit 12 and a count
  // in the low 12 bits, so (1 << 12) | 1 in cell 1 means one entry starting at entry 1.
  at(320) = 1; at(324) = 1;                                  // cell 0: portal 0, object entry 0
  at(332) = (1 << 12) | 1; at(336) = (1 << 12) | 1;          // cell 1: portal 1, object entry 1
  // Portal records take 16 bytes. The second word has the target cell in its high half and the
  // plane in its low half: 0x8000 of 0xFFFF across 0 to 2 is about 1.0. The last two words hold
  // one rectangle axis each, first edge in the high half: 0 to 1, then 0x4000 to 0xC000, about
  // 0.25 to 0.75.
  at(352) = 0x20000000; at(356) = (1 << 16) | 0x8000; at(360) = 0x0000FFFF; at(364) = 0x4000C000;
  // In a gate the third word is the gate's index, where the plain portal above keeps a rectangle
  // edge pair.
  at(368) = 0x08000000; at(372) = 0x8000; at(376) = 0;      // gate 0 back to cell 0
  // Crossed over on purpose of the lookup: cell 0's entry names object 1, so an entry number taken
  // for an object number would give a different result.
  at(384) = 1; at(388) = 0;                                  // cell objects
  at(400) = 0; at(404) = 1;                                  // leaf rows
  at(416) = 0x3; at(420) = 0x1;                              // rows
  at(432) = 7; at(436) = 9;                                  // object scene positions
  at(448) = 5;                                               // gate scene position
  std::vector<uint8_t> bytes(464);
  std::memcpy(bytes.data(), w.data(), bytes.size());
  return bytes;
}

// Counts calls so that a test can match allocations with releases. The alignment argument is
// ignored, which leaves it to the loader to align the block within the memory it gets.
class CountingAllocator : public BaseAllocator
{
public:
  CountingAllocator() : BaseAllocator("OcclusionTest") {}
  void* Allocate(size_t size, size_t) override
  {
    ++allocations;
    lastSize = size;
    return std::malloc(size);
  }
  void Deallocate(void* p) override
  {
    ++releases;
    std::free(p);
  }
  bool Contains(const void*) override { return true; }
  int allocations = 0, releases = 0;
  size_t lastSize = 0;
};

// Returns the validation status of a throwaway copy. An offset of 4 moves the data off its 16-byte
// boundary, and the reported size leaves the offset out.
OcclusionDataStatus StatusOf(std::vector<uint8_t> bytes, size_t offset = 0)
{
  // A 16-aligned copy (plus offset) the size of the bytes.
  uint8_t* block = AllocateOcclusionBlock(bytes.size() + offset, nullptr);
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (!bytes.empty())
    std::memcpy(block + offset, bytes.data(), bytes.size());
  const OcclusionDataStatus status = ValidateOcclusionData(block + offset, bytes.size());
  // The start of the allocation is freed, not the shifted address that was validated.
  FreeOcclusionBlock(block, nullptr);
  return status;
}

// Lays the words out in the machine's own byte order; SwapOcclusionWords is applied on top where
// the other order is wanted.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), std::data(words), bytes.size());
  return bytes;
}
} // namespace

TEST(OcclusionDataLoading, HandWrittenBlockReadsAsLaidOut)
{
  const OcclusionDataPtr data = Load(HandWrittenBlock());
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(5u, data->GetVersion());
  EXPECT_EQ(464u, data->GetDataSize());
  EXPECT_EQ(2u, data->GetStaticObjectCount());
  EXPECT_EQ(1u, data->GetGateCount());
  // Gate states are bits in 32-bit words, so a single gate already takes one word of 4 bytes.
  EXPECT_EQ(4u, data->GetPortalStateSize());
  EXPECT_EQ(9u, data->GetObjectSceneIndex(1));
  EXPECT_EQ(5u, data->GetPortalSceneIndex(0));
  // Only one gate exists, so index 1 has no scene position and gives the no-entry value.
  EXPECT_EQ(kOcclusionNoEntry, data->GetPortalSceneIndex(1));
  const OcclusionTile* tile = data->GetTile(0);
  ASSERT_NE(nullptr, tile);
  EXPECT_EQ(nullptr, data->GetTile(1));
  EXPECT_EQ(5u, tile->GetTag());
  EXPECT_EQ(2u, tile->GetLeafCount());
  EXPECT_EQ(0u, tile->LocateCell(Vector3f(0.5f, 0.5f, 0.5f)));
  // x = 1.0 is exactly the midpoint of 0 to 2 and belongs to the upper side, hence cell 1; the
  // next point lies outside the box and has no cell.
  EXPECT_EQ(1u, tile->LocateCell(Vector3f(1.0f, 0.5f, 0.5f)));
  EXPECT_EQ(kOcclusionNoEntry, tile->LocateCell(Vector3f(2.5f, 0.5f, 0.5f)));
  EXPECT_EQ(1u, tile->GetRowOfCell(1));

  const CellRecord* cell = tile->GetCell(0);
  EXPECT_EQ(1u, cell->GetPortalCount());
  EXPECT_EQ(1u, tile->GetCellObject(cell->GetFirstObject()));
  const PortalRecord* portal = tile->GetPortal(0);
  EXPECT_EQ(1u, portal->GetTargetCell());
  EXPECT_EQ(1u, portal->GetSide());
  EXPECT_FALSE(portal->IsGate());
  // 0x8000 is not exactly half of 0xFFFF, so this needs a tolerance, while the range ends 0 and
  // 0xFFFF checked below must come back exactly.
  EXPECT_NEAR(1.0f, DequantizeOcclusionCoordinate(portal->GetPlanePosition(), 0, 2), 1e-4f);
  EXPECT_EQ(0.0f, DequantizeOcclusionCoordinate(portal->GetRectFirst(0), 0, 1));
  EXPECT_EQ(1.0f, DequantizeOcclusionCoordinate(portal->GetRectSecond(0), 0, 1));
  EXPECT_NEAR(0.25f, DequantizeOcclusionCoordinate(portal->GetRectFirst(1), 0, 1), 1e-4f);
  EXPECT_NEAR(0.75f, DequantizeOcclusionCoordinate(portal->GetRectSecond(1), 0, 1), 1e-4f);
  // Cell 1's first portal is portal 1, so this also goes through the packed start index of the
  // cell record.
  const PortalRecord* gate = tile->GetPortal(tile->GetCell(1)->GetFirstPortal());
  EXPECT_TRUE(gate->IsGate());
  EXPECT_EQ(0u, gate->GetGateIndex());
  EXPECT_EQ(0x3u, tile->GetPlainRow(0)[0]);
  EXPECT_EQ(0x1u, tile->GetPlainRow(1)[0]);

  uint32_t state[1] = {0};
  OcclusionData::SetGateOpen(state, 0, true);
  EXPECT_TRUE(OcclusionData::IsGateOpen(state, 0));
  OcclusionData::SetGateOpen(state, 0, false);
  // Closing the gate must clear the bit that opening it set, which leaves the whole word at 0
  // again.
  EXPECT_EQ(0u, state[0]);
}

TEST(OcclusionDataLoading, HeaderStatusesInTheirOrder)
{
  const std::vector<uint8_t> legacy = WriteLegacyOcclusionStream({});
  // The three scenes differ in nothing but the version, so the version alone decides their status.
  OcclusionScene version2 = MakeRoomsInARow(2, 1, false), version6 = version2, version3 = version2;
  version2.version = 2;
  version6.version = 6;
  version3.version = 3;
  // A size word equal to the bytes given passes (16 of 16), and one more fails (17 of 16). The
  // misaligned case has 8 bytes and a size word of 8, so its size is in order and only the address
  // is wrong. Swapped headers are judged by their converted values: 20 is too large for 16 bytes.
  const struct
  {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t misalign;
    OcclusionDataStatus status;
  } cases[] = {
      {"16 bytes with size word 16", Words({0xD6000005, 16, 0, 0}), 0, kOcclusionDataUsable},
      {"16 bytes with size word 17", Words({0xD6000005, 17, 0, 0}), 0, kOcclusionDataBadMagicOrSize},
      {"no bytes", {}, 0, kOcclusionDataNone},
      {"too short for a size word", Words({0xD6000005}), 0, kOcclusionDataBadMagicOrSize},
      {"wrong magic", Words({0xD7000005, 8}), 0, kOcclusionDataBadMagicOrSize},
      {"legacy stream", legacy, 0, kOcclusionDataLegacy},
      {"version above 5", BuildOcclusionData(version6), 0, kOcclusionDataTooNew},
      {"version below 3", BuildOcclusionData(version2), 0, kOcclusionDataTooOld},
      {"version 3", BuildOcclusionData(version3), 0, kOcclusionDataUsable},
      {"not 16-aligned", Words({0xD6000005, 8}), 4, kOcclusionDataMisaligned},
      {"other byte order", SwapOcclusionWords(Words({0xD6000005, 16, 1, 2})), 0, kOcclusionDataUsable},
      {"other byte order, size word too large", SwapOcclusionWords(Words({0xD6000005, 20, 1, 2})), 0, kOcclusionDataBadMagicOrSize},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.status, StatusOf(c.bytes, c.misalign)) << c.name;
  // A null pointer counts as no data even when the size is not zero.
  EXPECT_EQ(kOcclusionDataNone, ValidateOcclusionData(nullptr, 16));
  EXPECT_EQ(nullptr, Load(BuildOcclusionData(version2)));
  EXPECT_EQ(nullptr, Load(BuildOcclusionData(version6)));
  EXPECT_NE(nullptr, Load(BuildOcclusionData(version3)));
  // A header alone passes the header checks but holds no index block.
  EXPECT_EQ(nullptr, Load(Words({0xD6000005, 16, 0, 0})));
}

// Loads a byte-swapped block and compares it byte for byte with the native one, so a word left
// unswapped or swapped twice anywhere in the block would fail. The first word 0xD6000003 reads as
// 0x030000D6 when swapped.
TEST(OcclusionDataLoading, OtherByteOrderLoadsAsIfNative)
{
  OcclusionScene scene = MakeThreeTileScene();
  scene.version = 3;
  const std::vector<uint8_t> native = BuildOcclusionData(scene);
  const std::vector<uint8_t> swapped = SwapOcclusionWords(native);
  ASSERT_EQ(0x030000D6u, GetWord(swapped, 0));
  const OcclusionDataPtr data = Load(swapped);
  ASSERT_NE(nullptr, data);
  ASSERT_EQ(native.size(), data->GetDataSize());
  EXPECT_EQ(0, std::memcmp(native.data(), data.get(), native.size()));

  // A size word beyond the bytes stops the swap before any word changes.
  std::vector<uint8_t> tooLong = SwapOcclusionWords(Words({0xD6000005, 64, 1, 2}));
  const std::vector<uint8_t> before = tooLong;
  // The size word says 64 but only 16 bytes exist; swapping by that size would write past the end.
  EXPECT_EQ(kOcclusionDataBadMagicOrSize, ValidateOcclusionData(tooLong.data(), tooLong.size()));
  EXPECT_EQ(before, tooLong);
}

TEST(OcclusionDataLoading, BlocksAreAlignedPrivateCopiesFromTheCallersAllocator)
{
  const std::vector<uint8_t> bytes = BuildOcclusionData(MakeRoomsInARow(4, 1, true));
  CountingAllocator allocator;
  OcclusionData* first = LoadOcclusionData(bytes.data(), bytes.size(), &allocator);
  OcclusionData* second = LoadOcclusionData(bytes.data(), bytes.size(), &allocator);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_NE(first, second);
  EXPECT_EQ(2, allocator.allocations);
  // The 20 extra bytes cover a 4-byte distance stored just before the block and up to 16 bytes of
  // alignment.
  EXPECT_EQ(bytes.size() + 20, allocator.lastSize);
  for (OcclusionData* block : {first, second})
  {
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 16);
    uint32_t distance;
    std::memcpy(&distance, reinterpret_cast<uint8_t*>(block) - 4, 4);
    // The range 5 to 20 spans sixteen consecutive distances, so one of them reaches a multiple of
    // 16 from any start. At least 4 bytes remain in front for the stored word, and at 20 the copy
    // still ends within size + 20.
    EXPECT_GE(distance, 5u);
    EXPECT_LE(distance, 20u);
#if defined(__SANITIZE_ADDRESS__)
    // A read one byte past the copy is out of bounds for the sanitizer.
    EXPECT_TRUE(__asan_address_is_poisoned(reinterpret_cast<uint8_t*>(block) + bytes.size()));
    // The last byte of the copy must stay readable, so the poisoned range has to begin exactly at
    // the copy's end.
    EXPECT_FALSE(__asan_address_is_poisoned(reinterpret_cast<uint8_t*>(block) + bytes.size() - 1));
#endif
  }
  // Changing one copy leaves the other alone.
  reinterpret_cast<uint8_t*>(first)[kOcclusionHeaderSize] ^= 0xFF;
  // Compared with the source bytes, so this also shows that loading did not alter them in the
  // second copy.
  EXPECT_EQ(0, std::memcmp(bytes.data(), second, bytes.size()));
  FreeOcclusionData(first, &allocator);
  FreeOcclusionData(second, &allocator);
  FreeOcclusionData(nullptr, &allocator);
  // Still 2 after three calls: freeing null must not reach the allocator.
  EXPECT_EQ(2, allocator.releases);

  // A block that fails its checks goes back to the allocator as well.
  std::vector<uint8_t> damaged = bytes;
  // Word 8 is the index block's offset, and 4 is not a multiple of 16.
  SetWord(damaged, 8, 4);
  EXPECT_EQ(nullptr, LoadOcclusionData(damaged.data(), damaged.size(), &allocator));
  EXPECT_EQ(allocator.allocations, allocator.releases);
}

// Applies one kind of damage at a time to a valid three-tile block and expects null for each.
// Positions are looked up in the undamaged block, so they hold for the copies, which share its
// layout.
TEST(OcclusionDataLoading, EachDamagedBlockGivesNull)
{
  using Bytes = std::vector<uint8_t>;
  const Bytes base = BuildOcclusionData(MakeThreeTileScene());
  const size_t I = IndexAt(base), T0 = TileAt(base, 0), T1 = TileAt(base, 1), T2 = TileAt(base, 2);
  // The compressed tile's row section and where its trailer lies.
  const size_t section = ChunkAt(base, T1, kOcclusionTileRows);
  // The section's first two words and its 8 rows are enough to work out where its parts lie,
  // including the trailer with the grid's box and dimensions.
  const CompressedRowSection rows = CompressedRowSection::Describe(GetWord(base, section), GetWord(base, section + 4), 8);
  const size_t trailer = section + rows.trailerOffset;
  // Tile 0's cells: cell 1's second portal is a gate, cell 15's second leaves the tile.
  const size_t cells0 = ChunkAt(base, T0, kOcclusionTileCells);
  const size_t portals0 = ChunkAt(base, T0, kOcclusionTilePortalsOrSplits);
  // A cell's first portal index is in the bits above 12 of its first word, and portals are 16
  // bytes apart; i counts within the cell.
  const auto portalOfCell = [&](size_t cell, size_t i) { return portals0 + 16 * ((GetWord(base, cells0 + 12 * cell) >> 12) + i); };
  // The returned functions capture by value because they run after this helper's arguments are
  // gone.
  const auto patch = [](size_t at, uint32_t value) { return [=](Bytes& b) { SetWord(b, at, value); }; };
  const auto patchFloat = [](size_t at, float value) { return [=](Bytes& b) { SetFloat(b, at, value); }; };
  // Sets bits and keeps the others, so a field is pushed out of range while its neighbours in the
  // word stay valid.
  const auto orWord = [](size_t at, uint32_t bits) { return [=](Bytes& b) { SetWord(b, at, GetWord(b, at) | bits); }; };
  // Ordered comparisons with NaN are false, so a check for min above max alone would not notice
  // it.
  const float nan = std::nanf("");

  // Some values sit at the edge of a check. A tile count of 0x40000001 times 4 bytes wraps to 4 in
  // 32 bits, so the size must be computed without overflow. A grid of 40 * 40 * 41 is 65,600
  // voxels, just over the limit of 64,000. Clearing bits 28 and 29 of the second code word turns
  // node 16 + 14 = 30 into a split on x.
  const struct
  {
    const char* name;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"total size below the header", patch(4, 48)},
      {"index block not 16-aligned", patch(8, uint32_t(I + 4))},
      {"index block past the end", patch(8, uint32_t(base.size() - 16))},
      {"tile count past the tile table", patch(I + 40, 0x40000001)},
      {"tile outside the block", patch(GetWord(base, 12) + 4, uint32_t(base.size()))},
      {"tile not 16-aligned", patch(GetWord(base, 12) + 4, uint32_t(T1 + 4))},
      {"object table past the end", patch(16, uint32_t(base.size() - 16))},
      {"portal table past the end", patch(20, uint32_t(base.size() - 16))},
      {"gates without a portal table", patch(20, 0)},
      {"objects without an object table", patch(16, 0)},
      {"bounds not finite", patchFloat(I, nan)},
      {"bounds min above max", patchFloat(I, 100.0f)},
      {"top tree larger than its chunk", patch(I + 12, 100000)},
      {"top leaf count not the tree's", patch(I + 36, 2)},
      {"rank directory entry wrong", [&](Bytes& b) { const size_t d = ChunkAt(b, T0, 28) + 8; SetWord(b, d, GetWord(b, d) + 1); }},
      {"codes not a tree", [&](Bytes& b) { const size_t c = ChunkAt(b, T0, 28) + 4; SetWord(b, c, GetWord(b, c) & ~(3u << 28)); }},
      {"object bounds not finite", patchFloat(ChunkAt(base, I, kOcclusionIndexObjectBounds) + 4, INFINITY)},
      {"object bounds min above max", patchFloat(ChunkAt(base, I, kOcclusionIndexObjectBounds), 1000.0f)},
      {"loose object beyond the static objects", patch(ChunkAt(base, I, kOcclusionIndexLooseObjects), 1000)},
      {"loose objects past the end", patch(I + 56, 0x40000000)},
      {"row prefix total wrong", patch(ChunkAt(base, I, kOcclusionIndexRowPrefix) + 12, 33)},
      {"cell prefix not rising with the tiles", patch(ChunkAt(base, I, kOcclusionIndexCellPrefix) + 4, 0)},
      {"coarse cell's portals past the end", patch(ChunkAt(base, I, kOcclusionIndexCoarseCells), 0xFFFFF001)},
      {"coarse portal's row beyond its tile", orWord(ChunkAt(base, I, kOcclusionIndexCoarsePortals) + 4, 100u << 16)},
      {"coarse object beyond the static objects", patch(ChunkAt(base, I, kOcclusionIndexCoarseObjects), 1000)},
      {"tile bounds min above max", patchFloat(T0, 50.0f)},
      {"tile without a cell tree", patch(T0 + 28, 0)},
      {"chunk not 16-aligned", patch(T0 + kOcclusionTileCells, GetWord(base, T0 + kOcclusionTileCells) + 4)},
      {"cell-location entry beyond the cells", patch(ChunkAt(base, T0, 44) + 16 * 4, 100u << 4)},
      {"cell-location rows not rising", patch(ChunkAt(base, T0, 44) + 8, 0)},
      {"more prefix rows than rows", patch(T0 + 40, 16 | (17u << 16))},
      {"packed cell entry beyond the cells", [&](Bytes& b) { const size_t e = ChunkAt(b, T1, 44) + 8 * 4; SetWord(b, e, (GetWord(b, e) & ~31u) | (9u << 1)); }},
      {"packed leaf row beyond the rows", [&](Bytes& b) { const size_t e = ChunkAt(b, T1, 72); SetWord(b, e, (GetWord(b, e) & ~15u) | 9u); }},
      {"plain leaf row beyond the rows", patch(ChunkAt(base, T0, 72), 16)},
      {"split leaf names no cell", patch(ChunkAt(base, T1, 48) + 8, 8)},
      {"split-leaf triangles past the end", patch(ChunkAt(base, T1, 48), 0x10000000)},
      {"split-leaf records missing", patch(T1 + 48, 0)},
      {"cell's portals past the end", patch(cells0, (0xFFFFFu << 12) | 1)},
      {"cell's objects past the end", patch(cells0 + 4, (0xFFFFFu << 12) | 1)},
      {"portal's cell beyond its tile", orWord(portalOfCell(0, 0) + 4, 100u << 16)},
      {"portal to a tile that does not exist", patch(portalOfCell(15, 1), (GetWord(base, portalOfCell(15, 1)) & ~0x3FFFFFu) | 5)},
      {"gate beyond the gates", patch(portalOfCell(1, 1) + 8, 100)},
      {"portal plane on axis 3", orWord(portalOfCell(0, 0), 3u << 30)},
      {"cell object beyond the static objects", patch(ChunkAt(base, T0, kOcclusionTileCellObjects), 1000)},
      {"portals in a tile with split values", patch(ChunkAt(base, T2, kOcclusionTileCells), 1)},
      {"split values missing", patch(T2 + 60, 0)},
      {"rows shorter than their parts", patch(T0 + 68, 16 | (10u << 16))},
      {"plain rows past the end", patch(T0 + 76, uint32_t(base.size() - 16 - T0))},
      {"row stream past the end", patch(section + 4, 0x10000000)},
      {"group start past the stream", patch(section + 8, 0xFFFFFFFF)},
      {"group starts out of order", [&](Bytes& b) {
         // Starts are packed fields of f bits. The two lowest are exchanged and the bits above
         // them kept: with f = 5, a | (b << 5) becomes b | (a << 5). This is damage only because
         // the two starts differ.
         const uint32_t f = rows.startWidth, mask = (1u << f) - 1, w = GetWord(b, section + 8);
         SetWord(b, section + 8, (w & ~((1u << 2 * f) - 1)) | ((w >> f) & mask) | ((w & mask) << f));
       }},
      {"grid of more than 64,000 voxels", patch(trailer + 24, 40 | (40 << 8) | (41 << 16))},
      {"grid without voxels on an axis", patch(trailer + 24, 4 | (0 << 8) | (3 << 16))},
      {"grid box not finite", patchFloat(trailer + 12, nan)},
      {"grid on plain rows", orWord(T0 + 36, kOcclusionTileGrid)},
  };
  ASSERT_NE(nullptr, Load(base));
  for (const auto& c : cases)
  {
    // A fresh copy for each case keeps damage from adding up.
    Bytes damaged = base;
    c.damage(damaged);
    EXPECT_EQ(nullptr, Load(damaged)) << c.name;
  }
}

TEST(OcclusionDataLoading, LeafToTileAndDepthDamageGivesNull)
{
  std::vector<uint8_t> bytes = BuildOcclusionData(MakeLeafToTileScene());
  ASSERT_NE(nullptr, Load(bytes));
  // Entries are one word each, so + 4 overwrites the second leaf's tile number.
  SetWord(bytes, ChunkAt(bytes, IndexAt(bytes), kOcclusionIndexLeafToTile) + 4, 2);
  EXPECT_EQ(nullptr, Load(bytes));

  // Rooms halving towards 0 along x: explicit splits nest one level per room.
  for (uint32_t rooms : {40u, 42u})
  {
    OcclusionScene deep;
    deep.tiles.push_back({});
    deep.tiles[0].box = {Vector3f(0, 0, 0), Vector3f(1, 1, 1)};
    deep.tiles[0].explicitSplits = true;
    float hi = 1.0f;
    // Room r spans hi / 2 to hi, and the last one reaches down to 0 so that the rooms fill the
    // box. Halving is exact in float at these sizes, so neighbouring rooms share the same boundary
    // value.
    for (uint32_t r = 0; r < rooms; ++r, hi *= 0.5f)
      deep.rooms.push_back({{Vector3f(r + 1 == rooms ? 0.0f : hi * 0.5f, 0, 0), Vector3f(hi, 1, 1)}, 0});
    // The first split is at 0.5, then 0.25, ...: depth grows with each room.
    const bool loads = Load(BuildOcclusionData(deep)) != nullptr;
    // Rooms in a row need one split fewer than their number, nested inside each other: 40 rooms
    // give 39 levels of splits and must load, 42 give 41 and must be refused.
    EXPECT_EQ(rooms <= 41, loads) << rooms << " rooms";
  }
}
