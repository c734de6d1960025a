// The heightmap: grid sizes, quantisation, clamped queries, the patch
// tables and their deferred computation, and refused height blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/Terrain/TerrainTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ObjectDeleter.h"

namespace
{
using TerrainDataPtr = std::unique_ptr<TerrainData, ObjectDeleter>;

// Checks the height grid of a terrain and the two tables kept per patch: the height error and the
// lowest and highest height. Tests write normalised heights with SetHeights, which stores them as
// 16-bit integers and updates the tables, then read them back raw, normalised or in metres.
// Patches form levels, from the finest at level 0 to a single root, and all levels lie in one
// array. With the delay flag, SetHeights leaves the errors of the touched patches for
// ComputeDelayedLod. Each terrain belongs to a smart pointer that destroys it when the test ends.
TerrainDataPtr MakeTerrain(int32_t resolution, const Vector3f& size = Vector3f(32, 1, 32))
{
  return TerrainDataPtr(NewTerrainData(resolution, size));
}

TEST(Heightmap, AdjustedSizeIsTheNextPowerOfTwoGridWithAtLeastTwoPatchesASide)
{
  // The table fits this rule: size / 17 in whole numbers, raised to a power of two of at least 2
  // and at most 256, times 16, plus 1. So 50 / 17 = 2 gives 33, while 51 / 17 = 3 goes up to 4 and
  // gives 65. In the same way 560 gives 32 patches and 513 samples, and 561 gives 33, then 64
  // patches and 1025 samples.
  const std::pair<int32_t, int32_t> cases[] = {{0, 33},    {17, 33},   {33, 33},   {50, 33},     {51, 65},     {65, 65},
                                                {129, 129}, {513, 513}, {514, 513}, {560, 513},   {561, 1025}, {4097, 4097},
                                                {-5, 33},   {1 << 30, 4097}};
  for (const auto& [size, side] : cases)
    EXPECT_EQ(side, Heightmap::GetAdjustedSize(size)) << size;
}

TEST(Heightmap, ResolutionSetsTheGridAndZeroedTablesOfEveryLevel)
{
  TerrainDataPtr terrain = MakeTerrain(513);
  const Heightmap& heightmap = terrain->GetHeightmap();
  // 5 is the index of the root level, so there are six levels, 0 to 5.
  EXPECT_EQ(5, heightmap.GetLevels());
  EXPECT_EQ(513, heightmap.GetWidth());
  EXPECT_EQ(513, heightmap.GetHeight());
  ASSERT_EQ(size_t(513 * 513), heightmap.GetRawHeights().size());
  EXPECT_TRUE(std::all_of(heightmap.GetRawHeights().begin(), heightmap.GetRawHeights().end(), [](int16_t h) { return h == 0; }));
  // 32 x 32 patches at level 0, then 256, 64, 16, 4 and 1, add up to 1365. The min-max table has
  // two values for each, and the root is the last entry, 1364.
  EXPECT_EQ(1365u, heightmap.GetPrecomputedError().size());
  EXPECT_EQ(2730u, heightmap.GetMinMaxPatchHeights().size());
  EXPECT_EQ(1364, heightmap.GetPatchIndex(0, 0, 5));
  // Finest level first, then row, then column.
  EXPECT_EQ(32 * 3 + 2, heightmap.GetPatchIndex(2, 3, 0));
  // Level 1 starts after the 1024 patches of level 0 and is 16 wide, so row 1, column 1 is 1024 +
  // 16 + 1.
  EXPECT_EQ(1024 + 16 + 1, heightmap.GetPatchIndex(1, 1, 1));
}

TEST(Heightmap, HeightsAreQuantisedToTheFullHeightAndReadBackNormalised)
{
  TerrainDataPtr terrain = MakeTerrain(33, Vector3f(32, 10, 32));
  Heightmap& heightmap = terrain->GetHeightmap();
  const float values[] = {1.0f, 2.0f, -0.1f, 0.5f, std::numeric_limits<float>::quiet_NaN()};
  heightmap.SetHeights(0, 0, 5, 1, values, false);
  // Full height is 32766, so 0.5 becomes 16383. Values above 1 or below 0 are clamped, and NaN is
  // stored as 0.
  const int16_t expected[] = {32766, 32766, 0, 16383, 0};
  for (int32_t i = 0; i < 5; ++i)
    EXPECT_EQ(expected[i], heightmap.GetRawHeight(i, 0)) << i;
  float back[2];
  ASSERT_TRUE(heightmap.GetHeights(0, 0, 2, 1, back));
  EXPECT_EQ(1.0f, back[0]);
  // GetHeights above returns the normalised 1, whereas GetHeight scales it by the terrain's height
  // of 10.
  EXPECT_EQ(10.0f, heightmap.GetHeight(0, 0));
}

TEST(Heightmap, QueriesClampTheirCoordinates)
{
  TerrainDataPtr terrain = MakeTerrain(33, Vector3f(32, 4, 32));
  Heightmap& heightmap = terrain->GetHeightmap();
  const float corner = 0.5f;
  // Raises the single sample at column 0, row 32, to 0.5 x 4 = 2 m. Both queries below reach it
  // only if x is clamped up and y is clamped down.
  heightmap.SetHeights(0, 32, 1, 1, &corner, false);
  EXPECT_EQ(2.0f, heightmap.GetHeight(-3, 100000));
  EXPECT_EQ(2.0f, heightmap.GetInterpolatedHeight(-1.0f, 7.0f));
  // Row 16 is 0 in every column, so this shows that a NaN coordinate gives an ordinary number and
  // does not spread into the result.
  EXPECT_EQ(0.0f, heightmap.GetInterpolatedHeight(std::numeric_limits<float>::quiet_NaN(), 0.5f));
}

TEST(Heightmap, AFlatGridHasNoErrorUprightNormalsAndNoSteepness)
{
  TerrainDataPtr terrain = MakeTerrain(65, Vector3f(100, 30, 50));
  FillHeights(*terrain, [](int32_t, int32_t) { return 0.5f; });
  const Heightmap& heightmap = terrain->GetHeightmap();
  for (float error : heightmap.GetPrecomputedError())
    ASSERT_EQ(0.0f, error);
  // Covers two corners, (0, 64) and (64, 0), and one inner sample, (17, 47).
  for (int32_t x : {0, 17, 64})
    EXPECT_EQ(Vector3f(0, 1, 0), heightmap.GetNormal(x, 64 - x));
  EXPECT_EQ(0.0f, heightmap.GetSteepness(0.3f, 0.7f));
  // 65 samples make 4 x 4 patches at level 0, so level 2 is the root and its bounds span the whole
  // 100 x 50 terrain. Its lowest and highest points are both 0.5 x 30 = 15.
  const AABB root = heightmap.GetPatchBounds(0, 0, 2);
  EXPECT_EQ(15.0f, root.GetMin().y);
  EXPECT_EQ(15.0f, root.GetMax().y);
  EXPECT_EQ(Vector3f(100, 0, 50), Vector3f(root.GetMax().x, 0, root.GetMax().z));
}

TEST(Heightmap, APatchThatSkipsASpikeHasTheSpikeAsItsError)
{
  TerrainDataPtr terrain = MakeTerrain(33, Vector3f(32, 10, 32));
  Heightmap& heightmap = terrain->GetHeightmap();
  const float spike = 1.0f;
  heightmap.SetHeights(1, 1, 1, 1, &spike, false);
  // Level 0 draws every sample; the root's stride of 2 steps over (1, 1).
  EXPECT_EQ(0.0f, heightmap.GetMaximumHeightError(0, 0, 0));
  // The error is in metres: the skipped sample is 1.0 of a height of 10, while the root draws 0
  // there.
  EXPECT_FLOAT_EQ(10.0f, heightmap.GetMaximumHeightError(0, 0, 1));
  // Each patch has its minimum at index x 2 and its maximum right after it, both normalised. A
  // coarse patch covers just the samples it draws, so the root's maximum does not include the
  // spike of its child.
  EXPECT_EQ(1.0f, heightmap.GetMinMaxPatchHeights()[size_t(heightmap.GetPatchIndex(0, 0, 0)) * 2 + 1]);
  // The root's own samples are all 0.
  EXPECT_EQ(0.0f, heightmap.GetMinMaxPatchHeights()[size_t(heightmap.GetPatchIndex(0, 0, 1)) * 2 + 1]);
}

TEST(Heightmap, DeferredHeightsLeaveTheirPatchesForComputeDelayedLodFinestFirst)
{
  TerrainDataPtr deferred = MakeTerrain(65, Vector3f(64, 8, 64));
  // A twin that gets the same block without delay; its tables are the expected result for the
  // deferred one.
  TerrainDataPtr immediate = MakeTerrain(65, Vector3f(64, 8, 64));
  GameObject& user = CreateGameObject("User", "Transform", nullptr);
  TerrainChangeProbe* probe = &AddTerrainChangeProbe(user);
  deferred->AddUser(&user);

  // A block on samples 20..24 x 40..41 (ends 25 and 42 count): of level 0
  // only patch (1, 2) spans it, of level 1 only (0, 1) (x 0..34, y 32..66),
  // and the root.
  std::vector<float> block(5 * 2);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = 0.1f * float(i);
  deferred->GetHeightmap().SetHeights(20, 40, 5, 2, block.data(), true);
  immediate->GetHeightmap().SetHeights(20, 40, 5, 2, block.data(), false);
  // One message with flag 4 arrives for the delayed write. The later check finds the same single
  // entry, so ComputeDelayedLod sends none of its own.
  EXPECT_EQ(std::vector<int32_t>{4}, probe->flags);

  const Heightmap& h = deferred->GetHeightmap();
  // Listed finest level first, because this is also compared with the order in which
  // ComputeDelayedLod reports its patches.
  const std::vector<int32_t> touched = {h.GetPatchIndex(1, 2, 0), h.GetPatchIndex(0, 1, 1), h.GetPatchIndex(0, 0, 2)};
  for (int32_t index = 0; index < h.GetPatchCount(); ++index)
  {
    const bool isTouched = std::find(touched.begin(), touched.end(), index) != touched.end();
    // An infinite error marks a patch whose error is still to be computed; the untouched patches
    // must keep finite ones.
    EXPECT_EQ(isTouched, std::isinf(h.GetPrecomputedError()[size_t(index)])) << index;
  }
  // Min-max is current at once.
  EXPECT_EQ(immediate->GetHeightmap().GetMinMaxPatchHeights(), h.GetMinMaxPatchHeights());

  std::vector<int32_t> computed;
  deferred->GetHeightmap().ComputeDelayedLod(computed);
  EXPECT_EQ(touched, computed);
  EXPECT_EQ(immediate->GetHeightmap().GetPrecomputedError(), h.GetPrecomputedError());
  EXPECT_EQ(std::vector<int32_t>{4}, probe->flags);
  // The list still holds three indices from the first call, so this also shows that the call
  // clears it when no work is left.
  deferred->GetHeightmap().ComputeDelayedLod(computed);
  EXPECT_TRUE(computed.empty());
  DestroyObjectImmediate(&user);
}

TEST(Heightmap, ABlockOutsideTheGridWritesNothing)
{
  TerrainDataPtr terrain = MakeTerrain(33);
  Heightmap& heightmap = terrain->GetHeightmap();
  const std::vector<float> ones(4, 1.0f);
  // The block at column 32 fails because it also needs column 33. For the last one, x + width does
  // not fit in 32 bits, so a plain check of the sum could wrap to a negative number and let it
  // through.
  const int32_t blocks[][4] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {32, 0, 2, 2}, {0, 32, 2, 2}, {0, 0, -2, 2}, {0x7FFFFFFF, 0, 2, 2}};
  for (const auto& b : blocks)
  {
    LogCapture log;
    heightmap.SetHeights(b[0], b[1], b[2], b[3], ones.data(), false);
    EXPECT_EQ(std::vector<std::string>{"Trying to access out-of-bounds terrain height information."}, log.Take()) << b[0] << "," << b[1];
    float out[4];
    EXPECT_FALSE(heightmap.GetHeights(b[0], b[1], b[2], b[3], out));
  }
  EXPECT_TRUE(std::all_of(heightmap.GetRawHeights().begin(), heightmap.GetRawHeights().end(), [](int16_t h) { return h == 0; }));
}
}  // namespace
