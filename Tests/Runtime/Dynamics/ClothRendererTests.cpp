// The cloth renderer over an interactive cloth on the recording (null)
// device: the stored layout, what it uploads and draws (white colours for a
// mesh without them, the tangent bit in the missing mask), visibility
// pausing, no cloth, and one buffer after a second post-load.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Filters/Misc/ClothRenderer.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/Filters/Mesh/MeshTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/MeshBuilder.h"
#include "Tests/Support/PhysicsWorld.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
constexpr uint32_t kTangentBit = 1u << kShaderChannelTangent;

class ClothRendererTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    InstallRecordingGfxDevice(m_Device, kGfxRendererNull);
    // A 3 x 3 sheet in the xz plane with normals and texture coordinates,
    // without colours or tangents.
    m_Mesh = NewMesh("sheet");
    MeshContents contents;
    for (int z = 0; z < 3; ++z)
      for (int x = 0; x < 3; ++x)
      {
        contents.positions.push_back(Vector3f(0.5f * float(x), 0, 0.5f * float(z)));
        contents.uv.push_back(Vector2f(0.5f * float(x), 0.5f * float(z)));
      }
    contents.normals.assign(contents.positions.size(), Vector3f(0, 1, 0));
    for (int z = 0; z < 2; ++z)
      for (int x = 0; x < 2; ++x)
      {
        const uint16_t a = uint16_t(z * 3 + x), b = uint16_t(a + 1), c = uint16_t(a + 3), d = uint16_t(c + 1);
        contents.indices.insert(contents.indices.end(), {a, c, b, b, c, d});
      }
    FillMesh(*m_Mesh, contents);
  }
  void TearDown() override
  {
    m_World.reset();
    SetGfxDevice(nullptr);
  }

  // A cloth at (1, 2, 3) with its renderer; the cloth is stepped once.
  ClothRenderer& MakeClothRenderer()
  {
    GameObject& go = m_World->AddGameObject("cloth", Vector3f(1, 2, 3));
    m_Cloth = static_cast<InteractiveCloth*>(AddComponent(go, InteractiveCloth::kClassID, nullptr, nullptr));
    m_Cloth->SetMesh(PPtr<Mesh>(m_Mesh.get()));
    auto& renderer = *static_cast<ClothRenderer*>(AddComponent(go, ClothRenderer::kClassID, nullptr, nullptr));
    m_World->FixedSteps(1);
    return renderer;
  }

  static ChannelAssigns Channels(std::initializer_list<int32_t> channels)
  {
    ChannelAssigns assigns;
    int32_t component = 0;
    for (int32_t channel : channels)
      assigns.Bind(channel, component++);
    return assigns;
  }

  std::unique_ptr<RecordingGfxDevice> m_Device;
  MeshPtr m_Mesh;
  InteractiveCloth* m_Cloth = nullptr;
  std::unique_ptr<PhysicsWorld> m_World = std::make_unique<PhysicsWorld>();
};
}  // namespace

TEST_F(ClothRendererTest, StoredFormIsTheRendererFieldsThenOneByte)
{
  ClothRenderer& renderer = MakeClothRenderer();
  renderer.SetPauseWhenNotVisible(false);
  std::vector<uint8_t> expected = WriteStream<StreamWriteTransfer>(static_cast<Renderer&>(renderer));
  expected.push_back(0);
  EXPECT_EQ(expected, WriteStream<StreamWriteTransfer>(renderer));
  expected.back() = 1;
  EXPECT_EQ(expected.size(), ReadStream<StreamReadTransfer>(expected, renderer));
  EXPECT_TRUE(renderer.GetPauseWhenNotVisible());
  renderer.SetPauseWhenNotVisible(false);
  renderer.Reset();
  EXPECT_TRUE(renderer.GetPauseWhenNotVisible());
}

