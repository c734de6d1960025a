#pragma once
// Direct3D 9 applies fixed-function fog after pixel shaders of model 2.x and
// below but not after model 3.0 shaders, so a vs_3_0 / ps_3_0 program gets a
// rewritten variant per fog mode: the vertex side writes the position's depth
// to the fog output o9, the pixel side reads it from v9 and blends the colour
// output with the fog colour itself.
//
// Program texts come from shader assets: every search and insert here is
// bounded by the text's own length, numbers read from the text saturate
// instead of overflowing, and a patch that cannot find its place fails
// (the text is then not to be used) rather than guessing.

#include <cstdint>
#include <string>

class GpuProgramParameters;

// The fog output and input register: o9 in vertex programs, v9 in pixel ones.
inline constexpr int32_t kD3D9FogRegister = 9;

// The highest n of a declaration "dcl_<usage> <letter>n", -1 without one.
int32_t FindMaxDeclaredRegister(const std::string& text, char letter);
// Inserts "dcl_fog <name>" as the new second line; false when the text has no
// line after its version line.
bool InsertFogDeclaration(const char* name, std::string& text);
// The first constant register past everything the program reads or defines:
// its value parameters, its built-in matrices and its "def c" lines.
int32_t FindFreeConstantRegister(const GpuProgramParameters& params, const std::string& text);

// vs_3_0 only (other texts succeed unchanged): declares o9 as the fog output
// and writes the depth of o0 to it next to the line that writes o0.
bool PatchVertexShaderFog(std::string& text);
// ps_3_0 only (other texts succeed unchanged): declares v9 as the fog input,
// renders into r30 and appends the blend for fogMode (1 linear, 2 exp,
// 3 exp2) with the fog colour in c<colorRegister> and the fog parameters in
// c<paramsRegister>.
bool PatchPixelShaderFog(std::string& text, int32_t fogMode, int32_t colorRegister, int32_t paramsRegister);

