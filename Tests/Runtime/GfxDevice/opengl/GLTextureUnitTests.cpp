// The OpenGL device's texture units and combiners through a recording entry
// table on a scripted two-unit driver, and the Direct3D 9 operation table
// with fake capabilities.
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include "External/glazekit/Library/ShaderErrors.h"
#include "External/glazekit/Library/SubProgram.h"
#include "External/glazekit/Library/TextureStage.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/CombinerD3D.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Tests/Support/GLRecordingTable.h"

namespace
{
using Calls = std::vector<std::string>;
using glrecord::Call;

GLuint gNextProgram = 0;

class GLTextureUnits : public testing::Test
{
protected:
  void SetUp() override
  {
    m_Recording = std::make_unique<glrecord::ScopedRecordingTable>();
    // Program creation reads back a name and an error position.
    gNextProgram = 0;
    gGLExt.glGenProgramsARB = [](GLsizei, GLuint* names) { *names = ++gNextProgram; };
    gGL.glGetIntegerv = [](GLenum name, GLint* value) { *value = name == GL_PROGRAM_ERROR_POSITION_ARB ? -1 : 0; };
    GetGraphicsCaps().maxTexUnits = 2;
    GetGraphicsCaps().maxTexCoords = 2;
    GetGraphicsCaps().hasMultiTexture = true;
    GetGraphicsCaps().has3DTexture = true;
    GetGraphicsCaps().hasCubemaps = true;
    GetGraphicsCaps().hasMipLevelBias = true;
    GetGraphicsCaps().hasAnisoFilter = true;
    GetGraphicsCaps().maxAnisoLevel = 4;
    GetGraphicsCaps().hasClampTextureAddress = true;
    GetGraphicsCaps().hasFragmentPrograms = true;
    GetGraphicsCaps().gl.hasDot3 = true;
    GetGraphicsCaps().gl.hasTextureEnvCombine3ATI = false;
    GetGraphicsCaps().gl.hasTextureEnvCombine4NV = true;
    m_Device = new GfxDeviceGL();
    SetGfxDevice(m_Device);
    m_Device->InvalidateState();
    glrecord::Take();
  }
  void TearDown() override
  {
    SetGfxDevice(nullptr);
    delete m_Device;
    m_Recording.reset();
  }
  static Calls Take() { return glrecord::Take(); }
  // Only the calls of one entry point.
  static Calls Only(const char* name, const Calls& calls)
  {
    Calls kept;
    const std::string prefix = std::string(name) + "(";
    for (const std::string& call : calls)
      if (call.compare(0, prefix.size(), prefix) == 0)
        kept.push_back(call);
    return kept;
  }
  // One stage of the words on unit 0, with no texture.
  void ApplyWords(uint32_t color, uint32_t alpha)
  {
    GlazeKit::TextureStage stage;
    stage.colorCombiner = color;
    stage.alphaCombiner = alpha;
    TextureCombiners* combiners = m_Device->CreateTextureCombiners(1, &stage, nullptr, false, false);
    ASSERT_NE(nullptr, combiners);
    GlazeKit::TexEnvData record{};
    record.flags = kTexDim2D;
    const Vector4f constant(1, 1, 1, 1);
    m_Device->SetTextureCombinersResolved(combiners, &record, &constant);
    m_Device->DeleteTextureCombiners(combiners);
  }
  static std::string Env(GLenum name, GLint value) { return Call("glTexEnvi", GL_TEXTURE_ENV, name, value); }

