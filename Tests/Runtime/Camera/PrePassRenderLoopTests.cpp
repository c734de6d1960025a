// The light pre-pass loop on the recording device, through whole camera
// frames of a deferred camera: the stencil reference each object's base
// pass writes (lighting, shadow range, layers excluded by lights), the
// clears of a don't-clear camera, the objects left to the forward loop, the
// light buffer without any light, the depth resolve of a Direct3D 9-like
// device, the depth-normals texture without its shader, and the pool after
// every frame: nothing the loop took is still taken. The lighting stage:
// which volume each light draws with which stencil test and constants, the
// main light last, layers a light leaves out, lights too thin to draw and
// their shadow maps, and the main light's screen-space shadows reused by
// the objects drawn forward after the pre-pass.
//
// Renderers are the test kit's fakes; each draw is noted among the device's
// calls ("draw <name>") so it can be read against the stencil state of
// the moment.
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/PrePassRenderLoop.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderTextureBindings.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Runtime/Camera/CameraFrameTestSetup.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/RenderingTestKit.h"

namespace
{
// The built-in resources the frames ask for: the copy blit that takes the
// picture from the camera's buffer to its target, and the depth-normals
// combiner when a test provides it.
Object* gPrePassBlitShader = nullptr;
Object* gPrePassCombineShader = nullptr;
Object* gPrePassLightingShader = nullptr;
Object* gPrePassCollectShader = nullptr;
Object* FindPrePassTestResource(int32_t classID, const char* name)
{
  if (classID != Shader::kClassID)
    return nullptr;
  const std::string wanted(name);
  return wanted == "Internal-BlitCopy.shader"                ? gPrePassBlitShader
         : wanted == "Internal-CombineDepthNormals.shader"   ? gPrePassCombineShader
         : wanted == "Internal-PrePassLighting.shader"       ? gPrePassLightingShader
         : wanted == "Internal-PrePassCollectShadows.shader" ? gPrePassCollectShader
                                                             : nullptr;
}

const char* const kPrePassShaderText =
  "Shader \"Test/PrePass\" { SubShader { "
  "Pass { Tags { \"LightMode\" = \"ForwardBase\" } Color (1,1,1,1) } "
  "Pass { Tags { \"LightMode\" = \"PrePassBase\" } Color (1,1,1,1) } "
  "Pass { Tags { \"LightMode\" = \"PrePassFinal\" } Color (1,1,1,1) } } }";
const char* const kForwardOnlyShaderText =
  "Shader \"Test/ForwardOnly\" { SubShader { Pass { Tags { \"LightMode\" = \"ForwardBase\" } Color (1,1,1,1) } } }";
// Casters of shadows: the pre-pass one, and a forward one that can also
// collect the main light's shadows into a screen-space texture.
const char* const kPrePassCasterShaderText =
  "Shader \"Test/PrePassCaster\" { SubShader { "
  "Pass { Tags { \"LightMode\" = \"PrePassBase\" } Color (1,1,1,1) } "
  "Pass { Tags { \"LightMode\" = \"PrePassFinal\" } Color (1,1,1,1) } "
  "Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Color (1,1,1,1) } } }";
const char* const kForwardCasterShaderText =
  "Shader \"Test/ForwardCaster\" { SubShader { "
  "Pass { Tags { \"LightMode\" = \"ForwardBase\" } Color (1,1,1,1) } "
  "Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Color (1,1,1,1) } "
  "Pass { Tags { \"LightMode\" = \"ShadowCollector\" } Color (1,1,1,1) } } }";
// The lighting shader's LDR and HDR passes.
const char* const kPrePassLightingShaderText =
  "Shader \"Hidden/Internal-PrePassLighting\" { SubShader { Pass { Color (1,1,1,1) } Pass { Color (0,0,0,0) } } }";
const char* const kPrePassCollectShaderText =
  "Shader \"Hidden/Internal-PrePassCollectShadows\" { SubShader { Pass { Color (1,1,1,1) } } }";

// One light drawn with the stencil on: what it drew and what it drew with.
struct PrePassLightDraw
{
  std::string shape;  // "quad", "box" or "sphere"
  int32_t reference;
  uint32_t readMask;
  Vector4f lightmapFade;
  Vector4f lightShadowData;
  int32_t targetFormat;
};

Vector4f PrePassBuiltinVector(GfxDevice& device, const char* name)
{
  int32_t index = -1;
  EXPECT_TRUE(FindBuiltinVectorParam(name, &index)) << name;
  return index >= 0 ? *device.GetBuiltinParamValues().GetVectorParam(index) : Vector4f(0, 0, 0, 0);
}

// Notes the depth resolve, which the device interface leaves silent, and
// the masks of every stencil state made.
class PrePassRecordingDevice : public RecordingGfxDevice
{
public:
  explicit PrePassRecordingDevice(RecordingDeviceProfile profile) : RecordingGfxDevice(profile) {}
  void Clear(uint32_t flags, const float color[4], float depth, int32_t stencil) override
  {
    const RenderTexture* target = GetActiveRenderTexture();
    Note(target != nullptr ? "ClearOn " + std::to_string(target->GetWidth()) + "x" + std::to_string(target->GetHeight())
                           : "ClearOn screen");
    RecordingGfxDevice::Clear(flags, color, depth, stencil);
  }
  const DeviceStencilState* CreateStencilState(const GfxStencilState& state) override
  {
    Note("StencilMasks " + std::to_string(state.readMask) + " " + std::to_string(state.writeMask));
    return RecordingGfxDevice::CreateStencilState(state);
  }
  // Render textures after the first refuseTexturesAfter ones cannot be
  // made: neither their colour nor their depth surface (-1: all can).
  RenderSurfaceHandle CreateRenderColorSurface(TextureID texture, int32_t width, int32_t height, int32_t format,
                                               uint32_t flags) override
  {
    m_Refusing = refuseTexturesAfter >= 0 && m_Textures++ >= refuseTexturesAfter;
    return m_Refusing ? nullptr : RecordingGfxDevice::CreateRenderColorSurface(texture, width, height, format, flags);
  }
  RenderSurfaceHandle CreateRenderDepthSurface(TextureID texture, int32_t width, int32_t height, int32_t format,
                                               uint32_t flags) override
  {
    return m_Refusing ? nullptr : RecordingGfxDevice::CreateRenderDepthSurface(texture, width, height, format, flags);
  }
  int32_t refuseTexturesAfter = -1;
  void ResolveDepthIntoTexture(RenderSurfaceHandle depth) override
  {
    Note(depth != nullptr ? "ResolveDepthIntoTexture surface" : "ResolveDepthIntoTexture none");
  }
  // The states are the recording device's own descriptions.
  void SetStencilState(const DeviceStencilState* state, int32_t stencilRef) override
  {
    m_Stencil = *reinterpret_cast<const GfxStencilState*>(state);
    m_StencilRef = stencilRef;
    RecordingGfxDevice::SetStencilState(state, stencilRef);
  }
  void ImmediateBegin(GfxPrimitiveType type) override
  {
    m_ImmediateVertices = 0;
    RecordingGfxDevice::ImmediateBegin(type);
  }
  void ImmediateVertex(float x, float y, float z) override
  {
    ++m_ImmediateVertices;
    RecordingGfxDevice::ImmediateVertex(x, y, z);
  }
  // A light volume: the screen quad's 4 corners, the box's 6 quads, the
  // sphere's 12 pentagons of 3 triangles.
  void ImmediateEnd() override
  {
    RecordingGfxDevice::ImmediateEnd();
    if (!m_Stencil.stencilEnable)
      return;
    const char* shape = m_ImmediateVertices == 4 ? "quad" : m_ImmediateVertices == 24 ? "box" : m_ImmediateVertices == 108 ? "sphere" : "?";
    const RenderTexture* target = GetActiveRenderTexture();
    lights.push_back(PrePassLightDraw{shape, m_StencilRef, m_Stencil.readMask, PrePassBuiltinVector(*this, "brimo_LightmapFade"),
                                      PrePassBuiltinVector(*this, "_LightShadowData"),
                                      target != nullptr ? target->GetColorFormat() : -1});
    Note(std::string("light ") + shape);
  }
  std::vector<PrePassLightDraw> lights;

private:
  int32_t m_Textures = 0;
  bool m_Refusing = false;
  GfxStencilState m_Stencil;
  int32_t m_StencilRef = 0;
  int32_t m_ImmediateVertices = 0;
};

// A fake renderer that notes its draws on the device and may sample probes.
class PrePassFakeRenderer : public FakeRenderer
{
public:
  PrePassFakeRenderer(Transform* transform, const AABB& bounds, int32_t layer, std::vector<int32_t> materials)
    : FakeRenderer(transform, bounds, layer, std::move(materials))
  {
  }
  // Into a shadow map: "cast <name>".
  void Render(int32_t, const ChannelAssigns&) override
  {
    if (!IsGfxDevice())
      return;
    const RenderTexture* target = RenderTexture::GetActive();
    const int32_t format = target != nullptr ? target->GetColorFormat() : -1;
    const bool shadowMap = format == kShadowMapDepthFormat || format == kShadowMapNativeFormat;
    static_cast<RecordingGfxDevice&>(GetGfxDevice()).Note((shadowMap ? "cast " : "draw ") + GetName());
  }
  bool UsesLightProbes() const override { return usesLightProbes; }
  bool usesLightProbes = false;
};

class PrePassLoopTest : public testing::Test
{
protected:
  void SetUp() override
  {
    SetRenderWindowRect(Rectf(0, 0, 640, 480));
    UseDevice(RecordingDeviceProfile::kGLLike);
    m_MadePool = BeginCameraFrameTest();
    // As the player's start-up does: the pre-pass sets its textures by these names.
    InitRenderingPropertyNames();
    m_SavedPrimitiveHooks = GetPrimitiveHooks();
    PrimitiveHooks hooks = m_SavedPrimitiveHooks;
    hooks.getBuiltinResource = &FindPrePassTestResource;
    SetPrimitiveHooks(hooks);
    Shader* blit = Make<Shader>(Shader::kClassID);
    blit->SetScript("Shader \"Test/Blit\" { SubShader { Pass { Color (1,1,1,1) } } }");
    gPrePassBlitShader = blit;
    gPrePassCombineShader = nullptr;
    Shader* lighting = Make<Shader>(Shader::kClassID);
    lighting->SetScript(kPrePassLightingShaderText);
    gPrePassLightingShader = lighting;
    Shader* collect = Make<Shader>(Shader::kClassID);
    collect->SetScript(kPrePassCollectShaderText);
    gPrePassCollectShader = collect;
    ResetImageFilterStateForTests();
    ResetPrePassStateForTests();
    m_Quality->SetShadowDistance(20.0f);
    m_Baseline = GetRenderBufferManager().GetTakenCount();
  }
  void TearDown() override
  {
    RenderTexture::SetActive(nullptr, -1, RenderTexture::kFlagDontSetViewport);
    m_Renderers.clear();
    m_Objects.reset();
    ResetPrePassStateForTests();
    ResetImageFilterStateForTests();
    gPrePassBlitShader = nullptr;
    gPrePassCombineShader = nullptr;
    gPrePassLightingShader = nullptr;
    gPrePassCollectShader = nullptr;
    SetPrimitiveHooks(m_SavedPrimitiveHooks);
    EndCameraFrameTest(m_MadePool, m_Ids);
  }

