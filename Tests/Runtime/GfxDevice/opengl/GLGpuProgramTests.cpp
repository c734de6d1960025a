// ARB and GLSL programs on the OpenGL device: compiled and drawn on Mesa's
// llvmpipe (headless, a 64 x 64 window), their fog variants read back against
// the fog formulas, and the binding cache through a recording entry table.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "External/glazekit/Library/IntShader.h"
#include "External/glazekit/Library/Pass.h"
#include "External/glazekit/Library/PropertySheet.h"
#include "External/glazekit/Library/ShaderErrors.h"
#include "External/glazekit/Library/SubProgram.h"
#include "External/glazekit/Library/SubShader.h"
#include "External/glazekit/Library/TextureStage.h"
#include "PlatformDependent/Win/GLContextWin.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/GpuProgramsGL.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Support/GLDrawFixture.h"
#include "Tests/Support/GLRecordingTable.h"

namespace
{
const char kArbVertex[] = "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, program.local[0];\nEND\n";
const char kArbFragment[] = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";
const char kGlslColor[] =
  "!!GLSL\n#ifdef VERTEX\nuniform mat4 _Object2World;\nvoid main() {\n  gl_Position = _Object2World * gl_Vertex;\n}\n"
  "#endif\n#ifdef FRAGMENT\nuniform vec4 _TestColor;\nvoid main() {\n  gl_FragColor = _TestColor;\n}\n#endif\n";
const char kGlslPlain[] =
  "!!GLSL\n#ifdef VERTEX\nvoid main() {\n  gl_Position = gl_Vertex;\n}\n#endif\n"
  "#ifdef FRAGMENT\nuniform vec4 _TestColor;\nvoid main() {\n  gl_FragColor = _TestColor;\n}\n#endif\n";

// The llvmpipe frame, with the sub-programs a test makes.
class GLDeviceDraw : public GLDrawFixture
{
protected:
  void TearDown() override
  {
    m_SubPrograms.clear();
    GLDrawFixture::TearDown();
  }

  GlazeKit::SubProgram* Make(const char* text)
  {
    m_SubPrograms.push_back(std::make_unique<GlazeKit::SubProgram>());
    GlazeKit::SubProgram* sub = m_SubPrograms.back().get();
    m_Errors.Clear();
    sub->Create(text, m_Errors);
    return sub;
  }
  void ClearFrame()
  {
    const float black[4] = {0, 0, 0, 1};
    m_Device->Clear(7, black, 1.0f, 0);
  }
  // A quad over the whole frame at depth z.
  void DrawQuad(float z)
  {
    m_Device->ImmediateBegin(kPrimitiveQuads);
    m_Device->ImmediateVertex(-1, -1, z);
    m_Device->ImmediateVertex(1, -1, z);
    m_Device->ImmediateVertex(1, 1, z);
    m_Device->ImmediateVertex(-1, 1, z);
    m_Device->ImmediateEnd();
  }
  std::vector<int32_t> Pixel(int32_t x, int32_t y)
  {
    uint8_t rgba[4] = {};
    EXPECT_TRUE(m_Device->CaptureScreenshot(x, y, 1, 1, rgba));
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
  }
  // One fixed-function stage with the combiner, texture (0 for none) and
  // constant colour over the whole cleared frame, texture coordinates at the
  // texel centre; the pixel at the frame's centre.
  std::vector<int32_t> DrawOneStage(uint32_t combiner, TextureID texture, const Vector4f& constant)
  {
    GlazeKit::TextureStage stage;
    stage.colorCombiner = stage.alphaCombiner = combiner;
    TextureCombiners* combiners = m_Device->CreateTextureCombiners(1, &stage, nullptr, false, false);
    EXPECT_NE(nullptr, combiners);
    if (combiners == nullptr)
      return {};
    GlazeKit::TexEnvData record{};
    record.textureID = texture;
    record.flags = uint32_t(kTexDim2D) | uint32_t(GlazeKit::kTexEnvFlagIdentityMatrix);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(record.matrix, identity, sizeof(identity));
    m_Device->SetTextureCombinersResolved(combiners, &record, &constant);
    ClearFrame();
    m_Device->ImmediateBegin(kPrimitiveQuads);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& corner : corners)
    {
      m_Device->ImmediateTexCoordAll(0.5f, 0.5f, 0.0f);
      m_Device->ImmediateVertex(corner[0], corner[1], 0.0f);
    }
    m_Device->ImmediateEnd();
    EXPECT_EQ(GLenum(GL_NO_ERROR), gGL.glGetError());
    std::vector<int32_t> pixel = Pixel(32, 32);
    m_Device->DeleteTextureCombiners(combiners);
    EXPECT_EQ(nullptr, combiners);
    return pixel;
  }
  static void SetGlobalColor(const char* name, float r, float g, float b, float a)
  {
    GlazeKit::GetGlobalProperties().SetVectorValues(FastPropertyName(name), r, g, b, a);
  }

