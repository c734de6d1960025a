#pragma once
// The native side of BrimoEngine.QualitySettings and of the texture globals
// that BrimoEngine.Texture shares with it. The properties read and write the
// current quality level; out-of-range values are clamped by the quality
// settings, never refused. Without the quality settings manager (before the
// global managers load) the getters answer zero and the setters do nothing.

#include <cstdint>
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

int32_t QualitySettings_GetQualityLevel();
void QualitySettings_SetQualityLevel(int32_t index, uint8_t applyExpensiveChanges);
void QualitySettings_set_currentLevel(int32_t index);
void QualitySettings_IncreaseLevel(uint8_t applyExpensiveChanges);
void QualitySettings_DecreaseLevel(uint8_t applyExpensiveChanges);
MonoArray* QualitySettings_get_names();

int32_t QualitySettings_get_pixelLightCount();
void QualitySettings_set_pixelLightCount(int32_t value);
int32_t QualitySettings_get_shadowProjection();
void QualitySettings_set_shadowProjection(int32_t value);
int32_t QualitySettings_get_shadowCascades();
void QualitySettings_set_shadowCascades(int32_t value);
float QualitySettings_get_shadowDistance();
void QualitySettings_set_shadowDistance(float value);
uint8_t QualitySettings_get_softVegetation();
void QualitySettings_set_softVegetation(uint8_t value);
int32_t QualitySettings_get_vSyncCount();
void QualitySettings_set_vSyncCount(int32_t value);
int32_t QualitySettings_get_antiAliasing();
void QualitySettings_set_antiAliasing(int32_t value);
float QualitySettings_get_lodBias();
void QualitySettings_set_lodBias(float value);
int32_t QualitySettings_get_maximumLODLevel();
void QualitySettings_set_maximumLODLevel(int32_t value);
int32_t QualitySettings_get_blendWeights();
void QualitySettings_set_blendWeights(int32_t value);

// Also bound as Texture.masterTextureLimit and Texture.anisotropicFiltering.
int32_t QualitySettings_get_masterTextureLimit();
void QualitySettings_set_masterTextureLimit(int32_t value);
int32_t QualitySettings_get_anisotropicFiltering();
void QualitySettings_set_anisotropicFiltering(int32_t value);

// The frames the CPU may run ahead of the GPU, -1 (the driver's choice)
// .. 10; -1 without a device.
int32_t QualitySettings_get_maxQueuedFrames();
void QualitySettings_set_maxQueuedFrames(int32_t value);

// The player settings' colour space, and the one in force (gamma when the
// device lacks the chosen one). Gamma without player settings.
int32_t QualitySettings_get_desiredColorSpace();
int32_t QualitySettings_get_activeColorSpace();

// The level's lightmap settings (lightmap list, mode, baked colour space and
// light-probe asset), the light-probe asset's probes and the lighting it
// interpolates, and the occlusion area's and portal's script properties.
// What scripts hand in is checked before anything changes: a null lightmap
// array or element raises NullReferenceException "(null)", coefficient arrays
// of the wrong length raise ArgumentException.

// --- LightmapSettings (static) --------------------------------------------------------
// New LightmapData objects, one per entry (far, near); empty without settings.
MonoArray* LightmapSettings_get_lightmaps();
void LightmapSettings_set_lightmaps(MonoArray* value);
int32_t LightmapSettings_get_lightmapsMode();
void LightmapSettings_set_lightmapsMode(int32_t value);
int32_t LightmapSettings_get_bakedColorSpace();
MonoObject* LightmapSettings_get_lightProbes();
void LightmapSettings_set_lightProbes(MonoObject* value);

// --- LightProbes ---------------------------------------------------------------------
MonoArray* LightProbes_get_positions(MonoObject* self);
MonoArray* LightProbes_get_coefficients(MonoObject* self);
void LightProbes_set_coefficients(MonoObject* self, MonoArray* value);
int32_t LightProbes_get_count(MonoObject* self);
int32_t LightProbes_get_cellCount(MonoObject* self);
// 27 zeros when the asset has no cells.
void LightProbes_GetInterpolatedLightProbe(MonoObject* self, const Vector3f* position, MonoObject* renderer,
                                           MonoArray* coefficients);

// --- OcclusionArea, OcclusionPortal ----------------------------------------------------
void OcclusionArea_INTERNAL_get_center(MonoObject* self, Vector3f* value);
void OcclusionArea_INTERNAL_set_center(MonoObject* self, const Vector3f* value);
void OcclusionArea_INTERNAL_get_size(MonoObject* self, Vector3f* value);
void OcclusionArea_INTERNAL_set_size(MonoObject* self, const Vector3f* value);
uint8_t OcclusionPortal_get_open(MonoObject* self);
// The scene's culling keeps the portal open while its game object is inactive.
void OcclusionPortal_set_open(MonoObject* self, uint8_t value);
