#pragma once
// The native side of BrimoEngine.ProceduralMaterial: reading and changing the
// generator inputs by name, their cache flags, the material's cache size,
// animation rate and load-time generation, rebuilding its textures, and the
// descriptions of its inputs; plus the procedural system's processor usage.
//
// Every instance call resolves self first (a null or destroyed material
// raises NullReferenceException), then converts the name. A name the
// material has no input for gives the neutral value (false, 0, zero, -1,
// null) or changes nothing; the inputs are read and written under the
// procedural input lock, which the generation thread also takes.

#include <cstdint>
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Mono/MonoTypes.h"

MonoArray* ProceduralMaterial_GetProceduralPropertyDescriptions(MonoObject* self);
uint8_t ProceduralMaterial_HasProceduralProperty(MonoObject* self, MonoString* inputName);
uint8_t ProceduralMaterial_GetProceduralBoolean(MonoObject* self, MonoString* inputName);
void ProceduralMaterial_SetProceduralBoolean(MonoObject* self, MonoString* inputName, uint8_t value);
float ProceduralMaterial_GetProceduralFloat(MonoObject* self, MonoString* inputName);
void ProceduralMaterial_SetProceduralFloat(MonoObject* self, MonoString* inputName, float value);
Vector4f ProceduralMaterial_GetProceduralVector(MonoObject* self, MonoString* inputName);
void ProceduralMaterial_SetProceduralVector(MonoObject* self, MonoString* inputName, const Vector4f* value);
ColorRGBAf ProceduralMaterial_GetProceduralColor(MonoObject* self, MonoString* inputName);
void ProceduralMaterial_SetProceduralColor(MonoObject* self, MonoString* inputName, const ColorRGBAf* value);
int32_t ProceduralMaterial_GetProceduralEnum(MonoObject* self, MonoString* inputName);
void ProceduralMaterial_SetProceduralEnum(MonoObject* self, MonoString* inputName, int32_t index);
MonoObject* ProceduralMaterial_GetProceduralTexture(MonoObject* self, MonoString* inputName);
void ProceduralMaterial_SetProceduralTexture(MonoObject* self, MonoString* inputName, MonoObject* texture);
uint8_t ProceduralMaterial_IsProceduralPropertyCached(MonoObject* self, MonoString* inputName);
void ProceduralMaterial_CacheProceduralProperty(MonoObject* self, MonoString* inputName, uint8_t value);
void ProceduralMaterial_ClearCache(MonoObject* self);
int32_t ProceduralMaterial_get_cacheSize(MonoObject* self);
void ProceduralMaterial_set_cacheSize(MonoObject* self, int32_t value);
int32_t ProceduralMaterial_get_animationUpdateRate(MonoObject* self);
void ProceduralMaterial_set_animationUpdateRate(MonoObject* self, int32_t value);
void ProceduralMaterial_RebuildTextures(MonoObject* self);
void ProceduralMaterial_RebuildTexturesImmediately(MonoObject* self);
uint8_t ProceduralMaterial_get_isProcessing(MonoObject* self);
void ProceduralMaterial_StopRebuilds();
uint8_t ProceduralMaterial_get_isLoadTimeGenerated(MonoObject* self);
void ProceduralMaterial_set_isLoadTimeGenerated(MonoObject* self, uint8_t value);
uint8_t ProceduralMaterial_get_isSupported();
int32_t ProceduralMaterial_get_substanceProcessorUsage();
void ProceduralMaterial_set_substanceProcessorUsage(int32_t value);
