// Per-object light selection (main, additive, vertex and SH lights, the
// cross-fade at the per-pixel limit, the vertex-lit lists), the SH
// arithmetic against a double-precision reference, the constants of the
// forward base and additive passes as the device receives them, the
// fixed-function lights of scripts, and the render loop choosing and setting
// each object's lights.
#include <gtest/gtest.h>
#include <cmath>
#include <array>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/LightShaderConstants.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Support/LightProbeFixtures.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/RenderingTestKit.h"
#include "Tests/Runtime/Camera/LightSceneTest.h"

namespace
{
// What one selection chose, copied out of the blocks.
struct Selection
{
  std::vector<float> sh;
  Light* mainLight = nullptr;
  std::vector<Light*> add;
  std::vector<Light*> vertex;
  float lastAddLightBlend = 0.0f;
  float lastVertexLightBlend = 0.0f;
};

struct SelectOptions
{
  bool lightmapped = false;
  bool vertexLitOnly = false;
  int32_t maxAddLights = 1;
  bool noAddPass = false;
  ColorRGBAf ambient{0.0f, 0.0f, 0.0f, 0.0f};
};

// A built-in vector as the device holds it, found by its name.
Vector4f BuiltinVector(GfxDevice& device, const char* name)
{
  int32_t index = -1;
  EXPECT_TRUE(FindBuiltinVectorParam(name, &index)) << name;
  return *device.GetBuiltinParamValues().GetVectorParam(index);
}

Matrix4x4f BuiltinMatrix(GfxDevice& device, const char* name)
{
  int32_t index = -1;
  EXPECT_TRUE(FindBuiltinMatrixPropertyParam(name, &index)) << name;
  return *device.GetBuiltinParamValues().GetMatrixParam(index);
}

void ExpectVector(const Vector4f& expected, const Vector4f& actual, float tolerance, const char* what)
{
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(expected[i], actual[i], tolerance) << what << " component " << i;
}

bool VertexLightKeywordOn()
{
  return (GetEnabledShaderKeywords() & ShaderKeywordBit(RenderingKeywords::vertexLightOn)) != 0;
}

class ForwardLightingTest : public LightSceneTest
{
protected:
  void SetUp() override
  {
    LightSceneTest::SetUp();
    InitRenderingPropertyNames();
    InitRenderingShaderKeywords();
    SetEnabledShaderKeywords(0);
    ApplyGraphicsCapsProfile("default");
    m_Settings->SetAmbientLight(ColorRGBAf(0, 0, 0, 1));
  }
  void TearDown() override
  {
    SetEnabledShaderKeywords(0);
    ApplyGraphicsCapsProfile("default");
    LightSceneTest::TearDown();
  }

  // White, of the intensity given.
  Light& NewLight(int32_t type, const Vector3f& position, float intensity, const Vector3f& euler = Vector3f::zero)
  {
    Light& light = LightSceneTest::NewLight(type, position, euler);
    light.SetIntensity(intensity);
    return light;
  }
  // A point light at the object's centre: its importance is its intensity.
  Light& PointAtObject(float intensity, float range = 10.0f)
  {
    Light& light = NewLight(kLightPoint, m_ObjectCentre, intensity);
    light.SetRange(range);
    return light;
  }
  // A shadowed directional light shining straight down: importance 16 × intensity.
  Light& SunOfImportance(float importance)
  {
    Light& light = NewLight(kLightDirectional, Vector3f::zero, importance / 16.0f, Vector3f(90, 0, 0));
    light.SetShadows(kShadowsHard);
    return light;
  }
  VisibleNode Node(const AABB& localBounds = kUnitBox)
  {
    FakeRenderer& renderer = m_Objects->AddRenderer("object", m_ObjectCentre, localBounds, 0, {});
    return VisibleNode{renderer.GetTransformInfo(), &renderer, kLODFadeNotFading};
  }
  // A camera at the origin looking along +z; the object sits in its view.
  void Cull()
  {
    if (m_Camera == nullptr)
      m_Camera = &m_Objects->AddCamera("Camera", 0);
    ShadowCullContext context;
    ShadowCullContext::Setup(*m_Camera, Vector3f::zero, context);
    m_Settings->GetLightManager().CullLightsForCamera(context, false);
  }
  Selection Select(const VisibleNode& node, const SelectOptions& options)
  {
    Cull();
    MemoryBlock out(kMemRenderer), scratch(kMemRenderer);
    // Something already in both blocks: the block starts at the size given.
    out.Allocate(16);
    scratch.Allocate(8);
    LightManager& manager = m_Settings->GetLightManager();
    manager.SelectObjectLights(node, options.lightmapped, false, options.vertexLitOnly, options.maxAddLights,
                               options.noAddPass, options.ambient, out, scratch);
    manager.ClearLightCulling();
    EXPECT_EQ(8u, scratch.size);
    const ObjectLightBlock& block = *out.At<ObjectLightBlock>(16);
    EXPECT_EQ(16 + sizeof(ObjectLightBlock) + sizeof(Light*) * size_t(block.addLightCount + block.vertexLightCount),
              out.size);
    Selection s;
    s.sh.assign(block.sh, block.sh + ObjectLightBlock::kSHCount);
    s.mainLight = block.mainLight;
    s.add.assign(block.GetAddLights(), block.GetAddLights() + block.addLightCount);
    s.vertex.assign(block.GetVertexLights(), block.GetVertexLights() + block.vertexLightCount);
    s.lastAddLightBlend = block.lastAddLightBlend;
    s.lastVertexLightBlend = block.lastVertexLightBlend;
    return s;
  }
  static std::vector<float> AmbientSH(const ColorRGBAf& ambient)
  {
    std::vector<float> sh(ObjectLightBlock::kSHCount, 0.0f);
    for (int c = 0; c < 3; ++c)
      sh[c] = ambient[c] * 3.5449078f;
    return sh;
  }

