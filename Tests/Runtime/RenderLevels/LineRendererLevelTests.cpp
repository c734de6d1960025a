// A first level with a camera and a line renderer of five points, read at
// start-up by the player's own persistent manager and drawn by the player
// loop's frames on a recording device: each frame the line hands the
// device's dynamic buffer one triangle-strip chunk of two vertices per point.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/Camera/Camera.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Camera/PlayerLevelTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
constexpr int32_t kPoints = 5;

class LineRendererLevelTest : public PlayerLevelTest
{
protected:
  // A camera at the origin looking along +z, and a world-space line zigzag
  // across the view at z = 10.
  void WriteFirstLevel()
  {
    DataScene scene;
    Material& material = NewPlainMaterial(scene);
    GameObject& eye = scene.AddGameObject("Camera", Vector3f::zero);
    scene.AddComponent(eye, Camera::kClassID);
    GameObject& object = scene.AddGameObject("Line", Vector3f::zero);
    LineRenderer& line = static_cast<LineRenderer&>(scene.AddComponent(object, LineRenderer::kClassID));
    line.SetMaterialCount(1);
    line.SetMaterial(PPtr<Material>(&material), 0);
    line.SetVertexCount(kPoints);
    for (int32_t i = 0; i < kPoints; ++i)
      line.SetPosition(i, Vector3f(float(i - kPoints / 2), float(i % 2), 10.0f));
    WriteSingleLevel(m_Folder, "Assets/Line.scene", scene);
  }
};
}

TEST_F(LineRendererLevelTest, EachFrameDrawsOneStripChunkOfTwoVerticesPerPoint)
{
  WriteFirstLevel();
  LogCapture log;
  StartAndLoad();
  // The player's very first frame presents and draws again: skip it.
  PlayerLoop(false, true);
  const std::string vertices = std::to_string(2 * kPoints);
  for (int frame = 0; frame < 3; ++frame)
  {
    m_Device.TakeCalls();
    PlayerLoop(false, true);
    std::vector<std::string> chunks;
    for (const std::string& call : m_Device.TakeCalls())
      if (call.find("Chunk") != std::string::npos)
        chunks.push_back(call);
    // Position, colour and first texture coordinate (mask 13), 2n vertices,
    // no indices, a triangle strip; drawn as 2n - 2 triangles.
    ASSERT_EQ(3u, chunks.size()) << "frame " << frame;
    EXPECT_EQ("GetChunk 13 " + vertices + " 0 1", chunks[0]);
    EXPECT_EQ("ReleaseChunk " + vertices + " 0", chunks[1]);
    EXPECT_EQ(0u, chunks[2].rfind("DrawChunk " + std::to_string(2 * kPoints - 2) + " ", 0)) << chunks[2];
  }
  EXPECT_TRUE(log.Take().empty());
}
