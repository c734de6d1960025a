#pragma once
// Grab textures: a grab pass copies what has been rendered so far into a
// temporary render texture and publishes it in the global sheet under a name
// (its own or _GrabTexture), with a matrix that maps eye-space positions to
// screen coordinates, so later passes can sample the screen behind the
// object. A named texture is grabbed once per frame however many passes use
// the name; an unnamed one is grabbed anew by every pass, the previous one
// going back to the pool. The render loop returns them all at the end of
// each frame. Everything reaches the pipeline through ShaderRenderHooks.

#include <cstdint>

class Camera;
class RenderTexture;

namespace GlazeKit
{
// The texture for a grab under nameId (-1: unnamed) for camera; null when the
// pool gives none.
RenderTexture* GetGrabTexture(Camera& camera, int32_t nameId);
// Publishes texture under nameId with the screen-mapping texture matrix and
// eye-linear texgen; nothing for a null texture.
void SetGrabTextureProperty(RenderTexture* texture, int32_t nameId);
// What applying a grab pass does: with a current camera, grab and publish
// under nameId, or _GrabTexture for -1.
void ApplyGrabPass(int32_t nameId);
// End of frame: every grab texture back to the pool.
void ReleaseGrabTextures();
// Start-up: forgets the textures without releasing them.
void ResetGrabTextures();
// How many named grab textures this frame holds (for tests and statistics).
int32_t GetNamedGrabTextureCount();
}
