/*
 * Checks the path from fixed-function state to a linked GL program: device state is reduced to a
 * FixedFunctionStateGLES20, two builders turn that into shader texts, and keys made from it find
 * cached shaders and programs. The tests up to the key comparison work on values and strings and
 * need no context. The GeneratedPrograms fixture then compiles for real and counts shader
 * creations, which is meaningful only because it empties the caches first.
 */
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "Runtime/GfxDevice/opengles20/ShaderGeneratorGLES20.h"
#include "Tests/Runtime/GfxDevice/opengles20/GLESTestContext.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

namespace
{
// Combine words: operation byte at bits 8-15, argument 0 at 16-23, argument 1 at 0-7, scale at 24-31.
constexpr int32_t kSourcePrev = 0;
constexpr int32_t kSourceTexture = 1;
constexpr int32_t kSourceConstant = 2;
// Each argument byte holds the source in bits 0-1 and the modifier above it. Word(2,
// kSourceConstant, 2, kSourcePrev, 0) has argument 0 = (2 << 2) | 2 = 0x0A and gives 0x010A0200,
// which the generator writes as one minus the constant, plus the previous colour. Modifier 1
// selects the alpha of the source.
int32_t Word(int32_t operation, int32_t source0, int32_t modifier0, int32_t source1, int32_t modifier1,
             int32_t scale = 1)
{
  return (scale << 24) | (((modifier0 << 2) | source0) << 16) | (operation << 8) | (modifier1 << 2) | source1;
}
const int32_t kModulateTexturePrev = Word(1, kSourceTexture, 0, kSourcePrev, 0);

// Equal words for colour and alpha let the generator write one rgba statement; different words
// give separate rgb and alpha statements.
FixedFunctionStateGLES20 OneUnit(int32_t color, int32_t alpha)
{
  FixedFunctionStateGLES20 state;
  state.texUnitCount = 1;
  state.texUnitColorCombiner[0] = color;
  state.texUnitAlphaCombiner[0] = alpha;
  return state;
}
}

// Compares the complete texts, so a changed space or an added declaration fails here. The table in
// the next test looks for single lines and would not notice extra output.
TEST(ShaderGeneratorGLES20, TheEmptyStateGivesTheBareTexts)
{
  const FixedFunctionStateGLES20 state;
  EXPECT_EQ("uniform highp mat4 glstate_matrix_mvp;\n"
            "attribute highp vec4 _glesVertex;\nattribute mediump vec3 _glesNormal;\nattribute lowp vec4 _glesColor;\n"
            "varying lowp vec4 v_color;\n"
            "\nvoid main()\n{\n    gl_Position = glstate_matrix_mvp * _glesVertex;\n"
            "    vec4 vertexColor = _glesColor;\n    v_color = vertexColor;\n}\n",
            BuildVertexShaderSourceGLES20(state));
  EXPECT_EQ("varying lowp vec4 v_color;\n\nvoid main()\n{\n    lowp vec4 color = v_color;\n    gl_FragColor = color;\n}\n",
            BuildFragmentShaderSourceGLES20(state));
}

