// Direct3D 9 texture combiners: the ps_1_1 texts as goldens (each one
// assembling on the stand-in), the shader cache, and the texture-stage
// states of an adapter without pixel shaders, cell by cell of the operation
// table.

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/GfxDevice/d3d/CombinerD3D.h"
#include "Tests/Support/D3D9DeviceFixture.h"

namespace
{
// Operand sources and operations mix in one word: plain constants.
constexpr uint32_t kPrev = 0;
constexpr uint32_t kTex = 1;
constexpr uint32_t kConst = 2;
constexpr uint32_t kPrimary = 3;
// Sources fill bits 0-1, so the modifiers start above them: alpha-of is bit 2 and one-minus is bit
// 3. They combine with a source by OR, as in kConst | kOneMinus = 2 | 8 = 10.
constexpr uint32_t kOneMinus = 2 << 2;
constexpr uint32_t kAlphaOf = 1 << 2;
constexpr uint32_t kReplace = 0;
constexpr uint32_t kModulate = 1;
constexpr uint32_t kAdd = 2;
constexpr uint32_t kAddSigned = 3;
constexpr uint32_t kSubtract = 4;
constexpr uint32_t kLerpByPrevious = 5;
constexpr uint32_t kDot3 = 6;
constexpr uint32_t kDot3RGBA = 7;
constexpr uint32_t kLerp = 0x80;          // C in bits 0-1 (and bit 3 one minus)
// The three-operand operations keep their low bits free for the third operand, so kMultiplyAdd |
// kPrimary is 0xA3.
constexpr uint32_t kMultiplyAdd = 0xA0;
constexpr uint32_t kSignedMultiplyAdd = 0xC0;

// Packs one channel's operation: B in the lowest byte, then the operation, A and the scale.
// Word(kTex, kModulate, kPrimary) is 3 | 1 << 8 | 1 << 16 | 1 << 24 = 0x01010103. Leaving out B
// gives source 0, which is kPrev, so an operation that ignores B can omit it.
uint32_t Word(uint32_t a, uint32_t op, uint32_t b = 0, uint32_t scale = 1)
{
  return b | op << 8 | a << 16 | scale << 24;
}

// Only the two words are set here; a test that needs usesConstantColor has to set it on the
// result.
GlazeKit::TextureStage Stage(uint32_t color, uint32_t alpha)
{
  GlazeKit::TextureStage stage;
  stage.colorCombiner = color;
  stage.alphaCombiner = alpha;
  return stage;
}

// Assembles the text with validation skipped, so this tests whether the assembler accepts it and
// not whether a device would. Message is written only if the assembler returns an error buffer.
bool AssemblesUnvalidated(const std::string& text, std::string& message)
{
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  const HRESULT hr =
    D3DXAssembleShader(text.data(), UINT(text.size()), nullptr, nullptr, D3DXSHADER_SKIPVALIDATION, &code, &errors);
  if (errors != nullptr)
  {
    // The text is copied into the string before Release, because the pointer belongs to the
    // buffer.
    message = static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  if (code != nullptr)
    code->Release();
  return hr == D3D_OK;
}

struct TextCase
{
  const char* what;
  std::vector<GlazeKit::TextureStage> stages;
  // Chooses where the primary colour is read: v0 when true, the constant register c4 when false.
  bool primaryFromVertex;
  // Adds a last instruction, add r0.rgb, r0, v1, after the stages.
  bool specular;
  const char* expected;
};
}

TEST(D3D9Combiners, PixelShaderTextsAssemble)
{
  const uint32_t texTimesPrimary = Word(kTex, kModulate, kPrimary);
  const uint32_t prevTimesTex = Word(kPrev, kModulate, kTex);
  // In the texts, stage i samples ti and reads its constant from ci, so a second stage uses c1.
  // The colour instruction comes first and the alpha one is paired with it by "+". One minus a
  // constant takes an extra step: mov_sat copies it to r1, and the operation then reads 1-r1. A
  // dot product reads its operands through _bx2, and the RGBA form writes the whole of r0, so that
  // stage has no alpha instruction and its alpha word is left at 0.
  const TextCase cases[] = {
    {"two modulating stages",
     {Stage(texTimesPrimary, texTimesPrimary), Stage(prevTimesTex, prevTimesTex)},
     true,
     false,
     "ps_1_1\ntex t0\ntex t1\n"
     "mul r0.rgb, t0, v0\n+mul r0.a, t0, v0\n"
     "mul r0.rgb, r0, t1\n+mul r0.a, r0, t1\n"},
    {"one minus the constant goes through r1",
     {Stage(Word(kTex, kModulate, kConst | kOneMinus), Word(kTex, kReplace))},
     false,
     false,
     "ps_1_1\ntex t0\nmov_sat r1.rgb, c0\nmul r0.rgb, t0, 1-r1\n+mov r0.a, t0\n"},
    {"alpha-only copy stands alone",
     {Stage(Word(kTex, kReplace), Word(kTex, kModulate, kConst | kOneMinus))},
     false,
     false,
     "ps_1_1\ntex t0\nmov_sat r1.a, c0\nmov r0.rgb, t0\n+mul r0.a, t0, 1-r1\n"},
    {"a lerp by the previous result saturates it",
     {Stage(Word(kTex, kModulate, kPrimary, 2), texTimesPrimary), Stage(Word(kTex, kLerp | kPrev, kConst), Word(kPrev, kReplace))},
     true,
     false,
     "ps_1_1\ntex t0\ntex t1\n"
     "mul_x2_sat r0.rgb, t0, v0\n+mul r0.a, t0, v0\n"
     "lrp r0.rgb, r0.a, t1, c1\n+mov r0.a, r0\n"},
    {"both channels saturate one colour-and-alpha dot product once",
     {Stage(Word(kTex, kDot3RGBA, kPrimary), 0), Stage(Word(kTex, kLerp | kPrev, kPrev), Word(kTex, kAddSigned, kPrev))},
     true,
     false,
     "ps_1_1\ntex t0\ntex t1\n"
     "dp3_sat r0, t0_bx2, v0_bx2\n"
     "lrp r0.rgb, r0.a, t1, r0\n+add r0.a, t1, r0_bias\n"},
    {"three-operand forms, primary from the constant register",
     {Stage(Word(kTex, kMultiplyAdd | kPrimary, kConst), Word(kTex, kSignedMultiplyAdd | kTex, kPrimary)),
      Stage(Word(kTex | kAlphaOf, 0xE0 | kPrev, kPrev), Word(kPrev, kSubtract, kTex))},
     false,
     true,
     "ps_1_1\ntex t0\ntex t1\n"
     "mad r0.rgb, t0, c4.a, c0\n+mad r0.a, t0, t0, c4_bias\n"
     "mad r0.rgb, t1.a, r0.a, -r0\n+sub r0.a, r0, t1\n"
     "add r0.rgb, r0, v1\n"},
    {"two constants in a dot product",
     {Stage(Word(kConst, kDot3, kConst), Word(kConst, kReplace))},
     true,
     false,
     "ps_1_1\ntex t0\nmov_sat r1.rgb, c0\ndp3 r0.rgb, c0_bx2, r1_bx2\n+mov r0.a, c0\n"},
  };
  for (const TextCase& c : cases)
  {
    const std::string text = BuildCombinerPixelShaderText(int32_t(c.stages.size()), c.stages.data(),
                                                          c.primaryFromVertex, c.specular);
    // The text has to match to the character, including line breaks, and then also has to
    // assemble, so a wrong expectation copied from the output cannot pass if its syntax is broken.
    EXPECT_EQ(c.expected, text) << c.what;
    std::string message;
    EXPECT_TRUE(AssemblesUnvalidated(text, message)) << c.what << ": " << message << "\n" << text;
  }

  // Words without a pixel-shader form give no text.
  const GlazeKit::TextureStage lerpByPrevious = Stage(Word(kTex, kLerpByPrevious, kConst), Word(kTex, kReplace));
  // This operation does have a texture-stage form: the operation table in the last test expects
  // kD3DTopLerp for it. An empty string therefore says only that no pixel shader can be written.
  EXPECT_EQ("", BuildCombinerPixelShaderText(1, &lerpByPrevious, true, false));
  const GlazeKit::TextureStage badScale = Stage(Word(kTex, kReplace, 0, 3), Word(kTex, kReplace));
  EXPECT_EQ("", BuildCombinerPixelShaderText(1, &badScale, true, false));
}

TEST(D3D9Combiners, ShadersAreCachedAndLimitedToFourStages)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  GfxDeviceD3D9& device = fixture.Device();
  const uint32_t modulate = Word(kPrev, kModulate, kTex);
  // Five equal stages serve the whole test; each call takes as many from the front as its count
  // says.
  std::vector<GlazeKit::TextureStage> stages(5, Stage(modulate, modulate));