  GfxDeviceGL* m_Device = nullptr;

private:
  std::unique_ptr<glrecord::ScopedRecordingTable> m_Recording;
};

TEST_F(GLTextureUnits, TexturesEnableOneTargetAndBindOnlyNewIds)
{
  m_Device->SetTexture(1, TextureID(7), kTexDim2D);
  EXPECT_EQ((Calls{Call("glActiveTextureARB", GL_TEXTURE1_ARB), Call("glDisable", GL_TEXTURE_1D),
                   Call("glDisable", GL_TEXTURE_3D), Call("glDisable", GL_TEXTURE_CUBE_MAP_ARB),
                   Call("glEnable", GL_TEXTURE_2D), Call("glBindTexture", GL_TEXTURE_2D, 7)}),
            Take());
  m_Device->SetTexture(1, TextureID(7), kTexDim2D);
  EXPECT_EQ(Calls{}, Take());
  m_Device->SetTexture(1, TextureID(8), kTexDimCUBE);
  EXPECT_EQ((Calls{Call("glDisable", GL_TEXTURE_2D), Call("glEnable", GL_TEXTURE_CUBE_MAP_ARB),
                   Call("glBindTexture", GL_TEXTURE_CUBE_MAP_ARB, 8)}),
            Take());

  // With a fragment program bound the texture is bound but no target changes.
  GlazeKit::ShaderErrors errors;
  auto* fragment = new GlazeKit::SubProgram();
  ASSERT_TRUE(fragment->Create("!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n", errors));
  m_Device->SetGpuPrograms(nullptr, fragment, nullptr);
  Take();
  m_Device->SetTexture(0, TextureID(9), kTexDim3D);
  EXPECT_EQ((Calls{Call("glActiveTextureARB", GL_TEXTURE0_ARB), Call("glBindTexture", GL_TEXTURE_3D, 9)}), Take());
  m_Device->DestroySubProgram(fragment);
}

TEST_F(GLTextureUnits, SamplingBiasAndTextureGeneration)
{
  m_Device->SetTextureParams(TextureID(3), kTexDim2D, 2, 1, 8, false, 0);
  const Calls params = Take();
  const Calls expected = {Call("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 4.0f),
                          Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE),
                          Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE),
                          Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR),
                          Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR)};
  ASSERT_GE(params.size(), expected.size());
  EXPECT_EQ(expected, Calls(params.end() - expected.size(), params.end())) << "trilinear without mip maps is linear";
  m_Device->SetTextureParams(TextureID(3), kTexDimCUBE, 2, 0, 1, true, 0);
  EXPECT_EQ(5u, Only("glTexParameteri", Take()).size()) << "cube maps also wrap R";

  m_Device->SetTextureBias(0, 0.5f);
  m_Device->SetTextureBias(0, 0.5f);
  EXPECT_EQ((Calls{Call("glTexEnvf", GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, 0.5f)}),
            Only("glTexEnvf", Take()));

  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  m_Device->SetTextureTransform(1, kTexDim2D, kTexGenSphereMap, true, identity);
  EXPECT_EQ((Calls{Call("glActiveTextureARB", GL_TEXTURE1_ARB), Call("glMatrixMode", GL_TEXTURE),
                   Call("glLoadMatrixf", identity), Call("glMatrixMode", GL_MODELVIEW),
                   Call("glTexGeni", GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP),
                   Call("glTexGeni", GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP), Call("glEnable", GL_TEXTURE_GEN_S),
                   Call("glEnable", GL_TEXTURE_GEN_T), Call("glDisable", GL_TEXTURE_GEN_R)}),
            Take());
  m_Device->SetTextureTransform(1, kTexDim2D, kTexGenSphereMap, true, identity);
  EXPECT_EQ(3u, Take().size()) << "only the matrix again";
  // The unit with generation makes its own coordinates.
  m_Device->ImmediateTexCoordAll(1, 2, 3);
  EXPECT_EQ((Calls{Call("glMultiTexCoord3fARB", GL_TEXTURE0_ARB, 1.0f, 2.0f, 3.0f)}), Take());
}

