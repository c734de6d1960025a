// The light pre-pass on a real device: the player started on the OpenGL
// device over Mesa's llvmpipe behind the threaded client it runs by
// default, with the engine's built-in resources file in its data folder.
//
// The scene is the forward-loop scene's geometry with every light switched
// off: our built-in "Diffuse" on a plane lit only by its baked lightmap (a
// warm spot fading to a dark rim) and on the cube and the crate, lit by the
// level's light probes (a neutral base and a cool light from above) and the
// ambient. What the frame shows: the lightmap's warm spot in front of the
// cube, the cube and the half-hidden crate in their colours under the
// probes' light, the clear colour above the plane's far edge. A deferred camera draws it through its
// base and final passes over a light buffer that holds no light; the same
// camera drawing forward must give the same picture, within the golden
// tolerance. The deferred camera's depth-normals texture, read back, holds
// the plane's normal seen from the camera and its depth.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/RenderLevels/BuiltinShaderFiles.h"
#include "Tests/Runtime/RenderLevels/LightmappedPlane.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/ForwardSampleScene.h"
#include "Tests/Support/LightProbeFixtures.h"

namespace
{
constexpr int32_t kPrePassFrame = 128;
constexpr float kPrePassFar = 40.0f;
const ColorRGBAf kPrePassAmbient(0.1f, 0.1f, 0.12f, 1.0f);

MeshRenderer& AddPrePassObject(DataScene& scene, const char* name, const Vector3f& position, float yaw, Mesh& mesh,
                               Material& material)
{
  GameObject& object = scene.AddGameObject(name, position);
  object.QueryComponent<Transform>()->SetLocalEulerAngles(Vector3f(0, yaw, 0));
  static_cast<MeshFilter&>(scene.AddComponent(object, MeshFilter::kClassID)).SetSharedMesh(PPtr<Mesh>(&mesh));
  MeshRenderer& renderer = static_cast<MeshRenderer&>(scene.AddComponent(object, MeshRenderer::kClassID));
  renderer.SetMaterialCount(1);
  renderer.SetMaterial(PPtr<Material>(&material), 0);
  return renderer;
}

// Probes on a box around the cube and the crate: every probe a neutral
// base (SH coefficient 0) and a cool light from above (coefficient 1, the
// basis's -y term), the upper ones a little brighter.
LightProbes& NewPrePassProbes(DataScene& scene)
{
  std::vector<Vector3f> corners;
  for (float y : {0.0f, 3.0f})
    for (float z : {2.0f, 8.0f})
      for (float x : {-4.0f, 4.0f})
        corners.push_back(Vector3f(x, y, z));
  // The box cut into six cells around its diagonal from corner 0 to 7.
  const std::vector<std::array<int32_t, 4>> cells = {{0, 1, 3, 7}, {0, 3, 2, 7}, {0, 2, 6, 7},
                                                     {0, 6, 4, 7}, {0, 4, 5, 7}, {0, 5, 1, 7}};
  LightProbeFixture fixture = BuildLightProbeFixture(corners, cells);
  for (size_t i = 0; i < fixture.coefficients.size(); ++i)
  {
    float* sh = fixture.coefficients[i].sh;
    std::fill(sh, sh + 27, 0.0f);
    const float lift = fixture.positions[i].y > 1.0f ? 1.15f : 1.0f;
    const float base[3] = {0.55f, 0.55f, 0.6f};
    const float upward[3] = {0.1f, 0.2f, 0.4f};
    for (int32_t c = 0; c < 3; ++c)
    {
      sh[c] = base[c] * lift;
      sh[3 + c] = -upward[c];
    }
  }
  LightProbes& probes = *static_cast<LightProbes*>(CreateObjectOfClass(LightProbes::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  probes.SetBakedData(fixture.positions, fixture.coefficients, fixture.cells, fixture.hullRays);
  scene.AddObject(probes);
  return probes;
}

class PrePassOnGLTest : public PlayerOnGLTest
{
protected:
  void TearDown() override
  {
    if (m_GL != nullptr)
      RenderTexture::SetActive(nullptr, -1, 0);
    // Loaded from this test's resources file; the next test's file reuses their ids.
    for (const BuiltinResourceManager::Resource& entry : GetBuiltinResourceManager().GetResources())
    {
      if (Object* object = FindObjectById(entry.instanceID))
        DeleteObject(object);
    }
    PlayerOnGLTest::TearDown();
  }

  bool StartUnlitScene()
  {
    EXPECT_TRUE(AddBuiltinResources(BRIMO_BUILTIN_RESOURCES_FILE, std::string(m_Folder.Path())));
    {
      DataScene scene;
      const BuiltinShaderFile* diffuse = GeneratedBuiltinShader("Diffuse");
      if (diffuse == nullptr)
        return false;
      GameObject& eye = scene.AddGameObject("Camera", ForwardSampleScene::kCameraPosition);
      eye.QueryComponent<Transform>()->SetLocalEulerAngles(Vector3f(ForwardSampleScene::kCameraPitchDegrees, 0, 0));
      Camera& camera = static_cast<Camera&>(scene.AddComponent(eye, Camera::kClassID));
      camera.SetClearFlags(2);
      camera.SetBackgroundColor(ForwardSampleScene::kClear);
      camera.SetFar(kPrePassFar);

      Texture2D& lightmap = NewLightmap(scene);
      MeshRenderer& plane =
        AddPrePassObject(scene, "Plane", Vector3f::zero, 0.0f, NewLightmappedPlane(scene),
                         ForwardSampleScene::NewMaterial(scene, diffuse->text.c_str(), ForwardSampleScene::kPlaneColour));
      plane.SetLightmapIndex(0);
      plane.SetLightmapTilingOffset(Vector4f(1, 1, 0, 0));
      for (const auto& [name, position, yaw, open, colour] :
           {std::tuple{"Cube", ForwardSampleScene::kCubePosition, ForwardSampleScene::kCubeYawDegrees, false,
                       ForwardSampleScene::kCubeColour},
            std::tuple{"Crate", ForwardSampleScene::kCratePosition, 0.0f, true, ForwardSampleScene::kCrateColour}})
      {
        MeshRenderer& renderer =
          AddPrePassObject(scene, name, position, yaw, ForwardSampleScene::NewBox(scene, ForwardSampleScene::kCubeSize, open),
                           ForwardSampleScene::NewMaterial(scene, diffuse->text.c_str(), colour));
        renderer.SetUseLightProbes(true);
      }
      LightmapSettings& settings =
        *static_cast<LightmapSettings*>(CreateObjectOfClass(LightmapSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
      LightmapData entry;
      entry.m_Lightmap = PPtr<Texture2D>(&lightmap);
      settings.SetLightmapsMode(0);
      settings.SetLightmaps(&entry, 1);
      settings.SetLightProbes(PPtr<LightProbes>(&NewPrePassProbes(scene)));
      scene.AddObject(settings);
      WriteSingleLevel(m_Folder, "Assets/PrePass.scene", scene, [](GlobalManagerSet& managers) {
        if (RenderSettings* render = dynamic_cast<RenderSettings*>(managers.Get(kRenderSettingsSlot)))
          render->SetAmbientLight(kPrePassAmbient);
      });
    }
    return StartOnGL(kGfxCreateThreaded, kPrePassFrame, kPrePassFrame);
  }

  Camera& SceneCamera() const
  {
    return *static_cast<Camera*>(FindObjectById(GetRenderManagerPtr()->GetCameraIDs()[0]));
  }

  // The pooled render texture a global texture property last named.
  static RenderTexture* GlobalRenderTexture(const FastPropertyName& name)
  {
    const GlazeKit::TexEnv* env = GlazeKit::GetGlobalProperties().FindTexEnv(name);
    if (env == nullptr)
      return nullptr;
    dynamic_array<int32_t> ids(kMemBaseObject);
    CollectObjectIdsOfClass(RenderTexture::kClassID, &ids, false);
    for (int32_t id : ids)
    {
      RenderTexture* texture = dynamic_cast<RenderTexture*>(FindObjectById(id));
      if (texture != nullptr && texture->GetTextureID().m_ID == env->GetTextureID().m_ID)
        return texture;
    }
    return nullptr;
  }
};
}

TEST_F(PrePassOnGLTest, ADeferredCameraWithoutLightsMatchesTheForwardFrameAndGivesTheSceneDepthAndNormals)
{
  if (!StartUnlitScene())
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  Camera& camera = SceneCamera();
  camera.m_RenderingPath = kRenderPathForward;
  const std::vector<uint8_t> forward = RenderFrames(3);
  camera.m_RenderingPath = kRenderPathPrePass;
  camera.m_DepthTextureMode = 2;  // depth and normals
  ASSERT_EQ(kRenderPathPrePass, camera.GetRenderingPath());
  const std::vector<uint8_t> deferred = RenderFrames(3);

  // The forward frame as the golden the deferred one must match.
  std::filesystem::create_directories(BRIMO_GOLDEN_FAILURE_DIR);
  const std::string forwardPath = std::string(BRIMO_GOLDEN_FAILURE_DIR) + "/PrePassForwardFrame.png";
  ASSERT_TRUE(golden::WriteRGB(forwardPath, golden::TopRowFirst(forward, kPrePassFrame, kPrePassFrame), kPrePassFrame,
                               kPrePassFrame));
  EXPECT_EQ("", golden::Compare(forwardPath, deferred, kPrePassFrame, kPrePassFrame, BRIMO_GOLDEN_FAILURE_DIR));
  // Not a blank frame: the lightmap's spot is brighter than the plane's rim,
  // and the clear colour fills the top row.
  const auto pixelOf = [&](const Vector3f& world) {
    const Vector3f screen = camera.WorldToScreenPoint(world);
    const int32_t x = int32_t(screen.x), y = int32_t(screen.y);
    EXPECT_TRUE(x >= 0 && x < kPrePassFrame && y >= 0 && y < kPrePassFrame) << x << ", " << y;
    return std::pair{std::clamp(x, 0, kPrePassFrame - 1), std::clamp(y, 0, kPrePassFrame - 1)};
  };
  const Vector3f spot(0.0f, 0.0f, 2.0f);
  const auto [spotX, spotY] = pixelOf(spot);
  const auto [rimX, rimY] = pixelOf(Vector3f(-4.0f, 0.0f, 6.0f));
  EXPECT_GT(PixelAt(deferred, spotX, spotY).r, PixelAt(deferred, rimX, rimY).r + 0.2f);
  ExpectColour(ForwardSampleScene::kClear, PixelAt(deferred, kPrePassFrame / 2, kPrePassFrame - 1), "clear colour");

  // The depth-normals texture at a point of the plane: the view-space
  // normal of a plane facing up, seen 30 degrees from above, and the eye
  // depth over the far plane, each packed in two channels.
  RenderTexture* depthNormals = GlobalRenderTexture(DepthTexturePropertyNames::cameraDepthNormalsTexture);
  ASSERT_NE(nullptr, depthNormals);
  RenderTexture::SetActive(depthNormals, -1, 0);
  std::vector<uint8_t> packed(size_t(kPrePassFrame) * kPrePassFrame * 4, 0);
  ImageReference image(kPrePassFrame, kPrePassFrame, kPrePassFrame * 4, kTexFormatARGB32, packed.data());
  ASSERT_TRUE(m_GL->ReadbackImage(image, 0, 0, kPrePassFrame, kPrePassFrame, 0, 0));
  RenderTexture::SetActive(nullptr, -1, 0);
  // Each texel as stored: alpha, red, green, blue.
  const uint8_t* argb = &packed[(size_t(spotY) * kPrePassFrame + size_t(spotX)) * 4];
  const uint8_t texel[4] = {argb[1], argb[2], argb[3], argb[0]};
  const float pitch = ForwardSampleScene::kCameraPitchDegrees * 3.14159265f / 180.0f;
  const Vector2f normal(texel[0] / 255.0f * 2.0f - 1.0f, texel[1] / 255.0f * 2.0f - 1.0f);
  EXPECT_NEAR(0.0f, normal.x, 0.02f);
  EXPECT_NEAR(std::cos(pitch), normal.y, 0.02f);
  const Vector3f forwardAxis(0.0f, -std::sin(pitch), std::cos(pitch));
  const float eyeDepth = Dot(spot - ForwardSampleScene::kCameraPosition, forwardAxis);
  const float depth = texel[2] / 255.0f + texel[3] / (255.0f * 255.0f);
  // A texel covers a little of the plane: the depth of its centre differs.
  EXPECT_NEAR(eyeDepth / kPrePassFar, depth, 0.004f);

  // Nothing the loop took is still taken after the frame.
  EXPECT_EQ(0u, GetRenderBufferManager().GetTakenCount());
}
