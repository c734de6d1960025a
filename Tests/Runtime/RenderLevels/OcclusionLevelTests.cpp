// Levels with baked occlusion data, loaded by the player and run frame by
// frame on a recording device: the scene's set-up before the first camera
// (static slots in the data's order, placeholders, portal bits), what a
// camera collects with and without occlusion culling, the portals as
// scripts and game objects drive them, renderers that come and go in static
// slots, and data whose numbering does not fit the level, which is dropped.
//
// The level is a row of unit rooms along x, a doorway between neighbours,
// one box per room; the camera stands in room 0 looking along +x, so every
// room's box lies in its frustum and only walls and closed portals can hide
// one.
#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Tests/Runtime/Camera/PlayerLevelTest.h"
#include "Tests/Runtime/RenderLevels/OcclusionLevelSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/OcclusionOracle.h"

namespace
{
constexpr uint32_t kRoomCount = 6;
// The one gate of the default level: the doorway between rooms 2 and 3.
constexpr uint32_t kGateDoor = 2;
constexpr const char* kMismatchError = "occlusion data does not match";

OcclusionScene RoomsWithGateAt(uint32_t roomCount, std::set<uint32_t> gateDoors)
{
  OcclusionScene rooms = MakeRoomsInARow(roomCount, 1, false);
  for (uint32_t d : gateDoors)
    rooms.doors[d].gate = true;
  NumberOcclusionRooms(rooms);
  return rooms;
}

OcclusionLevel DefaultLevel()
{
  OcclusionLevel level;
  level.rooms = RoomsWithGateAt(kRoomCount, {kGateDoor});
  return level;
}

std::set<uint32_t> RoomRange(uint32_t first, uint32_t end)
{
  std::set<uint32_t> rooms;
  for (uint32_t r = first; r < end; ++r)
    rooms.insert(r);
  return rooms;
}

class OcclusionLevelTest : public PlayerLevelTest
{
protected:
  void Start(const OcclusionLevel& level)
  {
    WriteOcclusionLevel(m_Folder, level);
    StartAndLoad();
    ASSERT_NE(nullptr, GetScenePtr());
    ASSERT_EQ(1u, GetRenderManagerPtr()->GetCameraIDs().size());
  }
  Scene& GetScene() { return *GetScenePtr(); }
  Camera& GetCamera() { return *static_cast<Camera*>(FindObjectById(GetRenderManagerPtr()->GetCameraIDs()[0])); }
  Renderer& RoomRenderer(uint32_t room) { return *GetScene().GetPVSObjects()[room]; }
  OcclusionPortal& Portal(uint32_t gate) { return *GetScene().GetPVSPortals()[gate]; }

  // Runs one player frame; the rooms whose box the camera collected.
  std::set<uint32_t> VisibleRooms()
  {
    PlayerLoop(false, true);
    std::set<uint32_t> rooms;
    for (const VisibleNode& node : GetCamera().GetVisibleNodes())
    {
      for (uint32_t r = 0; r < GetScene().GetPVSObjects().size(); ++r)
      {
        Renderer* renderer = GetScene().GetPVSObjects()[r];
        if (renderer != nullptr && node.renderer == static_cast<BaseRenderer*>(renderer))
          rooms.insert(r);
      }
    }
    return rooms;
  }
};
}

struct SightCase
{
  const char* name;
  bool useOcclusion;
  bool gateOpen;
  Vector3f eye;
  Vector3f euler;
  std::set<uint32_t> expected;
};

class OcclusionSightTest : public OcclusionLevelTest, public testing::WithParamInterface<SightCase>
{
};

