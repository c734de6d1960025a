// Halos on the recording device, drawn by a camera's render loop at queue
// 3000: the depth fade of a disc that reaches the camera, the culling mask,
// the 3120 cap, the manager's handles, the stored Halo (pinned by bytes,
// read back byte-swapped), and the halo and flare entries of lights.
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/python/ScriptMapper.h"
#include "Tests/Runtime/Camera/CameraFrameTestSetup.h"
#include "Tests/Runtime/Camera/StoredFormExpectations.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/RenderingTestKit.h"

namespace
{
// One plain pass is enough for the halo material: the tests read the vertices and the recorded
// device calls, not the shaded result.
constexpr const char* kHaloTestShader = "Shader \"Hidden/Internal-Halo\" { SubShader { Pass { Color (1,1,1,1) } } }";

// Holds the managers, the recording device and the scene for one test. Halo and Light components
// enter and leave m_Halos by themselves; Render then turns the manager's entries into vertices
// that the tests can index, 21 to each drawn halo.
class HaloTest : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    // The player numbers messages and joins the class handlers as it starts;
    // this program's environment does not.
    if (kOnTransformChanged.messageID < 0)
      NumberMessageIdentifiers();
    // Both classes are initialized before SetupMessageHandler, which joins the class handlers; the
    // transform and light tests below depend on those messages arriving.
    Halo::InitializeClass();
    Light::InitializeClass();
    SetupMessageHandler();
  }
  void SetUp() override
  {
    SetRenderWindowRect(Rectf(0, 0, 640, 480));
    m_MadePool = BeginCameraFrameTest();
    SetGfxDevice(&m_Device);
    m_Halos->PostLoad(kPostLoadDefault);
    Shader* shader = static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemDefault, kCreateObjectDefault));
    m_Ids.push_back(shader->GetInstanceID());
    shader->SetScript(kHaloTestShader);
    // Registered under its full name in this test's own mapper, so that a lookup by name finds it.
    m_Mapper->AddShader(shader, "Hidden/Internal-Halo");
  }
  void TearDown() override
  {
    // The scene goes first, while the managers its components are entered in and the device still
    // exist.
    m_Objects.reset();
    // Its passes were set up on this test's device.
    ResetHaloMaterialForTests();
    // The caps are global and outlive the test; left on, the swizzle would swap red and blue in
    // the halos of later tests.
    GetGraphicsCaps().needsToSwizzleVertexColors = false;
    EndCameraFrameTest(m_MadePool, m_Ids);
  }

  Halo& AddHalo(const Vector3f& position, int32_t layer = 0)
  {
    GameObject& holder = m_Objects->AddGameObject("Halo", position);
    // The layer is set before the component is added, because adding it already makes the
    // manager's entry, layer mask included.
    holder.SetLayer(layer);
    return *static_cast<Halo*>(AddComponent(holder, Halo::kClassID, nullptr, nullptr));
  }
  Light& AddLight(const Vector3f& position)
  {
    GameObject& holder = m_Objects->AddGameObject("Light", position);
    return *static_cast<Light*>(AddComponent(holder, Light::kClassID, nullptr, nullptr));
  }
  // One frame of the camera; the halo vertices it released.
  std::vector<HaloVertex> Render(Camera& camera)
  {
    // Drops the calls logged so far, so that Called() answers for this frame alone.
    m_Device.TakeCalls();
    camera.Cull(camera, false, false);
    camera.Render(Camera::kRenderFlagSetTarget);
    const std::vector<uint8_t>& bytes = m_Device.GetRecordingDynamicVBO().GetReleasedVertexBytes();
    std::vector<HaloVertex> vertices(bytes.size() / sizeof(HaloVertex));
    // With no halo drawn the vector is empty and its data() may be null, which memcpy must not be
    // given even for zero bytes.
    if (!vertices.empty())
      std::memcpy(static_cast<void*>(vertices.data()), bytes.data(), vertices.size() * sizeof(HaloVertex));
    return vertices;
  }
  // Matches the start of a logged line only, so "DrawChunk" stands for a draw of any size, but
  // "DrawChunk 40" would also accept "DrawChunk 400".
  bool Called(const std::string& call) const
  {
    for (const std::string& line : m_Device.Calls())
      if (line.rfind(call, 0) == 0)
        return true;
    return false;
  }

  ScopedManager<RenderManager> m_Manager{kRenderManagerSlot};
  ScopedManager<Scene> m_Scene{kSceneSlot};
  ScopedManager<RenderSettings> m_Settings{kRenderSettingsSlot};
  ScopedManager<ScriptMapper> m_Mapper{kScriptMapperSlot};
  ScopedManager<HaloManager> m_Halos{kHaloManagerSlot};
  RecordingGfxDevice m_Device{RecordingDeviceProfile::kGLLike};
  std::vector<int32_t> m_Ids;
  bool m_MadePool = false;
  // Declared last and so destroyed first, before the managers and the device, even if TearDown has
  // not emptied it.
  std::unique_ptr<RenderTestScene> m_Objects = std::make_unique<RenderTestScene>();
};

