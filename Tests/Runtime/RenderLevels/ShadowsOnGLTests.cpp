// Shadows drawn by the forward loop on the OpenGL device over Mesa's
// llvmpipe, behind the threaded client the player runs by default: a level
// in a data folder, drawn with the built-in "Diffuse" shader as the build
// writes it (its shadow-caster and shadow-collector passes and its
// screen-shadow variants) and the blur shaders named in the level's mapper.
//
// What each frame shows: the sample scene's camera looking down at a grey
// plane lit by a sun from the front left; an orange box floats above the
// plane, and below it, towards the back right, lies its dark shadow on the
// plane. The plane and the box are lit the same way in every frame; only the
// shadow differs: hard-edged with a hard light, with softened edges with a
// soft one, and cut from one, two or four cascades fitted close or stable.
// With a spot light from above the box throws its shadow straight down
// inside the spot's pool of light; with a point light above it, the same
// from the light's cube map.
//
// Each frame matches its golden image; beside that, the shadow's centre is
// darker than the lit plane next to it, and after the frame the pool of
// temporary render textures holds nothing: every shadow map and screen
// shadow texture went back.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Tests/Runtime/RenderLevels/BuiltinShaderFiles.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/ForwardSampleScene.h"

namespace
{
constexpr int32_t kShadowFrame = 128;
constexpr float kShadowDegToRad = 3.14159265f / 180.0f;
// The floating box: edge 1, its centre 1.5 above the plane.
const Vector3f kFloatingBox(-0.3f, 1.5f, 4.5f);
constexpr float kFloatingBoxSize = 1.0f;

struct ShadowFrameCase
{
  const char* name;
  int32_t lightType;
  int32_t shadows;
  int32_t cascades;
  int32_t projection;  // 0 close fit, 1 stable fit
};

class ShadowsOnGLTest : public PlayerOnGLTest, public testing::WithParamInterface<ShadowFrameCase>
{
protected:
  // The level of the case; false (the test skips) without an EGL display.
  bool StartShadowedLevel()
  {
    const ShadowFrameCase& c = GetParam();
    {
      DataScene scene;
      using namespace ForwardSampleScene;
      const BuiltinShaderFile* diffuse = GeneratedBuiltinShader("Diffuse");
      if (diffuse == nullptr)
        return false;
      GameObject& eye = scene.AddGameObject("Camera", kCameraPosition);
      eye.QueryComponent<Transform>()->SetLocalEulerAngles(Vector3f(kCameraPitchDegrees, 0, 0));
      Camera& camera = static_cast<Camera&>(scene.AddComponent(eye, Camera::kClassID));
      camera.SetClearFlags(2);
      camera.SetBackgroundColor(kClear);
      AddMeshObject(scene, "Plane", Vector3f::zero, NewPlane(scene), NewMaterial(scene, diffuse->text.c_str(), kPlaneColour));
      AddMeshObject(scene, "Box", kFloatingBox, NewBox(scene, kFloatingBoxSize, false),
                    NewMaterial(scene, diffuse->text.c_str(), kCubeColour));
      Light* light = nullptr;
      if (c.lightType == kLightDirectional)
        light = &AddLight(scene, kLightDirectional, Vector3f::zero,
                          Vector3f(kSunElevationDegrees, kSunYawDegrees, 0), kSunColour, 0.6f);
      else
      {
        // Straight above the box, shining down.
        light = &AddLight(scene, c.lightType, kFloatingBox + Vector3f(0, 3.0f, 0), Vector3f(90, 0, 0), kSunColour, 1.0f);
        light->SetRange(8.0f);
        light->SetSpotAngle(70.0f);
      }
      light->SetShadows(c.shadows);
      std::vector<std::pair<Shader*, const char*>> blurs;
      for (const char* name : {"Hidden/Shadow-ScreenBlur", "Hidden/Shadow-ScreenBlurRotated"})
        if (const BuiltinShaderFile* file = GeneratedBuiltinShader(name))
        {
          Shader& shader = NewStored<Shader>(scene);
          shader.SetScript(file->text);
          blurs.emplace_back(&shader, name);
        }
      WriteSingleLevel(m_Folder, "Assets/Shadows.scene", scene, [&](GlobalManagerSet& managers) {
        if (QualitySettings* quality = dynamic_cast<QualitySettings*>(managers.Get(kQualitySettingsSlot)))
        {
          quality->SetPixelLightCount(kPixelLightCount);
          quality->SetShadowDistance(20.0f);
          quality->SetShadowCascades(c.cascades);
          quality->SetShadowProjection(c.projection);
        }
        if (ScriptMapper* mapper = static_cast<ScriptMapper*>(managers.Get(kScriptMapperSlot)))
          for (const auto& [shader, name] : blurs)
            mapper->AddShader(shader, name);
      });
    }
    // The built-in resources hold the spot light's default cookie.
    EXPECT_TRUE(AddBuiltinResources(BRIMO_BUILTIN_RESOURCES_FILE, std::string(m_Folder.Path())));
    return StartOnGL(kGfxCreateThreaded, kShadowFrame, kShadowFrame);
  }

