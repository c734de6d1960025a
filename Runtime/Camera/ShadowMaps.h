#pragma once
// Shadow maps: one light's map for the camera being rendered, a pooled
// temporary render texture the caller gives back to the pool after drawing
// with it. A spot light gets one perspective map, a point light a cube of
// six faces, a directional light one map cut into one, two or four tiles,
// one per cascade (ShadowCascades.h). The casters are those the caster
// culling collects, drawn in list order with their materials' shadow-caster
// passes.
//
// The map's size follows the light's screen size or coverage and the
// shadow resolution, halved until it fits 30% of the video memory not yet
// taken; a map that cannot fit, a light without casters, a point light on a
// device that cannot draw into cube maps and empty receivers give none, and
// then nothing is held. Intermediate renderers terrains add for the call are
// destroyed before it returns, on every path. Main thread only.

#include <cstdint>
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

class Light;
class RenderTexture;

// Render-texture formats of the maps: depth, native shadow map and ARGB32
// (the point light's cube).
inline constexpr int32_t kShadowMapDepthFormat = 1;
inline constexpr int32_t kShadowMapNativeFormat = 3;
inline constexpr int32_t kShadowMapCubeFormat = 0;

// The side in pixels the light's map starts from.
int ChooseShadowMapSize(const Light& light, const LightShadowContext& context);

// The kilobytes one shadow map may take: 30% of the video memory not in use
// (bytesInUse, the screen's and the render textures'); 0 when none is free.
int64_t ShadowMapMemoryBudgetKB(float videoMemoryMB, int64_t bytesInUse);

// Draws the light's map for context's camera. worldToShadow receives, per
// cascade, world to the map's texture space (identity for a cascade whose
// fit failed, zeros past the cascade count; a point light writes none).
// The context's cascade fields stay filled for the caller.
RenderTexture* RenderLightShadowMap(LightShadowContext& context, const MinMaxAABB& receivers, bool skipLightmapped,
                                    Light& light, Matrix4x4f worldToShadow[4]);

// Draws the casters whose cascade mask has bit cascadeIndex, in list order.
void RenderShadowCasters(const Vector3f& lightDirection, int cascadeIndex, const ShadowCasters& casters,
                         const ShadowCasterSubMeshes& subMeshes);

// Sets the device's matrices to the spot light's view; worldToShadow takes
// world positions to the map's texture space.
bool SpotShadowMatrices(const Light& light, Matrix4x4f& worldToShadow);

// Sets the device's matrices to cube face `face` (0 … 5: +x, −x, +y, −y,
// +z, −z) seen from position; worldToClip is that view's projection and
// direction the face's. Another face index looks along (0, 0, 0) with no
// rotation.
void PointFaceMatrices(const Vector3f& position, float range, Matrix4x4f& worldToClip, int face, Vector3f& direction);
