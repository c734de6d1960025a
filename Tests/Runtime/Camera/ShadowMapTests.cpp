// Shadow maps and the forward loop's shadows on the recording device: the
// map sizes, the memory budget, the tiles of a directional map, the cube of
// a point light, the lights that get no map, the casters' order, the spot
// and cube-face matrices, which additive lights get an entry, and whole
// camera renders that must draw, collect, blur and give back the maps.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/ForwardRenderLoop.h"
#include "Runtime/Camera/ForwardShadows.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderTextureBindings.h"
#include "Runtime/Camera/ShadowKeywords.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/python/ScriptMapper.h"
#include "Tests/Runtime/Camera/LightSceneTest.h"

namespace
{
const char* const kShadowedShaderText =
  "Shader \"Test/Shadowed\" { SubShader { Pass { Tags { \"LightMode\" = \"ForwardBase\" } Color (1,1,1,1) } "
  "Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Color (1,1,1,1) } "
  "Pass { Tags { \"LightMode\" = \"ShadowCollector\" } Color (1,1,1,1) } } }";
const char* const kBlurShaderText = "Shader \"Hidden/Shadow-ScreenBlur\" { SubShader { Pass { Color (1,1,1,1) } } }";

// Notes, per draw, which shadow pass or keyword set it drew under.
class ShadowDrawRenderer : public FakeRenderer
{
public:
  using FakeRenderer::FakeRenderer;
  void Render(int32_t, const ChannelAssigns&) override
  {
    RenderTexture* target = RenderTexture::GetActive();
    draws.push_back(target != nullptr ? target->GetColorFormat() : -1);
  }
  // The colour format of the target of each draw; -1 for the screen.
  std::vector<int32_t> draws;
};

class ShadowMapTest : public LightSceneTest
{
protected:
  void SetUp() override
  {
    LightSceneTest::SetUp();
    // Screen-sized temporaries take the rendering camera's size, as in the player.
    BindRenderTextureCameraHooks();
    ApplyGraphicsCapsProfile("d3d9-sm3");
    GraphicsCaps& caps = GetGraphicsCaps();
    // The GL device's answers: depth textures, no native shadow maps.
    caps.hasRenderToTexture = true;
    caps.hasRenderToCubemap = true;
    caps.hasNativeDepthTexture = true;
    caps.hasNativeShadowMap = false;
    caps.shaderCaps = 30;
    caps.hasFragmentPrograms = true;
    for (bool& supported : caps.supportsRenderTextureFormat)
      supported = true;
    caps.npot = 2;
    caps.videoMemoryMB = 512.0f;
    m_Quality->SetShadowDistance(50);
    m_Quality->SetShadowProjection(0);
    m_Quality->SetShadowCascades(1);
    ResetShadowBlurMaterialsForTests();
  }
  void TearDown() override
  {
    m_Objects.reset();
    ResetShadowBlurMaterialsForTests();
    GetRenderBufferManager().Cleanup();
    DestroyTestShadersAndMaterials(m_Made);
    SetEnabledShaderKeywords(0);
    ApplyGraphicsCapsProfile("default");
    UnbindRenderTextureCameraHooks();
    LightSceneTest::TearDown();
  }

