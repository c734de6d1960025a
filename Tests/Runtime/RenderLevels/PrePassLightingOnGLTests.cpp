// The light pre-pass's lighting on a real device: the player started on the
// OpenGL device over Mesa's llvmpipe behind the threaded client it runs by
// default, with the engine's built-in resources file in its data folder
// (the lighting and shadow collection shaders, the spot light's default
// cookie) and our built-in "Diffuse" on every object.
//
// Each level is drawn by its camera forward first and then deferred; the
// deferred frame must match the forward one within the golden tolerance
// (99.5 % of the pixels within 2/255, none over 16/255), so each light the
// pre-pass draws lights the same pixels as much as the forward loop's
// passes do (an LDR light buffer, which keeps the sum of the lights in 8
// bits, within one step more where lights overlap). After each deferred frame the pool of temporary render
// textures holds nothing: no light buffer, shadow map or screen-space
// shadow texture is kept.
//
// What the frames show:
// - ForwardScene, ForwardSceneHDR: the forward-loop scene, the grey plane
//   lit from the front left by the sun with two round pools of bluish point
//   light (one at the cube's right front corner, one on the plane at the
//   left), the orange cube with its three faces in three shades, the blue
//   crate half hidden behind it; the second through an HDR camera.
// - Spot, SpotCookie: the plane and the cube under a warm spot light from
//   above and in front, a round pool of light with the default soft cookie's
//   falloff, or a square pool cut into four lit quarters by a cross-shaped
//   cookie; outside the pool the plane is lit by the ambient only.
// - DirectionalShadow, SpotShadow: the shadow level's orange box floating
//   over the plane, its hard shadow thrown on the plane by the sun towards
//   the back right, or straight down inside the spot's pool of light.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/RenderLevels/BuiltinShaderFiles.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/ForwardSampleScene.h"

namespace
{
constexpr int32_t kLitFrame = 128;
constexpr int32_t kCookieSize = 32;
// The shadow level's floating box: edge 1, its centre 1.5 above the plane.
const Vector3f kLitFloatingBox(-0.3f, 1.5f, 4.5f);

enum class LitLevel
{
  kForwardScene,
  kSpot,
  kShadow
};

struct PrePassLitCase
{
  const char* name;
  LitLevel level;
  int32_t lightType;  // of the spot and shadow levels
  bool hdr;
  bool cookie;
  // A point of the plane in the level's light.
  Vector3f lit;
};

// An LDR light buffer holds each pixel's summed light as exp2(-light) in
// 8 bits, which loses up to half a step of it; the forward loop rounds each
// light's pass to 8 bits instead. Where two lights overlap the two frames
// may so part by one step more than the golden tolerance allows.
constexpr int32_t kLDRLightsApart = 3;

int32_t LargestChannelDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
  int32_t largest = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    largest = std::max(largest, std::abs(int32_t(a[i]) - int32_t(b[i])));
  return largest;
}

std::string PrePassLitName(const testing::TestParamInfo<PrePassLitCase>& info)
{
  return info.param.name;
}

// A cross of darkness over a lit square, transparent at the border so
// nothing shows outside the cone: four lit quarters.
Texture2D& NewCrossCookie(DataScene& scene)
{
  Texture2D& texture = NewStored<Texture2D>(scene);
  texture.InitTexture(kCookieSize, kCookieSize, kTexFormatRGBA32, 0, 1);
  texture.SetWrapMode(TextureSettings::kWrapClamp);
  uint8_t* texel = texture.GetRawImageData();
  for (int32_t y = 0; y < kCookieSize; ++y)
    for (int32_t x = 0; x < kCookieSize; ++x, texel += 4)
    {
      const bool border = x < 2 || y < 2 || x >= kCookieSize - 2 || y >= kCookieSize - 2;
      const bool cross = std::abs(2 * x + 1 - kCookieSize) < 6 || std::abs(2 * y + 1 - kCookieSize) < 6;
      texel[0] = texel[1] = texel[2] = 255;
      texel[3] = border || cross ? 0 : 255;
    }
  return texture;
}

