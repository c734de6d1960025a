// The light pre-pass loop on the recording device, through whole camera
// frames of a deferred camera: the stencil reference each object's base
// pass writes (lighting, shadow range, layers excluded by lights), the
// clears of a don't-clear camera, the objects left to the forward loop, the
// light buffer without any light, the depth resolve of a Direct3D 9-like
// device, the depth-normals texture without its shader, and the pool after
// every frame: nothing the loop took is still taken.
//
// Renderers are the test kit's fakes; each draw is noted among the device's
// calls ("draw <name>") so it can be read against the stencil state of
// the moment.
#include <gtest/gtest.h>
#include <algorithm>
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
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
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
Object* FindPrePassTestResource(int32_t classID, const char* name)
{
  if (classID != Shader::kClassID)
    return nullptr;
  const std::string wanted(name);
  return wanted == "Internal-BlitCopy.shader" ? gPrePassBlitShader
         : wanted == "Internal-CombineDepthNormals.shader" ? gPrePassCombineShader
                                                          : nullptr;
}

const char* const kPrePassShaderText =
  "Shader \"Test/PrePass\" { SubShader { "
  "Pass { Tags { \"LightMode\" = \"ForwardBase\" } Color (1,1,1,1) } "
  "Pass { Tags { \"LightMode\" = \"PrePassBase\" } Color (1,1,1,1) } "
  "Pass { Tags { \"LightMode\" = \"PrePassFinal\" } Color (1,1,1,1) } } }";
const char* const kForwardOnlyShaderText =
  "Shader \"Test/ForwardOnly\" { SubShader { Pass { Tags { \"LightMode\" = \"ForwardBase\" } Color (1,1,1,1) } } }";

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

private:
  int32_t m_Textures = 0;
  bool m_Refusing = false;
};

// A fake renderer that notes its draws on the device and may sample probes.
class PrePassFakeRenderer : public FakeRenderer
{
public:
  PrePassFakeRenderer(Transform* transform, const AABB& bounds, int32_t layer, std::vector<int32_t> materials)
    : FakeRenderer(transform, bounds, layer, std::move(materials))
  {
  }
  void Render(int32_t, const ChannelAssigns&) override
  {
    if (IsGfxDevice())
      static_cast<RecordingGfxDevice&>(GetGfxDevice()).Note("draw " + GetName());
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
