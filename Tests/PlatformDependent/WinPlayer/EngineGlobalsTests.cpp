#include "PlatformDependent/WinPlayer/EngineGlobals.h"
#include <gtest/gtest.h>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"
#include "Runtime/GUI/GUIPropertyNames.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/opengles20/GlslBuiltinUniforms.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Scripting/ScriptingValueTypes.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertyNames.h"
#include "Runtime/Terrain/TerrainPropertyNames.h"

namespace
{
// A processor that offers no leaf beyond 0, though its leaf 1 would claim SSE.
CpuidRegisters MaxLeafZeroCpuid(uint32_t leaf)
{
  CpuidRegisters r;
  if (leaf == 1)
    r.edx = 3u << 25;
  return r;
}

class EngineGlobals : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_Detected = GetProcessorFeatures();
    InitializeEngineGlobals(&MaxLeafZeroCpuid);
  }
  void TearDown() override { SetProcessorFeaturesForTests(m_Detected); }

  ProcessorFeatures m_Detected;
};
}

TEST_F(EngineGlobals, ProcessorWithoutLeafOneGetsNoFeaturesAndThePlainProduct)
{
  EXPECT_TRUE(GetProcessorFeatures().detected);
  EXPECT_FALSE(CPUHasSSE());
  EXPECT_FALSE(CPUHasSSE2());
  Matrix4x4f a;
  for (int i = 0; i < 16; ++i)
    a.m_Data[i] = 0.1f * float(i) + 1.0f / float(i + 3);
  Matrix4x4f viaFast, plain;
  MultiplyMatrices4x4Fast(a, a, viaFast);
  MultiplyMatrices4x4(a, a, plain);
  EXPECT_EQ(memcmp(viaFast.m_Data, plain.m_Data, sizeof plain.m_Data), 0);
}

TEST_F(EngineGlobals, EveryGlobalOfOneNameHoldsTheSameInternedId)
{
  const FastPropertyName* mainTex[] = {&GUIPropertyNames::mainTex, &FlarePropertyNames::mainTex,
                                       &TreePropertyNames::mainTex, &DetailPropertyNames::mainTex,
                                       &SplatPropertyNames::mainTex};
  const int32_t id = FastPropertyName("_MainTex").index;
  EXPECT_TRUE(FastPropertyName(id).IsValid());
  for (const FastPropertyName* global : mainTex)
    EXPECT_EQ(global->index, id);
  EXPECT_EQ(LightPropertyNames::shadowMapTexture, ShadowPropertyNames::shadowMapTexture);
  EXPECT_EQ(LightPropertyNames::lightTexture0, ShadowPropertyNames::lightTexture0);
  EXPECT_STREQ(TreePropertyNames::lightColors[3].GetName(), "_TerrainTreeLightColors3");
  EXPECT_STREQ(ShaderPropertyNames::grabTexture.GetName(), "_GrabTexture");
  EXPECT_STREQ(HaloPropertyNames::haloFalloff.GetName(), "_HaloFalloff");
}

TEST_F(EngineGlobals, KeywordGlobalsHoldTheKeywordTableIndices)
{
  EXPECT_EQ(RenderingKeywords::hdrLightPrepassOn, ShaderKeywordFromName("HDR_LIGHT_PREPASS_ON"));
  EXPECT_EQ(RenderingKeywords::enableLodFade, ShaderKeywordFromName("ENABLE_LOD_FADE"));
  EXPECT_EQ(RenderingKeywords::shadowsNative, ShaderKeywordFromName("SHADOWS_NATIVE"));
  const int32_t all[] = {RenderingKeywords::hdrLightPrepassOn, RenderingKeywords::enableLodFade,
                         RenderingKeywords::softParticlesOn, RenderingKeywords::vertexLightOn,
                         RenderingKeywords::lightmapOff, RenderingKeywords::lightmapOn,
                         RenderingKeywords::dirLightmapOff, RenderingKeywords::dirLightmapOn,
                         RenderingKeywords::shadowsOff, RenderingKeywords::shadowsDepth,
                         RenderingKeywords::shadowsScreen, RenderingKeywords::shadowsCube,
                         RenderingKeywords::shadowsSoft, RenderingKeywords::shadowsSplitSpheres,
                         RenderingKeywords::shadowsNative};
  EXPECT_EQ(std::set<int32_t>(std::begin(all), std::end(all)).size(), std::size(all));
  for (int32_t keyword : all)
    EXPECT_NE(ShaderKeywordBit(keyword), 0u);
}

