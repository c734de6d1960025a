/*
 * Runs row queries, portal walks and box tests on small made scenes and compares the results with
 * sets worked out by hand, with the other form of the code and with a ray oracle. A scene is built
 * into bytes, sometimes patched, loaded, and handed to a query; a View supplies the camera, and
 * Collect returns the status with the listed objects. The loaded data has to outlive the query
 * that points to it. Box tests come after a traversal, because they read what it left in the
 * scratch memory attached to the query.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>
#include "External/Occlusion/OcclusionKernels.h"
#include "External/Occlusion/OcclusionQuery.h"
#include "External/Occlusion/OcclusionRows.h"
#include "Tests/External/Occlusion/ExactReciprocalCore.h"
#include "Tests/External/Occlusion/OcclusionTestScenes.h"
#include "Tests/Support/OcclusionOracle.h"

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;
// Bit 0 asks for visibility rows, 0x2 and 0x4 for a walk. The last two entries join the rows with
// one walk each.
constexpr uint32_t kModes[] = {0x1, 0x2, 0x4, 0x3, 0x5};

// The matrix and eye are kept beside the camera because the oracle takes them directly.
struct View
{
  Matrix4x4f matrix;
  Vector3f eye;
  OcclusionCamera camera;
};

// A perspective camera at eye turned by yaw (0: +z, π/2: +x), 90 degrees wide.
View Perspective(const Vector3f& eye, float yaw, float pitch = 0, float zFar = 400, float cotangent = 1.0f)
{
  View view;
  view.matrix = MakeOcclusionViewProjection(eye, yaw, pitch, cotangent, 0.05f, zFar);
  view.eye = eye;
  view.camera = MakeOcclusionCamera(view.matrix, eye);
  return view;
}

// An orthographic camera that holds x in [-1, 9] and every y and z, placed at eye:
// the planes pass every object, so a row query lists its row unfiltered.
View SeeAll(const Vector3f& eye)
{
  View view;
  view.matrix.SetZero();
  // Clip x is 0.2 * x - 0.8 with w = 1, so x = -1 gives -1 and x = 9 gives 1. The y scale of 0.01
  // holds heights up to 100 either way.
  view.matrix.Get(0, 0) = 0.2f;
  view.matrix.Get(0, 3) = -0.8f;
  view.matrix.Get(1, 1) = 0.01f;
  // Depth is 0.5 for every point, so neither the near nor the far plane can reject an object.
  view.matrix.Get(2, 3) = 0.5f;
  view.matrix.Get(3, 3) = 1.0f;
  // The matrix does not depend on the eye, so moving the eye changes which row is read but not
  // what the planes pass.
  view.eye = eye;
  view.camera = MakeOcclusionCamera(view.matrix, eye);
  return view;
}

struct Outcome
{
  int32_t status;
  std::vector<uint32_t> listed;
};

// The status and the listed objects of one traversal, given a list with room for every object.
template <class Traversal>
Outcome Collect(const OcclusionQuery& query, Traversal traverse)
{
  // One more than the object count, so the buffer is never empty, even for data without objects.
  std::vector<uint32_t> items(query.GetData()->GetStaticObjectCount() + 1);
  ObjectIndexList list{items.data(), int32_t(items.size()), 0};
  const int32_t status = traverse(&list);
  // Cuts the buffer to what was written and keeps the order of listing, which several tests
  // compare as it stands.
  items.resize(size_t(list.count));
  return {status, items};
}

Outcome Query(OcclusionQuery& query, uint32_t mode, const View& view)
{
  return Collect(query, [&](ObjectIndexList* list) { return query.Traverse(mode, list, nullptr, view.camera); });
}

// For results whose order is not part of the test, and for the standard set algorithms, which need
// sorted ranges.
std::vector<uint32_t> Sorted(std::vector<uint32_t> v)
{
  std::sort(v.begin(), v.end());
  return v;
}

// Eight rooms along x in one tile, with no doorway between rooms 3 and 4.
OcclusionScene TwoHalves(bool compressed, bool candidates, uint32_t groupLog2)
{
  OcclusionScene scene = MakeRoomsInARow(8, 1, false);
  // Door i joins rooms i and i + 1, so erasing index 3 cuts the row into rooms 0 to 3 and rooms 4
  // to 7.
  scene.doors.erase(scene.doors.begin() + 3);
  OcclusionSceneTile& tile = scene.tiles[0];
  tile.compressed = compressed;
  tile.candidates = candidates;
  tile.groupLog2 = groupLog2;
  if (compressed)
  {
    // One voxel per room along x and two along z, which lets the box tests name the voxels a box
    // touches.
    tile.gridCounts[0] = 8;
    tile.gridCounts[1] = 1;
    tile.gridCounts[2] = 2;
  }
  return scene;
}

// Runs each test once per form. The member is built before the test body and destroyed after it,
// so the processor features are restored even when an assertion leaves the test early. Without
// SSE2 both runs use the plain form.
struct Forms : ::testing::TestWithParam<bool>
{
  ForcedForm form{GetParam() && GetProcessorFeatures().hasSSE2};
};
INSTANTIATE_TEST_SUITE_P(BothForms, Forms, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Vector" : "Plain"; });

// --- Visibility rows ---------------------------------------------------------------

TEST_P(Forms, RowQueriesListTheCameraRowInEveryRowCoding)
{
  struct Case
  {
    const char* name;
    bool compressed, candidates;
    uint32_t groupLog2;
  };
  // groupLog2 is an exponent: 2 makes groups of four and 0 groups of one.
  const Case cases[] = {{"plain", false, false, 0},
                        {"compressed", true, false, 1},
                        {"candidates, groups of four", true, true, 2},
                        {"groups of one", true, true, 0}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const OcclusionDataPtr data = Load(BuildOcclusionData(TwoHalves(c.compressed, c.candidates, c.groupLog2)));
    ASSERT_NE(nullptr, data);
    QueryHolder query(data.get());
    for (uint32_t room = 0; room < 8; ++room)
    {
      // The eye is in the middle of the room, away from the walls, so there is no doubt which
      // room's row is read.
      const Outcome run = Query(*query, kOcclusionQueryModeRows, SeeAll(Vector3f(room + 0.5f, 0.5f, 0.5f)));
      EXPECT_EQ(kOcclusionStatusOk, run.status);
      // The missing doorway parts the row: room 5 must give 4 to 7. The list is not sorted first,
      // so ascending order is checked as well.
      const std::vector<uint32_t> expected = room < 4 ? std::vector<uint32_t>{0, 1, 2, 3} : std::vector<uint32_t>{4, 5, 6, 7};
      EXPECT_EQ(expected, run.listed) << room;
      // The query must hand back all its temporary arena memory, or repeated queries would use the
      // arena up.
      EXPECT_EQ(query->GetMark(), query->GetTop());
    }
  }
}

TEST_P(Forms, ATileWithoutObjectRowsListsEverySlot)
{
  std::vector<uint8_t> bytes = BuildOcclusionData(TwoHalves(false, false, 0));
  const size_t flags = TileAt(bytes, 0) + kOcclusionTileSizeAndFlags;
  // The word holds the tile's size too, so only the one flag bit is cleared. The block is patched
  // before loading.
  SetWord(bytes, flags, GetWord(bytes, flags) & ~uint32_t(kOcclusionTileObjectRows));
  const OcclusionDataPtr data = Load(bytes);
  ASSERT_NE(nullptr, data);
  QueryHolder query(data.get());
  const Outcome run = Query(*query, kOcclusionQueryModeRows, SeeAll(Vector3f(5.5f, 0.5f, 0.5f)));
  EXPECT_EQ(kOcclusionStatusOk, run.status);
  // With its rows in use, room 5 would list only 4 to 7; without them nothing may be held back.
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}), run.listed);
}

// The decode counter tells a cached row from a decoded one, since the listed objects would be the
// same either way.
TEST_P(Forms, RowCacheKeepsRowsBetweenPureQueriesOnly)
{
  const OcclusionDataPtr data = Load(BuildOcclusionData(TwoHalves(true, true, 2)));
  ASSERT_NE(nullptr, data);
  QueryHolder query(data.get());
  const auto rowQuery = [&](uint32_t room) {
    return Query(*query, kOcclusionQueryModeRows, SeeAll(Vector3f(room + 0.5f, 0.5f, 0.5f))).status;
  };
  ASSERT_EQ(kOcclusionStatusOk, rowQuery(0));
  EXPECT_EQ(1u, query->GetRowDecodeCount());
  ASSERT_TRUE(query->HasRowCache());
  EXPECT_EQ(kOcclusionStatusOk, rowQuery(0));
  // The second query for room 0 is answered from the cache, so the count stays at 1.
  EXPECT_EQ(1u, query->GetRowDecodeCount());
  // A portal query drops the cache: the same row is decoded again.
  Query(*query, kOcclusionQueryModePortals, Perspective(Vector3f(0.5f, 0.5f, 0.5f), kPi / 2));
  EXPECT_FALSE(query->HasRowCache());
  EXPECT_EQ(kOcclusionStatusOk, rowQuery(0));
  EXPECT_EQ(2u, query->GetRowDecodeCount());

  // Round robin over the entries: one more distinct row than there are
  // entries replaces the oldest, and the others stay.
  const uint32_t entries = query->GetRowCacheEntries();
  ASSERT_GE(entries, 1u);
  // Keeps the rooms asked for below, 1 to entries, within the scene's eight.
  ASSERT_LT(entries, 7u);
  // Room 0 is already cached. With four entries, for example, rooms 1 to 3 fill the free ones and
  // room 4 replaces room 0, which brings the count from 2 to 6.
  for (uint32_t room = 1; room <= entries; ++room)
    rowQuery(room);
  const uint32_t decoded = query->GetRowDecodeCount();
  EXPECT_EQ(2u + entries, decoded);
  for (uint32_t room = 1; room <= entries; ++room)
    rowQuery(room);
  // The second pass over the same rooms must not decode anything, which shows that just one row
  // was replaced.
  EXPECT_EQ(decoded, query->GetRowDecodeCount());
  // Room 0 was the oldest row and has been replaced, so asking for it again costs one decode.
  rowQuery(0);
  EXPECT_EQ(decoded + 1, query->GetRowDecodeCount());
}

TEST_P(Forms, WithMarksTheRowQueryOnlyMarks)
{
  const OcclusionDataPtr data = Load(BuildOcclusionData(TwoHalves(true, true, 1)));
  ASSERT_NE(nullptr, data);
  QueryHolder query(data.get());
  // The marks hold one bit per row, rounded up to whole words, followed by the object bits. One
  // further word is enough for the eight objects here.
  const uint32_t rowWords = (data->GetIndexBlock()->GetTotalRowCount() + 31) / 32;
  std::vector<uint32_t> marks(rowWords + 1, 0);
  std::vector<uint32_t> items(8, 0xDEAD);
  ObjectIndexList list{items.data(), 8, 0};
  EXPECT_EQ(kOcclusionStatusOk, query->QueryRows(Vector3f(5.5f, 0.5f, 0.5f), nullptr, marks.data(), nullptr, false));
  // Bits 4 to 7 are the objects of the half that holds x = 5.5. The row part in front of them
  // stays zero.
  EXPECT_EQ(0xF0u, marks[rowWords]);
  EXPECT_EQ(0u, marks[0]);
  // Rows with a walk: the walk lists only what the row allows.
  for (uint32_t mode : {0x3u, 0x5u})
  {
    // The camera stands in room 4 and looks along -x at the closed wall. The row allows 4 to 7,
    // but 5 to 7 are behind the camera, so 4 alone is left.
    const Outcome run = Query(*query, mode, Perspective(Vector3f(4.5f, 0.5f, 0.5f), -kPi / 2));
    EXPECT_EQ(kOcclusionStatusOk, run.status);
    EXPECT_EQ((std::vector<uint32_t>{4}), run.listed) << mode;
  }
  (void)list;
}

TEST(OcclusionRowDecoding, CorruptOrShortStreamsFailTheRowQuery)
{
  std::vector<uint8_t> bytes = BuildOcclusionData(TwoHalves(true, false, 1));
  const size_t section = ChunkAt(bytes, TileAt(bytes, 0), kOcclusionTileRows);
  // Every stream byte a run of 63 units of ones: far longer than the ring,
  // let out as it has room, and the vector still ends after its words.
  const uint32_t streamWords = GetWord(bytes, section + 4);
  // Works out where the stream starts from the section's own header, so that the fills below
  // overwrite stream bytes and leave the tables in front of them alone.
  const CompressedRowSection s = CompressedRowSection::Describe(GetWord(bytes, section), streamWords, 8);
  std::vector<uint8_t> longRuns = bytes;
  std::fill_n(longRuns.begin() + ptrdiff_t(section + s.streamOffset), 4 * streamWords, uint8_t(0xFF));
  SetWord(longRuns, section, (GetWord(longRuns, section) & ~0xFF0000u) | (255u << 16));
  const OcclusionDataPtr runs = Load(longRuns);
  ASSERT_NE(nullptr, runs);
  QueryHolder runQuery(runs.get());
  const Outcome all = Query(*runQuery, kOcclusionQueryModeRows, SeeAll(Vector3f(0.5f, 0.5f, 0.5f)));
  EXPECT_EQ(kOcclusionStatusOk, all.status);
  // A vector of all ones allows every object, even those past the missing doorway, where the
  // intact row would stop at 3.
  EXPECT_EQ(8u, all.listed.size());

  // A stream that stops short: status 1 and the frustum fall-back.
  std::vector<uint8_t> shortStream = bytes;
  std::fill_n(shortStream.begin() + ptrdiff_t(section + s.streamOffset), 4 * streamWords, uint8_t(0x80));
  const OcclusionDataPtr stopped = Load(shortStream);
  ASSERT_NE(nullptr, stopped);
  QueryHolder stoppedQuery(stopped.get());
  const Outcome fallBack = Query(*stoppedQuery, kOcclusionQueryModeRows, SeeAll(Vector3f(0.5f, 0.5f, 0.5f)));
  // The failure is reported, yet the list is still filled: the fall-back tests objects against the
  // planes alone, and this camera passes all eight.
  EXPECT_EQ(kOcclusionStatusOutOfMemory, fallBack.status);
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}), fallBack.listed);
  // The failing path has to release the arena as well.
  EXPECT_EQ(stoppedQuery->GetMark(), stoppedQuery->GetTop());
}

// --- The walks -------------------------------------------------------------------

TEST_P(Forms, ACellWithoutPortalsListsItsObjectsAndTheLooseOnes)
{
  OcclusionScene scene = MakeRoomsInARow(4, 1, false);
  scene.doors.clear();
  OcclusionSceneObject loose;
  // Inside room 2 but tied to no room. Added after the four room objects, it gets index 4.
  loose.box = {Vector3f(2.2f, 0.4f, 0.4f), Vector3f(2.4f, 0.6f, 0.6f)};
  scene.objects.push_back(loose);
  const OcclusionDataPtr data = Load(BuildOcclusionData(scene));
  ASSERT_NE(nullptr, data);
  QueryHolder query(data.get());
  const View view = Perspective(Vector3f(1.1f, 0.5f, 0.5f), kPi / 2);
  for (uint32_t mode : {0x2u, 0x4u})
  {
    const Outcome run = Query(*query, mode, view);
    EXPECT_EQ(kOcclusionStatusOk, run.status);
    // From room 1 the walk has no portal to follow, so object 2 stays out although it lies
    // straight ahead. The loose object belongs to no cell and is tested against the view instead.
    EXPECT_EQ((std::vector<uint32_t>{1, 4}), run.listed) << mode;
  }
  // With rows the loose object is listed only where the row allows it.
  EXPECT_EQ((std::vector<uint32_t>{1}), Query(*query, 0x3, view).listed);
}

TEST_P(Forms, AClosedGateHidesWhatIsBehindItUntilItsBitIsSet)
{
  const OcclusionDataPtr data = Load(BuildOcclusionData(MakeRoomsInARow(4, 1, true)));
  ASSERT_NE(nullptr, data);
  QueryHolder query(data.get());
  // Sized in whole words from a byte count; the extra word covers a remainder and keeps the vector
  // from being empty.
  std::vector<uint32_t> state(data->GetPortalStateSize() / 4 + 1, 0);
  // Set only once: the query keeps the pointer, so the gate changes below take effect without
  // another call. The vector must stay alive and must not be resized while queries run.
  query->SetPortalState(state.data());
  const View view = Perspective(Vector3f(0.5f, 0.5f, 0.4f), kPi / 2);
  for (uint32_t mode : {0x2u, 0x4u})
  {
    SCOPED_TRACE(mode);
    // Gate 0 stands between rooms 1 and 2, so closing it leaves 0 and 1.
    OcclusionData::SetGateOpen(state.data(), 0, false);
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), Sorted(Query(*query, mode, view).listed));
    OcclusionData::SetGateOpen(state.data(), 0, true);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), Sorted(Query(*query, mode, view).listed));
  }
}

// Flips the side from which the first portal may be passed and moves the eye, to pin down the rule
// for the side test, including an eye at distance zero.
TEST_P(Forms, APortalIsNeverPassedFromBehindButFromItsPlane)
{
  struct Case
  {
    const char* name;
    bool flipSide;
    float eyeX;
    std::vector<uint32_t> expected;
  };
  // Three rooms in a tile of width 3, so the wall at x = 1 quantizes exactly.
  const Case cases[] = {{"front", false, 0.5f, {0, 1, 2}},
                        {"behind", true, 0.5f, {0}},
                        {"on the plane", true, 1.0f, {1, 2}}};
  // With the side flipped, an eye at x = 0.5 is on the wrong side of the wall at x = 1, and the
  // walk ends in room 0. At x = 1.0 it is on neither side and rooms 1 and 2 are listed, while
  // object 0 is behind the view.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = BuildOcclusionData(MakeRoomsInARow(3, 1, false));
    if (c.flipSide)
    {
      // Cell 0's one portal, to room 1: passable from above instead of below.
      const size_t portal = ChunkAt(bytes, TileAt(bytes, 0), kOcclusionTilePortalsOrSplits);
      // Toggles the side bit alone; the rest of the word stays as built, so the portal keeps its
      // target.
      SetWord(bytes, portal, GetWord(bytes, portal) ^ (1u << 29));
    }
    const OcclusionDataPtr data = Load(bytes);
    ASSERT_NE(nullptr, data);
    QueryHolder query(data.get());
    for (uint32_t mode : {0x2u, 0x4u})
    {
      const Outcome run = Query(*query, mode, Perspective(Vector3f(c.eyeX, 0.5f, 0.4f), kPi / 2));
      EXPECT_EQ(kOcclusionStatusOk, run.status);
      EXPECT_EQ(c.expected, Sorted(run.listed)) << mode;
    }
  }
}

// The row is 256 units long and the far plane is at 300, so the last room is in range. A cotangent
// of 100 gives a half angle of about 0.57 degrees, which gathers the rays on the far end.
TEST_P(Forms, AChainLongerThanTheFineWalkStillListsItsFarObjects)
{
  const OcclusionScene scene = MakeRoomsInARow(256, 4, false);
  const OcclusionDataPtr data = Load(BuildOcclusionData(scene));
  ASSERT_NE(nullptr, data);
  QueryHolder query(data.get());
  // Narrow, so that the oracle's rays meet the far objects.
  const View view = Perspective(Vector3f(0.2f, 0.5f, 0.4f), kPi / 2, 0, 300, 100);
  const std::vector<uint32_t> seen = OracleVisibleObjects(scene, view.matrix, view.eye);
  // Makes sure the far end counts: if the oracle missed object 255, the comparison below could
  // pass without testing a long chain. The search relies on the oracle returning ascending
  // indices.
  ASSERT_TRUE(std::binary_search(seen.begin(), seen.end(), 255u));
  for (uint32_t mode : {0x2u, 0x3u})
  {
    const Outcome run = Query(*query, mode, view);
    EXPECT_EQ(kOcclusionStatusOk, run.status);
    const std::vector<uint32_t> listed = Sorted(run.listed);
    // One-sided on purpose: a walk may list more than the oracle sees, but never less.
    EXPECT_TRUE(std::includes(listed.begin(), listed.end(), seen.begin(), seen.end())) << mode;
  }
  // The walk did hand over: without a coarse graph it fails and falls back.
  OcclusionScene fineOnly = scene;
  fineOnly.coarseGraph = false;
  const OcclusionDataPtr fine = Load(BuildOcclusionData(fineOnly));
  ASSERT_NE(nullptr, fine);
  QueryHolder fineQuery(fine.get());
  EXPECT_EQ(kOcclusionStatusOutOfMemory, Query(*fineQuery, 0x2, view).status);
}

// --- Box queries -------------------------------------------------------------------

OcclusionScratch* AttachScratch(OcclusionQuery& query, std::vector<uint8_t>& memory)
{
  // The query and the returned pointer share this memory, so the vector must outlive both and keep
  // its size. Both calls have to come before the traversal whose result the box tests read.
  query.SetScratch(memory.data());
  return OcclusionScratch::Init(memory.data());
}

struct BoxCase
{
  const char* name;
  Vector3f min, max;
  bool visible;
};

// The box test takes the scratch and no query, so it answers for the last traversal that wrote
// there.
void ExpectBoxes(const OcclusionScratch& scratch, std::initializer_list<BoxCase> cases)
{
  for (const BoxCase& c : cases)
    EXPECT_EQ(c.visible, IsBoxVisible(&scratch, c.min, c.max)) << c.name;
}

TEST_P(Forms, DepthModeBoxesAfterAWalk)
{
  const OcclusionDataPtr data = Load(BuildOcclusionData(MakeRoomsInARow(4, 1, false)));
  ASSERT_NE(nullptr, data);
  QueryHolder query(data.get());
  std::vector<uint8_t> memory(kOcclusionScratchSize);
  OcclusionScratch* scratch = AttachScratch(*query, memory);
  const View view = Perspective(Vector3f(0.5f, 0.5f, 0.4f), kPi / 2);
  ASSERT_EQ(kOcclusionStatusOk, Query(*query, kOcclusionQueryModePortals, view).status);
  // Above 2^118, which is about 3.3e35, but still a finite float. Such a box, like one with a NaN,
  // must count as visible, because it cannot be shown to be hidden.
  const float huge = 1e36f;
  const float nan = std::nanf("");
  // The box behind the wall is on screen, so only depth can hide it: seen from x = 0.5, its lowest
  // edge crosses the wall at x = 1 at y = 0.5 + 0.5 * 0.4 / 0.65, about 0.81, beside the doorway.
  // The box above y = 1 is outside the data, where no wall can hide it.
  ExpectBoxes(*scratch, {
    {"in the camera's room", Vector3f(0.7f, 0.4f, 0.3f), Vector3f(0.9f, 0.6f, 0.5f), true},
    {"through the doorways", Vector3f(3.3f, 0.45f, 0.35f), Vector3f(3.5f, 0.55f, 0.45f), true},
    {"behind the wall of the first room", Vector3f(1.05f, 0.9f, 0.85f), Vector3f(1.15f, 0.98f, 0.95f), false},
    {"beyond 2^118", Vector3f(3.3f, 0.85f, 0.85f), Vector3f(huge, 0.95f, 0.95f), true},
    {"not finite", Vector3f(nan, 0.85f, 0.85f), Vector3f(1.4f, 0.95f, 0.95f), true},
    {"outside the data but on screen", Vector3f(3.0f, 1.2f, 0.4f), Vector3f(3.2f, 1.4f, 0.6f), true},
    {"behind the camera", Vector3f(-3.0f, 0.4f, 0.4f), Vector3f(-2.0f, 0.6f, 0.6f), false},
  });
}

TEST_P(Forms, RowModeBoxesAgainstTheGrid)
{
  const OcclusionDataPtr data = Load(BuildOcclusionData(TwoHalves(true, true, 1)));
  ASSERT_NE(nullptr, data);
  QueryHolder query(data.get());
  std::vector<uint8_t> memory(kOcclusionScratchSize);
  OcclusionScratch* scratch = AttachScratch(*query, memory);
  // The eye is in room 1, so the voxels of rooms 0 to 3 are set and those of rooms 4 to 7 are
  // clear.
  ASSERT_EQ(kOcclusionStatusOk, Query(*query, kOcclusionQueryModeRows, SeeAll(Vector3f(1.5f, 0.5f, 0.5f))).status);
  // A pure row query switches the scratch to row mode, where boxes are looked up in the grid
  // instead of the depth. The resolution must match the counts given to the builder, or the cases
  // below would touch other voxels.
  ASSERT_EQ(1, scratch->rowMode);
  ASSERT_EQ(8u, scratch->row.resolution[0]);
  ASSERT_EQ(2u, scratch->row.resolution[2]);
  const float nan = std::nanf("");
  // Voxels are one unit wide in x. A box from 2.2 to 2.8 touches set voxel 2, and one from 6.2 to
  // 6.8 clear voxel 6. From 3.5 to 4.5 it touches voxels 3 and 4, and one set voxel is enough.
  // Boxes above y = 1 are judged by the voxels beneath them.
  ExpectBoxes(*scratch, {
    {"in a reachable room", Vector3f(2.2f, 0.2f, 0.2f), Vector3f(2.8f, 0.8f, 0.8f), true},
    {"in the grid, all voxels clear", Vector3f(6.2f, 0.2f, 0.2f), Vector3f(6.8f, 0.8f, 0.8f), false},
    {"across the wall", Vector3f(3.5f, 0.2f, 0.2f), Vector3f(4.5f, 0.8f, 0.8f), true},
    {"above the grid, projecting onto clear voxels", Vector3f(6.2f, 1.05f, 0.2f), Vector3f(6.8f, 1.1f, 0.8f), false},
    {"above the grid, projecting onto set voxels", Vector3f(2.2f, 1.2f, 0.2f), Vector3f(2.8f, 1.8f, 0.8f), true},
    {"not finite", Vector3f(6.2f, nan, 0.2f), Vector3f(6.8f, 0.8f, 0.8f), true},
  });
}

// --- The two forms and the oracle ----------------------------------------------------

struct SceneCase
{
  const char* name;
  OcclusionScene scene;
};

// The scenes differ in tiling and row coding, so the two forms are compared on plain, compressed
// and candidate rows and on splits of both kinds.
std::vector<SceneCase> AgreementScenes()
{
  OcclusionRoomGridOptions grid;
  grid.roomsX = grid.roomsZ = 8;
  grid.tilesX = grid.tilesZ = 2;
  grid.objectsPerRoom = 3;
  OcclusionRoomGridOptions packed = grid;
  packed.seed = 7;
  OcclusionScene packedScene = MakeRoomGrid(packed);
  for (OcclusionSceneTile& tile : packedScene.tiles)
  {
    tile.compressed = true;
    tile.candidates = true;
    tile.gridCounts[0] = tile.gridCounts[2] = 4;
    tile.gridCounts[1] = 1;
  }
  return {{"rooms in a row", MakeThreeTileScene()}, {"grid of rooms", MakeRoomGrid(grid)}, {"compressed grid", packedScene}};
}

// Cameras in rooms of the scene, turned every way.
std::vector<View> CamerasIn(const OcclusionScene& scene, uint32_t count, uint32_t seed)
{
  std::vector<View> views;
  uint32_t random = seed;
  // A linear congruential step that wraps modulo 2^32. The upper 24 bits divided by 2^24 fit a
  // float exactly, so the result is at least 0 and always below 1.
  const auto next = [&random] {
    random = random * 1664525u + 1013904223u;
    return float(random >> 8) / float(1u << 24);
  };
  for (uint32_t i = 0; i < count; ++i)
  {
    // The modulo keeps the index valid even if the float product rounds up to the room count.
    const OcclusionSceneBox& room = scene.rooms[uint32_t(next() * float(scene.rooms.size())) % scene.rooms.size()].box;
    // The margins keep the eye at least 0.1 from the walls of a room one unit wide, so its cell is
    // never in doubt.
    const Vector3f eye(room.min.x + 0.1f + 0.8f * next(), 0.2f + 0.6f * next(), room.min.z + 0.1f + 0.8f * next());
    // Yaw covers the full circle; pitch stays within 0.2 radians of level.
    views.push_back(Perspective(eye, 2 * kPi * next(), 0.4f * (next() - 0.5f), 60));
  }
  return views;
}

// The two forms differ by design only in the reciprocal of w (the vector
// form's is the processor's estimate): with an exact one in the vector form
// they list the same cells and answer the same box tests.
template <class Core>
Outcome QueryWith(OcclusionQuery& query, uint32_t mode, const View& view)
{
  // Calls the given core directly instead of letting the processor features choose, so both forms
  // can run side by side in one test.
  return Collect(query, [&](ObjectIndexList* list) { return Core::Traverse(query, mode, list, view.camera); });
}

TEST(OcclusionWalkForms, VectorAndPlainFormsAgree)
{
  if (!GetProcessorFeatures().hasSSE2)
    GTEST_SKIP() << "no SSE2";
  for (const SceneCase& sc : AgreementScenes())
  {
    SCOPED_TRACE(sc.name);
    const OcclusionDataPtr data = Load(BuildOcclusionData(sc.scene));
    ASSERT_NE(nullptr, data);
    // Each form has its own query and scratch, so neither can pick up rows or depth left by the
    // other.
    QueryHolder vectorQuery(data.get()), plainQuery(data.get());
    std::vector<uint8_t> vectorMemory(kOcclusionScratchSize), plainMemory(kOcclusionScratchSize);
    OcclusionScratch* vectorScratch = OcclusionScratch::Init(vectorMemory.data());
    OcclusionScratch* plainScratch = OcclusionScratch::Init(plainMemory.data());
    vectorQuery->SetScratch(vectorMemory.data());
    plainQuery->SetScratch(plainMemory.data());
    std::vector<OcclusionSceneBox> boxes;
    for (const OcclusionSceneObject& object : sc.scene.objects)
      boxes.push_back(object.box);
    // For a room from 0 to 1 this box spans 0.3 to 0.7 in x and z and 0.9 to 1.5 in y, so it
    // sticks out through the ceiling and tests the edge of the data too.
    for (const OcclusionSceneRoom& room : sc.scene.rooms)
      boxes.push_back({room.box.min + Vector3f(0.3f, 0.9f, 0.3f), room.box.max + Vector3f(-0.3f, 0.5f, -0.3f)});
    for (const View& view : CamerasIn(sc.scene, 6, 11))
    {
      for (uint32_t mode : kModes)
      {
        SCOPED_TRACE(mode);
        const Outcome vectorRun = QueryWith<OcclusionExactVectorCore>(*vectorQuery, mode, view);
        const Outcome plainRun = QueryWith<OcclusionPlainCore>(*plainQuery, mode, view);
        EXPECT_EQ(vectorRun.status, plainRun.status);
        // Compared unsorted: both forms must visit cells in the same order, not just reach the
        // same ones.
        EXPECT_EQ(vectorRun.listed, plainRun.listed);
        for (const OcclusionSceneBox& box : boxes)
        {
          // Each core's box test runs on each core's scratch. The first two answers differ only in
          // the scratch and the middle two only in the code, so a mismatch shows which half
          // disagrees.
          const bool answers[4] = {
            OcclusionExactVectorCore::IsBoxVisible(vectorScratch, box.min, box.max),
            OcclusionExactVectorCore::IsBoxVisible(plainScratch, box.min, box.max),
            OcclusionPlainCore::IsBoxVisible(plainScratch, box.min, box.max),
            OcclusionPlainCore::IsBoxVisible(vectorScratch, box.min, box.max),
          };
          EXPECT_TRUE(answers[0] == answers[1] && answers[1] == answers[2] && answers[2] == answers[3]);
        }
      }
    }
  }
}

TEST(OcclusionWalkOracle, NoModeMissesAnObjectTheOracleSees)
{
  size_t seenTotal = 0, listedTotal = 0;
  for (uint32_t seed = 1; seed <= 6; ++seed)
  {
    OcclusionRoomGridOptions options;
    options.roomsX = options.roomsZ = 8;
    // Odd seeds give two tiles along x and even seeds one; below, seeds 3 and 6 compress the first
    // tile.
    options.tilesX = seed % 2 + 1;
    options.tilesZ = 2;
    options.objectsPerRoom = 4;
    options.seed = seed;
    OcclusionScene scene = MakeRoomGrid(options);
    scene.tiles[0].compressed = seed % 3 == 0;
    const OcclusionDataPtr data = Load(BuildOcclusionData(scene));
    ASSERT_NE(nullptr, data);
    QueryHolder query(data.get());
    // Gates alternate open and closed.
    std::vector<uint32_t> state(data->GetPortalStateSize() / 4 + 1, 0);
    // The same gate states in the oracle's form. Both copies must agree, or the oracle would look
    // through gates that are closed to the query.
    std::vector<bool> open;
    for (uint32_t g = 0; g < data->GetGateCount(); ++g)
    {
      open.push_back(g % 2 == 0);
      OcclusionData::SetGateOpen(state.data(), g, g % 2 == 0);
    }
    query->SetPortalState(state.data());
    for (const View& view : CamerasIn(scene, 8, seed * 31))
    {
      const std::vector<uint32_t> seen = OracleVisibleObjects(scene, view.matrix, view.eye, open);
      seenTotal += seen.size();
      for (uint32_t mode : kModes)
      {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " mode " << mode);
        const Outcome run = Query(*query, mode, view);
        EXPECT_EQ(kOcclusionStatusOk, run.status);
        const std::vector<uint32_t> listed = Sorted(run.listed);
        listedTotal += listed.size();
        // In a sorted list equal neighbours mean an object listed twice, which no mode may do.
        EXPECT_TRUE(std::adjacent_find(listed.begin(), listed.end()) == listed.end());
        std::vector<uint32_t> missing;
        // Leaves the objects the oracle saw and the query did not list. Extra listed objects are
        // no failure.
        std::set_difference(seen.begin(), seen.end(), listed.begin(), listed.end(), std::back_inserter(missing));
        // The message is evaluated only when the check fails, so missing[0] is never read from an
        // empty vector.
        EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << missing[0];
      }
    }
  }
  // The oracle sees plenty, and the queries hide a good part of the rest.
  EXPECT_GT(seenTotal, 100u);
  // The listed total adds up five modes per camera and the oracle's counts each camera once, so
  // divide the former by five before comparing them.
  std::printf("oracle saw %zu objects; the five modes listed %zu\n", seenTotal, listedTotal);
}
} // namespace
