// Grass and trees on a terrain, drawn by the player's camera on the OpenGL
// device over Mesa's llvmpipe behind the threaded client the player runs by
// default: the terrain, its detail renderer and its tree renderer are drawn
// by cameras, so the camera's own cull queues the patches, the grass and
// the trees; the far trees sample the imposter texture the tree renderer
// renders with its own camera in the middle of that cull.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/DetailRenderer.h"
#include "Runtime/Terrain/ImposterRenderTexture.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainPropertyNames.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Runtime/Terrain/TreeRenderer.h"
#include "Runtime/python/ScriptMapper.h"
#include "Tests/Runtime/RenderLevels/BuiltinShaderFiles.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Runtime/Terrain/TerrainPrefabs.h"

namespace
{
constexpr int32_t kForestGoldenWidth = 160, kForestGoldenHeight = 120;

const char* const kForestTreeShader =
  "Shader \"Test/ForestTree\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} _Cutoff (\"Cut\", Range(0,1)) = 0.5 } "
  "SubShader { Tags { \"BillboardShader\" = \"Test/ForestTreePicture\" } Pass { Cull Off AlphaTest Greater 0.5 SetTexture [_MainTex] { combine texture } } } }";
const char* const kForestTreePictureShader =
  "Shader \"Test/ForestTreePicture\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } "
  "SubShader { Pass { Cull Off AlphaTest Greater 0.5 SetTexture [_MainTex] { combine texture } } } }";

// A size x size RGBA32 texture with mip maps, made at run time on the device.
Texture2D* NewForestTexture(int32_t size, uint32_t (*texel)(int32_t x, int32_t y, int32_t size))
{
  Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
  texture->Reset();
  texture->PostLoad(kPostLoadCreated);
  texture->InitTexture(size, size, kTexFormatRGBA32, Texture2D::kMipmapMask, 1);
  uint8_t* bytes = texture->GetRawImageData();
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x)
    {
      const uint32_t value = texel(x, y, size);
      std::memcpy(bytes + (size_t(y) * size + x) * 4, &value, 4);
    }
  texture->UpdateImageData();
  return texture;
}

// A tree of two crossed quads, 4 m wide and 8 m tall, standing on its origin.
Mesh* NewForestTreeMesh()
{
  Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  mesh->Reset();
  mesh->PostLoad(kPostLoadCreated);
  const Vector3f vertices[8] = {{-2, 0, 0}, {2, 0, 0}, {-2, 8, 0}, {2, 8, 0}, {0, 0, -2}, {0, 0, 2}, {0, 8, -2}, {0, 8, 2}};
  const Vector2f uvs[8] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 0}, {1, 0}, {0, 1}, {1, 1}};
  mesh->SetVertices(vertices, 8);
  mesh->SetUv(0, uvs, 8);
  const uint16_t triangles[12] = {0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7};
  mesh->SetTriangles(triangles, 12, 0, false);
  mesh->RecalculateBounds();
  return mesh;
}

// A crown narrowing upwards over a trunk, transparent around it.
uint32_t ForestTreeTexel(int32_t x, int32_t y, int32_t size)
{
  const float u = (float(x) + 0.5f) / float(size) - 0.5f, v = (float(y) + 0.5f) / float(size);
  if (v < 0.25f)
    return std::fabs(u) < 0.06f ? 0xFF1E3C5Au : 0x00000000u;
  return std::fabs(u) < 0.5f * (1.0f - v) + 0.04f ? 0xFF1E6E1Eu : 0x00000000u;
}

// A tuft of grass: a blade-shaped opaque middle.
uint32_t ForestGrassTexel(int32_t x, int32_t y, int32_t size)
{
  const float u = (float(x) + 0.5f) / float(size) - 0.5f, v = (float(y) + 0.5f) / float(size);
  return std::fabs(u) < 0.45f * (1.0f - v) ? 0xFF40D070u : 0x00000000u;
}

