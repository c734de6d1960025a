#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include <xmmintrin.h>
#include "External/Occlusion/OcclusionKernels.h"
#include "External/Occlusion/OcclusionQuery.h"
#include "Runtime/Math/ProcessorFeatures.h"
#include "Tests/External/Occlusion/OcclusionTestScenes.h"

namespace
{
// Four unit rooms along x with one object each ([r + 0.25, r + 0.75] on every
// axis), seen by an orthographic camera that holds all of them; extra planes
// then cut the view.
OcclusionCamera AllRoomsCamera(const std::vector<std::array<float, 4>>& extra = {})
{
  Matrix4x4f ortho;
  ortho.SetZero();
  ortho.Get(0, 0) = 0.1f;
  ortho.Get(0, 3) = -0.2f;
  ortho.Get(1, 1) = 0.1f;
  ortho.Get(2, 3) = 0.5f;
  ortho.Get(3, 3) = 1.0f;
  return MakeOcclusionCamera(ortho, Vector3f(-1, 0.5f, 0.5f), extra);
}

struct RoomsFixture : ::testing::TestWithParam<bool>
{
  OcclusionDataPtr data = Load(BuildOcclusionData(MakeRoomsInARow(4, 1, false)));
  ForcedForm form{GetParam() && GetProcessorFeatures().hasSSE2};
  std::vector<uint32_t> items = std::vector<uint32_t>(8, 0xDEAD);
  ObjectIndexList list{items.data(), 8, -1};

  std::vector<uint32_t> Listed() const { return std::vector<uint32_t>(items.begin(), items.begin() + list.count); }
};
INSTANTIATE_TEST_SUITE_P(BothForms, RoomsFixture, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Vector" : "Plain"; });

TEST_P(RoomsFixture, WithoutScratchOrListTheQueryAnswersThree)
{
  ASSERT_NE(nullptr, data);
  QueryHolder query(data.get());
  EXPECT_EQ(kOcclusionStatusNoOutput, query->Traverse(kOcclusionQueryModeRows, nullptr, nullptr, AllRoomsCamera()));
  EXPECT_EQ(kOcclusionStatusOk, query->GetError());
  // A list of capacity 0 counts as absent and is left untouched.
  ObjectIndexList empty{items.data(), 0, 5};
  EXPECT_EQ(kOcclusionStatusNoOutput, query->Traverse(kOcclusionQueryModeRows, &empty, nullptr, AllRoomsCamera()));
  EXPECT_EQ(5, empty.count);
  ObjectIndexList noItems{nullptr, 8, 5};
  EXPECT_EQ(kOcclusionStatusNoOutput, query->Traverse(kOcclusionQueryModePortals, &noItems, nullptr, AllRoomsCamera()));
  EXPECT_EQ(query->GetMark(), query->GetTop());
}

// A camera outside the data fails every pass with status 5, and the list
// falls back to the slots whose stored bounds pass the planes, in slot
// order; without bounds every slot. Mode 0 has no pass to fail.
TEST_P(RoomsFixture, FallBackListsFrustumSlotsInOrder)
{
  ASSERT_NE(nullptr, data);
  QueryHolder query(data.get());
  ASSERT_TRUE(query->HasObjectBounds());
  // Inside where x > 1.6: objects 1 (max 1.75), 2 and 3.
  const OcclusionCamera cut = AllRoomsCamera({{1, 0, 0, -1.6f}});
  for (uint32_t mode : {0u, 1u, 2u, 3u, 4u, 5u, 7u})
  {
    SCOPED_TRACE(mode);
    EXPECT_EQ(mode == 0 ? kOcclusionStatusOk : kOcclusionStatusOutside, query->Traverse(mode, &list, nullptr, cut));
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), Listed());
    EXPECT_EQ(query->GetMark(), query->GetTop());
  }
  EXPECT_EQ(kOcclusionStatusOutside, query->Traverse(kOcclusionQueryModePortals, &list, nullptr, AllRoomsCamera()));
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), Listed());

  std::vector<uint8_t> bytes = BuildOcclusionData(MakeRoomsInARow(4, 1, false));
  SetWord(bytes, IndexAt(bytes) + kOcclusionIndexObjectBounds, 0);
  const OcclusionDataPtr unbounded = Load(bytes);
  ASSERT_NE(nullptr, unbounded);
  QueryHolder plain(unbounded.get());
  EXPECT_FALSE(plain->HasObjectBounds());
  EXPECT_EQ(kOcclusionStatusOutside, plain->Traverse(kOcclusionQueryModeRows, &list, nullptr, cut));
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), Listed());
}

TEST_P(RoomsFixture, AFullListStopsAtItsCapacity)
{
  ASSERT_NE(nullptr, data);
  QueryHolder query(data.get());
  ObjectIndexList small{items.data(), 2, 0};
  EXPECT_EQ(kOcclusionStatusListFull, query->Traverse(0, &small, nullptr, AllRoomsCamera()));
  EXPECT_EQ(2, small.count);
  EXPECT_EQ(0xDEADu, items[2]);
}

