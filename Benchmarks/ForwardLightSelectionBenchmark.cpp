// The forward loops' per-object light selection for 10,000 objects among 64
// lights (63 point lights scattered over a 100 × 20 × 100 field, ranges 5
// to 20, and one shadowed sun), one pixel light per object, beside the same
// choice made with std::partial_sort: the peer gathers the lights that reach
// each object with their importances, orders only as many as can be main,
// additive or vertex lights (std::partial_sort), routes those, folds the
// rest into SH and writes the same blocks. Ours sorts every candidate and
// applies the render-mode and visibility rules. The lights are culled once,
// outside the timing, for a camera that sees the whole field.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <utility>
#include <vector>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Camera/CameraClasses.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/VisibleNode.h"
#include "Runtime/GameCode/GameCodeClasses.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
// Also the items processed per iteration, so the reported rate is objects per second.
constexpr int32_t kObjects = 10000;
constexpr int32_t kPointLights = 63;
// Given to both selectors. If they used different limits, the lights would be routed differently
// and the block sizes could no longer be compared.
constexpr int32_t kMaxAddLights = 1;

// The scene both benchmarks read: class system, null device, render settings with the light
// manager, the lights and the object nodes. The constructor also runs the light culling, so
// afterwards the active light list is ready and the timed loops need only read it.
struct World
{
  World()
  {
    ProvideGameCodeClassImplementations();
    ProvideCameraClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    NumberMessageIdentifiers();
    InitializeAllClasses();
    SetupMessageHandler();
    device.reset(CreateNullGfxDevice());
    SetGfxDevice(device.get());
    settings = static_cast<RenderSettings*>(ProduceObject<RenderSettings>(kMemDefault, kCreateObjectDefault));
    AssignInstanceId(settings);
    SetManagerInSlot(kRenderSettingsSlot, settings);

    // The fixed seed gives repeated runs of one build the same lights and objects. Adding or
    // moving a draw changes everything generated after it.
    std::mt19937 rng(137);
    std::uniform_real_distribution<float> ground(-50.0f, 50.0f), height(-10.0f, 10.0f), range(5.0f, 20.0f),
      tint(0.3f, 1.0f), size(0.25f, 2.0f);
    AddLight(kLightDirectional, Vector3f::zero, 10.0f, Vector3f(0.8f, 0.0f, 0.0f)).SetShadows(kShadowsHard);
    for (int32_t i = 0; i < kPointLights; ++i)
    {
      // Adding 100 to z places the field between 50 and 150, wholly in front of the camera at the
      // origin.
      Light& light = AddLight(kLightPoint, Vector3f(ground(rng), height(rng), ground(rng) + 100.0f), range(rng), Vector3f::zero);
      light.SetColor(ColorRGBAf(tint(rng), tint(rng), tint(rng), 1.0f));
    }
    for (int32_t i = 0; i < kObjects; ++i)
    {
      VisibleNode node;
      const Vector3f centre(ground(rng), height(rng), ground(rng) + 100.0f);
      const float extent = size(rng);
      // The local box is centred on zero and the matrix only translates, so the world box below is
      // the same box moved to centre. The three must agree, because selection may read any of
      // them.
      node.transformInfo.worldMatrix.SetTranslate(centre);
      node.transformInfo.localAABB = AABB(Vector3f::zero, Vector3f(extent, extent, extent));
      node.transformInfo.worldAABB = AABB(centre, Vector3f(extent, extent, extent));
      nodes.push_back(node);
    }

    // A camera at the origin looking along +z whose far plane takes in the field.
    ShadowCullContext context;
    // The projection looks along -z, so flip negates z to make the camera face +z. At 120 degrees
    // the view reaches 50 * tan(60) = 86.6 to each side at z = 50, the near edge of the field,
    // which covers object centres up to 50 away from the axis.
    Matrix4x4f projection, flip;
    projection.SetPerspective(120.0f, 1.0f, 0.3f, 1000.0f);
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    MultiplyMatrices4x4(projection, flip, context.worldToClip);
    // Camera and shadow culling get the same planes, so both work with the full view.
    ExtractProjectionPlanes(context.worldToClip, context.cameraCullPlanes);
    ExtractProjectionPlanes(context.worldToClip, context.shadowCullPlanes);
    context.projectionNear = 0.3f;
    context.projectionFar = 1000.0f;
    context.shadowRange = 50.0f;
    settings->GetLightManager().CullLightsForCamera(context, false);
    // The active light list is read by both benchmarks, so culling has to be complete before the
    // constructor returns.
    settings->GetLightManager().WaitForLightCulling();
  }

