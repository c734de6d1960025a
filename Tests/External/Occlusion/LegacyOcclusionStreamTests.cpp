#include <gtest/gtest.h>
#include <functional>
#include "External/Occlusion/LegacyOcclusionStream.h"
#include "Tests/External/Occlusion/OcclusionTestScenes.h"

namespace
{
// 13 × 9 matrix whose top-left 8 × 8 block is full (filled by one digit),
// 40 objects over its columns (some never visible), four leaves of a chain
// over x split at 0.5, 0.25 and 0.125, one leaf without a row.
LegacyOcclusionScene MakeLegacyScene()
{
  LegacyOcclusionScene scene;
  scene.columns = 13;
  scene.rows = 9;
  for (uint32_t r = 0; r < scene.rows; ++r)
    for (uint32_t c = 0; c < scene.columns; ++c)
      scene.matrix.push_back((c < 8 && r < 8) || (c * 7 + r * 3) % 5 == 0);
  for (int32_t o = 0; o < 40; ++o)
    scene.objectMap.push_back(o % 7 == 6 ? -1 : (o * 5) % 13);
  scene.leafMap = {3, 8, -1, 0};
  for (uint32_t o = 0; o < 40; ++o)
    scene.objectTable.push_back(1000 + o * 3);
  scene.nodes = MakeLegacyChain({0.5f, 0.25f, 0.125f});
  scene.secondNodes = MakeLegacyChain({0.5f});
  const float bounds[6] = {0, 0, 0, 1, 1, 1};
  std::copy(bounds, bounds + 6, scene.bounds);
  return scene;
}

bool MatrixBit(const LegacyOcclusionScene& scene, uint32_t column, uint32_t row) { return scene.matrix[column + row * scene.columns]; }

// The converted block's rows, leaves and objects are the legacy scene's.
void ExpectConverted(const LegacyOcclusionScene& scene, const OcclusionData& data)
{
  EXPECT_EQ(5u, data.GetVersion());
  ASSERT_EQ(1u, data.GetTileCount());
  EXPECT_EQ(uint32_t(scene.objectTable.size()), data.GetStaticObjectCount());
  EXPECT_EQ(0u, data.GetGateCount());
  for (uint32_t o = 0; o < scene.objectTable.size(); ++o)
    EXPECT_EQ(scene.objectTable[o], data.GetObjectSceneIndex(o));
  const OcclusionTile* tile = data.GetTile(0);
  EXPECT_EQ(kOcclusionTileObjectRows | kOcclusionTileExplicitSplits, tile->GetFlags());
  EXPECT_EQ(scene.rows, tile->GetRowCount());
  EXPECT_EQ(uint32_t(scene.objectMap.size()), tile->GetRowBits());
  std::vector<uint32_t> row(tile->GetRowWordCount() + 1);
  for (uint32_t r = 0; r < scene.rows; ++r)
  {
    ASSERT_TRUE(tile->ReadRow(r, row.data()));
    for (uint32_t o = 0; o < scene.objectMap.size(); ++o)
    {
      const int32_t column = scene.objectMap[o];
      EXPECT_EQ(column >= 0 && MatrixBit(scene, uint32_t(column), r), bool((row[o / 32] >> (o % 32)) & 1)) << "row " << r << " object " << o;
    }
  }
}
} // namespace

TEST(LegacyOcclusionStream, ConvertsToOneTileWithTheSameLeavesRowsAndMatrix)
{
  for (bool recurse : {false, true})
  {
    LegacyOcclusionScene scene = MakeLegacyScene();
    scene.recurseFullBlocks = recurse;
    const OcclusionDataPtr data = Load(WriteLegacyOcclusionStream(scene));
    ASSERT_NE(nullptr, data);
    ExpectConverted(scene, *data);
    const OcclusionTile* tile = data->GetTile(0);
    // Breadth-first: root, inner, leaf 1, inner, leaf 2, leaf 0, leaf 3.
    const NodeCodeTree tree = tile->GetCellTree();
    ASSERT_EQ(7u, tree.GetNodeCount());
    const uint32_t codes[7] = {0, 0, 3, 0, 3, 3, 3};
    for (uint32_t k = 0; k < 7; ++k)
      EXPECT_EQ(codes[k], tree.GetCode(k));
    EXPECT_EQ(-0.25f, tile->GetSplitValues()[1]);
    const struct { float x; uint32_t leafNumber; } points[] = {{0.9f, 1}, {0.5f, 2}, {0.3f, 2}, {0.2f, 3}, {0.1f, 0}};
    for (const auto& p : points)
    {
      const int32_t leaf = tile->LocateLeaf(Vector3f(p.x, 0.5f, 0.5f));
      ASSERT_GE(leaf, 0);
      EXPECT_EQ(uint32_t(scene.leafMap[p.leafNumber]), tile->GetLeafRow(uint32_t(leaf))) << "x " << p.x;
    }
    // The index block: one leaf over the whole box, tile 0 for it.
    const OcclusionIndexBlock* index = data->GetIndexBlock();
    EXPECT_EQ(1u, index->GetTopNodeCount());
    EXPECT_EQ(0u, index->GetLeafTile(0));
    EXPECT_EQ(Vector3f(1, 1, 1), index->GetBounds().max);
  }
}

