// Applying material passes. SetPassReplayed applies every pass of a shader
// through Material::SetPass once each has been recorded; the device's lists
// replay nothing, so what is timed is the material's side of a replay (stale
// check, record lookup, keyword and fog comparison, the list's call). The
// peer, PassApplyDirect, applies the same passes straight through
// Pass::Apply on the null device, the cheapest device there is. Both run
// with 1 and 8 passes. PassCacheLookup finds the records of a sub-shader's
// passes; FlatHashMapLookup finds the same records in an absl map keyed by
// (sub-shader, pass).

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <utility>
#include "absl/container/flat_hash_map.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/GfxDevice/GfxDisplayList.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderClasses.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
void StartClasses()
{
  static const bool started = [] {
    ProvideShaderClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    InitializeAllClasses();
    return true;
  }();
  (void)started;
}

// Lists whose replay costs the device nothing.
class EmptyDisplayList final : public GfxDisplayList
{
public:
  void Call() override { benchmark::ClobberMemory(); }
};

class ReplayingDevice final : public RecordingGfxDevice
{
public:
  bool BeginRecording(bool) override { return true; }
  bool EndRecording(GfxDisplayList** out) override
  {
    *out = new EmptyDisplayList();
    return true;
  }
};

std::string ShaderText(int64_t passes)
{
  std::string text = "Shader \"Bench/Passes\" { Properties { _Color (\"c\", Color) = (1,1,1,1) "
                     "_MainTex (\"t\", 2D) = \"white\" {} } SubShader { ";
  for (int64_t i = 0; i < passes; ++i)
    text += "Pass { Color [_Color] SetTexture [_MainTex] { combine texture * primary } } ";
  return text + "} }";
}

// A shader of n passes and a material on it, on the device made current
// for the scope.
struct Scene
{
  Scene(GfxDevice* made, int64_t passes) : device(made)
  {
    StartClasses();
    SetGfxDevice(made);
    shader = static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemDefault, kCreateObjectDefault));
    shader->SetScript(ShaderText(passes));
    material = static_cast<Material*>(CreateObjectOfClass(Material::kClassID, 0, kMemDefault, kCreateObjectDefault));
    material->SetShader(shader);
  }
  ~Scene()
  {
    DestroyObjectById(material->GetInstanceID());
    DestroyObjectById(shader->GetInstanceID());
    Shader::CleanupShaders();
    SetGfxDevice(nullptr);
  }
  std::unique_ptr<GfxDevice> device;
  Shader* shader;
  Material* material;
};

void BM_SetPassReplayed(benchmark::State& state)
{
  Scene scene(new ReplayingDevice(), state.range(0));
  const int32_t passes = int32_t(state.range(0));
  for (int32_t p = 0; p < passes; ++p)
    scene.material->SetPass(p, 0, true);
  for (auto _ : state)
    for (int32_t p = 0; p < passes; ++p)
      benchmark::DoNotOptimize(scene.material->SetPass(p, 0, true));
  state.SetItemsProcessed(state.iterations() * passes);
}
BENCHMARK(BM_SetPassReplayed)->Arg(1)->Arg(8);

void BM_PassApplyDirect(benchmark::State& state)
{
  Scene scene(CreateNullGfxDevice(), state.range(0));
  const int32_t passes = int32_t(state.range(0));
  const GlazeKit::PropertySheet* sheet = &scene.material->GetProperties();
  for (auto _ : state)
    for (int32_t p = 0; p < passes; ++p)
      benchmark::DoNotOptimize(scene.shader->ApplyPass(0, p, sheet));
  state.SetItemsProcessed(state.iterations() * passes);
}
BENCHMARK(BM_PassApplyDirect)->Arg(1)->Arg(8);

constexpr int32_t kLookupPasses = 8;

void BM_PassCacheLookup(benchmark::State& state)
{
  Scene scene(new ReplayingDevice(), kLookupPasses);
  for (int32_t p = 0; p < kLookupPasses; ++p)
    scene.material->SetPass(p, 0, true);
  for (auto _ : state)
    for (int32_t p = 0; p < kLookupPasses; ++p)
      benchmark::DoNotOptimize(scene.material->FindPassCache(0, p));
  state.SetItemsProcessed(state.iterations() * kLookupPasses);
}
BENCHMARK(BM_PassCacheLookup);

void BM_FlatHashMapLookup(benchmark::State& state)
{
  Scene scene(new ReplayingDevice(), kLookupPasses);
  absl::flat_hash_map<std::pair<int32_t, int32_t>, const MaterialPassCache*> map;
  for (int32_t p = 0; p < kLookupPasses; ++p)
  {
    scene.material->SetPass(p, 0, true);
    map.emplace(std::make_pair(0, p), scene.material->FindPassCache(0, p));
  }
  for (auto _ : state)
    for (int32_t p = 0; p < kLookupPasses; ++p)
    {
      auto found = map.find(std::make_pair(0, p));
      benchmark::DoNotOptimize(found != map.end() ? found->second : nullptr);
    }
  state.SetItemsProcessed(state.iterations() * kLookupPasses);
}
BENCHMARK(BM_FlatHashMapLookup);
}