TEST_F(HaloTest, ADiscThatReachesTheCameraFadesWithDepthAndOneBehindItsFrontIsSkipped)
{
  Camera& camera = m_Objects->AddCamera("Camera", 0);
  // The fade is (7.5 - 5) / 5 = 0.5: between one and two sizes away the halo dims, alpha included.
  // The one at 20 is beyond that range and keeps its full colour.
  AddHalo(Vector3f(0, 0, 7.5f));   // size 5: f = 128, half intensity
  AddHalo(Vector3f(0, 0, 4.0f));   // the disc reaches behind the camera
  Halo& far = AddHalo(Vector3f(1, 2, 20.0f));
  const std::vector<HaloVertex> drawn = Render(camera);
  // Room is asked for all three halos, 3 * 21 = 63 vertices, but only the two drawn ones are
  // released, 42, which as one strip make 42 - 2 = 40 triangles. The skipped halo leaves no gap,
  // so the far one starts at vertex 21.
  ASSERT_EQ(42u, drawn.size());
  EXPECT_TRUE(Called("GetChunk 13 63 0 1"));
  EXPECT_TRUE(Called("ReleaseChunk 42 0"));
  EXPECT_TRUE(Called("DrawChunk 40"));
  EXPECT_EQ(ColorRGBA32(64, 64, 64, 127), drawn[0].color);
  EXPECT_EQ(far.GetColor(), drawn[21].color);

  // The strip: C, C, then each rim point after C, then C, C; the centre
  // raised a third of the size towards the camera.
  const HaloVertex* halo = &drawn[21];
  // Positions are in view space, where the camera looks down negative z: world depth 20 becomes
  // -20, and the centre lies at about -18.335. The doubled centres at both ends make triangles
  // without area, which join one halo to the next.
  const Vector3f centre(1, 2, -20.0f + 0.333f * 5.0f);
  for (int32_t i : {0, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 20})
  {
    EXPECT_TRUE(CompareApproximately(centre, halo[i].position, 1e-4f)) << i;
    EXPECT_EQ(0.5f, halo[i].u);
  }
  // Rim points sit at the even indices 2 to 18, one size from the centre in x, y or both: 1 - 5 =
  // -4 for L. Eight points and L repeated close the ring.
  EXPECT_TRUE(CompareApproximately(Vector3f(-4, 2, -20), halo[2].position, 1e-4f));   // L
  EXPECT_TRUE(CompareApproximately(Vector3f(-4, -3, -20), halo[4].position, 1e-4f));  // LB
  EXPECT_TRUE(CompareApproximately(Vector3f(6, 7, -20), halo[12].position, 1e-4f));   // RT
  EXPECT_TRUE(CompareApproximately(Vector3f(-4, 2, -20), halo[18].position, 1e-4f));  // L again
  EXPECT_EQ(1.0f, halo[12].u);
  EXPECT_EQ(1.0f, halo[12].v);

  GetGraphicsCaps().needsToSwizzleVertexColors = true;
  far.SetColor(ColorRGBA32(10, 20, 30, 40));
  // Red and blue change places while green and alpha stay.
  EXPECT_EQ(ColorRGBA32(30, 20, 10, 40), Render(camera)[21].color);
}