  GlazeKit::ShaderErrors m_Errors;
  std::vector<std::unique_ptr<GlazeKit::SubProgram>> m_SubPrograms;
};

TEST_F(GLDeviceDraw, ArbAndGlslProgramsDrawTheirParameters)
{
  GlazeKit::SubProgram* vertex = Make(kArbVertex);
  GlazeKit::SubProgram* fragment = Make(kArbFragment);
  ASSERT_TRUE(vertex->GetGpuProgram() != nullptr && vertex->GetGpuProgram()->IsSupported());
  ASSERT_TRUE(fragment->GetGpuProgram() != nullptr && fragment->GetGpuProgram()->IsSupported());
  EXPECT_FALSE(vertex->HasFogVariants());
  vertex->GetParams(0).AddVectorParam(0, 4, "_TestColor");
  SetGlobalColor("_TestColor", 0.25f, 0.5f, 0.75f, 1.0f);
  ClearFrame();
  m_Device->SetGpuPrograms(vertex, fragment, nullptr);
  EXPECT_TRUE(m_Device->IsShaderActive(1));
  EXPECT_TRUE(m_Device->IsShaderActive(2));
  DrawQuad(0.0f);
  EXPECT_EQ(GLenum(GL_NO_ERROR), gGL.glGetError());
  EXPECT_EQ((std::vector<int32_t>{64, 128, 191, 255}), Pixel(32, 32));

  // GLSL: the uniform is read from the program, the world matrix reaches
  // _Object2World before the draw (a half-size quad), and gl_Vertex binds
  // the position channel.
  GlazeKit::SubProgram* glsl = Make(kGlslColor);
  ASSERT_TRUE(glsl->GetGpuProgram() != nullptr && glsl->GetGpuProgram()->IsSupported()) << m_Errors.GetCount();
  EXPECT_TRUE(glsl->HasFogVariants());
  EXPECT_NE(nullptr, glsl->GetParams(0).FindVectorParam(FastPropertyName("_TestColor")));
  EXPECT_EQ(kShaderChannelVertex, glsl->GetChannels().GetSourceForTarget(1));
  SetGlobalColor("_TestColor", 0.0f, 1.0f, 0.0f, 1.0f);
  const float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  m_Device->SetWorldMatrix(half);
  ClearFrame();
  m_Device->SetGpuPrograms(glsl, nullptr, nullptr);
  DrawQuad(0.0f);
  EXPECT_EQ((std::vector<int32_t>{0, 255, 0, 255}), Pixel(32, 32));
  EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 255}), Pixel(4, 4));

  // A property block overrides the sheet's value for the next draw.
  MaterialPropertyBlock block;
  const float red[4] = {1, 0, 0, 1};
  block.AddVector(FastPropertyName("_TestColor"), red);
  m_Device->SetMaterialPropertyBlock(block);
  DrawQuad(0.0f);
  EXPECT_EQ((std::vector<int32_t>{255, 0, 0, 255}), Pixel(32, 32));

  // No programs: fixed function again.
  m_Device->SetGpuPrograms(nullptr, nullptr, nullptr);
  EXPECT_FALSE(m_Device->IsShaderActive(1));
  EXPECT_EQ(GLenum(GL_NO_ERROR), gGL.glGetError());
}

