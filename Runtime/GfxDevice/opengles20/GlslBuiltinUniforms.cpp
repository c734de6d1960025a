/*
 * Builds the fixed table that pairs each GLSL built-in name with the engine parameter that feeds
 * it. InitGlslBuiltinUniforms resets the counter and appends records through Add in a set order,
 * so a record's id is its index. Readers get null until one build has reached the expected count.
 * The table, counter and flag are plain globals without a lock, so the build has to finish before
 * another thread reads.
 */
#include "Runtime/GfxDevice/opengles20/GlslBuiltinUniforms.h"

#include <cstring>
#include <string>

namespace
{
GlslBuiltinUniform gUniforms[kGlslBuiltinUniformCount];
int32_t gCount = 0;
bool gBuilt = false;

void CopyName(char (&dest)[40], const std::string& name)
{
  // strncpy leaves no terminator when the name fills the 39 bytes it may write, so the last byte
  // is set by hand.
  strncpy(dest, name.c_str(), sizeof dest - 1);
  dest[sizeof dest - 1] = '\0';
}

// Appends one record; without an engine name the GLSL name serves as both.
void Add(GlslUniformType type, const std::string& glslName, const std::string& engineName = std::string())
{
  GlslBuiltinUniform& u = gUniforms[gCount];
  u.id = gCount++;
  CopyName(u.glslName, glslName);
  CopyName(u.engineName, engineName.empty() ? glslName : engineName);
  u.type = type;
  u.arraySize = -1;
}

std::string Indexed(const char* prefix, int i, const char* suffix = "")
{
  return prefix + std::to_string(i) + suffix;
}
}

const GlslBuiltinUniform* GetGlslBuiltinUniforms()
{
  return gBuilt ? gUniforms : nullptr;
}

void InitGlslBuiltinUniforms()
{
  // Starting again from 0 makes a second call rewrite the same records instead of appending past
  // the end.
  gCount = 0;
  Add(kGlslUniformMat4, "gl_ProjectionMatrix", "glstate_matrix_projection");
  Add(kGlslUniformMat3, "_glesNormalMatrix");
  Add(kGlslUniformMat4, "gl_ModelViewProjectionMatrix", "glstate_matrix_mvp");
  Add(kGlslUniformMat4, "gl_ModelViewMatrixTranspose", "glstate_matrix_transpose_modelview0");
  Add(kGlslUniformMat4, "gl_ModelViewMatrixInverseTranspose", "glstate_matrix_invtrans_modelview0");
  Add(kGlslUniformMat4, "gl_ModelViewMatrix", "glstate_matrix_modelview0");
  for (int i = 0; i < 8; ++i)
    Add(kGlslUniformMat4, Indexed("gl_TextureMatrix", i), Indexed("glstate_matrix_texture", i));
  Add(kGlslUniformFloat, "_glesAlphaTestReference");
  for (int i = 0; i < 4; ++i)
    Add(kGlslUniformVec4, Indexed("_glesLightSource[", i, "].diffuse"), Indexed("brimo_LightColor", i));
  for (int i = 0; i < 4; ++i)
    Add(kGlslUniformVec4, Indexed("_glesLightSource[", i, "].position"), Indexed("brimo_LightPosition", i));
  for (int i = 0; i < 4; ++i)
    Add(kGlslUniformVec4, Indexed("_glesLightSource[", i, "].spotDirection"), Indexed("glstate_light", i, "_spotDirection"));
  for (int i = 0; i < 4; ++i)
    Add(kGlslUniformVec4, Indexed("_glesLightSource[", i, "].atten"), Indexed("brimo_LightAtten", i));
  Add(kGlslUniformVec4, "_glesLightModel.ambient", "glstate_lightmodel_ambient");
  Add(kGlslUniformVec4, "_glesFrontMaterial.emission");
  Add(kGlslUniformVec4, "_glesFrontMaterial.ambient");
  Add(kGlslUniformVec4, "_glesFrontMaterial.diffuse");
  Add(kGlslUniformVec4, "_glesFrontMaterial.specular");
  Add(kGlslUniformFloat, "_glesFrontMaterial.shininess");
  Add(kGlslUniformVec4, "_glesFogColor");
  Add(kGlslUniformVec4, "_glesFogParams");
  Add(kGlslUniformVec4, "_glesFFColor");
  for (int i = 0; i < 8; ++i)
    Add(kGlslUniformVec4, Indexed("_glesTextureEnvColor", i));
  // 6 matrices, 8 texture matrices, 1 alpha reference, 16 light vectors, 9 single values and 8
  // environment colours make 48. A record added above needs kGlslBuiltinUniformCount changed with
  // it.
  gBuilt = gCount == kGlslBuiltinUniformCount;
}