TEST_F(GLTextureUnits, CombinerWordsAreSentOnceAndMultiplyAddUsesCombine4)
{
  // Argument 0 primary colour, argument 1 previous, argument 2 the texture's
  // alpha: primary x texture alpha + previous.
  const uint32_t multiplyAdd = 0x0103A100u;
  const uint32_t modulate = 0x01010100u;
  ApplyWords(multiplyAdd, modulate);
  EXPECT_EQ((Calls{Env(GL_TEXTURE_ENV_MODE, GL_COMBINE4_NV), Env(GL_COMBINE_RGB, GL_ADD),
                   Env(GL_SOURCE0_RGB, GL_PRIMARY_COLOR), Env(GL_OPERAND0_RGB, GL_SRC_COLOR),
                   Env(GL_SOURCE1_RGB, GL_TEXTURE), Env(GL_OPERAND1_RGB, GL_SRC_ALPHA),
                   Env(GL_SOURCE2_RGB, GL_PREVIOUS), Env(GL_OPERAND2_RGB, GL_SRC_COLOR),
                   Env(GL_SOURCE3_RGB_NV, GL_ZERO), Env(GL_OPERAND3_RGB_NV, GL_ONE_MINUS_SRC_COLOR),
                   Env(GL_RGB_SCALE, 1), Env(GL_COMBINE_ALPHA, GL_MODULATE), Env(GL_SOURCE0_ALPHA, GL_TEXTURE),
                   Env(GL_OPERAND0_ALPHA, GL_SRC_ALPHA), Env(GL_SOURCE1_ALPHA, GL_PREVIOUS),
                   Env(GL_OPERAND1_ALPHA, GL_SRC_ALPHA), Env(GL_ALPHA_SCALE, 1)}),
            Only("glTexEnvi", Take()));

  // The same words again: the constant colour goes out, no word does.
  ApplyWords(multiplyAdd, modulate);
  const Calls again = Take();
  EXPECT_EQ(Calls{}, Only("glTexEnvi", again));
  EXPECT_EQ(1u, Only("glTexEnvfv", again).size());

  // A new dot3 colour word with a new alpha word: the alpha word is only
  // noted, so the pair repeated sends nothing, and a new alpha alone is sent.
  const uint32_t dot3 = 0x01010602u;
  const uint32_t alphaAdd = 0x02010200u;
  ApplyWords(dot3, alphaAdd);
  const Calls dot3Calls = Only("glTexEnvi", Take());
  EXPECT_EQ(Env(GL_COMBINE_RGB, GL_DOT3_RGB_ARB), dot3Calls.at(1));
  EXPECT_EQ(Env(GL_RGB_SCALE, 1), dot3Calls.back());
  ApplyWords(dot3, alphaAdd);
  EXPECT_EQ(Calls{}, Only("glTexEnvi", Take()));
  ApplyWords(dot3, modulate);
  EXPECT_EQ(Env(GL_COMBINE_ALPHA, GL_MODULATE), Only("glTexEnvi", Take()).at(0));
}

TEST_F(GLTextureUnits, SupportFollowsTheDriversCombiners)
{
  const struct
  {
    uint32_t word;
    bool combine3, combine4, dot3;
    bool supported;
  } cases[] = {
    {0x0103A100u, false, true, true, true},    // multiply-add on combine4
    {0x0103E100u, false, true, true, false},   // multiply-subtract needs combine3
    {0x0103E100u, true, false, true, true},
    {0x0103C100u, false, false, true, false},  // signed multiply-add needs either
    {0x01038100u, false, false, false, true},  // interpolate always
    {0x01010600u, false, false, false, false}, // dot3 needs dot3 combiners
    {0x01010700u, false, false, true, true},
    {0x01010900u, true, true, true, false},    // no such operation
  };
  for (const auto& c : cases)
  {
    GetGraphicsCaps().gl.hasTextureEnvCombine3ATI = c.combine3;
    GetGraphicsCaps().gl.hasTextureEnvCombine4NV = c.combine4;
    GetGraphicsCaps().gl.hasDot3 = c.dot3;
    EXPECT_EQ(c.supported, m_Device->IsCombineModeSupported(c.word)) << std::hex << c.word;
  }
  // Creation refuses more stages than units and an unsupported colour word.
  GlazeKit::TextureStage stages[3];
  EXPECT_EQ(nullptr, m_Device->CreateTextureCombiners(3, stages, nullptr, false, false));
  stages[1].colorCombiner = 0x01010900u;
  EXPECT_EQ(nullptr, m_Device->CreateTextureCombiners(2, stages, nullptr, false, false));
  // The alpha word is checked too: multiply-subtract (combine4 here, no
  // combine3) would be drawn as an add, and OpenGL has dot3 for colour only,
  // unless the colour word is dot3 and fills alpha itself.
  GetGraphicsCaps().gl.hasTextureEnvCombine3ATI = false;
  GetGraphicsCaps().gl.hasTextureEnvCombine4NV = true;
  GetGraphicsCaps().gl.hasDot3 = true;
  const struct
  {
    uint32_t color, alpha;
    bool accepted;
  } alphaCases[] = {
    {0x01010000u, 0x0103E100u, false},
    {0x01010000u, 0x0103A100u, true},
    {0x01010000u, 0x01010600u, false},
    {0x01010600u, 0x01010600u, true},
  };
  for (const auto& a : alphaCases)
  {
    stages[1].colorCombiner = a.color;
    stages[1].alphaCombiner = a.alpha;
    TextureCombiners* made = m_Device->CreateTextureCombiners(2, stages, nullptr, false, false);
    EXPECT_EQ(a.accepted, made != nullptr) << std::hex << a.color << " " << a.alpha;
    if (made != nullptr)
      m_Device->DeleteTextureCombiners(made);
  }
  stages[1] = GlazeKit::TextureStage();
  // Units past the stages are turned off, and unit 0 is selected at the end.
  Take();
  TextureCombiners* one = m_Device->CreateTextureCombiners(1, stages, nullptr, false, false);
  ASSERT_NE(nullptr, one);
  GlazeKit::TexEnvData record{};
  record.flags = kTexDim2D;
  const Vector4f constant(0, 0, 0, 0);
  m_Device->SetTextureCombinersResolved(one, &record, &constant);
  const Calls calls = Take();
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), Call("glDisable", GL_TEXTURE_CUBE_MAP_ARB)));
  EXPECT_EQ(Call("glActiveTextureARB", GL_TEXTURE0_ARB), calls.back());
  m_Device->DeleteTextureCombiners(one);
}