  // A material of a new shader of that text; both ids join ids.
  static Material* MaterialWithShader(const char* text, std::vector<int32_t>& ids)
  {
    Shader* shader = static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemDefault, kCreateObjectDefault));
    shader->SetScript(text);
    Material* material = static_cast<Material*>(CreateObjectOfClass(Material::kClassID, 0, kMemDefault, kCreateObjectDefault));
    material->SetShader(shader);
    ids.push_back(material->GetInstanceID());
    ids.push_back(shader->GetInstanceID());
    return material;
  }

  Vector3f m_ObjectCentre{0, 0, 10};
  Camera* m_Camera = nullptr;
};
}

TEST_F(ForwardLightingTest, WithoutCandidatesOnlyTheAmbientReachesTheSH)
{
  const ColorRGBAf ambient(0.2f, 0.4f, 0.6f, 1.0f);
  // Out of reach and masked out: no candidates.
  NewLight(kLightPoint, Vector3f(0, 0, 100), 1.0f).SetRange(2.0f);
  NewLight(kLightDirectional, Vector3f::zero, 1.0f).SetCullingMask(0x2);
  SelectOptions options;
  options.ambient = ambient;
  const Selection s = Select(Node(), options);
  EXPECT_EQ(AmbientSH(ambient), s.sh);
  EXPECT_EQ(nullptr, s.mainLight);
  EXPECT_TRUE(s.add.empty());
  EXPECT_TRUE(s.vertex.empty());
  EXPECT_EQ(1.0f, s.lastAddLightBlend);
}

// Three point lights of importances 5, 3, 1 and one per-pixel light: the
// first is additive, at index 0 it has no fade, the rest are vertex lights.
TEST_F(ForwardLightingTest, TheFirstAdditiveLightAtIndexZeroDoesNotFade)
{
  Light& l5 = PointAtObject(5);
  Light& l3 = PointAtObject(3);
  Light& l1 = PointAtObject(1);
  const Selection s = Select(Node(), SelectOptions{});
  EXPECT_EQ(std::vector<Light*>{&l5}, s.add);
  EXPECT_EQ((std::vector<Light*>{&l3, &l1}), s.vertex);
  EXPECT_EQ(1.0f, s.lastAddLightBlend);
  EXPECT_EQ(1.0f, s.lastVertexLightBlend);
}

// Importances 10 (the shadowed sun), 6, 5, 1 with one per-pixel light: the
// 6 is the last additive light, fading to (6 - 5) / (10 - 5) of its pass,
// and is also the first vertex light; the last vertex light fades by
// (5 - 1) / (6 - 1).
TEST_F(ForwardLightingTest, TheLightAtThePerPixelLimitCrossFadesIntoTheVertexLights)
{
  Light& sun = SunOfImportance(10);
  Light& l6 = PointAtObject(6);
  Light& l5 = PointAtObject(5);
  Light& l1 = PointAtObject(1);
  ASSERT_EQ(&sun, m_Settings->GetLightManager().GetMainLight());
  const Selection s = Select(Node(), SelectOptions{});
  EXPECT_EQ(&sun, s.mainLight);
  EXPECT_EQ(std::vector<Light*>{&l6}, s.add);
  EXPECT_EQ((std::vector<Light*>{&l6, &l5, &l1}), s.vertex);
  EXPECT_NEAR(1.0f / 5.001f, s.lastAddLightBlend, 1e-4f);
  EXPECT_NEAR(4.0f / 5.001f, s.lastVertexLightBlend, 1e-4f);
  EXPECT_EQ(AmbientSH(ColorRGBAf(0, 0, 0, 0)), s.sh);
}

