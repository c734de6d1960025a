/*
 * Runs LoadAssetBundleAssetAsync against a bundle with four preload entries and checks when it
 * answers at once and when it queues work. SetUp builds the table and three container entries anew
 * for each test. TearDown deletes the preload manager before the bundle and the asset that a
 * queued operation may name.
 */
#include <gtest/gtest.h>
#include "Runtime/Misc/AssetBundleClasses.h"
#include "Tests/Support/TestObjectClasses.h"

namespace
{
typedef ScratchClassRegistry<AssetBundle> BundleClasses;

class AssetBundleAsync : public ::testing::Test
{
protected:
  BundleClasses classes;
  AssetBundle* bundle = CreateTestObject<AssetBundle>();
  AssetBundle* liveAsset = CreateTestObject<AssetBundle>();

  void SetUp() override
  {
    // Ids that name nothing in memory stand for assets still on disk.
    bundle->m_PreloadTable = {PPtr<Object>(), PPtr<Object>(liveAsset)};
    bundle->m_PreloadTable.resize(4);
    bundle->m_Container.emplace(MakeLabeledString("live", kMemSerialization), AssetInfo{0, 2, PPtr<Object>(liveAsset)});
    bundle->m_Container.emplace(MakeLabeledString("noslice", kMemSerialization), AssetInfo{0, 0, PPtr<Object>()});
    // The slice asks for entries 1 to 10, but the table ends at index 3.
    AssetInfo onDisk{1, 10, PPtr<Object>()};
    bundle->m_Container.emplace(MakeLabeledString("ondisk", kMemSerialization), onDisk);
    bundle->m_MainAsset = AssetInfo{0, 1, PPtr<Object>(liveAsset)};
  }
  void TearDown() override
  {
    DeletePreloadManager();
    DeleteObject(bundle);
    DeleteObject(liveAsset);
  }
};

TEST_F(AssetBundleAsync, ALiveAssetOrAnEmptySliceAnswersAFinishedOperationWithoutTheThread)
{
  for (const char* name : {"live", "LIVE", "", "noslice", "unknown"})
  {
    LoadLevelOperation* operation = LoadAssetBundleAssetAsync(*bundle, name);
    EXPECT_TRUE(operation->IsDone()) << name;
    EXPECT_EQ(1.0f, operation->GetProgress()) << name;
    EXPECT_EQ(1, operation->GetReferenceCount()) << name;
    operation->Release();
  }
  // None of the five names needed the queue, so no manager was created.
  EXPECT_EQ(nullptr, GetPreloadManagerPtr());
}

TEST_F(AssetBundleAsync, AnAssetOnDiskQueuesItsSliceCutToTheTable)
{
  LoadLevelOperation* operation = LoadAssetBundleAssetAsync(*bundle, "OnDisk");
  EXPECT_FALSE(operation->IsDone());
  EXPECT_EQ(LoadLevelOperation::kLoadAssetBundleAsset, operation->GetKind());
  // Entry 1 is the live asset; entries 2 and 3 are the null pointers that resize added, so their
  // ids are 0.
  EXPECT_EQ((std::vector<int32_t>{liveAsset->GetInstanceID(), 0, 0}), operation->m_PreloadInstanceIDs);
  // One reference is this test's, the other the queue's.
  EXPECT_EQ(2, operation->GetReferenceCount());
  ASSERT_NE(nullptr, GetPreloadManagerPtr());
  EXPECT_FALSE(GetPreloadManagerPtr()->IsThreadRunning());
  operation->Release();
}
}