TEST_P(OcclusionSightTest, ACameraSeesTheRoomsThatPortalsAndWallsLetThroughAndEveryRoomWithoutOcclusionCulling)
{
  const SightCase& c = GetParam();
  OcclusionLevel level = DefaultLevel();
  level.portalsOpen = {c.gateOpen};
  level.eye = c.eye;
  level.eyeEulerDegrees = c.euler;
  Start(level);
  GetCamera().m_UseOcclusionCulling = c.useOcclusion;
  const std::set<uint32_t> seen = VisibleRooms();
  EXPECT_EQ(c.expected, seen);
  // Never fewer than a brute-force walk of the rooms sees.
  for (uint32_t r : OracleVisibleObjects(level.rooms, GetCamera().GetWorldToClipMatrix(), c.eye, {c.gateOpen}))
    EXPECT_TRUE(seen.count(r) != 0) << "room " << r << " is in sight";
}

INSTANTIATE_TEST_SUITE_P(
  Cases, OcclusionSightTest,
  testing::Values(
    SightCase{"DownTheRowGateOpen", true, true, Vector3f(0.1f, 0.5f, 0.5f), Vector3f(0, 90, 0), RoomRange(0, kRoomCount)},
    SightCase{"DownTheRowGateClosed", true, false, Vector3f(0.1f, 0.5f, 0.5f), Vector3f(0, 90, 0), RoomRange(0, 3)},
    SightCase{"WithoutOcclusionCullingGateClosed", false, false, Vector3f(0.1f, 0.5f, 0.5f), Vector3f(0, 90, 0),
              RoomRange(0, kRoomCount)},
    // From under the ceiling the doorways' lintels cut the view down: the
    // far rooms lie in the frustum but behind the walls above the doorways.
    SightCase{"FromUnderTheCeilingGateOpen", true, true, Vector3f(0.1f, 0.99f, 0.5f), Vector3f(10, 90, 0),
              RoomRange(0, 3)}),
  [](const testing::TestParamInfo<SightCase>& info) { return std::string(info.param.name); });

TEST_F(OcclusionLevelTest, AfterSetUpNodeIIsStaticObjectIAndDynamicRenderersFollow)
{
  OcclusionLevel level = DefaultLevel();
  level.dynamicObjects = {Vector3f(0.5f, 0.5f, 0.9f), Vector3f(4.5f, 0.5f, 0.9f)};
  Start(level);
  EXPECT_TRUE(GetScene().IsOcclusionSetupPending());
  PlayerLoop(false, true);
  EXPECT_FALSE(GetScene().IsOcclusionSetupPending());
  ASSERT_TRUE(GetScene().HasOcclusionQuery());
  ASSERT_EQ(kRoomCount, GetScene().GetStaticNodeCount());
  ASSERT_EQ(kRoomCount + 2, GetScene().GetNodeCount());
  for (uint32_t i = 0; i < kRoomCount; ++i)
  {
    EXPECT_EQ(static_cast<BaseRenderer*>(&RoomRenderer(i)), GetScene().GetNode(SceneHandle(i)).renderer) << i;
    EXPECT_EQ(SceneHandle(i), RoomRenderer(i).GetSceneHandle()) << i;
  }
  for (SceneHandle h = kRoomCount; h < SceneHandle(kRoomCount + 2); ++h)
  {
    ASSERT_NE(nullptr, GetScene().GetNode(h).renderer);
    EXPECT_EQ(h, GetScene().GetNode(h).renderer->GetSceneHandle());
    EXPECT_EQ(-1, GetScene().GetNode(h).pvsIndex);
  }
}

TEST_F(OcclusionLevelTest, FortyPortalsTakeEightBytesOfBitsAndAnIndexPastThemIsRefused)
{
  OcclusionLevel level;
  level.rooms = RoomsWithGateAt(41, RoomRange(0, 40));
  std::vector<bool> open(40, true);
  open[7] = false;
  level.portalsOpen = open;
  Start(level);
  LogCapture log;
  PlayerLoop(false, true);
  const dynamic_array<uint32_t>& bits = GetScene().GetPortalBits();
  ASSERT_EQ(8u, bits.size() * sizeof(uint32_t));
  EXPECT_EQ(0xFFFFFF7Fu, bits[0]);
  EXPECT_EQ(0xFFu, bits[1]);
  for (uint32_t g = 0; g < 40; ++g)
    EXPECT_EQ(int32_t(g), Portal(g).GetPortalIndex()) << g;

  GetScene().SetPortalOpen(39, false);
  EXPECT_EQ(0x7Fu, bits[1]);
  GetScene().SetPortalOpen(40, true);
  GetScene().SetPortalOpen(-1, true);
  EXPECT_EQ(0x7Fu, bits[1]);
  EXPECT_EQ(0xFFFFFF7Fu, bits[0]);
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "Invalid portal index"));
}

