// The stored forms of the scene's occlusion fields, the occlusion portal and
// the occlusion area, each pinned by bytes laid out by hand from the field
// tables; and the area's old name for its target resolution.
#include <gtest/gtest.h>
#include <vector>
#include "Runtime/Camera/OcclusionArea.h"
#include "Runtime/Camera/OcclusionPortal.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/Camera/StoredFormExpectations.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/OcclusionDataBuilder.h"

namespace
{
template<class T>
T& NewOcclusionComponent()
{
  return *static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
}
}

// m_PVSData (count, bytes, aligned), m_QueryMode, then the two reference
// lists as (instance id, 0) pairs; the level-manager base stores nothing.
TEST(OcclusionStoredForm, TheScenesOcclusionFieldsAreTheFieldTable)
{
  const std::vector<uint8_t> data = BuildOcclusionData(MakeRoomsInARow(2, 1, false));
  ScopedManager<Scene> scene{-1};
  scene->SetOcclusionData(data.data(), data.size());
  ASSERT_TRUE(scene->HasOcclusionData());
  scene->SetQueryMode(3);
  scene->GetPVSObjects().push_back(PPtr<Renderer>::FromInstanceID(11));
  scene->GetPVSObjects().push_back(PPtr<Renderer>::FromInstanceID(12));
  scene->GetPVSPortals().push_back(PPtr<OcclusionPortal>::FromInstanceID(21));

  ByteBuilder expected;
  expected.I32(int32_t(data.size())).Bytes(data).AlignTo(4);
  expected.U32(3);
  expected.I32(2).I32(11).I32(0).I32(12).I32(0);
  expected.I32(1).I32(21).I32(0);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(*scene));

  ScopedManager<Scene> read{-1};
  ReadStream<StreamReadTransfer>(expected.Data(), *read);
  EXPECT_TRUE(read->HasOcclusionData());
  EXPECT_EQ(2u, read->GetStaticNodeCount());
  EXPECT_EQ(3u, read->GetQueryMode());
  ASSERT_EQ(2u, read->GetPVSObjects().size());
  EXPECT_EQ(12, read->GetPVSObjects()[1].GetInstanceID());
  ASSERT_EQ(1u, read->GetPVSPortals().size());
  EXPECT_EQ(21, read->GetPVSPortals()[0].GetInstanceID());

  const TypeTree tree = GenerateTree(*scene);
  ExpectTypeNames(tree, {{"m_PVSData", "vector"}, {"m_PVSData.Array.data", "UInt8"}, {"m_QueryMode", "UInt32"},
                         {"m_PVSObjectsArray.Array.data", "PPtr<Renderer>"},
                         {"m_PVSPortalsArray.Array.data", "PPtr<OcclusionPortal>"}});

  // No block (unusable bytes read as none) stores an empty array.
  ScopedManager<Scene> empty{-1};
  const std::vector<uint8_t> junk(64, 0x5A);
  empty->SetOcclusionData(junk.data(), junk.size());
  EXPECT_FALSE(empty->HasOcclusionData());
  ByteBuilder none;
  none.I32(0).U32(1).I32(0).I32(0);
  EXPECT_EQ(none.Data(), WriteStream<StreamWriteTransfer>(*empty));
}

// m_GameObject, m_Open aligned to 4, m_Center, m_Size.
TEST(OcclusionStoredForm, ThePortalIsItsOpenFlagCentreAndSize)
{
  OcclusionPortal& portal = NewOcclusionComponent<OcclusionPortal>();
  EXPECT_TRUE(portal.GetOpen());
  EXPECT_EQ(-1, portal.GetPortalIndex());
  portal.SetOpen(false);
  portal.SetCenter(Vector3f(1, 2, 3));
  portal.SetSize(Vector3f(4, 5, 6));
  ByteBuilder expected;
  expected.I32(0).I32(0);
  expected.U8(0).Zeros(3);
  expected.F32(1).F32(2).F32(3).F32(4).F32(5).F32(6);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(portal));

  OcclusionPortal& read = NewOcclusionComponent<OcclusionPortal>();
  expected.Data()[8] = 1;
  ReadStream<StreamReadTransfer>(expected.Data(), read);
  EXPECT_TRUE(read.GetOpen());
  EXPECT_FLOAT_EQ(6.0f, read.GetSize().z);
  DestroyObjectImmediate(&portal);
  DestroyObjectImmediate(&read);
}

// Version 2: m_GameObject, m_Size, m_Center, the two volume flags aligned
// to 4, m_TargetResolution; data of the old name fills the resolution.
TEST(OcclusionStoredForm, TheAreaIsItsVolumesAndReadsTheOldResolutionName)
{
  // The player's start-up runs the class initialisations; this program does not.
  OcclusionArea::InitializeClass();
  OcclusionArea& area = NewOcclusionComponent<OcclusionArea>();
  area.Reset();
  EXPECT_TRUE(area.IsViewVolume());
  EXPECT_EQ(0, area.GetTargetResolution());
  area.SetSize(Vector3f(2, 3, 4));
  area.SetCenter(Vector3f(-1, -2, -3));
  ByteBuilder expected;
  expected.I32(0).I32(0);
  expected.F32(2).F32(3).F32(4).F32(-1).F32(-2).F32(-3);
  expected.U8(1).U8(1).Zeros(2).I32(0);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(area));

  TypeTree tree = GenerateTree(area);
  EXPECT_EQ(2, tree.version);
  TypeTree* resolution = const_cast<TypeTree*>(FindTypeTreeNodeByPath(tree, "m_TargetResolution"));
  ASSERT_NE(nullptr, resolution);
  resolution->fieldName = "m_Resolution";
  ByteBuilder old;
  old.I32(0).I32(0).F32(1).F32(1).F32(1).F32(0).F32(0).F32(0).U8(0).U8(1).Zeros(2).I32(96);
  OcclusionArea& read = NewOcclusionComponent<OcclusionArea>();
  ReadStoredBytes(old.Data(), read, kSafe, tree);
  EXPECT_EQ(96, read.GetTargetResolution());
  EXPECT_FALSE(read.IsViewVolume());
  EXPECT_TRUE(read.IsTargetVolume());
  DestroyObjectImmediate(&area);
  DestroyObjectImmediate(&read);
}
