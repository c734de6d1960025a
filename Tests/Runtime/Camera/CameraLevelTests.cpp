// Cameras stored in the first level of a data folder, read at start-up by the
// player's own persistent manager and rendered by the player loop's frames
// on a recording device.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ObjectHooks.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerPersistence.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Tests/Runtime/Camera/PlayerLevelTest.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/RenderingTestKit.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
struct StoredCamera
{
  const char* name;
  float depth;
  float viewportX;
  bool enabled;
};

class CameraLevelTest : public PlayerLevelTest
{
protected:
  void WriteFirstLevel(const std::vector<StoredCamera>& cameras)
  {
    SerializedFileWriter writer;
    GlobalManagerSet managers(writer, {});
    static_cast<BuildSettings*>(managers.Get(kBuildSettingsSlot))->levels = {"Assets/Cameras.scene"};
    DataScene scene;
    for (const StoredCamera& stored : cameras)
    {
      GameObject& gameObject = scene.AddGameObject(stored.name, Vector3f::zero);
      Camera& camera = static_cast<Camera&>(scene.AddComponent(gameObject, Camera::kClassID));
      camera.SetDepth(stored.depth);
      camera.SetNormalizedViewportRect(Rectf(stored.viewportX, 0, 0.25f, 1));
      camera.SetFov(30 + stored.depth);
      if (!stored.enabled)
        camera.SetEnabled(false);
    }
    scene.AddTo(writer, kFirstScenePathID);
    std::string error;
    ASSERT_TRUE(writer.WriteToFile(std::string(m_Folder.Child("mainData")), &error)) << error;
  }
  // The x of every viewport the frame's cameras set, in order. The player's
  // very first frame renders twice (it presents at its end and draws again).
  std::vector<int32_t> RunFrame()
  {
    m_Device.TakeCalls();
    PlayerLoop(false, true);
    return ViewportXsOf(m_Device.TakeCalls());
  }

};
}

TEST_F(CameraLevelTest, BothStoredCamerasRenderEveryFrameInDepthOrder)
{
  // Stored deeper first: the order comes from the depths, not the file.
  WriteFirstLevel({{"Far", 2, 0.5f, true}, {"Near", -1, 0.25f, true}});
  StartAndLoad();
  RenderManager* manager = GetRenderManagerPtr();
  ASSERT_NE(nullptr, manager);
  ASSERT_EQ(2u, manager->GetCameraIDs().size());
  const Camera* first = static_cast<Camera*>(FindObjectById(manager->GetCameraIDs()[0]));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(-1.0f, first->GetDepth());
  EXPECT_EQ(29.0f, first->GetFov()) << "settings read from the level";
  EXPECT_FLOAT_EQ(200.0f / 600.0f, first->GetAspect()) << "the aspect follows the window";
  const std::vector<int32_t> firstFrame = RunFrame();
  ASSERT_FALSE(firstFrame.empty());
  for (size_t i = 0; i < firstFrame.size(); ++i)
    EXPECT_EQ(i % 2 == 0 ? 200 : 400, firstFrame[i]) << i;
  for (int frame = 0; frame < 3; ++frame)
    EXPECT_EQ((std::vector<int32_t>{200, 400}), RunFrame()) << "frame " << frame;
}

TEST_F(CameraLevelTest, AStoredDisabledCameraDoesNotRender)
{
  WriteFirstLevel({{"Off", 0, 0.5f, false}, {"On", 1, 0.75f, true}});
  StartAndLoad();
  ASSERT_NE(nullptr, GetRenderManagerPtr());
  EXPECT_EQ(1u, GetRenderManagerPtr()->GetCameraIDs().size());
  RunFrame();
  EXPECT_EQ(std::vector<int32_t>{600}, RunFrame());
  EXPECT_EQ(std::vector<int32_t>{600}, RunFrame());
}
