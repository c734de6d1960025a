/*
 * Checks the values that engine-wide globals hold once InitializeEngineGlobals has run, and
 * constants that need no such step. The fixture runs the initialisation before each of its tests
 * with a made-up CPUID source, then puts the detected processor features back, because they are
 * shared by the whole process. Tests that use the fixture read interned names, keywords, stream
 * layouts, the GLSL table, the script layouts, the renderer pool and the matrix stacks. The
 * EngineGlobalConstants tests do without the fixture and call no initialisation themselves.
 */
#include "PlatformDependent/WinPlayer/EngineGlobals.h"
#include <gtest/gtest.h>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>
#include "External/ProphecySDK/src/prcore/HalfFloat.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/IntermediateRendererPool.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"
#include "Runtime/GUI/GUIClipRect.h"
#include "Runtime/GUI/GUIPropertyNames.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/MatrixStack.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/opengles20/GlslBuiltinUniforms.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Platform/NetworkKit/NetworkConstants.h"
#include "Runtime/Scripting/ScriptingValueTypes.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertyNames.h"
#include "Runtime/Terrain/TerrainPropertyNames.h"
#include "Runtime/Utilities/MemoryPool.h"

namespace
{
// A processor that offers no leaf beyond 0, though its leaf 1 would claim SSE.
CpuidRegisters MaxLeafZeroCpuid(uint32_t leaf)
{
  CpuidRegisters r;
  // Bits 25 and 26 of EDX are the SSE and SSE2 flags of leaf 1. Detection that read this leaf
  // without first checking the highest leaf on offer would report both, and the first test would
  // fail.
  if (leaf == 1)
    r.edx = 3u << 25;
  return r;
}

class EngineGlobals : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The features have to be saved before the next line, which replaces them with what the
    // made-up CPUID source yields.
    m_Detected = GetProcessorFeatures();
    InitializeEngineGlobals(&MaxLeafZeroCpuid);
  }
  void TearDown() override { SetProcessorFeaturesForTests(m_Detected); }

  ProcessorFeatures m_Detected;
};
}

TEST_F(EngineGlobals, ProcessorWithoutLeafOneGetsNoFeaturesAndThePlainProduct)
{
  // Detection counts as done even when it finds nothing, so "no features" can be told apart from
  // "not looked yet".
  EXPECT_TRUE(GetProcessorFeatures().detected);
  EXPECT_FALSE(CPUHasSSE());
  EXPECT_FALSE(CPUHasSSE2());
  Matrix4x4f a;
  // Tenths and reciprocals are mostly inexact in binary (element 0 is 0 + 1/3), so a product that
  // added its terms in another order would probably round differently. The byte comparison below
  // therefore tells more than a comparison with a tolerance.
  for (int i = 0; i < 16; ++i)
    a.m_Data[i] = 0.1f * float(i) + 1.0f / float(i + 3);
  Matrix4x4f viaFast, plain;
  MultiplyMatrices4x4Fast(a, a, viaFast);
  MultiplyMatrices4x4(a, a, plain);
  EXPECT_EQ(memcmp(viaFast.m_Data, plain.m_Data, sizeof plain.m_Data), 0);
}

TEST_F(EngineGlobals, EveryGlobalOfOneNameHoldsTheSameInternedId)
{
  // Five globals from five separate classes stand for one name. Interning must give them one
  // index, or a value set through one global would not be found through another.
  const FastPropertyName* mainTex[] = {&GUIPropertyNames::mainTex, &FlarePropertyNames::mainTex,
                                       &TreePropertyNames::mainTex, &DetailPropertyNames::mainTex,
                                       &SplatPropertyNames::mainTex};
  // Building the name again from its text must return the index already handed out; the next line
  // goes the other way, from index to name.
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
  // A set drops duplicates, so its size equals the array's only if all fifteen indices differ.
  EXPECT_EQ(std::set<int32_t>(std::begin(all), std::end(all)).size(), std::size(all));
  // A keyword whose mask bit were zero could not be told from a keyword that is off.
  for (int32_t keyword : all)
    EXPECT_NE(ShaderKeywordBit(keyword), 0u);
}

TEST_F(EngineGlobals, VertexStreamLayoutsFollowTheChannelSizes)
{
  // The first number of each stream is a channel mask and the third the summed size of those
  // channels. Mask 35 is 1 + 2 + 32, with sizes 12 + 12 + 16 = 40; mask 28 adds 20, so the single
  // stream with mask 63 has 60. The separate layout shows the sizes one by one.
  const StreamInfo empty{0, 0, 0, 16};
  const VertexStreamsLayout single{{{63, 0, 60, 16}, empty, empty, empty}};
  const VertexStreamsLayout two{{{35, 0, 40, 16}, {28, 0, 20, 16}, empty, empty}};
  const VertexStreamsLayout separate{{{1, 0, 12, 16}, {2, 0, 12, 16}, {32, 0, 16, 16}, {28, 0, 20, 16}}};
  // All four streams are compared, so the unused ones must match the empty entry as well.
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
    // The id repeats the record's position, which is what lets the spot checks below index the
    // table by id.
    EXPECT_EQ(u.id, i);
    EXPECT_EQ(u.arraySize, -1);
    glslNames.insert(u.glslName);
    // Every engine name is one the device fills: a matrix or a vector built-in.
    int32_t index = -1;
    // The vector lookup runs only when the matrix lookup fails; either one is enough here.
    EXPECT_TRUE(FindBuiltinMatrixParam(u.engineName, &index) || FindBuiltinVectorParam(u.engineName, &index));
    // This holds in both directions: a matrix type needs a matrix built-in as its source, and a
    // matrix built-in must not feed a vector or float uniform.
    EXPECT_EQ(u.type == kGlslUniformMat4 || u.type == kGlslUniformMat3, FindBuiltinMatrixParam(u.engineName, &index));
  }
  // The set is as large as the table only if no GLSL name occurs twice.
  EXPECT_EQ(glslNames.size(), size_t(kGlslBuiltinUniformCount));
  struct Spot
  {
    int32_t id;
    const char* glsl;
    const char* engine;
    GlslUniformType type;
  };
  // Samples from the first record to the last, 47. They include records whose two names differ and
  // records where the engine name simply repeats the GLSL one.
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
  // Equal data pointers mean the host uses the engine's own table and not a copy. Two empty tables
  // could also share a null pointer, hence the second check.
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
    // Points at the first of several consecutive floats; the length of expected decides how many
    // are compared, so a vector is read on from its x.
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
    // A byte comparison also tells -0.0 from 0.0, which == would accept as equal.
    EXPECT_EQ(memcmp(c.actual, c.expected.data(), c.expected.size() * sizeof(float)), 0);
  }
  // Clearing first means the ones on the diagonal can only come from SetIdentity, whose returned
  // matrix is compared directly.
  Matrix4x4f m;
  m.SetZero();
  EXPECT_EQ(memcmp(m.SetIdentity().m_Data, Matrix4x4f::identity.m_Data, sizeof m.m_Data), 0);
}

