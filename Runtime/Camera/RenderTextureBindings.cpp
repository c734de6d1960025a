/*
 * Joins cameras, render textures and the shader library through three tables of hooks, so that
 * none has to call another directly. The functions in the unnamed namespace answer the hooks by
 * asking the render manager, the device or the buffer pool at the time of the call, and keep no
 * state of their own. BindRenderTextureCameraHooks installs them and
 * UnbindRenderTextureCameraHooks takes them out again.
 */
#include "Runtime/Camera/RenderTextureBindings.h"

#include <algorithm>
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderManager.h"
#include "External/glazekit/Library/PropertySheet.h"
#include "External/glazekit/Library/ShaderRenderHooks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"

namespace
{
// Null both without a render manager and while no camera is current; the helpers below rely on
// this one test for both cases.
Camera* CurrentCamera()
{
  RenderManager* manager = GetRenderManagerPtr();
  return manager != nullptr ? manager->GetCurrentCamera() : nullptr;
}

// The outputs are written only when the result is true; otherwise the caller's values stay
// untouched.
bool CurrentCameraPixelSize(float& width, float& height)
{
  Camera* camera = CurrentCamera();
  if (camera == nullptr)
    return false;
  const Rectf rect = camera->GetScreenViewportRect();
  width = rect.width;
  height = rect.height;
  return true;
}

// The current camera's viewport while one renders, else the whole window.
bool CurrentCameraWindow(GfxDevice& device, int32_t out[4])
{
  RectInt rect = RoundRectToInt(GetRenderWindowRect());
  if (CurrentCamera() != nullptr)
  {
    // The manager needs no null test here: a current camera can only have come from it.
    const int32_t* viewport = GetRenderManagerPtr()->GetCurrentViewport();
    rect = RectInt(viewport[0], viewport[1], viewport[2], viewport[3]);
  }
  // Applied to whichever rectangle was chosen, so the window fallback and the viewport follow the
  // same vertical convention.
  FlipScreenRectIfNeeded(device, rect);
  out[0] = rect.x;
  out[1] = rect.y;
  out[2] = rect.width;
  out[3] = rect.height;
  // Succeeds even without a camera, unlike CurrentCameraPixelSize, because the window rectangle
  // stands in.
  return true;
}

bool RenderTextureSize(int32_t instanceID, int32_t& width, int32_t& height)
{
  // The cast gives null for a missing object as well as for one of another type, so one test
  // covers both.
  const RenderTexture* texture = dynamic_cast<RenderTexture*>(FindObjectById(instanceID));
  if (texture == nullptr)
    return false;
  width = texture->GetWidth();
  height = texture->GetHeight();
  return true;
}

void CopyRect(const Rectf& rect, float out[4])
{
  out[0] = rect.x;
  out[1] = rect.y;
  out[2] = rect.width;
  out[3] = rect.height;
}

bool ActiveRenderTextureSize(int32_t& width, int32_t& height)
{
  // The device is asked only if it exists; no device and no active render texture give the same
  // false.
  const RenderTexture* active = IsGfxDevice() ? GetGfxDevice().GetActiveRenderTexture() : nullptr;
  if (active == nullptr)
    return false;
  width = active->GetWidth();
  height = active->GetHeight();
  return true;
}

// Null without a pool, so the caller has to expect a grab without a target.
RenderTexture* GrabTempBuffer(int32_t width, int32_t height, int32_t depthFormat, int32_t colorFormat)
{
  RenderBufferManager* pool = GetRenderBufferManagerPtr();
  return pool != nullptr ? pool->GetTempBuffer(width, height, depthFormat, colorFormat, false, false, kRTReadWriteDefault)
                         : nullptr;
}

void ReleaseGrabBuffer(RenderTexture* texture)
{
  if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
    pool->ReleaseTempBuffer(texture);
}

// The grab-pass entries (all empty unless bound); the fog entry belongs to
// the render settings and is kept.
void SetGrabHooks(bool bound)
{
  GlazeKit::ShaderRenderHooks hooks;
  hooks.globalFogMode = GlazeKit::GetShaderRenderHooks().globalFogMode;
  if (bound)
  {
    hooks.currentCamera = &CurrentCamera;
    hooks.cameraRendersHDR = [](Camera& camera) { return camera.IsUsingHDR(); };
    hooks.cameraScreenViewportRect = [](Camera& camera, float out[4]) { CopyRect(camera.GetScreenViewportRect(), out); };
    hooks.cameraRenderRectangle = [](Camera& camera, float out[4]) { CopyRect(camera.GetRenderRectangle(), out); };
    hooks.cameraProjectionMatrix = [](Camera& camera, float out[16]) {
      // Held in a local so that the pointers passed to the copy stay valid until all 16 floats are
      // written.
      const Matrix4x4f projection = camera.GetProjectionMatrix();
      std::copy(projection.GetPtr(), projection.GetPtr() + 16, out);
    };
    hooks.activeRenderTextureSize = &ActiveRenderTextureSize;
    hooks.getTempBuffer = &GrabTempBuffer;
    hooks.releaseTempBuffer = &ReleaseGrabBuffer;
    hooks.grabPixels = [](RenderTexture& texture, int32_t x, int32_t y, int32_t width, int32_t height) {
      texture.GrabPixels(x, y, width, height);
    };
    hooks.flipTexelHeight = [](RenderTexture& texture, bool flip) { texture.FlipTexelHeight(flip); };
    hooks.setFilterMode = [](RenderTexture& texture, int32_t mode) { texture.SetFilterMode(mode); };
    hooks.setGlobalShaderProperty = [](RenderTexture& texture, int32_t nameId) {
      // Publishes the texture globally under an already interned name index and passes on the
      // result of SetTexture.
      return GlazeKit::GetGlobalProperties().SetTexture(FastPropertyName(nameId), &texture);
    };
  }
  // Replaces the whole table: apart from the fog mode, an entry installed elsewhere is lost on
  // binding and on unbinding alike.
  GlazeKit::SetShaderRenderHooks(hooks);
}
}

void BindRenderTextureCameraHooks()
{
  SetGrabHooks(true);
  GetRenderTextureCameraHooks() = RenderTextureCameraHooks{&CurrentCameraPixelSize, &CurrentCameraWindow};
  // Sets a single entry, leaving the rest of the camera's table as it was.
  GetCameraRenderTextureHooks().getRenderTextureSize = &RenderTextureSize;
}

// The counterpart of the bind above: a hook added there to the camera's table must be cleared here
// by hand, while the other two tables are reset as a whole.
void UnbindRenderTextureCameraHooks()
{
  SetGrabHooks(false);
  GetRenderTextureCameraHooks() = RenderTextureCameraHooks{};
  GetCameraRenderTextureHooks().getRenderTextureSize = nullptr;
}
