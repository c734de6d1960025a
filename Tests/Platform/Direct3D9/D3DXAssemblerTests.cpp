// The shader assembler and disassembler: hand-checked token goldens, the
// texts the Direct3D 9 back end generates assembling and surviving a round
// trip through the disassembler, and the refusals.

#include "Platform/Direct3D9/D3DXShader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Outcome of one Assemble call. E_FAIL as the default cannot pass for success, and tokens and
// error stay empty unless the assembler handed back the matching buffer.
struct Assembled
{
  HRESULT result = E_FAIL;
  std::vector<DWORD> tokens;
  std::string error;
};

// Assembles exactly the bytes of `text`, with no terminating NUL after them,
// so a read past the given length is a sanitizer report.
Assembled Assemble(const std::string& text)
{
  std::vector<char> exact(text.begin(), text.end());
  Assembled out;
  LPD3DXBUFFER shader = nullptr, errors = nullptr;
  // An empty vector may return null from data(), so a literal takes its place and the call still
  // gets a valid pointer, with length 0. Both output pointers start as null, and each is tested
  // before it is used.
  out.result = D3DXAssembleShader(exact.empty() ? "" : exact.data(), static_cast<UINT>(exact.size()), nullptr,
                                  nullptr, D3DXSHADER_SKIPVALIDATION, &shader, &errors);
  if (shader)
  {
    const DWORD* tokens = static_cast<const DWORD*>(shader->GetBufferPointer());
    // The buffer size counts bytes, so 24 bytes make 6 tokens. The copy is taken before Release,
    // after which the pointer must not be read.
    out.tokens.assign(tokens, tokens + shader->GetBufferSize() / sizeof(DWORD));
    shader->Release();
  }
  if (errors)
  {
    // Read up to its NUL, so the error buffer has to hold a terminated string.
    out.error = static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  return out;
}

// Turns tokens back into text. The call receives no token count, so the vector has to end with the
// end token 0x0000FFFF.
std::string Disassemble(const std::vector<DWORD>& tokens)
{
  LPD3DXBUFFER text = nullptr;
  // The marker is not a shader version, so assembling it is refused. A failed disassembly
  // therefore shows up as a failed second step in the round-trip tests, without a check of its own
  // there.
  if (FAILED(D3DXDisassembleShader(tokens.data(), FALSE, nullptr, &text)) || text == nullptr)
    return "<failed>";
  std::string out = static_cast<const char*>(text->GetBufferPointer());
  text->Release();
  return out;
}

// Compares the assembler's output with fixed token lists, word for word. The round trips below
// cannot replace this: an encoding mistake shared by assembler and disassembler would cancel out
// there but fails here.
TEST(D3DXAssembler, TokenGoldens)
{
  struct Case
  {
    const char* text;
    std::vector<DWORD> tokens;
  };
  // In the 2.0 and 3.0 rows the high byte of an instruction token counts the tokens that follow:
  // 0x03000009 for dp4 is followed by a destination and two sources. Register numbers sit in the
  // low bits, so c61 ends in 3D and c12 in 0C. Numbers given to def are stored as the bits of a
  // float: 1 becomes 0x3F800000, 0.5 becomes 0x3F000000 and -2 becomes 0xC0000000. The numbers of
  // defi are stored as plain integers.
  const Case cases[] = {
      // An arithmetic instruction with its length field, a masked output and two sources.
      {"vs_2_0\ndp4 oPos.x, v0, c0\n", {0xFFFE0200, 0x03000009, 0xC0010000, 0x90E40000, 0xA0E40000, 0x0000FFFF}},
      // A relative constant: the source has the relative bit and an a0.x token follows.
      {"vs_2_0\nmov r1.xyz, c61[a0.x]\n", {0xFFFE0200, 0x03000001, 0x80070001, 0xA0E4203D, 0xB0000000, 0x0000FFFF}},
      // Before 2.0 the relative bit stands alone; both spellings name c61.
      {"vs_1_1\nmov r0, c[a0.x + 61]\nmov r0, c61[a0.x]\n",
       {0xFFFE0101, 0x00000001, 0x800F0000, 0xA0E4203D, 0x00000001, 0x800F0000, 0xA0E4203D, 0x0000FFFF}},
      // Shader model 1: no length field; result shift and saturate, complement,
      // a co-issued partner with bias-negate, alpha replicate and sign scaling.
      {"ps_1_1\ntex t0\nmul_x2_sat r0.rgb, t0, 1-v0\n+add r0.a, -t0_bias.a, v0_bx2\n",
       {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000005, 0x81170000, 0xB0E40000, 0x96E40000, 0x40000002, 0x80080000,
        0xB3FF0000, 0x94E40000, 0x0000FFFF}},
      // An integer definition and a rep loop.
      {"vs_2_0\ndefi i0, 3, 0, 0, 0\nrep i0\n  add r0, r0, c0\nendrep\n",
       {0xFFFE0200, 0x05000030, 0xF00F0000, 3, 0, 0, 0, 0x01000026, 0xF0E40000, 0x03000002, 0x800F0000, 0x80E40000,
        0xA0E40000, 0x00000027, 0x0000FFFF}},
      // A float definition, a sampler declaration and a texture load.
      {"ps_2_0\ndef c12, 1, 0.5, -2, 0\ndcl_2d s0\ndcl t0.xy\ntexld r0, t0, s0\n",
       {0xFFFF0200, 0x05000051, 0xA00F000C, 0x3F800000, 0x3F000000, 0xC0000000, 0x00000000, 0x0200001F, 0x90000000,
        0xA00F0800, 0x0200001F, 0x80000000, 0xB0030000, 0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800,
        0x0000FFFF}},
      // Usage declarations of 3.0 outputs and inputs, and a comparison.
      {"vs_3_0\ndcl_fog o9\ndcl_texcoord1 v2\nif_gt r0.x, c0.x\nendif\n",
       {0xFFFE0300, 0x0200001F, 0x8000000B, 0xE00F0009, 0x0200001F, 0x80010005, 0x900F0002, 0x02010029, 0x80000000,
        0xA0000000, 0x0000002B, 0x0000FFFF}},
  };
  for (const Case& c : cases)
  {
    const Assembled a = Assemble(c.text);
    // EXPECT lets the remaining cases run after a failure; the error text is printed because it
    // names the line at fault.
    EXPECT_EQ(a.result, D3D_OK) << c.text << a.error;
    EXPECT_EQ(a.tokens, c.tokens) << c.text;
  }
}

// Texts the back end makes: linked fixed-function vertex shaders with the
// light loops, combiner pixel shaders, and 3.0 programs with their fog patches.
const char* const kGeneratedTexts[] = {
    "vs_2_0\ndcl_position v0\ndcl_color v1\ndcl_texcoord0 v2\n\n"
    "dp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\ndp4 oPos.z, v0, c2\ndp4 oPos.w, v0, c3\n\n"
    "mov oD0, v1\n\nmov r0, v2\n\nmov oT0, r0\n",

    "vs_2_0\ndcl_position v0\ndcl_normal v1\n\n"
    "dp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\ndp4 oPos.z, v0, c2\ndp4 oPos.w, v0, c3\n\n"
    "mul r0, v0.y, c5\nmad r0, c4, v0.x, r0\nmad r0, c6, v0.z, r0\nmad r0, c7, v0.w, r0\n\n"
    "mov r1, v1\n\nmul r2, r1.y, c9\nmad r2, c8, r1.x, r2\nmad r2, c10, r1.z, r2\n\n"
    "dp3 r3.w, r0, r0\nrsq r3.w, r3.w\nmul r3, -r0, r3.w\n\n"
    "mov r4, c45.xxxz\nmov r5, c45.x\n\n"
    "mov r2.w, c48.x\nrep i0\n  mova a0.x, r2.w\n  add r7.xyz, -r0, c60[a0.x]\n  dp3 r6.w, r7, r7\n"
    "  rsq r7.w, r6.w\n  mul r7.xyz, r7, r7.w\n  dp3 r7.w, r2, r7\n  dp3 r6.x, r7, c61[a0.x]\n"
    "  add r6.x, r6.x, -c63[a0.x].y\n  mul r6.x, r6.x, c63[a0.x].x\n  mov r6.z, c45.z\n"
    "  mad r6.y, c63[a0.x].w, r6.w, r6.z\n  rcp r6.y, r6.y\n  slt r6.w, c63[a0.x].z, r6.w\n"
    "  mad r6.w, r6.w, -r6.y, r6.y\n  max r6.x, r6.x, c45.x\n  min r6.x, r6.x, c45.z\n  mul r6.w, r6.w, r6.x\n"
    "  sge r6.x, r7.w, c45.x\n  mul r8, r7.w, c62[a0.x]\n  mul r8, r6.w, r8\n  mad r4.xyz, r6.x, r8, r4\n"
    "  add r8.xyz, r7, r3\n  nrm r7.xyz, r8\n  dp3 r7.w, r7, r2\n  max r7.w, r7.w, c45.x\n"
    "  pow r8.x, r7.w, c47.w\n  mul r8.x, r8.x, r6.w\n  mul r8.x, r8.x, r6.x\n  mad r5.xyz, r8.x, c62[a0.x], r5\n"
    "  add r2.w, r2.w, c45.y\nendrep\n\n"
    "mul r4, r4, c46\nadd r4.xyz, r4, c44\nmin oD0, r4, c45.z\n\nmul r5, r5, c47\nmin oD1, r5, c45.z\n\n"
    "mul r6.xy, r1, r1\nadd r9.w, r6.y, r6.x\nadd r9.z, r1.z, c45.z\nmad r9.z, r9.z, r9.z, r9.w\n"
    "mul r9.z, r9.z, c45.y\nrsq r9.z, r9.z\nmad r9.xy, r1, r9.z, c45.w\n\n"
    "mul r6, r9.y, c13\nmad r6, c12, r9.x, r6\nadd oT0, c15, r6\n",

    "ps_1_1\ntex t0\ntex t1\nmul r0.rgb, t0, v0\n+mul r0.a, t0, v0\nmul r0.rgb, r0, t1\n+mul r0.a, r0, t1\n",
    "ps_1_1\ntex t0\ntex t1\nmov_sat r1.rgb, c1\n+mov_sat r1.a, c1\nmul_sat r0.rgb, t0, c4\n+mov r0.a, t0\n"
    "lrp_x2 r0.rgb, r0, t1, 1-r1\n+add r0.a, r0, t1_bias\nadd r0.rgb, r0, v1\n",
    "ps_1_1\ntex t0\ntex t1\ndp3_sat r0, t0_bx2, v0_bx2\nmad r0.rgb, r0, t1, -r0.a\n+mad r0.a, r0, t1, r0_bias\n",

    "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_fog o9\ndef c12, 1, 0, 0.5, 2\n"
    "dp4 r0.x, v0, c0\ndp4 r0.y, v0, c1\ndp4 r0.z, v0, c2\ndp4 r0.w, v0, c3\nmov o0, r0\nmov o9, r0.z\n",
    "ps_3_0\ndcl_fog v9.x\ndcl_texcoord0 v0.xy\ndcl_2d s0\ndef c12, 1, 0, 0, 1\n"
    "texld r0, v0, s0\nmul r30, r0, c12\n"
    "mul r31.x, c14.x, v9.x\nmul r31.x, r31.x, r31.x\nexp_sat r31.x, -r31.x\nlrp r30.rgb, r31.x, r30, c13\n"
    "mad_sat r31.x, c14.z, v9.x, c14.w\nmov oC0, r30\n",
    "ps_3_0\ndefi i0, 4, 0, 1, 0\ndefb b0, true\ndcl_texcoord0 v0\ndcl_cube s1\nmov r0, c0\n"
    "loop aL, i0\n  add r0, r0, c1[aL]\n  if b0\n    break_ge r0.x, c2.x\n  else\n    mul r0, r0, r0_abs\n  endif\n"
    "endloop\ntexldl r1, v0, s1\ntexldp r2, v0, s1\ncmp r0, -r0, r1, r2\ndp2add r0.x, r1, r2, c3.x\nmov oC0, r0\n",
    "ps_2_0\ndcl t0\ndcl v0.rgb\ndcl_volume s2\ntexld r0, t0, s2\ntexkill t0\nmul_pp r0, r0, v0\nmov oC0, r0\n",
    "vs_2_0\ndcl_position v0\ndefb b1, false\nif b1\nsincos r0.xy, v0.x, c10, c11\nendif\nmov oPos, v0\n",
};

// Sends each text through assembler, disassembler and assembler again. The source is not compared
// with the disassembled text, because tokens do not keep blank lines or indentation; the two token
// lists are compared instead. Between them the texts cover address-relative constants in rep
// loops, co-issued pairs, and 3.0 loops with aL and predicated-free branches on a boolean
// constant.
TEST(D3DXAssembler, GeneratedTextsAssembleAndSurviveTheDisassembler)
{
  for (const char* text : kGeneratedTexts)
  {
    const Assembled first = Assemble(text);
    // ASSERT ends the test at the first text that is refused, since there would be no tokens to
    // carry through the later steps.
    ASSERT_EQ(first.result, D3D_OK) << text << first.error;
    const std::string disassembled = Disassemble(first.tokens);
    // Only the disassembler's text goes in here, so anything it leaves out or misspells changes
    // the result of this step.
    const Assembled second = Assemble(disassembled);
    ASSERT_EQ(second.result, D3D_OK) << disassembled << second.error;
    EXPECT_EQ(second.tokens, first.tokens) << text << "\n--- disassembled as ---\n" << disassembled;
    // Disassembling the second token list must give the same text again. Once the tokens match,
    // this can fail only if the disassembler depends on something besides its tokens.
    EXPECT_EQ(Disassemble(second.tokens), disassembled);
  }
}

// The fixed-function vertex shader fragments as stored, placeholders and all.
struct Fragment
{
  // Used in failure messages, to say which fragment was refused.
  const char* name;
  const char* text;
};
// The placeholders have to be replaced by Substitute before these texts can be assembled. The
// light fragments share one loop pattern: the w of $O_CNOR serves as the index, starting from
// c48.x, c48.y or c48.z for rep i0, i1 or i2 and raised by c45.y at the end of each pass. mova
// copies it to a0.x, which then selects the light's constants from c60 on. Keeping the index there
// works because the normal is read with dp3, which ignores w; an instruction that writes all of
// $O_CNOR inside a loop would destroy the index.
const Fragment kFragments[] = {
    {"FragPosition", "dp4 oPos.x, $IPOS, c0\ndp4 oPos.y, $IPOS, c1\ndp4 oPos.z, $IPOS, c2\ndp4 oPos.w, $IPOS, c3\n"},
    {"FragNormal", "mov $O_NORM, $INOR\n"},
    {"FragCameraPosition",
     "mul $O_CPOS, $IPOS.y, c5\nmad $O_CPOS, c4, $IPOS.x, $O_CPOS\nmad $O_CPOS, c6, $IPOS.z, $O_CPOS\n"
     "mad $O_CPOS, c7, $IPOS.w, $O_CPOS\n"},
    {"FragCameraNormal",
     "mul $O_CNOR, $O_NORM.y, c9\nmad $O_CNOR, c8, $O_NORM.x, $O_CNOR\n"
     "mad $O_CNOR, c10, $O_NORM.z, $O_CNOR\n"},
    {"FragViewDirection",
     "dp3 $O_VIEW.w, $O_CPOS, $O_CPOS\nrsq $O_VIEW.w, $O_VIEW.w\nmul $O_VIEW, -$O_CPOS, $O_VIEW.w\n"},
    {"FragReflection",
     "mov $O_REFL.xyz, $O_VIEW\ndp3 $O_REFL.w, $O_REFL, $O_CNOR\nadd $O_REFL.w, $O_REFL.w, $O_REFL.w\n"
     "mad $O_REFL.xyz, $O_REFL.w, $O_CNOR, -$O_REFL\n"},
    {"FragNormalize", "nrm $TMP0.xyz, $O_NORM\nmov $O_NORM.xyz, $TMP0\n"},
    {"FragVertexColor", "mov oD0, $ICOL\n"},
    {"FragWhite", "mov oD0, c45.z\n"},
    {"FragLightInit", "mov $O_DIFF, c45.xxxz\n"},
    {"FragLightDirectional",
     "mov $O_CNOR.w, c48.y\nrep i1\n  mova a0.x, $O_CNOR.w\n  dp3 $TMP0.x, $O_CNOR, c61[a0.x]\n"
     "  slt $TMP0.w, c45.x, $TMP0.x\n  mul $TMP0.xyz, $TMP0.x, c62[a0.x]\n"
     "  mad $O_DIFF.xyz, $TMP0.w, $TMP0, $O_DIFF\n  add $O_CNOR.w, $O_CNOR.w, c45.y\nendrep\n"},
    {"FragLightPoint",
     "mov $O_CNOR.w, c48.z\nrep i2\n  mova a0.x, $O_CNOR.w\n  add $TMP1.xyz, -$O_CPOS, c60[a0.x]\n"
     "  dp3 $TMP0.w, $TMP1, $TMP1\n  rsq $TMP1.w, $TMP0.w\n  mul $TMP1.xyz, $TMP1, $TMP1.w\n"
     "  dp3 $TMP1.x, $O_CNOR, $TMP1\n  slt $TMP1.y, c63[a0.x].z, $TMP0.w\n  mov $TMP1.z, c45.z\n"
     "  mad $TMP0.w, c63[a0.x].w, $TMP0.w, $TMP1.z\n  rcp $TMP0.w, $TMP0.w\n"
     "  mad $TMP0.w, $TMP1.y, -$TMP0.w, $TMP0.w\n  sge $TMP1.y, $TMP1.x, c45.x\n"
     "  mul $TMP2, $TMP1.x, c62[a0.x]\n  mul $TMP2, $TMP0.w, $TMP2\n"
     "  mad $O_DIFF.xyz, $TMP1.y, $TMP2, $O_DIFF\n  add $O_CNOR.w, $O_CNOR.w, c45.y\nendrep\n"},
    {"FragLightSpot",
     "mov $O_CNOR.w, c48.x\nrep i0\n  mova a0.x, $O_CNOR.w\n  add $TMP1.xyz, -$O_CPOS, c60[a0.x]\n"
     "  dp3 $TMP0.w, $TMP1, $TMP1\n  rsq $TMP1.w, $TMP0.w\n  mul $TMP1.xyz, $TMP1, $TMP1.w\n"
     "  dp3 $TMP1.w, $O_CNOR, $TMP1\n  dp3 $TMP1.x, $TMP1, c61[a0.x]\n"
     "  add $TMP1.x, $TMP1.x, -c63[a0.x].y\n  mul $TMP1.x, $TMP1.x, c63[a0.x].x\n  mov $TMP1.z, c45.z\n"
     "  mad $TMP1.y, c63[a0.x].w, $TMP0.w, $TMP1.z\n  rcp $TMP1.y, $TMP1.y\n"
     "  slt $TMP0.w, c63[a0.x].z, $TMP0.w\n  mad $TMP0.w, $TMP0.w, -$TMP1.y, $TMP1.y\n"
     "  max $TMP1.x, $TMP1.x, c45.x\n  min $TMP1.x, $TMP1.x, c45.z\n  mul $TMP0.w, $TMP0.w, $TMP1.x\n"
     "  sge $TMP1.x, $TMP1.w, c45.x\n  mul $TMP2, $TMP1.w, c62[a0.x]\n  mul $TMP2, $TMP0.w, $TMP2\n"
     "  mad $O_DIFF.xyz, $TMP1.x, $TMP2, $O_DIFF\n  add $O_CNOR.w, $O_CNOR.w, c45.y\nendrep\n"},
    {"FragLightInitSpecular", "mov $O_DIFF, c45.xxxz\nmov $O_SPEC, c45.x\n"},
    {"FragLightDirectionalSpecular",
     "mov $O_CNOR.w, c48.y\nrep i1\n  mova a0.x, $O_CNOR.w\n  mov $TMP0.xyz, c61[a0.x]\n"
     "  dp3 $TMP1.x, $O_CNOR, $TMP0\n  slt $TMP0.w, c45.x, $TMP1.x\n  mul $TMP1, $TMP1.x, c62[a0.x]\n"
     "  mad $O_DIFF.xyz, $TMP0.w, $TMP1, $O_DIFF\n  add $TMP0.xyz, $TMP0, $O_VIEW\n"
     "  nrm $TMP1.xyz, $TMP0\n  dp3 $TMP1.w, $TMP1, $O_CNOR\n  max $TMP1.w, $TMP1.w, c45.x\n"
     "  pow $TMP1.w, $TMP1.w, c47.w\n  mul $TMP1.w, $TMP1.w, $TMP0.w\n"
     "  mad $O_SPEC.xyz, $TMP1.w, c62[a0.x], $O_SPEC\n  add $O_CNOR.w, $O_CNOR.w, c45.y\nendrep\n"},
    {"FragLightPointSpecular",
     "mov $O_CNOR.w, c48.z\nrep i2\n  mova a0.x, $O_CNOR.w\n  add $TMP1.xyz, -$O_CPOS, c60[a0.x]\n"
     "  dp3 $TMP0.w, $TMP1, $TMP1\n  rsq $TMP1.w, $TMP0.w\n  mul $TMP1.xyz, $TMP1, $TMP1.w\n"
     "  dp3 $TMP0.x, $O_CNOR, $TMP1\n  slt $TMP0.y, c63[a0.x].z, $TMP0.w\n  mov $TMP0.z, c45.z\n"
     "  mad $TMP0.w, c63[a0.x].w, $TMP0.w, $TMP0.z\n  rcp $TMP0.w, $TMP0.w\n"
     "  mad $TMP0.w, $TMP0.y, -$TMP0.w, $TMP0.w\n  sge $TMP0.y, $TMP0.x, c45.x\n"
     "  mul $TMP2, $TMP0.x, c62[a0.x]\n  mul $TMP2, $TMP0.w, $TMP2\n"
     "  mad $O_DIFF.xyz, $TMP0.y, $TMP2, $O_DIFF\n  add $TMP2.xyz, $TMP1, $O_VIEW\n"
     "  nrm $TMP1.xyz, $TMP2\n  dp3 $TMP1.w, $TMP1, $O_CNOR\n  max $TMP1.w, $TMP1.w, c45.x\n"
     "  pow $TMP1.w, $TMP1.w, c47.w\n  mul $TMP1.w, $TMP1.w, $TMP0.w\n  mul $TMP1.w, $TMP1.w, $TMP0.y\n"
     "  mad $O_SPEC.xyz, $TMP1.w, c62[a0.x], $O_SPEC\n  add $O_CNOR.w, $O_CNOR.w, c45.y\nendrep\n"},
    {"FragLightSpotSpecular",
     "mov $O_CNOR.w, c48.x\nrep i0\n  mova a0.x, $O_CNOR.w\n  add $TMP1.xyz, -$O_CPOS, c60[a0.x]\n"
     "  dp3 $TMP0.w, $TMP1, $TMP1\n  rsq $TMP1.w, $TMP0.w\n  mul $TMP1.xyz, $TMP1, $TMP1.w\n"
     "  dp3 $TMP1.w, $O_CNOR, $TMP1\n  dp3 $TMP0.x, $TMP1, c61[a0.x]\n"
     "  add $TMP0.x, $TMP0.x, -c63[a0.x].y\n  mul $TMP0.x, $TMP0.x, c63[a0.x].x\n  mov $TMP0.z, c45.z\n"
     "  mad $TMP0.y, c63[a0.x].w, $TMP0.w, $TMP0.z\n  rcp $TMP0.y, $TMP0.y\n"
     "  slt $TMP0.w, c63[a0.x].z, $TMP0.w\n  mad $TMP0.w, $TMP0.w, -$TMP0.y, $TMP0.y\n"
     "  max $TMP0.x, $TMP0.x, c45.x\n  min $TMP0.x, $TMP0.x, c45.z\n  mul $TMP0.w, $TMP0.w, $TMP0.x\n"
     "  sge $TMP0.x, $TMP1.w, c45.x\n  mul $TMP2, $TMP1.w, c62[a0.x]\n  mul $TMP2, $TMP0.w, $TMP2\n"
     "  mad $O_DIFF.xyz, $TMP0.x, $TMP2, $O_DIFF\n  add $TMP2.xyz, $TMP1, $O_VIEW\n"
     "  nrm $TMP1.xyz, $TMP2\n  dp3 $TMP1.w, $TMP1, $O_CNOR\n  max $TMP1.w, $TMP1.w, c45.x\n"
     "  pow $TMP2.x, $TMP1.w, c47.w\n  mul $TMP2.x, $TMP2.x, $TMP0.w\n  mul $TMP2.x, $TMP2.x, $TMP0.x\n"
     "  mad $O_SPEC.xyz, $TMP2.x, c62[a0.x], $O_SPEC\n  add $O_CNOR.w, $O_CNOR.w, c45.y\nendrep\n"},
    {"FragLightEnd", "mul $O_DIFF, $O_DIFF, c46\nadd $O_DIFF.xyz, $O_DIFF, c44\nmin oD0, $O_DIFF, c45.z\n"},
    {"FragLightEndEmission",
     "mul $O_DIFF, $O_DIFF, c46\nadd $O_DIFF.xyz, c44, $O_DIFF\nadd $O_DIFF, $O_DIFF, $ICOL\n"
     "min oD0, $O_DIFF, c45.z\n"},
    {"FragLightEndAmbientDiffuse",
     "mul $O_DIFF, $O_DIFF, $ICOL\nmad $O_DIFF.xyz, $ICOL, c57, $O_DIFF\nadd $O_DIFF.xyz, $O_DIFF, c44\n"
     "min oD0, $O_DIFF, c45.z\n"},
    {"FragLightEndSpecular", "mul $O_SPEC, $O_SPEC, c47\nmin oD1, $O_SPEC, c45.z\n"},
    {"FragUV0", "mov $O_UV0, $IUV0\n"},
    {"FragUV1", "mov $O_UV1, $IUV1\n"},
    {"FragSphereMap",
     "mul $TMP0.xy, $O_REFL, $O_REFL\nadd $O_SPHR.w, $TMP0.y, $TMP0.x\nadd $O_SPHR.z, $O_REFL.z, c45.z\n"
     "mad $O_SPHR.z, $O_SPHR.z, $O_SPHR.z, $O_SPHR.w\nmul $O_SPHR.z, $O_SPHR.z, c45.y\n"
     "rsq $O_SPHR.z, $O_SPHR.z\nmad $O_SPHR.xy, $O_REFL, $O_SPHR.z, c45.w\n"},
    {"FragObjectPosition", "mov $O_OPOS, $IPOS\n"},
    {"FragTexCoordCopy", "mov oT$PARAM, $I_0\n"},
    {"FragTexCoordTransform2",
     "mul $TMP0, $I_0.y, $TMPARAM1\nmad $TMP0, $TMPARAM0, $I_0.x, $TMP0\nadd oT$PARAM, $TMPARAM3, $TMP0\n"},
    {"FragTexCoordTransform3",
     "mul $TMP0, $I_0.y, $TMPARAM1\nmad $TMP0, $TMPARAM0, $I_0.x, $TMP0\n"
     "mad $TMP0, $TMPARAM2, $I_0.z, $TMP0\nadd oT$PARAM, $TMPARAM3, $TMP0\n"},
};

// What the fragment linker does to a fragment: vertex inputs, named values,
// scratch registers, the unit and its texture-matrix columns become registers.
std::string Substitute(std::string text)
{
  // No name in the list is a prefix of another, so the order of the entries does not matter; a new
  // name that is one would have to stand after the longer name. Several names share r7, which
  // works because no fragment uses two of them. A fragment that did would have one value overwrite
  // the other.
  const std::pair<const char*, const char*> kPlaceholders[] = {
      {"$IPOS", "v0"},    {"$INOR", "v1"},    {"$IUV0", "v2"},    {"$IUV1", "v3"},    {"$ICOL", "v4"},
      {"$O_NORM", "r0"},  {"$O_CPOS", "r1"},  {"$O_CNOR", "r2"},  {"$O_VIEW", "r3"},  {"$O_REFL", "r4"},
      {"$O_DIFF", "r5"},  {"$O_SPEC", "r6"},  {"$O_UV0", "r7"},   {"$O_UV1", "r7"},   {"$O_SPHR", "r7"},
      {"$O_OPOS", "r7"},  {"$I_0", "r7"},     {"$TMPARAM0", "c12"}, {"$TMPARAM1", "c13"}, {"$TMPARAM2", "c14"},
      {"$TMPARAM3", "c15"}, {"$TMP0", "r8"},  {"$TMP1", "r9"},    {"$TMP2", "r10"},   {"$PARAM", "0"},
  };
  // Each search resumes where the last replacement was made. It ends because no register name
  // contains a $, so a replacement can never match again. For example, "mov oT$PARAM, $I_0"
  // becomes "mov oT0, r7".
  for (const auto& [from, to] : kPlaceholders)
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
      text.replace(at, std::strlen(from), to);
  return text;
}

// Assembles each fragment alone, behind one common header, and sends it through the disassembler
// and back. On its own a fragment may read registers that nothing before it has written, such as
// r0 in FragCameraNormal, and this is expected to assemble.
TEST(D3DXAssembler, EveryFixedFunctionFragmentAssembles)
{
  // Declares the five inputs v0 to v4 in the same numbering that Substitute uses for $IPOS, $INOR,
  // $IUV0, $IUV1 and $ICOL. The two lists have to change together. A fragment need not use all
  // five.
  const std::string header =
      "vs_2_0\ndcl_position v0\ndcl_normal v1\ndcl_texcoord0 v2\ndcl_texcoord1 v3\ndcl_color v4\n";
  for (const Fragment& fragment : kFragments)
  {
    const std::string text = header + Substitute(fragment.text);
    // A placeholder missing from the list is caught here under the fragment's name, before it can
    // turn into a less clear error from the assembler.
    ASSERT_EQ(text.find('$'), std::string::npos) << fragment.name;
    const Assembled first = Assemble(text);
    ASSERT_EQ(first.result, D3D_OK) << fragment.name << "\n" << text << first.error;
    // The result of this second step is not tested by itself: if it were refused its token list
    // would be empty, and the comparison with the first list would fail.
    const Assembled second = Assemble(Disassemble(first.tokens));
    EXPECT_EQ(second.tokens, first.tokens) << fragment.name;
  }
}

// Each text carries a fault that has to be reported with its line number and the offending word. A
// refusal must also leave no tokens behind, so that a caller cannot take part of a program for a
// whole one.
TEST(D3DXAssembler, RefusalsNameTheLineAndGiveNoCode)
{
  struct Case
  {
    // A std::string and not a pointer, because two of the texts are put together in loops below.
    std::string text;
    // Only the beginning of the expected error, so an entry may stop early, as the one for c300
    // does.
    const char* message;
  };
  std::string deepNesting = "vs_2_0\ndefi i0, 1, 0, 0, 0\n";
  for (int k = 0; k < 5; ++k)
    deepNesting += "rep i0\n";
  std::string tooLong = "ps_1_1\n";
  for (int k = 0; k < 9; ++k)
    tooLong += "add r0, r0, v0\n";
  const Case cases[] = {
      {"vs_2_0\nmov r0, v0\nfrob r0, r1\n", "(line 3): error: unknown instruction 'frob'"},
      {"ps_2_0\nmov r12, v0\n", "(line 2): error: register 'r12' is outside ps_2_0's register file"},
      {"vs_1_1\nmov r0, i0\n", "(line 2): error: register 'i0' is not available in vs_1_1"},
      {"vs_2_0\nmov r0, c[a0.x + 300]\n", "(line 2): error: register 'c300' is outside"},
      {"ps_1_1\ntex t0\nadd r0, t0.rgb, v0\n",
       "(line 3): error: a write mask or swizzle '.rgb' cannot stand on a source"},
      {"ps_2_0\ndcl_2d s0\ndcl t0\ntexldl r0, t0, s0\n",
       "(line 4): error: instruction 'texldl' is not available in ps_2_0"},
      {"vs_2_0\nmov r0, v0\nendrep\n", "(line 3): error: 'endrep' without a matching 'rep'"},
      {"vs_2_0\ndefi i0, 1, 0, 0, 0\nrep i0\nmov r0, v0\n", "(line 5): error: 'rep' is never closed"},
      {deepNesting, "(line 7): error: 'rep' nests deeper than vs_2_0 allows"},
      {tooLong, "(line 10): error: more than 8 instructions for ps_1_1"},
      {"mov r0, v0\n", "(line 1): error: unknown shader version 'mov r0, v0'"},
      {"", "(line 1): error: no shader version"},
      {"vs_2_0\nmad r0, v0, c0\n", "(line 2): error: 'mad' takes 4 operands, not 3"},
      {"vs_2_0\nmov c0, v0\n", "(line 2): error: register 'c0' cannot be written"},
      {"vs_2_0\nmov r0, oPos\n", "(line 2): error: output register 'oPos' cannot be read"},
      {"vs_2_0\nmov r0.yx, v0\n", "(line 2): error: bad write mask '.yx'"},
      {"vs_2_0\ndef c0, 1, two, 3, 4\n", "(line 2): error: bad number 'two'"},
      {"vs_2_0\nmov a0.x, r0.x\n", "(line 2): error: only 'mova' (or 'mov' in vs_1_1) writes a0"},
      {"vs_2_0\n+mov r0, v0\n", "(line 2): error: co-issue '+' exists only in ps_1_1"},
      {"vs_3_0\nbreak\n", "(line 2): error: 'break' outside a loop"},
      {"ps_2_0\nmov_x2 r0, v0\n", "(line 2): error: modifier '_x2' is not available on 'mov' in ps_2_0"},
      {"vs_2_0\nmov r0, v0,\n", "(line 2): error: empty operand"},
  };
  for (const Case& c : cases)
  {
    const Assembled a = Assemble(c.text);
    EXPECT_EQ(a.result, D3DXERR_INVALIDDATA) << c.text;
    // Assemble fills the list only when it receives a shader buffer, so an empty list shows that
    // no code came back.
    EXPECT_TRUE(a.tokens.empty()) << c.text;
    // Searching backwards from position 0 can match only at the very start, so 0 means that the
    // error begins with the expected message. Whatever follows it is not compared.
    EXPECT_EQ(a.error.rfind(c.message, 0), 0u) << c.text << "\n got: " << a.error;
  }
}

// Unlike Assemble, which cuts the buffer to the text, this test leaves readable characters behind
// the given length. Reading too far would go unnoticed as a memory error here, but it would change
// the message.
TEST(D3DXAssembler, ReadsOnlyTheGivenLength)
{
  // The length stops the text inside "mov": the rest is never read.
  const std::string text = "vs_2_0\nmov oPos, v0\n";
  std::vector<char> bytes(text.begin(), text.end());
  LPD3DXBUFFER shader = nullptr, errors = nullptr;
  // The length of 9 covers the 7 characters of "vs_2_0" with its newline, and then "mo". Had the
  // "v" been read as well, the instruction would be known and the error would be a different one
  // or none.
  EXPECT_EQ(D3DXAssembleShader(bytes.data(), 9, nullptr, nullptr, 0, &shader, &errors), D3DXERR_INVALIDDATA);
  EXPECT_EQ(shader, nullptr);
  // An ASSERT, because the next line reads through the pointer.
  ASSERT_NE(errors, nullptr);
  // Compares the whole text, including the newline that ends the message.
  EXPECT_STREQ(static_cast<const char*>(errors->GetBufferPointer()), "(line 2): error: unknown instruction 'mo'\n");
  errors->Release();
  // Without an error buffer the failure still shows in the result.
  EXPECT_EQ(D3DXAssembleShader(bytes.data(), 9, nullptr, nullptr, 0, &shader, nullptr), D3DXERR_INVALIDDATA);
  // The text is as faulty as before, yet the answer is D3DERR_INVALIDCALL: a missing place for the
  // shader is reported as a bad call, ahead of any error in the text.
  EXPECT_EQ(D3DXAssembleShader(bytes.data(), 9, nullptr, nullptr, 0, nullptr, nullptr), D3DERR_INVALIDCALL);
}

} // namespace