TEST_P(RoomsFixture, ExhaustedArenaFailsTheMarksAndFallsBack)
{
  ASSERT_NE(nullptr, data);
  QueryHolder query(data.get());
  void* filler = query->Allocate(query->GetFreeBytes() & ~size_t(15));
  ASSERT_NE(nullptr, filler);
  EXPECT_EQ(kOcclusionStatusOutOfMemory,
            query->Traverse(kOcclusionQueryModeRows | kOcclusionQueryModePortals, &list, nullptr, AllRoomsCamera()));
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), Listed());
  query->Release(filler);
  EXPECT_EQ(kOcclusionStatusOutside,
            query->Traverse(kOcclusionQueryModeRows | kOcclusionQueryModePortals, &list, nullptr, AllRoomsCamera()));
}

TEST_P(RoomsFixture, ScratchModesAndBoxQueries)
{
  ASSERT_NE(nullptr, data);
  QueryHolder query(data.get());
  std::vector<uint8_t> memory(kOcclusionScratchSize);
  OcclusionScratch* scratch = OcclusionScratch::Init(memory.data() + 4);
  ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(scratch) % 16);
  // A fresh scratch is in neither mode: everything may be visible.
  EXPECT_TRUE(IsBoxVisible(scratch, Vector3f(-100, -100, -100), Vector3f(-99, -99, -99)));

  query->SetScratch(memory.data() + 4);
  EXPECT_EQ(scratch, query->GetScratch());
  const OcclusionCamera cut = AllRoomsCamera({{1, 0, 0, -1.6f}});
  // The camera lies outside the data: the walk fails and draws nothing.
  EXPECT_EQ(kOcclusionStatusOutside, query->Traverse(kOcclusionQueryModePortals, nullptr, nullptr, cut));
  EXPECT_EQ(1, scratch->depthMode);
  EXPECT_EQ(0, scratch->rowMode);
  EXPECT_EQ(1u, scratch->depth.depthValid);
  EXPECT_EQ(0xFFFF, scratch->depth.depth[16383]);
  EXPECT_EQ(4.0f, scratch->depth.dataBounds[3]);
  EXPECT_EQ(7, scratch->depth.camera.planeCount);
  // Nothing is in front yet: a box passing the planes inside the data is visible,
  // one outside the extra plane hidden, one outside the data visible.
  EXPECT_TRUE(IsBoxVisible(scratch, Vector3f(2.2f, 0.2f, 0.2f), Vector3f(2.8f, 0.8f, 0.8f)));
  EXPECT_FALSE(IsBoxVisible(scratch, Vector3f(0.2f, 0.2f, 0.2f), Vector3f(0.8f, 0.8f, 0.8f)));
  EXPECT_TRUE(IsBoxVisible(scratch, Vector3f(2.2f, 0.2f, 0.2f), Vector3f(2.8f, 0.8f, 5.0f)));
  // A covered buffer hides a box behind what was seen.
  std::fill_n(scratch->depth.depth, 16384, uint16_t(0));
  EXPECT_FALSE(IsBoxVisible(scratch, Vector3f(2.2f, 0.2f, 0.2f), Vector3f(2.8f, 0.8f, 0.8f)));

  EXPECT_EQ(kOcclusionStatusOutside, query->Traverse(kOcclusionQueryModeRows, nullptr, nullptr, cut));
  EXPECT_EQ(0, scratch->depthMode);
  EXPECT_EQ(1, scratch->rowMode);
  EXPECT_EQ(1, scratch->row.cameraValid);
  EXPECT_EQ(0u, scratch->row.resolution[0]);
  EXPECT_EQ(-1.0f, scratch->row.position[0]);
  EXPECT_FALSE(IsBoxVisible(scratch, Vector3f(0.2f, 0.2f, 0.2f), Vector3f(0.8f, 0.8f, 0.8f)));
  EXPECT_TRUE(IsBoxVisible(scratch, Vector3f(2.2f, 0.2f, 0.2f), Vector3f(2.8f, 0.8f, 0.8f)));
  query->SetScratch(nullptr);
  EXPECT_EQ(nullptr, query->GetScratch());
}

TEST(OcclusionCamera, SevenCullingPlanesGiveOneExtraPlane)
{
  float cullingPlanes[6 + 17][4] = {};
  cullingPlanes[6][0] = 1;
  cullingPlanes[6][3] = -2;
  for (int32_t planes : {6, 7})
  {
    OcclusionCamera camera;
    camera.Init();
    camera.SetPlanes(cullingPlanes + 6, planes - 6);
    camera.SetMatrix(MakeOcclusionViewProjection(Vector3f(0, 0, 0), 0, 0, 1, 1, 0), Vector3f(1, 2, 3));
    EXPECT_EQ(planes - 6, camera.extraPlaneCount);
    OcclusionInternalCamera internal;
    internal.Build(camera);
    EXPECT_EQ(planes, internal.planeCount);
    EXPECT_EQ(3.0f, internal.position[2]);
    // The near plane z' >= 0 is z - 1 >= 0 in world space.
    EXPECT_EQ(1.0f, internal.planes[0][2]);
    EXPECT_EQ(-1.0f, internal.planes[0][3]);
    // Grouped four to a group, the last plane repeated.
    EXPECT_EQ(1.0f, internal.planeGroups[0][2][0]);
    EXPECT_EQ(internal.planes[planes - 1][3], internal.planeGroups[1][3][3]);
  }
  OcclusionCamera camera;
  camera.Init();
  EXPECT_EQ(1.0f, camera.worldToClip[15]);
  EXPECT_EQ(1.0f, camera.frustumMatrix[10]);
  // More than sixteen: the first sixteen.
  camera.SetPlanes(cullingPlanes + 6, 17);
  EXPECT_EQ(16, camera.extraPlaneCount);
}

