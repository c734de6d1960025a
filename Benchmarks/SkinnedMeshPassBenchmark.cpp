// The per-frame skinning pass over 256 seen skinned renderers (1,024
// vertices each of position, normal, texture set 0 and tangent, two bones a
// vertex) on the null device, beside its peer: the same 256 jobs run
// straight through DeformSkinnedMesh into memory of their own. The ratio is
// what the pass adds around the kernels: bone matrices, the buffer mapping
// and the job group.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>
#include "Benchmarks/MeshBenchmarkSupport.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
constexpr int32_t kRenderers = 256;
constexpr uint32_t kVertices = 1024;

// The scene both benchmarks share: one mesh used by all 256 renderers, each with two bones of its
// own. The constructor runs in a fixed order: class system, device, mesh data, then the renderers
// that refer to the mesh.
struct World
{
  World()
  {
    StartMeshBenchmarkClassSystem();
    device.reset(CreateNullGfxDevice());
    SetGfxDevice(device.get());

    mesh = static_cast<Mesh*>(CreateObjectOfClass(Mesh::kClassID, 0, kMemDefault, kCreateObjectDefault));
    mesh->ResizeVertices(kVertices, 1 | 2 | 8 | 32);
    float* floats = reinterpret_cast<float*>(mesh->GetVertexData().GetDataPtr());
    // Fills every 4-byte word of the vertex data with a value from 0.5 to 1.46, repeating every 97
    // words. No component is zero, so no normal or tangent has zero length.
    for (uint32_t i = 0; i < mesh->GetVertexData().GetDataSize() / 4; ++i)
      floats[i] = float(i % 97) * 0.01f + 0.5f;
    // The buffer is filled with the mesh's triangles: 341 of them.
    std::vector<uint16_t> indices(kVertices - kVertices % 3);
    // 1024 - 1024 % 3 gives 1023 indices; the largest value, 1022, fits the 16-bit index format.
    for (size_t i = 0; i < indices.size(); ++i)
      indices[i] = uint16_t(i);
    mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, kMeshIndices16Bit);
    std::vector<BoneInfluence> skin(kVertices);
    for (uint32_t i = 0; i < kVertices; ++i)
    {
      skin[i].boneIndex[0] = 0;
      skin[i].boneIndex[1] = 1;
      // The two weights add up to one: vertex 3 gets 0.3 and 0.7, vertex 10 gets 0 and 1.
      skin[i].weight[0] = float(i % 10) * 0.1f;
      skin[i].weight[1] = 1.0f - skin[i].weight[0];
    }
    mesh->SetBoneWeights(skin.data(), int32_t(kVertices));
    // One pose for each bone index the weights use. As identities they add no offset of their own,
    // so the skinning depends on the bone transforms alone.
    const Matrix4x4f poses[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
    mesh->SetBindposes(poses, 2);
    mesh->PostLoad(kPostLoadCreated);

    for (int32_t i = 0; i < kRenderers; ++i)
    {
      GameObject& object = CreateGameObject("s", "Transform", "SkinnedMeshRenderer", nullptr);
      SkinnedMeshRenderer& renderer = *object.QueryComponent<SkinnedMeshRenderer>();
      dynamic_array<PPtr<Transform>> bones(kMemDefault);
      for (int32_t b = 0; b < 2; ++b)
      {
        Transform& bone = *CreateGameObject("b", "Transform", nullptr).QueryComponent<Transform>();
        // Each renderer's bones stand in their own place, (5, 0, 0) and (5, 1, 0) for renderer 5,
        // so no two renderers share the same pair of bone positions.
        bone.SetPosition(Vector3f(float(i), float(b), 0));
        bones.push_back(PPtr<Transform>(&bone));
      }
      renderer.SetBones(bones);
      renderer.SetQuality(2);
      renderer.SetMesh(PPtr<Mesh>(mesh));
      // No camera culls anything here, so each renderer is told by hand that it is seen; the pass
      // is meant to be measured over seen renderers.
      renderer.RendererBecameVisible();
      renderers.push_back(&renderer);
    }
  }

  std::unique_ptr<GfxDevice> device;
  Mesh* mesh = nullptr;
  std::vector<SkinnedMeshRenderer*> renderers;
};

// Built on the first call and kept until the program ends, so whichever benchmark runs first pays
// for the setup, before its timed loop.
World& GetWorld()
{
  static World world;
  return world;
}

void BM_SkinningPass(benchmark::State& state)
{
  // Called only for its effect: the pass is handed no renderers, so they must exist before the
  // loop starts.
  GetWorld();
  for (auto _ : state)
  {
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes(1);
    benchmark::ClobberMemory();
  }
  // An item is one vertex, 256 * 1024 = 262,144 per iteration, in both benchmarks, which makes
  // their rates directly comparable.
  state.SetItemsProcessed(int64_t(state.iterations()) * kRenderers * kVertices);
}
BENCHMARK(BM_SkinningPass)->Unit(benchmark::kMicrosecond);

void BM_SkinningJobsDirect(benchmark::State& state)
{
  World& world = GetWorld();
  std::vector<SkinMeshInfo> jobs(kRenderers);
  std::vector<std::vector<uint8_t>> outputs(kRenderers);
  for (int32_t i = 0; i < kRenderers; ++i)
  {
    // Preparation happens once, outside the timing, so the loop below measures the deformation
    // alone. It also sets outBytes, which the next line needs to size the output.
    world.renderers[size_t(i)]->PrepareSkin(jobs[size_t(i)], 0, SkinnedMeshRenderer::kSkinIntoCopy);
    outputs[size_t(i)].resize(jobs[size_t(i)].outBytes);
    // The job holds a bare pointer into the vector, so the outputs must not be resized from here
    // until the last deformation.
    jobs[size_t(i)].outVertices = outputs[size_t(i)].data();
  }
  for (auto _ : state)
  {
    // Runs the jobs one after another on this thread, rewriting the same outputs in every
    // iteration.
    for (SkinMeshInfo& job : jobs)
      DeformSkinnedMesh(job);
    benchmark::ClobberMemory();
  }
  // Released only after the timing, because every iteration reuses the same prepared jobs.
  for (SkinMeshInfo& job : jobs)
    job.Release();
  state.SetItemsProcessed(int64_t(state.iterations()) * kRenderers * kVertices);
}
BENCHMARK(BM_SkinningJobsDirect)->Unit(benchmark::kMicrosecond);
}