  // A device that can run the pre-pass: render textures with packed depth
  // and stencil, depth textures, two-sided stencil, shader level 30.
  void UseDevice(RecordingDeviceProfile profile)
  {
    // The materials' recorded passes belong to the device that goes.
    if (m_Device != nullptr)
      Material::UnloadAllProperties();
    SetGfxDevice(nullptr);
    m_Device = std::make_unique<PrePassRecordingDevice>(profile);
    SetGfxDevice(m_Device.get());
    m_Device->SetCurrentTargetHeight(480);
    ApplyGraphicsCapsProfile("default");
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.shaderCaps = 30;
    caps.hasFragmentPrograms = true;
    caps.hasRenderToTexture = true;
    caps.maxRenderTextureSize = 1024;
    caps.npot = 2;
    for (int32_t format : {0, 1, 2})
      caps.supportsRenderTextureFormat[format] = true;
    caps.hasStencilInDepthTexture = true;
    caps.hasTwoSidedStencil = true;
    caps.hasNativeDepthTexture = true;
  }

  template<class T>
  T* Make(int32_t classID)
  {
    T* object = static_cast<T*>(CreateObjectOfClass(classID, 0, kMemDefault, kCreateObjectDefault));
    m_Ids.push_back(object->GetInstanceID());
    return object;
  }
  int32_t MaterialWith(const char* shaderText)
  {
    Shader* shader = Make<Shader>(Shader::kClassID);
    shader->SetScript(shaderText);
    Material* material = Make<Material>(Material::kClassID);
    material->SetShader(shader);
    return material->GetInstanceID();
  }
  // A cube of half-size extent along z (0.5 across) at depth z in front of
  // the camera, on layer.
  PrePassFakeRenderer& AddObject(const char* name, float z, int32_t material, int32_t layer = 0, float extent = 0.5f)
  {
    GameObject& gameObject = m_Objects->AddGameObject(name, Vector3f(0.0f, 0.0f, z));
    gameObject.SetLayer(layer);
    const AABB bounds(Vector3f::zero, Vector3f(0.5f, 0.5f, extent));
    m_Renderers.push_back(std::make_unique<PrePassFakeRenderer>(gameObject.QueryComponent<Transform>(), bounds, layer,
                                                                std::vector<int32_t>{material}));
    PrePassFakeRenderer& renderer = *m_Renderers.back();
    renderer.SetName(name);
    m_Scene->AddRenderer(renderer);
    return renderer;
  }
  // A light whose culling mask leaves out the layers of excluded.
  void AddLightExcluding(uint32_t excluded)
  {
    GameObject& gameObject = m_Objects->AddGameObject("Light");
    Light& light = *static_cast<Light*>(AddComponent(gameObject, Light::kClassID, nullptr, nullptr));
    light.SetCullingMask(~excluded);
  }
  // A light of the type at position, turned by the euler angles (degrees).
  Light& AddLight(int32_t type, const Vector3f& position, const Vector3f& euler = Vector3f::zero, float range = 10.0f)
  {
    GameObject& gameObject = m_Objects->AddGameObject("Light", position);
    gameObject.QueryComponent<Transform>()->SetLocalEulerAngles(euler);
    Light& light = *static_cast<Light*>(AddComponent(gameObject, Light::kClassID, nullptr, nullptr));
    light.SetType(type);
    light.SetRange(range);
    return light;
  }
  // A deferred camera at the origin looking along +z, into the screen.
  Camera& AddCamera()
  {
    Camera& camera = m_Objects->AddCamera("Camera", 0);
    camera.m_RenderingPath = kRenderPathPrePass;
    camera.SetFar(100.0f);
    return camera;
  }
  void RenderFrame(Camera& camera)
  {
    m_Device->TakeCalls();
    camera.Cull(camera, false, false);
    camera.Render(Camera::kRenderFlagSetTarget);
  }
  // "<name> <stencil reference>" of every draw, in order.
  static std::vector<std::string> DrawsWithStencil(const std::vector<std::string>& calls)
  {
    std::vector<std::string> draws;
    std::string reference = "none";
    for (const std::string& call : calls)
    {
      if (call.rfind("SetStencilState ", 0) == 0)
        reference = call.substr(call.rfind(' ') + 1);
      else if (call.rfind("draw ", 0) == 0)
        draws.push_back(call.substr(5) + " " + reference);
    }
    return draws;
  }
  size_t Taken() const { return GetRenderBufferManager().GetTakenCount() - m_Baseline; }