// Each row changes a default state and names lines that must appear or be missing. In the dot3 row
// the colour word decides all four channels: alpha comes from its texture argument, although the
// alpha word names the previous colour. In the alpha test row the comparison is reversed, since
// the shader discards what fails: "greater" passes, so "<=" discards.
TEST(ShaderGeneratorGLES20, EachKeyFieldShowsInTheTexts)
{
  struct Row
  {
    const char* field;
    // May replace the whole state with OneUnit(), so that assignment has to come before the other
    // fields are set.
    std::function<void(FixedFunctionStateGLES20&)> set;
    std::vector<const char*> vertex;    // lines the vertex text holds
    std::vector<const char*> fragment;  // lines the fragment text holds
    // Searched for in the vertex and fragment texts joined together.
    std::vector<const char*> absent;    // text neither holds
  } rows[] = {
    {"lighting, directional",
     [](FixedFunctionStateGLES20& s) {
       // Lights count from 0, so light1 is the last of two and light2 must be missing. The uniform
       // brimo_LightAtten3 is expected all the same, as the uniform declarations do not shrink
       // with the light count.
       s.lightingEnabled = true;
       s.lightCount = 2;
       s.onlyDirectionalLights = true;
     },
     {"    color += computeDirLight(light1, eyeNormal, vertexColor);\n", "uniform vec4 brimo_LightAtten3;\n"},
     {},
     {"eyePosition  =", "LightSourceParameters light2", "computeSpotLight(light"}},
    {"lighting, point lights",
     [](FixedFunctionStateGLES20& s) {
       // Without the directional-only flag the lights go through computeSpotLight, which needs the
       // eye position that the row above must not compute.
       s.lightingEnabled = true;
       s.lightCount = 4;
     },
     {"    highp vec4 eyePosition  = glstate_matrix_modelview0 * _glesVertex;\n",
      "    color += computeSpotLight(light3, eyePosition, eyeNormal, vertexColor);\n"},
     {},
     {}},
    {"no separate specular",
     [](FixedFunctionStateGLES20& s) {
       s.lightingEnabled = true;
       s.lightCount = 1;
       s.onlyDirectionalLights = true;
       s.specularEnabled = false;
     },
     {"    vec3 color = NdotL * _glesFrontMaterial.diffuse.rgb * light.diffuse.rgb;\n"},
     {},
     {"HdotN"}},
    {"uniform colour",
     [](FixedFunctionStateGLES20& s) { s.useUniformColor = true; },
     {"uniform lowp vec4 _glesFFColor;\n", "    vec4 vertexColor = _glesFFColor;\n"},
     {},
     {"_glesColor;"}},
    {"colour material ambient and diffuse",
     [](FixedFunctionStateGLES20& s) {
       // The vertex colour takes the place of the material's ambient term and supplies the alpha;
       // emission still comes from the material.
       s.lightingEnabled = true;
       s.colorMaterialAmbientDiffuse = true;
     },
     {"    vec3 color        = _glesFrontMaterial.emission.rgb + vertexColor.rgb * _glesLightModel.ambient.rgb;\n",
      "    float alpha = vertexColor.a;\n"},
     {},
     {}},
    {"colour material emission",
     [](FixedFunctionStateGLES20& s) {
       // Here the vertex colour replaces emission, and ambient stays with the material.
       s.lightingEnabled = true;
       s.colorMaterialEmission = true;
     },
     {"    vec3 color        = vertexColor.rgb + _glesFrontMaterial.ambient.rgb * _glesLightModel.ambient.rgb;\n"},
     {},
     {}},
    {"exp2 fog",
     [](FixedFunctionStateGLES20& s) { s.fogMode = 3; },
     {"\tfloat fogFragCoord = length(eyePosition.xyz);\n", "\t_glesFogFactor = clamp(exp2(-_fogArg*_fogArg), 0.0, 1.0);\n"},
     {"    gl_FragColor = vec4 (mix(_glesFogColor.rgb, color.rgb, _glesFogFactor), color.a);\n"},
     {}},
    {"cube unit reflecting",
     [](FixedFunctionStateGLES20& s) {
       s = OneUnit(kModulateTexturePrev, kModulateTexturePrev);
       s.texUnitCube[0] = 1;
       s.texUnitTexGen[0] = 4;
     },
     {"    v_texCoord0 = reflect(eyePosition.xyz * eyePosition.w, n);\n"},
     {"uniform samplerCube u_sampler0;\n", "        lowp vec4 texture = textureCube(u_sampler0, v_texCoord0);\n"},
     {}},
    {"object-linear texgen",
     [](FixedFunctionStateGLES20& s) {
       // All four components go through to the fragment shader, which divides by w per pixel.
       // Dividing in the vertex shader would interpolate the quotient and bend the projection
       // across a triangle.
       s = OneUnit(kModulateTexturePrev, kModulateTexturePrev);
       s.texUnitTexGen[0] = 2;
     },
     {"    v_texGenObjCoord0 = (glstate_matrix_texture0 * _glesMultiTexCoord0).xyzw;\n"},
     {"\thighp vec2 v_texCoord0 = v_texGenObjCoord0.xy / v_texGenObjCoord0.w;\n"},
     {}},
    {"equal words, scale 2",
     [](FixedFunctionStateGLES20& s) {
       // The scale byte becomes a trailing factor of 2.0. That no "color.rgb =" appears shows that
       // equal words were merged into one statement.
       const int32_t word = Word(1, kSourceTexture, 0, kSourcePrev, 0, 2);
       s = OneUnit(word, word);
     },
     {"    vec4 tmpTexCoord0 = (glstate_matrix_texture0 * _glesMultiTexCoord0).xyzw;\n"},
     {"        color = (texture).rgba * (prev).rgba * float(2.0);\n"},
     {"color.rgb ="}},
    {"different words",
     [](FixedFunctionStateGLES20& s) { s = OneUnit(Word(2, kSourceConstant, 2, kSourcePrev, 0), Word(0, kSourcePrev, 1, 0, 0)); },
     {},
     {"        color.rgb = ((vec4(1.0) - _glesTextureEnvColor0).rgb + (prev).rgb);\n", "        color.a = (prev).a;\n"},
     {}},
    {"dot3 writes the whole colour",
     [](FixedFunctionStateGLES20& s) { s = OneUnit(Word(6, kSourceTexture, 0, kSourcePrev, 0), Word(6, kSourcePrev, 0, 0, 0)); },
     {},
     {"        color = vec4(vec3(4.0 * dot((texture).rgb - vec3(0.5), (prev).rgb - vec3(0.5))), (texture).a);\n"},
     {"color.a ="}},
    {"alpha test greater",
     [](FixedFunctionStateGLES20& s) { s.alphaTest = 5; },
     {},
     {"uniform lowp float _glesAlphaTestReference;\n", "    if (color.a <=_glesAlphaTestReference)\n        discard;\n"},
     {}},
  };
  for (const Row& row : rows)
  {
    // A fresh state for each row, so no setting leaks into the next.
    FixedFunctionStateGLES20 state;
    row.set(state);
    const std::string vertex = BuildVertexShaderSourceGLES20(state);
    const std::string fragment = BuildFragmentShaderSourceGLES20(state);
    for (const char* line : row.vertex)
      EXPECT_NE(std::string::npos, vertex.find(line)) << row.field << ": " << line << "\n" << vertex;
    for (const char* line : row.fragment)
      EXPECT_NE(std::string::npos, fragment.find(line)) << row.field << ": " << line << "\n" << fragment;
    for (const char* text : row.absent)
      EXPECT_EQ(std::string::npos, (vertex + fragment).find(text)) << row.field << ": " << text;
  }
}

