#pragma once
// A material over a shader of the test's own text for GUI drawing tests:
// _MainTex times the vertex colour, no depth test, no culling. The shader
// the material is made from goes with it.

#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

inline constexpr const char* kGUITestShaderText =
  "Shader \"Hidden/GUITestQuad\" { Properties { _MainTex (\"\", 2D) = \"white\" {} }\n"
  "SubShader { Pass { ZTest Always ZWrite Off Cull Off\n"
  "BindChannels { Bind \"vertex\", vertex Bind \"color\", color Bind \"texcoord\", texcoord }\n"
  "SetTexture [_MainTex] { combine texture * primary } } } }";

inline Material* MakeGUITestMaterial()
{
  return Material::CreateMaterialFromString(kGUITestShaderText, kHideAndDontSave);
}

inline void DestroyGUITestMaterial(Material* material)
{
  if (material == nullptr)
    return;
  Shader* shader = material->GetShader();
  DeleteObject(material);
  if (shader != nullptr && shader != Shader::GetDefault())
    DeleteObject(shader);
}