uint32_t ForestGroundTexel(int32_t x, int32_t y, int32_t) { return (x / 2 + y / 2) % 2 == 0 ? 0xFF3A6A8Au : 0xFF335E7Au; }

class TreesAndGrassOnGLTest : public PlayerOnGLTest
{
};
}  // namespace

// The frame shows a flat terrain of brown checks under the blue-grey
// sky, seen from just above it: grass tufts stand over the near ground,
// full mesh trees (two crossed cards each, dark green crowns on thin
// trunks) stand near the camera and flat billboard trees of the same shape
// stand further off, smaller with distance.
TEST_F(TreesAndGrassOnGLTest, GrassTuftsMeshTreesAndBillboardsMatchTheirGolden)
{
  const std::vector<std::pair<std::string, const char*>> ownShaders = {
    {"Test/ForestTree", kForestTreeShader}, {"Test/ForestTreePicture", kForestTreePictureShader}};
  {
    DataScene scene;
    GameObject& eye = scene.AddGameObject("Camera", Vector3f(32.0f, 4.0f, 2.0f));
    eye.QueryComponent<Transform>()->SetLocalEulerAngles(Vector3f(8.0f, 0.0f, 0.0f));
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
    for (const char* name : {"Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass", "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass",
                             "Diffuse", "Hidden/TerrainEngine/Details/BillboardWavingDoublePass",
                             "Hidden/TerrainEngine/Details/Vertexlit", "Hidden/TerrainEngine/Details/WavingDoublePass",
                             "Hidden/TerrainEngine/BillboardTree"})
    {
      Shader& shader = NewStored<Shader>(scene);
      if (const BuiltinShaderFile* file = GeneratedBuiltinShader(name))
        shader.SetScript(file->text);
      shaders.emplace_back(&shader, name);
    }
    for (const auto& [name, text] : ownShaders)
    {
      Shader& shader = NewStored<Shader>(scene);
      shader.SetScript(text);
      shaders.emplace_back(&shader, name);
    }
    WriteSingleLevel(m_Folder, "Assets/Forest.scene", scene, [&](GlobalManagerSet& managers) {
      ScriptMapper* mapper = static_cast<ScriptMapper*>(managers.Get(kScriptMapperSlot));
      ASSERT_NE(nullptr, mapper);
      for (const auto& [shader, name] : shaders)
        mapper->AddShader(shader, name);
    });
  }
  if (!StartOnGL(kGfxCreateThreaded, kForestGoldenWidth, kForestGoldenHeight))
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  EXPECT_EQ(std::string::npos, m_StartOutput.find("Unsupported: ")) << m_StartOutput;

  TerrainData* data = static_cast<TerrainData*>(CreateObjectOfClass(TerrainData::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  Heightmap& heightmap = data->GetHeightmap();
  heightmap.SetResolution(33);
  heightmap.SetSize(Vector3f(64.0f, 10.0f, 64.0f));
  data->PostLoad(kPostLoadCreated);

  Texture2D* ground = NewForestTexture(8, &ForestGroundTexel);
  Texture2D* grass = NewForestTexture(16, &ForestGrassTexel);
  Texture2D* bark = NewForestTexture(32, &ForestTreeTexel);
  SplatDatabase& splats = data->GetSplatDatabase();
  splats.SetAlphamapResolution(16);
  splats.SetBaseMapResolution(16);
  std::vector<SplatPrototype> layers(1);
  layers[0].texture = ground;
  layers[0].tileSize = Vector2f(4.0f, 4.0f);
  ASSERT_TRUE(splats.SetSplatPrototypes(layers));
  const std::vector<float> weights(16 * 16, 1.0f);
  ASSERT_TRUE(splats.SetAlphamaps(0, 0, 16, 16, weights.data()));
  ASSERT_TRUE(splats.RecalculateBasemapIfDirty());

  // Grass tufts over the near 24 m of the terrain, 8 m patches.
  DetailDatabase& details = data->GetDetailDatabase();
  std::vector<DetailPrototype> grassPrototypes(1);
  grassPrototypes[0].prototypeTexture = grass;
  grassPrototypes[0].renderMode = kDetailBillboard;
  grassPrototypes[0].minWidth = grassPrototypes[0].maxWidth = 0.6f;
  grassPrototypes[0].minHeight = grassPrototypes[0].maxHeight = 0.5f;
  details.SetDetailPrototypes(grassPrototypes);
  details.SetDetailResolution(64, 8);
  // Still grass: the frame must not depend on how long the player ran before.
  details.m_WavingGrassAmount = 0.0f;
  details.m_WavingGrassStrength = 0.0f;
  std::vector<int32_t> density(64 * 24, 1);
  details.SetLayers(0, 0, 64, 24, 0, density.data());

  // Two rows of four trees within 30 m of the camera, three rows beyond.
  Material* treeMaterial = nullptr;
  if (const ScriptMapper* mapper = GetScriptMapperPtr())
    if (Shader* shader = mapper->FindShader("Test/ForestTree"))
      treeMaterial = Material::CreateMaterial(*shader, 0);
  ASSERT_NE(nullptr, treeMaterial);
  treeMaterial->SetTexture(TreePropertyNames::mainTex, bark);
  Mesh* treeMesh = NewForestTreeMesh();
  TerrainPrefabList prefabs;
  GameObject& prefab = prefabs.Keep(NewTerrainPrefab("ForestTree", treeMesh, {treeMaterial}));
  std::vector<TreePrototype> treePrototypes(1);
  treePrototypes[0].prefab = &prefab;
  TreeDatabase& trees = data->GetTreeDatabase();
  trees.SetTreePrototypes(treePrototypes);
  trees.RefreshPrototypes();
  std::vector<TreeInstance> forest;
  for (float z : {0.3f, 0.4f, 0.6f, 0.75f, 0.9f})
    for (float x : {0.3f, 0.42f, 0.58f, 0.7f})
    {
      TreeInstance tree;
      tree.position = Vector3f(x + (z > 0.5f ? 0.05f : 0.0f), 0.0f, z);
      forest.push_back(tree);
    }
  trees.SetTreeInstances(forest);

  std::vector<uint8_t> frame;
  {
    TerrainRenderer terrain(PPtr<TerrainData>(data), Vector3f::zero, -1);
    terrain.SetDrawnByCameras(true);
    DetailRenderer grassRenderer(PPtr<TerrainData>(data), Vector3f::zero, -1);
    grassRenderer.SetDrawnByCameras(true, 30.0f, 0, 1.0f);
    TreeRenderer treeRenderer(PPtr<TerrainData>(data), Vector3f::zero, -1);
    TreeDrawSettings& settings = treeRenderer.GetDrawSettings();
    settings.meshTreeDistance = 30.0f;
    settings.billboardTreeDistance = 200.0f;
    settings.crossFadeLength = 2.0f;
    treeRenderer.SetDrawnByCameras(true);
    frame = RenderFrames(2);
    // The two near rows are meshes, the three far rows billboards.
    EXPECT_EQ(8u, treeRenderer.GetMeshTrees().size());
    size_t billboards = treeRenderer.GetNearBillboards().size();
    for (const TreeCell* cell : treeRenderer.GetBillboardCells())
      billboards += cell->trees.size();
    EXPECT_EQ(12u, billboards);
    ASSERT_NE(nullptr, treeRenderer.GetImposter());
    EXPECT_EQ(1, treeRenderer.GetImposter()->GetRenderCount());
    EXPECT_FALSE(grassRenderer.GetCache(kDetailBillboard).empty());
  }
  EXPECT_EQ("", GoldenMismatch("TerrainTreesAndGrass.png", frame));
  DeleteObject(data);
  DeleteObject(treeMaterial);
  DeleteObject(treeMesh);
  DeleteObject(ground);
  DeleteObject(grass);
  DeleteObject(bark);
}