// The first fill uses out-of-range input: 12 units are cut to 8, while fog mode -1 and alpha
// function 8 become 0. Two lights not marked directional become four, and a mesh without colours
// switches to the uniform colour.
TEST(ShaderGeneratorGLES20, TheKeyIsFilledFromTheDeviceWithOutsideValuesMeaningNone)
{
  LogCapture capture;
  FixedFunctionDeviceStateGLES20 device;
  device.lightingEnabled = true;
  device.lightCount = 2;
  device.separateSpecular = true;
  device.colorMaterialMode = 3;
  device.meshHasColor = false;
  device.texUnitCount = 12;
  device.texUnitDimension[1] = 4;
  device.alphaTestFunction = 8;
  FixedFunctionStateGLES20 state = FillFixedFunctionStateGLES20(device, -1);
  EXPECT_EQ(4, state.lightCount) << "point lights round up to four";
  EXPECT_FALSE(state.onlyDirectionalLights);
  EXPECT_TRUE(state.specularEnabled);
  EXPECT_TRUE(state.useUniformColor);
  EXPECT_EQ(8, state.texUnitCount);
  EXPECT_EQ(1, state.texUnitCube[1]);
  EXPECT_EQ(0, state.fogMode);
  EXPECT_EQ(0, state.alphaTest);
  // Taken after a single fill, so the count of one is for that call; the fills below happen after
  // it.
  EXPECT_EQ(1u, CountMessagesContaining(capture.Take(), "Unsupported color material mode"));

  // With both active lights directional the count stays at 2 instead of rounding up to four. Alpha
  // function 7 is the highest value tried here that is kept.
  device.lightDirectional[0] = device.lightDirectional[1] = true;
  device.alphaTestFunction = 7;
  state = FillFixedFunctionStateGLES20(device, 2);
  EXPECT_EQ(2, state.lightCount);
  EXPECT_TRUE(state.onlyDirectionalLights);
  EXPECT_EQ(2, state.fogMode);
  EXPECT_EQ(7, state.alphaTest);
  // The device still reports two lights, but the key drops them when lighting is off, so a
  // leftover count does not produce a separate key.
  device.lightingEnabled = false;
  EXPECT_EQ(0, FillFixedFunctionStateGLES20(device, 0).lightCount);
}

TEST(ShaderGeneratorGLES20, AnUnsupportedThreeArgumentFunctionLogsAndInterpolates)
{
  LogCapture capture;
  // Bit 15: three arguments; bits 13-14 = 2: no such function.
  const int32_t word = int32_t(0x0100 | 0x8000 | (2 << 13) | (1 << 16));
  const std::string fragment = BuildFragmentShaderSourceGLES20(OneUnit(word, word));
  EXPECT_NE(std::string::npos, fragment.find("        color = mix(")) << fragment;
  EXPECT_EQ(1u, CountMessagesContaining(capture.Take(), "Combiner function not supported by OpenGLES, defaulting to LERP!"));
}