TEST_F(GLDeviceDraw, FogVariantsReadBackTheFogFormula)
{
  GlazeKit::SubProgram* vertex = Make(kArbVertex);
  GlazeKit::SubProgram* fragment = Make(kArbFragment);
  GlazeKit::SubProgram* glsl = Make(kGlslPlain);
  vertex->GetParams(0).AddVectorParam(0, 4, "_TestColor");
  // Black objects in white fog: the pixel is 1 - f of white at depth 0.5.
  SetGlobalColor("_TestColor", 0.0f, 0.0f, 0.0f, 1.0f);
  const float z = 0.5f;
  const struct
  {
    FogMode mode;
    float density;
    float f;
  } fogs[] = {{kFogLinear, 0.0f, 0.5f}, {kFogExp, 1.0f, std::exp(-z)}, {kFogExp2, 1.0f, std::exp(-z * z)}};
  for (const bool useGlsl : {false, true})
  {
    for (const auto& fog : fogs)
    {
      SCOPED_TRACE(std::string(useGlsl ? "GLSL" : "ARB") + " fog mode " + std::to_string(fog.mode));
      GfxFogParams params;
      params.mode = fog.mode;
      params.start = 0.0f;
      params.end = 1.0f;
      params.density = fog.density;
      for (float& c : params.color)
        c = 1.0f;
      m_Device->EnableFog(params);
      ClearFrame();
      if (useGlsl)
        m_Device->SetGpuPrograms(glsl, nullptr, nullptr);
      else
        m_Device->SetGpuPrograms(vertex, fragment, nullptr);
      DrawQuad(z);
      EXPECT_EQ(GLenum(GL_NO_ERROR), gGL.glGetError());
      const int32_t expected = int32_t(std::lround((1.0f - fog.f) * 255.0f));
      const std::vector<int32_t> pixel = Pixel(32, 32);
      for (int32_t c = 0; c < 3; ++c)
        EXPECT_NEAR(expected, pixel[c], 2) << "channel " << c;
    }
  }
  auto* arb = dynamic_cast<ArbGpuProgram*>(fragment->GetGpuProgram());
  ASSERT_NE(nullptr, arb);
  for (int32_t mode = 1; mode < 4; ++mode)
    EXPECT_NE(0u, arb->GetProgramName(mode)) << "every mode made its variant once";

  // A GLSL text the patcher cannot place fog in draws without fog, with the
  // uniforms of the program as written.
  std::string unpatchable = kGlslPlain;
  unpatchable.replace(unpatchable.find("#ifdef VERTEX"), 13, "#if defined(VERTEX)");
  GlazeKit::SubProgram* plain = Make(unpatchable.c_str());
  ASSERT_TRUE(plain->GetGpuProgram()->IsSupported());
  SetGlobalColor("_TestColor", 0.0f, 1.0f, 0.0f, 1.0f);
  ClearFrame();
  m_Device->SetGpuPrograms(plain, nullptr, nullptr);
  DrawQuad(z);
  EXPECT_EQ((std::vector<int32_t>{0, 255, 0, 255}), Pixel(32, 32));
}

