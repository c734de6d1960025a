#pragma once
// The Direct3D 9 render-surface record behind a RenderSurfaceHandle: a
// texture when the surface can be sampled, otherwise a plain surface. The
// context makes the two records that stand for the back buffer.

#include "Platform/Direct3D9/D3D9Api.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

struct RenderSurfaceD3D9 : RenderSurfaceBase
{
  IDirect3DBaseTexture9* texture = nullptr;
  IDirect3DSurface9* surface = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  TextureID textureID;
  bool colorSurface = true;
  bool backBuffer = false;
  int32_t format = 0;
  int32_t flags = 0;

  // Drops the API objects; the record itself stays.
  void ReleaseResources()
  {
    if (texture != nullptr)
      texture->Release();
    if (surface != nullptr)
      surface->Release();
    texture = nullptr;
    surface = nullptr;
  }
};
