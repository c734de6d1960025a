#pragma once
// The native side of BrimoEngine.Material: the three constructors (from
// shader text, a shader or another material), the shader, property values
// by name, tags, Lerp, the render queue and SetPass, which applies a pass for
// a script's own drawing and records it as the current pass.
//
// Materials made here are run-time objects (hide flags 0) that, while the
// game plays, survive level loads with the shader made from their text. A
// null or destroyed self, shader or source material raises
// NullReferenceException; copying properties from a missing material is
// logged instead. A pass outside the shader's first sub-shader is logged and
// refused, a pass the quality level disables is refused silently; neither
// touches the current pass.

#include <cstdint>
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Mono/MonoTypes.h"

void Material_Internal_CreateWithString(MonoObject* self, MonoString* contents);
void Material_Internal_CreateWithShader(MonoObject* self, MonoObject* shader);
void Material_Internal_CreateWithMaterial(MonoObject* self, MonoObject* source);
void Material_CopyPropertiesFromMaterial(MonoObject* self, MonoObject* other);
MonoObject* Material_get_shader(MonoObject* self);
void Material_set_shader(MonoObject* self, MonoObject* value);
void Material_SetColor(MonoObject* self, MonoString* propertyName, const ColorRGBAf* color);
ColorRGBAf Material_GetColor(MonoObject* self, MonoString* propertyName);
void Material_SetFloat(MonoObject* self, MonoString* propertyName, float value);
float Material_GetFloat(MonoObject* self, MonoString* propertyName);
void Material_SetMatrix(MonoObject* self, MonoString* propertyName, const Matrix4x4f* matrix);
Matrix4x4f Material_GetMatrix(MonoObject* self, MonoString* propertyName);
void Material_SetTexture(MonoObject* self, MonoString* propertyName, MonoObject* texture);
MonoObject* Material_GetTexture(MonoObject* self, MonoString* propertyName);
void Material_SetTextureOffset(MonoObject* self, MonoString* propertyName, const Vector2f* offset);
void Material_SetTextureScale(MonoObject* self, MonoString* propertyName, const Vector2f* scale);
void Material_Internal_GetTextureOffset(MonoObject* self, MonoString* propertyName, Vector2f* output);
void Material_Internal_GetTextureScale(MonoObject* self, MonoString* propertyName, Vector2f* output);
void Material_Internal_GetTexturePivot(MonoObject* self, MonoString* propertyName, Vector2f* output);
uint8_t Material_HasProperty(MonoObject* self, MonoString* propertyName);
MonoString* Material_GetTag(MonoObject* self, MonoString* tag, uint8_t searchFallbacks, MonoString* defaultValue);
void Material_Lerp(MonoObject* self, MonoObject* start, MonoObject* end, float t);
int32_t Material_get_passCount(MonoObject* self);
uint8_t Material_SetPass(MonoObject* self, int32_t pass);
int32_t Material_get_renderQueue(MonoObject* self);
void Material_set_renderQueue(MonoObject* self, int32_t value);
