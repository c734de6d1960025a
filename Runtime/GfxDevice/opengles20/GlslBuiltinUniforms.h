#pragma once
// The GLSL built-in uniforms of the OpenGL ES 2.0 back end: each GLSL name a
// translated shader uses for fixed-function state, with the engine's built-in
// parameter that feeds it. Ids are table positions; the table is built at
// start-up.

#include <cstdint>

enum GlslUniformType : int32_t
{
  kGlslUniformFloat = 0,
  kGlslUniformVec4 = 1,
  kGlslUniformMat4 = 2,
  kGlslUniformMat3 = 3
};

struct GlslBuiltinUniform
{
  int32_t id = 0;
  char glslName[40] = {};
  char engineName[40] = {};
  GlslUniformType type = kGlslUniformFloat;
  int32_t arraySize = -1;
};

inline constexpr int32_t kGlslBuiltinUniformCount = 48;

// The built table, or null before InitGlslBuiltinUniforms.
const GlslBuiltinUniform* GetGlslBuiltinUniforms();
void InitGlslBuiltinUniforms();