TEST(LegacyOcclusionStream, EdgeCasesConvert)
{
  // No matrix: no code trees are read, so the bounds after it still read right.
  LegacyOcclusionScene empty;
  empty.rows = 2;
  empty.objectMap = {-1, -1};
  empty.leafMap = {1};
  empty.objectTable = {4, 5};
  empty.nodes = MakeLegacyChain({});
  const float bounds[6] = {-1, -2, -3, 4, 5, 6};
  std::copy(bounds, bounds + 6, empty.bounds);
  OcclusionDataPtr data = Load(WriteLegacyOcclusionStream(empty));
  ASSERT_NE(nullptr, data);
  ExpectConverted(empty, *data);
  EXPECT_EQ(Vector3f(-1, -2, -3), data->GetTile(0)->GetBounds().min);
  // The converted layout word for word: header, 224-byte index block with its
  // one-leaf top tree, tile table, 96-byte tile with codes, split values,
  // rows and leaf rows, then the object table; empty chunks are absent.
  std::vector<uint32_t> expected(496 / 4, 0);
  const auto at = [&expected](size_t byte) -> uint32_t& { return expected[byte / 4]; };
  const auto f = [](float v) { uint32_t u; std::memcpy(&u, &v, 4); return u; };
  at(0) = 0xD6000005; at(4) = 496; at(8) = 64; at(12) = 304; at(16) = 480;
  for (size_t record : {size_t(64), size_t(320)})
    for (int i = 0; i < 3; ++i)
    {
      at(record + 4 * i) = f(bounds[i]);
      at(record + 16 + 4 * i) = f(bounds[3 + i]);
    }
  at(64 + 12) = 1; at(64 + 28) = 224; at(64 + 32) = 240; at(64 + 36) = 1; at(64 + 40) = 1; at(64 + 44) = 2;
  at(288) = 3; at(304) = 320;
  at(320 + 12) = 1; at(320 + 28) = 96; at(320 + 36) = (160 << 8) | 0x09; at(320 + 60) = 112;
  at(320 + 68) = 2 | (2 << 16); at(320 + 72) = 144; at(320 + 76) = 128;
  at(416) = 3; at(464) = 1; at(480) = 4; at(484) = 5;
  ASSERT_EQ(496u, data->GetDataSize());
  std::vector<uint32_t> actual(496 / 4);
  std::memcpy(actual.data(), data.get(), 496);
  EXPECT_EQ(expected, actual);

  // A single leaf: one code 3, one leaf-to-row entry, leaf 0 everywhere inside.
  EXPECT_EQ(1u, data->GetTile(0)->GetNodeCount());
  EXPECT_EQ(1u, data->GetTile(0)->GetLeafCount());
  EXPECT_EQ(0, data->GetTile(0)->LocateLeaf(Vector3f(3, 4, 5)));
  EXPECT_EQ(1u, data->GetTile(0)->GetLeafRow(0));

  // 3 × 3 uses a square of 4: the 2×2 block at (2, 2) reaches column and row
  // 3, whose bits are dropped instead of wrapping into the next row or past
  // the matrix.
  LegacyOcclusionScene small;
  small.columns = 3;
  small.rows = 3;
  small.matrix = {true, true, true, false, true, true, true, true, true};
  small.objectMap = {0, 1, 2};
  small.leafMap = {0};
  small.nodes = MakeLegacyChain({});
  small.setBitsOutside = true;
  small.recurseFullBlocks = true;
  data = Load(WriteLegacyOcclusionStream(small));
  ASSERT_NE(nullptr, data);
  ExpectConverted(small, *data);
}