// Render modes, shaders without an additive pass, lightmapped renderers,
// the vertex-light limit and invisible lights, each as one case.
TEST_F(ForwardLightingTest, RenderModesPassesAndLightmapsRouteLightsAsExpected)
{
  struct Case
  {
    const char* name;
    std::vector<float> intensities;  // point lights at the object
    std::vector<int32_t> modes;  // their render modes (Auto when missing)
    SelectOptions options;
    std::vector<int> add;  // indices into the lights
    std::vector<int> vertex;
    bool shLit;  // some light went to SH
  };
  SelectOptions none;
  none.maxAddLights = 0;
  SelectOptions noAddPass;
  noAddPass.noAddPass = true;
  noAddPass.maxAddLights = 4;
  SelectOptions lightmapped;
  lightmapped.lightmapped = true;
  SelectOptions four;
  four.maxAddLights = 4;
  const Case cases[] = {
    {"Important beyond the limit, no fade", {4, 3, 2}, {kLightRenderModeImportant, kLightRenderModeImportant}, none,
     {0, 1}, {2}, false},
    {"NotImportant is never additive", {4, 3}, {kLightRenderModeNotImportant, kLightRenderModeAuto}, four, {1}, {0}, false},
    {"no additive pass: all per vertex, the fifth to SH", {6, 5, 4, 3, 2}, {}, noAddPass, {}, {0, 1, 2, 3}, true},
    {"lightmapped drops vertex and SH lights", {6, 5, 4, 3, 2, 1}, {}, lightmapped, {0}, {}, false},
    {"fifth vertex light goes to SH", {6, 5, 4, 3, 2}, {}, none, {}, {0, 1, 2, 3}, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    m_Objects = std::make_unique<RenderTestScene>();
    m_Camera = nullptr;
    std::vector<Light*> lights;
    for (size_t i = 0; i < c.intensities.size(); ++i)
    {
      lights.push_back(&PointAtObject(c.intensities[i]));
      if (i < c.modes.size())
        lights.back()->SetRenderMode(c.modes[i]);
    }
    const Selection s = Select(Node(), c.options);
    std::vector<Light*> add, vertex;
    for (int i : c.add)
      add.push_back(lights[size_t(i)]);
    for (int i : c.vertex)
      vertex.push_back(lights[size_t(i)]);
    EXPECT_EQ(add, s.add);
    EXPECT_EQ(vertex, s.vertex);
    EXPECT_EQ(c.shLit, s.sh != AmbientSH(ColorRGBAf(0, 0, 0, 0)));
  }
}

// A directional light that is not the main light goes to SH; an additive
// light outside the view is dropped, but lights the object per vertex
// when there is no additive pass.
TEST_F(ForwardLightingTest, SecondSunsGoToSHAndLightsOutOfViewOnlyDropTheirAdditivePass)
{
  Light& sun = SunOfImportance(10);
  NewLight(kLightDirectional, Vector3f::zero, 0.5f, Vector3f(90, 0, 0));
  SelectOptions options;
  options.maxAddLights = 0;
  Selection s = Select(Node(), options);
  EXPECT_EQ(&sun, s.mainLight);
  EXPECT_TRUE(s.add.empty());
  EXPECT_TRUE(s.vertex.empty());
  // Straight down through the object: 2 × 0.5 × the (0, 1, 0) projection.
  EXPECT_NEAR(0.8341f, s.sh[0], 1e-3f);
  EXPECT_NEAR(-1.4447f, s.sh[3], 1e-3f);

  m_Objects = std::make_unique<RenderTestScene>();
  m_Camera = nullptr;
  m_ObjectCentre = Vector3f(0, 0, -20);  // behind the camera
  Light& hidden = PointAtObject(2, 5);
  options.maxAddLights = 1;
  s = Select(Node(), options);
  EXPECT_TRUE(s.add.empty());
  EXPECT_TRUE(s.vertex.empty());
  options.noAddPass = true;
  s = Select(Node(), options);
  EXPECT_EQ(std::vector<Light*>{&hidden}, s.vertex);
}

// Vertex-lit shaders: the most important lights, at most 8 and at most the
// device's fixed-function limit, and no SH.
TEST_F(ForwardLightingTest, VertexLitListsTheMostImportantLightsUpToTheDeviceLimit)
{
  std::vector<Light*> lights;
  for (int i = 0; i < 10; ++i)
    lights.push_back(&PointAtObject(float(10 - i) * 0.5f));
  SelectOptions options;
  options.vertexLitOnly = true;
  options.ambient = ColorRGBAf(1, 1, 1, 1);
  const Selection s = Select(Node(), options);
  EXPECT_EQ(std::vector<Light*>(lights.begin(), lights.begin() + 8), s.vertex);
  EXPECT_TRUE(s.add.empty());
  EXPECT_EQ(std::vector<float>(ObjectLightBlock::kSHCount, 0.0f), s.sh);

  GetGraphicsCaps().maxLights = 3;
  const VisibleNode node = Node();
  Cull();
  MemoryBlock out(kMemRenderer), scratch(kMemRenderer);
  m_Settings->GetLightManager().SelectVertexLitLights(node, false, out, scratch);
  m_Settings->GetLightManager().ClearLightCulling();
  const VertexLitLightList& list = *out.At<VertexLitLightList>(0);
  ASSERT_EQ(3, list.count);
  EXPECT_EQ(std::vector<Light*>(lights.begin(), lights.begin() + 3),
            std::vector<Light*>(list.GetLights(), list.GetLights() + 3));
  EXPECT_EQ(sizeof(VertexLitLightList) + 3 * sizeof(Light*), out.size);
  EXPECT_EQ(0u, scratch.size);
}

// A renderer that samples the level's light probes.
class ProbeLitRenderer : public FakeRenderer
{
public:
  using FakeRenderer::FakeRenderer;
  bool UsesLightProbes() const override { return true; }
};

// With probes, the interpolated probe lighting joins the SH and lights baked
// with lightmapping Auto (which the probes hold) are left out; without, the
// baked light is still drawn.
TEST_F(ForwardLightingTest, LightProbesJoinTheSHAndReplaceLightsBakedIntoThem)
{
  const LightProbeFixture grid = BuildGridLightProbes(1);
  LightProbes* probes = static_cast<LightProbes*>(CreateObjectOfClass(LightProbes::kClassID, 0, kMemDefault, kCreateObjectDefault));
  probes->SetBakedData(grid.positions, grid.coefficients, grid.cells, grid.hullRays);
  ScopedManager<LightmapSettings> lightmaps(kLightmapSettingsSlot);
  lightmaps->SetLightProbes(PPtr<LightProbes>(probes));

  m_ObjectCentre = Vector3f(0.25f, 0.5f, 0.75f);
  Light& baked = PointAtObject(1.0f);
  baked.SetActuallyLightmapped(true);
  ASSERT_EQ(kLightmappingAuto, baked.GetEffectiveLightmapping());
  const ColorRGBAf ambient(0.1f, 0.2f, 0.3f, 1.0f);
  float expected[kSHCoefficientCount];
  int32_t cell = -1;
  Vector4f weights;
  float t = 0.0f;
  probes->GetInterpolatedLightProbe(m_ObjectCentre, nullptr, expected, cell, weights, t);
  ASSERT_GE(cell, 0);
  const std::vector<float> ambientSH = AmbientSH(ambient);
  for (int i = 0; i < kSHCoefficientCount; ++i)
    expected[i] += ambientSH[size_t(i)];

  SelectOptions options;
  options.noAddPass = true;
  options.ambient = ambient;
  FakeRenderer plain(nullptr, kUnitBox, 0, {});
  ProbeLitRenderer probeLit(nullptr, kUnitBox, 0, {});
  for (FakeRenderer* renderer : {static_cast<FakeRenderer*>(&plain), static_cast<FakeRenderer*>(&probeLit)})
  {
    const bool usesProbes = renderer == &probeLit;
    SCOPED_TRACE(usesProbes);
    VisibleNode node = Node();
    node.renderer = renderer;
    const Selection s = Select(node, options);
    EXPECT_EQ(usesProbes ? std::vector<Light*>{} : std::vector<Light*>{&baked}, s.vertex);
    for (int i = 0; i < kSHCoefficientCount; ++i)
      EXPECT_NEAR(usesProbes ? expected[i] : ambientSH[size_t(i)], s.sh[size_t(i)], 1e-5f) << i;
  }
  EXPECT_EQ(cell, probeLit.GetLastLightProbeCell());
  DeleteObject(probes);
}

// --- SH ---------------------------------------------------------------------------------

TEST_F(ForwardLightingTest, ALightFromStraightAboveAddsToCoefficients0168Only)
{
  float sh[kSHCoefficientCount] = {};
  AddDirectionalLightToSH(sh, Vector3f(0, 1, 0), ColorRGBAf(1, 1, 1, 1));
  const float expected[9] = {0.8341f, -1.4447f, 0, 0, 0, 0, -0.9325f, 0, -1.6152f};
  for (int k = 0; k < 9; ++k)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(expected[k], sh[3 * k + c], 1e-4f) << "coefficient " << k << " channel " << c;

  // Through a light seen by an object: twice as much (colour × 2 × blend).
  Light& sun = NewLight(kLightDirectional, Vector3f::zero, 1.0f, Vector3f(90, 0, 0));
  const Vector3f towards = LightDirectionTowards(sun);
  ASSERT_NEAR(1.0f, towards.y, 1e-5f);
  float accumulated[kSHCoefficientCount] = {};
  LightManager::AccumulateLightIntoSH(sun, Node(), accumulated, 1.0f);
  for (int i = 0; i < kSHCoefficientCount; ++i)
    EXPECT_NEAR(2.0f * sh[i], accumulated[i], 1e-3f) << i;
}

// Random directional lights projected into SH, turned into the seven
// constants and evaluated at random normals as a shader does, match the
// irradiance computed in double precision from the exact basis.
TEST_F(ForwardLightingTest, SHConstantsEvaluateToTheDoublePrecisionIrradiance)
{
  std::mt19937 random(137);
  std::uniform_real_distribution<double> unit(-1.0, 1.0), colour(0.0, 1.0);
  const auto randomDirection = [&]() {
    for (;;)
    {
      const double x = unit(random), y = unit(random), z = unit(random);
      const double length = std::sqrt(x * x + y * y + z * z);
      if (length > 0.1 && length <= 1.0)
        return std::array<double, 3>{x / length, y / length, z / length};
    }
  };
  const double pi = std::numbers::pi;
  const auto basis = [pi](const std::array<double, 3>& d, double out[9]) {
    const double x = d[0], y = d[1], z = d[2];
    out[0] = 0.5 / std::sqrt(pi);
    out[1] = -std::sqrt(3.0 / (4.0 * pi)) * y;
    out[2] = std::sqrt(3.0 / (4.0 * pi)) * z;
    out[3] = -std::sqrt(3.0 / (4.0 * pi)) * x;
    out[4] = 0.5 * std::sqrt(15.0 / pi) * x * y;
    out[5] = -0.5 * std::sqrt(15.0 / pi) * y * z;
    out[6] = 0.25 * std::sqrt(5.0 / pi) * (3.0 * z * z - 1.0);
    out[7] = -0.5 * std::sqrt(15.0 / pi) * x * z;
    out[8] = 0.25 * std::sqrt(15.0 / pi) * (x * x - y * y);
  };
  // Convolution with the clamped cosine, over π: 1, 2/3, 1/4 by band.
  const double band[9] = {1.0, 2.0 / 3, 2.0 / 3, 2.0 / 3, 0.25, 0.25, 0.25, 0.25, 0.25};

  for (int round = 0; round < 20; ++round)
  {
    float sh[kSHCoefficientCount] = {};
    double reference[kSHCoefficientCount] = {};
    const int lightCount = 1 + round % 4;
    for (int l = 0; l < lightCount; ++l)
    {
      const std::array<double, 3> d = randomDirection();
      const double rgb[3] = {colour(random), colour(random), colour(random)};
      AddDirectionalLightToSH(sh, Vector3f(float(d[0]), float(d[1]), float(d[2])),
                              ColorRGBAf(float(rgb[0]), float(rgb[1]), float(rgb[2]), 1.0f));
      double y[9];
      basis(d, y);
      for (int k = 0; k < 9; ++k)
        for (int c = 0; c < 3; ++c)
          reference[3 * k + c] += y[k] * rgb[c] * 16.0 * pi / 17.0;
    }
    SHToShaderConstants(sh, m_Device);
    const char* names[7] = {"brimo_SHAr", "brimo_SHAg", "brimo_SHAb", "brimo_SHBr", "brimo_SHBg", "brimo_SHBb", "brimo_SHC"};
    Vector4f constants[7];
    for (int i = 0; i < 7; ++i)
      constants[i] = BuiltinVector(m_Device, names[i]);
    for (int n = 0; n < 10; ++n)
    {
      const std::array<double, 3> normal = randomDirection();
      const float x = float(normal[0]), y = float(normal[1]), z = float(normal[2]);
      double yk[9];
      basis(normal, yk);
      for (int c = 0; c < 3; ++c)
      {
        const Vector4f& a = constants[c];
        const Vector4f& b = constants[3 + c];
        const float shader = a.x * x + a.y * y + a.z * z + a.w + b.x * x * y + b.y * y * z + b.z * z * z + b.w * z * x +
                             constants[6][c] * (x * x - y * y);
        double expected = 0.0;
        for (int k = 0; k < 9; ++k)
          expected += band[k] * reference[3 * k + c] * yk[k];
        EXPECT_NEAR(expected, shader, 1e-4) << "round " << round << " normal " << n << " channel " << c;
      }
    }
  }
}

TEST_F(ForwardLightingTest, AnAmbientOnlySetGivesTheAmbientInSHArWAndOneInSHCW)
{
  const float a = 0.35f;
  float sh[kSHCoefficientCount] = {};
  sh[0] = sh[1] = sh[2] = a * 3.5449078f;
  SHToShaderConstants(sh, m_Device);
  const char* names[6] = {"brimo_SHAr", "brimo_SHAg", "brimo_SHAb", "brimo_SHBr", "brimo_SHBg", "brimo_SHBb"};
  for (int i = 0; i < 6; ++i)
    ExpectVector(Vector4f(0, 0, 0, i < 3 ? a : 0.0f), BuiltinVector(m_Device, names[i]), 1e-6f, names[i]);
  ExpectVector(Vector4f(0, 0, 0, 1), BuiltinVector(m_Device, "brimo_SHC"), 0.0f, "brimo_SHC");
}

// A point light of range 2 on an object 8 units across (radius² 48): the
// strength is scaled by 4 / 48 and the distance is no less than the radius.
TEST_F(ForwardLightingTest, ALightSmallerThanTheObjectIsWeakenedAndNotEvaluatedInsideIt)
{
  Light& light = PointAtObject(2.0f, 2.0f);
  light.SetColor(ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f));
  const AABB eightAcross(Vector3f::zero, Vector3f(4, 4, 4));
  const float attenuation = 1.0f / (1.0f + 48.0f * 25.0f / 4.0f);
  const ColorRGBAf atCentre = LightColorAtObject(light, m_ObjectCentre, eightAcross, 1.0f);
  EXPECT_NEAR(1.0f * attenuation * 2.0f * 4.0f / 48.0f, atCentre.r, 1e-7f);
  EXPECT_NEAR(0.25f * attenuation * 2.0f * 4.0f / 48.0f, atCentre.b, 1e-7f);
  // Farther than the radius the real distance counts.
  const ColorRGBAf far = LightColorAtObject(light, m_ObjectCentre + Vector3f(0, 10, 0), eightAcross, 1.0f);
  EXPECT_NEAR(1.0f / (1.0f + 100.0f * 25.0f / 4.0f) * 2.0f * 4.0f / 48.0f, far.r, 1e-8f);
  // Scaled to 2 across (radius² 3) the light is larger than the object and
  // keeps its strength; the distance is still raised to the radius.
  EXPECT_NEAR(2.0f / (1.0f + 3.0f * 25.0f / 4.0f), LightColorAtObject(light, m_ObjectCentre, eightAcross, 0.25f).r, 1e-6f);
}

