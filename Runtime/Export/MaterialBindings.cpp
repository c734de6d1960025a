/*
 * Carries script calls on materials over to native Material objects. Entry points turn the managed
 * wrapper into a Material, convert property names to FastPropertyName keys and forward the call,
 * so the values themselves live in the Material. The three constructors differ only in how they
 * make the object and share AdoptScriptMaterial as their last step. SetPass is the one call here
 * that also writes shared state: it records the shader and the channels in the current pass state,
 * once both of its refusal checks have passed.
 */
#include "Runtime/Export/MaterialBindings.h"

#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Shaders/CurrentPassState.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The result is dereferenced without a test because a null or destroyed wrapper raises inside
// ScriptingObjectToObject and never comes back here.
Material& MaterialOf(MonoObject* self)
{
  return *ScriptingObjectToObject<Material>(self);
}

// Run-time materials: no hide flags, kept across level loads while playing,
// joined to the managed object under construction.
void AdoptScriptMaterial(MonoObject* self, Material* material)
{
  // A failed creation surfaces here for all three constructors, before the wrapper is connected,
  // so a wrapper is never joined to a null material.
  if (material == nullptr)
    throw std::bad_alloc();
  DontDestroyOnLoadIfPlaying(material);
  ConnectScriptObject(self, material);
}
}

void Material_Internal_CreateWithString(MonoObject* self, MonoString* contents)
{
  // Tested before anything is built: raising later would leave a new material that no wrapper
  // refers to.
  if (self == nullptr)
    RaiseNullReferenceException();
  const LabeledString text = MonoStringToStdString(contents);
  Material* material = Material::CreateMaterialFromString(text.c_str(), 0);
  // This test only guards the shader lookup. A null material still goes on to AdoptScriptMaterial,
  // which throws. The shader needs its own mark because it was made along with the material and
  // would otherwise not outlive a level load with it.
  if (material != nullptr)
    DontDestroyOnLoadIfPlaying(material->GetShaderPPtr().Dereference());
  AdoptScriptMaterial(self, material);
}

void Material_Internal_CreateWithShader(MonoObject* self, MonoObject* shader)
{
  if (self == nullptr)
    RaiseNullReferenceException();
  // Resolved before CreateMaterial runs, so a missing shader raises while there is still nothing
  // to clean up.
  Shader& resolved = *ScriptingObjectToObject<Shader>(shader);
  AdoptScriptMaterial(self, Material::CreateMaterial(resolved, 0));
}

void Material_Internal_CreateWithMaterial(MonoObject* self, MonoObject* source)
{
  if (self == nullptr)
    RaiseNullReferenceException();
  const Material& resolved = MaterialOf(source);
  AdoptScriptMaterial(self, Material::CreateMaterialCopy(resolved, 0));
}

void Material_CopyPropertiesFromMaterial(MonoObject* self, MonoObject* other)
{
  // The source is looked up without raising, and before self. A missing source therefore ends in
  // the log message even when self is null as well; self can raise only once there is something to
  // copy.
  Material* source = other != nullptr ? static_cast<Material*>(ResolveWrapperObject(other, Material::kClassID)) : nullptr;
  if (source == nullptr)
  {
    ErrorString("Trying to copy properties from null material.");
    return;
  }
  MaterialOf(self).CopyPropertiesFromMaterial(*source);
}

MonoObject* Material_get_shader(MonoObject* self)
{
  return ObjectToScriptObject(MaterialOf(self).GetShader());
}

void Material_set_shader(MonoObject* self, MonoObject* value)
{
  // Resolving self in its own statement makes a bad self raise before the shader argument is
  // looked at.
  Material& material = MaterialOf(self);
  material.SetShader(ScriptingOptionalObjectArgument<Shader>(value));
}

void Material_SetColor(MonoObject* self, MonoString* propertyName, const ColorRGBAf* color)
{
  MaterialOf(self).SetColor(MonoStringToFastPropertyName(propertyName), *color);
}

ColorRGBAf Material_GetColor(MonoObject* self, MonoString* propertyName)
{
  return MaterialOf(self).GetColor(MonoStringToFastPropertyName(propertyName));
}

void Material_SetFloat(MonoObject* self, MonoString* propertyName, float value)
{
  MaterialOf(self).SetFloat(MonoStringToFastPropertyName(propertyName), value);
}

float Material_GetFloat(MonoObject* self, MonoString* propertyName)
{
  return MaterialOf(self).GetFloat(MonoStringToFastPropertyName(propertyName));
}

void Material_SetMatrix(MonoObject* self, MonoString* propertyName, const Matrix4x4f* matrix)
{
  MaterialOf(self).SetMatrix(MonoStringToFastPropertyName(propertyName), *matrix);
}

