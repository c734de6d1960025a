/*
 * Lists the entry points that managed camera code calls, in plain types that both sides can share:
 * numbers by value, structs through pointers, and objects, strings and arrays as Mono references.
 * Most calls are a thin get, set or action on one camera. The rest look up cameras, report the
 * screen size, make a camera current or render on demand. A caller supplies the storage for each
 * struct result and must pass valid pointers, as the implementations use them unchecked.
 */
#pragma once
// The native side of BrimoEngine.Camera. Instance calls resolve the wrapper's
// camera (a null wrapper or a destroyed camera raises NullReferenceException)
// and forward to it; the static calls take no camera or tolerate none. Flags
// from scripts count as true when not zero.

#include <cstdint>
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

float Camera_get_fieldOfView(MonoObject* self);
void Camera_set_fieldOfView(MonoObject* self, float value);
float Camera_get_nearClipPlane(MonoObject* self);
void Camera_set_nearClipPlane(MonoObject* self, float value);
float Camera_get_farClipPlane(MonoObject* self);
void Camera_set_farClipPlane(MonoObject* self, float value);
// The path requested for the camera; the one it reports as in use comes from
// Camera_get_actualRenderingPath.
int32_t Camera_get_renderingPath(MonoObject* self);
void Camera_set_renderingPath(MonoObject* self, int32_t value);
float Camera_get_orthographicSize(MonoObject* self);
void Camera_set_orthographicSize(MonoObject* self, float value);
uint8_t Camera_get_orthographic(MonoObject* self);
void Camera_set_orthographic(MonoObject* self, uint8_t value);
int32_t Camera_get_transparencySortMode(MonoObject* self);
void Camera_set_transparencySortMode(MonoObject* self, int32_t value);
float Camera_get_depth(MonoObject* self);
void Camera_set_depth(MonoObject* self, float value);
float Camera_get_aspect(MonoObject* self);
void Camera_set_aspect(MonoObject* self, float value);
// One bit per layer, carried in a signed integer. Bit 31 makes the number negative, so test bits
// and do not compare sizes.
int32_t Camera_get_cullingMask(MonoObject* self);
void Camera_set_cullingMask(MonoObject* self, int32_t value);
void Camera_INTERNAL_get_backgroundColor(MonoObject* self, ColorRGBAf* value);
void Camera_INTERNAL_set_backgroundColor(MonoObject* self, const ColorRGBAf* value);
void Camera_INTERNAL_get_rect(MonoObject* self, Rectf* value);
void Camera_INTERNAL_set_rect(MonoObject* self, const Rectf* value);
// In screen pixels, whereas rect is the normalized form of the viewport.
void Camera_INTERNAL_get_pixelRect(MonoObject* self, Rectf* value);
void Camera_INTERNAL_set_pixelRect(MonoObject* self, const Rectf* value);
// A float because it is the width of the pixel rectangle, so it need not be a whole number.
float Camera_get_pixelWidth(MonoObject* self);
float Camera_get_pixelHeight(MonoObject* self);
void Camera_INTERNAL_get_cameraToWorldMatrix(MonoObject* self, Matrix4x4f* value);
void Camera_INTERNAL_get_worldToCameraMatrix(MonoObject* self, Matrix4x4f* value);
void Camera_INTERNAL_set_worldToCameraMatrix(MonoObject* self, const Matrix4x4f* value);
// Needed because worldToCameraMatrix can be set by hand; projectionMatrix and aspect have their
// own resets for the same reason.
void Camera_ResetWorldToCameraMatrix(MonoObject* self);
void Camera_INTERNAL_get_projectionMatrix(MonoObject* self, Matrix4x4f* value);
void Camera_INTERNAL_set_projectionMatrix(MonoObject* self, const Matrix4x4f* value);
void Camera_ResetProjectionMatrix(MonoObject* self);
void Camera_ResetAspect(MonoObject* self);
void Camera_INTERNAL_get_velocity(MonoObject* self, Vector3f* value);
int32_t Camera_get_clearFlags(MonoObject* self);
void Camera_set_clearFlags(MonoObject* self, int32_t value);
// The six point conversions share one shape: position is read, result is written, and self must be
// a live camera.
void Camera_WorldToScreenPoint(MonoObject* self, const Vector3f* position, Vector3f* result);
void Camera_WorldToViewportPoint(MonoObject* self, const Vector3f* position, Vector3f* result);
void Camera_ViewportToWorldPoint(MonoObject* self, const Vector3f* position, Vector3f* result);
void Camera_ScreenToWorldPoint(MonoObject* self, const Vector3f* position, Vector3f* result);
void Camera_ScreenToViewportPoint(MonoObject* self, const Vector3f* position, Vector3f* result);
void Camera_ViewportToScreenPoint(MonoObject* self, const Vector3f* position, Vector3f* result);
// Takes a Vector3 like the point conversions, but its z has no effect.
void Camera_ViewportPointToRay(MonoObject* self, const Vector3f* position, Ray* result);
void Camera_ScreenPointToRay(MonoObject* self, const Vector3f* position, Ray* result);
// Returns null, without raising, when no main camera is found.
MonoObject* Camera_get_main();
MonoObject* Camera_get_current();
// Lists screen cameras ahead of those that render to textures, so the order of the array is not
// one order over all cameras.
MonoArray* Camera_get_allCameras();
// The size of the screen, not of a camera's viewport. For a camera covering half the screen,
// Camera_get_pixelWidth is the narrower value.
float Camera_GetScreenWidth();
float Camera_GetScreenHeight();
uint8_t Camera_get_useOcclusionCulling(MonoObject* self);
void Camera_set_useOcclusionCulling(MonoObject* self, uint8_t value);
// The parameter is a plain argument, not self, so null is allowed and leaves no camera current.
void Camera_SetupCurrent(MonoObject* camera);
void Camera_Render(MonoObject* self);
// The shader applies to this render only, and a null one means no replacement.
void Camera_RenderWithShader(MonoObject* self, MonoObject* shader, MonoString* replacementTag);
void Camera_RenderDontRestore(MonoObject* self);
void Camera_DoClear(MonoObject* self);
// Two names are needed because the managed texture argument is a MonoObject in both, which leaves
// nothing for overloading to tell apart. Returns 1 on success and 0 otherwise.
uint8_t Camera_Internal_RenderToCubemapRT(MonoObject* self, MonoObject* renderTexture, int32_t faceMask);
uint8_t Camera_Internal_RenderToCubemapTexture(MonoObject* self, MonoObject* cubemap, int32_t faceMask);
int32_t Camera_get_actualRenderingPath(MonoObject* self);
MonoObject* Camera_get_targetTexture(MonoObject* self);
// Null is a valid value and removes the target texture.
void Camera_set_targetTexture(MonoObject* self, MonoObject* value);
uint8_t Camera_get_hdr(MonoObject* self);
void Camera_set_hdr(MonoObject* self, uint8_t value);

MonoArray* Camera_get_layerCullDistances(MonoObject* self);
// Raises on an array of the wrong length, before self is resolved.
void Camera_set_layerCullDistances(MonoObject* self, MonoArray* value);
uint8_t Camera_get_layerCullSpherical(MonoObject* self);
void Camera_set_layerCullSpherical(MonoObject* self, uint8_t value);
// Copies from other into self. A null or destroyed other logs an error and leaves self unchanged.
void Camera_CopyFrom(MonoObject* self, MonoObject* other);
int32_t Camera_get_depthTextureMode(MonoObject* self);
void Camera_set_depthTextureMode(MonoObject* self, int32_t value);
// A null or gone shader stores none; a null tag is the empty tag.
void Camera_SetReplacementShader(MonoObject* self, MonoObject* shader, MonoString* replacementTag);
void Camera_ResetReplacementShader(MonoObject* self);

// BrimoEngine.LightProbeGroup: a new empty Vector3 array; self is not examined.
MonoArray* LightProbeGroup_get_probePositions();