  Shader& NewShader(const char* text)
  {
    Shader* shader = static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemDefault, kCreateObjectDefault));
    shader->SetScript(text);
    m_Made.push_back(shader->GetInstanceID());
    return *shader;
  }
  int32_t ShadowedMaterial()
  {
    if (m_Material == nullptr)
    {
      m_Material = static_cast<Material*>(CreateObjectOfClass(Material::kClassID, 0, kMemDefault, kCreateObjectDefault));
      m_Material->SetShader(&NewShader(kShadowedShaderText));
      m_Made.push_back(m_Material->GetInstanceID());
    }
    return m_Material->GetInstanceID();
  }
  // A camera at the position looking along +z turned by the euler angles (degrees).
  Camera& NewCamera(const Vector3f& position = Vector3f::zero, const Vector3f& euler = Vector3f::zero)
  {
    Camera& camera = m_Objects->AddCamera("Camera", 0);
    Transform& transform = *camera.GetGameObject().QueryComponent<Transform>();
    transform.SetPosition(position);
    transform.SetRotation(EulerToQuaternion(euler * kDegToRad));
    camera.m_RenderingPath = kRenderPathForward;
    return camera;
  }
  FakeRenderer& NewCaster(const char* name, const Vector3f& position, const AABB& bounds = kUnitBox,
                          std::vector<std::string>* log = nullptr)
  {
    FakeRenderer& renderer = m_Objects->AddRenderer(name, position, bounds, 0, {ShadowedMaterial()}, log);
    m_Scene->AddRenderer(renderer);
    return renderer;
  }
  ShadowDrawRenderer& NewRecordingRenderer(const char* name, const Vector3f& position, const AABB& bounds)
  {
    GameObject& holder = m_Objects->AddGameObject(name, position);
    m_Owned.push_back(std::make_unique<ShadowDrawRenderer>(holder.QueryComponent<Transform>(), bounds, 0,
                                                           std::vector<int32_t>{ShadowedMaterial()}));
    m_Scene->AddRenderer(*m_Owned.back());
    return *m_Owned.back();
  }
  static LightShadowContext ContextOf(Camera& camera)
  {
    ShadowCullContext context;
    ShadowCullContext::Setup(camera, camera.GetGameObject().QueryComponent<Transform>()->GetPosition(), context);
    return LightShadowContext(context);
  }
  static void Release(RenderTexture* map)
  {
    RenderTexture::SetActive(nullptr, -1, 0);
    GetRenderBufferManager().ReleaseTempBuffer(map);
  }
  // The viewports set since the last TakeCalls.
  std::vector<std::string> Viewports()
  {
    std::vector<std::string> out;
    for (const std::string& call : m_Device.TakeCalls())
      if (call.rfind("SetViewport ", 0) == 0)
        out.push_back(call);
    return out;
  }
  static std::string Viewport(int x, int y, int w, int h)
  {
    return "SetViewport " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
           std::to_string(h);
  }

  std::vector<int32_t> m_Made;
  Material* m_Material = nullptr;
  std::vector<std::unique_ptr<ShadowDrawRenderer>> m_Owned;
};

// A ground box under a caster, seen by a camera at the origin looking along +z.
const AABB kGroundBounds(Vector3f::zero, Vector3f(20, 0.1f, 20));
}

TEST_F(ShadowMapTest, MapSizesFollowTheScreenTheLightsCoverageAndTheMemory)
{
  Camera& camera = NewCamera();
  Light& sun = NewLight(kLightDirectional, Vector3f::zero, Vector3f(60, 0, 0));
  struct DirectionalCase
  {
    const char* name;
    float width, height, videoMB;
    int shift, maxRenderTexture, expected;
  };
  const DirectionalCase directional[] = {
    {"1280 x 720, high memory, shift 0", 1280, 720, 512, 0, 8192, 4096},
    {"the same with low memory", 1280, 720, 256, 0, 8192, 2048},
    {"the render-texture limit is smaller", 1280, 720, 512, 0, 1024, 1024},
    {"shift 3 at 640 x 480", 640, 480, 512, 3, 8192, 512},
    // 3.8 in single precision: 135 makes 512.99999, not 513.
    {"m = 135", 135, 100, 512, 0, 8192, 512},
    {"a tiny screen keeps 32", 4, 4, 512, 3, 8192, 32},
  };
  for (const DirectionalCase& c : directional)
  {
    SCOPED_TRACE(c.name);
    GetGraphicsCaps().videoMemoryMB = c.videoMB;
    GetGraphicsCaps().maxRenderTextureSize = c.maxRenderTexture;
    LightShadowContext context = ContextOf(camera);
    context.viewportWidth = c.width;
    context.viewportHeight = c.height;
    context.resolutionShift = c.shift;
    EXPECT_EQ(c.expected, ChooseShadowMapSize(sun, context));
  }

  GetGraphicsCaps().maxRenderTextureSize = 8192;
  GetGraphicsCaps().maxCubeMapSize = 8192;
  GetGraphicsCaps().videoMemoryMB = 512.0f;
  LightShadowContext context = ContextOf(camera);
  context.viewportWidth = 1000.0f;
  context.viewportHeight = 1000.0f;
  context.resolutionShift = 0;
  // A spot light 25 units ahead, range 5, 30 degrees: about a tenth of the screen wide.
  Light& spot = NewLight(kLightSpot, Vector3f(0, 0, 25));
  spot.SetRange(5.0f);
  spot.SetSpotAngle(30.0f);
  Rectf rect;
  ComputeLightScreenRect(context.worldToClip, spot, spot.GetGameObject().QueryComponent<Transform>()->GetLocalToWorldMatrixNoScale(), rect);
  ASSERT_GT(std::max(rect.width, rect.height), 0.064f);
  ASSERT_LE(std::max(rect.width, rect.height), 0.128f);
  EXPECT_EQ(256, ChooseShadowMapSize(spot, context));
  spot.SetRange(0.001f);
  EXPECT_EQ(16, ChooseShadowMapSize(spot, context)) << "a tiny spot light";

  // The camera inside a point light: it covers the whole screen.
  Light& point = NewLight(kLightPoint, Vector3f(0, 0, 1));
  point.SetRange(20.0f);
  EXPECT_EQ(1024, ChooseShadowMapSize(point, context));
  GetGraphicsCaps().videoMemoryMB = 256.0f;
  EXPECT_EQ(512, ChooseShadowMapSize(point, context));
}