TEST_F(OcclusionLevelTest, APortalFollowsItsOpenFlagWhileActiveAndIsOpenWhileItsGameObjectIsInactive)
{
  OcclusionLevel level = DefaultLevel();
  level.portalsOpen = {false};
  Start(level);
  EXPECT_EQ(RoomRange(0, 3), VisibleRooms());
  OcclusionPortal& portal = Portal(0);
  EXPECT_EQ(0, portal.GetPortalIndex());

  portal.GetGameObject().Deactivate(kDeactivateNormal);
  EXPECT_EQ(RoomRange(0, kRoomCount), VisibleRooms());
  EXPECT_FALSE(portal.GetOpen());
  // Closed again while inactive (a script's open = false): culling still
  // sees it open.
  portal.SetOpen(false);
  EXPECT_EQ(RoomRange(0, kRoomCount), VisibleRooms());
  // Activation post-loads the portal, which applies its stored flag again.
  portal.GetGameObject().Activate();
  EXPECT_EQ(RoomRange(0, 3), VisibleRooms());

  portal.SetOpen(true);
  EXPECT_EQ(RoomRange(0, kRoomCount), VisibleRooms());
  portal.SetOpen(false);
  EXPECT_EQ(RoomRange(0, 3), VisibleRooms());
}

TEST_F(OcclusionLevelTest, AStaticRendererDisabledAtSetUpLeavesAPlaceholderAndReturnsAsADynamicNodeTestedAgainstTheResult)
{
  OcclusionLevel level = DefaultLevel();
  level.portalsOpen = {false};
  level.disabledRenderers = {4};
  Start(level);
  EXPECT_EQ(RoomRange(0, 3), VisibleRooms());
  ASSERT_EQ(kRoomCount, GetScene().GetNodeCount());
  EXPECT_EQ(nullptr, GetScene().GetNode(4).renderer);
  EXPECT_EQ(4, GetScene().GetNode(4).pvsIndex);

  RoomRenderer(4).SetEnabled(true);
  // Behind the closed portal: collected only when the result lets it through.
  EXPECT_EQ(RoomRange(0, 3), VisibleRooms());
  ASSERT_EQ(kRoomCount + 1, GetScene().GetNodeCount());
  EXPECT_EQ(SceneHandle(kRoomCount), RoomRenderer(4).GetSceneHandle());
  Portal(0).SetOpen(true);
  EXPECT_EQ(RoomRange(0, kRoomCount), VisibleRooms());
}

