/*
 * Builds each shared scene into a data block and expects the block to pass validation and to load
 * into a non-null pointer.
 */
#include <gtest/gtest.h>
#include "Tests/External/Occlusion/OcclusionTestScenes.h"

TEST(OcclusionSmoke, BuilderScenesLoad)
{
  for (const OcclusionScene& scene : {MakeRoomsInARow(4, 1, false), MakeThreeTileScene(), MakeLeafToTileScene()})
  {
    const std::vector<uint8_t> bytes = BuildOcclusionData(scene);
    EXPECT_EQ(kOcclusionDataUsable, ValidateOcclusionData(std::vector<uint8_t>(bytes).data(), bytes.size()));
    EXPECT_NE(nullptr, Load(bytes));
  }
}
