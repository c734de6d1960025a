// The tree renderer's per-camera cull and sort over 100 000 trees.
//
// A 1000 m square terrain holds 100 000 seeded trees of one prototype; one
// camera stands 20 m above it looking across it. Each frame the tree
// renderer walks its cells (a box test per cell, the far leaves kept as
// billboard batches whose order changes only with the camera's region),
// tests the trees of the near leaves one by one, sorts the mesh trees and
// near billboards farthest first and queues the mesh trees' renderers.
//
// The peer does the same selection without the hierarchy: a frustum box
// test and a distance for every leaf cell of the same tree, a box test and a
// distance key for every tree of the leaves within the fade's end, and
// Boost's pdqsort of those keys, farthest first. Both run on the one thread,
// with the same allocator, all work timed. Counter: trees per second.

#include <benchmark/benchmark.h>
#include <boost/sort/pdqsort/pdqsort.hpp>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TreeRenderer.h"
#include "Runtime/python/ScriptMapper.h"
#include "Tests/Runtime/Terrain/TerrainPrefabs.h"
#include "Tests/Runtime/Terrain/TerrainWorldClasses.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/StartClassSystem.h"

namespace
{
constexpr int32_t kForestTrees = 100000;
constexpr float kMeshDistance = 50.0f, kBillboardDistance = 300.0f, kCrossFade = 10.0f;

Shader& AddForestShader(ScriptMapper& mapper, const char* name, const std::string& text)
{
  auto* shader = static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  shader->Reset();
  shader->SetScript(text);
  mapper.AddShader(shader, name);
  return *shader;
}

struct Forest
{
  TerrainData* data = nullptr;
  Camera* camera = nullptr;
};

// The class system as the player starts it, the batch-mode device with the
// caps imposters need, a scene, the shaders, the forest and the camera; once
// per process.
Forest& GetForest()
{
  static Forest forest = [] {
    ProvideTerrainWorldClasses();
    StartClassSystemAsThePlayerDoes();
    ApplyGraphicsCapsProfile("d3d9-sm3");
    GetGraphicsCaps().supportsRenderTextureFormat[0] = true;
    SetGfxDevice(new NullGfxDevice());
    SetManagerInSlot(kSceneSlot, CreateObjectOfClass(Scene::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    auto* mapper = static_cast<ScriptMapper*>(CreateObjectOfClass(ScriptMapper::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kScriptMapperSlot, mapper);
    const std::string plain = " { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } SubShader { Pass { SetTexture [_MainTex] { combine texture } } } }";
    AddForestShader(*mapper, "Hidden/TerrainEngine/BillboardTree", "Shader \"Hidden/TerrainEngine/BillboardTree\"" + plain);
    AddForestShader(*mapper, "Bench/Picture", "Shader \"Bench/Picture\"" + plain);
    Shader& bark = AddForestShader(*mapper, "Bench/Bark",
                                   "Shader \"Bench/Bark\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } SubShader { "
                                   "Tags { \"BillboardShader\" = \"Bench/Picture\" } Pass { SetTexture [_MainTex] { combine texture } } } }");
    SetRenderWindowRect(Rectf(0, 0, 1280, 720));

    Forest made;
    made.data = static_cast<TerrainData*>(CreateObjectOfClass(TerrainData::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    made.data->GetHeightmap().SetResolution(33);
    made.data->GetHeightmap().SetSize(Vector3f(1000.0f, 100.0f, 1000.0f));
    made.data->PostLoad(kPostLoadCreated);
    auto* mesh = static_cast<Mesh*>(CreateObjectOfClass(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->Reset();
    const Vector3f vertices[3] = {Vector3f(-2.0f, 0.0f, -2.0f), Vector3f(2.0f, 8.0f, 2.0f), Vector3f(-2.0f, 8.0f, 2.0f)};
    mesh->SetVertices(vertices, 3);
    const uint16_t triangle[3] = {0, 1, 2};
    mesh->SetTriangles(triangle, 3, 0, false);
    GameObject& prefab = NewTerrainPrefab("tree", mesh, {Material::CreateMaterial(bark, 0)});
    std::vector<TreePrototype> prototypes(1);
    prototypes[0].prefab = &prefab;
    TreeDatabase& trees = made.data->GetTreeDatabase();
    trees.SetTreePrototypes(prototypes);
    trees.RefreshPrototypes();
    Xorshift128 random;
    random.SetSeed(1234);
    std::vector<TreeInstance> instances(kForestTrees);
    for (TreeInstance& tree : instances)
    {
      const float x = random.NextUnitFloat(), z = random.NextUnitFloat();
      tree.position = Vector3f(x, 0.0f, z);
      tree.index = 0;
    }
    trees.SetTreeInstances(instances);

    GameObject& eye = CreateGameObject("camera", "Transform", nullptr);
    made.camera = static_cast<Camera*>(AddComponent(eye, Camera::kClassID, nullptr, nullptr));
    made.camera->SetFar(1000.0f);
    eye.QueryComponent<Transform>()->SetPosition(Vector3f(500.0f, 20.0f, 300.0f));
    eye.QueryComponent<Transform>()->SetLocalEulerAngles(Vector3f(5.0f, 10.0f, 0.0f));
    return made;
  }();
  return forest;
}

void BM_TreeRendererCullAndSort(benchmark::State& state)
{
  Forest& forest = GetForest();
  TreeRenderer renderer(PPtr<TerrainData>(forest.data), Vector3f::zero, -1);
  const std::vector<Light*> lights;
  size_t meshTrees = 0, batches = 0;
  for (auto _ : state)
  {
    ClearIntermediateRenderers(forest.camera->GetIntermediateRenderers(), 0);
    renderer.Render(*forest.camera, lights, kMeshDistance, kBillboardDistance, kCrossFade, 100000, 0);
    meshTrees = renderer.GetMeshTrees().size();
    batches = renderer.GetBillboardCells().size();
  }
  ClearIntermediateRenderers(forest.camera->GetIntermediateRenderers(), 0);
  state.counters["trees/s"] = benchmark::Counter(double(state.iterations()) * kForestTrees, benchmark::Counter::kIsRate);
  state.counters["mesh trees"] = double(meshTrees);
  state.counters["batches"] = double(batches);
}
BENCHMARK(BM_TreeRendererCullAndSort)->Unit(benchmark::kMicrosecond);

struct FlatCell
{
  AABB bounds;
  const TreeCell* cell;
};

void CollectLeaves(const TreeCell& cell, std::vector<FlatCell>& leaves)
{
  if (cell.IsLeaf())
  {
    leaves.push_back({cell.bounds, &cell});
    return;
  }
  CollectLeaves(*cell.left, leaves);
  CollectLeaves(*cell.right, leaves);
}

void BM_PdqsortWithABoxTestPerCell(benchmark::State& state)
{
  Forest& forest = GetForest();
  TreeRenderer renderer(PPtr<TerrainData>(forest.data), Vector3f::zero, -1);
  std::vector<FlatCell> leaves;
  CollectLeaves(*renderer.GetRoot(), leaves);
  TreeBillboardContext context;
  context.prototypes = &forest.data->GetTreeDatabase().GetRuntimePrototypes();
  context.terrainSize = Vector3f(1000.0f, 100.0f, 1000.0f);
  const float fadeEnd = (kMeshDistance + kCrossFade) * (kMeshDistance + kCrossFade);
  const float billboard = kBillboardDistance * kBillboardDistance;
  std::vector<float> keys;
  std::vector<const FlatCell*> farCells;
  size_t meshTrees = 0, batches = 0;
  for (auto _ : state)
  {
    Plane planes[6];
    ExtractProjectionPlanes(forest.camera->GetWorldToClipMatrix(), planes);
    const Vector3f p = forest.camera->GetPosition();
    keys.clear();
    farCells.clear();
    for (const FlatCell& leaf : leaves)
    {
      const float h = SqrDistancePointAABB(Vector3f(p.x, leaf.bounds.GetCenter().y, p.z), leaf.bounds);
      if (h > billboard || !IntersectAABBFrustumFull(leaf.bounds, planes))
        continue;
      if (h > fadeEnd)
      {
        farCells.push_back(&leaf);
        continue;
      }
      for (const TreeInstance& tree : leaf.cell->trees)
      {
        if (!IntersectAABBFrustumFull(TreeCell::ScaledMeshBounds(tree, context), planes))
          continue;
        const Vector3f w = TreeCell::WorldPosition(tree, context);
        const float d = (w.x - p.x) * (w.x - p.x) + (w.z - p.z) * (w.z - p.z);
        if (d < billboard)
          keys.push_back(d);
      }
    }
    boost::sort::pdqsort(keys.begin(), keys.end(), std::greater<float>());
    meshTrees = keys.size();
    batches = farCells.size();
    benchmark::DoNotOptimize(keys.data());
  }
  state.counters["trees/s"] = benchmark::Counter(double(state.iterations()) * kForestTrees, benchmark::Counter::kIsRate);
  state.counters["mesh trees"] = double(meshTrees);
  state.counters["batches"] = double(batches);
}
BENCHMARK(BM_PdqsortWithABoxTestPerCell)->Unit(benchmark::kMicrosecond);
}  // namespace