// --- Base and additive constants ---------------------------------------------------------

TEST_F(ForwardLightingTest, VertexLightColumnsBlendsAndTheKeyword)
{
  Light& first = NewLight(kLightPoint, Vector3f(1, 2, 3), 0.5f);
  first.SetRange(5.0f);
  first.SetColor(ColorRGBAf(1.0f, 0.5f, 0.0f, 1.0f));
  Light& second = NewLight(kLightPoint, Vector3f(-1, 0, 4), 1.0f);
  struct Case
  {
    const char* name;
    int32_t count;
    float lastAddLightBlend;
    float lastVertexLightBlend;
    float firstScale;  // of the first light's 2 × intensity colour
    float secondScale;
  };
  const Case cases[] = {
    {"one light: the rest empty", 1, 1.0f, 1.0f, 1.0f, 0.0f},
    {"cross-fade in at 0.25: first at 0.75", 2, 0.25f, 0.5f, 0.75f, 0.5f},
    {"no cross-fade: first at full strength", 2, 1.0f, 0.5f, 1.0f, 0.5f},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    struct
    {
      ObjectLightBlock header;
      Light* lights[2];
    } block{};
    block.header.vertexLightCount = c.count;
    block.header.lastAddLightBlend = c.lastAddLightBlend;
    block.header.lastVertexLightBlend = c.lastVertexLightBlend;
    block.lights[0] = &first;
    block.lights[1] = &second;
    LightManager::ApplyBaseLightConstants(block.header, m_Device);
    EXPECT_TRUE(VertexLightKeywordOn());
    const float f = 2.0f * 0.5f * c.firstScale;
    ExpectVector(Vector4f(f, 0.5f * f, 0, f), BuiltinVector(m_Device, "brimo_LightColor0"), 1e-6f, "colour 0");
    const float s = 2.0f * c.secondScale;
    ExpectVector(Vector4f(s, s, s, s), BuiltinVector(m_Device, "brimo_LightColor1"), 1e-6f, "colour 1");
    ExpectVector(Vector4f(0, 0, 0, 0), BuiltinVector(m_Device, "brimo_LightColor3"), 0.0f, "colour 3");
    const float secondAtten = c.count > 1 ? 0.25f : 1.0f;
    ExpectVector(Vector4f(1, c.count > 1 ? -1.0f : 0.0f, 0, 0), BuiltinVector(m_Device, "brimo_4LightPosX0"), 0.0f, "x");
    ExpectVector(Vector4f(3, c.count > 1 ? 4.0f : 0.0f, 0, 0), BuiltinVector(m_Device, "brimo_4LightPosZ0"), 0.0f, "z");
    ExpectVector(Vector4f(1.0f, secondAtten, 1, 1), BuiltinVector(m_Device, "brimo_4LightAtten0"), 1e-6f, "attenuation");
  }
  ObjectLightBlock empty{};
  LightManager::ApplyBaseLightConstants(empty, m_Device);
  EXPECT_FALSE(VertexLightKeywordOn());
  ExpectVector(Vector4f(0, 0, 0, 0), BuiltinVector(m_Device, "_LightColor0"), 0.0f, "no main light");
}

