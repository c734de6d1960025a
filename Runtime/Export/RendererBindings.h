#pragma once
// The native side of BrimoEngine.Renderer, Projector, Skybox, TrailRenderer
// and LineRenderer (the lens flare's bindings sit with the lights').
//
// Every call resolves self (a null or destroyed wrapper raises
// NullReferenceException). References a script hands over are stored as the
// wrapper's instance id where the renderer keeps a reference without
// resolving it (the shared material, static batch root, light-probe anchor,
// projector material); the typed reference then reads an object of another
// class as none. Material and subset slots grow to reach the index written,
// never shrink; an index outside them is refused by the renderer with its
// own log line. A null material array raises "material array is null".
// Render draws with the pass the script set last (Material.SetPass) and
// leaves the device's view and world matrices as it found them; without a
// live pass it logs and draws nothing.

#include <cstdint>
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Mono/MonoTypes.h"

// --- Renderer -----------------------------------------------------------------
uint8_t Renderer_get_enabled(MonoObject* self);
void Renderer_set_enabled(MonoObject* self, uint8_t value);
uint8_t Renderer_get_castShadows(MonoObject* self);
void Renderer_set_castShadows(MonoObject* self, uint8_t value);
uint8_t Renderer_get_receiveShadows(MonoObject* self);
void Renderer_set_receiveShadows(MonoObject* self, uint8_t value);
MonoObject* Renderer_get_material(MonoObject* self);
void Renderer_set_material(MonoObject* self, MonoObject* value);
MonoObject* Renderer_get_sharedMaterial(MonoObject* self);
MonoArray* Renderer_get_sharedMaterials(MonoObject* self);
void Renderer_set_sharedMaterials(MonoObject* self, MonoArray* value);
MonoArray* Renderer_get_materials(MonoObject* self);
MonoObject* Renderer_get_staticBatchRootTransform(MonoObject* self);
void Renderer_set_staticBatchRootTransform(MonoObject* self, MonoObject* value);
int32_t Renderer_get_staticBatchIndex(MonoObject* self);
void Renderer_SetSubsetIndex(MonoObject* self, int32_t index, int32_t subSetIndexForMaterial);
uint8_t Renderer_get_isPartOfStaticBatch(MonoObject* self);
void Renderer_INTERNAL_get_worldToLocalMatrix(MonoObject* self, Matrix4x4f* value);
void Renderer_INTERNAL_get_localToWorldMatrix(MonoObject* self, Matrix4x4f* value);
void Renderer_INTERNAL_get_bounds(MonoObject* self, AABB* value);
int32_t Renderer_get_lightmapIndex(MonoObject* self);
void Renderer_set_lightmapIndex(MonoObject* self, int32_t value);
void Renderer_INTERNAL_get_lightmapTilingOffset(MonoObject* self, Vector4f* value);
void Renderer_INTERNAL_set_lightmapTilingOffset(MonoObject* self, const Vector4f* value);
uint8_t Renderer_get_isVisible(MonoObject* self);
uint8_t Renderer_get_useLightProbes(MonoObject* self);
void Renderer_set_useLightProbes(MonoObject* self, uint8_t value);
MonoObject* Renderer_get_lightProbeAnchor(MonoObject* self);
void Renderer_set_lightProbeAnchor(MonoObject* self, MonoObject* value);
void Renderer_SetPropertyBlock(MonoObject* self, MonoObject* properties);
void Renderer_Render(MonoObject* self, int32_t material);

// --- Projector ----------------------------------------------------------------
float Projector_get_nearClipPlane(MonoObject* self);
void Projector_set_nearClipPlane(MonoObject* self, float value);
float Projector_get_farClipPlane(MonoObject* self);
void Projector_set_farClipPlane(MonoObject* self, float value);
float Projector_get_fieldOfView(MonoObject* self);
void Projector_set_fieldOfView(MonoObject* self, float value);
float Projector_get_aspectRatio(MonoObject* self);
void Projector_set_aspectRatio(MonoObject* self, float value);
uint8_t Projector_get_orthographic(MonoObject* self);
void Projector_set_orthographic(MonoObject* self, uint8_t value);
float Projector_get_orthographicSize(MonoObject* self);
void Projector_set_orthographicSize(MonoObject* self, float value);
int32_t Projector_get_ignoreLayers(MonoObject* self);
void Projector_set_ignoreLayers(MonoObject* self, int32_t value);
MonoObject* Projector_get_material(MonoObject* self);
void Projector_set_material(MonoObject* self, MonoObject* value);

// --- Skybox -------------------------------------------------------------------
MonoObject* Skybox_get_material(MonoObject* self);
void Skybox_set_material(MonoObject* self, MonoObject* value);

// --- TrailRenderer ------------------------------------------------------------
float TrailRenderer_get_time(MonoObject* self);
void TrailRenderer_set_time(MonoObject* self, float value);
float TrailRenderer_get_startWidth(MonoObject* self);
void TrailRenderer_set_startWidth(MonoObject* self, float value);
float TrailRenderer_get_endWidth(MonoObject* self);
void TrailRenderer_set_endWidth(MonoObject* self, float value);
uint8_t TrailRenderer_get_autodestruct(MonoObject* self);
void TrailRenderer_set_autodestruct(MonoObject* self, uint8_t value);

// --- LineRenderer -------------------------------------------------------------
void LineRenderer_SetWidth(MonoObject* self, float start, float end);
void LineRenderer_SetColors(MonoObject* self, const ColorRGBAf* start, const ColorRGBAf* end);
void LineRenderer_SetVertexCount(MonoObject* self, int32_t count);
void LineRenderer_SetPosition(MonoObject* self, int32_t index, const Vector3f* position);
uint8_t LineRenderer_get_useWorldSpace(MonoObject* self);
void LineRenderer_set_useWorldSpace(MonoObject* self, uint8_t value);
