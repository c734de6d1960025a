#pragma once
// What one cull asks of the scene: the frustum (and any extra planes), the
// layers to look at, the per-layer far distances and the camera facts that
// level-of-detail and occlusion choices read. Cameras fill it from their
// matrices; the shadow-caster culling fills one with its own planes.

#include <cstdint>
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

enum LayerCullMode : int32_t
{
  kLayerCullNone = 0,
  kLayerCullPlanar = 1,
  kLayerCullSpherical = 2
};

struct CullingParameters
{
  static constexpr int32_t kMaxPlanes = 10;
  static constexpr int32_t kLayerCount = 32;
  // Index of the far plane among a camera's six (left, right, bottom, top, near, far).
  static constexpr int32_t kFarPlane = 5;

  Vector3f position = Vector3f::zero;
  float fieldOfView = 0.0f;
  float orthoSize = 0.0f;
  int32_t cameraPixelHeight = 0;
  Plane cullingPlanes[kMaxPlanes] = {};
  int32_t cullingPlaneCount = 0;
  uint32_t cullingMask = 0;
  float layerFarCullDistances[kLayerCount] = {};
  int32_t layerCull = kLayerCullNone;
  bool isOrthographic = false;
  bool useOcclusionCulling = false;
  // Set by the scene for the length of one collection, null otherwise: one
  // mask byte per LOD group index (lodMaskCount of them).
  const uint8_t* lodMasks = nullptr;
  int32_t lodMaskCount = 0;
  const void* occlusionResult = nullptr;
  Matrix4x4f worldToClipMatrix = Matrix4x4f::identity;
  Vector3f cullingPosition = Vector3f::zero;
};
