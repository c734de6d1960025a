/*
 * Copies the screen into pooled render textures and publishes them as global shader properties.
 * ApplyGrabPass takes the current camera, gets a texture from GetGrabTexture and hands it to
 * SetGrabTextureProperty, which adds the matrix for sampling by screen position. Named grabs are
 * kept in a list and reused until ReleaseGrabTextures empties it, while the unnamed grab has a
 * single slot that is refilled on each request. The hooks must be installed first, since without
 * getTempBuffer no texture is made.
 */
#include "External/glazekit/Library/GrabTextures.h"
#include <cmath>
#include "External/glazekit/Library/FastPropertyName.h"
#include "External/glazekit/Library/ShaderRenderHooks.h"
#include "External/glazekit/Library/TexEnv.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace GlazeKit
{
namespace
{
  // A grab held for the rest of the frame. The texture is on loan from the pool and is given back
  // through Release.
  struct NamedGrab
  {
    int32_t nameId;
    RenderTexture* texture;
  };

  constexpr int32_t kGrabDepthFormat = 2;         // 24-bit
  constexpr int32_t kGrabColorFormat = 7;         // the device's default format
  constexpr int32_t kGrabColorFormatHDR = 9;      // the device's default HDR format
  constexpr int32_t kGrabFilterBilinear = 1;

  // A hook may be null, so each call through this table is preceded by a test.
  ShaderRenderHooks gHooks;
  RenderTexture* gUnnamedGrab = nullptr;

  // Never destroyed: the render loop may release grabs during shut-down,
  // after static destructors of this file would have run.
  dynamic_array<NamedGrab>& NamedGrabs()
  {
    static dynamic_array<NamedGrab>* grabs = new dynamic_array<NamedGrab>(kMemRenderer);
    return *grabs;
  }

  // Adds a half and truncates, which rounds properly only for values that are not negative: 639.5
  // gives 640. GrabScreen uses lround for the rectangle's origin, where -0.6 must become -1 and
  // this would give 0.
  int32_t RoundSize(float value) { return int32_t(value + 0.5f); }

  // Takes the pointer by reference and clears it, so releasing the same slot twice does nothing
  // the second time.
  void Release(RenderTexture*& texture)
  {
    if (texture != nullptr && gHooks.releaseTempBuffer != nullptr)
      gHooks.releaseTempBuffer(texture);
    texture = nullptr;
  }

  RenderTexture* TakeFromPool(Camera& camera)
  {
    if (gHooks.getTempBuffer == nullptr)
      return nullptr;
    int32_t width = 0;
    int32_t height = 0;
    // The active render texture decides the size; the camera's viewport is used only when the hook
    // is not set or reports none.
    if (gHooks.activeRenderTextureSize == nullptr || !gHooks.activeRenderTextureSize(width, height))
    {
      float viewport[4] = {0, 0, 0, 0};
      if (gHooks.cameraScreenViewportRect != nullptr)
        gHooks.cameraScreenViewportRect(camera, viewport);
      width = RoundSize(viewport[2]);
      height = RoundSize(viewport[3]);
    }
    const bool hdr = gHooks.cameraRendersHDR != nullptr && gHooks.cameraRendersHDR(camera);
    return gHooks.getTempBuffer(width, height, kGrabDepthFormat, hdr ? kGrabColorFormatHDR : kGrabColorFormat);
  }

  void GrabScreen(Camera& camera, RenderTexture& texture)
  {
    float rect[4] = {0, 0, 0, 0};
    if (gHooks.cameraRenderRectangle != nullptr)
      gHooks.cameraRenderRectangle(camera, rect);
    if (gHooks.grabPixels != nullptr)
      gHooks.grabPixels(texture, int32_t(std::lround(rect[0])), int32_t(std::lround(rect[1])), RoundSize(rect[2]),
                        RoundSize(rect[3]));
    if (gHooks.flipTexelHeight != nullptr)
      gHooks.flipTexelHeight(texture, false);
  }

  int32_t GrabTextureName()
  {
    // Interned on the first call and not during static initialisation, then kept for later calls.
    static const FastPropertyName name("_GrabTexture");
    return name.index;
  }
}

const ShaderRenderHooks& GetShaderRenderHooks()
{
  return gHooks;
}

void SetShaderRenderHooks(const ShaderRenderHooks& hooks)
{
  gHooks = hooks;
}

RenderTexture* GetGrabTexture(Camera& camera, int32_t nameId)
{
  RenderTexture* texture = nullptr;
  if (nameId != -1)
  {
    // A hit returns before GrabScreen, so the texture still shows the screen as it was when the
    // name was first used this frame.
    for (const NamedGrab& grab : NamedGrabs())
      if (grab.nameId == nameId)
        return grab.texture;
    texture = TakeFromPool(camera);
    if (texture == nullptr)
      return nullptr;
    NamedGrabs().push_back(NamedGrab{nameId, texture});
  }
  else
  {
    // The old texture goes back before a new one is requested, so two unnamed grabs are never held
    // at once. If the pool then gives none, the slot stays null.
    Release(gUnnamedGrab);
    texture = TakeFromPool(camera);
    if (texture == nullptr)
      return nullptr;
    gUnnamedGrab = texture;
  }
  GrabScreen(camera, *texture);
  return texture;
}

void SetGrabTextureProperty(RenderTexture* texture, int32_t nameId)
{
  if (texture == nullptr)
    return;
  if (gHooks.setFilterMode != nullptr)
    gHooks.setFilterMode(*texture, kGrabFilterBilinear);
  TexEnv* texEnv = gHooks.setGlobalShaderProperty != nullptr ? gHooks.setGlobalShaderProperty(*texture, nameId) : nullptr;
  Camera* camera = gHooks.currentCamera != nullptr ? gHooks.currentCamera() : nullptr;
  if (texEnv == nullptr || camera == nullptr)
    return;
  // Eye space through the projection to 0..1 screen coordinates; v runs
  // downwards unless the device flips the projection or addresses textures
  // the OpenGL way.
  const bool upright = IsGfxDevice() && (GetGfxDevice().GetInvertProjectionMatrix() || GetGfxDevice().UsesOpenGLTextureCoords());
  const float v = upright ? 0.5f : -0.5f;
  // Scales by a half and shifts by a half, the last four values being the shift. Clip x of -1 and
  // 1 becomes 0 and 1; with v at -0.5, clip y of 1 becomes 0 and -1 becomes 1.
  const float biasValues[16] = {0.5f, 0, 0, 0, 0, v, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1};
  const Matrix4x4f bias(biasValues);
  Matrix4x4f projection = Matrix4x4f::identity;
  if (gHooks.cameraProjectionMatrix != nullptr)
    gHooks.cameraProjectionMatrix(*camera, projection.m_Data);
  Matrix4x4f screen;
  MultiplyMatrices4x4(bias, projection, screen);
  texEnv->SetMatrix(screen.m_Data);
  texEnv->SetTexGen(kTexGenEyeLinear);
}

void ApplyGrabPass(int32_t nameId)
{
  Camera* camera = gHooks.currentCamera != nullptr ? gHooks.currentCamera() : nullptr;
  if (camera == nullptr)
    return;
  RenderTexture* texture = GetGrabTexture(*camera, nameId);
  // An unnamed grab is requested with -1 but published as _GrabTexture, so it stays out of the
  // named list.
  SetGrabTextureProperty(texture, nameId != -1 ? nameId : GrabTextureName());
}

void ReleaseGrabTextures()
{
  Release(gUnnamedGrab);
  for (NamedGrab& grab : NamedGrabs())
    Release(grab.texture);
  // Release has nulled the textures, so the entries must go as well: one left behind would match
  // its name next frame and return null instead of a new grab.
  NamedGrabs().clear();
}

void ResetGrabTextures()
{
  gUnnamedGrab = nullptr;
  NamedGrabs().clear();
}

int32_t GetNamedGrabTextureCount()
{
  return int32_t(NamedGrabs().size());
}
}
