// Immediate mesh drawing in a running player: renderers queued for one
// camera or for the whole frame are drawn by the player loop's cameras and
// gone by the next frame.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/IntermediateRendererPool.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Tests/Runtime/Camera/PlayerLevelTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
template<class T>
T* LoadedObject()
{
  dynamic_array<Object*> objects(kMemTempAlloc);
  CollectObjectsOfClass(T::kClassID, &objects, true);
  return objects.empty() ? nullptr : static_cast<T*>(objects[0]);
}

class IntermediateRendererLevelTest : public PlayerLevelTest
{
protected:
  // Two screen cameras at the origin looking along +z, a mesh and a
  // material, and no renderer of the level's own.
  void WriteFirstLevel()
  {
    DataScene scene;
    AddPlainTriangleAssets(scene);
    for (float depth : {0.0f, 1.0f})
    {
      GameObject& eye = scene.AddGameObject("Camera", Vector3f::zero);
      static_cast<Camera&>(scene.AddComponent(eye, Camera::kClassID)).SetDepth(depth);
    }
    WriteSingleLevel(m_Folder, "Assets/Immediate.scene", scene);
  }

  // How many draws of one frame had a world matrix placed at (x, 0, 10).
  size_t DrawsAt(float x)
  {
    const std::string translation = " " + std::to_string(int(x)) + " 0 10 1";
    size_t draws = 0;
    for (const std::string& world : WorldAtEachDraw(m_Device))
      draws += world.find(translation) != std::string::npos ? 1 : 0;
    return draws;
  }
  static Matrix4x4f At(float x)
  {
    Matrix4x4f m = Matrix4x4f::identity;
    m.m_Data[12] = x;
    m.m_Data[14] = 10.0f;
    return m;
  }
};
}

TEST_F(IntermediateRendererLevelTest, CameraQueuesLastOneRenderAndSceneQueuesOneFrame)
{
  WriteFirstLevel();
  LogCapture log;
  StartAndLoad();
  ASSERT_NE(nullptr, GetRenderManagerPtr());
  ASSERT_EQ(2u, GetRenderManagerPtr()->GetCameraIDs().size());
  Mesh* mesh = LoadedObject<Mesh>();
  Material* material = LoadedObject<Material>();
  ASSERT_NE(nullptr, mesh);
  ASSERT_NE(nullptr, material);
  Camera* first = static_cast<Camera*>(FindObjectById(GetRenderManagerPtr()->GetCameraIDs()[0]));
  ASSERT_NE(nullptr, first);
  // The player's very first frame presents and draws again: skip it.
  DrawsAt(0.0f);
  const size_t blocks = GetIntermediateRendererPool().GetAllocatedCount();

  DrawMeshIntermediate(mesh, At(7.0f), PPtr<Material>(material), 0, nullptr, 0, nullptr, true, true);
  EXPECT_EQ(2u, DrawsAt(7.0f)) << "seen by both cameras of the frame";
  EXPECT_TRUE(GetScenePtr()->GetIntermediateRenderers().empty());
  EXPECT_EQ(0u, DrawsAt(7.0f)) << "gone in the next frame";

  DrawMeshIntermediate(mesh, At(-4.0f), PPtr<Material>(material), 0, first, 0, nullptr, true, true);
  EXPECT_EQ(1u, DrawsAt(-4.0f)) << "seen by its camera only";
  EXPECT_TRUE(first->GetIntermediateRenderers().empty()) << "cleared when the camera finished";
  EXPECT_EQ(0u, DrawsAt(-4.0f));
  EXPECT_EQ(blocks, GetIntermediateRendererPool().GetAllocatedCount());
  EXPECT_TRUE(log.Take().empty());
}