// With one unit in use, values left in units 3 and 5 must not matter, or equal states would
// compile duplicate programs. The alpha word of unit 0 does count, but only for the fragment side:
// the vertex keys stay equal.
TEST(FixedFunctionKeyGLES20, UnitsAboveTheCountTakeNoPartInComparisons)
{
  FixedFunctionStateGLES20 a = OneUnit(kModulateTexturePrev, kModulateTexturePrev);
  FixedFunctionStateGLES20 b = a;
  b.texUnitColorCombiner[3] = 77;
  b.texUnitTexGen[5] = 2;
  EXPECT_EQ(MakeProgramKeyGLES20(a), MakeProgramKeyGLES20(b));
  b.texUnitAlphaCombiner[0] = 5;
  EXPECT_EQ(MakeVertexKeyGLES20(a), MakeVertexKeyGLES20(b));
  EXPECT_FALSE(MakeFragmentKeyGLES20(a) == MakeFragmentKeyGLES20(b));
  // Which key is smaller does not matter, but unequal keys must be ordered one way or the other; a
  // sorted lookup would otherwise take them for the same entry.
  EXPECT_TRUE(MakeProgramKeyGLES20(a) < MakeProgramKeyGLES20(b) || MakeProgramKeyGLES20(b) < MakeProgramKeyGLES20(a));
}

namespace
{
// Puts a counting function into the GL function table in place of glCreateShader, so that tests
// can tell a cached shader from a newly created one.
class GeneratedPrograms : public GLES20Context
{
protected:
  void SetUp() override
  {
    GLES20Context::SetUp();
    // A skip or fatal failure in the base SetUp only returns to this point, so it has to be
    // checked before the function table is used.
    if (IsSkipped() || HasFatalFailure())
      return;
    // Shaders cached by an earlier test would be found again without a creation, and the counts
    // would come out too low.
    ClearFixedFunctionCachesGLES20();
    s_Created[0] = s_Created[1] = 0;
    s_CreateShader = gGLES.functions[kGLES_glCreateShader];
    gGLES.functions[kGLES_glCreateShader] = reinterpret_cast<void*>(&CountingCreateShader);
  }
  void TearDown() override
  {
    // GoogleTest calls TearDown even after a skipped SetUp. While the pointer is null nothing was
    // swapped, so there is nothing to restore.
    if (s_CreateShader != nullptr)
    {
      // Done ahead of the base TearDown, while the context that owns the cached shaders and
      // programs is still there.
      ClearFixedFunctionCachesGLES20();
      gGLES.functions[kGLES_glCreateShader] = s_CreateShader;
    }
    GLES20Context::TearDown();
  }

  // Static, because its address is stored as a plain function pointer. It forwards through the
  // saved pointer; going through the table would call itself again. Index 0 counts vertex shaders
  // and index 1 the others, which in ES 2.0 are fragment shaders.
  static GLuint CountingCreateShader(GLenum type)
  {
    ++s_Created[type == GL_VERTEX_SHADER ? 0 : 1];
    return reinterpret_cast<decltype(&glCreateShader)>(s_CreateShader)(type);
  }

  static inline void* s_CreateShader = nullptr;
  static inline int32_t s_Created[2] = {};
};

// Every operation with each kind of argument, lighting, fog and texgen, on unitCount units.
std::vector<FixedFunctionStateGLES20> Sweep(int32_t unitCount)
{
  std::vector<FixedFunctionStateGLES20> states;
  // The remainders spread the other fields over the eight operations: fog modes 0 to 3, alpha
  // tests 2 to 7, and four lights at operations 0, 3 and 6. At operation 3 lighting is off while
  // the light count is 4.
  for (int32_t operation = 0; operation < 8; ++operation)
  {
    FixedFunctionStateGLES20 state;
    state.texUnitCount = unitCount;
    state.lightingEnabled = operation % 2 == 0;
    state.lightCount = int8_t(operation % 3 == 0 ? 4 : 1);
    state.onlyDirectionalLights = state.lightCount == 1;
    state.fogMode = int8_t(operation % 4);
    state.alphaTest = int8_t(2 + operation % 6);
    state.useUniformColor = operation % 3 == 1;
    state.colorMaterialAmbientDiffuse = operation == 2;
    state.colorMaterialEmission = operation == 4;
    for (int32_t unit = 0; unit < unitCount; ++unit)
    {
      // Only unit 1 is a cube, so the one-unit sweep has none.
      state.texUnitCube[unit] = uint8_t(unit == 1);
      state.texUnitTexGen[unit] = (operation + unit) % 6;
      // For operation 1 on unit 1 this is Word(1, 2, 1, 1, 3, 2) = 0x0206010D; the scale runs
      // through 1, 2 and 4 over the units. The alpha operation below never equals the colour
      // operation, so the two words always differ.
      state.texUnitColorCombiner[unit] = Word(operation, (unit + 1) % 4, unit % 4, unit % 4, (unit + 2) % 4, 1 << (unit % 3));
      state.texUnitAlphaCombiner[unit] = Word((operation + 1) % 6, unit % 4, 1, (unit + 3) % 4, 3);
    }
    states.push_back(state);
  }
  // The three-argument functions: interpolate, multiply-add, multiply-subtract.
  for (int32_t function : {0, 1, 3})
  {
    FixedFunctionStateGLES20 state;
    state.texUnitCount = unitCount;
    for (int32_t unit = 0; unit < unitCount; ++unit)
      state.texUnitColorCombiner[unit] = state.texUnitAlphaCombiner[unit] =
        int32_t(0x8000 | (function << 13) | (1 << 11) | (3 << 8) | (1 << 16) | kSourceConstant);
    states.push_back(state);
  }
  return states;
}
}