  ScopedManager<RenderManager> m_Manager{kRenderManagerSlot};
  ScopedManager<Scene> m_Scene{kSceneSlot};
  ScopedManager<RenderSettings> m_Settings{kRenderSettingsSlot};
  ScopedManager<QualitySettings> m_Quality{kQualitySettingsSlot};
  ScopedManager<LightmapSettings> m_Lightmaps{kLightmapSettingsSlot};
  std::unique_ptr<PrePassRecordingDevice> m_Device;
  std::vector<int32_t> m_Ids;
  std::unique_ptr<RenderTestScene> m_Objects = std::make_unique<RenderTestScene>();
  std::vector<std::unique_ptr<PrePassFakeRenderer>> m_Renderers;
  PrimitiveHooks m_SavedPrimitiveHooks{};
  bool m_MadePool = false;
  size_t m_Baseline = 0;
};

}

TEST(PrePassLayerStencilMap, TheFirstFourExcludedLayersGetBitsThreeToSix)
{
  struct Case
  {
    uint32_t excluded;
    std::map<int32_t, int32_t> bits;  // layer -> bit; every other layer -1
    int32_t count;
  };
  const Case cases[] = {
    {0u, {}, 0},
    {1u << 31, {{31, 3}}, 1},
    // Five layers: the fifth is counted but every light lights it.
    {(1u << 2) | (1u << 5) | (1u << 8) | (1u << 9) | (1u << 20), {{2, 3}, {5, 4}, {8, 5}, {9, 6}}, 5},
  };
  for (const Case& c : cases)
  {
    const LayerStencilMap map(c.excluded);
    EXPECT_EQ(c.excluded, map.excludedLayers);
    EXPECT_EQ(c.count, map.count);
    for (int32_t layer = 0; layer < 32; ++layer)
    {
      const auto found = c.bits.find(layer);
      EXPECT_EQ(found != c.bits.end() ? found->second : -1, map.stencilBit[layer]) << "layer " << layer;
    }
  }
}

