// Fog variants of program texts: the exact rewritten texts, and the texts
// that cannot be patched.
#include <gtest/gtest.h>
#include <string>
#include "Runtime/GfxDevice/opengl/GLFogPatch.h"

namespace
{
// The option line goes after the header and any blank lines, directly before the first
// instruction. Patching is refused when the program already has a fog option, has nothing after
// its header, or is a vertex program.
TEST(GLFogPatch, ARBFragmentProgramsGainTheOptionOfTheMode)
{
  const struct
  {
    std::string text;
    int32_t mode;
    bool ok;
    // Compared only when ok is true, so refused cases leave it empty.
    std::string patched;
  } cases[] = {
    {"!!ARBfp1.0\r\n\r\nMOV result.color, fragment.color;\nEND\n", 3, true,
     "!!ARBfp1.0\r\n\r\nOPTION ARB_fog_exp2;\nMOV result.color, fragment.color;\nEND\n"},
    {"!!ARBfp1.0\nTEX r0, fragment.texcoord[0], texture[0], 2D;\n", 1, true,
     "!!ARBfp1.0\nOPTION ARB_fog_linear;\nTEX r0, fragment.texcoord[0], texture[0], 2D;\n"},
    {"!!ARBfp1.0\nOPTION ARB_fog_exp2;\nEND\n", 1, false, ""},
    {"!!ARBfp1.0\n", 2, false, ""},
    {"!!ARBvp1.0\nEND\n", 2, false, ""},
  };
  for (const auto& c : cases)
  {
    // The patcher edits its argument in place, so it gets a copy and c.text stays intact for the
    // failure message.
    std::string text = c.text;
    EXPECT_EQ(c.ok, PatchARBFragmentFog(text, c.mode)) << c.text;
    if (c.ok)
      EXPECT_EQ(c.patched, text);
  }
}

// The fog line reuses the operands of the instruction that wrote the position: a MOV source gains
// ".z", while a DP4 into position.z is repeated with the same operands. A text that ends right
// after the position line first gets a newline. Programs that already write the fog coordinate, or
// never write a position, are refused.
TEST(GLFogPatch, ARBVertexProgramsWriteTheFogCoordinateAfterThePositionLine)
{
  const struct
  {
    std::string text;
    bool ok;
    std::string patched;
  } cases[] = {
    {"!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n", true,
     "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.fogcoord, vertex.position.z;\nEND\n"},
    {"!!ARBvp1.0\r\nDP4 result.position.z, c[2], v;\r\nEND", true,
     "!!ARBvp1.0\r\nDP4 result.position.z, c[2], v;\r\nDP4 result.fogcoord, c[2], v;\nEND"},
    {"!!ARBvp1.0\nMOV result.position, r0;", true, "!!ARBvp1.0\nMOV result.position, r0;\nMOV result.fogcoord, r0.z;\n"},
    {"!!ARBvp1.0\nMOV result.fogcoord, r0.z;\nMOV result.position, r0;\n", false, ""},
    {"!!ARBvp1.0\nMOV result.color, r0;\n", false, ""},
  };
  for (const auto& c : cases)
  {
    std::string text = c.text;
    EXPECT_EQ(c.ok, PatchARBVertexFog(text)) << c.text;
    if (c.ok)
      EXPECT_EQ(c.patched, text);
  }
}

// Holds both stages in one text and has no version line, so tests can put their own preamble in
// front.
const char kGLSL[] =
  "#ifdef VERTEX\n"
  "void main() {\n"
  "  gl_Position = ftransform();\n"
  "}\n"
  "#endif\n"
  "#ifdef FRAGMENT\n"
  "void main() {\n"
  "  gl_FragColor = gl_Color;\n"
  "}\n"
  "#endif\n";

TEST(GLFogPatch, TheVersionLineMayFollowCommentsAndBlankLines)
{
  const struct
  {
    std::string text;
    size_t end;  // where inserted lines go
  } cases[] = {
    {"#version 120\nvoid main() {}", 13},
    {"\n  // header\r\n\n/* a\n b */ #version 110\nx", 39},
    {"// no version here\nvoid main() {}", 0},
    {"/* never closed #version 120\n", 0},
    {"int x; // #version 120\n", 0},
  };
  // In the first case "#version 120" is 12 characters and its newline makes 13. The result is 0
  // when there is no version line, when a comment never closes, or when code comes before the
  // directive.
  for (const auto& c : cases)
    EXPECT_EQ(c.end, GLSLPreambleEnd(c.text)) << c.text;

  std::string text = std::string("// comment\n\n#version 120\n") + kGLSL;
  ASSERT_TRUE(PatchGLSLFog(text, 2));
  // Finding the string at 0 proves that the leading comment stays first and the uniforms follow
  // the version line directly.
  EXPECT_EQ(0u, text.find("// comment\n\n#version 120\nuniform vec4 _brimo_FogColor;")) << text;
}

// The vertex stage stores z right after the position statement, and the fragment stage mixes just
// before its closing brace. Mode 2 is the exponential form: exp2 of minus FogParams.y times z.
// With y = 1.442695 (1 / ln 2, density 1) and z = 0.5 that is exp(-0.5), about 0.61 of the
// object's colour.
TEST(GLFogPatch, GLSLTextsComputeFogAfterPositionAndColour)
{
  std::string text = std::string("#version 120\n") + kGLSL;
  ASSERT_TRUE(PatchGLSLFog(text, 2));
  EXPECT_EQ("#version 120\n"
            "uniform vec4 _brimo_FogColor; uniform vec4 _brimo_FogParams;\nvarying float _brimo_FogVar;\n"
            "#ifdef VERTEX\n"
            "void main() {\n"
            "  gl_Position = ftransform();\n"
            "_brimo_FogVar = gl_Position.z;\n"
            "}\n"
            "#endif\n"
            "#ifdef FRAGMENT\n"
            "void main() {\n"
            "  gl_FragColor = gl_Color;\n"
            "  float _patchFog = _brimo_FogParams.y * _brimo_FogVar;\n"
            "  _patchFog = clamp (exp2(-_patchFog), 0.0, 1.0);\n"
            "  gl_FragColor.rgb = mix (_brimo_FogColor.rgb, gl_FragColor.rgb, _patchFog);\n"
            "}\n"
            "#endif\n",
            text);

  const struct
  {
    // The refused rows lack, in order, the VERTEX section, a position write, the FRAGMENT section
    // and a colour write. The last row shows that writing gl_FragData[0] counts as a colour write.
    std::string text;
    bool ok;
  } failing[] = {
    {"void main() { gl_Position = vec4(0.0); }", false},
    {"#ifdef VERTEX\nvoid main() { gl_FragColor = vec4(1.0); }\n", false},
    {"#ifdef VERTEX\ngl_Position = p;", false},
    {"#ifdef VERTEX\ngl_Position = p;\n#ifdef FRAGMENT\nvoid main() {}\n", false},
    {"#ifdef VERTEX\ngl_Position = p;\n#ifdef FRAGMENT\ngl_FragData[0] = c;\n}\n", true},
  };
  for (const auto& c : failing)
  {
    std::string copy = c.text;
    EXPECT_EQ(c.ok, PatchGLSLFog(copy, 3)) << c.text;
  }
}

// The stages are separate texts here, and the fog factor is computed per vertex, then
// interpolated. For linear fog with FogParams.z = -0.25 and w = 2.25, a position z of 5 gives 1
// (no fog) and 9 gives 0 (full fog).
TEST(GLFogPatch, GLSLESTextsMixIntoAStandInColour)
{
  std::string vertex = "void main() {\n  gl_Position = p;\n}\n";
  std::string fragment = "void main() {\n  gl_FragColor = c;\n}\n";
  ASSERT_TRUE(PatchGLSLESFog(vertex, fragment, 1));
  EXPECT_EQ("uniform highp vec4 _brimo_FogParams;\nvarying lowp float _brimo_FogVar;\n"
            "void main() {\n  gl_Position = p;\n"
            "  _brimo_FogVar = clamp (_brimo_FogParams.z * gl_Position.z + _brimo_FogParams.w, 0.0, 1.0);\n}\n",
            vertex);
  // The shader's own colour write is redirected to a local, which is mixed with the fog colour and
  // copied to gl_FragColor once, before the closing brace.
  EXPECT_EQ("uniform lowp vec4 _brimo_FogColor;\nvarying lowp float _brimo_FogVar;\n"
            "void main() {\n  lowp vec4 _patchFragColor;\n_patchFragColor = c;\n"
            "  _patchFragColor.rgb = mix (_brimo_FogColor.rgb, _patchFragColor.rgb, _brimo_FogVar); gl_FragColor = "
            "_patchFragColor;\n}\n",
            fragment);
  // A vertex text without a position write makes the whole pair fail, even though the fragment
  // text does write a colour.
  std::string noPosition = "void main() {}", untouched = "gl_FragColor = c;\n";
  EXPECT_FALSE(PatchGLSLESFog(noPosition, untouched, 1));
}
}