TEST_F(GLDeviceDraw, ProgramsThatCannotBePatchedOrRunFallBackOrAreRefused)
{
  // A program with its own fog option gets no variants.
  GlazeKit::SubProgram* ownFog = Make("!!ARBfp1.0\nOPTION ARB_fog_exp2;\nMOV result.color, fragment.color;\nEND\n");
  auto* arb = dynamic_cast<ArbGpuProgram*>(ownFog->GetGpuProgram());
  ASSERT_NE(nullptr, arb);
  ASSERT_NE(0u, arb->GetProgramName(0));
  for (int32_t mode = 1; mode < 4; ++mode)
  {
    EXPECT_EQ(arb->GetProgramName(0), arb->GetFogVariant(mode));
    EXPECT_EQ(0u, arb->GetProgramName(mode));
  }

  // lights[0] of size 3: one vector parameter per element, at consecutive locations.
  GlazeKit::SubProgram* lights = Make(
    "!!GLSL\n#ifdef VERTEX\nvoid main() { gl_Position = gl_Vertex; }\n#endif\n#ifdef FRAGMENT\n"
    "uniform vec4 lights[3];\nvoid main() { gl_FragColor = lights[0] + lights[1] + lights[2]; }\n#endif\n");
  GpuProgramParameters& params = lights->GetParams(0);
  const GpuProgramParameters::ValueParameter* first = params.FindVectorParam(FastPropertyName("lights0"));
  ASSERT_NE(nullptr, first);
  for (int32_t i = 1; i < 3; ++i)
  {
    const GpuProgramParameters::ValueParameter* element =
      params.FindVectorParam(FastPropertyName(("lights" + std::to_string(i)).c_str()));
    ASSERT_NE(nullptr, element) << i;
    EXPECT_EQ(first->index + i, element->index);
  }
  EXPECT_EQ(3u, params.GetValueParams().size());

  // Five samplers on a driver with four image units are refused; four are not.
  const int32_t savedUnits = GetGraphicsCaps().maxTexImageUnits;
  GetGraphicsCaps().maxTexImageUnits = 4;
  auto samplers = [](int32_t count) {
    std::string text = "!!GLSL\n#ifdef VERTEX\nvoid main() { gl_Position = gl_Vertex; }\n#endif\n#ifdef FRAGMENT\n";
    std::string sum = "vec4(0.0)";
    for (int32_t i = 0; i < count; ++i)
    {
      text += "uniform sampler2D t" + std::to_string(i) + ";\n";
      sum += " + texture2D(t" + std::to_string(i) + ", vec2(0.5))";
    }
    return text + "void main() { gl_FragColor = " + sum + "; }\n#endif\n";
  };
  EXPECT_FALSE(Make(samplers(5).c_str())->GetGpuProgram()->IsSupported());
  EXPECT_TRUE(Make(samplers(4).c_str())->GetGpuProgram()->IsSupported());
  GetGraphicsCaps().maxTexImageUnits = savedUnits;

  // A text that begins with "#version" keeps it first in both stages and in
  // its fog variants (the compiler refuses anything ahead of it); comments and
  // blank lines may come before it, and the inserted lines go after it.
  for (const char* head : {"", "// made by hand\n\n/* two\n   lines */ \n"})
  {
    const std::string text = std::string("!!GLSL\n") + head +
                             "#version 120\n#ifdef VERTEX\nvoid main() { gl_Position = gl_Vertex; }\n#endif\n"
                             "#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n";
    GlazeKit::SubProgram* versioned = Make(text.c_str());
    ASSERT_TRUE(versioned->GetGpuProgram()->IsSupported()) << (m_Errors.IsEmpty() ? "" : m_Errors.begin()->message);
    auto* glsl = dynamic_cast<GlslGpuProgram*>(versioned->GetGpuProgram());
    ASSERT_NE(nullptr, glsl);
    EXPECT_NE(glsl->GetProgramName(0), glsl->GetFogVariant(kFogExp)) << head;
    EXPECT_NE(0u, glsl->GetProgramName(kFogExp)) << head;
  }

  // An empty GLSL text makes a supported program that binds program 0.
  GlazeKit::SubProgram* empty = Make("!!GLSL");
  ASSERT_NE(nullptr, empty->GetGpuProgram());
  EXPECT_TRUE(empty->GetGpuProgram()->IsSupported());
  m_Device->SetGpuPrograms(lights, nullptr, nullptr);
  m_Device->SetGpuPrograms(empty, nullptr, nullptr);
  GLint current = -1;
  gGL.glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(0, current);
  EXPECT_TRUE(m_Device->IsShaderActive(1));

  // Compile errors: the GLSL log goes to the shader's errors, the ARB one to the log.
  GlazeKit::SubProgram* broken = Make("!!GLSL\n#ifdef VERTEX\nvoid main() { gl_Position = nothing; }\n#endif\n");
  EXPECT_FALSE(broken->GetGpuProgram()->IsSupported());
  ASSERT_EQ(1u, m_Errors.GetCount());
  EXPECT_EQ(0u, m_Errors.begin()->message.find("GLSL Error in Vertex Shader: ")) << m_Errors.begin()->message;
  testing::internal::CaptureStdout();
  GlazeKit::SubProgram* badArb = Make("!!ARBfp1.0\nMOV result.color, program.local[99999];\nEND\n");
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(badArb->GetGpuProgram()->IsSupported());
  EXPECT_NE(std::string::npos, log.find("ARB shader compile error: ")) << log;
  EXPECT_EQ(GLenum(GL_NO_ERROR), gGL.glGetError());
}