TEST_F(OcclusionLevelTest, RemovingTheRendererOfAStaticSlotEmptiesTheSlotAndKeepsTheNodeCount)
{
  OcclusionLevel level = DefaultLevel();
  level.dynamicObjects = {Vector3f(0.5f, 0.5f, 0.9f)};
  Start(level);
  PlayerLoop(false, true);
  ASSERT_EQ(kRoomCount + 1, GetScene().GetNodeCount());
  BaseRenderer* dynamic = GetScene().GetNode(SceneHandle(kRoomCount)).renderer;

  RoomRenderer(1).SetEnabled(false);
  EXPECT_EQ(kRoomCount + 1, GetScene().GetNodeCount());
  EXPECT_EQ(nullptr, GetScene().GetNode(1).renderer);
  EXPECT_EQ(kInvalidSceneHandle, RoomRenderer(1).GetSceneHandle());
  EXPECT_EQ(dynamic, GetScene().GetNode(SceneHandle(kRoomCount)).renderer);
  for (uint32_t i : {0u, 2u, 3u, 4u, 5u})
    EXPECT_EQ(static_cast<BaseRenderer*>(&RoomRenderer(i)), GetScene().GetNode(SceneHandle(i)).renderer) << i;
  EXPECT_EQ((std::set<uint32_t>{0, 2, 3, 4, 5}), VisibleRooms());

  // Destroyed outright, the last static slot's renderer leaves no pointer behind.
  DestroyObjectImmediate(&RoomRenderer(5).GetGameObject());
  EXPECT_EQ(kRoomCount + 1, GetScene().GetNodeCount());
  EXPECT_EQ(nullptr, GetScene().GetNode(5).renderer);
  EXPECT_EQ((std::set<uint32_t>{0, 2, 3, 4}), VisibleRooms());
}

struct SpoiltDataCase
{
  const char* name;
  void (*spoil)(OcclusionScene& rooms);
};

class OcclusionSpoiltDataTest : public OcclusionLevelTest, public testing::WithParamInterface<SpoiltDataCase>
{
};

TEST_P(OcclusionSpoiltDataTest, DataWhoseNumberingDoesNotFitTheLevelIsDroppedAndTheLevelIsCulledByItsPlanes)
{
  OcclusionLevel level = DefaultLevel();
  level.portalsOpen = {false};
  GetParam().spoil(level.rooms);
  Start(level);
  LogCapture log;
  EXPECT_EQ(RoomRange(0, kRoomCount), VisibleRooms());
  EXPECT_FALSE(GetScene().HasOcclusionData());
  EXPECT_FALSE(GetScene().HasOcclusionQuery());
  EXPECT_EQ(kRoomCount, GetScene().GetNodeCount());
  const std::vector<std::string> messages = log.Take();
  EXPECT_EQ(1u, CountMessagesContaining(messages, kMismatchError));
  EXPECT_EQ(1u, messages.size());
}

INSTANTIATE_TEST_SUITE_P(
  Cases, OcclusionSpoiltDataTest,
  testing::Values(SpoiltDataCase{"StaticObjectsNamedPastTheRendererList",
                                 [](OcclusionScene& rooms) {
                                   for (OcclusionSceneObject& object : rooms.objects)
                                     object.sceneIndex += 100;
                                 }},
                  SpoiltDataCase{"OneRendererNamedForTwoStaticObjects",
                                 [](OcclusionScene& rooms) { rooms.objects[3].sceneIndex = 1; }}),
  [](const testing::TestParamInfo<SpoiltDataCase>& info) { return std::string(info.param.name); });

TEST_F(OcclusionLevelTest, APortalEntryInsideTheRendererListNamesNoPortalAndItsBitStaysClosed)
{
  OcclusionLevel level = DefaultLevel();
  // Counted across both lists, entry 2 is a renderer's position: the
  // portal list is never read below its start.
  level.rooms.doors[kGateDoor].scenePortal = 2;
  Start(level);
  EXPECT_EQ(RoomRange(0, 3), VisibleRooms());
  EXPECT_EQ(-1, Portal(0).GetPortalIndex());
  ASSERT_EQ(1u, GetScene().GetPortalBits().size());
  EXPECT_EQ(0u, GetScene().GetPortalBits()[0]);
}

TEST_F(OcclusionLevelTest, UnusableBytesLeaveTheLevelWithoutDataAndCulledByItsPlanes)
{
  OcclusionLevel level = DefaultLevel();
  level.portalsOpen = {false};
  level.data = std::vector<uint8_t>(256, 0xA5);
  Start(level);
  LogCapture log;
  EXPECT_EQ(RoomRange(0, kRoomCount), VisibleRooms());
  EXPECT_FALSE(GetScene().HasOcclusionData());
  EXPECT_TRUE(log.Take().empty());
}
