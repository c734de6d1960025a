/*
 * Interns the _GrabTexture property name into a global that the shader code uses.
 */
#include "Runtime/Shaders/ShaderPropertyNames.h"

namespace ShaderPropertyNames
{
FastPropertyName grabTexture;
}

void InitShaderPropertyNames()
{
  static const FastPropertyNameGlobal kNames[] = {{&ShaderPropertyNames::grabTexture, "_GrabTexture"}};
  InitFastPropertyNameGlobals(kNames);
}