// What glReadPixels was asked for, then the real read.
std::vector<std::vector<int32_t>> gReads;
decltype(GLCoreEntryPoints::glReadPixels) gRealReadPixels = nullptr;

// Reads stop at the far edges of the 64 x 64 frame: OpenGL leaves pixels
// past them undefined, so the caller's buffer keeps its contents there.
TEST_F(GLDeviceDraw, ReadsAreClippedToTheTarget)
{
  const float red[4] = {1, 0, 0, 1};
  m_Device->Clear(7, red, 1.0f, 0);
  gRealReadPixels = gGL.glReadPixels;
  gGL.glReadPixels = [](GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* data) {
    gReads.push_back({x, y, w, h});
    gRealReadPixels(x, y, w, h, format, type, data);
  };
  gReads.clear();
  std::vector<uint8_t> shot(8 * 8 * 4, 7);
  EXPECT_TRUE(m_Device->CaptureScreenshot(60, 62, 8, 8, shot.data()));
  uint8_t pixels[8 * 8 * 3];
  std::memset(pixels, 7, sizeof(pixels));
  ImageReference image(8, 8, 24, kTexFormatRGB24, pixels);
  EXPECT_TRUE(m_Device->ReadbackImage(image, 61, 0, 8, 8, 0, 0));
  gGL.glReadPixels = gRealReadPixels;
  EXPECT_EQ((std::vector<std::vector<int32_t>>{{60, 62, 4, 2}, {61, 0, 3, 8}}), gReads);
  EXPECT_EQ((std::vector<uint8_t>{255, 0, 0, 255}), std::vector<uint8_t>(shot.begin(), shot.begin() + 4));
  EXPECT_EQ(7, shot[4 * 4]) << "past the right edge";
  EXPECT_EQ(7, shot[(2 * 8) * 4]) << "past the top edge";
  EXPECT_EQ(255, pixels[0]);
  EXPECT_EQ(7, pixels[3 * 3]) << "past the right edge";
}

// A 1 x 1 texture made through the entry table, modulated with the stage's
// constant colour.
TEST_F(GLDeviceDraw, ModulateCombinerDrawsTextureTimesConstantColour)
{
  GLuint name = 0;
  gGL.glGenTextures(1, &name);
  gGL.glBindTexture(GL_TEXTURE_2D, name);
  const uint8_t texel[4] = {128, 255, 64, 255};
  gGL.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  m_Device->InvalidateState();
  const TextureID texture{int32_t(name)};
  m_Device->SetTextureParams(texture, kTexDim2D, 0, 1, 1, false, 0);
  // Texture colour times constant colour, at scale 1.
  const std::vector<int32_t> pixel = DrawOneStage(0x01010102u, texture, Vector4f(0.5f, 0.5f, 1.0f, 1.0f));
  ASSERT_EQ(4u, pixel.size());
  const int32_t expected[3] = {64, 128, 64};
  for (int32_t c = 0; c < 3; ++c)
    EXPECT_NEAR(expected[c], pixel[c], 1) << "channel " << c;
  gGL.glDeleteTextures(1, &name);
}

