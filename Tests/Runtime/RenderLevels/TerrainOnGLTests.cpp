// A terrain drawn by the player's camera on the OpenGL device over Mesa's
// llvmpipe, behind the threaded client the player runs by default: the
// level holds the camera, the light and the splat and base-map shaders
// named in its shader name mapper; the terrain is made at run time and
// drawn by the camera's own render, once per frame before it culls.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Runtime/python/ScriptMapper.h"
#include "Tests/Runtime/RenderLevels/BuiltinShaderFiles.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"

namespace
{
constexpr int32_t kTerrainGoldenWidth = 160, kTerrainGoldenHeight = 120;

// An 8 x 8 RGBA32 texture with mip maps, made at run time on the device.
Texture2D* NewGroundTexture(uint32_t light, uint32_t dark, bool stripes)
{
  Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
  texture->Reset();
  texture->PostLoad(kPostLoadCreated);
  texture->InitTexture(8, 8, kTexFormatRGBA32, Texture2D::kMipmapMask, 1);
  uint8_t* bytes = texture->GetRawImageData();
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x)
    {
      const bool lit = stripes ? (y / 2) % 2 == 0 : (x / 2 + y / 2) % 2 == 0;
      const uint32_t texel = lit ? light : dark;
      std::memcpy(bytes + (y * 8 + x) * 4, &texel, 4);
    }
  texture->UpdateImageData();
  return texture;
}

class TerrainOnGLTest : public PlayerOnGLTest
{
};
}  // namespace

// The frame shows a rolling hill with small bumps, seen from above its near
// edge against the blue-grey background, lit from the upper left: grass
// (green checks) on its left half blends smoothly into sand (brown stripes)
// on its right, with no cracks (no background showing through) between the
// patches the quadtree draws finer near the camera and coarser far away.
TEST_F(TerrainOnGLTest, ATwoSplatSineTerrainMatchesItsGolden)
{
  {
    DataScene scene;
    GameObject& eye = scene.AddGameObject("Camera", Vector3f(32.0f, 22.0f, -10.0f));
    eye.QueryComponent<Transform>()->SetLocalEulerAngles(Vector3f(30.0f, 0.0f, 0.0f));
    Camera& camera = static_cast<Camera&>(scene.AddComponent(eye, Camera::kClassID));
    camera.SetClearFlags(2);
    camera.SetBackgroundColor(ColorRGBAf(0.35f, 0.45f, 0.6f, 1.0f));
    GameObject& sun = scene.AddGameObject("Light", Vector3f::zero);
    sun.QueryComponent<Transform>()->SetLocalEulerAngles(Vector3f(50.0f, 30.0f, 0.0f));
    Light& light = static_cast<Light&>(scene.AddComponent(sun, Light::kClassID));
    light.SetType(kLightDirectional);
    light.SetColor(ColorRGBAf(1, 1, 1, 1));
    light.SetIntensity(0.6f);
    std::vector<std::pair<Shader*, std::string>> shaders;
    for (const char* name : {"Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass",
                             "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass", "Diffuse"})
    {
      Shader& shader = NewStored<Shader>(scene);
      if (const BuiltinShaderFile* file = GeneratedBuiltinShader(name))
        shader.SetScript(file->text);
      shaders.emplace_back(&shader, name);
    }
    WriteSingleLevel(m_Folder, "Assets/Terrain.scene", scene, [&](GlobalManagerSet& managers) {
      ScriptMapper* mapper = static_cast<ScriptMapper*>(managers.Get(kScriptMapperSlot));
      ASSERT_NE(nullptr, mapper);
      for (const auto& [shader, name] : shaders)
        mapper->AddShader(shader, name);
    });
  }
  if (!StartOnGL(kGfxCreateThreaded, kTerrainGoldenWidth, kTerrainGoldenHeight))
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  EXPECT_EQ(std::string::npos, m_StartOutput.find("Unsupported: ")) << m_StartOutput;

  TerrainData* data = static_cast<TerrainData*>(CreateObjectOfClass(TerrainData::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  Heightmap& heightmap = data->GetHeightmap();
  heightmap.SetResolution(65);
  heightmap.SetSize(Vector3f(64.0f, 12.0f, 64.0f));
  data->PostLoad(kPostLoadCreated);
  std::vector<float> heights(65 * 65);
  for (int32_t y = 0; y < 65; ++y)
    for (int32_t x = 0; x < 65; ++x)
      heights[size_t(y) * 65 + x] = 0.5f + 0.35f * std::sin(float(x) * 0.09f) * std::sin(float(y) * 0.06f + 0.4f) +
                                    0.03f * std::sin(float(x) * 0.7f) * std::cos(float(y) * 0.55f);
  heightmap.SetHeights(0, 0, 65, 65, heights.data(), false);

  Texture2D* grass = NewGroundTexture(0xFF3CA040u, 0xFF287830u, false);
  Texture2D* sand = NewGroundTexture(0xFF70B4D8u, 0xFF5090B8u, true);
  SplatDatabase& splats = data->GetSplatDatabase();
  splats.SetAlphamapResolution(16);
  splats.SetBaseMapResolution(64);
  std::vector<SplatPrototype> layers(2);
  layers[0].texture = grass;
  layers[0].tileSize = Vector2f(8.0f, 8.0f);
  layers[1].texture = sand;
  layers[1].tileSize = Vector2f(6.0f, 6.0f);
  ASSERT_TRUE(splats.SetSplatPrototypes(layers));
  std::vector<float> weights(16 * 16 * 2);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
    {
      const float t = std::clamp((float(x) - 4.0f) / 7.0f, 0.0f, 1.0f);
      weights[(size_t(y) * 16 + x) * 2] = 1.0f - t;
      weights[(size_t(y) * 16 + x) * 2 + 1] = t;
    }
  ASSERT_TRUE(splats.SetAlphamaps(0, 0, 16, 16, weights.data()));
  ASSERT_TRUE(splats.RecalculateBasemapIfDirty());

  std::vector<uint8_t> frame;
  {
    TerrainRenderer renderer(PPtr<TerrainData>(data), Vector3f::zero, -1);
    renderer.GetDrawSettings().pixelError = 0.6f;
    renderer.GetDrawSettings().basemapDistance = 500.0f;
    renderer.SetDrawnByCameras(true);
    frame = RenderFrames(2);
    // The hill is drawn at more than one level, so seams between levels are in view.
    std::set<int32_t> levels;
    for (const TerrainRenderer::Patch& patch : renderer.GetPatches())
      if (patch.state == TerrainRenderer::kPatchDrawn)
        levels.insert(patch.level);
    EXPECT_GT(levels.size(), 1u);
  }
  EXPECT_EQ("", GoldenMismatch("TerrainSineTwoSplats.png", frame));
  DeleteObject(data);
  DeleteObject(grass);
  DeleteObject(sand);
}
