#include "Runtime/Shaders/ShaderClasses.h"

#include "External/glazekit/Library/IntShader.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/ProceduralTexture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ProceduralMaterial.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/python/ScriptMapper.h"
#include "Runtime/python/TextAsset.h"

void ProvideShaderClassImplementations()
{
  ProvideClassImplementation(ScriptMapper::kClassID, MakeClassImplementation<ScriptMapper>(&ProduceObject<ScriptMapper>));
  ProvideClassImplementation(Material::kClassID, MakeClassImplementation<Material>(&ProduceObject<Material>));
  // The procedural texture is filed here, with its material: its uploads
  // rebind the material's texture properties.
  ProvideClassImplementation(ProceduralMaterial::kClassID,
                             MakeClassImplementation<ProceduralMaterial>(&ProduceObject<ProceduralMaterial>));
  ProvideClassImplementation(ProceduralTexture::kClassID,
                             MakeClassImplementation<ProceduralTexture>(&ProduceObject<ProceduralTexture>));
  ProvideClassImplementation(Shader::kClassID, MakeClassImplementation<Shader>(&ProduceObject<Shader>));
  ProvideTextAssetClassImplementations();
  // Fallback and UsePass find shaders through the name mapper; a device
  // reset or resolution switch parses every shader again.
  GlazeKit::SetParsedShaderFinder(&FindParsedShaderByName);
  SetShaderReloadPass(&Shader::ReloadAll);
}
