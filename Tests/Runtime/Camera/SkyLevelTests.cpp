// A level with a camera and a sky stored in its render settings, run by the
// player's frames on a recording device: every frame clears depth and
// stencil only and draws the sky cube, and the player shuts down cleanly.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Runtime/Camera/PlayerLevelTest.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/SerializedFileWriter.h"

namespace
{
// Fixture that supplies the level on disk. WriteFirstLevel has to run before StartAndLoad, which
// starts the player on the data folder.
class SkyLevelTest : public PlayerLevelTest
{
protected:
  void WriteFirstLevel()
  {
    SerializedFileWriter writer;
    GlobalManagerSet managers(writer, {});
    static_cast<BuildSettings*>(managers.Get(kBuildSettingsSlot))->levels = {"Assets/Sky.scene"};
    DataScene scene;
    GameObject& cameraObject = scene.AddGameObject("Camera", Vector3f::zero);
    static_cast<Camera&>(scene.AddComponent(cameraObject, Camera::kClassID)).SetClearFlags(1);
    Shader& shader = *static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemDefault, kCreateObjectDefault));
    shader.SetScript("Shader \"Test/Sky\" { SubShader { Pass { Color (0,0,1,1) } } }");
    scene.AddObject(shader);
    Material& material = *static_cast<Material*>(CreateObjectOfClass(Material::kClassID, 0, kMemDefault, kCreateObjectDefault));
    material.SetShader(&shader);
    scene.AddObject(material);
    RenderSettings& settings =
      *static_cast<RenderSettings*>(CreateObjectOfClass(RenderSettings::kClassID, 0, kMemDefault, kCreateObjectDefault));
    settings.Reset();
    // The settings reach the shader through the material, and all three are also added to the
    // scene so that they are written with it.
    settings.SetSkyboxMaterial(&material);
    scene.AddObject(settings);
    scene.AddTo(writer, kFirstScenePathID);
    std::string error;
    // A failed ASSERT_TRUE returns from the function, so this helper must keep its void return
    // type.
    ASSERT_TRUE(writer.WriteToFile(std::string(m_Folder.Child("mainData")), &error)) << error;
  }
};
}

TEST_F(SkyLevelTest, EveryFrameClearsForTheSkyAndDrawsIt)
{
  WriteFirstLevel();
  StartAndLoad();
  for (int32_t frame = 0; frame < 3; ++frame)
  {
    SCOPED_TRACE(frame);
    // Drops whatever was recorded earlier, so the list taken after PlayerLoop holds this frame's
    // calls alone.
    m_Device.TakeCalls();
    PlayerLoop(false, true);
    const std::vector<std::string> calls = m_Device.TakeCalls();
    // Searching backwards from position 0 can match only at the start, so rfind here is a prefix
    // test.
    const auto clear = std::find_if(calls.begin(), calls.end(), [](const std::string& call) { return call.rfind("Clear ", 0) == 0; });
    ASSERT_NE(calls.end(), clear);
    // The space after the 6 keeps a longer number such as 60 from matching.
    EXPECT_EQ(0u, clear->rfind("Clear 6 ", 0)) << *clear;
    // The search starts at the clear, so a batch begun before it does not count.
    const auto sky = std::find(clear, calls.end(), "ImmediateBegin 2");
    ASSERT_NE(calls.end(), sky) << "the sky follows the clear";
    const auto begins = std::count(calls.begin(), calls.end(), "ImmediateBegin 2");
    const auto vertices =
      std::count_if(calls.begin(), calls.end(), [](const std::string& call) { return call.rfind("ImmediateVertex", 0) == 0; });
    // A cube has 6 faces of 4 corners, so one batch needs 24 vertices and two need 48. The sky was
    // found above, so begins is at least 1 and the check cannot pass as 0 == 0. Vertices are
    // counted over the whole frame, so those of any other immediate batch would break the
    // equality.
    EXPECT_EQ(24 * begins, vertices) << "the whole cube each time";
  }
}
