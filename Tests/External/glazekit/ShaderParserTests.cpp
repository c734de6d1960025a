/*
 * Feeds short shader texts to ParseShaderText and checks the tree it returns, the messages it
 * collects and the ids it records for tags and properties. Parse bundles tree and messages into
 * one Parsed, InPass wraps bare commands in a complete shader, and OnlyPass reaches the resulting
 * pass. Several tests are tables whose rows are parsed one by one, with the row's text or name put
 * in the trace. Tag ids, the current shader name and the scanner's allocation hook outlast a
 * single parse, so the tests that touch them depend on the order of their calls.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "External/glazekit/Library/FastPropertyName.h"
#include "External/glazekit/Library/ShaderParser.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Support/ShaderTextFixtures.h"

using namespace GlazeKit;

namespace
{
// Line and text of each message in the order ShaderErrors iterates, by line and then by bytes.
// Expected lists have to be written in that order, not in the order the parser reports.
typedef std::vector<std::pair<int32_t, std::string>> Messages;

// Result of one parse. A null shader means that the parse failed, but messages and a shader can
// both be present: a #error directive with text is listed while the tree is still returned. That
// is why tests look at both.
struct Parsed
{
  std::unique_ptr<ParserShader> shader;
  ShaderErrors errors;

  Messages Entries() const
  {
    Messages out;
    for (const ShaderError& e : errors)
      out.emplace_back(e.line, (e.warning ? "warning: " : "") + e.message);
    return out;
  }
};

// The renderer chooses which sub-programs the tree keeps; OpenGL is the default for tests where
// that does not matter. Each call starts with an empty error list, so messages of one parse cannot
// leak into the next.
Parsed Parse(const std::string& text, int32_t renderer = kShaderRendererOpenGL)
{
  Parsed parsed;
  parsed.shader = ParseShaderText(text.data(), text.size(), renderer, parsed.errors);
  return parsed;
}

// A shader whose one pass holds the given commands.
std::string InPass(const std::string& commands)
{
  return "Shader \"s\" { SubShader { Pass { " + commands + " } } }";
}

// Takes the first pass of the first sub-shader and does not check that there are no others. The
// shader pointer is dereferenced unchecked, so callers assert that it is not null first; at()
// throws if the sub-shader or pass is absent. The reference points into parsed and must not
// outlive it.
const ParserPass& OnlyPass(const Parsed& parsed)
{
  return *parsed.shader->subShaders.at(0)->passes.at(0);
}

// A parsed value that refers to a property holds the property's index, and -1 marks a value that
// refers to none.
int32_t Prop(const char* name) { return FastPropertyName(name).index; }

const Messages kSyntaxErrorAtLine1 = {{1, "Parse error: syntax error"}};
}

TEST(ShaderParser, TwoPassExampleGivesOneSubShaderWithItsBasePass)
{
  Parsed parsed = Parse(ShaderTextFixtures::kTwoPass);
  ASSERT_NE(parsed.shader, nullptr);
  EXPECT_TRUE(parsed.errors.IsEmpty());
  const ParserShader& shader = *parsed.shader;
  EXPECT_EQ(shader.name, "Example/Two Pass");
  EXPECT_EQ(GetCurrentShaderName(), "Example/Two Pass");
  EXPECT_EQ(shader.fallback, "Other/Shader");
  // The size checks before indexing are ASSERT so that a shorter vector ends the test instead of
  // being read out of range.
  ASSERT_EQ(shader.properties.size(), 3u);
  EXPECT_EQ(shader.properties[1].kind, kParserPropTexture);
  EXPECT_EQ(shader.properties[1].defaultTexture, "white");
  EXPECT_EQ(shader.properties[1].dimension, 2);
  EXPECT_EQ(shader.properties[2].kind, kParserPropRange);
  EXPECT_FLOAT_EQ(shader.properties[2].values[0], 0.5f);
  EXPECT_FLOAT_EQ(shader.properties[2].values[2], 1.0f);

  ASSERT_EQ(shader.subShaders.size(), 1u);
  const ParserSubShader& sub = *shader.subShaders[0];
  EXPECT_EQ(sub.lod, 100);
  // Tag ids ignore case, so this spelling need not match the one in the text.
  EXPECT_EQ(sub.tags, (TagMap{{GetTagID("queue"), GetTagID("ALPHATEST")}}));
  ASSERT_EQ(sub.passes.size(), 1u);
  const ParserPass& pass = *sub.passes[0];
  EXPECT_EQ(pass.kind, kParserPassNormal);
  EXPECT_EQ(pass.state.name, "BASE");
  EXPECT_EQ(pass.state.alphaFunc, 5);
  EXPECT_EQ(pass.state.alphaRef.property, Prop("_Cutoff"));
  EXPECT_TRUE(pass.state.lighting);
  EXPECT_EQ(pass.state.diffuse.property, Prop("_Color"));
  EXPECT_EQ(pass.state.ambient.property, Prop("_Color"));
  EXPECT_EQ(pass.state.specular.property, -1);
  EXPECT_EQ(pass.state.tags.count(GetTagID("LightMode")), 1u);
  ASSERT_EQ(pass.stages.size(), 1u);
  EXPECT_EQ(pass.stages[0].textureProperty, Prop("_MainTex"));
  // Read from the top byte: scale 2, texture, multiply, primary. The alpha word is scale 1,
  // texture alpha, multiply, constant alpha. The combiner test below shows where the codes come
  // from.
  EXPECT_EQ(pass.stages[0].colorCombiner, 0x02010103u);
  EXPECT_EQ(pass.stages[0].alphaCombiner, 0x01050106u);
  EXPECT_TRUE(pass.stages[0].hasConstantColor);
  EXPECT_EQ(pass.stages[0].constantColor.property, Prop("_Color"));
  // The root block's fog refers to the built-in fog properties.
  EXPECT_EQ(pass.state.fogColor.property, Prop("brimo_FogColor"));
  EXPECT_EQ(pass.state.fogDensity.property, Prop("brimo_FogDensity"));
}

// Each row parses its commands in a pass of their own and hands the recorded state to its check,
// so no row sees the state set by another.
TEST(ShaderParser, StateCommandsRecordTheirValues)
{
  struct Case
  {
    const char* commands;
    std::function<void(const ParserState&)> check;
  };
  // ColorMask letters add bits: RGB gives 14, which leaves the lowest bit for alpha, 0 adds
  // nothing, and rgba0 therefore still gives 15. Command words match without case, as both
  // spellings of Cull Off show.
  const Case cases[] = {
    {"cull off", [](const ParserState& s) { EXPECT_EQ(s.cullMode, 0); }},
    {"CULL OFF", [](const ParserState& s) { EXPECT_EQ(s.cullMode, 0); }},
    {"Cull Front", [](const ParserState& s) { EXPECT_EQ(s.cullMode, 1); }},
    {"", [](const ParserState& s) {
       // The empty row pins the defaults. Fog mode -1 is also what Mode Global records, while Mode
       // Off records 0, so the two must stay distinct.
       EXPECT_EQ(s.cullMode, 2);
       EXPECT_EQ(s.depthFunc, 4);
       EXPECT_TRUE(s.depthWrite);
       EXPECT_EQ(s.colorMask, 15);
       EXPECT_EQ(s.fogMode, -1);
     }},
    {"ZTest True", [](const ParserState& s) { EXPECT_EQ(s.depthFunc, 4); }},
    {"ZTest False", [](const ParserState& s) { EXPECT_EQ(s.depthFunc, 0); }},
    {"ZTest Off", [](const ParserState& s) { EXPECT_EQ(s.depthFunc, 0); }},
    {"ztest gequal ZWrite off", [](const ParserState& s) { EXPECT_EQ(s.depthFunc, 7); EXPECT_FALSE(s.depthWrite); }},
    {"AlphaTest Less 0.25", [](const ParserState& s) {
       EXPECT_EQ(s.alphaFunc, 2);
       EXPECT_FLOAT_EQ(s.alphaRef.value, 0.25f);
       EXPECT_EQ(s.alphaRef.property, -1);
     }},
    {"ColorMask RGB", [](const ParserState& s) { EXPECT_EQ(s.colorMask, 14); }},
    {"ColorMask 0", [](const ParserState& s) { EXPECT_EQ(s.colorMask, 0); }},
    {"ColorMask rgba0", [](const ParserState& s) { EXPECT_EQ(s.colorMask, 15); }},
    {"Blend SrcAlpha OneMinusSrcAlpha", [](const ParserState& s) {
       // The order is source and destination for colour, then for alpha. A single pair is copied
       // to alpha, giving 5, 10, 5, 10; a second pair after a comma sets alpha alone, as 1, 1, 0,
       // 1 in the next row.
       EXPECT_EQ(std::vector<int32_t>({s.srcBlend, s.dstBlend, s.srcBlendAlpha, s.dstBlendAlpha}),
                 std::vector<int32_t>({5, 10, 5, 10}));
     }},
    {"Blend One One, Zero One", [](const ParserState& s) {
       EXPECT_EQ(std::vector<int32_t>({s.srcBlend, s.dstBlend, s.srcBlendAlpha, s.dstBlendAlpha}),
                 std::vector<int32_t>({1, 1, 0, 1}));
     }},
    {"Blend DstColor Zero Blend Off", [](const ParserState& s) {
       // The later command wins: Blend Off replaces DstColor Zero with One Zero for both colour
       // and alpha.
       EXPECT_EQ(std::vector<int32_t>({s.srcBlend, s.dstBlend, s.srcBlendAlpha, s.dstBlendAlpha}),
                 std::vector<int32_t>({1, 0, 1, 0}));
     }},
    {"Color (1, 0.5, [_X])", [](const ParserState& s) {
       // Numbers and properties can be mixed within one colour. With three components given, the
       // fourth becomes the literal 1. The index of the colour as a whole stays -1, since that one
       // is set by the form in the next row, where a single property supplies the whole colour.
       EXPECT_FLOAT_EQ(s.constantColor.components[0].value, 1.0f);
       EXPECT_FLOAT_EQ(s.constantColor.components[1].value, 0.5f);
       EXPECT_EQ(s.constantColor.components[2].property, Prop("_X"));
       EXPECT_FLOAT_EQ(s.constantColor.components[3].value, 1.0f);
       EXPECT_EQ(s.constantColor.components[3].property, -1);
       EXPECT_EQ(s.constantColor.property, -1);
     }},
    {"Color [_Color]", [](const ParserState& s) { EXPECT_EQ(s.constantColor.property, Prop("_Color")); }},
    {"Fog { Mode Off }", [](const ParserState& s) { EXPECT_EQ(s.fogMode, 0); }},
    {"Fog { Mode Global }", [](const ParserState& s) { EXPECT_EQ(s.fogMode, -1); }},
    {"Offset -.5, 2", [](const ParserState& s) {
       EXPECT_FLOAT_EQ(s.offsetFactor, -0.5f);
       EXPECT_FLOAT_EQ(s.offsetUnits, 2.0f);
     }},
    // Numbers made into integers saturate.
    {"LOD 99999999999999", [](const ParserState& s) { EXPECT_EQ(s.lod, INT32_MAX); }},
    {"LOD -99999999999999", [](const ParserState& s) { EXPECT_EQ(s.lod, INT32_MIN); }},
    {"ColorMaterial Emission", [](const ParserState& s) { EXPECT_EQ(s.colorMaterial, 1); }},
    {"ColorMaterial /* ignored */ AmbientAndDiffuse", [](const ParserState& s) { EXPECT_EQ(s.colorMaterial, 2); }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.commands);
    Parsed parsed = Parse(InPass(c.commands));
    // ASSERT_NE leaves the test function, so a row that fails to parse ends the table; going on
    // would dereference a null shader. The first error is read for the output only if the list has
    // one.
    ASSERT_NE(parsed.shader, nullptr) << (parsed.errors.IsEmpty() ? "" : parsed.errors.begin()->message);
    EXPECT_TRUE(parsed.errors.IsEmpty());
    c.check(OnlyPass(parsed).state);
  }
}