// One renderer lit by a directional light and two point lights, all per
// pixel: the base pass sees the sun and the ambient, each additive pass its
// own light, against values worked out by hand.
TEST_F(ForwardLightingTest, TheDeviceReceivesTheBaseAndAdditivePassConstantsOfOneRenderer)
{
  m_Settings->SetAmbientLight(ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f));
  Light& sun = NewLight(kLightDirectional, Vector3f::zero, 0.5f, Vector3f(90, 0, 0));
  sun.SetColor(ColorRGBAf(1.0f, 0.8f, 0.6f, 1.0f));
  Light& near = NewLight(kLightPoint, m_ObjectCentre + Vector3f(2, 0, 0), 1.0f);
  near.SetRange(4.0f);
  Light& far = NewLight(kLightPoint, m_ObjectCentre + Vector3f(0, 3, 0), 0.5f);
  far.SetRange(8.0f);
  far.SetColor(ColorRGBAf(0.0f, 0.0f, 1.0f, 1.0f));
  SelectOptions options;
  options.maxAddLights = 2;
  options.ambient = ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f);
  const Selection s = Select(Node(), options);
  ASSERT_EQ(&sun, s.mainLight);
  // Importances: near 1 / (1 + 4 × 25/16) = 0.1379, far 0.11 × 0.5 / (1 + 9 × 25/64) = 0.0121.
  ASSERT_EQ((std::vector<Light*>{&near, &far}), s.add);
  ASSERT_TRUE(s.vertex.empty());
  EXPECT_EQ(1.0f, s.lastAddLightBlend);

  struct
  {
    ObjectLightBlock header;
    Light* lights[2];
  } block{};
  std::copy(s.sh.begin(), s.sh.end(), block.header.sh);
  block.header.mainLight = s.mainLight;
  block.header.addLightCount = 2;
  block.header.lastAddLightBlend = 1.0f;
  block.header.lastVertexLightBlend = 1.0f;
  block.lights[0] = &near;
  block.lights[1] = &far;
  LightManager::ApplyBaseLightConstants(block.header, m_Device);
  ExpectVector(Vector4f(0, 0, 0, 0.2f), BuiltinVector(m_Device, "brimo_SHAr"), 1e-6f, "SHAr");
  ExpectVector(Vector4f(0, 0, 0, 1), BuiltinVector(m_Device, "brimo_SHC"), 1e-6f, "SHC");
  ExpectVector(Vector4f(0, 1, 0, 0), BuiltinVector(m_Device, "_WorldSpaceLightPos0"), 1e-6f, "sun direction");
  ExpectVector(Vector4f(0.5f, 0.4f, 0.3f, 0.5f), BuiltinVector(m_Device, "_LightColor0"), 1e-6f, "sun colour");
  EXPECT_FALSE(VertexLightKeywordOn());
  EXPECT_NE(0u, GetEnabledShaderKeywords() & ShaderKeywordBit(kLightKeywordDirectional));

  LightManager::ApplyAddLightConstants(near, 1.0f, m_Device);
  ExpectVector(Vector4f(2, 0, 10, 1), BuiltinVector(m_Device, "_WorldSpaceLightPos0"), 1e-6f, "near position");
  ExpectVector(Vector4f(1, 1, 1, 1), BuiltinVector(m_Device, "_LightColor0"), 1e-6f, "near colour");
  // World to light, then scaled by 1 / range: the light's centre maps to 0.
  const Matrix4x4f nearMatrix = BuiltinMatrix(m_Device, "_LightMatrix0");
  const Vector3f mapped = nearMatrix.MultiplyPoint3(Vector3f(2, 0, 10) + Vector3f(0, 0, 4));
  EXPECT_NEAR(0.0f, mapped.x, 1e-6f);
  EXPECT_NEAR(1.0f, mapped.z, 1e-6f);
  EXPECT_NE(0u, GetEnabledShaderKeywords() & ShaderKeywordBit(kLightKeywordPoint));
  EXPECT_EQ(0u, GetEnabledShaderKeywords() & ShaderKeywordBit(kLightKeywordDirectional));

  LightManager::ApplyAddLightConstants(far, s.lastAddLightBlend, m_Device);
  ExpectVector(Vector4f(0, 3, 10, 1), BuiltinVector(m_Device, "_WorldSpaceLightPos0"), 1e-6f, "far position");
  ExpectVector(Vector4f(0, 0, 0.5f, 0.5f), BuiltinVector(m_Device, "_LightColor0"), 1e-6f, "far colour");
  EXPECT_NEAR(0.125f, BuiltinMatrix(m_Device, "_LightMatrix0").Get(0, 0), 1e-6f);
}