// Kilobytes, in 64 bits: nothing wraps, and no free memory means budget 0.
TEST_F(ShadowMapTest, TheBudgetIsThirtyPercentOfTheFreeVideoMemory)
{
  struct Case
  {
    float videoMB;
    int64_t bytesInUse;
    int64_t expected;
  };
  const Case cases[] = {
    {512.0f, 0, 157286},
    {512.0f, int64_t(100) << 20, 126566},
    {512.0f, int64_t(600) << 20, 0},
    {65536.0f, 0, 20132659},
    {0.0f, 0, 0},
    {-8.0f, 0, 0},
    {std::nanf(""), 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, ShadowMapMemoryBudgetKB(c.videoMB, c.bytesInUse)) << c.videoMB << " MB, " << c.bytesInUse;
}

// One directional map cut into tiles: two cascades side by side (the map
// twice as wide as high, each tile square), four in 2 x 2, and one drawn
// inside a one-texel ring that keeps the clear value.
TEST_F(ShadowMapTest, DirectionalCascadesDrawIntoTheirTiles)
{
  m_Quality->SetShadowDistance(40);
  // Stable fit: every cascade has a window, whatever lies in its slice.
  m_Quality->SetShadowProjection(1);
  Camera& camera = NewCamera(Vector3f(0, 5, 0), Vector3f(20, 0, 0));
  Light& sun = NewLight(kLightDirectional, Vector3f::zero, Vector3f(60, 20, 0));
  sun.SetShadows(kShadowsHard);
  NewCaster("near", Vector3f(0, 1, 6));
  NewCaster("far", Vector3f(0, 1, 25));
  const MinMaxAABB receivers(Vector3f(-30, -1, 0), Vector3f(30, 1, 40));
  struct Case
  {
    int cascades;
    int width, height;
    std::vector<std::string> viewports;
  };
  // 640 x 480 at the "Good" level's resolution (shift 2): npot(2432) >> 2.
  const std::vector<Case> cases = {
    {1, 1024, 1024, {Viewport(1, 1, 1022, 1022)}},
    {2, 1024, 512, {Viewport(0, 0, 512, 512), Viewport(512, 0, 512, 512)}},
    {4, 1024, 1024,
     {Viewport(0, 0, 512, 512), Viewport(512, 0, 512, 512), Viewport(0, 512, 512, 512),
      Viewport(512, 512, 512, 512)}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.cascades);
    m_Quality->SetShadowCascades(c.cascades);
    LightShadowContext context = ContextOf(camera);
    Matrix4x4f m[4];
    m_Device.TakeCalls();
    RenderTexture* map = RenderLightShadowMap(context, receivers, false, sun, m);
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(c.width, map->GetWidth());
    EXPECT_EQ(c.height, map->GetHeight());
    EXPECT_EQ(kShadowMapDepthFormat, map->GetColorFormat());
    EXPECT_EQ(TextureSettings::kFilterPoint, map->GetSettings().m_FilterMode);
    std::vector<std::string> viewports = Viewports();
    // SetActive binds the whole map first.
    ASSERT_FALSE(viewports.empty());
    EXPECT_EQ(Viewport(0, 0, c.width, c.height), viewports.front());
    viewports.erase(viewports.begin());
    EXPECT_EQ(c.viewports, viewports);
    // The middle of each cascade's slice of the view axis lands in its own tile.
    Transform& eye = *camera.GetGameObject().QueryComponent<Transform>();
    const Vector3f forward = RotateVectorByQuat(eye.GetRotation(), Vector3f(0, 0, 1));
    const int columns = c.cascades == 1 ? 1 : 2, rows = c.cascades == 4 ? 2 : 1;
    for (int i = 0; i < c.cascades; ++i)
    {
      const int column = i % columns, row = i / columns;
      const float middle = 0.5f * (context.splitDistances[i] + context.splitDistances[i + 1]);
      const Vector3f t = m[i].MultiplyPoint3(eye.GetPosition() + forward * middle);
      EXPECT_GT(t.x, float(column) / float(columns)) << i;
      EXPECT_LT(t.x, float(column + 1) / float(columns)) << i;
      EXPECT_GT(t.y, float(row) / float(rows)) << i;
      EXPECT_LT(t.y, float(row + 1) / float(rows)) << i;
    }
    Release(map);
  }
}

// The native-format path, as a device with hardware shadow maps takes it.
TEST_F(ShadowMapTest, NativeShadowMapsUseFormatThreeAndBilinearFiltering)
{
  GetGraphicsCaps().hasNativeShadowMap = true;
  Camera& camera = NewCamera();
  Light& spot = NewLight(kLightSpot, Vector3f(0, 0, 2));
  spot.SetShadows(kShadowsHard);
  spot.SetRange(20);
  NewCaster("caster", Vector3f(0, 0, 8));
  LightShadowContext context = ContextOf(camera);
  Matrix4x4f m[4];
  RenderTexture* map = RenderLightShadowMap(context, MinMaxAABB(Vector3f(-5, -5, 5), Vector3f(5, 5, 15)), false, spot, m);
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(kShadowMapNativeFormat, map->GetColorFormat());
  EXPECT_EQ(TextureSettings::kFilterBilinear, map->GetSettings().m_FilterMode);
  Release(map);
}

// Each case leaves the light without a map, and the pool holds nothing more.
TEST_F(ShadowMapTest, LightsThatCannotHaveAMapGetNoneAndHoldNothing)
{
  struct Case
  {
    const char* name;
    int32_t type;
    bool caster;
    std::function<void()> change;
    bool emptyReceivers = false;
  };
  const std::vector<Case> cases = {
    {"no memory left: budget 0", kLightDirectional, true, [] { GetGraphicsCaps().videoMemoryMB = 0.0f; }},
    {"a point light without cube rendering", kLightPoint, true, [] { GetGraphicsCaps().hasRenderToCubemap = false; }},
    {"a light without casters", kLightDirectional, false, [] {}},
    {"a spot light without casters", kLightSpot, false, [] {}},
    {"empty receivers", kLightDirectional, true, [] {}, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    m_Objects = std::make_unique<RenderTestScene>();
    GetGraphicsCaps().videoMemoryMB = 512.0f;
    GetGraphicsCaps().hasRenderToCubemap = true;
    Camera& camera = NewCamera();
    Light& light = NewLight(c.type, Vector3f(0, 0, 2), Vector3f(10, 0, 0));
    light.SetShadows(kShadowsHard);
    light.SetRange(30);
    if (c.caster)
      NewCaster("caster", Vector3f(0, 0, 8));
    c.change();
    LightShadowContext context = ContextOf(camera);
    const size_t taken = GetRenderBufferManager().GetTakenCount();
    const size_t intermediate = camera.GetIntermediateRenderers().size();
    Matrix4x4f m[4];
    const MinMaxAABB receivers = c.emptyReceivers ? MinMaxAABB() : MinMaxAABB(Vector3f(-5, -5, 5), Vector3f(5, 5, 15));
    EXPECT_EQ(nullptr, RenderLightShadowMap(context, receivers, false, light, m));
    EXPECT_EQ(taken, GetRenderBufferManager().GetTakenCount());
    EXPECT_EQ(intermediate, camera.GetIntermediateRenderers().size());
  }
}

// A point light draws all six faces of its cube, each caster only into the
// faces it can be seen from.
TEST_F(ShadowMapTest, PointLightsDrawTheSixCubeFaces)
{
  Camera& camera = NewCamera();
  Light& point = NewLight(kLightPoint, Vector3f(0, 0, 10));
  point.SetShadows(kShadowsHard);
  point.SetRange(8);
  std::vector<std::string> log;
  NewCaster("above", Vector3f(0, 3, 10), kUnitBox, &log);
  LightShadowContext context = ContextOf(camera);
  Matrix4x4f m[4];
  m_Device.TakeCalls();
  RenderTexture* map = RenderLightShadowMap(context, MinMaxAABB(Vector3f(-5, -5, 5), Vector3f(5, 5, 15)), false, point, m);
  ASSERT_NE(nullptr, map);
  EXPECT_TRUE(map->GetDimension() == kTexDimCUBE);
  EXPECT_EQ(kShadowMapCubeFormat, map->GetColorFormat());
  EXPECT_EQ(6u, m_Device.CountCalls("Clear"));
  // A box straight above the light shows in the +y face only (and the four
  // side faces' edges it touches are outside their frusta).
  EXPECT_EQ(1u, log.size());
  Release(map);
}

// Casters draw in list order, only those whose mask has the cascade's bit,
// every material of each with its shadow-caster pass.
TEST_F(ShadowMapTest, CastersDrawInListOrderByTheirCascadeMask)
{
  std::vector<std::string> log;
  FakeRenderer& a = NewCaster("a", Vector3f(0, 0, 5), kUnitBox, &log);
  FakeRenderer& b = NewCaster("b", Vector3f(0, 0, 6), kUnitBox, &log);
  FakeRenderer& c = NewCaster("c", Vector3f(0, 0, 7), kUnitBox, &log);
  ShadowCasters casters(kMemShadow);
  ShadowCasterSubMeshes subMeshes(kMemShadow);
  subMeshes.push_back(ShadowCasterSubMesh{0, m_Material});
  subMeshes.push_back(ShadowCasterSubMesh{3, m_Material});
  subMeshes.push_back(ShadowCasterSubMesh{1, m_Material});
  subMeshes.push_back(ShadowCasterSubMesh{2, m_Material});
  casters.push_back(ShadowCasterEntry{&c, c.GetTransformInfo().worldAABB, 0, 2, 0b11});
  casters.push_back(ShadowCasterEntry{&a, a.GetTransformInfo().worldAABB, 2, 3, 0b01});
  casters.push_back(ShadowCasterEntry{&b, b.GetTransformInfo().worldAABB, 3, 4, 0b10});
  RenderShadowCasters(Vector3f(0, 0, 1), 0, casters, subMeshes);
  EXPECT_EQ((std::vector<std::string>{"c subset 0", "c subset 3", "a subset 1"}), [&] {
    std::vector<std::string> short_;
    for (const std::string& line : log)
      short_.push_back(line.substr(0, line.find(" channels")));
    return short_;
  }());
  log.clear();
  RenderShadowCasters(Vector3f(0, 0, 1), 1, casters, subMeshes);
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ(0u, log[2].find("b subset 2"));
}

// The spot map looks down the light's axis; each cube face along its row of
// the face table.
TEST_F(ShadowMapTest, SpotAndCubeFaceMatricesLookWhereTheLightShines)
{
  Light& spot = NewLight(kLightSpot, Vector3f(1, 2, 3), Vector3f(0, 90, 0));
  spot.SetRange(10.0f);
  spot.SetSpotAngle(60.0f);
  Matrix4x4f s;
  EXPECT_TRUE(SpotShadowMatrices(spot, s));
  // 5 units along the light's +z (world +x after the turn): the map's centre.
  Vector4f h;
  const Vector3f p(6, 2, 3);
  for (int r = 0; r < 4; ++r)
    h[r] = s.Get(r, 0) * p.x + s.Get(r, 1) * p.y + s.Get(r, 2) * p.z + s.Get(r, 3);
  EXPECT_NEAR(0.5f, h.x / h.w, 1e-5f);
  EXPECT_NEAR(0.5f, h.y / h.w, 1e-5f);
  EXPECT_GT(h.z / h.w, 0.0f);
  EXPECT_LT(h.z / h.w, 1.0f);

  const Vector3f position(1, 2, 3);
  const Vector3f directions[6] = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                                  Vector3f(0, -1, 0), Vector3f(0, 0, 1),  Vector3f(0, 0, -1)};
  for (int face = 0; face < 6; ++face)
  {
    SCOPED_TRACE(face);
    Matrix4x4f clip;
    Vector3f direction;
    PointFaceMatrices(position, 4.0f, clip, face, direction);
    EXPECT_EQ(directions[face], direction);
    Vector3f ndc;
    ASSERT_TRUE(clip.PerspectiveMultiplyPoint3(position + direction * 2.0f, ndc));
    EXPECT_NEAR(0.0f, ndc.x, 1e-5f);
    EXPECT_NEAR(0.0f, ndc.y, 1e-5f);
    EXPECT_GT(ndc.z, -1.0f);
    EXPECT_LT(ndc.z, 1.0f);
  }
  Matrix4x4f clip;
  Vector3f direction(9, 9, 9);
  PointFaceMatrices(position, 4.0f, clip, 6, direction);
  EXPECT_EQ(Vector3f::zero, direction);
}

// 9.116's entries: a point light 30 units ahead reaches back to 30 - range.
TEST_F(ShadowMapTest, AdditiveLightsBeyondTheShadowDistanceGetNoEntryAndReceiversShareOne)
{
  Camera& camera = NewCamera();
  const Matrix4x4f worldToCamera = camera.GetWorldToCameraMatrix();
  Light& point = NewLight(kLightPoint, Vector3f(0, 0, 30));
  point.SetShadows(kShadowsHard);
  Light& unshadowed = NewLight(kLightPoint, Vector3f(0, 0, 10));
  point.SetRange(5.0f);
  EXPECT_TRUE(IsLightBeyondShadowDistance(point, worldToCamera, 20.0f));
  point.SetRange(12.0f);
  EXPECT_FALSE(IsLightBeyondShadowDistance(point, worldToCamera, 20.0f));
  Light& sun = NewLight(kLightDirectional, Vector3f(0, 0, 1000));
  EXPECT_FALSE(IsLightBeyondShadowDistance(sun, worldToCamera, 20.0f));

  // A block with two additive lights, one without shadows.
  alignas(ObjectLightBlock) unsigned char memory[sizeof(ObjectLightBlock) + 2 * sizeof(Light*)] = {};
  ObjectLightBlock& block = *reinterpret_cast<ObjectLightBlock*>(memory);
  block.addLightCount = 2;
  Light** lights = reinterpret_cast<Light**>(&block + 1);
  lights[0] = &unshadowed;
  lights[1] = &point;
  dynamic_array<ShadowedLightEntry> entries(kMemRenderer);
  AddShadowedAdditionalLights(block, worldToCamera, 20.0f, entries, AABB(Vector3f(0, 0, 25), Vector3f(1, 1, 1)));
  AddShadowedAdditionalLights(block, worldToCamera, 20.0f, entries, AABB(Vector3f(4, 0, 28), Vector3f(1, 1, 1)));
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(&point, entries[0].light);
  EXPECT_EQ(nullptr, entries[0].shadowMap);
  EXPECT_EQ(Vector3f(-1, -1, 24), entries[0].bounds.GetMin());
  EXPECT_EQ(Vector3f(5, 1, 29), entries[0].bounds.GetMax());

  point.SetRange(5.0f);
  entries.clear();
  AddShadowedAdditionalLights(block, worldToCamera, 20.0f, entries, AABB(Vector3f(0, 0, 25), Vector3f(1, 1, 1)));
  EXPECT_TRUE(entries.empty());
}

// Whole frames of a forward camera over a ground and a caster under a
// shadowed sun: the map is drawn, the receivers in range collected into the
// screen texture, the screen texture blurred only for a soft light at a
// quality level with soft shadows, and every map back in the pool after the
// frame.
TEST_F(ShadowMapTest, AForwardFrameDrawsCollectsAndGivesBackTheShadows)
{
  ScopedManager<ScriptMapper> mapper{kScriptMapperSlot};
  mapper->AddShader(&NewShader(kBlurShaderText), "Hidden/Shadow-ScreenBlur");
  m_Quality->SetShadowDistance(30);
  Camera& camera = NewCamera(Vector3f(0, 4, 0), Vector3f(20, 0, 0));
  Light& sun = NewLight(kLightDirectional, Vector3f::zero, Vector3f(70, 10, 0));
  ShadowDrawRenderer& ground = NewRecordingRenderer("ground", Vector3f(0, 0, 15), kGroundBounds);
  ShadowDrawRenderer& caster = NewRecordingRenderer("caster", Vector3f(0, 1.5f, 10), kUnitBox);
  // Beyond the shadow range: lit, but neither collected nor a receiver.
  ShadowDrawRenderer& distant = NewRecordingRenderer("distant", Vector3f(0, 1, 60), kUnitBox);

  struct Case
  {
    const char* name;
    int32_t shadows;
    int quality;  // "Simple" (2) allows hard shadows only, "Good" (3) soft
    bool blurred;
  };
  const Case cases[] = {
    {"soft light, soft quality", kShadowsSoft, 3, true},
    {"soft light, hard-only quality", kShadowsSoft, 2, false},
    {"hard light, soft quality", kShadowsHard, 3, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    m_Quality->SetCurrentIndex(c.quality, false);
    m_Quality->SetShadowDistance(30);
    sun.SetShadows(c.shadows);
    for (ShadowDrawRenderer* r : {&ground, &caster, &distant})
      r->draws.clear();
    const size_t taken = GetRenderBufferManager().GetTakenCount();
    m_Device.TakeCalls();
    camera.Cull(camera, false, false);
    camera.Render(Camera::kRenderFlagSetTarget);
    const std::vector<std::string> calls = m_Device.TakeCalls();

    // The caster draws into the depth map, both receivers into the screen
    // texture (ARGB), then everything to the screen.
    const std::vector<int32_t> castAndReceive{kShadowMapDepthFormat, 0, -1};
    EXPECT_EQ(castAndReceive, caster.draws);
    EXPECT_EQ(castAndReceive, ground.draws);
    EXPECT_EQ((std::vector<int32_t>{-1}), distant.draws);
    const bool quadDrawn = std::any_of(calls.begin(), calls.end(),
                                       [](const std::string& call) { return call.rfind("ImmediateBegin", 0) == 0; });
    EXPECT_EQ(c.blurred, quadDrawn);
    EXPECT_EQ(taken, GetRenderBufferManager().GetTakenCount()) << "no shadow map is held after the frame";
    EXPECT_EQ(std::set<std::string>{"SHADOWS_OFF"}, [] {
      std::set<std::string> on;
      for (const char* name : {"SHADOWS_OFF", "SHADOWS_DEPTH", "SHADOWS_SCREEN", "SHADOWS_SOFT"})
        if ((GetEnabledShaderKeywords() & ShaderKeywordBit(ShaderKeywordFromName(name))) != 0)
          on.insert(name);
      return on;
    }());
  }
}

// A camera drawing into a texture with a depth buffer lends it to the
// screen shadow texture, which then has none of its own and only its colour
// is cleared.
TEST_F(ShadowMapTest, WithADepthBufferedTargetOnlyTheScreenTexturesColourIsCleared)
{
  RenderTexture* target =
    static_cast<RenderTexture*>(CreateObjectOfClass(RenderTexture::kClassID, 0, kMemDefault, kCreateObjectDefault));
  target->SetWidth(320);
  target->SetHeight(240);
  target->SetDepthFormat(kDepthFormat24);
  m_Made.push_back(target->GetInstanceID());
  Camera& camera = NewCamera(Vector3f(0, 4, 0), Vector3f(20, 0, 0));
  camera.SetTargetTexture(target->GetInstanceID());
  Light& sun = NewLight(kLightDirectional, Vector3f::zero, Vector3f(70, 10, 0));
  sun.SetShadows(kShadowsHard);
  NewRecordingRenderer("ground", Vector3f(0, 0, 15), kGroundBounds);
  NewRecordingRenderer("caster", Vector3f(0, 1.5f, 10), kUnitBox);
  m_Device.TakeCalls();
  camera.Cull(camera, false, false);
  camera.Render(Camera::kRenderFlagSetTarget);
  std::vector<std::string> screenClears;
  for (const std::string& call : m_Device.TakeCalls())
    if (call.rfind("Clear ", 0) == 0 && call.find("[1 1 1 0]") != std::string::npos)
      screenClears.push_back(call);
  RenderTexture::SetActive(nullptr, -1, 0);
  ASSERT_EQ(1u, screenClears.size());
  EXPECT_EQ(0u, screenClears[0].find("Clear 1 ")) << screenClears[0];
}