TEST(LegacyOcclusionStream, EachDamagedStreamGivesNull)
{
  using Scene = LegacyOcclusionScene;
  const auto change = [](std::function<void(Scene&)> f) {
    Scene scene = MakeLegacyScene();
    f(scene);
    return WriteLegacyOcclusionStream(scene);
  };
  // A·B past 31 bits: the counts are patched into the header, after magic,
  // version and width.
  std::vector<uint8_t> huge = change([](Scene& s) { s.countWidth = 17; });
  for (int i = 0; i < 34; ++i)
    huge[(53 + i) / 8] = uint8_t(huge[(53 + i) / 8] & ~(1 << ((53 + i) % 8)));
  for (int i : {16, 33}) // A = B = 65,536
    huge[(53 + i) / 8] = uint8_t(huge[(53 + i) / 8] | (1 << ((53 + i) % 8)));

  // A code tree of 515 nodes: 257 inner nodes down the first side.
  LsbBitWriter bigTree;
  bigTree.Write(kLegacyOcclusionMagic, 32);
  bigTree.Write(5, 16);
  bigTree.Write(2, 5);
  for (uint32_t count : {2u, 2u, 0u, 0u})
    bigTree.Write(count, 2);
  for (uint32_t count : {0u, 1u, 0u, 0u})
    bigTree.Write(count, 32);
  bigTree.Write(0, 5);
  bigTree.Write(0, 5);
  bigTree.Write(0, 6);
  bigTree.Write(1, 1);
  for (int i = 0; i < 257; ++i)
    bigTree.Write(1, 1);
  for (int i = 0; i < 258; ++i)
    bigTree.Write(0, 9);
  bigTree.Write(0, 32 * 6 + 64);

  std::vector<float> deepSplits;
  for (int i = 1; i <= 41; ++i)
    deepSplits.push_back(std::ldexp(1.0f, -i));

  const struct
  {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"read past the end", [&] { std::vector<uint8_t> b = WriteLegacyOcclusionStream(MakeLegacyScene()); b.resize(b.size() - 5); return b; }()},
      {"version 4", [&] { std::vector<uint8_t> b = WriteLegacyOcclusionStream(MakeLegacyScene()); b[4] = 4; return b; }()},
      {"N1 beyond the bits left", change([](Scene& s) { s.objectSlotsOverride = 1u << 30; })},
      {"N3 beyond the bits left", change([](Scene& s) { s.unusedOverride = 1u << 30; })},
      {"N2 negative", change([](Scene& s) { s.nodeCountOverride = 0x80000001u; })},
      {"A·B past 31 bits", huge},
      {"column beyond A in the object map", change([](Scene& s) { s.objectMap[3] = 13; })},
      {"row beyond B in the leaf map", change([](Scene& s) { s.leafMap[1] = 9; })},
      {"child out of range", change([](Scene& s) { s.nodes[0].secondChild = 7; })},
      {"child reached twice", change([](Scene& s) { s.nodes[1].secondChild = s.nodes[0].secondChild; })},
      {"child back to the root", change([](Scene& s) { s.nodes[2].firstChild = 0; })},
      {"leaf number beyond the leaf map", change([](Scene& s) { s.nodes[5].leafNumber = 4; })},
      {"no partition tree", change([](Scene& s) { s.nodes.clear(); })},
      {"code tree absent", change([](Scene& s) { s.omitCodeTrees = true; })},
      {"code tree over 512 nodes", bigTree.Bytes()},
      {"object values over 32 bits", change([](Scene& s) { s.objectWidth = 33; })},
      {"more rows than a tile stores", change([](Scene& s) {
         s.countWidth = 17;
         s.columns = 0;
         s.rows = 70000;
         s.matrix.clear();
         s.objectMap.assign(s.objectMap.size(), -1);
       })},
      {"objects fewer than the rows' slots", change([](Scene& s) { s.objectTable.push_back(1); })},
      {"tree deeper than 40 levels", change([&](Scene& s) { s.nodes = MakeLegacyChain(deepSplits); s.leafMap.resize(42, 0); })},
  };
  ASSERT_NE(nullptr, Load(WriteLegacyOcclusionStream(MakeLegacyScene())));
  // The limits themselves still convert: 32-bit object values, 40 levels.
  EXPECT_NE(nullptr, Load(change([](Scene& s) { s.objectWidth = 32; })));
  EXPECT_NE(nullptr, Load(change([&](Scene& s) {
    s.nodes = MakeLegacyChain(std::vector<float>(deepSplits.begin(), deepSplits.end() - 1));
    s.leafMap.resize(41, 0);
  })));
  for (const auto& c : cases)
    EXPECT_EQ(nullptr, Load(c.bytes)) << c.name;
}
