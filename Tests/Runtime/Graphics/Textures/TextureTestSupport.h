#pragma once
// What the texture tests share: a recording device made current for each
// test, the process-wide texture settings put back after it, and textures
// made through the class registry.

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"

class TextureTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SetGfxDevice(&device);
    GetGraphicsCaps().hasS3TCCompression = true;
  }
  void TearDown() override
  {
    for (Texture2D* texture : textures)
      DeleteObject(texture);
    Texture::SetAnisotropicFiltering(Texture::kAnisoEnable);
    SetGlobalAnisoLimits(1, 16);
    Texture::SetMasterTextureLimit(0, false);
    SetGfxDevice(nullptr);
  }

  // A new texture, deleted at the test's end.
  Texture2D* Make()
  {
    Texture2D* texture =
      static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
    textures.push_back(texture);
    return texture;
  }
  // A texture with every byte of its pixel data set to its index (mod 251).
  Texture2D* MakeFilled(int32_t width, int32_t height, int32_t format, bool mipMap)
  {
    Texture2D* texture = Make();
    EXPECT_TRUE(texture->InitTexture(width, height, format, mipMap ? Texture2D::kMipmapMask : 0, 1));
    for (int32_t i = 0; i < texture->GetCompleteImageSize(); ++i)
      texture->GetRawImageData()[i] = uint8_t(i % 251);
    return texture;
  }
  // The recorded calls whose operation is name.
  std::vector<std::string> CallsNamed(const std::string& name)
  {
    std::vector<std::string> found;
    for (const std::string& call : device.Calls())
      if (call.compare(0, name.size() + 1, name + " ") == 0)
        found.push_back(call);
    return found;
  }
  static std::string Tex(TextureID id) { return "tex" + std::to_string(id.m_ID); }

  RecordingGfxDevice device;
  std::vector<Texture2D*> textures;
};