class PrePassLitLevelOnGLTest : public PlayerOnGLTest, public testing::WithParamInterface<PrePassLitCase>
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

  // Writes the case's level and starts the player on it; false (the test
  // skips) without an EGL display.
  bool StartLitLevel()
  {
    using namespace ForwardSampleScene;
    const PrePassLitCase& c = GetParam();
    {
      DataScene scene;
      const BuiltinShaderFile* diffuse = GeneratedBuiltinShader("Diffuse");
      if (diffuse == nullptr)
        return false;
      const char* text = diffuse->text.c_str();
      GameObject& eye = scene.AddGameObject("Camera", kCameraPosition);
      eye.QueryComponent<Transform>()->SetLocalEulerAngles(Vector3f(kCameraPitchDegrees, 0, 0));
      Camera& camera = static_cast<Camera&>(scene.AddComponent(eye, Camera::kClassID));
      camera.SetClearFlags(2);
      camera.SetBackgroundColor(kClear);
      camera.m_HDR = c.hdr;
      AddMeshObject(scene, "Plane", Vector3f::zero, NewPlane(scene), NewMaterial(scene, text, kPlaneColour));
      switch (c.level)
      {
        case LitLevel::kForwardScene:
          AddMeshObject(scene, "Cube", kCubePosition, NewBox(scene, kCubeSize, false),
                        NewMaterial(scene, text, kCubeColour), kCubeYawDegrees);
          AddMeshObject(scene, "Crate", kCratePosition, NewBox(scene, kCubeSize, true),
                        NewMaterial(scene, text, kCrateColour));
          AddLight(scene, kLightDirectional, Vector3f::zero, Vector3f(kSunElevationDegrees, kSunYawDegrees, 0), kSunColour,
                   kSunIntensity);
          for (const Vector3f& position : {kNearLight, kFarLight})
            AddLight(scene, kLightPoint, position, Vector3f::zero, kPointColour, kPointIntensity);
          break;
        case LitLevel::kSpot:
        {
          AddMeshObject(scene, "Cube", kCubePosition, NewBox(scene, kCubeSize, false),
                        NewMaterial(scene, text, kCubeColour), kCubeYawDegrees);
          // Above the camera's view of the plane, shining down and ahead.
          Light& spot = AddLight(scene, kLightSpot, Vector3f(0.0f, 5.0f, 1.5f), Vector3f(65, 0, 0), kSunColour, 1.0f);
          spot.SetRange(12.0f);
          spot.SetSpotAngle(50.0f);
          if (c.cookie)
            spot.SetCookie(PPtr<Texture>(&NewCrossCookie(scene)));
          break;
        }
        case LitLevel::kShadow:
        {
          AddMeshObject(scene, "Box", kLitFloatingBox, NewBox(scene, 1.0f, false), NewMaterial(scene, text, kCubeColour));
          Light* light = nullptr;
          if (c.lightType == kLightDirectional)
            light = &AddLight(scene, kLightDirectional, Vector3f::zero, Vector3f(kSunElevationDegrees, kSunYawDegrees, 0),
                              kSunColour, 0.6f);
          else
          {
            // Straight above the box, shining down.
            light = &AddLight(scene, c.lightType, kLitFloatingBox + Vector3f(0, 3.0f, 0), Vector3f(90, 0, 0), kSunColour, 1.0f);
            light->SetRange(8.0f);
            light->SetSpotAngle(70.0f);
          }
          light->SetShadows(kShadowsHard);
          break;
        }
      }
      WriteSingleLevel(m_Folder, "Assets/PrePassLighting.scene", scene, [](GlobalManagerSet& managers) {
        if (QualitySettings* quality = dynamic_cast<QualitySettings*>(managers.Get(kQualitySettingsSlot)))
        {
          quality->SetPixelLightCount(kPixelLightCount);
          quality->SetShadowDistance(20.0f);
          quality->SetShadowCascades(1);
          quality->SetShadowProjection(0);
        }
      });
    }
    EXPECT_TRUE(AddBuiltinResources(BRIMO_BUILTIN_RESOURCES_FILE, std::string(m_Folder.Path())));
    return StartOnGL(kGfxCreateThreaded, kLitFrame, kLitFrame);
  }
};
}