TEST(PrePassOrder, SortsByQueueLightmapBatchDescendingMaterialThenNearestFirstKeepingTies)
{
  const auto record = [](int16_t queue, uint16_t lightmap, int32_t batch, float distance, uint16_t slot) {
    return RenderObjectData{nullptr, queue, 0, slot, lightmap, batch, distance, 0.0f, nullptr, nullptr};
  };
  dynamic_array<RenderObjectData> list(kMemRenderer);
  list.push_back(record(2000, 255, 0, -4.0f, 0));  // far
  list.push_back(record(2000, 255, 0, -1.0f, 1));  // near
  list.push_back(record(2000, 255, 0, -1.0f, 2));  // tie with 1: keeps list order
  list.push_back(record(2000, 0, 0, -9.0f, 3));    // lightmap 0 before none
  list.push_back(record(2000, 0, 7, -9.0f, 4));    // batch 7 before batch 0
  list.push_back(record(1000, 255, 0, -9.0f, 5));  // lower queue first
  std::stable_sort(list.begin(), list.end(), &PrePassLess);
  std::vector<uint16_t> slots;
  for (const RenderObjectData& r : list)
    slots.push_back(r.materialIndex);
  EXPECT_EQ((std::vector<uint16_t>{5, 4, 3, 1, 2, 0}), slots);

  Matrix4x4f view;
  view.SetIdentity();
  EXPECT_FLOAT_EQ(12.0f, ProjectedExtentAlongView(view, Vector3f(3.0f, 5.0f, 12.0f)));
  view.SetTRS(Vector3f::zero, Quaternionf(0.0f, 0.70710678f, 0.0f, 0.70710678f), Vector3f::one);
  // Turned a quarter about y: the view axis runs along x.
  EXPECT_NEAR(3.0f, ProjectedExtentAlongView(view, Vector3f(3.0f, 5.0f, 12.0f)), 1e-5f);
}

TEST_F(PrePassLoopTest, TheBasePassWritesEachObjectsLightingRangeAndLayerIntoTheStencil)
{
  const int32_t prePass = MaterialWith(kPrePassShaderText);
  // Layers 8 to 12 are each left out by some light; 8 to 11 get bits 3 to 6.
  for (int32_t layer = 8; layer <= 12; ++layer)
    AddLightExcluding(1u << layer);
  struct Case
  {
    const char* name;
    float z;
    float extent;
    int32_t layer;
    bool lightmapped;
    bool usesProbes;
    int32_t reference;
  };
  const Case cases[] = {
    {"plain", 4.0f, 0.5f, 0, false, false, 3},
    {"lightmapped", 5.0f, 0.5f, 0, true, false, 1},
    // No probes in the scene: lit like any unlit object.
    {"probeUser", 6.0f, 0.5f, 0, false, true, 3},
    // Depth 30, 12 along the view: reaches into the shadow distance of 20.
    {"reachesIn", 30.0f, 12.0f, 0, false, false, 3},
    {"beyond", 31.0f, 9.0f, 0, false, false, 7},
    {"layer8", 7.0f, 0.5f, 8, false, false, 3 | 8},
    {"layer9", 8.0f, 0.5f, 9, false, false, 3 | 16},
    {"layer10", 9.0f, 0.5f, 10, false, false, 3 | 32},
    {"layer11", 10.0f, 0.5f, 11, false, false, 3 | 64},
    {"layer12", 11.0f, 0.5f, 12, false, false, 3},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases)
  {
    // Each its own material, so the sort keeps them in the table's order.
    PrePassFakeRenderer& renderer = AddObject(c.name, c.z, prePass, c.layer, c.extent);
    renderer.SetLightmapIndex(c.lightmapped ? 0 : -1);
    renderer.usesLightProbes = c.usesProbes;
    expected.push_back(std::string(c.name) + " " + std::to_string(c.reference));
  }
  Camera& camera = AddCamera();
  ASSERT_EQ(kRenderPathPrePass, camera.GetRenderingPath());
  RenderFrame(camera);
  const std::vector<std::string> calls = m_Device->TakeCalls();
  std::vector<std::string> draws = DrawsWithStencil(calls);
  // The base pass draws each object once with its reference; the final pass
  // draws them again after the stencil is turned off.
  ASSERT_EQ(2 * expected.size(), draws.size());
  std::vector<std::string> base(draws.begin(), draws.begin() + std::ptrdiff_t(expected.size()));
  std::sort(base.begin(), base.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, base);
  // The base pass's stencil writes every bit but the eighth.
  const auto made = std::find(calls.begin(), calls.end(), "StencilMasks 255 127");
  ASSERT_NE(calls.end(), made);
  ASSERT_NE(calls.end(), made + 1);
  EXPECT_EQ(0u, (made + 1)->rfind("CreateStencilState true ", 0));
  EXPECT_EQ(0u, Taken());
}

