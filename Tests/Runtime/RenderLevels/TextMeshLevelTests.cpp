// A first level with a camera and a text mesh on a dynamic font that carries
// the DejaVu Sans file in its data, read by the player's own persistent
// manager and drawn by the player loop's frames on a recording device.
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Platform/Fonts/FontTestFolder.h"
#include "Tests/Runtime/Camera/PlayerLevelTest.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"

namespace
{
std::vector<uint8_t> ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TextMeshLevelTest : public PlayerLevelTest
{
protected:
  // A camera at the origin looking along +z and "Hi there" ten units in front.
  void WriteFirstLevel()
  {
    SerializedFileWriter writer;
    GlobalManagerSet managers(writer, {});
    static_cast<BuildSettings*>(managers.Get(kBuildSettingsSlot))->levels = {"Assets/Text.scene"};

    DataScene scene;
    Shader& shader = NewStored<Shader>(scene);
    shader.SetScript("Shader \"Test/Text\" { SubShader { Pass { Color (1,1,1,1) } } }");
    Material& material = NewStored<Material>(scene);
    material.SetShader(&shader);
    Font& font = NewStored<Font>(scene);
    font.SetName("DejaVu");
    Font::Settings settings;
    settings.convertCase = Font::kDynamicConvertCase;
    settings.gridFont = false;
    settings.fontSize = 32;
    settings.lineSpacing = 38.0f;
    settings.ascent = 30.0f;
    font.SetSettings(settings);
    const std::vector<uint8_t> data = ReadFile(TestFontFile("DejaVuSans.ttf"));
    ASSERT_FALSE(data.empty());
    font.SetFontData(data.data(), data.size());
    font.SetFontNames({"DejaVu Sans"});
    font.SetMaterial(PPtr<Material>(&material));

    GameObject& eye = scene.AddGameObject("Camera", Vector3f::zero);
    scene.AddComponent(eye, Camera::kClassID);
    GameObject& label = scene.AddGameObject("Label", Vector3f(-2, 0, 10));
    MeshRenderer& renderer = static_cast<MeshRenderer&>(scene.AddComponent(label, MeshRenderer::kClassID));
    renderer.SetMaterialCount(1);
    renderer.SetMaterial(PPtr<Material>(&material), 0);
    TextMesh& text = static_cast<TextMesh&>(scene.AddComponent(label, TextMesh::kClassID));
    text.SetFont(PPtr<Font>(&font));
    text.SetText("Hi there");
    scene.AddTo(writer, kFirstScenePathID);
    std::string error;
    ASSERT_TRUE(writer.WriteToFile(std::string(m_Folder.Child("mainData")), &error)) << error;
  }

  struct Frame
  {
    int32_t draws = 0;
    int32_t glyphUploads = 0;
  };
  Frame RunFrame()
  {
    m_Device.TakeCalls();
    PlayerLoop(false, true);
    Frame frame;
    for (const std::string& call : m_Device.TakeCalls())
    {
      if (call.rfind("DrawVBO", 0) == 0)
        ++frame.draws;
      else if (call.rfind("UploadTextureSubData2D", 0) == 0)
        ++frame.glyphUploads;
    }
    return frame;
  }
};
}

TEST_F(TextMeshLevelTest, TheTextDrawsEveryFrameAndItsGlyphsAreUploadedOnce)
{
  ASSERT_NO_FATAL_FAILURE(WriteFirstLevel());
  LogCapture log;
  StartAndLoad();
  ASSERT_NE(nullptr, GetRenderManagerPtr());

  // The level load laid the text out: its six distinct glyphs went to the
  // texture (the space has no pixels).
  int32_t loadUploads = 0;
  for (const std::string& call : m_Device.TakeCalls())
    if (call.rfind("UploadTextureSubData2D", 0) == 0 && call.find(" 256 256 ") == std::string::npos)
      ++loadUploads;
  EXPECT_EQ(6, loadUploads);
  dynamic_array<Object*> found(kMemTempAlloc);
  CollectObjectsOfClass(TextMesh::kClassID, &found, false);
  ASSERT_EQ(1u, found.size());
  TextMesh* text = static_cast<TextMesh*>(found[0]);
  Mesh* mesh = text->GetMesh();
  ASSERT_NE(nullptr, mesh);
  // Eight code units, four vertices each; seven visible glyphs.
  EXPECT_EQ(32u, mesh->GetVertexCount());
  EXPECT_EQ(42u, mesh->GetSubMesh(0).indexCount);
  Font* font = text->GetFont();
  ASSERT_NE(nullptr, font);
  EXPECT_EQ("DejaVu", std::string(font->GetName()));
  EXPECT_NE(nullptr, font->GetDynamicTexture());

  int32_t uploads = 0;
  for (int frame = 0; frame < 4; ++frame)
  {
    const Frame recorded = RunFrame();
    // The player's very first frame presents and draws again.
    if (frame > 0)
    {
      EXPECT_EQ(1, recorded.draws) << "frame " << frame;
    }
    uploads += recorded.glyphUploads;
  }
  EXPECT_EQ(0, uploads);
  EXPECT_TRUE(log.Take().empty());
}