// Each word packs four bytes. The top byte is the scale (1, Double 2, Quad 4), the next the first
// source: previous 0, texture 1, constant 2, primary 3, plus 4 for alpha and 8 for one minus. With
// two sources, the third byte is the operation (1 multiply, 6 dot3) and the last byte the second
// source. With three, the third byte adds the middle source to 0x80 for lerp, 0xA0 for +, 0xC0 for
// + - or 0xE0 for -. So texture * primary + previous is 01, 01, A3, 00.
TEST(ShaderParser, CombinersEncodeSourcesOperationsAndModifiers)
{
  struct Case
  {
    const char* stage;
    uint32_t color;
    uint32_t alpha;
  };
  // Without a comma the alpha word repeats the colour word. After a comma the sources are alpha
  // ones, so texture becomes 5 and the unused last byte 4, giving 0x01050004. The last row has no
  // combine command and gets texture for colour and alpha.
  const Case cases[] = {
    {"combine previous * texture, texture", 0x01000101u, 0x01050004u},
    {"combine texture * primary Double", 0x02010103u, 0x02010103u},
    {"combine Texture Alpha", 0x01050000u, 0x01050000u},
    {"combine one - texture lerp(constant) previous Quad", 0x04098200u, 0x04098200u},
    {"combine texture * primary + previous", 0x0101A300u, 0x0101A300u},
    {"combine texture * primary + - previous", 0x0101C300u, 0x0101C300u},
    {"combine texture * primary - constant", 0x0101E302u, 0x0101E302u},
    {"combine texture dot3 primary", 0x01010603u, 0x01010603u},
    {"", 0x01010000u, 0x01050004u},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.stage);
    Parsed parsed = Parse(InPass(std::string("SetTexture [_MainTex] { ") + c.stage + " }"));
    ASSERT_NE(parsed.shader, nullptr);
    const ParserTextureStage& stage = OnlyPass(parsed).stages.at(0);
    EXPECT_EQ(stage.colorCombiner, c.color);
    EXPECT_EQ(stage.alphaCombiner, c.alpha);
  }
}

