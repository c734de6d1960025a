/*
 * Checks the table of NavMesh layers: lookup by name, the refusal of bad indices and costs, and
 * what a write and read keep. Each test makes its own objects through Make and deletes them
 * itself. Bad costs are tried on two paths, through the setter, which refuses them, and in stored
 * bytes, which CheckConsistency repairs after the read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/NavMesh/NavMeshLayers.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

namespace
{
class NavMeshLayersTest : public ::testing::Test
{
protected:
  NavMeshLayers* Make()
  {
    return static_cast<NavMeshLayers*>(CreateObjectOfClass(NavMeshLayers::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  }
};

TEST_F(NavMeshLayersTest, DefaultsAndNameLookup)
{
  NavMeshLayers* layers = Make();
  ASSERT_NE(nullptr, layers);
  EXPECT_EQ(0, layers->GetNavMeshLayerFromName("Default"));
  EXPECT_EQ(1, layers->GetNavMeshLayerFromName("Not Walkable"));
  EXPECT_EQ(2, layers->GetNavMeshLayerFromName("Jump"));
  EXPECT_EQ(3, layers->GetNavMeshLayerFromName("")) << "the first unnamed user layer";
  // Names match by exact case, and -1 stands for no match.
  EXPECT_EQ(-1, layers->GetNavMeshLayerFromName("jump"));
  EXPECT_EQ(2.0f, layers->GetLayerCost(2));
  EXPECT_EQ(0, layers->GetLayer(1).editType);
  EXPECT_EQ(3, layers->GetLayer(31).editType);
  DeleteObject(layers);
}

TEST_F(NavMeshLayersTest, IndicesOutOfRangeAreReportedAndChangeNothing)
{
  NavMeshLayers* layers = Make();
  LogCapture log;
  layers->SetLayerCost(32, 5.0f);
  // The index is unsigned, so -1 arrives as 4294967295 and tests the far end of the range. The
  // getter answers 0 and logs, which makes the second of the two messages.
  EXPECT_EQ(0.0f, layers->GetLayerCost(uint32_t(-1)));
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "Index out of bounds"));
  // A cost that is not finite never reaches the agents' filters.
  layers->SetLayerCost(4, std::numeric_limits<float>::quiet_NaN());
  layers->SetLayerCost(5, std::numeric_limits<float>::infinity());
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "is not finite and was refused"));
  // Going over the whole table shows that no refused write landed in another layer: layer 2 keeps
  // its default of 2 and the others keep 1.
  for (int32_t i = 0; i < NavMeshLayers::kLayerCount; ++i)
    EXPECT_EQ(i == 2 ? 2.0f : 1.0f, layers->GetLayerCost(uint32_t(i))) << i;
  DeleteObject(layers);
}

TEST_F(NavMeshLayersTest, AStoredCostThatIsNotFiniteBecomesOne)
{
  NavMeshLayers* written = Make();
  written->SetLayerCost(0, 0.25f);
  dynamic_array<uint8_t> buffer(kMemTempAlloc);
  // The setter would refuse a NaN, so it is patched into the written record instead.
  WriteObjectToBuffer(*written, buffer);
  // Layer 0's cost is the only 0.25 in the record.
  const float quarter = 0.25f, nan = std::numeric_limits<float>::quiet_NaN();
  const auto at = std::search(buffer.begin(), buffer.end(), reinterpret_cast<const uint8_t*>(&quarter),
                              reinterpret_cast<const uint8_t*>(&quarter) + 4);
  ASSERT_NE(buffer.end(), at);
  std::memcpy(&*at, &nan, 4);
  NavMeshLayers* read = Make();
  ReadObjectFromBuffer(*read, buffer);
  LogCapture log;
  read->CheckConsistency();
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "NavMeshLayers cost of layer 0 is not finite; it becomes 1"));
  EXPECT_EQ(1.0f, read->GetLayerCost(0));
  DeleteObject(written);
  DeleteObject(read);
}

TEST_F(NavMeshLayersTest, CostsAndNamesSurviveAWriteAndRead)
{
  NavMeshLayers* written = Make();
  written->SetLayerCost(5, 7.5f);
  written->SetLayerCost(0, 0.25f);
  dynamic_array<uint8_t> buffer(kMemTempAlloc);
  WriteObjectToBuffer(*written, buffer);
  NavMeshLayers* read = Make();
  // Gives the reader a cost that differs from the stored 2, so a read that skipped the field could
  // not pass.
  read->SetLayerCost(2, 9.0f);
  ReadObjectFromBuffer(*read, buffer);
  for (int32_t i = 0; i < NavMeshLayers::kLayerCount; ++i)
  {
    EXPECT_EQ(written->GetLayerCost(uint32_t(i)), read->GetLayerCost(uint32_t(i))) << i;
    EXPECT_EQ(written->GetLayer(i).name, read->GetLayer(i).name) << i;
  }
  DeleteObject(written);
  DeleteObject(read);
}
}
