// The forward loop on a real device: a first level stored in a data folder
// (a camera, an unlit cube and a lit plane under one directional light),
// started by the player on the OpenGL device over Mesa's llvmpipe, a few
// frames run and the frame read back. Checked analytically: the clear
// colour where nothing is drawn, the unlit cube's flat colour, the Lambert
// term of the directional light on the plane, and a point light's
// additive contribution.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#include "PlatformDependent/Win/GLContextWin.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightAttenuation.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Tests/Runtime/Camera/PlayerLevelTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Support/ForwardSceneShaders.h"
#include "Tests/Support/TestWindows.h"

namespace
{
constexpr int32_t kFrame = 128;
constexpr float kDegToRad = 3.14159265f / 180.0f;
const ColorRGBAf kClear(0.2f, 0.3f, 0.4f, 1.0f);
const ColorRGBAf kUnlit(0.9f, 0.1f, 0.6f, 1.0f);
const ColorRGBAf kPlaneColour(0.8f, 0.8f, 0.8f, 1.0f);
const ColorRGBAf kSunColour(1.0f, 0.9f, 0.7f, 1.0f);
constexpr float kSunIntensity = 0.3f;
// Two point lights over the plane: the near one reaches the bottom rows of
// the frame, the far one the plane's right side behind the cube.
const Vector3f kNearLight(0, 1, -2);
const Vector3f kFarLight(4, 1, 8);
constexpr float kPointRange = 4.0f;
const ColorRGBAf kPointColour(0.6f, 0.8f, 1.0f, 1.0f);
constexpr float kPointIntensity = 0.4f;

Material& NewMaterial(DataScene& scene, const char* shaderText, const ColorRGBAf& colour)
{
  Shader& shader = NewStored<Shader>(scene);
  shader.SetScript(shaderText);
  Material& material = NewStored<Material>(scene);
  material.SetShader(&shader);
  // The shader is not parsed while the level is written: the stored value is set.
  material.GetSavedProperties().m_Colors[FastPropertyName("_Color")] = colour;
  return material;
}

// Four faces' worth of quads: each face its own four vertices and normal.
Mesh& NewCube(DataScene& scene)
{
  std::vector<Vector3f> positions, normals;
  std::vector<uint32_t> indices;
  const Vector3f axes[3] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
  for (int32_t axis = 0; axis < 3; ++axis)
  {
    for (float sign : {1.0f, -1.0f})
    {
      const Vector3f n = axes[axis] * sign;
      const Vector3f u = axes[(axis + 1) % 3] * 0.5f;
      const Vector3f v = Cross(n, u);
      const uint32_t base = uint32_t(positions.size());
      for (const Vector3f& corner : {n * 0.5f - u - v, n * 0.5f + u - v, n * 0.5f + u + v, n * 0.5f - u + v})
      {
        positions.push_back(corner);
        normals.push_back(n);
      }
      for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
        indices.push_back(base + i);
    }
  }
  Mesh& mesh = NewStored<Mesh>(scene);
  mesh.SetVertices(positions.data(), int32_t(positions.size()));
  mesh.SetNormals(normals.data(), int32_t(normals.size()));
  mesh.SetTriangles(indices.data(), int32_t(indices.size()), 0, false);
  return mesh;
}

// A square of side 20 in the xz plane, facing up.
Mesh& NewPlane(DataScene& scene)
{
  const Vector3f positions[4] = {Vector3f(-10, 0, -10), Vector3f(-10, 0, 10), Vector3f(10, 0, 10), Vector3f(10, 0, -10)};
  const Vector3f normals[4] = {Vector3f(0, 1, 0), Vector3f(0, 1, 0), Vector3f(0, 1, 0), Vector3f(0, 1, 0)};
  const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
  Mesh& mesh = NewStored<Mesh>(scene);
  mesh.SetVertices(positions, 4);
  mesh.SetNormals(normals, 4);
  mesh.SetTriangles(indices, 6, 0, false);
  return mesh;
}

void AddLight(DataScene& scene, int32_t type, const Vector3f& position, const Vector3f& euler, const ColorRGBAf& colour,
              float intensity)
{
  GameObject& object = scene.AddGameObject("Light", position);
  object.QueryComponent<Transform>()->SetLocalEulerAngles(euler);
  Light& light = static_cast<Light&>(scene.AddComponent(object, Light::kClassID));
  light.SetType(type);
  light.SetColor(colour);
  light.SetIntensity(intensity);
  light.SetRange(kPointRange);
}

void AddMeshObject(DataScene& scene, const char* name, const Vector3f& position, Mesh& mesh, Material& material)
{
  GameObject& object = scene.AddGameObject(name, position);
  static_cast<MeshFilter&>(scene.AddComponent(object, MeshFilter::kClassID)).SetSharedMesh(PPtr<Mesh>(&mesh));
  MeshRenderer& renderer = static_cast<MeshRenderer&>(scene.AddComponent(object, MeshRenderer::kClassID));
  renderer.SetMaterialCount(1);
  renderer.SetMaterial(PPtr<Material>(&material), 0);
}

class ForwardSceneOnGLTest : public PlayerLevelTest
{
protected:
  static LRESULT PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
  {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  void TearDown() override
  {
    if (m_GL != nullptr)
    {
      GetScreenManager().SetWindow(nullptr);
      DestroyGfxDevice();
      m_Windows.reset();
    }
    PlayerLevelTest::TearDown();
  }

  // A camera at (0, 2, -6) looking along +z, clearing to kClear; the unlit
  // cube right ahead at (0, 2, 4); the lit plane at y = 0 under a sun that
  // shines down at 60 degrees from the horizon and the two point lights.
  // Four per-pixel lights, so both point lights get additive passes.
  void WriteFirstLevel()
  {
    DataScene scene;
    GameObject& eye = scene.AddGameObject("Camera", Vector3f(0, 2, -6));
    Camera& camera = static_cast<Camera&>(scene.AddComponent(eye, Camera::kClassID));
    camera.SetClearFlags(2);
    camera.SetBackgroundColor(kClear);
    AddMeshObject(scene, "Cube", Vector3f(0, 2, 4), NewCube(scene), NewMaterial(scene, kUnlitColorShaderText, kUnlit));
    AddMeshObject(scene, "Plane", Vector3f(0, 0, 0), NewPlane(scene),
                  NewMaterial(scene, kDiffuseShaderText, kPlaneColour));
    AddLight(scene, kLightDirectional, Vector3f::zero, Vector3f(60, 0, 0), kSunColour, kSunIntensity);
    for (const Vector3f& position : {kNearLight, kFarLight})
      AddLight(scene, kLightPoint, position, Vector3f::zero, kPointColour, kPointIntensity);
    WriteSingleLevel(m_Folder, "Assets/Forward.scene", scene, [](GlobalManagerSet& managers) {
      static_cast<QualitySettings*>(managers.Get(kQualitySettingsSlot))->SetPixelLightCount(4);
    });
  }

  // Starts the player on the OpenGL device in a kFrame-square window; false
  // (the test skips) where the machine has no EGL display.
  bool StartOnGL()
  {
    EXPECT_TRUE(PlayerInitEngineNoGraphics(m_Folder.Path(), m_Folder.Path()));
    m_GL = CreateGfxDeviceGL();
    if (m_GL == nullptr)
      return false;
    SetGfxDevice(m_GL);
    m_Windows = std::make_unique<TestWindows>(u"ForwardSceneWindow", &PlainWindowProc);
    EXPECT_TRUE(GetScreenManager().SetWindow(m_Windows->Make(0, 0, kFrame, kFrame)));
    EXPECT_TRUE(GetScreenManager().SetResolutionImmediate(kFrame, kFrame, false, 0));
    EXPECT_TRUE(PlayerInitEngineGraphics());
    LoadFirstLevel();
    SetRenderWindowRect(Rectf(0, 0, kFrame, kFrame));
    return true;
  }

  // Runs frames and reads the last one back, bottom row first, RGB.
  std::vector<uint8_t> RenderFrames(int32_t frames)
  {
    for (int32_t i = 0; i < frames; ++i)
      PlayerLoop(false, true);
    std::vector<uint8_t> pixels(size_t(kFrame * kFrame * 3), 0);
    ImageReference image(kFrame, kFrame, kFrame * 3, kTexFormatRGB24, pixels.data());
    EXPECT_TRUE(m_GL->ReadbackImage(image, 0, 0, kFrame, kFrame, 0, 0));
    return pixels;
  }

  static ColorRGBAf PixelAt(const std::vector<uint8_t>& pixels, int32_t x, int32_t y)
  {
    const uint8_t* p = &pixels[size_t((y * kFrame + x) * 3)];
    return ColorRGBAf(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1.0f);
  }

  static void ExpectColour(const ColorRGBAf& expected, const ColorRGBAf& actual, const char* what)
  {
    for (int32_t c = 0; c < 3; ++c)
      EXPECT_NEAR(expected[c], actual[c], 3.0f / 255.0f) << what << " channel " << c;
  }

  GfxDevice* m_GL = nullptr;
  std::unique_ptr<TestWindows> m_Windows;
};
}

TEST_F(ForwardSceneOnGLTest, TheClearTheUnlitCubeAndTheSunlitPlaneReadBackAsComputed)
{
  WriteFirstLevel();
  if (!StartOnGL())
    GTEST_SKIP() << "no EGL display on this machine";
  const std::vector<uint8_t> pixels = RenderFrames(3);
  ExpectColour(kClear, PixelAt(pixels, 2, kFrame - 3), "clear colour at the top left");
  ExpectColour(kUnlit, PixelAt(pixels, kFrame / 2, kFrame / 2), "unlit cube at the centre");
  // The plane faces up; the sun comes from 60 degrees above the horizon;
  // the level's render settings keep their default ambient.
  ASSERT_NE(nullptr, GetRenderSettingsPtr());
  const ColorRGBAf ambient = GetRenderSettingsPtr()->GetAmbientLight();
  const float lambert = std::sin(60.0f * kDegToRad);
  ColorRGBAf lit;
  for (int32_t c = 0; c < 3; ++c)
    lit[c] = kPlaneColour[c] * (ambient[c] + kSunColour[c] * kSunIntensity * 2.0f * lambert);
  // Row 40 meets the plane beyond the near light's range and before the far one's.
  for (const int32_t x : {10, kFrame / 2, kFrame - 10})
    ExpectColour(lit, PixelAt(pixels, x, 40), "plane in sunlight only");

  // The bottom centre pixel also gets the near light's additive pass.
  Camera& camera = *static_cast<Camera*>(FindObjectById(GetRenderManagerPtr()->GetCameraIDs()[0]));
  const Ray ray = camera.ScreenPointToRay(Vector2f(kFrame / 2 + 0.5f, 10.5f));
  const Vector3f onPlane = ray.GetPoint(-ray.GetOrigin().y / ray.GetDirection().y);
  const Vector3f toLight = kNearLight - onPlane;
  const float distance = Magnitude(toLight);
  const float pointTerm = 2.0f * kPointIntensity * (toLight.y / distance) *
                          ComputeLightAttenuation(distance * distance / (kPointRange * kPointRange));
  ColorRGBAf withPoint;
  for (int32_t c = 0; c < 3; ++c)
    withPoint[c] = lit[c] + kPlaneColour[c] * kPointColour[c] * pointTerm;
  ExpectColour(withPoint, PixelAt(pixels, kFrame / 2, 10), "plane under the near point light");
}
