// One pass over 2,000 small mesh renderers (24 vertices of position, normal
// and texture set 0, 12 triangles, each at its own place) handed to the mesh
// batching run on the null device: with dynamic batching on, the run copies
// them into a few batches of the device's dynamic buffer; with it off, each
// is drawn alone with its own world matrix. The two are each other's peer:
// the ratio is what dynamic batching costs or saves on the CPU side.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>
#include "Benchmarks/MeshBenchmarkSupport.h"
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
constexpr int32_t kRenderers = 2000;
constexpr uint32_t kVertices = 24;
constexpr uint32_t kIndices = 36;

struct World
{
  World()
  {
    StartMeshBenchmarkClassSystem();
    device.reset(CreateNullGfxDevice());
    SetGfxDevice(device.get());
    settings = static_cast<BuildSettings*>(ProduceObject<BuildSettings>(kMemDefault, kCreateObjectDefault));
    AssignInstanceId(settings);
    SetManagerInSlot(kBuildSettingsSlot, settings);

    mesh = static_cast<Mesh*>(CreateObjectOfClass(Mesh::kClassID, 0, kMemDefault, kCreateObjectDefault));
    mesh->ResizeVertices(kVertices, 1 | 2 | 8);
    uint8_t* bytes = mesh->GetVertexData().GetDataPtr();
    for (uint32_t i = 0; i < mesh->GetVertexData().GetDataSize(); ++i)
      bytes[i] = uint8_t(i * 7);
    uint16_t indices[kIndices];
    for (uint32_t i = 0; i < kIndices; ++i)
      indices[i] = uint16_t((i * 5) % kVertices);
    mesh->SetIndices(indices, kIndices, 0, kMeshIndices16Bit);
    mesh->PostLoad(kPostLoadCreated);

    pass.Bind(kShaderChannelVertex, 1);
    pass.Bind(kShaderChannelNormal, 3);
    pass.Bind(kShaderChannelTexCoord0, 5);
    for (int32_t i = 0; i < kRenderers; ++i)
    {
      GameObject& object = CreateGameObject("r", "Transform", "MeshRenderer", nullptr);
      MeshRenderer* renderer = object.QueryComponent<MeshRenderer>();
      renderer->SetSharedMesh(PPtr<Mesh>(mesh));
      Matrix4x4f matrix = Matrix4x4f::identity;
      matrix.m_Data[12] = float(i % 50);
      matrix.m_Data[13] = float(i / 50);
      items.push_back(BatchInstanceData{matrix, renderer, 0, 0});
    }
  }

  std::unique_ptr<GfxDevice> device;
  BuildSettings* settings = nullptr;
  Mesh* mesh = nullptr;
  ChannelAssigns pass;
  std::vector<BatchInstanceData> items;
};

World& GetWorld()
{
  static World world;
  return world;
}

void RunBatch(benchmark::State& state, bool dynamicBatching)
{
  World& world = GetWorld();
  world.settings->enableDynamicBatching = dynamicBatching;
  for (auto _ : state)
  {
    MeshRenderer::RenderMultiple(world.items.data(), kRenderers, world.pass);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRenderers);
}

void BM_RenderMultiple_DynamicBatching(benchmark::State& state)
{
  RunBatch(state, true);
}
BENCHMARK(BM_RenderMultiple_DynamicBatching)->Unit(benchmark::kMicrosecond);

void BM_RenderMultiple_OneByOne(benchmark::State& state)
{
  RunBatch(state, false);
}
BENCHMARK(BM_RenderMultiple_OneByOne)->Unit(benchmark::kMicrosecond);
}
