/*
 * Checks how texts with VERTEX and FRAGMENT sections become GL programs, uniforms, samplers, fog
 * variants and attribute bindings. The first and last tests work on strings without a GL context;
 * those between construct GpuProgramGLES20 objects on a live one, and some read back a pixel or a
 * uniform. The small source texts and Program() supply the shaders. GetGraphicsCaps() is global
 * state that outlives a test. Standard output has to be captured before a program is constructed,
 * because the messages come out during construction.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/VBO.h"
#include <string>
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"
#include "Tests/Runtime/GfxDevice/opengles20/GLESTestContext.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

// A section starts directly after its name and keeps that newline, while the newline after the
// closing #endif goes with the marker, so "c\n" and "\ntail" join to "c\ntail". An inner #if
// deepens the nesting and its #else stays plain text. In the last row the single #endif closes the
// inner #if, which leaves the section without an end. That gives the same result as a section that
// is not there: an empty section and the whole text as the rest.
TEST(ExtractShaderSection, FindsTheMatchingEndifAndNeverReadsPastTheText)
{
  struct Case
  {
    const char* name;
    const char* text;
    const char* section;
    const char* rest;
  } cases[] = {
    {"VERTEX", "common\n#ifdef FRAGMENT\nf\n#endif\n", "", "common\n#ifdef FRAGMENT\nf\n#endif\n"},
    {"FRAGMENT", "c\n#ifdef FRAGMENT\n#if A\nx\n#else\ny\n#endif\nz\n#endif\ntail", "\n#if A\nx\n#else\ny\n#endif\nz\n",
     "c\ntail"},
    {"VERTEX", "a#ifdef VERTEX\nv\n", "", "a#ifdef VERTEX\nv\n"},
    {"VERTEX", "#ifdef VERTEX\nv\n#endif", "\nv\n", ""},
    {"VERTEX", "#ifdef VERTEX#if#endif", "", "#ifdef VERTEX#if#endif"},
  };
  for (const Case& c : cases)
  {
    std::string rest;
    EXPECT_EQ(c.section, ExtractShaderSection(c.name, c.text, &rest)) << c.text;
    EXPECT_EQ(c.rest, rest) << c.text;
  }
}

namespace
{
const char kVertexOnly[] = "#ifdef VERTEX\nattribute vec4 _glesVertex;\nvoid main() { gl_Position = _glesVertex; }\n#endif\n";
// Constant white makes the pixel read back show the fog fraction directly.
const char kWhite[] = "#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n";

// The common text stands ahead of both sections, so both shaders receive it: uniforms may go
// there, attributes may not. The vertex and fragment arguments must end in a newline, or the
// #endif after them would not start its own line.
std::string Program(const std::string& common, const std::string& vertex, const std::string& fragment)
{
  return common + "#ifdef VERTEX\n" + vertex + "#endif\n#ifdef FRAGMENT\n" + fragment + "#endif\n";
}

class GLES20Programs : public GLES20Context
{
};
}

TEST_F(GLES20Programs, TextsSplitCompileAndLinkOrAreRefusedWithTheirMessages)
{
  // The attribute row declares just two attributes and is still refused at a limit of 8, so the
  // check is not a count of declarations. The nested row hides syntax errors in untaken branches,
  // which compile only if the whole block stays inside the fragment section.
  struct Case
  {
    const char* label;
    std::string text;
    int32_t maxAttributes;  // 0: the driver's
    bool supported;
    const char* message;
  } cases[] = {
    // No vertex section: the vertex shader is the common text alone.
    // The vertex shader compiles from the common text; the fragment shader,
    // which gets it too, cannot declare attributes.
    {"common text as vertex shader",
     "attribute vec4 _glesVertex;\nvoid main() { gl_Position = _glesVertex; }\n#ifdef FRAGMENT\nvoid f() {}\n#endif\n",
     0, false, "GLES20: failed to compile fragment shader"},
    {"nested #if stays in its section",
     Program("", "attribute vec4 _glesVertex;\nvoid main() { gl_Position = _glesVertex; }\n",
             "#if 1\n#if 0\nsyntax error\n#endif\nvoid main() { gl_FragColor = vec4(1.0); }\n#else\nsyntax error\n#endif\n"),
     0, true, nullptr},
    {"#version stays first",
     "#version 100\n" + Program("", "attribute vec4 _glesVertex;\nvoid main() { gl_Position = _glesVertex; }\n",
                                "void main() { gl_FragColor = vec4(0.5); }\n"),
     0, true, nullptr},
    {"too many attributes",
     Program("", "attribute vec4 _glesVertex;\nattribute vec4 _glesMultiTexCoord7;\n"
                 "void main() { gl_Position = _glesVertex + _glesMultiTexCoord7; }\n",
             "void main() { gl_FragColor = vec4(1.0); }\n"),
     8, false, "Shader uses too many vertex attributes for this platform"},
    {"compile error", Program("", "void main() { gl_Position = undeclared; }\n", "void main() {}\n"), 0, false,
     "GLES20: failed to compile vertex shader"},
  };
  for (Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    // The limit is global, so it is put back right after construction and ahead of the
    // expectations; otherwise the next row would also run with 8.
    const int32_t driverAttributes = GetGraphicsCaps().gl.maxVertexAttribs;
    if (c.maxAttributes != 0)
      GetGraphicsCaps().gl.maxVertexAttribs = c.maxAttributes;
    LogCapture capture;
    testing::internal::CaptureStdout();
    GpuProgramGLES20 program(nullptr, c.text);
    const std::string plain = testing::internal::GetCapturedStdout();
    GetGraphicsCaps().gl.maxVertexAttribs = driverAttributes;
    EXPECT_EQ(c.supported, program.IsSupported()) << plain;
    // Errors and plain lines both reach standard output.
    if (c.message != nullptr)
    {
      EXPECT_NE(std::string::npos, plain.find(c.message)) << plain;
    }
    if (c.supported)
    {
      // Index 0 is the program without fog, which a supported text has linked by now.
      EXPECT_NE(0u, program.GetProgramName(0));
    }
  }
}

TEST_F(GLES20Programs, UniformsRegisterUnderEngineNamesWithArraysCutTo99AndSamplersInOrder)
{
  // The loop reads all 120 elements so that the driver cannot report a shorter active array. With
  // three vectors for the matrix that makes 123, within the 128 uniform vectors ES 2.0 guarantees
  // a vertex shader; a larger array might not link.
  const std::string text = Program(
    "uniform vec4 brimo_Big[120];\nuniform mat3 _glesNormalMatrix;\n",
    "attribute vec4 _glesVertex;\nattribute vec4 _glesMultiTexCoord0;\nvarying vec2 uv;\n"
    "void main() { uv = _glesMultiTexCoord0.xy; vec4 s = vec4(0.0);\n"
    "  for (int i = 0; i < 120; ++i) s += brimo_Big[i];\n"
    "  gl_Position = _glesVertex + s + vec4(_glesNormalMatrix[0], 0.0); }\n",
    "uniform sampler2D _MainTex;\nuniform samplerCube _Cube;\nvarying vec2 uv;\n"
    "void main() { gl_FragColor = texture2D(_MainTex, uv) + textureCube(_Cube, vec3(uv, 1.0)); }\n");
  LogCapture capture;
  testing::internal::CaptureStdout();
  GpuProgramGLES20 program(nullptr, text);
  const std::string plain = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(program.IsSupported()) << plain;
  // One message for the whole array, not one for each of the 21 elements dropped.
  EXPECT_EQ(1u, CountMessagesContaining(capture.Take(), "GLSL: array sizes larger than 99 not supported"));

  GpuProgramParameters& params = program.GetParams(0);
  params.MakeReady();
  int32_t bigElements = 0;
  for (const GpuProgramParameters::ValueParameter& param : params.GetValueParams())
  {
    const std::string name = param.name.GetName();
    // rfind with position 0 is a prefix test. Elements are separate parameters with the index
    // appended to the name, 0 to 98 for the 99 that are kept.
    if (name.rfind("brimo_Big", 0) == 0)
      ++bigElements;
  }
  EXPECT_EQ(99, bigElements);
  EXPECT_NE(nullptr, params.FindVectorParam(FastPropertyName("brimo_Big98")));
  EXPECT_EQ(nullptr, params.FindVectorParam(FastPropertyName("brimo_Big99")));
  // The normal matrix is a built-in (3 by 3), not a value parameter.
  int32_t normalMatrix = -1;
  ASSERT_TRUE(FindBuiltinMatrixParam("_glesNormalMatrix", &normalMatrix));
  EXPECT_NE(-1, params.GetBuiltinParams()[normalMatrix].gpuIndex);
  EXPECT_EQ(3, params.GetBuiltinParams()[normalMatrix].rows);

  const auto& textures = params.GetTextureParams();
  ASSERT_EQ(2u, textures.size());
  const GLuint gl = program.GetProgramName(0);
  for (size_t unit = 0; unit < textures.size(); ++unit)
  {
    EXPECT_EQ(int32_t(unit), textures[unit].index);
    // Starts at -1 so that a query that writes nothing cannot pass for unit 0. No Apply has run,
    // so the value read was set while the program was built.
    GLint bound = -1;
    GLES_CALL(glGetUniformiv)(gl, GLES_CALL(glGetUniformLocation)(gl, textures[unit].name.GetName()), &bound);
    EXPECT_EQ(int32_t(unit), bound);
  }
}

namespace
{
// The quad fills the frame at depth z; fog is computed from gl_Position.z.
void DrawQuadAt(float z)
{
  // With w at 1 the depth after the perspective divide is z itself, the same at all four corners,
  // so the fog is even over the frame and one centre pixel is enough.
  const float corners[] = {-1, -1, z, 1, 1, -1, z, 1, -1, 1, z, 1, 1, 1, z, 1};
  GLES_CALL(glClearColor)(0, 0, 0, 1);
  GLES_CALL(glClear)(GL_COLOR_BUFFER_BIT);
  GLES_CALL(glEnableVertexAttribArray)(0);
  // The pointer is client memory, which holds only while no buffer is bound to GL_ARRAY_BUFFER,
  // and corners must live until the draw call. Location 0 is where _glesVertex is bound.
  GLES_CALL(glVertexAttribPointer)(0, 4, GL_FLOAT, GL_FALSE, 0, corners);
  GLES_CALL(glDrawArrays)(GL_TRIANGLE_STRIP, 0, 4);
  GLES_CALL(glDisableVertexAttribArray)(0);
}
}

TEST_F(GLES20Programs, FogVariantsDrawLinearExpAndExp2FogByTheFormula)
{
  GpuProgramGLES20 white(nullptr, std::string(kVertexOnly) + kWhite);
  ASSERT_TRUE(white.IsSupported());
  const float z = 0.4f;
  // At z = 0.4 the fractions are 0.5 / 0.8 = 0.625, exp(-0.28) = 0.756 and exp(-0.0784) = 0.925,
  // or about 159, 193 and 236 in a byte. They lie far enough apart that a tolerance of 2 still
  // tells the formulas from one another.
  struct Case
  {
    int32_t mode;
    float expected;  // the fraction of the object's colour left
  } cases[] = {
    {kFogLinear, (0.9f - z) / (0.9f - 0.1f)},
    {kFogExp, std::exp(-0.7f * z)},
    {kFogExp2, std::exp(-(0.7f * z) * (0.7f * z))},
  };
  for (const Case& c : cases)
  {
    GfxFogParams fog;
    fog.mode = c.mode;
    fog.color[0] = 0.0f;
    fog.color[1] = 1.0f;
    fog.color[2] = 0.0f;
    fog.color[3] = 1.0f;
    fog.start = 0.1f;
    fog.end = 0.9f;
    fog.density = 0.7f;
    // Apply returns the variant it really chose and leaves it current, so the quad that follows is
    // drawn with it.
    EXPECT_EQ(c.mode, white.Apply(nullptr, fog));
    DrawQuadAt(z);
    uint8_t rgba[4];
    ReadCentre(rgba);
    // mix(fog colour, white, f): red and blue are f, green stays 1.
    const float f = std::clamp(c.expected, 0.0f, 1.0f);
    EXPECT_NEAR(255.0f * f, rgba[0], 2.0f) << "mode " << c.mode;
    EXPECT_NEAR(255.0f, rgba[1], 2.0f) << "mode " << c.mode;
    EXPECT_NEAR(255.0f * f, rgba[2], 2.0f) << "mode " << c.mode;
  }
}

TEST_F(GLES20Programs, AnUnpatchableTextDrawsVariantZeroWithoutFogUniforms)
{
  // A fragment that writes no colour: the fog patch finds nothing to mix into.
  GpuProgramGLES20 program(nullptr, std::string(kVertexOnly) + "#ifdef FRAGMENT\nvoid main() { }\n#endif\n");
  ASSERT_TRUE(program.IsSupported());
  GfxFogParams fog;
  fog.mode = kFogLinear;
  // The request for linear fog falls back to variant 0: the fog variant keeps program name 0 and
  // the plain program becomes the current one.
  EXPECT_EQ(0, program.Apply(nullptr, fog));
  EXPECT_EQ(0u, program.GetProgramName(kFogLinear));
  EXPECT_EQ(program.GetProgramName(0), GetCurrentProgramGLES20());
  // Never retried.
  EXPECT_EQ(0, program.GetFogVariant(kFogLinear));
}

TEST(FindVertexAttributesGLES20, BindsNamedAttributesAndATangentOnlyWhenNamedTwice)
{
  // No context has filled in the caps for this test, so the limit is set by hand before the
  // search.
  GetGraphicsCaps().gl.maxVertexAttribs = 16;
  struct Case
  {
    const char* text;
    // Locations belong to the names and not to the order of appearance: _glesNormal gets 2
    // although it comes second, and _glesMultiTexCoord2 gets 5 although it comes first. A tangent
    // named twice takes the next location here, 6.
    std::vector<std::pair<uint32_t, std::string>> bindings;
    // -1 skips the channel check. The 8 is a channel target, numbered apart from the attribute
    // location, which is 6 in the same row.
    int32_t tangentComponent;
  } cases[] = {
    {"_glesVertex _glesNormal", {{0, "_glesVertex"}, {2, "_glesNormal"}}, -1},
    {"_glesVertex TANGENT", {{0, "_glesVertex"}}, -1},
    {"_glesMultiTexCoord2 TANGENT TANGENT", {{5, "_glesMultiTexCoord2"}, {6, "_glesTANGENT"}}, 8},
    {"_gles_unused__", {}, -1},
  };
  for (const Case& c : cases)
  {
    ChannelAssigns channels;
    GLESAttributeBinding bindings[kMaxGLESAttributeBindings];
    int32_t count = 0;
    ASSERT_TRUE(FindVertexAttributesGLES20(c.text, channels, bindings, count));
    std::vector<std::pair<uint32_t, std::string>> found;
    for (int32_t i = 0; i < count; ++i)
      found.emplace_back(bindings[i].location, bindings[i].name);
    EXPECT_EQ(c.bindings, found) << c.text;
    if (c.tangentComponent != -1)
    {
      EXPECT_EQ(kShaderChannelTangent, channels.GetSourceForTarget(c.tangentComponent)) << c.text;
    }
  }
}
