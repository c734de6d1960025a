#pragma once
// The native side of BrimoEngine.Shader: finding shaders by name (the
// script mapper's, or the built-in resources'), their support, LOD and
// queue, and the values every shader reads: the global property sheet and
// the global keyword set. Property names are turned into ids as they come
// in (null gives -1, which names nothing).
//
// What scripts may not do raises: a null or destroyed self or global texture
// is a NullReferenceException. The texture-environment calls need the
// environment a global texture of that name made; without one they do
// nothing, and a texture-coordinate mode outside the device's modes is
// refused with an error.

#include <cstdint>
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Mono/MonoTypes.h"

MonoObject* Shader_Find(MonoString* name);
MonoObject* Shader_FindBuiltin(MonoString* name);
uint8_t Shader_get_isSupported(MonoObject* self);
int32_t Shader_get_maximumLOD(MonoObject* self);
void Shader_set_maximumLOD(MonoObject* self, int32_t value);
int32_t Shader_get_globalMaximumLOD();
void Shader_set_globalMaximumLOD(int32_t value);
int32_t Shader_get_renderQueue(MonoObject* self);
int32_t Shader_PropertyToID(MonoString* name);
void Shader_SetGlobalColor(MonoString* propertyName, const ColorRGBAf* color);
void Shader_SetGlobalFloat(MonoString* propertyName, float value);
void Shader_SetGlobalMatrix(MonoString* propertyName, const Matrix4x4f* matrix);
void Shader_SetGlobalTexture(MonoString* propertyName, MonoObject* texture);
void Shader_SetGlobalTexGenMode(MonoString* propertyName, int32_t mode);
void Shader_SetGlobalTextureMatrixName(MonoString* propertyName, MonoString* matrixName);
void Shader_EnableKeyword(MonoString* keyword);
void Shader_DisableKeyword(MonoString* keyword);
