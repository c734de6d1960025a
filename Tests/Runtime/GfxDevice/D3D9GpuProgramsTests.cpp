// Direct3D 9 GPU programs: the fog patchers on hand-written model 3.0
// programs (goldens, each assembling on the stand-in and disassembling to the
// lines it was written with), then on the reference device the programs made
// from text, the fog variant bound per fog mode, the fall-back to the
// unpatched shader (made once, reported once), the fog registers and the
// refusals of text that does not assemble or does not suit the adapter.

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "External/glazekit/Library/ShaderErrors.h"
#include "External/glazekit/Library/ShaderParser.h"
#include "External/glazekit/Library/SubProgram.h"
#include "Platform/Direct3D9/D3DXShader.h"
#include "Runtime/GfxDevice/d3d/D3D9FogPatch.h"
#include "Runtime/GfxDevice/d3d/GpuProgramsD3D9.h"
#include "Tests/Support/D3D9DeviceFixture.h"

namespace
{
const char kPixel20[] = "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n";
const char kPixel30[] = "ps_3_0\n"
                        "def c12, 1, 0, 0, 1\n"
                        "dcl_texcoord0 v0.xy\n"
                        "dcl_2d s0\n"
                        "texld r0, v0, s0\n"
                        "mul r0, r0, c7\n"
                        "add r0, r0, c12\n"
                        "mov oC0, r0\n";
const char kPixel30UsingV9[] = "ps_3_0\ndcl_texcoord0 v9.xy\nmov oC0, v9.xyxy\n";
const char kVertex30[] = "vs_3_0\ndcl_position v0\ndcl_position o0\nmov r0, v0\nmov o0, r0\n";

// The disassembly of text, or the assembler's message.
std::string AssembleAndDisassemble(const std::string& text)
{
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  // Validation is off, so success shows that the text assembles and not that some device would
  // accept it.
  if (D3DXAssembleShader(text.data(), UINT(text.size()), nullptr, nullptr, D3DXSHADER_SKIPVALIDATION, &code,
                         &errors) != D3D_OK)
  {
    std::string message = errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "no message";
    if (errors != nullptr)
      errors->Release();
    return "<refused> " + message;
  }
  LPD3DXBUFFER disassembly = nullptr;
  std::string out = "<no disassembly>";
  if (D3DXDisassembleShader(static_cast<const DWORD*>(code->GetBufferPointer()), FALSE, nullptr, &disassembly) ==
      D3D_OK)
  {
    out = static_cast<const char*>(disassembly->GetBufferPointer());
    disassembly->Release();
  }
  code->Release();
  return out;
}

// Whether text holds the lines in order; the disassembler spells a ".rgb"
// mask as ".xyz", so both spellings are accepted.
bool ContainsLines(const std::string& text, const std::vector<std::string>& lines)
{
  // Each search starts after the line found before, so the order counts but other lines may stand
  // between. A match must reach the line break but need not begin a line, which lets indented
  // disassembly through.
  size_t at = 0;
  for (std::string line : lines)
  {
    if (text.find(line + "\n", at) == std::string::npos)
      if (const size_t mask = line.find(".rgb"); mask != std::string::npos)
        line.replace(mask, 4, ".xyz");
    at = text.find(line + "\n", at);
    if (at == std::string::npos)
      return false;
    at += line.size();
  }
  return true;
}

// The error list is dropped on return, so a failed text shows only through IsSupported on the GPU
// program and through the log. Every caller makes the device fixture first.
std::unique_ptr<GlazeKit::SubProgram> MakeProgram(const char* text)
{
  auto sub = std::make_unique<GlazeKit::SubProgram>();
  GlazeKit::ShaderErrors errors;
  sub->Create(text, errors);
  return sub;
}

GfxFogParams Fog(int32_t mode, float start = 0.0f, float end = 100.0f, float density = 0.5f)
{
  GfxFogParams fog;
  fog.mode = mode;
  fog.color[0] = 0.25f;
  fog.color[1] = 0.5f;
  fog.color[2] = 0.75f;
  fog.color[3] = 1.0f;
  fog.start = start;
  fog.end = end;
  fog.density = density;
  return fog;
}

size_t Count(const std::string& text, const std::string& part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}
}

