#pragma once
// ShaderRenderHooks: what applying a pass needs of the rendering pipeline,
// which sits above the shader library: the render settings' fog mode, the
// render manager's current camera, the temporary render-texture pool and the
// render texture operations a grab pass uses. Camera rendering fills the
// table at start-up; tests fill it with fakes. An empty entry answers as
// "nothing there": fog off, no camera, no texture from the pool.

#include <cstdint>

class Camera;
class RenderTexture;

namespace GlazeKit
{
class TexEnv;

struct ShaderRenderHooks
{
  // The render settings' fog mode while fog is on, else 0.
  int32_t (*globalFogMode)() = nullptr;

  // The render manager's current camera, null when none renders.
  Camera* (*currentCamera)() = nullptr;
  bool (*cameraRendersHDR)(Camera& camera) = nullptr;
  // Pixel viewport and render rectangle as x, y, width, height.
  void (*cameraScreenViewportRect)(Camera& camera, float outRect[4]) = nullptr;
  void (*cameraRenderRectangle)(Camera& camera, float outRect[4]) = nullptr;
  // Column order.
  void (*cameraProjectionMatrix)(Camera& camera, float outMatrix[16]) = nullptr;

  // The size of the active render texture; false when rendering to the screen.
  bool (*activeRenderTextureSize)(int32_t& outWidth, int32_t& outHeight) = nullptr;
  RenderTexture* (*getTempBuffer)(int32_t width, int32_t height, int32_t depthFormat, int32_t colorFormat) = nullptr;
  void (*releaseTempBuffer)(RenderTexture* texture) = nullptr;
  // Copies a rectangle of the current render target into the texture.
  void (*grabPixels)(RenderTexture& texture, int32_t x, int32_t y, int32_t width, int32_t height) = nullptr;
  void (*flipTexelHeight)(RenderTexture& texture, bool flip) = nullptr;
  void (*setFilterMode)(RenderTexture& texture, int32_t filterMode) = nullptr;
  // Publishes the texture under a name in the global sheet; its environment.
  TexEnv* (*setGlobalShaderProperty)(RenderTexture& texture, int32_t nameId) = nullptr;
};

const ShaderRenderHooks& GetShaderRenderHooks();
// Replaces the whole table; a default-constructed one empties it.
void SetShaderRenderHooks(const ShaderRenderHooks& hooks);
}
