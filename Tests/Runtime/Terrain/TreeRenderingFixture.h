/*
 * Puts the process-wide graphics state into a known shape, builds an empty tree terrain with a
 * camera, and offers helpers that fill and inspect them. SetUp must run first, since the helpers
 * use the terrain data, bark shader and camera it creates. A test then calls SetPrototypes, hands
 * trees from TreeAt or SeededForest to the database behind Trees(), aims with PlaceCamera and
 * reads what was drawn through Queued(). TearDown empties the camera's queue and restores the
 * graphics state before the base fixture shuts down.
 */
#pragma once
// What the tree drawing tests share: a terrain of 1000 x 1000 metres with
// tree prototypes built from prefabs in code (a bark shader whose
// "BillboardShader" tag names the billboard shader), the billboard tree
// shader the renderer finds by name, seeded forests and a camera.

#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Terrain/TerrainDrawingFixture.h"
#include "Tests/Runtime/Terrain/TerrainPrefabs.h"

// The tag value has to match the name SetUp registers for the billboard shader.
inline constexpr const char* kTreeFixtureBarkShader =
  "Shader \"Test/TreeBark\" { Properties { _Color (\"Main\", Color) = (1,1,1,1) _Cutoff (\"Cut\", Range(0,1)) = 0.25 "
  "_MainTex (\"Base\", 2D) = \"white\" {} } SubShader { Tags { \"BillboardShader\" = \"Test/TreeBillboard\" } "
  "Pass { SetTexture [_MainTex] { combine texture } } } }";
inline constexpr const char* kTreeFixtureBillboardShader =
  "Shader \"Test/TreeBillboard\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } SubShader { Pass { } } }";
inline constexpr const char* kTreeFixtureBillboardTreeShader =
  "Shader \"Hidden/TerrainEngine/BillboardTree\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } "
  "SubShader { Pass { SetTexture [_MainTex] { combine texture } } } }";

class TreeRenderingTest : public TerrainDrawingTest
{
protected:
  void SetUp() override
  {
    TerrainDrawingTest::SetUp();
    // Vertex programs and render textures: the caps imposters need.
    ApplyGraphicsCapsProfile("d3d9-sm3");
    GetGraphicsCaps().supportsRenderTextureFormat[0] = true;
    SetRenderWindowRect(Rectf(0, 0, 640, 480));
    RenderTexture::SetEnabled(true);
    m_Data = Keep(NewTerrainData(33, Vector3f(1000.0f, 100.0f, 1000.0f)));
    m_Bark = &AddShader("Test/TreeBark", kTreeFixtureBarkShader);
    AddShader("Test/TreeBillboard", kTreeFixtureBillboardShader);
    m_CameraObject = &CreateGameObject("camera", "Transform", nullptr);
    m_Camera = static_cast<Camera*>(AddComponent(*m_CameraObject, Camera::kClassID, nullptr, nullptr));
    // The terrain's diagonal is about 1414 m, so a camera standing anywhere on it has the far
    // corner in range.
    m_Camera->SetFar(5000.0f);
  }
  void TearDown() override
  {
    // The queue belongs to the camera, so it is emptied before the next line destroys the camera
    // with its object.
    ClearIntermediateRenderers(m_Camera->GetIntermediateRenderers(), 0);
    DestroyObjectImmediate(m_CameraObject, true);
    // Left to the destructor, the prefabs would outlive the base TearDown.
    m_Prefabs.reset();
    RenderTexture::SetEnabled(true);
    ApplyGraphicsCapsProfile("default");
    SetRenderWindowRect(Rectf());
    TerrainDrawingTest::TearDown();
  }
  TreeDatabase& Trees() { return m_Data->GetTreeDatabase(); }
  // Not called by SetUp, so a test chooses whether this shader exists.
  Shader& AddBillboardTreeShader() { return AddShader("Hidden/TerrainEngine/BillboardTree", kTreeFixtureBillboardTreeShader); }