TEST_F(HaloTest, TheCullingMaskAndTheCapDecideWhatIsDrawn)
{
  Camera& camera = m_Objects->AddCamera("Camera", 0);
  camera.SetCullingMask(~(1u << 9));
  AddHalo(Vector3f(0, 0, 20), 9);
  Render(camera);
  // The chunk is requested before the mask is applied, so a frame with every halo masked out still
  // gives it back, with zero vertices and no draw.
  EXPECT_TRUE(Called("ReleaseChunk 0 0"));
  EXPECT_FALSE(Called("DrawChunk"));

  camera.SetCullingMask(~0u);
  EXPECT_EQ(21u, Render(camera).size());

  // 3121 halos: the last is never drawn.
  for (int32_t i = 1; i < 3121; ++i)
    m_Halos->UpdateHalo(m_Halos->AddHalo(), Vector3f(0, 0, 20), ColorRGBA32(1, 2, 3, 4), 1.0f, 1);
  ASSERT_EQ(3121u, m_Halos->GetHalos().size());
  // 3120 * 21 = 65520 vertices and two fewer triangles. One more halo would need 65541, more than
  // 16 bits can count.
  EXPECT_EQ(size_t(3120 * 21), Render(camera).size());
  EXPECT_TRUE(Called("GetChunk 13 65520 0 1"));
  EXPECT_TRUE(Called("DrawChunk 65518"));
}

TEST_F(HaloTest, ANewHandleIsOneMoreThanTheLastEntrys)
{
  HaloManager& manager = *m_Halos;
  EXPECT_EQ(1, manager.AddHalo());
  EXPECT_EQ(2, manager.AddHalo());
  EXPECT_EQ(3, manager.AddHalo());
  manager.DeleteHalo(3);
  // With 3 gone the last entry is 2, so 3 is given out again. Deleting 2 from the middle leaves 3
  // last, and the next handle is 4; the list thus stays in rising order.
  EXPECT_EQ(3, manager.AddHalo());
  manager.DeleteHalo(2);
  EXPECT_EQ(4, manager.AddHalo());
  // Unknown handles change nothing.
  manager.DeleteHalo(2);
  manager.UpdateHalo(99, Vector3f::zero, ColorRGBA32(1, 1, 1, 1), 1.0f, 1);
  ASSERT_EQ(3u, manager.GetHalos().size());
  EXPECT_EQ(1, manager.GetHalos()[0].handle);
  EXPECT_EQ(3, manager.GetHalos()[1].handle);
  EXPECT_EQ(4, manager.GetHalos()[2].handle);
}

TEST_F(HaloTest, AHaloFollowsItsTransformAndLeavesWhenDisabled)
{
  Halo& halo = AddHalo(Vector3f(1, 2, 3), 4);
  ASSERT_NE(0, halo.GetHaloHandle());
  ASSERT_EQ(1u, m_Halos->GetHalos().size());
  EXPECT_EQ(1 << 4, m_Halos->GetHalos()[0].layerMask);
  EXPECT_EQ(5.0f, m_Halos->GetHalos()[0].size);
  halo.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(7, 8, 9));
  EXPECT_TRUE(CompareApproximately(Vector3f(7, 8, 9), m_Halos->GetHalos()[0].position));
  halo.SetEnabled(false);
  // Handle 0 means that the component has no entry, which is why the manager's handles start at 1.
  EXPECT_EQ(0, halo.GetHaloHandle());
  EXPECT_TRUE(m_Halos->GetHalos().empty());
}