// The other subsystems' globals the engine finds in place on entry: built by
// the ordered initialisation or constant from the start.
TEST_F(EngineGlobals, OtherSubsystemGlobalsHoldTheirFixedValues)
{
  const MemoryPool& pool = GetIntermediateRendererPool();
  EXPECT_STREQ(pool.GetName(), "IntermediateRenderer");
  EXPECT_EQ(pool.GetLabel(), kMemPoolAlloc);
  const GraphicsCaps& caps = GetGraphicsCaps();
  const Rectf& clip = GetCurrentGUIClipRect();
  struct Case
  {
    const char* name;
    double actual;
    double expected;
  };
  // Everything is widened to double so that one table can hold sizes, flags and floats. The
  // largest value, 4294967295, is still exact in a double, but a 64-bit identifier of all ones is
  // not, so that row compares as integers first and stores the outcome, 1. In the half-float rows
  // 0x3c00 has exponent 15, equal to the bias, giving 1.0; 0xc000 has the sign bit and exponent
  // 16, giving -2.0.
  const Case cases[] = {
    {"pool block bytes", double(pool.GetBlockSize()), double(sizeof(IntermediateRenderer))},
    {"pool bubble bytes", double(pool.GetBubbleSize()), 65536},
    {"pool bubbles before the first renderer", double(pool.GetBubbleCount()), 0},
    {"caps shader level (fixed function)", double(caps.shaderCaps), 5},
    {"caps video memory MB", double(caps.videoMemoryMB), 16},
    {"caps largest texture", double(caps.maxTextureSize), 256},
    {"caps texture format 12", double(caps.supportsTextureFormat[12]), 1},
    {"caps texture format 13", double(caps.supportsTextureFormat[13]), 0},
    {"caps render texture format 7", double(caps.supportsRenderTextureFormat[7]), 1},
    {"caps render texture format 8", double(caps.supportsRenderTextureFormat[8]), 0},
    {"GUI clip rect x", double(clip.x), 0},
    {"GUI clip rect width", double(clip.width), 0},
    {"GUI clip rect height", double(clip.height), 0},
    {"unassigned address", double(kUnassignedSystemAddress.binaryAddress), 4294967295.0},
    {"unassigned port", double(kUnassignedSystemAddress.port), 65535},
    {"unassigned identifier is all ones", double(kUnassignedNetworkGuid.g == ~uint64_t(0)), 1},
    {"half 1.0 to float", double(prcore::HalfToFloat(0x3c00)), 1.0},
    {"half -2.0 to float", double(prcore::HalfToFloat(0xc000)), -2.0},
    {"float 1.0 to half", double(prcore::FloatToHalf(1.0f)), 0x3c00},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.actual, c.expected) << c.name;

  // Each stack starts with one identity entry instead of none, so reading the top is valid before
  // the first push.
  for (GLMatrixStackKind kind : {kGLViewMatrixStack, kGLWorldMatrixStack, kGLProjectionMatrixStack})
  {
    EXPECT_EQ(GetGLMatrixStack(kind).GetDepth(), 1) << kind;
    EXPECT_EQ(memcmp(GetGLMatrixStack(kind).GetTop().m_Data, Matrix4x4f::identity.m_Data, sizeof(Matrix4x4f)), 0)
      << kind;
  }
}

// The engine's messages are constants filed by the identifier list itself,
// first and in table order, whatever else was constructed before.
TEST(EngineGlobalConstants, EngineMessagesLeadTheIdentifierListInTableOrder)
{
  const MessageIdentifierList& list = GetMessageIdentifierList();
  // Index 39 is read below, so the list needs at least 40 entries; it may hold more. The assertion
  // stops the test before an out-of-range read.
  ASSERT_GE(list.size(), 40u);
  // Addresses are compared: the list must point at the constants themselves.
  EXPECT_EQ(list[0], &kOnTriggerEnter);
  EXPECT_EQ(list[13], &kOnLayersChanged);
  EXPECT_EQ(list[39], &kSetLightmapIndex);
  EXPECT_STREQ(kOnDisconnectedFromMasterServer.parameterTypeName, "NetworkDisconnection");
  EXPECT_EQ(kOnDestroyedComponent.options, int32_t(kMessageUseNotificationManager));
}