// The declaration goes right after the version line, which has to stay first. An output register
// cannot be read back, so the depth is copied from r0, the source of the move into o0.
TEST(D3D9FogPatch, VertexProgramWritesTheDepthToTheFogOutput)
{
  std::string text = kVertex30;
  ASSERT_TRUE(PatchVertexShaderFog(text));
  EXPECT_EQ("vs_3_0\n"
            "dcl_fog o9\n"
            "dcl_position v0\n"
            "dcl_position o0\n"
            "mov r0, v0\n"
            "mov o0, r0\n"
            "mov o9, r0.z\n",
            text);
  EXPECT_TRUE(ContainsLines(AssembleAndDisassemble(text), {"dcl_fog o9", "mov o0, r0", "mov o9, r0.z"}))
    << AssembleAndDisassemble(text);

  // A dp4 that writes o0.z gains a twin into o9, also on a last line
  // without a line break.
  text = "vs_3_0\ndcl_position v0\ndcl_position o0\ndp4 o0.z, v0, c2\r\ndp4 o0.w, v0, c3";
  // The inserted twin ends in a bare line feed, while the program's own line breaks, including the
  // missing one at the end, stay as they were. The o0.w row gets no twin.
  ASSERT_TRUE(PatchVertexShaderFog(text));
  EXPECT_EQ("vs_3_0\ndcl_fog o9\ndcl_position v0\ndcl_position o0\ndp4 o0.z, v0, c2\r\ndp4 o9, v0, c2\n"
            "dp4 o0.w, v0, c3",
            text);
  EXPECT_TRUE(ContainsLines(AssembleAndDisassemble(text), {"dp4 o0.z, v0, c2", "dp4 o9, v0, c2"}));
}

TEST(D3D9FogPatch, PixelProgramFogGoesPastEveryUsedConstant)
{
  GpuProgramParameters params;
  // The matrix covers c0 to c3 and the vector c7. The search goes past the highest register in use
  // and does not fill the gap at c4 to c6; the def of c12 in the text lies higher still, hence 13.
  params.AddMatrixParam(0, "_Placement", 4, 4);
  params.AddVectorParam(7, 4, "_Color");
  params.MakeReady();
  const int32_t reg = FindFreeConstantRegister(params, kPixel30);
  ASSERT_EQ(13, reg) << "past c0-c7 and the def of c12";

  std::string text = kPixel30;
  // The colour is caught in r30 before it reaches oC0, and r31.x holds the fog factor: 1 keeps the
  // program's colour, 0 gives the fog colour in c13. The blend writes rgb alone, so alpha stays
  // the program's. The exp instruction is a power of two, so c14.y must hold the density divided
  // by ln 2.
  ASSERT_TRUE(PatchPixelShaderFog(text, 2, reg, reg + 1));
  EXPECT_EQ("ps_3_0\n"
            "dcl_fog v9.x\n"
            "def c12, 1, 0, 0, 1\n"
            "dcl_texcoord0 v0.xy\n"
            "dcl_2d s0\n"
            "texld r0, v0, s0\n"
            "mul r0, r0, c7\n"
            "add r0, r0, c12\n"
            "mov r30, r0\n"
            "mul r31.x, c14.y, v9.x\n"
            "exp_sat r31.x, -r31.x\n"
            "lrp r30.rgb, r31.x, r30, c13\n"
            "mov oC0, r30\n",
            text);
  EXPECT_TRUE(ContainsLines(AssembleAndDisassemble(text),
                            {"mov r30, r0", "mul r31.x, c14.y, v9.x", "exp_sat r31.x, -r31.x",
                             "lrp r30.rgb, r31.x, r30, c13", "mov oC0, r30"}))
    << AssembleAndDisassemble(text);

  // The other modes' tails, each assembling.
  struct Mode
  {
    int32_t mode;
    std::vector<std::string> tail;
  };
  // Linear fog is a clamped scale and offset of the depth; mode 3 squares the product before the
  // exponent, so the fog thickens with the square of the depth.
  const Mode modes[] = {
    {1, {"mad_sat r31.x, c14.z, v9.x, c14.w", "lrp r30.rgb, r31.x, r30, c13", "mov oC0, r30"}},
    {3,
     {"mul r31.x, c14.x, v9.x", "mul r31.x, r31.x, r31.x", "exp_sat r31.x, -r31.x", "lrp r30.rgb, r31.x, r30, c13",
      "mov oC0, r30"}},
  };
  for (const Mode& mode : modes)
  {
    // Back to the unpatched text: the patcher edits in place, and the v9 it declared last time
    // would make it refuse.
    text = kPixel30;
    ASSERT_TRUE(PatchPixelShaderFog(text, mode.mode, 13, 14));
    EXPECT_TRUE(ContainsLines(text, mode.tail)) << text;
    EXPECT_TRUE(ContainsLines(AssembleAndDisassemble(text), mode.tail)) << AssembleAndDisassemble(text);
  }
}