// Behaviour's enabled byte and padding, the colour's four bytes r, g, b, a
// in memory order, then the size.
TEST_F(HaloTest, TheStoredHaloKeepsItsColourBytesInOrderAlsoWhenByteSwapped)
{
  Halo& halo = AddHalo(Vector3f::zero);
  halo.SetColor(ColorRGBA32(0x11, 0x22, 0x33, 0x44));
  halo.SetSize(2.5f);
  ByteBuilder expected;
  expected.U8(1).Zeros(3).U8(0x11).U8(0x22).U8(0x33).U8(0x44).F32(2.5f);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(halo, kTransferSkipOwnerLink));

  ByteBuilder swapped(ByteBuilder::kBigEndian);
  // Only the float is byte-swapped. The colour is declared as one UInt32, but swapping it as such
  // would reverse it to 0x88, 0x77, 0x66, 0x55.
  swapped.U8(1).Zeros(3).U8(0x55).U8(0x66).U8(0x77).U8(0x88).F32(4.0f);
  Halo& read = AddHalo(Vector3f::zero);
  ReadStream<SwappedStreamReadTransfer>(swapped.Data(), read, kTransferSkipOwnerLink);
  EXPECT_EQ(ColorRGBA32(0x55, 0x66, 0x77, 0x88), read.GetColor());
  EXPECT_EQ(4.0f, read.GetSize());

  const TypeTree tree = GenerateTree(halo, kTransferSkipOwnerLink);
  ExpectTypeNames(tree, {{"m_Color", "ColorRGBA"}, {"m_Color.rgba", "UInt32"}, {"m_Size", "float"}});
  EXPECT_EQ(2, FindTypeTreeNodeByPath(tree, "m_Color")->version);
  EXPECT_EQ(0x800u, FindTypeTreeNodeByPath(tree, "m_Color")->metaFlags & 0x800u);
  EXPECT_EQ(0x800u, FindTypeTreeNodeByPath(tree, "m_Size")->metaFlags & 0x800u);
}

TEST_F(HaloTest, ALightOwnsAHaloAndAFlareWhileItIsOn)
{
  m_Settings->SetHaloStrength(0.5f);
  m_Settings->SetFlareStrength(0.75f);
  Light& light = AddLight(Vector3f(1, 2, 3));
  light.SetColor(ColorRGBAf(1.0f, 0.5f, 0.0f, 1.0f));
  light.SetRange(10);
  light.SetDrawHalo(true);
  ASSERT_NE(0, light.GetHaloHandle());
  ASSERT_EQ(1u, m_Halos->GetHalos().size());
  const HaloEntry& entry = m_Halos->GetHalos()[0];
  // Size is range times halo strength, 10 * 0.5 = 5. The colour arrives at half the light's, alpha
  // too: 1.0 gives 128 and 0.5 gives 64.
  EXPECT_EQ(5.0f, entry.size);
  EXPECT_EQ(ColorRGBA32(128, 64, 0, 128), entry.color);
  EXPECT_TRUE(CompareApproximately(Vector3f(1, 2, 3), entry.position));
  // The level's halo strength reaches the light's halo at once.
  m_Settings->SetHaloStrength(0.25f);
  EXPECT_EQ(2.5f, m_Halos->GetHalos()[0].size);

  Flare& flare = *static_cast<Flare*>(CreateObjectOfClass(Flare::kClassID, 0, kMemDefault, kCreateObjectDefault));
  m_Ids.push_back(flare.GetInstanceID());
  light.SetType(kLightDirectional);
  light.GetGameObject().QueryComponent<Transform>()->SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f));
  light.SetFlare(&flare);
  const int32_t flareHandle = light.GetFlareHandle();
  ASSERT_NE(-1, flareHandle);
  const FlareEntry* flareEntry = GetFlareManager().GetEntry(flareHandle);
  EXPECT_EQ(flare.GetInstanceID(), flareEntry->flare);
  EXPECT_TRUE(flareEntry->directional);
  // For a directional light the entry's position holds its direction, not its place at (1, 2, 3):
  // forward (0, 0, 1) turned a quarter about y is (1, 0, 0).
  EXPECT_TRUE(CompareApproximately(Vector3f(1, 0, 0), flareEntry->position, 1e-5f));
  EXPECT_EQ(0.75f, flareEntry->brightness);
  EXPECT_EQ(6, flareEntry->ignoreLayers);

  // A destroyed flare counts as none at the next update.
  DestroyObjectById(flare.GetInstanceID());
  // TearDown hands m_Ids on for cleanup, so the flare destroyed here must leave it; it was the
  // last one added.
  m_Ids.pop_back();
  // Setting the intensity serves as that update. The old handle was kept in flareHandle because
  // the light now reports -1, its value for no flare.
  light.SetIntensity(1.0f);
  EXPECT_EQ(-1, light.GetFlareHandle());
  EXPECT_FALSE(GetFlareManager().GetEntry(flareHandle)->used);

  light.SetEnabled(false);
  EXPECT_EQ(0, light.GetHaloHandle());
  EXPECT_TRUE(m_Halos->GetHalos().empty());
}
}