// Messages and outcome are checked separately. A #warning or #error with text, a rejected channel
// binding and a repeated program are listed while the shader is still returned; the rows with a
// syntax error return none. Messages on one line are expected in byte order, so "Block comment"
// stands before "syntax error".
TEST(ShaderParser, MessagesCarryExactTextsAndLines)
{
  struct Case
  {
    const char* name;
    std::string text;
    bool parsed;
    Messages messages;
  };
  // Closes a shader whose opening brace is already in the row, so that a directive placed before
  // it is the only thing under test.
  const std::string tail = " SubShader { Pass { } } }";
  const Case cases[] = {
    {"empty text", "", false, kSyntaxErrorAtLine1},
    {"Culling is an identifier", InPass("Culling Off"), false, kSyntaxErrorAtLine1},
    {"two blanks split a combiner source", InPass("SetTexture [_A] { combine Texture  Alpha }"), false,
     kSyntaxErrorAtLine1},
    {"bytes above 127", "Shader \"\xA0\" { \xFF }", false, kSyntaxErrorAtLine1},
    {"1e5 is a number and an identifier", InPass("Offset 1e5, 1"), false, kSyntaxErrorAtLine1},
    {"Fog Off", InPass("Fog Off"), false, kSyntaxErrorAtLine1},
    {"empty sub-shader", "Shader \"s\" { SubShader { } }", false, kSyntaxErrorAtLine1},
    {"state after the last pass", "Shader \"s\" { SubShader { Pass { } Cull Off } }", false, kSyntaxErrorAtLine1},
    {"texture property without options", "Shader \"s\" { Properties { _T (\"t\", 2D) = \"white\" _C (\"c\", Color) = (1,1,1,1) } }",
     false, kSyntaxErrorAtLine1},
    {"texture property with options", "Shader \"s\" { Properties { _T (\"t\", 2D) = \"white\" {} _C (\"c\", Color) = (1,1,1,1) } }",
     true, {}},
    {"Bind after SetTexture in a sub-program",
     InPass("Program \"vp\" { SubProgram { SetTexture [_A] 2D Bind \"vertex\" Vertex } }"), false, kSyntaxErrorAtLine1},
    {"error on line 7 stops the parse", "Shader \"s\" {\n\n\n\n\n\n Culling } ( ( (\n#error never read\n", false,
     {{7, "Parse error: syntax error"}}},
    {"#LINE names the next line", "Shader \"s\" {\n#LINE 40\n Culling }", false, {{40, "Parse error: syntax error"}}},
    {"#LINE with 255 digits saturates", "Shader \"s\" {\n#LINE " + std::string(255, '9') + "\n Culling }", false,
     {{INT32_MAX, "Parse error: syntax error"}}},
    {"lines after the largest stay there", "Shader \"s\" {\n#LINE 99999999999\n\n\n Culling }", false,
     {{INT32_MAX, "Parse error: syntax error"}}},
    {"#LINE running into the end", "Shader \"s\" {\n#LINE 12 ", false, {{12, "Parse error: syntax error"}}},
    {"#LINE with no digits", "Shader \"s\" {\n#line\n Culling }", false, {{0, "Parse error: syntax error"}}},
    {"nested comments count their lines", "Shader \"s\" { /* a /* b\n */ c\r\n */ Culling }", false,
     {{3, "Parse error: syntax error"}}},
    {"string line feeds count", "Shader \"s\n\n\" { Culling }", false, {{3, "Parse error: syntax error"}}},
    {"unclosed comment", "Shader \"s\" { /* /* */ \n", false,
     {{2, "Parse error: Block comment not closed (EOF in comment)"}, {2, "Parse error: syntax error"}}},
    // The character after the slash of a closing mark is taken uncounted.
    {"line end after an inner closing mark", "Shader \"s\" { /* /* */\n", false,
     {{1, "Parse error: Block comment not closed (EOF in comment)"}, {1, "Parse error: syntax error"}}},
    {"#warning on line 3", "Shader \"s\" {\n\n#warning careful here\n" + tail, true, {{3, "warning: careful here"}}},
    {"#error", "Shader \"s\" {\n#error broken\n" + tail, true, {{2, "broken"}}},
    {"a duplicate warning is listed once", "Shader \"s\" {\n#warning twice\r#warning twice\n" + tail, true,
     {{2, "warning: twice"}}},
    {"#warning without text", "Shader \"s\" {\n#warning\n" + tail, false,
     {{2, "Parse error: #warning not terminated"}, {2, "Parse error: syntax error"}}},
    {"#error running into the end", "Shader \"s\" { #error end", false,
     {{1, "Parse error: #error not terminated"}, {1, "Parse error: syntax error"}}},
    {"invalid channel binding", InPass("BindChannels { Bind \"vertex\", Normal Bind \"normal\", Normal }"), true,
     {{0, "Invalid channel binding (0 to 3)"}}},
    {"unknown channel with a generic target", InPass("BindChannels { Bind \"bogus\", ATTR3 }"), true, {}},
    {"unknown channel", InPass("BindChannels { Bind \"bogus\", TexCoord }"), true,
     {{0, "Invalid channel binding (-1 to 4)"}}},
    {"empty binding list", InPass("BindChannels { }"), false, kSyntaxErrorAtLine1},
    {"program of another type", "Shader \"s\" { SubShader { Pass {\n Program \"gp\" { } } } }", true,
     {{2, "Shader program had errors"}}},
    {"second program of one type", InPass("Program \"vp\" { } Program \"vp\" { }"), true,
     {{1, "Shader program of type 'vp' already exists"}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Parsed parsed = Parse(c.text);
    // Both checks are EXPECT, so a failing row does not hide the rows after it.
    EXPECT_EQ(parsed.shader != nullptr, c.parsed);
    EXPECT_EQ(parsed.Entries(), c.messages);
  }
}

// Binding vertex (channel 0) to Normal (target 3) is rejected and must leave no trace. The other
// two pairs remain: channel 1 on target 3 and channel 4 on target 12. The masks mirror them, 8 +
// 4096 = 4104 for targets and 2 + 16 = 18 for channels, so bit 0 of the channel mask is clear.
TEST(ShaderParser, ChannelBindingsKeepTheAcceptedPairs)
{
  Parsed parsed = Parse(InPass("BindChannels { Bind \"vertex\", Normal Bind \"Normal\", normal Bind \"texcoord1\", TexCoord7 }"));
  ASSERT_NE(parsed.shader, nullptr);
  const ChannelBindings& channels = OnlyPass(parsed).state.channels;
  EXPECT_EQ(channels.channelOfTarget[3], 1);
  EXPECT_EQ(channels.channelOfTarget[12], 4);
  // A target without a binding holds -1, because 0 is a valid channel.
  EXPECT_EQ(channels.channelOfTarget[1], -1);
  EXPECT_EQ(channels.targetMask, (1u << 3) | (1u << 12));
  EXPECT_EQ(channels.channelMask, (1u << 1) | (1u << 4));
}

TEST(ShaderParser, ProgramsPassesAndPropertiesOfTheProgramsFixture)
{
  Parsed parsed = Parse(ShaderTextFixtures::kPrograms, kShaderRendererD3D9);
  ASSERT_NE(parsed.shader, nullptr);
  EXPECT_TRUE(parsed.errors.IsEmpty());
  const ParserShader& shader = *parsed.shader;
  EXPECT_TRUE(shader.noFallback);
  EXPECT_EQ(shader.dependencies, (std::vector<std::pair<std::string, std::string>>{{"Base", "Other"}}));
  ASSERT_EQ(shader.properties.size(), 2u);
  EXPECT_EQ(shader.properties[0].dimension, 4);
  EXPECT_EQ(shader.properties[0].texGen, 4);
  EXPECT_EQ(shader.properties[0].matrixName, "_M");
  EXPECT_EQ(shader.properties[1].kind, kParserPropVector);
  EXPECT_FLOAT_EQ(shader.properties[1].values[3], 1.0f);

  const ParserSubShader& sub = *shader.subShaders.at(0);
  EXPECT_EQ(sub.tags.at(GetTagID("LIGHTMODE")), GetTagID("ForwardBase"));
  ASSERT_EQ(sub.passes.size(), 4u);
  const ParserPass& first = *sub.passes[0];
  EXPECT_EQ(first.state.channels.channelOfTarget[1], 0);
  EXPECT_EQ(first.state.channels.channelOfTarget[8], 3);
  EXPECT_EQ(first.state.channels.channelOfTarget[27], 5);
  ASSERT_NE(first.vertexProgram, nullptr);
  ASSERT_EQ(first.vertexProgram->size(), 1u);  // the d3d11 sub-program is dropped under Direct3D 9
  const ParserSubProgram& vp = first.vertexProgram->at(0);
  EXPECT_EQ(vp.text, "!!ARBvp1.0");
  // Keywords are bits of one mask, so their order in the text does not affect this comparison.
  EXPECT_EQ(vp.keywords, ShaderKeywordBit(ShaderKeywordFromName("SPOT")) | ShaderKeywordBit(ShaderKeywordFromName("POINT")));
  EXPECT_EQ(vp.channels.channelOfTarget[1], 0);
  ASSERT_EQ(vp.vectorParams.size(), 1u);
  EXPECT_EQ(vp.vectorParams[0].index, 3);
  EXPECT_EQ(vp.vectorParams[0].componentCount, 4);
  ASSERT_EQ(vp.matrixParams.size(), 1u);
  EXPECT_EQ(vp.matrixParams[0].rows, 3);
  ASSERT_EQ(vp.textureParams.size(), 1u);
  EXPECT_EQ(vp.textureParams[0].dimension, 4);
  ASSERT_NE(first.fragmentProgram, nullptr);
  EXPECT_EQ(first.fragmentProgram->at(0).text, "!!ARBfp1.0");

  EXPECT_EQ(sub.passes[1]->kind, kParserPassGrab);
  EXPECT_EQ(sub.passes[1]->grabName, "GRAB");
  EXPECT_EQ(sub.passes[1]->grabTarget, "_Grab");
  EXPECT_EQ(sub.passes[2]->kind, kParserPassUse);
  EXPECT_EQ(sub.passes[2]->useName, "Other/PASS");
  const ParserState& last = sub.passes[3]->state;
  EXPECT_EQ(last.fogMode, 1);
  EXPECT_FLOAT_EQ(last.fogEnd.value, 10.0f);
  // The fog end is a literal here, so it carries a value and no property index.
  EXPECT_EQ(last.fogEnd.property, -1);
  EXPECT_EQ(last.colorMaterial, 2);
  EXPECT_EQ(last.blendOp, 2);
  EXPECT_EQ(last.blendOpAlpha, 4);
  EXPECT_FLOAT_EQ(last.offsetUnits, -0.5f);

  // Under Direct3D 11 the other sub-program is kept, with its constant buffer.
  Parsed d3d11 = Parse(ShaderTextFixtures::kPrograms, kShaderRendererD3D11);
  // Sub-programs are chosen during the parse and dropped ones are not in the tree, so another
  // renderer needs a second parse of the same text.
  ASSERT_NE(d3d11.shader, nullptr);
  const ParserSubProgram& dx = d3d11.shader->subShaders[0]->passes[0]->vertexProgram->at(0);
  EXPECT_EQ(dx.text, "vs_dx11");
  ASSERT_EQ(dx.constantBuffers.size(), 1u);
  EXPECT_EQ(dx.constantBuffers[0].size, 64);
  EXPECT_EQ(dx.constantBuffers[0].vectorParams.size(), 1u);
  // The vector parameter belongs to the constant buffer checked above and must not be listed a
  // second time on the sub-program itself.
  EXPECT_TRUE(dx.vectorParams.empty());
  EXPECT_EQ(dx.bufferBindings, (std::vector<std::pair<std::string, int32_t>>{{"cb", 0}}));
}

TEST(ShaderParser, SubProgramsAreKeptByTheRendererWord)
{
  struct Case
  {
    const char* words;
    int32_t renderer;
    bool kept;
  };
  const Case cases[] = {
    {"d3d9 ", kShaderRendererOpenGL, false},
    {"d3d9 ", kShaderRendererD3D9, true},
    {"d3d9 opengl ", kShaderRendererOpenGL, true},
    {"gles ", kShaderRendererGLESDesktop, false},
    {"glesdesktop ", kShaderRendererGLES20, false},
    {"gles ", kShaderRendererGLES20, true},
    {"glesdesktop ", kShaderRendererGLESDesktop, true},
    {"OPENGL", kShaderRendererOpenGL, false},
    {"anything", kShaderRendererNull, true},
    {"anything", kShaderRendererGLES11, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.words) + " under " + std::to_string(c.renderer));
    Parsed parsed = Parse(InPass(std::string("Program \"fp\" { SubProgram \"") + c.words +
                                 "\" { \"text\" Matrix 99999999999 [_M] 9 Matrix 1 [_N] 0 } }"),
                          c.renderer);
    ASSERT_NE(parsed.shader, nullptr);
    // The program exists even when its sole sub-program was dropped; it is then an empty list, not
    // a null pointer.
    const ParserProgram& program = *OnlyPass(parsed).fragmentProgram;
    ASSERT_EQ(program.size(), c.kept ? 1u : 0u);
    if (c.kept)
    {
      // Indices saturate and row counts are clamped to 1-4.
      EXPECT_EQ(program[0].matrixParams.at(0).index, INT32_MAX);
      // The text asks for 9 and 0 rows, which become 4 and 1; the first index, 99999999999, lies
      // above INT32_MAX.
      EXPECT_EQ(program[0].matrixParams.at(0).rows, 4);
      EXPECT_EQ(program[0].matrixParams.at(1).rows, 1);
    }
  }
}

TEST(ShaderParser, TagsCompareWithoutCaseAndKeepTheirFirstSpelling)
{
  // The two texts differ in case and in quoting, for the key as well as the value, and still have
  // to yield equal maps.
  Parsed upper = Parse("Shader \"s\" { SubShader { Tags { \"LIGHTMODE\" = \"ForwardBase\" } Pass { } } }");
  Parsed lower = Parse("Shader \"s\" { SubShader { Tags { lightmode = forwardbase } Pass { } } }");
  ASSERT_NE(upper.shader, nullptr);
  ASSERT_NE(lower.shader, nullptr);
  EXPECT_EQ(upper.shader->subShaders[0]->tags, lower.shader->subShaders[0]->tags);
  // The first registration fixes the spelling for the whole process. This name must therefore not
  // be used in another spelling by a test that runs earlier, or GetTagName would return that one.
  int32_t first = GetTagID("Some_Unusual_Tag");
  EXPECT_EQ(GetTagID("SOME_UNUSUAL_TAG"), first);
  EXPECT_STREQ(GetTagName(first), "Some_Unusual_Tag");
  EXPECT_STREQ(GetTagName(-1), "<unknown tag>");
  // Ids outside the table give a placeholder, not a null pointer. The offset has to stay larger
  // than the number of tags the whole test run registers.
  EXPECT_STREQ(GetTagName(first + 100000), "<unknown tag>");

  // A repeated key in one block takes the last value; an enclosing block's tag wins.
  Parsed nested = Parse("Shader \"s\" { Category { Tags { \"Queue\" = \"Geometry\" } SubShader { "
                        "Tags { \"Queue\" = \"Overlay\" \"RenderType\" = \"A\" \"RenderType\" = \"B\" } Pass { } } } }");
  ASSERT_NE(nested.shader, nullptr);
  EXPECT_EQ(nested.shader->subShaders[0]->tags,
            (TagMap{{GetTagID("Queue"), GetTagID("Geometry")}, {GetTagID("RenderType"), GetTagID("B")}}));
}

// GetTagName hands out a pointer that callers may keep. Adding 2000 tags makes the table grow;
// comparing addresses shows that the name did not move, and reading through the old pointer shows
// that its text is intact.
TEST(ShaderParser, TagNamesStayWhereTheyAreAsTagsAreAdded)
{
  const int32_t id = GetTagID("Pinned_Tag_Name");
  const char* name = GetTagName(id);
  for (int32_t i = 0; i < 2000; ++i)
    GetTagID("Later_Tag_" + std::to_string(i));
  EXPECT_EQ(name, GetTagName(id));
  EXPECT_STREQ("Pinned_Tag_Name", name);
}

// Parses on several threads at once: each gets its own errors and the tag
// ids they share agree (a shared error sink or tag table would mix them up).
TEST(ShaderParser, ParsesOnSeveralThreadsKeepTheirOwnErrorsAndShareTagIds)
{
  constexpr int32_t kThreads = 4;
  constexpr int32_t kRounds = 40;
  // Sized before the threads start, so the outer vectors do not reallocate while in use. Each
  // thread writes to its own element, which makes a lock unnecessary; the main thread reads them
  // after the joins.
  std::vector<std::vector<int32_t>> ids(kThreads);
  std::vector<int32_t> wrongErrors(kThreads, 0);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t)
  {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([t, &ids, &wrongErrors] {
      for (int32_t round = 0; round < kRounds; ++round)
      {
        // The threads use the same tag names in the same order, so they compete to register each
        // one, and their id lists must come out identical.
        const std::string tag = "ThreadTag_" + std::to_string(round);
        ids[size_t(t)].push_back(GetTagID(tag));
        // Odd threads parse broken texts, even ones good texts.
        const bool broken = (t & 1) != 0;
        Parsed parsed = Parse(broken ? "Shader \"b\" { SubShader { Pass { Cull Off" : InPass("Cull Front"));
        // Counts a mismatch in either direction: a broken text without messages, or a good text
        // that picked up messages from another thread.
        if ((parsed.errors.GetCount() != 0) != broken)
          ++wrongErrors[size_t(t)];
        if (std::string(GetTagName(ids[size_t(t)].back())) != tag)
          ++wrongErrors[size_t(t)];
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (int32_t t = 0; t < kThreads; ++t)
  {
    EXPECT_EQ(0, wrongErrors[size_t(t)]) << t;
    EXPECT_EQ(ids[0], ids[size_t(t)]) << t;
  }
}

// The broken text ends inside open blocks, so the parser stops with a half-built tree. The next
// parse must start from the defaults, with cull mode 2 and not the 0 of Cull Off. The shader name
// is recorded even when the parse fails, and an empty text resets it instead of leaving "s"
// behind.
TEST(ShaderParser, AGoodParseFollowsAFailedOne)
{
  EXPECT_EQ(Parse("Shader \"broken\" { Category { SubShader { Pass { Cull Off").shader, nullptr);
  EXPECT_EQ(GetCurrentShaderName(), "broken");
  Parsed good = Parse(InPass(""));
  ASSERT_NE(good.shader, nullptr);
  EXPECT_EQ(OnlyPass(good).state.cullMode, 2);
  EXPECT_EQ(GetCurrentShaderName(), "s");
  EXPECT_EQ(Parse("").shader, nullptr);
  EXPECT_EQ(GetCurrentShaderName(), "");
}

// An open Category occupies the parser stack until its closing brace. With 4000 of them the limit
// is reached before the end of the text, so exhaustion is the sole message and no syntax error is
// added.
TEST(ShaderParser, DeepNestingExhaustsTheParserStack)
{
  std::string text = "Shader \"deep\" {";
  for (int i = 0; i < 4000; ++i)
    text += " Category {";
  Parsed parsed = Parse(text);
  EXPECT_EQ(parsed.shader, nullptr);
  EXPECT_EQ(parsed.Entries(), (Messages{{1, "Parse error: memory exhausted"}}));
  // Nesting that fits grows the stack past its first 200 entries.
  std::string fits = "Shader \"s\" {";
  // 300 open blocks need more than 200 entries, so this parse succeeds only if the stack contents
  // survive the move to a larger one. An empty Category is valid, unlike an empty SubShader.
  for (int i = 0; i < 300; ++i)
    fits += " Category {";
  fits += std::string(300, '}') + " }";
  EXPECT_NE(Parse(fits).shader, nullptr);
}

namespace
{
// Number of allocations that still succeed. It is a plain global without locking, so the hook must
// not be installed while other threads parse.
int gAllocationsLeft = 0;
void* FailingAllocation(size_t size)
{
  // The count drops on every call, also after it has reached zero, so once one allocation fails
  // the later ones fail too. With 2 left, two calls succeed and the third returns null.
  return gAllocationsLeft-- > 0 ? std::malloc(size) : nullptr;
}
}

TEST(ShaderParser, AScannerThatCannotAllocateFailsTheParse)
{
  // The index is the number of allocations that succeed first, so the rows follow the order in
  // which the scanner allocates: with none allowed its set-up fails, with three the buffer stack
  // does.
  const Messages expected[] = {
    {{1, "Parse error: out of dynamic memory in yylex_init_extra()"}},
    {{1, "Parse error: out of dynamic memory in yy_scan_bytes()"}},
    {{1, "Parse error: out of dynamic memory in yy_scan_buffer()"}},
    {{1, "Parse error: out of dynamic memory in yyensure_buffer_stack()"}},
  };
  for (int allowed = 0; allowed < 4; ++allowed)
  {
    SCOPED_TRACE(allowed);
    // Set anew for each round, as the previous round left the counter at or below zero.
    gAllocationsLeft = allowed;
    SetShaderScannerAllocHook(&FailingAllocation);
    Parsed parsed = Parse(ShaderTextFixtures::kTwoPass);
    // Removed before the checks and the final parse; with the hook still in place and the counter
    // used up, that parse would fail as well.
    SetShaderScannerAllocHook(nullptr);
    EXPECT_EQ(parsed.shader, nullptr);
    EXPECT_EQ(parsed.Entries(), expected[allowed]);
  }
  // The failed attempts must leave nothing behind that stops a normal parse of the same text.
  EXPECT_NE(Parse(ShaderTextFixtures::kTwoPass).shader, nullptr);
}