TEST(D3D9FogPatch, TextsThatCannotBePatched)
{
  struct Case
  {
    const char* what;
    const char* text;
    bool vertex;
  };
  // The check is on the highest declared register, so v12 blocks the patch even though v9 itself
  // is free.
  const Case cases[] = {
    {"v9 already declared", "ps_3_0\ndcl_texcoord9 v9\nmov oC0, v9\n", false},
    {"a higher input declared", "ps_3_0\ndcl_color1 v12.x\nmov oC0, v12.x\n", false},
    {"o9 already declared", "vs_3_0\ndcl_texcoord o9\nmov o0, v0\n", true},
    {"no second line", "vs_3_0 mov o0, v0", true},
    {"nothing after the version line", "ps_3_0\r\n\r\n", false},
    {"too short for a version line", "vs_3_0", true},
    {"no write of o0", "vs_3_0\ndcl_position v0\nmov o1, v0\n", true},
  };
  for (const Case& c : cases)
  {
    std::string text = c.text;
    const bool patched = c.vertex ? PatchVertexShaderFog(text) : PatchPixelShaderFog(text, 1, 0, 1);
    EXPECT_FALSE(patched) << c.what;
  }

  // Other shader models are left as they are.
  std::string older = "ps_2_0\nmov oC0, c0\n";
  // True means the text can be used, not that it was changed.
  EXPECT_TRUE(PatchPixelShaderFog(older, 2, 0, 1));
  EXPECT_EQ("ps_2_0\nmov oC0, c0\n", older);
}

TEST(D3D9FogPatch, NumbersFromTheTextSaturate)
{
  GpuProgramParameters params;
  EXPECT_EQ(0, FindFreeConstantRegister(params, "ps_3_0\nmov oC0, v0\n"));
  // The number does not fit an int32_t. If it wrapped to a small one, the fog constants could land
  // on a register the program uses, so it has to stay large enough to be refused.
  const int32_t huge = FindFreeConstantRegister(params, "ps_3_0\ndef c99999999999999999999, 0, 0, 0, 0\n");
  EXPECT_GT(huge, 255) << "a register past the file, not an overflowed small number";
  EXPECT_EQ(-1, FindMaxDeclaredRegister("ps_3_0\ndcl_2d s0\n", 'v'));
  EXPECT_EQ(3, FindMaxDeclaredRegister("ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord3\tv3.xy\ndcl_", 'v'));
}

TEST(D3D9GpuPrograms, DeviceMakesProgramsOfBothKinds)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  auto vertex = MakeProgram(kVertex30);
  auto pixel = MakeProgram(kPixel20);
  auto* vs = dynamic_cast<D3D9VertexShader*>(vertex->GetGpuProgram());
  auto* ps = dynamic_cast<D3D9PixelShader*>(pixel->GetGpuProgram());
  ASSERT_NE(nullptr, vs);
  ASSERT_NE(nullptr, ps);
  EXPECT_TRUE(vs->IsSupported());
  EXPECT_TRUE(ps->IsSupported());
  EXPECT_NE(nullptr, vs->GetShader(0));
  EXPECT_EQ(kVertex30, vs->GetSource()) << "a 3.0 program keeps its text for its fog variants";
  EXPECT_TRUE(ps->GetSource().empty());
}

