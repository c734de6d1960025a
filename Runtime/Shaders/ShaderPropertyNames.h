#pragma once
// Shader property names the shader code itself sets, interned at start-up.

#include "External/glazekit/Library/FastPropertyName.h"

namespace ShaderPropertyNames
{
// The texture a grab pass copies the screen into.
extern FastPropertyName grabTexture;
}

void InitShaderPropertyNames();