TEST(D3D9CombinerTable, ScalesAndTrimmingToTheAdaptersCaps)
{
  ResetD3D9CombinerTableForTests();
  auto word = [](uint32_t op, uint32_t scale) { return (scale << 24) | (op << 8) | 0x00010002u; };
  EXPECT_EQ(kD3DTopSelectArg1, GetD3D9CombinerOperation(word(0, 1)));
  EXPECT_EQ(kD3DTopAdd, GetD3D9CombinerOperation(word(0, 2)));
  EXPECT_EQ(kD3DTopModulate4x, GetD3D9CombinerOperation(word(1, 4)));
  EXPECT_EQ(kD3DTopDotProduct3, GetD3D9CombinerOperation(word(7, 1)));
  // Scale 4 with anything but modulate, and scale 2 with add, subtract,
  // interpolate or dot3, whatever the adapter can do.
  for (uint32_t op = 0; op < 8; ++op)
  {
    if (op != 1)
    {
      EXPECT_EQ(kD3DTopDisable, GetD3D9CombinerOperation(word(op, 4))) << op;
    }
  }
  for (uint32_t op : {2u, 4u, 5u, 6u, 7u})
    EXPECT_EQ(kD3DTopDisable, GetD3D9CombinerOperation(word(op, 2))) << op;
  EXPECT_EQ(kD3DTopDisable, GetD3D9CombinerOperation(word(1, 3)));
  EXPECT_EQ(kD3DTopDisable, GetD3D9CombinerOperation(0x0101A100u)) << "three-operand words are not in the table";

  // An adapter without MODULATE2X: disabled from the first trim on, and a
  // later, richer adapter does not bring it back.
  const uint32_t allCaps = 0xFFFFFFFFu;
  TrimD3D9CombinerTableToCaps(allCaps & ~D3D9TextureOpCap(kD3DTopModulate2x));
  EXPECT_EQ(kD3DTopDisable, GetD3D9CombinerOperation(word(1, 2)));
  EXPECT_EQ(kD3DTopModulate, GetD3D9CombinerOperation(word(1, 1)));
  TrimD3D9CombinerTableToCaps(allCaps);
  EXPECT_EQ(kD3DTopDisable, GetD3D9CombinerOperation(word(1, 2)));
  ResetD3D9CombinerTableForTests();
  EXPECT_EQ(kD3DTopModulate2x, GetD3D9CombinerOperation(word(1, 2)));
}
}