TEST_F(ClothRendererTest, UploadsWhiteColoursAndMarksTheMissingTangentsThenDraws)
{
  ClothRenderer& renderer = MakeClothRenderer();
  ASSERT_NE(nullptr, renderer.GetVBO());
  m_Device->TakeCalls();
  const ChannelAssigns channels = Channels({kShaderChannelVertex, kShaderChannelColor, kShaderChannelTangent});
  renderer.Render(0, channels);
  EXPECT_EQ((std::vector<std::string>{"UpdateVertexData 5 9", "UpdateIndexData 24", "DrawVBO 0 24 0 8 0 9 32"}),
            m_Device->TakeCalls());
  EXPECT_EQ(kTangentBit, renderer.GetMissingChannels());
  EXPECT_EQ(channels.GetSourceMap(), renderer.GetUploadedChannels());
  EXPECT_EQ(0u, m_Cloth->GetNumVerticesFromKit()) << "the step's results are consumed";

  // Position then colour per vertex, every colour white.
  const auto& vbo = static_cast<const RecordingVBO&>(*renderer.GetVBO());
  ASSERT_EQ(9u * 16u, vbo.GetVertexBytes().size());
  for (size_t v = 0; v < 9; ++v)
    EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 255}),
              std::vector<uint8_t>(vbo.GetVertexBytes().begin() + v * 16 + 12, vbo.GetVertexBytes().begin() + v * 16 + 16));

  // World bounds around the cloth at (1, 2, 3), sagged a little.
  const AABB& bounds = renderer.GetClothBounds();
  EXPECT_NEAR(1.5f, bounds.GetCenter().x, 1e-3f);
  EXPECT_NEAR(3.5f, bounds.GetCenter().z, 1e-3f);
  EXPECT_NEAR(0.5f, bounds.GetExtent().x, 1e-3f);

  // Without a new step, drawing again only draws; a new request uploads.
  renderer.Render(0, channels);
  EXPECT_EQ(std::vector<std::string>{"DrawVBO 0 24 0 8 0 9 32"}, m_Device->TakeCalls());
  renderer.Render(0, Channels({kShaderChannelVertex, kShaderChannelNormal, kShaderChannelTexCoord0}));
  EXPECT_EQ(1u, CountMessagesContaining(m_Device->TakeCalls(), "UpdateVertexData 11 9"));
  EXPECT_EQ(0u, renderer.GetMissingChannels());
}

TEST_F(ClothRendererTest, PausingFollowsVisibilityOnlyWhileAsked)
{
  ClothRenderer& renderer = MakeClothRenderer();
  struct Step
  {
    const char* what;
    bool pause;
    bool notify;  // false: only the setting changes
    bool visible;
    int32_t suspendCount;
  };
  // pause false leaves the cloth simulating; switching it on while unseen
  // pauses nothing until the next time the renderer becomes invisible;
  // becoming visible without a held suspension changes nothing.
  const Step steps[] = {
    {"unseen, not pausing", false, true, false, 0},
    {"pausing switched on while unseen", true, false, false, 0},
    {"seen without a suspension held", true, true, true, 0},
    {"unseen, pausing", true, true, false, 1},
    {"seen again", true, true, true, 0},
  };
  for (const Step& step : steps)
  {
    renderer.SetPauseWhenNotVisible(step.pause);
    if (step.notify && step.visible)
      renderer.RendererBecameVisible();
    else if (step.notify)
      renderer.RendererBecameInvisible();
    EXPECT_EQ(step.suspendCount, m_Cloth->GetSuspendCount()) << step.what;
    EXPECT_EQ(step.suspendCount != 0, m_Cloth->IsSleepingByEngine()) << step.what;
  }
}

TEST_F(ClothRendererTest, WithoutAClothNothingIsDrawn)
{
  GameObject& go = m_World->AddGameObject("bare", Vector3f(0, 0, 0));
  auto& renderer = *static_cast<ClothRenderer*>(AddComponent(go, ClothRenderer::kClassID, nullptr, nullptr));
  m_Device->TakeCalls();
  renderer.UpdateTransformInfo();
  renderer.Render(0, Channels({kShaderChannelVertex}));
  renderer.RendererBecameInvisible();
  renderer.RendererBecameVisible();
  EXPECT_EQ(std::vector<std::string>{}, m_Device->TakeCalls());
}

TEST_F(ClothRendererTest, ASecondPostLoadLeavesOneBuffer)
{
  const size_t before = m_Device->GetVBOList().size();
  ClothRenderer& renderer = MakeClothRenderer();
  EXPECT_EQ(before + 1, m_Device->GetVBOList().size());
  renderer.PostLoad(kPostLoadDefault);
  EXPECT_EQ(before + 1, m_Device->GetVBOList().size());
  renderer.Render(0, Channels({kShaderChannelVertex}));
  EXPECT_EQ(1u << kShaderChannelVertex, renderer.GetUploadedChannels()) << "the new buffer is filled anew";
}
