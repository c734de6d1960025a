#pragma once
// Directional shadow cascades: a directional light's shadow covers the view
// from the near plane to the shadow range, cut into one, two or four slices,
// each drawn into its own tile of one shadow map with its own orthographic
// projection along the light. Close fit (quality shadowProjection 0) wraps
// that projection around the part of the slice that holds receivers; stable
// fit (1) wraps it around a sphere holding the slice, so its size does not
// change as the camera turns, and moves it only by whole shadow-map texels.
//
// A failed fit, and one whose depth extent or window is empty or not finite,
// is invalid: the caller leaves its tile empty. Main thread only.

#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

class Light;

// The result of fitting one cascade.
struct CascadeShadowData
{
  bool valid = false;
  // Columns: the light's axes in world space; translation: the eye point.
  Matrix4x4f lightToWorld = Matrix4x4f::identity;
  // World to light view (right-handed, looking down −z).
  Matrix4x4f view = Matrix4x4f::identity;
  Matrix4x4f projection = Matrix4x4f::identity;
  Matrix4x4f worldToClip = Matrix4x4f::identity;
  // World to the cascade's texture space, [0, 1] in x, y and depth.
  Matrix4x4f shadowMatrix = Matrix4x4f::identity;
  // The stable-fit sphere; close fit leaves what the caller set.
  Vector3f sphereCentre = Vector3f::zero;
  float sphereRadius = -1e9f;
  float splitNear = 0.0f;
  float splitFar = 0.0f;
  float orthoNear = 0.0f;
  float orthoFar = 0.0f;
};

// The boundaries of count cascades (1, 2 or 4) between near and far, as view
// distances and as fractions of near … far; entries past count untouched.
void CascadeSplitDistances(float nearDistance, float farDistance, int count, float distances[5], float fractions[5]);

// Fills the context's cascade fields for the light (count, splits, spheres
// reset, resolution shift) and zeroes the world-to-shadow matrices of the
// cascades past the count. Spot and point lights, and orthographic cameras,
// get one cascade.
void SetupCascades(const Light& light, LightShadowContext& context, Matrix4x4f worldToShadow[4]);

// Fits cascade cascadeIndex of context around focus (the casters in view,
// else the receivers) for a tile of tileWidth × tileHeight texels; false
// when the cascade is not to be drawn.
bool CalculateCascadeMatrices(const MinMaxAABB& focus, int cascadeIndex, const LightShadowContext& context, int tileWidth,
                              int tileHeight, const MinMaxAABB& receivers, const Quaternionf& lightRotation,
                              CascadeShadowData& out);