  TextureCombiners* first = device.CreateTextureCombiners(2, stages.data(), nullptr, true, false);
  TextureCombiners* second = device.CreateTextureCombiners(2, stages.data(), nullptr, true, false);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  // TextureCombiners is only a handle, so the test casts it to the Direct3D struct to read the
  // shader and the id.
  const auto* a = reinterpret_cast<const TextureCombinersD3D*>(first);
  const auto* b = reinterpret_cast<const TextureCombinersD3D*>(second);
  ASSERT_NE(nullptr, a->pixelShader);
  // Equal stages share one shader, but each object keeps its own id, so the two can still be told
  // apart.
  EXPECT_EQ(a->pixelShader, b->pixelShader);
  EXPECT_NE(a->uniqueId, b->uniqueId);

  TextureCombiners* five = device.CreateTextureCombiners(5, stages.data(), nullptr, true, false);
  ASSERT_NE(nullptr, five) << "the reference adapter has eight stages";
  // Five stages are more than a combiner shader covers, so the object is made without one and
  // works through texture-stage states.
  EXPECT_EQ(nullptr, reinterpret_cast<const TextureCombinersD3D*>(five)->pixelShader);

  // Binding: the shader once, each stage's constant in its register; the
  // stage-state object disables the stage after its last.
  GlazeKit::TexEnvData texEnvs[5] = {};
  const Vector4f colors[5] = {Vector4f(0.5f, 0.25f, 1, 1), Vector4f(1, 0, 0, 1), Vector4f(), Vector4f(), Vector4f()};
  // Reads the recorded calls and drops them, so that the counts below cover only the binds that
  // follow.
  fixture.Calls();
  device.SetTextureCombinersResolved(first, texEnvs, colors);
  device.SetTextureCombinersResolved(second, texEnvs, colors);
  // The second bind finds the same shader already set and must not set it again, which leaves one
  // call for two binds.
  EXPECT_EQ(1u, fixture.Calls({"SetPixelShader("}).size());
  // Register 0 holds the first stage's colour (0.5, 0.25, 1, 1), so element 1 is 0.25.
  EXPECT_EQ(0.25f, device.GetPixelConstants().GetValues(0)[1]);
  device.SetTextureCombinersResolved(five, texEnvs, colors);
  const std::vector<std::string> calls = fixture.Calls({"SetPixelShader(", "SetTextureStageState(5"});
  // Stages 0 to 4 are in use, so stage 5 is the one to switch off. States 1 and 4 are its colour
  // and alpha operations, and value 1 is disable. The shader left by the earlier binds must then
  // be unset, or it would override the stage states.
  EXPECT_EQ((std::vector<std::string>{"SetTextureStageState(5, 1, 1)", "SetTextureStageState(5, 4, 1)",
                                      "SetPixelShader(null)"}),
            calls);
  for (TextureCombiners* combiners : {first, second, five})
    device.DeleteTextureCombiners(combiners);
}