TEST_F(PrePassLoopTest, ADontClearCameraClearsOnlyTheNormalsColour)
{
  AddObject("box", 5.0f, MaterialWith(kPrePassShaderText));
  struct Case
  {
    int32_t clearFlags;
    uint32_t baseClear;
  };
  // 2 solid colour; 4 don't clear.
  for (const Case& c : {Case{2, uint32_t(kGfxClearAll)}, Case{4, uint32_t(kGfxClearColor)}})
  {
    Camera& camera = AddCamera();
    camera.SetClearFlags(c.clearFlags);
    RenderFrame(camera);
    const std::vector<std::string> calls = m_Device->TakeCalls();
    // The base pass's clear is the one right before its stencil state is set.
    const auto stencil = std::find_if(calls.begin(), calls.end(),
                                      [](const std::string& call) { return call.rfind("SetStencilState ", 0) == 0; });
    ASSERT_NE(calls.end(), stencil);
    auto clear = std::find_if(std::make_reverse_iterator(stencil), calls.rend(),
                              [](const std::string& call) { return call.rfind("Clear ", 0) == 0; });
    ASSERT_NE(calls.rend(), clear);
    EXPECT_EQ("Clear " + std::to_string(c.baseClear) + " [0 0 0 0] 1 0", *clear) << c.clearFlags;
    EXPECT_EQ(0u, Taken());
    DestroyObjectImmediate(&camera.GetGameObject());
  }
}

TEST_F(PrePassLoopTest, AShaderWithoutAPrePassSubShaderIsDrawnForwardAndStillReceivesShadows)
{
  AddObject("deferred", 5.0f, MaterialWith(kPrePassShaderText));
  const int32_t forwardOnly = MaterialWith(kForwardOnlyShaderText);
  AddObject("forward", 6.0f, forwardOnly);
  AddObject("forwardFar", 60.0f, forwardOnly);
  Camera& camera = AddCamera();
  RenderFrame(camera);
  std::vector<std::string> order;
  for (const std::string& draw : DrawsWithStencil(m_Device->TakeCalls()))
    order.push_back(draw.substr(0, draw.find(' ')));
  // Base and final pass of the pre-pass object, then the forward loop's.
  EXPECT_EQ((std::vector<std::string>{"deferred", "deferred", "forward", "forwardFar"}), order);
  // The near forward object widens the receivers; the far one lies beyond
  // the shadow distance and does not.
  const MinMaxAABB& receivers = camera.GetRenderLoop().prePassLoop->GetReceiverBounds();
  ASSERT_TRUE(receivers.IsValid());
  EXPECT_NEAR(4.5f - 0.01f, receivers.GetMin().z, 1e-4f);
  EXPECT_NEAR(6.5f + 0.01f, receivers.GetMax().z, 1e-4f);
  EXPECT_EQ(0u, Taken());
}

TEST_F(PrePassLoopTest, WithoutLightsTheLightBufferIsSixteenSquareWhiteOrBlackInHDR)
{
  AddObject("box", 5.0f, MaterialWith(kPrePassShaderText));
  for (const bool hdr : {false, true})
  {
    Camera& camera = AddCamera();
    camera.m_HDR = hdr;
    RenderFrame(camera);
    ASSERT_EQ(hdr, camera.IsUsingHDR());
    const std::vector<std::string> calls = m_Device->TakeCalls();
    // The light buffer: a 16 x 16 target cleared to no light.
    const std::string white = hdr ? "0 0 0 0" : "1 1 1 1";
    const auto cleared = std::search_n(calls.begin(), calls.end(), 1, "ClearOn 16x16");
    ASSERT_NE(calls.end(), cleared) << hdr;
    ASSERT_NE(calls.end(), cleared + 1);
    EXPECT_EQ("Clear 1 [" + white + "] 1 0", *(cleared + 1)) << hdr;
    EXPECT_EQ(hdr, (GetEnabledShaderKeywords() & ShaderKeywordBit(RenderingKeywords::hdrLightPrepassOn)) != 0);
    EXPECT_EQ(0u, Taken());
    DestroyObjectImmediate(&camera.GetGameObject());
  }
}

TEST_F(PrePassLoopTest, ADirect3D9LikeDeviceResolvesDepthIntoATextureOfItsOwn)
{
  AddObject("box", 5.0f, MaterialWith(kPrePassShaderText));
  struct Case
  {
    RecordingDeviceProfile profile;
    bool asksForResolve;
    size_t resolves;
  };
  const Case cases[] = {{RecordingDeviceProfile::kD3D9Like, true, 1},
                        {RecordingDeviceProfile::kD3D9Like, false, 0},
                        {RecordingDeviceProfile::kGLLike, true, 0}};
  for (const Case& c : cases)
  {
    UseDevice(c.profile);
    GetGraphicsCaps().d3d.hasRESZ = c.asksForResolve;
    GetGraphicsCaps().d3d.slowINTZ = c.asksForResolve;
    Camera& camera = AddCamera();
    RenderFrame(camera);
    const std::vector<std::string> calls = m_Device->TakeCalls();
    EXPECT_EQ(c.resolves, size_t(std::count(calls.begin(), calls.end(), "ResolveDepthIntoTexture surface")));
    EXPECT_EQ(0u, Taken());
    DestroyObjectImmediate(&camera.GetGameObject());
  }
}