TEST_F(GeneratedPrograms, TheSweepCompilesAndLinksOnOneAndEightUnits)
{
  for (int32_t units : {1, 8})
  {
    for (const FixedFunctionStateGLES20& state : Sweep(units))
    {
      testing::internal::CaptureStdout();
      // References are compared by address here and kept as pointers further down, so cached
      // programs must not move when more are added.
      FixedFunctionProgramGLES20& program = GetFixedFunctionProgramGLES20(state);
      const std::string log = testing::internal::GetCapturedStdout();
      EXPECT_NE(0u, program.GetProgram()) << log << BuildVertexShaderSourceGLES20(state)
                                          << BuildFragmentShaderSourceGLES20(state);
      EXPECT_EQ(&program, &GetFixedFunctionProgramGLES20(state)) << "one program per key";
    }
  }
  // The remembered last program serves a repeated state only: walking the
  // sweep again, every state gets back the program it first made.
  std::vector<FixedFunctionProgramGLES20*> first;
  const std::vector<FixedFunctionStateGLES20> states = Sweep(8);
  for (const FixedFunctionStateGLES20& state : states)
    first.push_back(&GetFixedFunctionProgramGLES20(state));
  // Counts down with an unsigned index: the test reads i before the decrement, so the body sees
  // the last index down to 0. The first step repeats the state requested last; the later ones ask
  // for a different state each time and so need the full lookup.
  for (size_t i = states.size(); i-- > 0;)
    EXPECT_EQ(first[i], &GetFixedFunctionProgramGLES20(states[i])) << "state " << i;
}

TEST_F(GeneratedPrograms, ChangingOnlyTheCombineWordsCompilesOnlyAFragmentShader)
{
  FixedFunctionStateGLES20 state = OneUnit(kModulateTexturePrev, kModulateTexturePrev);
  FixedFunctionProgramGLES20& first = GetFixedFunctionProgramGLES20(state);
  EXPECT_EQ(1, s_Created[0]);
  EXPECT_EQ(1, s_Created[1]);
  // Changes modulate to add in the colour word alone. The vertex key does not contain combine
  // words, so the vertex shader is reused and only the fragment count goes from 1 to 2.
  state.texUnitColorCombiner[0] = Word(2, kSourceTexture, 0, kSourcePrev, 0);
  FixedFunctionProgramGLES20& second = GetFixedFunctionProgramGLES20(state);
  EXPECT_EQ(1, s_Created[0]);
  EXPECT_EQ(2, s_Created[1]);
  EXPECT_NE(&first, &second);
  // Both programs link the same vertex shader object, so neither may delete it while the other is
  // in use.
  EXPECT_EQ(first.GetVertexShader(), second.GetVertexShader());
  EXPECT_NE(0u, second.GetProgram());
  // The generated program binds its sampler to its unit and takes its values from the sheet.
  second.Apply(nullptr);
  EXPECT_EQ(second.GetProgram(), GetCurrentProgramGLES20());
  // Starts at -1 because the expected unit is 0, which an unwritten zero would match.
  GLint unit = -1;
  GLES_CALL(glGetUniformiv)(second.GetProgram(), GLES_CALL(glGetUniformLocation)(second.GetProgram(), "u_sampler0"), &unit);
  EXPECT_EQ(0, unit);
}
