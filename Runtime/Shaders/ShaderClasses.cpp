#include "Runtime/Shaders/ShaderClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/python/ScriptMapper.h"
#include "Runtime/python/TextAsset.h"

void ProvideShaderClassImplementations()
{
  ProvideClassImplementation(ScriptMapper::kClassID, MakeClassImplementation<ScriptMapper>(&ProduceObject<ScriptMapper>));
  ProvideTextAssetClassImplementations();
}