TEST_F(PrePassLoopTest, TheDepthNormalsTextureIsCombinedOnlyWithItsBuiltinShader)
{
  AddObject("box", 5.0f, MaterialWith(kPrePassShaderText));
  Shader* combine = Make<Shader>(Shader::kClassID);
  combine->SetScript("Shader \"Test/Combine\" { SubShader { Pass { Color (1,1,1,1) } } }");
  const FastPropertyName property = DepthTexturePropertyNames::cameraDepthNormalsTexture;
  for (const bool shaderThere : {false, true})
  {
    gPrePassCombineShader = shaderThere ? combine : nullptr;
    GlazeKit::PropertySheet& globals = GlazeKit::GetGlobalProperties();
    globals.SetTexture(property, nullptr);
    const GlazeKit::TexEnv* before = globals.FindTexEnv(property);
    const TextureID unset = before != nullptr ? before->GetTextureID() : TextureID();
    Camera& camera = AddCamera();
    camera.m_DepthTextureMode = 2;
    RenderFrame(camera);
    const GlazeKit::TexEnv* env = globals.FindTexEnv(property);
    const TextureID after = env != nullptr ? env->GetTextureID() : TextureID();
    EXPECT_EQ(shaderThere, after.m_ID != unset.m_ID);
    EXPECT_EQ(0u, Taken());
    DestroyObjectImmediate(&camera.GetGameObject());
  }
}

TEST_F(PrePassLoopTest, WithoutItsNormalsBufferTheFrameDrawsEveryObjectForward)
{
  AddObject("deferred", 5.0f, MaterialWith(kPrePassShaderText));
  AddObject("forward", 6.0f, MaterialWith(kForwardOnlyShaderText));
  Camera& camera = AddCamera();
  // The camera's own buffer is made; the normals buffer cannot be. The pool
  // starts empty, so this frame makes both.
  GetRenderBufferManager().Cleanup();
  m_Baseline = GetRenderBufferManager().GetTakenCount();
  m_Device->refuseTexturesAfter = 1;
  RenderFrame(camera);
  const std::vector<std::string> calls = m_Device->TakeCalls();
  std::vector<std::string> order;
  for (const std::string& draw : DrawsWithStencil(calls))
    order.push_back(draw.substr(0, draw.find(' ')));
  // Each object once, through its forward pass (in the forward loop's order).
  std::sort(order.begin(), order.end());
  EXPECT_EQ((std::vector<std::string>{"deferred", "forward"}), order);
  EXPECT_EQ(0u, Taken());
}

TEST(PrePassLightPasses, PassesAndMasksFollowTheLightmappingModeAndTheLightsLayers)
{
  // Layers 2, 5 and 20 are left out by some light: bits 3, 4 and 5.
  const LayerStencilMap layerMap((1u << 2) | (1u << 5) | (1u << 20));
  struct Case
  {
    const char* name;
    int32_t lightmapping;
    int32_t lightmapsMode;
    uint32_t cullingMask;
    std::vector<std::pair<int32_t, uint32_t>> passes;  // reference, read mask
  };
  const Case cases[] = {
    {"realtime", kLightmappingRealtimeOnly, 0, ~0u, {{1, 1}}},
    {"auto, single lightmaps", kLightmappingAuto, 0, ~0u, {{3, 3}}},
    {"auto, directional lightmaps", kLightmappingAuto, 2, ~0u, {{3, 3}}},
    {"auto, dual lightmaps", kLightmappingAuto, 1, ~0u, {{3, 3}, {1, 7}}},
    {"baked only", kLightmappingBakedOnly, 0, ~0u, {{3, 3}, {1, 7}}},
    // Leaves out layers 2 and 20 (bits 3 and 5) and layer 9, which has no bit.
    {"realtime leaving out layers", kLightmappingRealtimeOnly, 0, ~((1u << 2) | (1u << 9) | (1u << 20)), {{1, 1 | 8 | 32}}},
    {"dual leaving out layer 5", kLightmappingAuto, 1, ~(1u << 5), {{3, 3 | 16}, {1, 7 | 16}}},
  };
  for (const Case& c : cases)
  {
    PrePassLightPass passes[2] = {};
    const int32_t count = PrePassLightPasses(c.lightmapping, c.lightmapsMode, c.cullingMask, layerMap, passes);
    std::vector<std::pair<int32_t, uint32_t>> got;
    for (int32_t p = 0; p < count; ++p)
      got.emplace_back(passes[p].reference, passes[p].readMask);
    EXPECT_EQ(c.passes, got) << c.name;
  }

  // t = range x 1.7321 + near x 1.001: 5 x 1.7321 + 0.3003 = 8.9608.
  struct GeometryCase
  {
    int32_t type;
    float viewDepth;
    PrePassLightGeometry geometry;
  };
  const GeometryCase geometries[] = {{kLightPoint, 10.0f, kPrePassLightSphere}, {kLightPoint, 8.0f, kPrePassLightQuad},
                                     {kLightPoint, 8.95f, kPrePassLightQuad},  {kLightSpot, 10.0f, kPrePassLightBox},
                                     {kLightPoint, 8.97f, kPrePassLightSphere},  {kLightSpot, 8.0f, kPrePassLightQuad},
                                     {kLightDirectional, 100.0f, kPrePassLightQuad}};
  for (const GeometryCase& g : geometries)
    EXPECT_EQ(g.geometry, ChoosePrePassLightGeometry(g.type, 5.0f, g.viewDepth, 0.3f)) << g.type << " at " << g.viewDepth;
}