// A stage that only combines its constant colour ("combine constant") with
// no texture bound draws that colour: the unit still needs a complete
// texture, or the driver samples black or skips the stage.
TEST_F(GLDeviceDraw, ACombineConstantStageWithoutATextureDrawsItsConstantColour)
{
  // The constant colour alone (source 2, replace), at scale 1.
  const std::vector<int32_t> pixel = DrawOneStage(0x01020000u, TextureID(), Vector4f(0.5f, 0.25f, 1.0f, 1.0f));
  ASSERT_EQ(4u, pixel.size());
  const int32_t expected[3] = {128, 64, 255};
  for (int32_t c = 0; c < 3; ++c)
    EXPECT_NEAR(expected[c], pixel[c], 1) << "channel " << c;
}

TEST(GLGpuProgram, ErrorLinesArrayNamesAndFogParameters)
{
  const struct
  {
    const char* log;
    int32_t stage;
    const char* message;
    int32_t line;
  } reports[] = {
    {"0:12(7): error: x undeclared", 0, "GLSL Error in Vertex Shader: 0:12(7): error: x undeclared", 7},
    {"no line here", 1, "GLSL Error in Fragment Shader: no line here", 0},
    {") before (3", 1, "GLSL Error in Fragment Shader: ) before (3", 0},
    {"error: (5) unresolved", 2, "GLSL Error while linking: error: (5) unresolved", -1},
  };
  for (const auto& r : reports)
  {
    GlazeKit::ShaderErrors errors;
    ReportGLSLError(r.log, r.stage, errors);
    ASSERT_EQ(1u, errors.GetCount());
    EXPECT_EQ(r.message, errors.begin()->message);
    EXPECT_EQ(r.line, errors.begin()->line) << r.log;
    EXPECT_TRUE(errors.HasErrors());
  }

  const struct
  {
    const char* name;
    int32_t size;
    bool array;
    bool suffix;
  } arrays[] = {{"lights[0]", 3, true, true}, {"one[0]", 1, true, true}, {"[0]", 1, false, false},
                {"plain", 1, false, false},    {"many", 4, true, false}};
  for (const auto& a : arrays)
  {
    bool suffix = !a.suffix;
    EXPECT_EQ(a.array, IsGLSLArrayUniform(a.name, int32_t(std::strlen(a.name)), a.size, suffix)) << a.name;
    EXPECT_EQ(a.suffix, suffix) << a.name;
  }

  GfxFogParams fog;
  fog.density = 2.0f;
  fog.start = 5.0f;
  fog.end = 5.0f;
  fog.mode = kFogLinear;
  float out[4];
  CalculateGLSLFogParams(fog, out);
  EXPECT_FLOAT_EQ(2.0f * 1.2011224f, out[0]);
  EXPECT_FLOAT_EQ(2.0f * 1.442695f, out[1]);
  EXPECT_EQ(0.0f, out[2]) << "start equal to end: full fog colour";
  EXPECT_EQ(0.0f, out[3]);
  fog.end = 9.0f;
  CalculateGLSLFogParams(fog, out);
  EXPECT_FLOAT_EQ(-0.25f, out[2]);
  EXPECT_FLOAT_EQ(9.0f / 4.0f, out[3]);
}