// --- Fixed-function lights ----------------------------------------------------------------

// Null entries are skipped; slots beyond the device's limit are never
// passed, however many lights a script gives.
TEST_F(ForwardLightingTest, FixedFunctionLightsSkipNullsAndStopAtTheDeviceLimit)
{
  m_Settings->SetAmbientLight(ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f));
  std::vector<Light*> lights;
  for (int i = 0; i < 10; ++i)
    lights.push_back(&NewLight(kLightPoint, Vector3f(float(i), 0, 0), 1.0f));
  struct Case
  {
    const char* name;
    std::vector<Light*> given;
    int32_t maxLights;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
    {"second null", {lights[0], nullptr, lights[1]}, 8, {"SetAmbient", "SetLight 0", "SetLight 1", "DisableLights 2"}},
    {"more than the device has", lights, 2, {"SetAmbient", "SetLight 0", "SetLight 1", "DisableLights 2"}},
    {"none", {}, 8, {"SetAmbient", "DisableLights 0"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    GetGraphicsCaps().maxLights = c.maxLights;
    m_Device.TakeCalls();
    ApplyFixedFunctionLights(c.given.data(), c.given.size(), m_Device);
    const std::vector<std::string> calls = m_Device.TakeCalls();
    ASSERT_EQ(c.calls.size(), calls.size());
    for (size_t i = 0; i < calls.size(); ++i)
      EXPECT_EQ(0u, calls[i].rfind(c.calls[i], 0)) << calls[i];
  }
  // The ambient halved, alpha kept.
  m_Device.TakeCalls();
  ApplyFixedFunctionLights(nullptr, 0, m_Device);
  EXPECT_EQ("SetAmbient [0.25 0.125 0.5 1]", m_Device.TakeCalls().front());
  // The second light's slot holds the second non-null light's position.
  GetGraphicsCaps().maxLights = 8;
  Light* withNull[3] = {lights[0], nullptr, lights[5]};
  ApplyFixedFunctionLights(withNull, 3, m_Device);
  const std::vector<std::string> calls = m_Device.TakeCalls();
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ(0u, calls[2].rfind("SetLight 1 [5 0 0 1]", 0)) << calls[2];
}

// --- The render loop ------------------------------------------------------------------------

// A forward camera chooses each drawn object's lights and sets its base
// constants; a vertex-lit camera fills the device's light slots.
TEST_F(ForwardLightingTest, CamerasSetTheLightsOfEveryObjectTheyDraw)
{
  std::vector<int32_t> ids;
  Material* material = MaterialWithShader("Shader \"Test/Lit\" { SubShader { Pass { Tags { \"LightMode\" = \"Vertex\" } Color (1,1,1,1) } "
                                          "Pass { Tags { \"LightMode\" = \"ForwardBase\" } Color (1,1,1,1) } } }",
                                          ids);
  std::vector<std::string> draws;
  FakeRenderer& renderer = m_Objects->AddRenderer("lit", m_ObjectCentre, kUnitBox, 0, {material->GetInstanceID()}, &draws);
  m_Scene->AddRenderer(renderer);
  PointAtObject(1.0f).SetRenderMode(kLightRenderModeNotImportant);

  for (const int32_t path : {kRenderPathForward, kRenderPathVertexLit})
  {
    SCOPED_TRACE(path);
    GetGraphicsCaps().shaderCaps = 30;
    GetGraphicsCaps().hasFragmentPrograms = true;
    Camera& camera = m_Objects->AddCamera("Camera", 0);
    camera.m_RenderingPath = path;
    SetEnabledShaderKeywords(0);
    m_Device.GetBuiltinParamValues().SetVectorParam(kShaderVecLight0Color, Vector4f(0, 0, 0, 0));
    m_Device.TakeCalls();
    draws.clear();
    camera.Cull(camera, false, false);
    camera.Render(Camera::kRenderFlagSetTarget);
    ASSERT_EQ(1u, draws.size());
    if (path == kRenderPathForward)
    {
      // A vertex light of the base pass.
      ExpectVector(Vector4f(10, 0, 0, 0), BuiltinVector(m_Device, "brimo_4LightPosZ0"), 0.0f, "position z");
      ExpectVector(Vector4f(2, 2, 2, 2), BuiltinVector(m_Device, "brimo_LightColor0"), 1e-6f, "colour");
    }
    else
      EXPECT_EQ(1u, m_Device.CountCalls("SetLight"));
    DestroyObjectImmediate(&camera.GetGameObject());
  }
  m_Objects.reset();
  DestroyTestShadersAndMaterials(ids);
}

namespace
{
Vector4f PixelLightColour(GfxDevice& device)
{
  return *device.GetBuiltinParamValues().GetVectorParam(kShaderVecLightColor0);
}

// Notes the per-pixel light colour the device holds at each draw.
class LightColourRenderer : public FakeRenderer
{
public:
  using FakeRenderer::FakeRenderer;
  void Render(int32_t, const ChannelAssigns&) override { colours.push_back(PixelLightColour(GetGfxDevice())); }
  std::vector<Vector4f> colours;
};
}

// Each additive light draws the additive pass once, after the base pass;
// the last one at the selection's cross-fade blend.
TEST_F(ForwardLightingTest, EachAdditiveLightDrawsTheAdditivePassOnceTheLastOneBlended)
{
  std::vector<int32_t> ids;
  Material* material = MaterialWithShader("Shader \"Test/BaseAdd\" { SubShader { Pass { Tags { \"LightMode\" = \"ForwardBase\" } Color (1,1,1,1) } "
                                          "Pass { Tags { \"LightMode\" = \"ForwardAdd\" } Color (1,1,1,1) } } }",
                                          ids);
  GetGraphicsCaps().shaderCaps = 30;
  GetGraphicsCaps().hasFragmentPrograms = true;
  m_Quality->SetPixelLightCount(2);
  SunOfImportance(10);
  Light& l6 = PointAtObject(6);
  Light& l5 = PointAtObject(5);
  PointAtObject(1);
  GameObject& holder = m_Objects->AddGameObject("lit", m_ObjectCentre);
  auto owned = std::make_unique<LightColourRenderer>(holder.QueryComponent<Transform>(), kUnitBox, 0,
                                                     std::vector<int32_t>{material->GetInstanceID()});
  LightColourRenderer& renderer = *owned;
  m_Scene->AddRenderer(renderer);

  SelectOptions options;
  options.maxAddLights = 2;
  const Selection s = Select(VisibleNode{renderer.GetTransformInfo(), &renderer, kLODFadeNotFading}, options);
  ASSERT_EQ((std::vector<Light*>{&l6, &l5}), s.add);
  ASSERT_LT(s.lastAddLightBlend, 0.999f);
  std::vector<Vector4f> expected;
  for (const auto& [light, blend] : {std::pair<Light*, float>{&l6, 1.0f}, {&l5, s.lastAddLightBlend}})
  {
    LightManager::ApplyAddLightConstants(*light, blend, m_Device);
    expected.push_back(PixelLightColour(m_Device));
  }

  Camera& camera = m_Objects->AddCamera("Camera", 0);
  camera.m_RenderingPath = kRenderPathForward;
  camera.Cull(camera, false, false);
  camera.Render(Camera::kRenderFlagSetTarget);
  ASSERT_EQ(3u, renderer.colours.size()) << "the base pass and two additive passes";
  for (size_t i = 0; i < 2; ++i)
    ExpectVector(expected[i], renderer.colours[i + 1], 1e-6f, i == 0 ? "full light" : "blended light");

  // Without additive lights only the base pass draws.
  m_Quality->SetPixelLightCount(0);
  renderer.colours.clear();
  camera.Cull(camera, false, false);
  camera.Render(Camera::kRenderFlagSetTarget);
  EXPECT_EQ(1u, renderer.colours.size());
  DestroyObjectImmediate(&camera.GetGameObject());
  owned.reset();
  m_Objects.reset();
  DestroyTestShadersAndMaterials(ids);
}