  // The plane point below the box's centre along the light, and the screen
  // pixel showing it.
  Vector3f ShadowCentre() const
  {
    const ShadowFrameCase& c = GetParam();
    if (c.lightType != kLightDirectional)
      return Vector3f(kFloatingBox.x, 0, kFloatingBox.z);
    const Vector3f toSun = -RotateVectorByQuat(
      EulerToQuaternion(Vector3f(ForwardSampleScene::kSunElevationDegrees, ForwardSampleScene::kSunYawDegrees, 0) *
                        kShadowDegToRad),
      Vector3f(0, 0, 1));
    return kFloatingBox - toSun * (kFloatingBox.y / toSun.y);
  }
};

std::string ShadowCaseName(const testing::TestParamInfo<ShadowFrameCase>& info)
{
  return info.param.name;
}
}

TEST_P(ShadowsOnGLTest, TheBoxThrowsItsShadowOnThePlaneAndThePoolIsEmptyAfterTheFrame)
{
  if (!StartShadowedLevel())
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  const std::vector<uint8_t> pixels = RenderFrames(3);
  EXPECT_EQ(0u, GetRenderBufferManager().GetTakenCount()) << "no shadow map is held after the frame";
  EXPECT_EQ("", GoldenMismatch((std::string("Shadows") + GetParam().name + ".png").c_str(), pixels));

  Camera& camera = *static_cast<Camera*>(FindObjectById(GetRenderManagerPtr()->GetCameraIDs()[0]));
  const Vector3f centre = ShadowCentre();
  const Vector3f inShadow = camera.WorldToScreenPoint(centre);
  // Lit plane beside the shadow, towards the camera's left (within the pool
  // of a light above the box).
  const float aside = GetParam().lightType == kLightDirectional ? 2.2f : 1.4f;
  const Vector3f lit = camera.WorldToScreenPoint(centre + Vector3f(-aside, 0, 0));
  ASSERT_GE(lit.x, 0.0f);
  const ColorRGBAf shadowed = PixelAt(pixels, int32_t(inShadow.x), int32_t(inShadow.y));
  const ColorRGBAf open = PixelAt(pixels, int32_t(lit.x), int32_t(lit.y));
  EXPECT_LT(shadowed.r + shadowed.g + shadowed.b + 0.1f, open.r + open.g + open.b)
    << "the shadow's centre is darker than the lit plane beside it";
}

INSTANTIATE_TEST_SUITE_P(
  EachLightAndCascadeSet, ShadowsOnGLTest,
  testing::Values(ShadowFrameCase{"HardOneCascadeClose", kLightDirectional, kShadowsHard, 1, 0},
                  ShadowFrameCase{"HardTwoCascadesClose", kLightDirectional, kShadowsHard, 2, 0},
                  ShadowFrameCase{"HardFourCascadesClose", kLightDirectional, kShadowsHard, 4, 0},
                  ShadowFrameCase{"HardOneCascadeStable", kLightDirectional, kShadowsHard, 1, 1},
                  ShadowFrameCase{"HardTwoCascadesStable", kLightDirectional, kShadowsHard, 2, 1},
                  ShadowFrameCase{"HardFourCascadesStable", kLightDirectional, kShadowsHard, 4, 1},
                  ShadowFrameCase{"SoftOneCascadeClose", kLightDirectional, kShadowsSoft, 1, 0},
                  ShadowFrameCase{"SoftTwoCascadesStable", kLightDirectional, kShadowsSoft, 2, 1},
                  ShadowFrameCase{"SoftFourCascadesStable", kLightDirectional, kShadowsSoft, 4, 1},
                  ShadowFrameCase{"Spot", kLightSpot, kShadowsHard, 1, 0},
                  ShadowFrameCase{"Point", kLightPoint, kShadowsHard, 1, 0}),
  ShadowCaseName);