  // Creates a game object with a Transform, places it, then adds the light. The Transform is
  // requested by name at creation, which is what lets the lookup be dereferenced directly. The
  // returned reference lets the caller set shadows or colour.
  Light& AddLight(int32_t type, const Vector3f& position, float rangeValue, const Vector3f& euler)
  {
    GameObject& object = CreateGameObject("light", "Transform", nullptr);
    Transform& transform = *object.QueryComponent<Transform>();
    transform.SetPosition(position);
    transform.SetRotation(EulerToQuaternion(euler));
    Light& light = *static_cast<Light*>(AddComponent(object, Light::kClassID, nullptr, nullptr));
    light.SetType(type);
    light.SetRange(rangeValue);
    return light;
  }

  std::unique_ptr<GfxDevice> device;
  RenderSettings* settings = nullptr;
  std::vector<VisibleNode> nodes;
};

// The world is built on the first call and then shared. Both benchmarks call this before their
// loops, so its construction is not timed.
World& GetWorld()
{
  static World world;
  return world;
}

// The peer: the same blocks, choosing with std::partial_sort over the
// importances of the lights that reach the object.
void SelectWithPartialSort(LightManager& manager, const VisibleNode& node, const ColorRGBAf& ambient,
                           std::vector<std::pair<float, Light*>>& candidates, MemoryBlock& out)
{
  // Clearing keeps the capacity, so the vector is reused from object to object without allocating
  // again.
  candidates.clear();
  const AABB& bounds = node.transformInfo.worldAABB;
  for (const ActiveLight& record : manager.GetActiveLights())
  {
    const Light& light = *record.light;
    // A directional light reaches every object, so it skips the range test; other lights must have
    // their range sphere touch the object's world box.
    if (light.GetType() != kLightDirectional &&
        !IntersectAABBSphere(bounds, light.GetWorldPosition(), light.GetRange()))
      continue;
    candidates.emplace_back(LightManager::ObjectLightImportance(bounds.GetCenter(), light), record.light);
  }
  // One main light, the additive limit and the vertex limit: no more lights than this can get a
  // place of their own. The minimum keeps the middle iterator inside the vector when fewer lights
  // reach the object.
  const size_t ordered = std::min(candidates.size(), size_t(1 + kMaxAddLights + ObjectLightBlock::kMaxVertexLights));
  // Most important first. Entries from ordered onwards are in no particular order, which does no
  // harm because they are all summed into SH.
  std::partial_sort(candidates.begin(), candidates.begin() + ptrdiff_t(ordered), candidates.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });

  // The block is remembered by offset because later Allocate calls can move the buffer as it
  // grows. That is why the code below fetches it again through At instead of keeping the first
  // reference.
  const size_t offset = out.size;
  ObjectLightBlock& block = *reinterpret_cast<ObjectLightBlock*>(out.Allocate(sizeof(ObjectLightBlock)));
  std::fill(std::begin(block.sh), std::end(block.sh), 0.0f);
  // The first three coefficients start from the ambient colour, one per channel: 0.2 becomes about
  // 0.709. Lights folded in later add to these.
  for (int c = 0; c < 3; ++c)
    block.sh[c] = ambient[c] * 3.5449078f;
  block.mainLight = nullptr;
  block.lastAddLightBlend = block.lastVertexLightBlend = 1.0f;
  int32_t addCount = 0, vertexCount = 0;
  // Vertex lights wait in a local array because additive pointers are still being appended to the
  // block. Writing both as they come would mix the two runs.
  Light* vertex[ObjectLightBlock::kMaxVertexLights];
  // The first ordered directional light becomes main, the next ordered ones fill the additive
  // places, then non-directional ones fill the vertex places, and the rest go to SH. With a point
  // light ranked first, the sun second and another point light third, the first is additive, the
  // sun main and the third a vertex light.
  for (size_t i = 0; i < candidates.size(); ++i)
  {
    Light* light = candidates[i].second;
    ObjectLightBlock& current = *out.At<ObjectLightBlock>(offset);
    if (i < ordered && current.mainLight == nullptr && light->GetType() == kLightDirectional)
      current.mainLight = light;
    else if (i < ordered && addCount < kMaxAddLights)
    {
      *reinterpret_cast<Light**>(out.Allocate(sizeof(Light*))) = light;
      ++addCount;
    }
    else if (i < ordered && vertexCount < ObjectLightBlock::kMaxVertexLights && light->GetType() != kLightDirectional)
      vertex[vertexCount++] = light;
    else
      LightManager::AccumulateLightIntoSH(*light, node, out.At<ObjectLightBlock>(offset)->sh, 1.0f);
  }
  // Vertex pointers follow the additive ones directly, so a reader finds them from the two counts.
  // With no vertex lights nothing is copied.
  Light** vertexOut = reinterpret_cast<Light**>(out.Allocate(sizeof(Light*) * size_t(vertexCount)));
  std::copy(vertex, vertex + vertexCount, vertexOut);
  // Fetched after the last Allocate, when the buffer can no longer move under this reference.
  ObjectLightBlock& written = *out.At<ObjectLightBlock>(offset);
  written.addLightCount = addCount;
  written.vertexLightCount = vertexCount;
}

