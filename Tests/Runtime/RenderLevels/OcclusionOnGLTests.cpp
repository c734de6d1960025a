// Occlusion culling seen in a rendered frame: a row of six unit rooms with
// baked occlusion data, started by the player on the OpenGL device over
// Mesa's llvmpipe behind the threaded client (the player's default), drawn
// with a replacement shader that paints every object flat in its room's
// identifying colour.
//
// The camera stands under the ceiling of room 0 looking down the row, 30
// degrees down. Every room's box lies in its frustum, but the lintels above
// the doorways hide the boxes of rooms 3 to 5; the doorway between rooms 1
// and 2 is a portal.
//
// What the frame shows: on black, the boxes of rooms 0, 1 and 2 in their
// flat colours, room 0's filling the lower part, the farther ones smaller
// above it near the top, and nothing of rooms 3 to 5. Closing the
// portal takes room 2's box away as well. The frame with the portal open
// matches its golden image (Tests/Data/OcclusionRooms.png), which a scene
// that culled by its planes alone (six boxes) or ignored the portal does
// not.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "Runtime/Camera/Camera.h"
#include "Tests/Runtime/RenderLevels/OcclusionLevelSupport.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"

namespace
{
constexpr int32_t kOcclusionFrame = 96;
constexpr uint32_t kOcclusionRooms = 6;

class OcclusionOnGLTest : public PlayerOnGLTest
{
protected:
  // Pixels of each room's identifying colour in the frame.
  std::vector<int32_t> RoomPixelCounts(const std::vector<uint8_t>& pixels) const
  {
    std::vector<int32_t> counts(kOcclusionRooms, 0);
    for (size_t p = 0; p + 2 < pixels.size(); p += 3)
    {
      for (uint32_t r = 0; r < kOcclusionRooms; ++r)
      {
        const ColorRGBAf colour = OcclusionLevel::RoomColour(r);
        bool same = true;
        for (int32_t c = 0; c < 3; ++c)
          same = same && std::abs(int32_t(pixels[p + size_t(c)]) - int32_t(std::lround(colour[c] * 255.0f))) <= 3;
        counts[r] += same ? 1 : 0;
      }
    }
    return counts;
  }
};
}

TEST_F(OcclusionOnGLTest, OnlyTheRoomsTheCameraCanSeeAreDrawnAndClosingThePortalHidesTheNextRoom)
{
  OcclusionLevel level;
  level.rooms = MakeRoomsInARow(kOcclusionRooms, 1, false);
  level.rooms.doors[1].gate = true;
  NumberOcclusionRooms(level.rooms);
  level.eye = Vector3f(0.1f, 0.99f, 0.5f);
  level.eyeEulerDegrees = Vector3f(30, 90, 0);
  WriteOcclusionLevel(m_Folder, level);
  if (!StartOnGL(kGfxCreateThreaded, kOcclusionFrame, kOcclusionFrame))
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);

  Shader& idColour = *static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  idColour.SetScript(kOcclusionIdColourShader);
  Camera& camera = *static_cast<Camera*>(FindObjectById(GetRenderManagerPtr()->GetCameraIDs()[0]));
  camera.SetReplacementShader(&idColour, "");

  const std::vector<uint8_t> open = RenderFrames(3);
  EXPECT_EQ("", GoldenMismatch("OcclusionRooms.png", open));
  const std::vector<int32_t> seen = RoomPixelCounts(open);
  for (uint32_t r = 0; r < kOcclusionRooms; ++r)
  {
    if (r < 3)
      EXPECT_GT(seen[r], 0) << "room " << r << " is in sight";
    else
      EXPECT_EQ(0, seen[r]) << "room " << r << " lies behind the walls";
  }

  GetScenePtr()->GetPVSPortals()[0]->SetOpen(false);
  const std::vector<int32_t> closed = RoomPixelCounts(RenderFrames(1));
  EXPECT_GT(closed[0], 0);
  EXPECT_GT(closed[1], 0);
  EXPECT_EQ(0, closed[2]) << "room 2 lies behind the closed portal";

  camera.ResetReplacementShader();
  DestroyObjectById(idColour.GetInstanceID());
}
