#pragma once
// The fixture of the lighting tests: a level's quality, render settings,
// render manager and scene, a GL-like recording device installed as the
// current device, the built-in textures the lights use, and a builder of
// game objects with lights placed before they join the light manager.

#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/RenderingTestKit.h"

inline constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;

class LightSceneTest : public testing::Test
{
protected:
  void SetUp() override
  {
    SetRenderWindowRect(Rectf(0, 0, 640, 480));
    SetGfxDevice(&m_Device);
    DestroyBuiltinTextures();
    CreateBuiltinTextures();
    Scene::InitializeClass();
  }
  void TearDown() override
  {
    m_Objects.reset();
    Scene::CleanupClass();
    DestroyBuiltinTextures();
    SetGfxDevice(nullptr);
    SetRenderWindowRect(Rectf());
  }

  // Placed before the light joins, which takes its pose then; turned by the
  // euler angles (degrees).
  Light& NewLight(int32_t type, const Vector3f& position = Vector3f::zero, const Vector3f& euler = Vector3f::zero)
  {
    GameObject& gameObject = m_Objects->AddGameObject("Light", position);
    gameObject.QueryComponent<Transform>()->SetRotation(EulerToQuaternion(euler * kDegToRad));
    Light& light = *static_cast<Light*>(AddComponent(gameObject, Light::kClassID, nullptr, nullptr));
    light.SetType(type);
    return light;
  }

  RecordingGfxDevice m_Device{RecordingDeviceProfile::kGLLike};
  ScopedManager<QualitySettings> m_Quality{kQualitySettingsSlot};
  ScopedManager<RenderSettings> m_Settings{kRenderSettingsSlot};
  ScopedManager<RenderManager> m_RenderManager{kRenderManagerSlot};
  ScopedManager<Scene> m_Scene{kSceneSlot};
  std::unique_ptr<RenderTestScene> m_Objects = std::make_unique<RenderTestScene>();
};