void BM_SelectObjectLights(benchmark::State& state)
{
  World& world = GetWorld();
  LightManager& manager = world.settings->GetLightManager();
  MemoryBlock out(kMemRenderer), scratch(kMemRenderer);
  const ColorRGBAf ambient(0.2f, 0.2f, 0.2f, 1.0f);
  for (auto _ : state)
  {
    // Resetting the size discards the previous blocks but keeps the buffer, so after the first
    // iteration the loop mostly measures selection and not memory growth.
    out.size = 0;
    for (const VisibleNode& node : world.nodes)
      manager.SelectObjectLights(node, false, false, false, kMaxAddLights, false, ambient, out, scratch);
    // Together with the memory clobber this forces the compiler to treat the written blocks as
    // used, so the work cannot be dropped.
    benchmark::DoNotOptimize(out.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
  // Both write the same blocks: equal sizes show they chose as many lights.
  state.counters["blockBytes"] = double(out.size);
}
BENCHMARK(BM_SelectObjectLights)->Unit(benchmark::kMicrosecond);

void BM_SelectWithStdPartialSort(benchmark::State& state)
{
  World& world = GetWorld();
  LightManager& manager = world.settings->GetLightManager();
  MemoryBlock out(kMemRenderer);
  std::vector<std::pair<float, Light*>> candidates;
  // Room for the 63 point lights and the sun, so gathering candidates never reallocates inside the
  // timing.
  candidates.reserve(kPointLights + 1);
  const ColorRGBAf ambient(0.2f, 0.2f, 0.2f, 1.0f);
  for (auto _ : state)
  {
    out.size = 0;
    for (const VisibleNode& node : world.nodes)
      SelectWithPartialSort(manager, node, ambient, candidates, out);
    benchmark::DoNotOptimize(out.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
  state.counters["blockBytes"] = double(out.size);
}
BENCHMARK(BM_SelectWithStdPartialSort)->Unit(benchmark::kMicrosecond);
}