// The binding cache through a recording table: a repeat sends nothing, a
// change of kind unbinds the old one, and a destroyed program leaves no
// stage pointing at it.
TEST(GLGpuProgram, BindingSkipsWhatIsBoundAndForgetsDestroyedPrograms)
{
  using glrecord::Call;
  glrecord::ScopedRecordingTable recording;
  static GLuint nextName = 0;
  nextName = 0;
  gGLExt.glGenProgramsARB = [](GLsizei, GLuint* names) {
    *names = ++nextName;
    glrecord::gCalls.push_back(Call("glGenProgramsARB", *names));
  };
  gGL.glGetIntegerv = [](GLenum name, GLint* value) { *value = name == GL_PROGRAM_ERROR_POSITION_ARB ? -1 : 0; };
  GetGraphicsCaps().hasVertexPrograms = GetGraphicsCaps().hasFragmentPrograms = true;
  GetGraphicsCaps().gl.hasGLSL = true;
  {
    GfxDeviceGL* device = new GfxDeviceGL();
    SetGfxDevice(device);
    GlazeKit::ShaderErrors errors;
    auto* vertex = new GlazeKit::SubProgram();
    auto* fragment = new GlazeKit::SubProgram();
    auto* empty = new GlazeKit::SubProgram();
    ASSERT_TRUE(vertex->Create(kArbVertex, errors));
    ASSERT_TRUE(fragment->Create(kArbFragment, errors));
    ASSERT_TRUE(empty->Create("!!GLSL", errors));
    device->InvalidateState();
    glrecord::Take();
    device->SetGpuPrograms(vertex, fragment, nullptr);
    EXPECT_EQ((std::vector<std::string>{Call("glDisable", GL_VERTEX_PROGRAM_ARB), Call("glEnable", GL_VERTEX_PROGRAM_ARB),
                                        Call("glBindProgramARB", GL_VERTEX_PROGRAM_ARB, 1),
                                        Call("glDisable", GL_FRAGMENT_PROGRAM_ARB),
                                        Call("glEnable", GL_FRAGMENT_PROGRAM_ARB),
                                        Call("glBindProgramARB", GL_FRAGMENT_PROGRAM_ARB, 2)}),
              glrecord::Take());
    device->SetGpuPrograms(vertex, fragment, nullptr);
    EXPECT_EQ(std::vector<std::string>{}, glrecord::Take());
    device->SetGpuPrograms(empty, nullptr, nullptr);
    EXPECT_EQ((std::vector<std::string>{Call("glDisable", GL_VERTEX_PROGRAM_ARB), Call("glUseProgramObjectARB", 0)}),
              glrecord::Take());
    EXPECT_TRUE(device->IsShaderActive(2)) << "the fragment stage is left as it was";
    device->DestroySubProgram(fragment);
    EXPECT_EQ(1u, glrecord::Take().size()) << "its one program name is deleted";
    EXPECT_FALSE(device->IsShaderActive(2));
    device->SetGpuPrograms(nullptr, nullptr, nullptr);
    // The GLSL program is unbound; the forgotten fragment stage is sent in full.
    EXPECT_EQ((std::vector<std::string>{Call("glUseProgramObjectARB", 0), Call("glUseProgramObjectARB", 0),
                                        Call("glDisable", GL_FRAGMENT_PROGRAM_ARB)}),
              glrecord::Take());
    EXPECT_FALSE(device->IsShaderActive(1));
    device->DestroySubProgram(vertex);
    device->DestroySubProgram(empty);
    glrecord::Take();
    SetGfxDevice(nullptr);
    delete device;
  }
}
}

// The built-in default shader on OpenGL: its GLSL pass is the one chosen,
// and a full-frame quad drawn with it is opaque magenta in every pixel.
TEST_F(GLDeviceDraw, TheDefaultShaderDrawsOpaqueMagentaOverTheWholeFrame)
{
  GlazeKit::IntShader* shader = Shader::GetDefaultParsedForm();
  ASSERT_NE(nullptr, shader);
  shader->ComputeActiveSubShaders();
  const int32_t active = shader->GetActiveSubShaderIndex(GlazeKit::kRenderPathIndexForward);
  ASSERT_EQ(0, active);
  GlazeKit::Pass& pass = *shader->GetSubShader(active).GetPass(0);
  ASSERT_NE(nullptr, pass.GetState().GetVertexProgram());
  GlazeKit::PropertySheet* sheet = shader->MakeProperties();
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  m_Device->SetWorldMatrix(identity);
  ClearFrame();
  pass.Apply(sheet);
  DrawQuad(0.0f);
  EXPECT_EQ(GLenum(GL_NO_ERROR), gGL.glGetError());
  std::vector<uint8_t> pixels(64 * 64 * 4);
  ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, 64, 64, pixels.data()));
  size_t magenta = 0;
  for (size_t i = 0; i < pixels.size(); i += 4)
    magenta += pixels[i] == 255 && pixels[i + 1] == 0 && pixels[i + 2] == 255 && pixels[i + 3] == 255;
  EXPECT_EQ(size_t(64 * 64), magenta);
  sheet->Release();
  Shader::CleanupShaders();
}