TEST(D3D9GpuPrograms, ModelThreeVariantsAreMadeOncePerFogMode)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  GfxDeviceD3D9& device = fixture.Device();
  auto pixel = MakeProgram(kPixel30);
  auto vertex = MakeProgram(kVertex30);
  // Assembly text carries no parameter names, so the registers are listed by hand. This has to
  // come before the first bind with fog, which picks the fog registers past them.
  pixel->GetParams(0).AddMatrixParam(0, "_Placement", 4, 4);
  pixel->GetParams(0).AddVectorParam(7, 4, "_Color");
  auto* ps = static_cast<D3D9PixelShader*>(pixel->GetGpuProgram());
  auto* vs = static_cast<D3D9VertexShader*>(vertex->GetGpuProgram());

  // The fog mode is read when the programs are bound, so each change of fog below is followed by
  // another bind.
  device.EnableFog(Fog(kFogExp));
  fixture.Calls();
  uint8_t noValues[256] = {};  // zeros for the matrix and the vector
  device.SetGpuProgramsResolved(vertex.get(), pixel.get(), noValues, noValues);
  EXPECT_EQ(13, ps->GetFogRegister(kFogExp));
  EXPECT_NE(ps->GetShader(0), device.GetState().pixelShader);
  EXPECT_EQ(ps->GetShader(kFogExp), device.GetState().pixelShader);
  EXPECT_EQ(vs->GetShader(kFogExp), device.GetState().vertexShader);
  EXPECT_NE(vs->GetShader(0), vs->GetShader(kFogExp));
  // Fog colour in c13, parameters in c14.
  const float* color = device.GetPixelConstants().GetValues(13);
  EXPECT_EQ(0.25f, color[0]);
  EXPECT_EQ(1.0f, color[3]);
  // 1.442695 is 1 / ln 2: with density 0.5 the register holds 0.7213475, and at depth 2 the shader
  // computes 2 to the power -1.442695, which is e to the power -1, about 0.37.
  EXPECT_EQ(0.5f * 1.442695f, device.GetPixelConstants().GetValues(14)[1]);

  // Binding again makes nothing new; another mode makes its own variant.
  IDirect3DPixelShader9* exp = ps->GetShader(kFogExp);
  device.SetGpuProgramsResolved(vertex.get(), pixel.get(), noValues, noValues);
  EXPECT_EQ(exp, ps->GetShader(kFogExp));
  device.EnableFog(Fog(kFogLinear, 10.0f, 10.0f));
  device.SetGpuProgramsResolved(vertex.get(), pixel.get(), noValues, noValues);
  EXPECT_NE(exp, device.GetState().pixelShader);
  const float* params = device.GetPixelConstants().GetValues(14);
  // Start equals end, so 1 / (end - start) would divide by zero. With scale and offset both 0 the
  // factor is 0 at each depth, which is full fog.
  EXPECT_EQ(0.0f, params[2]) << "linear fog over an empty range";
  EXPECT_EQ(0.0f, params[3]);
  device.EnableFog(Fog(kFogLinear, 10.0f, 20.0f));
  device.SetGpuProgramsResolved(vertex.get(), pixel.get(), noValues, noValues);
  // params still points at the device's stored constants, so it shows the new values without
  // another call. Scale -1 / (20 - 10) = -0.1 and offset 20 / 10 = 2 give factor 1 at depth 10,
  // 0.5 at 15 and 0 at 20.
  EXPECT_EQ(-0.1f, params[2]);
  EXPECT_EQ(0.1f * 20.0f, params[3]);
}

// A model 2.0 program keeps no text and never gets a variant; a 3.0 one that
// cannot be patched (v9 in use, no room for the fog registers) falls back to
// its own shader once, says so once, and later binds make no new attempt.
TEST(D3D9GpuPrograms, ProgramsWithoutAVariantBindTheirOwnShader)
{
  struct Case
  {
    const char* text;
    int32_t fogMode;
    const char* message;  // logged exactly once, or null for silence
    int32_t paramRegister;  // a vector parameter's register, -1 none
  };
  // The vector at c254 leaves c255 as the next free register, and the fog needs two in a row.
  const Case cases[] = {
    {kPixel20, kFogExp, nullptr, -1},
    {kPixel30UsingV9, kFogExp2, "D3D pixel shader cannot be patched for fog mode 3", -1},
    {kPixel30, kFogLinear, "D3D pixel shader cannot be patched for fog mode 1", 254},
  };
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  GfxDeviceD3D9& device = fixture.Device();
  for (const Case& c : cases)
  {
    auto pixel = MakeProgram(c.text);
    if (c.paramRegister >= 0)
      pixel->GetParams(0).AddVectorParam(c.paramRegister, 4, "_Far");
    auto* ps = static_cast<D3D9PixelShader*>(pixel->GetGpuProgram());
    ASSERT_TRUE(ps->IsSupported()) << c.text;
    device.EnableFog(Fog(c.fogMode));
    // Capture starts after the program is made and spans the three binds, so a count of 1 shows
    // that the later binds stayed silent.
    testing::internal::CaptureStdout();
    for (int32_t bind = 0; bind < 3; ++bind)
    {
      device.SetGpuProgramsResolved(nullptr, pixel.get(), nullptr, nullptr);
      EXPECT_EQ(ps->GetShader(0), device.GetState().pixelShader) << c.text;
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.message != nullptr ? 1u : 0u, c.message != nullptr ? Count(log, c.message) : log.size()) << log;
    EXPECT_EQ(c.message != nullptr, ps->IsFogVariantFallback(c.fogMode)) << c.text;
    // pixel is destroyed at the end of the iteration, so the device must let go of it first.
    device.SetGpuProgramsResolved(nullptr, nullptr, nullptr, nullptr);
  }
}

