#pragma once
// Fixed-function fog does not reach GPU programs, so for each fog mode
// (1 linear, 2 exp, 3 exp2) the OpenGL devices rewrite a program's text to
// compute fog itself. Each patch edits the text in place and returns false
// (the text then is not to be used) when it cannot find where to patch.
// Texts come from assets: every search is bounded by the text's own length.

#include <cstdint>
#include <string>

// The uniforms the fog patch adds, which the programs set themselves.
inline constexpr char kFogColorName[] = "_brimo_FogColor";
inline constexpr char kFogParamsName[] = "_brimo_FogParams";

bool PatchARBFragmentFog(std::string& text, int32_t fogMode);
bool PatchARBVertexFog(std::string& text);
// Desktop GLSL with "#ifdef VERTEX" and "#ifdef FRAGMENT" parts.
bool PatchGLSLFog(std::string& text, int32_t fogMode);
// OpenGL ES 2.0: separate vertex and fragment texts.
bool PatchGLSLESFog(std::string& vertex, std::string& fragment, int32_t fogMode);
// Where text may go at the top of a GLSL text: after a leading "#version"
// line (and its line break), which must stay the first thing the compiler
// sees but for comments and blank lines; 0 without one.
size_t GLSLPreambleEnd(const std::string& text);
// The text with line ahead of everything but a leading "#version" line.
std::string WithGLSLPreambleLine(const std::string& text, const char* line);