  // A prefab whose mesh spans x and z in -halfWidth..halfWidth and y in
  // 0..height, one triangle a material.
  GameObject& NewTreePrefab(float halfWidth, float height, int32_t materialCount = 1)
  {
    Mesh* mesh = Keep(NewTerrainTestObject<Mesh>());
    // The first two vertices are opposite corners of the bounds; the third only keeps the triangle
    // from collapsing into a line.
    const Vector3f vertices[3] = {Vector3f(-halfWidth, 0.0f, -halfWidth), Vector3f(halfWidth, height, halfWidth),
                                  Vector3f(-halfWidth, height, halfWidth)};
    mesh->SetVertices(vertices, 3);
    mesh->SetSubMeshCount(uint32_t(materialCount));
    const uint16_t triangle[3] = {0, 1, 2};
    for (int32_t i = 0; i < materialCount; ++i)
      mesh->SetTriangles(triangle, 3, uint32_t(i), false);
    std::vector<Material*> materials;
    for (int32_t i = 0; i < materialCount; ++i)
      materials.push_back(Keep(Material::CreateMaterial(*m_Bark, 0)));
    return m_Prefabs->Keep(NewTerrainPrefab("tree", mesh, materials));
  }
  // Prototypes of the given aspects (tree width / tree height), 10 m high.
  void SetPrototypes(const std::vector<float>& aspects)
  {
    std::vector<TreePrototype> prototypes(aspects.size());
    // An aspect of 0.38 gives a half width of 0.38 * 10 / 1.9 = 2, so the mesh is 4 m wide.
    for (size_t i = 0; i < aspects.size(); ++i)
      prototypes[i].prefab = &NewTreePrefab(aspects[i] * 10.0f / 1.9f, 10.0f);
    Trees().SetTreePrototypes(prototypes);
    Trees().RefreshPrototypes();
  }
  static TreeInstance TreeAt(float x, float z, int32_t index = 0)
  {
    TreeInstance tree;
    // x and z are fractions of the terrain size, so 0.5 lies 500 m along.
    tree.position = Vector3f(x, 0.0f, z);
    tree.index = index;
    return tree;
  }
  // count trees at seeded random places over the whole terrain.
  static std::vector<TreeInstance> SeededForest(int32_t count, uint32_t seed, int32_t prototypes = 1)
  {
    // The generator is local, so equal arguments give an equal forest.
    Xorshift128 random;
    random.SetSeed(seed);
    std::vector<TreeInstance> trees;
    for (int32_t i = 0; i < count; ++i)
    {
      const float x = random.NextUnitFloat(), z = random.NextUnitFloat();
      // The index is drawn even for one prototype, where the remainder is 0, so positions depend
      // on the seed and not on the prototype count. That count must be at least 1, or the
      // remainder divides by zero.
      trees.push_back(TreeAt(x, z, int32_t(random.Next() % uint32_t(prototypes))));
    }
    return trees;
  }
  void PlaceCamera(const Vector3f& position, const Vector3f& eulerDegrees = Vector3f::zero)
  {
    Transform& transform = *m_CameraObject->QueryComponent<Transform>();
    transform.SetPosition(position);
    transform.SetLocalEulerAngles(eulerDegrees);
  }
  IntermediateRenderers& Queued() { return m_Camera->GetIntermediateRenderers(); }
  // Lets one test draw several times without counting earlier renderers again.
  void ClearQueued() { ClearIntermediateRenderers(Queued(), 0); }

  TerrainData* m_Data = nullptr;
  Shader* m_Bark = nullptr;
  GameObject* m_CameraObject = nullptr;
  Camera* m_Camera = nullptr;
  // Owns the prefabs NewTreePrefab returns by reference; null once TearDown has run.
  std::unique_ptr<TerrainPrefabList> m_Prefabs = std::make_unique<TerrainPrefabList>();
};