TEST(D3D9GpuPrograms, RefusedTextMarksTheProgramUnsupported)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  // The name is global and goes into the error message; it is cleared below so that later tests do
  // not report it.
  GlazeKit::SetCurrentShaderName("Custom/Broken");
  const char broken[] = "ps_2_0\nmov oC0, r99\n";
  testing::internal::CaptureStdout();
  auto pixel = MakeProgram(broken);
  const std::string log = testing::internal::GetCapturedStdout();
  GlazeKit::SetCurrentShaderName("");
  // A failed program is still an object, so callers have to ask IsSupported and not test for null.
  ASSERT_NE(nullptr, pixel->GetGpuProgram());
  EXPECT_FALSE(pixel->GetGpuProgram()->IsSupported());
  EXPECT_NE(std::string::npos, log.find("Shader error in 'Custom/Broken': D3D shader assembly failed with: (line 2)"))
    << log;
  EXPECT_NE(std::string::npos, log.find(std::string("\nShader Assembly: ") + broken)) << log;
}

TEST(D3D9GpuPrograms, ModelThreeOnAModelTwoAdapterIsSilentlyUnsupported)
{
  D3D9DeviceFixture fixture("sm2");
  ASSERT_TRUE(fixture.Made());
  // The profile must really stop at model 2.0, or the refusals below would prove nothing.
  ASSERT_EQ(20, GetGraphicsCaps().shaderCaps);
  testing::internal::CaptureStdout();
  auto pixel = MakeProgram(kPixel30);
  auto vertex = MakeProgram(kVertex30);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(pixel->GetGpuProgram()->IsSupported());
  EXPECT_FALSE(vertex->GetGpuProgram()->IsSupported());
  EXPECT_EQ("", log);
  EXPECT_TRUE(MakeProgram(kPixel20)->GetGpuProgram()->IsSupported());
}

TEST(D3D9GpuPrograms, VertexProgramTexturesGoToTheVertexSamplers)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  // No adapter profile offers R16F vertex textures; the capability is given here.
  GetGraphicsCaps().hasVertexTextures = true;
  GfxDeviceD3D9& device = fixture.Device();
  auto vertex = MakeProgram(kVertex30);
  // Vertex samplers follow the 16 pixel samplers in the unit table, so sampler 1 lands in unit 17.
  // Direct3D 9 has four of them, 0 to 3, so sampler 9 has no unit.
  vertex->GetParams(0).AddTextureParam(1, "_HeightMap", kTexDim2D);
  vertex->GetParams(0).AddTextureParam(9, "_OutOfRange", kTexDim2D);
  // One record for each texture parameter, in the order they were added; the records take the
  // place of the value buffer in the bind.
  GlazeKit::TexEnvData records[2] = {};
  records[0].textureID = fixture.AddTexture(77);
  records[1].textureID = fixture.AddTexture(78);
  device.SetGpuProgramsResolved(vertex.get(), nullptr, reinterpret_cast<const uint8_t*>(records), nullptr);
  EXPECT_EQ(77, device.GetState().texUnits[17].texture);
  // The whole table is searched, so an index that was wrapped or clamped into range would be
  // caught too.
  for (const TextureUnitCacheD3D9& unit : device.GetState().texUnits)
    EXPECT_NE(78, unit.texture) << "a sampler past the vertex samplers binds nothing";
}
