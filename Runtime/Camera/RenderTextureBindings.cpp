#include "Runtime/Camera/RenderTextureBindings.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/RenderTexture.h"

namespace
{
Camera* CurrentCamera()
{
  RenderManager* manager = GetRenderManagerPtr();
  return manager != nullptr ? manager->GetCurrentCamera() : nullptr;
}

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
    const int32_t* viewport = GetRenderManagerPtr()->GetCurrentViewport();
    rect = RectInt(viewport[0], viewport[1], viewport[2], viewport[3]);
  }
  FlipScreenRectIfNeeded(device, rect);
  out[0] = rect.x;
  out[1] = rect.y;
  out[2] = rect.width;
  out[3] = rect.height;
  return true;
}

bool RenderTextureSize(int32_t instanceID, int32_t& width, int32_t& height)
{
  const RenderTexture* texture = dynamic_cast<RenderTexture*>(FindObjectById(instanceID));
  if (texture == nullptr)
    return false;
  width = texture->GetWidth();
  height = texture->GetHeight();
  return true;
}
}

void BindRenderTextureCameraHooks()
{
  GetRenderTextureCameraHooks() = RenderTextureCameraHooks{&CurrentCameraPixelSize, &CurrentCameraWindow};
  GetCameraRenderTextureHooks().getRenderTextureSize = &RenderTextureSize;
}

void UnbindRenderTextureCameraHooks()
{
  GetRenderTextureCameraHooks() = RenderTextureCameraHooks{};
  GetCameraRenderTextureHooks().getRenderTextureSize = nullptr;
}
