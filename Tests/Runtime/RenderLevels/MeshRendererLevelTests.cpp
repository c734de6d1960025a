// A first level with a camera and two mesh renderers sharing one mesh, read at
// start-up by the player's own persistent manager and drawn by the player
// loop's frames on a recording device.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/Camera/Camera.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Camera/PlayerLevelTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
class MeshRendererLevelTest : public PlayerLevelTest
{
protected:
  // A camera at the origin looking along +z, and two renderers of one mesh
  // in front of it at x = -2 and x = 3. Dynamic batching is off, so each
  // renderer is its own draw.
  void WriteFirstLevel()
  {
    DataScene scene;
    const PlainTriangleAssets assets = AddPlainTriangleAssets(scene);
    GameObject& eye = scene.AddGameObject("Camera", Vector3f::zero);
    scene.AddComponent(eye, Camera::kClassID);
    for (float x : {-2.0f, 3.0f})
    {
      GameObject& object = scene.AddGameObject("Triangle", Vector3f(x, 0, 10));
      static_cast<MeshFilter&>(scene.AddComponent(object, MeshFilter::kClassID)).SetSharedMesh(PPtr<Mesh>(&assets.mesh));
      MeshRenderer& renderer = static_cast<MeshRenderer&>(scene.AddComponent(object, MeshRenderer::kClassID));
      renderer.SetMaterialCount(1);
      renderer.SetMaterial(PPtr<Material>(&assets.material), 0);
    }
    WriteSingleLevel(m_Folder, "Assets/Meshes.scene", scene);
  }
};
}

TEST_F(MeshRendererLevelTest, BothRenderersOfASharedMeshDrawEveryFrameWithTheirOwnMatrix)
{
  WriteFirstLevel();
  LogCapture log;
  StartAndLoad();
  ASSERT_NE(nullptr, GetRenderManagerPtr());
  ASSERT_EQ(1u, GetRenderManagerPtr()->GetCameraIDs().size());
  // The player's very first frame presents and draws again: skip it.
  WorldAtEachDraw(m_Device);
  for (int frame = 0; frame < 3; ++frame)
  {
    const std::vector<std::string> worlds = WorldAtEachDraw(m_Device);
    ASSERT_EQ(2u, worlds.size()) << "frame " << frame;
    // Opaque records sort front to back; both are at the same depth, so
    // either may come first: each renderer's translation appears once.
    const bool leftFirst = worlds[0].find(" -2 0 10 1") != std::string::npos;
    EXPECT_NE(std::string::npos, worlds[leftFirst ? 0 : 1].find(" -2 0 10 1")) << worlds[0];
    EXPECT_NE(std::string::npos, worlds[leftFirst ? 1 : 0].find(" 3 0 10 1")) << worlds[1];
  }
  EXPECT_TRUE(log.Take().empty());
}