TEST(D3D9Combiners, StageStatesWithoutPixelShaders)
{
  D3D9DeviceFixture fixture("fixed-function");
  ASSERT_TRUE(fixture.Made());
  // The expectations below hold only on the stage-state path, so the test stops if the profile
  // turns out to have pixel shaders.
  ASSERT_FALSE(GetGraphicsCaps().d3d.hasPixelShadersAbove10);
  GfxDeviceD3D9& device = fixture.Device();

  // The colour operation of one stage (alpha: the texture alone); 0 for no object.
  auto colorOp = [&](uint32_t word) -> DWORD {
    const GlazeKit::TextureStage stage = Stage(word, Word(kTex, kReplace));
    TextureCombiners* made = device.CreateTextureCombiners(1, &stage, nullptr, true, false);
    if (made == nullptr)
      return 0;
    // Entry [0][0] is the colour operation of the first stage. It is read before the object is
    // deleted.
    const DWORD op = reinterpret_cast<const TextureCombinersD3D*>(made)->stageStates[0][0];
    device.DeleteTextureCombiners(made);
    return op;
  };
  struct Cell
  {
    uint32_t op;
    // The expected operation at scales 1, 2 and 4; 0 means that no object can be made for that
    // combination.
    DWORD scale1, scale2, scale4;
  };
  // Scales exist only where Direct3D has an operation for them. Replace has no doubled form, but A
  // + A is 2A, so scale 2 becomes an add and scale 4 is refused. Modulate has its own 2x and 4x
  // operations, and signed add only a 2x one. Signed multiply-add has no match at any scale.
  const Cell table[] = {
    {kReplace, kD3DTopSelectArg1, kD3DTopAdd, 0},  {kModulate, kD3DTopModulate, kD3DTopModulate2x, kD3DTopModulate4x},
    {kAdd, kD3DTopAdd, 0, 0},                       {kAddSigned, kD3DTopAddSigned, kD3DTopAddSigned2x, 0},
    {kSubtract, kD3DTopSubtract, 0, 0},             {kLerpByPrevious, kD3DTopLerp, 0, 0},
    {kDot3, kD3DTopDotProduct3, 0, 0},              {kDot3RGBA, kD3DTopDotProduct3, 0, 0},
    {kLerp | kConst, kD3DTopLerp, 0, 0},            {kMultiplyAdd | kConst, kD3DTopMultiplyAdd, 0, 0},
    {kSignedMultiplyAdd | kConst, 0, 0, 0},
  };
  for (const Cell& cell : table)
  {
    EXPECT_EQ(cell.scale1, colorOp(Word(kTex, cell.op, kPrimary, 1))) << "operation " << cell.op;
    EXPECT_EQ(cell.scale2, colorOp(Word(kTex, cell.op, kPrimary, 2))) << "operation " << cell.op;
    EXPECT_EQ(cell.scale4, colorOp(Word(kTex, cell.op, kPrimary, 4))) << "operation " << cell.op;
  }

  // Arguments: replace repeats A; modifiers and sources; three operands.
  const GlazeKit::TextureStage stages[2] = {
    Stage(Word(kTex | kOneMinus | kAlphaOf, kReplace, 0, 2), Word(kConst | kOneMinus, kModulate, kPrimary)),
    Stage(Word(kTex, kLerp | kPrev | 8, kConst), Word(kTex, kReplace))};
  // The first flag is false, so the primary colour comes from the texture factor instead of the
  // vertex; this is why kPrimary is expected as D3DTA_TFACTOR.
  TextureCombiners* made = device.CreateTextureCombiners(2, stages, nullptr, false, false);
  ASSERT_NE(nullptr, made);
  const auto& states = reinterpret_cast<const TextureCombinersD3D*>(made)->stageStates;
  const DWORD complementAlpha = D3DTA_TEXTURE | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE;
  // A row holds the colour operation with its three arguments, then the same four for alpha. The
  // first stage's colour is a replace at scale 2, so it appears as an add with the same argument
  // twice. The unused third argument is D3DTA_CURRENT.
  EXPECT_EQ((std::vector<DWORD>{kD3DTopAdd, complementAlpha, complementAlpha, D3DTA_CURRENT, kD3DTopModulate,
                                D3DTA_TFACTOR | D3DTA_COMPLEMENT, D3DTA_TFACTOR, D3DTA_CURRENT}),
            std::vector<DWORD>(states[0], states[0] + 8));
  // The third operand, kPrev with bit 3, becomes the complement of the current value. A lerp takes
  // its factor from alpha, hence the alpha replicate that the word itself does not ask for.
  EXPECT_EQ((std::vector<DWORD>{kD3DTopLerp, D3DTA_TEXTURE, D3DTA_TFACTOR,
                                D3DTA_CURRENT | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE}),
            std::vector<DWORD>(states[1], states[1] + 4));
  // The row after the last stage is set to disable, which ends the cascade there.
  EXPECT_EQ(DWORD(kD3DTopDisable), states[2][0]);
  device.DeleteTextureCombiners(made);

  // The stage that uses its constant colour sets the texture factor.
  GlazeKit::TextureStage constant = Stage(Word(kTex, kModulate, kConst), Word(kTex, kReplace));
  constant.usesConstantColor = true;
  TextureCombiners* withConstant = device.CreateTextureCombiners(1, &constant, nullptr, true, false);
  ASSERT_NE(nullptr, withConstant);
  GlazeKit::TexEnvData texEnv = {};
  const Vector4f red(1, 0, 0, 1);
  fixture.Calls();
  device.SetTextureCombinersResolved(withConstant, &texEnv, &red);
  // State 60 is the texture factor, packed as ARGB with 8 bits per channel: (1, 0, 0, 1) is
  // 0xFFFF0000, or 4294901760.
  EXPECT_EQ(std::vector<std::string>{"SetRenderState(60, 4294901760)"}, fixture.Calls({"SetRenderState(60"}));
  device.DeleteTextureCombiners(withConstant);

  // More stages than the adapter has give nothing.
  std::vector<GlazeKit::TextureStage> five(5, Stage(Word(kTex, kReplace), Word(kTex, kReplace)));
  EXPECT_EQ(nullptr, device.CreateTextureCombiners(5, five.data(), nullptr, true, false));
}