Matrix4x4f Material_GetMatrix(MonoObject* self, MonoString* propertyName)
{
  return MaterialOf(self).GetMatrix(MonoStringToFastPropertyName(propertyName));
}

void Material_SetTexture(MonoObject* self, MonoString* propertyName, MonoObject* texture)
{
  Material& material = MaterialOf(self);
  material.SetTexture(MonoStringToFastPropertyName(propertyName), ScriptingOptionalObjectArgument<Texture>(texture));
}

MonoObject* Material_GetTexture(MonoObject* self, MonoString* propertyName)
{
  return ObjectToScriptObject(MaterialOf(self).GetTexture(MonoStringToFastPropertyName(propertyName)));
}

void Material_SetTextureOffset(MonoObject* self, MonoString* propertyName, const Vector2f* offset)
{
  MaterialOf(self).SetTextureOffset(MonoStringToFastPropertyName(propertyName), *offset);
}

void Material_SetTextureScale(MonoObject* self, MonoString* propertyName, const Vector2f* scale)
{
  MaterialOf(self).SetTextureScale(MonoStringToFastPropertyName(propertyName), *scale);
}

// The output is assigned only after the lookup returns, so a call that raises leaves the script's
// value as it was. The scale and pivot getters below work alike.
void Material_Internal_GetTextureOffset(MonoObject* self, MonoString* propertyName, Vector2f* output)
{
  *output = MaterialOf(self).GetTextureOffset(MonoStringToFastPropertyName(propertyName));
}

void Material_Internal_GetTextureScale(MonoObject* self, MonoString* propertyName, Vector2f* output)
{
  *output = MaterialOf(self).GetTextureScale(MonoStringToFastPropertyName(propertyName));
}

void Material_Internal_GetTexturePivot(MonoObject* self, MonoString* propertyName, Vector2f* output)
{
  *output = MaterialOf(self).GetTexturePivot(MonoStringToFastPropertyName(propertyName));
}

uint8_t Material_HasProperty(MonoObject* self, MonoString* propertyName)
{
  return MaterialOf(self).HasProperty(MonoStringToFastPropertyName(propertyName)) ? 1 : 0;
}

MonoString* Material_GetTag(MonoObject* self, MonoString* tag, uint8_t searchFallbacks, MonoString* defaultValue)
{
  const Material& material = MaterialOf(self);
  // The flag is inverted on the way: searchFallbacks = 1 arrives as false, 0 as true. The
  // temporary strings behind both c_str() pointers last until the end of this statement, and the
  // answer is held in a string of its own by then.
  const std::string value = material.GetTag(MonoStringToStdString(tag).c_str(), searchFallbacks == 0,
                                            MonoStringToStdString(defaultValue).c_str());
  return CStringToMonoString(value.c_str());
}

void Material_Lerp(MonoObject* self, MonoObject* start, MonoObject* end, float t)
{
  // All three materials are resolved before Lerp starts, so a missing start or end raises with
  // self still unchanged.
  Material& material = MaterialOf(self);
  Material& from = MaterialOf(start);
  Material& to = MaterialOf(end);
  material.Lerp(from, to, t);
}

int32_t Material_get_passCount(MonoObject* self)
{
  return MaterialOf(self).GetPassCount();
}

// Returns 1 when the pass was applied and 0 when it was refused or gave no channels. With two
// passes, 0 and 1 go through, while -1 and 2 are logged.
uint8_t Material_SetPass(MonoObject* self, int32_t pass)
{
  Material& material = MaterialOf(self);
  const int32_t passCount = material.GetPassCount();
  // A negative pass is as far outside the sub-shader as one past its end.
  if (pass < 0 || pass >= passCount)
  {
    LogMessageString(FormatString("Trying to access pass %d, but material '%s' subshader (0) has only %d valid passes.",
                                  pass, material.GetName(), passCount),
                     0, __FILE__, __LINE__, kLogModeError);
    return 0;
  }
  if (!CheckPassRequireOptions(pass, material))
    return 0;
  // Fetched only after both refusals, which keeps the earlier pass current when this one is turned
  // down.
  CurrentPassState& state = GetCurrentPassStateForSetPass();
  state.shaderInstanceID = material.GetShader()->GetInstanceID();
  // A null result is stored too: the state then names this shader but has no channels, and the
  // script is told 0.
  state.channels = material.SetPass(pass, 0, true);
  return state.channels != nullptr ? 1 : 0;
}

int32_t Material_get_renderQueue(MonoObject* self)
{
  Material& material = MaterialOf(self);
  // A material read from a file takes its shader's queue when its properties are built.
  material.GetProperties();
  return material.GetRenderQueue();
}

void Material_set_renderQueue(MonoObject* self, int32_t value)
{
  MaterialOf(self).SetCustomRenderQueue(value);
}
