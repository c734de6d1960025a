/*
 * Gives scripts access to shader lookup, per-shader settings, global shader properties and
 * keywords. Script strings are converted on entry: property names become FastPropertyName values,
 * while shader and keyword names become ordinary strings. Global values are written to one shared
 * property sheet rather than to a particular shader or material. The texture coordinate mode and
 * matrix name modify an entry already in that sheet, so a global texture must be set under the
 * same name before either has an effect.
 */
#include "Runtime/Export/ShaderBindings.h"

#include <cstring>
#include "External/glazekit/Library/IntShader.h"
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/python/ScriptMapper.h"

namespace
{
// Returns a reference so that the accessors below can call through it directly; they rely on self
// resolving to a native shader.
Shader& ShaderOf(MonoObject* self)
{
  return *ScriptingObjectToObject<Shader>(self);
}

// The global sheet's environment of a texture property; null until a global
// texture of that name was set.
GlazeKit::TexEnv* FindGlobalTexEnv(MonoString* propertyName)
{
  return GlazeKit::GetGlobalProperties().FindTexEnv(MonoStringToFastPropertyName(propertyName));
}
}

MonoObject* Shader_Find(MonoString* name)
{
  // Shaders are found by name through the script mapper, and without one the answer is null. The
  // builtin lookup below uses the builtin resource manager instead and so does not need the
  // mapper.
  const ScriptMapper* mapper = GetScriptMapperPtr();
  if (mapper == nullptr)
    return nullptr;
  return ObjectToScriptObject(mapper->FindShader(MonoStringToStdString(name).c_str()));
}

MonoObject* Shader_FindBuiltin(MonoString* name)
{
  return ObjectToScriptObject(GetBuiltinResourceManager().GetResource(Shader::kClassID, MonoStringToStdString(name).c_str()));
}

uint8_t Shader_get_isSupported(MonoObject* self) { return ShaderOf(self).IsSupported() ? 1 : 0; }
int32_t Shader_get_maximumLOD(MonoObject* self) { return ShaderOf(self).GetMaximumLOD(); }
void Shader_set_maximumLOD(MonoObject* self, int32_t value) { ShaderOf(self).SetMaximumLOD(value); }
int32_t Shader_get_globalMaximumLOD() { return Shader::GetGlobalMaximumLOD(); }
void Shader_set_globalMaximumLOD(int32_t value) { Shader::SetGlobalMaximumLOD(value); }

int32_t Shader_get_renderQueue(MonoObject* self)
{
  const GlazeKit::IntShader* parsed = ShaderOf(self).GetParsedForm();
  // The queue is a property of the parsed form; a shader that has none reports the default queue.
  return parsed != nullptr ? parsed->GetQueue() : GlazeKit::kDefaultRenderQueue;
}

int32_t Shader_PropertyToID(MonoString* name)
{
  // The ID is the index of the converted property name, the same number
  // Shader_SetGlobalTextureMatrixName stores for its matrix.
  return MonoStringToFastPropertyName(name).index;
}

void Shader_SetGlobalColor(MonoString* propertyName, const ColorRGBAf* color)
{
  // Global colours are taken as given: no colour-space conversion.
  GlazeKit::GetGlobalProperties().SetVector(MonoStringToFastPropertyName(propertyName),
                                            Vector4f(color->r, color->g, color->b, color->a));
}

void Shader_SetGlobalFloat(MonoString* propertyName, float value)
{
  GlazeKit::GetGlobalProperties().SetFloat(MonoStringToFastPropertyName(propertyName), value);
}

void Shader_SetGlobalMatrix(MonoString* propertyName, const Matrix4x4f* matrix)
{
  GlazeKit::GetGlobalProperties().SetMatrix(MonoStringToFastPropertyName(propertyName), *matrix);
}

void Shader_SetGlobalTexture(MonoString* propertyName, MonoObject* texture)
{
  // The texture is resolved before the sheet is touched. Storing it under this name is what lets
  // FindGlobalTexEnv find an entry later.
  Texture* resolved = ScriptingObjectToObject<Texture>(texture);
  GlazeKit::GetGlobalProperties().SetTexture(MonoStringToFastPropertyName(propertyName), resolved);
}

void Shader_SetGlobalTexGenMode(MonoString* propertyName, int32_t mode)
{
  // The mode picks device state: one the device does not have is refused.
  if (mode < 0 || mode >= kTexGenModeCount)
  {
    // Valid modes run from 0 to kTexGenModeCount - 1. The check comes before the cast to the enum
    // and before the lookup, so a bad mode is reported even when no such texture is set.
    ErrorString(FormatString("Texture coordinate generation mode %d is not a valid mode.", mode).c_str());
    return;
  }
  if (GlazeKit::TexEnv* env = FindGlobalTexEnv(propertyName))
    env->SetTexGen(TexGenMode(mode));
}

void Shader_SetGlobalTextureMatrixName(MonoString* propertyName, MonoString* matrixName)
{
  GlazeKit::TexEnv* env = FindGlobalTexEnv(propertyName);
  // With no global texture of that name there is nothing to attach the matrix to, and the name is
  // not kept for a texture set later.
  if (env == nullptr)
    return;
  env->SetMatrixName(MonoStringToFastPropertyName(matrixName).index);
  // The matrix now comes from a property: no longer known to be the identity.
  float matrix[16];
  // The current values are copied out first so that SetMatrix is not given a pointer into the
  // entry it is about to write. The 16 numbers stay the same; the call is made for its effect on
  // the identity state.
  std::memcpy(matrix, env->GetMatrix(), sizeof(matrix));
  env->SetMatrix(matrix);
}

void Shader_EnableKeyword(MonoString* keyword)
{
  // The converted keyword is a temporary that lasts until the call returns. Keywords are switched
  // through free functions, apart from the property sheet, and take no shader argument.
  EnableShaderKeyword(MonoStringToStdString(keyword).c_str());
}

void Shader_DisableKeyword(MonoString* keyword)
{
  DisableShaderKeyword(MonoStringToStdString(keyword).c_str());
}