TEST(OcclusionQueryForms, VectorQueryRestoresTheCallersExceptionMasks)
{
  if (!GetProcessorFeatures().hasSSE2)
    GTEST_SKIP() << "no SSE2";
  const OcclusionDataPtr data = Load(BuildOcclusionData(MakeRoomsInARow(4, 1, false)));
  ASSERT_NE(nullptr, data);
  QueryHolder query(data.get());
  std::vector<uint32_t> items(8);
  ObjectIndexList list{items.data(), 8, 0};
  const uint32_t original = _mm_getcsr();
  // Denormal and overflow unmasked: neither happens between the calls.
  const uint32_t distinct = (original & ~0x1F80u) | 0x1A80u;
  // The control register after one query in the given form.
  const auto maskBitsAfterQuery = [&](bool sse2) {
    ForcedForm form(sse2);
    _mm_setcsr(distinct);
    query->Traverse(kOcclusionQueryModePortals, &list, nullptr, AllRoomsCamera());
    const uint32_t after = _mm_getcsr();
    _mm_setcsr(original);
    return after & 0x1F80u;
  };
  EXPECT_EQ(distinct & 0x1F80u, maskBitsAfterQuery(true));
  EXPECT_EQ(0x1A80u, query->GetSavedExceptionMasks());
  EXPECT_EQ(distinct & 0x1F80u, maskBitsAfterQuery(false));
  EXPECT_EQ(0u, query->GetSavedExceptionMasks());
}

// --- Point location -------------------------------------------------------------

TEST(OcclusionQueryLocation, MidpointsGoUpExplicitSplitsGoDown)
{
  for (bool explicitSplits : {false, true})
  {
    SCOPED_TRACE(explicitSplits);
    OcclusionScene scene = MakeRoomsInARow(2, 1, false);
    scene.tiles[0].explicitSplits = explicitSplits;
    const OcclusionDataPtr data = Load(BuildOcclusionData(scene));
    ASSERT_NE(nullptr, data);
    QueryHolder query(data.get());
    const Vector3f onSplit(1, 0.5f, 0.5f); // the wall between the rooms, and the tile's midpoint
    const int32_t slot = query->LocateTile(onSplit);
    ASSERT_EQ(0, slot);
    const OcclusionTile* tile = query->GetTile(slot);
    ASSERT_EQ(data->GetTile(0), tile);
    const int32_t leaf = query->LocateLeaf(tile, onSplit);
    ASSERT_GE(leaf, 0);
    EXPECT_EQ(int32_t(scene.CellOfRoom(explicitSplits ? 0 : 1)), tile->GetCell(uint32_t(leaf), onSplit));
    EXPECT_EQ(int32_t(tile->GetLeafRow(uint32_t(leaf))), tile->GetRow(uint32_t(leaf)));
    EXPECT_EQ(query->GetMark(), query->GetTop());
    EXPECT_EQ(-1, query->LocateTile(Vector3f(5, 0.5f, 0.5f)));
    EXPECT_EQ(-1, query->LocateLeaf(tile, Vector3f(1, 0.5f, 1.5f)));
    EXPECT_EQ(nullptr, query->GetTile(-1));
    EXPECT_EQ(nullptr, query->GetTile(1));
    // Every descent takes its stack from the arena.
    void* filler = query->Allocate(query->GetFreeBytes() - kOcclusionDescentBytes + 16);
    ASSERT_NE(nullptr, filler);
    EXPECT_EQ(-1, query->LocateTile(onSplit));
    EXPECT_EQ(-1, query->LocateLeaf(tile, onSplit));
    query->Release(filler);
    EXPECT_EQ(0, query->LocateTile(onSplit));
  }
}

TEST(OcclusionQueryLocation, LeafToTileTableAndArenaSize)
{
  const OcclusionDataPtr data = Load(BuildOcclusionData(MakeLeafToTileScene()));
  ASSERT_NE(nullptr, data);
  QueryHolder query(data.get());
  const Vector3f inRoom3(3.5f, 0.5f, 0.5f);
  EXPECT_EQ(data->GetTile(1), query->GetTile(query->LocateTile(inRoom3)));
  // The arena keeps its size on every build, less the construction's records.
  EXPECT_EQ(kOcclusionArenaSize, size_t(query->GetArenaEnd() - (query->GetMark() - 32)));
  EXPECT_LE(size_t(query->GetArenaEnd() - reinterpret_cast<uint8_t*>(&*query)), kOcclusionQueryAllocationSize);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(query->GetMark()) % 16);
}
} // namespace