TEST_F(EngineGlobals, VertexStreamLayoutsFollowTheChannelSizes)
{
  const StreamInfo empty{0, 0, 0, 16};
  const VertexStreamsLayout single{{{63, 0, 60, 16}, empty, empty, empty}};
  const VertexStreamsLayout two{{{35, 0, 40, 16}, {28, 0, 20, 16}, empty, empty}};
  const VertexStreamsLayout separate{{{1, 0, 12, 16}, {2, 0, 12, 16}, {32, 0, 16, 16}, {28, 0, 20, 16}}};
  for (int s = 0; s < 4; ++s)
  {
    EXPECT_EQ(gVertexStreamsSingle.streams[s], single.streams[s]) << s;
    EXPECT_EQ(gVertexStreamsTwo.streams[s], two.streams[s]) << s;
    EXPECT_EQ(gVertexStreamsSeparate.streams[s], separate.streams[s]) << s;
  }
}

TEST_F(EngineGlobals, GlslUniformTableHasFortyEightRecordsFedByBuiltinParameters)
{
  const GlslBuiltinUniform* table = GetGlslBuiltinUniforms();
  ASSERT_NE(table, nullptr);
  std::set<std::string> glslNames;
  for (int32_t i = 0; i < kGlslBuiltinUniformCount; ++i)
  {
    const GlslBuiltinUniform& u = table[i];
    SCOPED_TRACE(u.glslName);
    EXPECT_EQ(u.id, i);
    EXPECT_EQ(u.arraySize, -1);
    glslNames.insert(u.glslName);
    // Every engine name is one the device fills: a matrix or a vector built-in.
    int32_t index = -1;
    EXPECT_TRUE(FindBuiltinMatrixParam(u.engineName, &index) || FindBuiltinVectorParam(u.engineName, &index));
    EXPECT_EQ(u.type == kGlslUniformMat4 || u.type == kGlslUniformMat3, FindBuiltinMatrixParam(u.engineName, &index));
  }
  EXPECT_EQ(glslNames.size(), size_t(kGlslBuiltinUniformCount));
  struct Spot
  {
    int32_t id;
    const char* glsl;
    const char* engine;
    GlslUniformType type;
  };
  const Spot spots[] = {
    {0, "gl_ProjectionMatrix", "glstate_matrix_projection", kGlslUniformMat4},
    {1, "_glesNormalMatrix", "_glesNormalMatrix", kGlslUniformMat3},
    {13, "gl_TextureMatrix7", "glstate_matrix_texture7", kGlslUniformMat4},
    {14, "_glesAlphaTestReference", "_glesAlphaTestReference", kGlslUniformFloat},
    {22, "_glesLightSource[3].position", "brimo_LightPosition3", kGlslUniformVec4},
    {25, "_glesLightSource[2].spotDirection", "glstate_light2_spotDirection", kGlslUniformVec4},
    {36, "_glesFrontMaterial.shininess", "_glesFrontMaterial.shininess", kGlslUniformFloat},
    {47, "_glesTextureEnvColor7", "_glesTextureEnvColor7", kGlslUniformVec4},
  };
  for (const Spot& spot : spots)
  {
    EXPECT_STREQ(table[spot.id].glslName, spot.glsl);
    EXPECT_STREQ(table[spot.id].engineName, spot.engine);
    EXPECT_EQ(table[spot.id].type, spot.type);
  }
}

// Nothing installs the engine API by itself any more: the start-up step does.
TEST_F(EngineGlobals, HandTheEngineApiToTheScriptingHost)
{
  EXPECT_EQ(GetScriptingValueTypeLayouts().data(), GetEngineValueTypeLayouts().data());
  EXPECT_FALSE(GetScriptingValueTypeLayouts().empty());
}

// Constant math values every reader finds in place before entry (and before
// any other global's constructor): checked bit for bit.
TEST(EngineGlobalConstants, MathValuesHoldTheirFixedValues)
{
  struct Case
  {
    const char* name;
    const float* actual;
    std::vector<float> expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
    {"zero vector", &Vector3f::zero.x, {0, 0, 0}},
    {"one vector", &Vector3f::one.x, {1, 1, 1}},
    {"infinity vector", &Vector3f::infinityVec.x, {inf, inf, inf}},
    {"infinity", &kInfinity, {inf}},
    {"zero box", &AABB::zero.m_Center.x, {0, 0, 0}},
    {"zero box extent", &AABB::zero.m_Extent.x, {0, 0, 0}},
    {"identity matrix", Matrix4x4f::identity.m_Data, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(memcmp(c.actual, c.expected.data(), c.expected.size() * sizeof(float)), 0);
  }
  Matrix4x4f m;
  m.SetZero();
  EXPECT_EQ(memcmp(m.SetIdentity().m_Data, Matrix4x4f::identity.m_Data, sizeof m.m_Data), 0);
}