TEST_P(PrePassLitLevelOnGLTest, TheDeferredFrameMatchesTheForwardFrameAndHoldsNoTextureAfterwards)
{
  if (!StartLitLevel())
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  Camera& camera = *static_cast<Camera*>(FindObjectById(GetRenderManagerPtr()->GetCameraIDs()[0]));
  camera.m_RenderingPath = kRenderPathForward;
  const std::vector<uint8_t> forward = RenderFrames(3);
  camera.m_RenderingPath = kRenderPathPrePass;
  ASSERT_EQ(kRenderPathPrePass, camera.GetRenderingPath());
  const std::vector<uint8_t> deferred = RenderFrames(3);
  EXPECT_EQ(0u, GetRenderBufferManager().GetTakenCount()) << "a light buffer or shadow texture is held after the frame";

  // The forward frame is the golden the deferred one must match.
  const PrePassLitCase& c = GetParam();
  std::filesystem::create_directories(BRIMO_GOLDEN_FAILURE_DIR);
  const std::string forwardPath = std::string(BRIMO_GOLDEN_FAILURE_DIR) + "/PrePassLighting" + c.name + "Forward.png";
  ASSERT_TRUE(golden::WriteRGB(forwardPath, golden::TopRowFirst(forward, kLitFrame, kLitFrame), kLitFrame, kLitFrame));
  if (c.level == LitLevel::kForwardScene && !c.hdr)
    EXPECT_LE(LargestChannelDifference(forward, deferred), kLDRLightsApart);
  else
    EXPECT_EQ("", golden::Compare(forwardPath, deferred, kLitFrame, kLitFrame, BRIMO_GOLDEN_FAILURE_DIR));

  // Not an unlit frame: the plane where the level's light falls is brighter
  // than the ambient alone leaves it (about 0.16 a channel).
  const Vector3f screen = camera.WorldToScreenPoint(c.lit);
  ASSERT_TRUE(screen.x >= 0 && screen.x < kLitFrame && screen.y >= 0 && screen.y < kLitFrame) << screen.x << ", " << screen.y;
  const ColorRGBAf lit = PixelAt(deferred, int32_t(screen.x), int32_t(screen.y));
  EXPECT_GT(lit.r + lit.g + lit.b, 0.6f) << "the plane took no light";
}

INSTANTIATE_TEST_SUITE_P(
  EachLightSet, PrePassLitLevelOnGLTest,
  testing::Values(
    PrePassLitCase{"ForwardScene", LitLevel::kForwardScene, kLightDirectional, false, false, Vector3f(0.0f, 0.0f, 1.0f)},
    PrePassLitCase{"ForwardSceneHDR", LitLevel::kForwardScene, kLightDirectional, true, false, Vector3f(0.0f, 0.0f, 1.0f)},
    // In the pool's front right quarter, which the cookie leaves lit.
    PrePassLitCase{"Spot", LitLevel::kSpot, kLightSpot, false, false, Vector3f(1.1f, 0.0f, 2.7f)},
    PrePassLitCase{"SpotCookie", LitLevel::kSpot, kLightSpot, false, true, Vector3f(1.1f, 0.0f, 2.7f)},
    PrePassLitCase{"DirectionalShadow", LitLevel::kShadow, kLightDirectional, false, false, Vector3f(1.5f, 0.0f, 2.0f)},
    // Beside the box's shadow, inside the spot's pool.
    PrePassLitCase{"SpotShadow", LitLevel::kShadow, kLightSpot, false, false, Vector3f(-1.7f, 0.0f, 4.5f)}),
  PrePassLitName);
