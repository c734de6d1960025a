#pragma once
// How the shaders are told to read shadows: the seven global shadow
// keywords, the per-cascade constants of a directional light's shadow, and
// the blur that softens a screen-space shadow texture for soft shadows.
//
// The keywords are global and stay as last set. The two blur materials are
// made on first need from "Hidden/Shadow-ScreenBlur" and
// "Hidden/Shadow-ScreenBlurRotated" and kept for the process; a shader not
// found is looked up again on the next blur. Without the plain blur's
// shader (or a device, or a target) the source comes back unblurred and is
// kept. Main thread only.

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class RenderTexture;

// Render textures, shader level 20, depth render textures, cube-map
// targets and some non-power-of-two render-texture support.
bool AreShadowsSupported();
// "SHADOWS_OFF" on, every other shadow keyword off.
void ResetShadowKeywords();
// The keywords for one light's shadow: exactly one of "SHADOWS_DEPTH",
// "SHADOWS_SCREEN" and "SHADOWS_CUBE" is on afterwards.
void SetShadowKeywords(int lightType, int shadowType, bool screenSpace, bool softAllowed);
// _World2Shadow1-3, the split distances and the stable-fit split spheres.
void SetCascadeShaderConstants(const Matrix4x4f worldToShadow[4], const float splitDistances[5],
                               const Vector4f splitSpheres[4]);

// Which blur BlurScreenShadowMap draws, and with what.
struct ScreenShadowBlurChoice
{
  bool rotated;
  float softness;
  // The screen's area in units of 640 × 480, kept to 1 … 2.
  float areaScale;
};
// fillRate as the GPU table gives it (−1 when the device is not listed).
ScreenShadowBlurChoice ChooseScreenShadowBlur(int viewportWidth, int viewportHeight, float softness, int fillRate,
                                              bool rotatedUsable);

// Blurs screenShadow into a new temporary texture and gives screenShadow
// back to the pool; see above for when it returns screenShadow itself.
RenderTexture* BlurScreenShadowMap(RenderTexture* screenShadow, float farPlane, float softness, float softnessFade);

// Tests: destroys the blur materials so the next blur makes them again.
void ResetShadowBlurMaterialsForTests();
