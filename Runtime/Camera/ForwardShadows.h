#pragma once
// What the forward loop needs to draw shadows: the additive lights that
// get their own shadow map, with the bounds of the objects receiving each,
// and the constants a receiver reads one shadow with. The loop itself
// (ForwardRenderLoop) renders the maps before its first draw, collects the
// main directional light's map into a screen-space texture, and gives every
// map back to the pool after its last draw. Main thread only.

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/dynamic_array.h"

class Camera;
class Light;
class RenderTexture;
struct ObjectLightBlock;

// One shadowed additive light of a forward list.
struct ShadowedLightEntry
{
  Matrix4x4f worldToShadow = Matrix4x4f::identity;
  // The objects receiving this light's shadow.
  MinMaxAABB bounds;
  Light* light = nullptr;
  // None until rendered, and when rendering gave none.
  RenderTexture* shadowMap = nullptr;
};

// Whether a point or spot light's whole sphere lies beyond the shadow
// distance along the view axis; never for a directional light.
bool IsLightBeyondShadowDistance(const Light& light, const Matrix4x4f& worldToCamera, float shadowDistance);

// Makes the object (objectBounds) a receiver of each of the block's
// shadowed additive lights: an existing entry grows, a new one is added
// unless the light lies beyond the shadow distance.
void AddShadowedAdditionalLights(const ObjectLightBlock& block, const Matrix4x4f& worldToCamera, float shadowDistance,
                                 dynamic_array<ShadowedLightEntry>& entries, const AABB& objectBounds);

// _World2Shadow, _ShadowMapTexture, the fade values and the four
// half-texel offsets of one shadow.
void SetShadowReceiverConstants(Camera& camera, const Matrix4x4f& worldToShadow, float shadowStrength, bool noFade,
                                RenderTexture* shadowTexture);