TEST_F(PrePassLoopTest, EachVisibleLightDrawsItsVolumeUnderItsStencilTestWithTheMainLightLast)
{
  AddObject("box", 5.0f, MaterialWith(kPrePassShaderText));
  struct Case
  {
    const char* name;
    std::function<std::vector<Light*>()> addLights;
    int32_t lightmapsMode;
    std::vector<std::string> draws;  // "<shape> <reference> <read mask>"
  };
  const Case cases[] = {
    {"point light of range 5 at view depth 10", [&] { return std::vector<Light*>{&AddLight(kLightPoint, Vector3f(0, 0, 10), Vector3f::zero, 5.0f)}; }, 0,
     {"sphere 1 1"}},
    {"point light of range 5 at view depth 8", [&] { return std::vector<Light*>{&AddLight(kLightPoint, Vector3f(0, 0, 8), Vector3f::zero, 5.0f)}; }, 0,
     {"quad 1 1"}},
    {"spot light of range 5 at view depth 10", [&] { return std::vector<Light*>{&AddLight(kLightSpot, Vector3f(0, 0, 10), Vector3f::zero, 5.0f)}; }, 0,
     {"box 1 1"}},
    {"lights leaving out layers 8 and 9",
     [&] {
       Light& a = AddLight(kLightPoint, Vector3f(0, 0, 5));
       a.SetCullingMask(~(1u << 8));
       Light& b = AddLight(kLightPoint, Vector3f(0, 0, 6));
       b.SetCullingMask(~(1u << 9));
       return std::vector<Light*>{&a, &b};
     },
     0, {"quad 1 9", "quad 1 17"}},
    {"auto-lightmapped sun, single lightmaps",
     [&] {
       Light& sun = AddLight(kLightDirectional, Vector3f::zero, Vector3f(50, 30, 0));
       sun.SetActuallyLightmapped(true);
       return std::vector<Light*>{&sun};
     },
     0, {"quad 3 3"}},
    {"auto-lightmapped sun, dual lightmaps",
     [&] {
       Light& sun = AddLight(kLightDirectional, Vector3f::zero, Vector3f(50, 30, 0));
       sun.SetActuallyLightmapped(true);
       return std::vector<Light*>{&sun};
     },
     1, {"quad 3 3", "quad 1 7"}},
    {"main light first in the list",
     [&] {
       Light& sun = AddLight(kLightDirectional, Vector3f::zero, Vector3f(50, 30, 0));
       Light& point = AddLight(kLightPoint, Vector3f(0, 0, 10), Vector3f::zero, 5.0f);
       return std::vector<Light*>{&sun, &point};
     },
     0, {"sphere 1 1", "quad 1 1"}},
  };
  for (const Case& c : cases)
  {
    m_Lightmaps->SetLightmapsMode(c.lightmapsMode);
    const std::vector<Light*> lights = c.addLights();
    Camera& camera = AddCamera();
    m_Device->lights.clear();
    RenderFrame(camera);
    std::vector<std::string> draws;
    for (const PrePassLightDraw& draw : m_Device->lights)
      draws.push_back(draw.shape + " " + std::to_string(draw.reference) + " " + std::to_string(draw.readMask));
    EXPECT_EQ(c.draws, draws) << c.name;
    // A light drew, so no empty 16 x 16 buffer was made.
    const std::vector<std::string> calls = m_Device->TakeCalls();
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "ClearOn 16x16")) << c.name;

    // The lightmap fade and shadow data of each pass: the first pass fades
    // no lightmap and fades the shadow; a second (lightmapped) pass fades
    // the light out towards the shadow distance and keeps its shadow.
    Vector4f fade, fadeCentre;
    ComputeShadowFadeParams(camera, 1.0f, fade, fadeCentre);
    for (size_t i = 0; i < m_Device->lights.size(); ++i)
    {
      const PrePassLightDraw& draw = m_Device->lights[i];
      const bool second = i == 1 && c.lightmapsMode == 1;
      const Vector4f wantFade = second ? fade : Vector4f(fade.x, fade.y, 0.0f, 0.0f);
      const Vector4f wantData = second ? Vector4f(0.0f, fade.y, 0.0f, 0.0f) : Vector4f(0.0f, fade.y, fade.z, fade.w);
      for (int32_t k = 0; k < 4; ++k)
      {
        EXPECT_FLOAT_EQ(wantFade[k], draw.lightmapFade[k]) << c.name << " draw " << i << " brimo_LightmapFade " << k;
        EXPECT_FLOAT_EQ(wantData[k], draw.lightShadowData[k]) << c.name << " draw " << i << " _LightShadowData " << k;
      }
    }
    EXPECT_EQ(0u, Taken()) << c.name;
    DestroyObjectImmediate(&camera.GetGameObject());
    for (Light* light : lights)
      DestroyObjectImmediate(&light->GetGameObject());
  }
}

TEST_F(PrePassLoopTest, AnHDRCameraLightsIntoAnHDRBuffer)
{
  AddObject("box", 5.0f, MaterialWith(kPrePassShaderText));
  AddLight(kLightPoint, Vector3f(0, 0, 5));
  for (const bool hdr : {false, true})
  {
    Camera& camera = AddCamera();
    camera.m_HDR = hdr;
    m_Device->lights.clear();
    RenderFrame(camera);
    ASSERT_EQ(1u, m_Device->lights.size()) << hdr;
    EXPECT_EQ(hdr ? m_Device->GetDefaultHDRRenderTextureFormat() : m_Device->GetDefaultRenderTextureFormat(),
              m_Device->lights[0].targetFormat)
      << hdr;
    EXPECT_EQ(0u, Taken());
    DestroyObjectImmediate(&camera.GetGameObject());
  }
}

