#pragma once
// The native side of BrimoEngine.Light, BrimoEngine.LensFlare and
// BrimoEngine.RenderSettings. Light and lens-flare calls resolve the
// wrapper's component (a null wrapper or a destroyed one raises
// NullReferenceException) and forward to its setters, which clamp and
// recompute as the component does for stored data. The render settings calls
// reach the level's settings; while a level has none, getters answer zero
// and setters do nothing.

#include <cstdint>
#include "Runtime/Math/Color.h"
#include "Runtime/Mono/MonoTypes.h"

int32_t Light_get_type(MonoObject* self);
void Light_set_type(MonoObject* self, int32_t value);
void Light_INTERNAL_get_color(MonoObject* self, ColorRGBAf* value);
void Light_INTERNAL_set_color(MonoObject* self, const ColorRGBAf* value);
float Light_get_intensity(MonoObject* self);
void Light_set_intensity(MonoObject* self, float value);
int32_t Light_get_shadows(MonoObject* self);
void Light_set_shadows(MonoObject* self, int32_t value);
float Light_get_shadowStrength(MonoObject* self);
void Light_set_shadowStrength(MonoObject* self, float value);
float Light_get_shadowBias(MonoObject* self);
void Light_set_shadowBias(MonoObject* self, float value);
float Light_get_shadowSoftness(MonoObject* self);
void Light_set_shadowSoftness(MonoObject* self, float value);
float Light_get_shadowSoftnessFade(MonoObject* self);
void Light_set_shadowSoftnessFade(MonoObject* self, float value);
float Light_get_range(MonoObject* self);
void Light_set_range(MonoObject* self, float value);
float Light_get_spotAngle(MonoObject* self);
void Light_set_spotAngle(MonoObject* self, float value);
MonoObject* Light_get_cookie(MonoObject* self);
void Light_set_cookie(MonoObject* self, MonoObject* value);
// The flare resolved (null when unset or gone); a null or destroyed argument
// sets none.
MonoObject* Light_get_flare(MonoObject* self);
void Light_set_flare(MonoObject* self, MonoObject* value);
int32_t Light_get_renderMode(MonoObject* self);
void Light_set_renderMode(MonoObject* self, int32_t value);
int32_t Light_get_cullingMask(MonoObject* self);
void Light_set_cullingMask(MonoObject* self, int32_t value);
// Every listed light of the type whose mask has the layer, in list order.
MonoArray* Light_GetLights(int32_t type, int32_t layer);

MonoObject* LensFlare_get_flare(MonoObject* self);
void LensFlare_set_flare(MonoObject* self, MonoObject* value);
float LensFlare_get_brightness(MonoObject* self);
void LensFlare_set_brightness(MonoObject* self, float value);
void LensFlare_INTERNAL_get_color(MonoObject* self, ColorRGBAf* value);
void LensFlare_INTERNAL_set_color(MonoObject* self, const ColorRGBAf* value);

uint8_t RenderSettings_get_fog();
void RenderSettings_set_fog(uint8_t value);
int32_t RenderSettings_get_fogMode();
void RenderSettings_set_fogMode(int32_t value);
void RenderSettings_INTERNAL_get_fogColor(ColorRGBAf* value);
void RenderSettings_INTERNAL_set_fogColor(const ColorRGBAf* value);
float RenderSettings_get_fogDensity();
void RenderSettings_set_fogDensity(float value);
float RenderSettings_get_fogStartDistance();
void RenderSettings_set_fogStartDistance(float value);
float RenderSettings_get_fogEndDistance();
void RenderSettings_set_fogEndDistance(float value);
void RenderSettings_INTERNAL_get_ambientLight(ColorRGBAf* value);
void RenderSettings_INTERNAL_set_ambientLight(const ColorRGBAf* value);
float RenderSettings_get_haloStrength();
void RenderSettings_set_haloStrength(float value);
float RenderSettings_get_flareStrength();
void RenderSettings_set_flareStrength(float value);
MonoObject* RenderSettings_get_skybox();
void RenderSettings_set_skybox(MonoObject* value);
