// A first level with a camera and a skinned renderer of two bones, read at
// start-up by the player's own persistent manager and skinned and drawn by
// the player loop's frames on a recording device. The test turns the bone
// between frames, as a script's Update would.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Runtime/Camera/PlayerLevelTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/SerializedFileWriter.h"

namespace
{
class SkinnedMeshRendererLevelTest : public PlayerLevelTest
{
protected:
  // A camera at the origin looking along +z; the skinned renderer and both
  // bones at (0, 0, 10). The triangle's first vertex follows bone 0, the
  // other two bone 1.
  void WriteFirstLevel()
  {
    SerializedFileWriter writer;
    GlobalManagerSet managers(writer, {});
    static_cast<BuildSettings*>(managers.Get(kBuildSettingsSlot))->levels = {"Assets/Skinned.scene"};

    DataScene scene;
    Material& material = NewPlainMaterial(scene);
    // The bones stand where the body stands: identity bind poses.
    Mesh& mesh = NewTwoBoneTriangleMesh(scene);

    GameObject& eye = scene.AddGameObject("Camera", Vector3f::zero);
    scene.AddComponent(eye, Camera::kClassID);
    dynamic_array<PPtr<Transform>> bones(kMemTempAlloc);
    for (const char* name : {"Bone0", "Bone1"})
      bones.push_back(PPtr<Transform>(scene.AddGameObject(name, Vector3f(0, 0, 10)).QueryComponent<Transform>()));
    GameObject& body = scene.AddGameObject("Body", Vector3f(0, 0, 10));
    SkinnedMeshRenderer& renderer = static_cast<SkinnedMeshRenderer&>(scene.AddComponent(body, SkinnedMeshRenderer::kClassID));
    renderer.SetMaterialCount(1);
    renderer.SetMaterial(PPtr<Material>(&material), 0);
    renderer.SetBones(bones);
    renderer.SetMesh(PPtr<Mesh>(&mesh));
    scene.AddTo(writer, kFirstScenePathID);
    std::string error;
    ASSERT_TRUE(writer.WriteToFile(std::string(m_Folder.Child("mainData")), &error)) << error;
  }

  // The loaded renderer, found through its scene node.
  static SkinnedMeshRenderer* FindRenderer()
  {
    Scene& scene = *GetScenePtr();
    for (size_t i = 0; i < scene.GetNodeCount(); ++i)
      if (auto* renderer = dynamic_cast<SkinnedMeshRenderer*>(scene.GetNode(SceneHandle(i)).renderer))
        return renderer;
    return nullptr;
  }

  // One frame's recorded calls.
  std::vector<std::string> Frame()
  {
    m_Device.TakeCalls();
    PlayerLoop(false, true);
    return m_Device.TakeCalls();
  }
};
}

TEST_F(SkinnedMeshRendererLevelTest, ASeenRendererIsSkinnedOncePerFrameAndNotOutOfView)
{
  m_Device.SetNewVBOsMapUploadedVertices(true);
  m_Device.SetRecordsSkinning(true);
  WriteFirstLevel();
  LogCapture log;
  StartAndLoad();
  Frame();
  Frame();
  SkinnedMeshRenderer* renderer = FindRenderer();
  ASSERT_NE(nullptr, renderer);
  ASSERT_NE(nullptr, renderer->GetVBO());
  Transform& bone = *renderer->GetBones()[1];

  std::vector<uint8_t> previous = static_cast<const RecordingVBO*>(renderer->GetVBO())->GetVertexBytes();
  for (int frame = 1; frame <= 3; ++frame)
  {
    bone.SetLocalEulerAngles(Vector3f(0, 0, 20.0f * float(frame)));
    const std::vector<std::string> calls = Frame();
    EXPECT_EQ(1u, CountMessagesContaining(calls, "BeginSkinning")) << "frame " << frame;
    EXPECT_EQ(1u, CountMessagesContaining(calls, "SkinMesh 3")) << "frame " << frame;
    EXPECT_EQ(1u, CountMessagesContaining(calls, "EndSkinning")) << "frame " << frame;
    EXPECT_EQ(1u, CountMessagesContaining(calls, "DrawVBO")) << "frame " << frame;
    const std::vector<uint8_t>& now = static_cast<const RecordingVBO*>(renderer->GetVBO())->GetVertexBytes();
    EXPECT_NE(previous, now) << "frame " << frame << ": the turned bone moved the vertices";
    previous = now;
  }

  // Behind the camera: the frame that finds it out of view is the last skinned.
  renderer->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -10));
  Frame();
  for (int frame = 0; frame < 2; ++frame)
  {
    bone.SetLocalEulerAngles(Vector3f(0, 0, 5.0f * float(frame)));
    const std::vector<std::string> calls = Frame();
    EXPECT_EQ(0u, CountMessagesContaining(calls, "BeginSkinning")) << "out of view, frame " << frame;
    EXPECT_EQ(0u, CountMessagesContaining(calls, "DrawVBO"));
  }
  EXPECT_TRUE(log.Take().empty());
}