TEST_F(PrePassLoopTest, ALightTooThinOnScreenIsSkippedWithoutAShadowMap)
{
  m_Quality->SetCurrentIndex(3, false);
  m_Quality->SetShadowDistance(20.0f);
  AddObject("box", 5.0f, MaterialWith(kPrePassCasterShaderText));
  struct Case
  {
    const char* name;
    Vector3f position;
    Vector3f euler;
    std::vector<std::string> notes;  // casts and light draws, in order
  };
  const Case cases[] = {
    // At the camera, shining backwards: its cone lies behind the near plane.
    {"spot behind the near plane", Vector3f::zero, Vector3f(0, 180, 0), {}},
    {"spot over the box", Vector3f(0, 0, 2), Vector3f::zero, {"cast box", "light quad"}},
  };
  for (const Case& c : cases)
  {
    Light& spot = AddLight(kLightSpot, c.position, c.euler, 10.0f);
    spot.SetShadows(kShadowsHard);
    Camera& camera = AddCamera();
    RenderFrame(camera);
    std::vector<std::string> notes;
    for (const std::string& call : m_Device->TakeCalls())
      if (call.rfind("cast ", 0) == 0 || call.rfind("light ", 0) == 0)
        notes.push_back(call);
    EXPECT_EQ(c.notes, notes) << c.name;
    EXPECT_EQ(0u, Taken()) << c.name << ": the spot's map went back to the pool";
    DestroyObjectImmediate(&camera.GetGameObject());
    DestroyObjectImmediate(&spot.GetGameObject());
  }
}

TEST_F(PrePassLoopTest, TheMainLightsScreenShadowsServeTheObjectsDrawnForward)
{
  m_Quality->SetCurrentIndex(3, false);
  m_Quality->SetShadowDistance(20.0f);
  m_Quality->SetShadowCascades(1);
  AddObject("deferred", 5.0f, MaterialWith(kPrePassCasterShaderText));
  AddObject("forward", 6.0f, MaterialWith(kForwardCasterShaderText));
  Light& sun = AddLight(kLightDirectional, Vector3f::zero, Vector3f(50, 30, 0));
  sun.SetShadows(kShadowsHard);
  Camera& camera = AddCamera();
  RenderFrame(camera);
  std::vector<std::string> notes;
  for (const std::string& call : m_Device->TakeCalls())
    if (call.rfind("cast ", 0) == 0 || call.rfind("draw ", 0) == 0 || call.rfind("light ", 0) == 0)
      notes.push_back(call);
  // Both cast into the sun's map, which the pre-pass collects once; the
  // forward object is then drawn once, with no collection of its own.
  std::vector<std::string> casts(notes.begin(), std::find(notes.begin(), notes.end(), "light quad"));
  std::sort(casts.begin(), casts.end());
  EXPECT_EQ((std::vector<std::string>{"cast deferred", "cast forward", "draw deferred"}), casts);
  EXPECT_EQ(1, std::count(notes.begin(), notes.end(), "light quad"));
  EXPECT_EQ(1, std::count(notes.begin(), notes.end(), "draw forward"));
  EXPECT_EQ(0u, Taken());
}

// A script may change a light between the camera's culling and its render
// (OnPreRender): a range or cookie size gone to 0 must not reach the
// lighting shader as an infinite 1/range² or 1/cookie size.
TEST_F(PrePassLoopTest, ALightWhoseRangeOrCookieSizeWentToZeroAfterCullingIsNotDrawn)
{
  AddObject("box", 5.0f, MaterialWith(kPrePassShaderText));
  Texture2D* cookie = Make<Texture2D>(Texture2D::kClassID);
  cookie->InitTexture(16, 16, kTexFormatRGBA32, 0, 1);
  struct Case
  {
    const char* name;
    std::function<Light&()> add;
    std::function<void(Light&)> spoil;
  };
  const Case cases[] = {
    {"point light, range 0", [&]() -> Light& { return AddLight(kLightPoint, Vector3f(0, 0, 5), Vector3f::zero, 5.0f); },
     [](Light& light) { light.SetRange(0.0f); }},
    {"sun with a cookie, cookie size 0",
     [&]() -> Light& {
       Light& sun = AddLight(kLightDirectional, Vector3f::zero, Vector3f(50, 30, 0));
       sun.SetCookie(PPtr<Texture>(cookie));
       return sun;
     },
     [](Light& light) { light.SetCookieSize(0.0f); }},
  };
  for (const Case& c : cases)
  {
    Light& light = c.add();
    Camera& camera = AddCamera();
    m_Device->lights.clear();
    m_Device->TakeCalls();
    camera.Cull(camera, false, false);
    c.spoil(light);
    camera.Render(Camera::kRenderFlagSetTarget);
    EXPECT_TRUE(m_Device->lights.empty()) << c.name;
    const std::vector<std::string> calls = m_Device->TakeCalls();
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "ClearOn 16x16")) << c.name << ": no light buffer was lit";
    EXPECT_EQ(0u, Taken()) << c.name;
    DestroyObjectImmediate(&camera.GetGameObject());
    DestroyObjectImmediate(&light.GetGameObject());
  }
}
