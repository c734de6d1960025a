#pragma once
// Fixtures for cube maps, volumes and render textures: the texture test's
// recording device with a capability profile that has what each test asks
// for (cube maps, volume textures, non-power-of-two sizes, render textures
// and their formats, 16-bit alpha), put back to the defaults afterwards.

#include <string>
#include <vector>
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Tests/Runtime/Graphics/Textures/TextureTestSupport.h"

// What a profile turns on; everything else keeps the caps' defaults.
struct RenderCapsProfile
{
  bool cubemaps = true;
  bool volumes = true;
  bool npot = true;
  bool renderTextures = true;
  bool alpha16 = true;
  int32_t maxRenderTextureSize = 2048;
};

inline void ApplyRenderCapsProfile(const RenderCapsProfile& profile)
{
  ApplyGraphicsCapsProfile("default");
  GraphicsCaps& caps = GetGraphicsCaps();
  caps.hasCubemaps = profile.cubemaps;
  caps.hasRenderToCubemap = profile.cubemaps;
  caps.has3DTexture = profile.volumes;
  caps.npot = profile.npot ? 2 : 0;
  caps.hasRenderToTexture = profile.renderTextures;
  caps.supportsTextureFormat[kTexFormatAlpha16] = profile.alpha16;
  caps.maxRenderTextureSize = profile.maxRenderTextureSize;
  for (int32_t format : {0, 1, 2, 3})
    caps.supportsRenderTextureFormat[format] = true;
}

class RenderTargetTest : public TextureTest
{
protected:
  void SetUp() override
  {
    TextureTest::SetUp();
    ApplyRenderCapsProfile(RenderCapsProfile());
    SetActiveColorSpace(0);
  }
  void TearDown() override
  {
    RenderTexture::SetEnabled(true);
    RenderTexture::ReleaseAll();
    for (int32_t id : objects)
      if (Object* object = FindObjectById(id))
        DeleteObject(object);
    SetActiveColorSpace(-1);
    ApplyGraphicsCapsProfile("default");
    TextureTest::TearDown();
  }

  template<class T>
  T* MakeOf()
  {
    T* object = static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemTexture, kCreateObjectDefault));
    objects.push_back(object->GetInstanceID());
    return object;
  }
  RenderTexture* MakeRT(int32_t width, int32_t height, bool cubemap = false)
  {
    RenderTexture* texture = MakeOf<RenderTexture>();
    texture->SetWidth(width);
    texture->SetHeight(height);
    texture->SetCubemap(cubemap);
    return texture;
  }

  std::vector<int32_t> objects;
  LogCapture log;
};
