#pragma once
// What the material tests share: the shader asset fixture plus materials
// destroyed after each test, a shader declaring a colour, a texture and a
// float over two passes, and the colour space and fog hook restored.

#include "External/glazekit/Library/ShaderRenderHooks.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Runtime/Shaders/Asset/ShaderAssetFixture.h"

inline const char kMaterialTestShader[] =
  "Shader \"Test/Material\" { Properties { _Color (\"c\", Color) = (1,1,1,1) "
  "_MainTex (\"t\", 2D) = \"white\" {} _Gloss (\"g\", Float) = 0.25 } "
  "SubShader { Tags { \"Queue\" = \"Transparent\" } Pass { Color [_Color] SetTexture [_MainTex] { combine texture * primary } } "
  "Pass { Color (0,1,0,1) } } }";

class MaterialTest : public ShaderAssetTest
{
protected:
  void SetUp() override
  {
    ShaderAssetTest::SetUp();
    m_SavedHooks = GlazeKit::GetShaderRenderHooks();
    GlazeKit::ShaderRenderHooks hooks = m_SavedHooks;
    hooks.globalFogMode = [] { return gFogMode; };
    GlazeKit::SetShaderRenderHooks(hooks);
    gFogMode = 0;
    SetEnabledShaderKeywords(0);
    SetActiveColorSpace(0);
  }
  void TearDown() override
  {
    for (int32_t id : m_MaterialIds)
      DestroyObjectById(id);
    if (Material* fallback = Material::GetDefault())
      DestroyObjectById(fallback->GetInstanceID());
    SetActiveColorSpace(0);
    SetEnabledShaderKeywords(0);
    GlazeKit::SetShaderRenderHooks(m_SavedHooks);
    ShaderAssetTest::TearDown();
  }

  // A new material (destroyed after the test), optionally on a shader.
  Material* MakeMaterial(Shader* shader = nullptr)
  {
    Material* material = static_cast<Material*>(CreateObjectOfClass(Material::kClassID, 0, kMemDefault, kCreateObjectDefault));
    Keep(material);
    if (shader != nullptr)
      material->SetShader(shader);
    return material;
  }
  Material* Keep(Material* material)
  {
    if (material != nullptr)
      m_MaterialIds.push_back(material->GetInstanceID());
    return material;
  }

  static inline int32_t gFogMode = 0;
  std::vector<int32_t> m_MaterialIds;
  GlazeKit::ShaderRenderHooks m_SavedHooks;
};
