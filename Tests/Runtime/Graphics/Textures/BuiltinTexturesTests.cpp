/*
 * Creates the built-in textures on the test device and checks their number, shader bindings,
 * formats and texels, then checks the light attenuation function by itself. Creation depends on
 * the graphics capabilities, so a test that changes them does so before calling
 * CreateBuiltinTextures. A repeated call makes nothing new, so a fresh set needs
 * DestroyBuiltinTextures first. The fixture destroys the set before its base class tears down.
 */
#include <cstring>
#include "Runtime/Camera/LightAttenuation.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Tests/Runtime/Graphics/Textures/RenderTargetTestSupport.h"

namespace
{
class BuiltinTexturesTest : public RenderTargetTest
{
protected:
  void TearDown() override
  {
    // This also runs after a test that has already destroyed the textures, so destroying them
    // twice must stay harmless.
    DestroyBuiltinTextures();
    RenderTargetTest::TearDown();
  }
  // How many live objects the class registry knows of.
  static size_t LiveTextureCount()
  {
    dynamic_array<int32_t> ids(kMemTempAlloc);
    CollectObjectIdsOfClass(Texture::kClassID, &ids, false);
    return ids.size();
  }
};

TEST_F(BuiltinTexturesTest, TheyAreMadeOnceAndBoundToTheirNames)
{
  // Other textures may be alive already, so the count is taken before creation and compared as a
  // difference.
  const size_t before = LiveTextureCount();
  CreateBuiltinTextures();
  const size_t made = LiveTextureCount() - before;
  // Eleven 2D textures (the soft spot cookie among them), the default volume
  // and cube, the dither mask.
  EXPECT_EQ(14u, made);
  CreateBuiltinTextures();
  EXPECT_EQ(made, LiveTextureCount() - before);

  Texture2D* white = GetBuiltinWhiteTexture();
  ASSERT_NE(nullptr, white);
  EXPECT_EQ(13u, white->GetHideFlags());
  int32_t vector = -1;
  ASSERT_TRUE(FindBuiltinVectorParam("white_TexelSize", &vector));
  const Vector4f* texelSize = device.GetBuiltinParamValues().GetVectorParam(vector);
  // The vector holds one over width, one over height, width and height; for the 4 x 4 white
  // texture that is 0.25, 0.25, 4, 4.
  EXPECT_EQ(0.25f, texelSize->x);
  EXPECT_EQ(0.25f, texelSize->y);
  EXPECT_EQ(4.0f, texelSize->z);
  EXPECT_EQ(4.0f, texelSize->w);

  int32_t lightmap = -1;
  ASSERT_TRUE(FindBuiltinTexEnvParam("brimo_Lightmap", &lightmap));
  GlazeKit::TexEnvData data;
  device.GetBuiltinParamValues().GetTexEnvParam(lightmap)->PrepareTexture(lightmap, data);
  // With no lightmap set by the test, the name resolves to the black texture.
  EXPECT_EQ(GetBuiltinBlackTextureID(), data.textureID);

  EXPECT_TRUE(Texture::GetDefaultTextureID(kTexDim3D).IsValid());
  EXPECT_TRUE(Texture::GetDefaultTextureID(kTexDimCUBE).IsValid());
  EXPECT_EQ(Texture::GetDefaultTextureID(kTexDim2D), Texture::GetDefaultTextureID(kTexDimAny));
}

TEST_F(BuiltinTexturesTest, TheHaloFallsOffToZeroAtItsRim)
{
  CreateBuiltinTextures();
  Texture2D* halo = GetBuiltinHaloTexture();
  ASSERT_NE(nullptr, halo);
  ASSERT_EQ(kTexFormatAlpha8, halo->GetTextureFormat());
  const uint8_t* texels = halo->GetRawImageData();
  // Alpha8 stores one byte a texel, so the row stride of this 64-wide texture is 64.
  auto at = [&](int32_t x, int32_t y) { return texels[y * 64 + x]; };
  // Texel 32 is the centre, where u = (32 − 32) / 32 = 0.
  EXPECT_EQ(255, at(32, 32));
  // Column 63 gives u = 31/32, not quite 1, but in a corner the squares add up to well over 1 and
  // the falloff is held at zero.
  for (int32_t corner : {0, 63})
  {
    EXPECT_EQ(0, at(corner, 0));
    EXPECT_EQ(0, at(corner, 63));
  }
  // u = 0.5, v = 0: (1 − 0.25) × 255 rounded.
  EXPECT_EQ(191, at(48, 32));
  EXPECT_EQ(TextureSettings::kWrapClamp, halo->GetSettings().m_WrapMode);
}

TEST_F(BuiltinTexturesTest, TheAttenuationTextureTakesSixteenBitsWhereTheDeviceHasThem)
{
  for (bool alpha16 : {true, false})
  {
    SCOPED_TRACE(alpha16);
    // The capability is set before creation, which picks the format from it.
    GetGraphicsCaps().supportsTextureFormat[kTexFormatAlpha16] = alpha16;
    CreateBuiltinTextures();
    Texture2D* attenuation = GetBuiltinAttenuationTexture();
    ASSERT_NE(nullptr, attenuation);
    ASSERT_EQ(1024, attenuation->GetDataWidth());
    const uint8_t* texels = attenuation->GetRawImageData();
    if (alpha16)
    {
      ASSERT_EQ(kTexFormatAlpha16, attenuation->GetTextureFormat());
      uint16_t first, last;
      // Copying into a uint16_t avoids reading 16-bit values through a byte pointer, with its
      // alignment and aliasing trouble.
      std::memcpy(&first, texels, 2);
      std::memcpy(&last, texels + 2 * 1023, 2);
      EXPECT_EQ(65535, first);
      // Sixteen bits can hold a small remainder at the far end, so this is a bound and not an
      // exact zero: 200 of 65535 is about 0.003, less than one step of the 8-bit texture.
      EXPECT_LT(last, 200);
    }
    else
    {
      ASSERT_EQ(kTexFormatAlpha8, attenuation->GetTextureFormat());
      EXPECT_EQ(255, texels[0]);
      EXPECT_EQ(0, texels[1023]);
    }
    // Without this, the second pass would find the 16-bit set still in place and create nothing.
    DestroyBuiltinTextures();
  }
}

TEST_F(BuiltinTexturesTest, WithoutVolumeTexturesThereIsNoDefaultVolumeOrDitherMask)
{
  GetGraphicsCaps().has3DTexture = false;
  CreateBuiltinTextures();
  EXPECT_FALSE(Texture::GetDefaultTextureID(kTexDim3D).IsValid());
  EXPECT_EQ(nullptr, GetBuiltinDitherMaskTexture());
  // Its environment was never given a texture: no texel size was written.
  int32_t texelSize = -1;
  ASSERT_TRUE(FindBuiltinVectorParam("_DitherMaskLOD_TexelSize", &texelSize));
  EXPECT_EQ(0.0f, device.GetBuiltinParamValues().GetVectorParam(texelSize)->z);
}

TEST_F(BuiltinTexturesTest, TheDitherMaskSlicesRunFromEmptyToFull)
{
  CreateBuiltinTextures();
  Texture2D* dither = GetBuiltinDitherMaskTexture();
  ASSERT_NE(nullptr, dither);
  ASSERT_EQ(16, dither->GetImageCount());
  // The slices lie one after another in the raw data, each GetCompleteImageSize bytes long.
  auto slice = [&](int32_t z) { return dither->GetRawImageData() + z * dither->GetCompleteImageSize(); };
  // A slice is 4 x 4 texels of one byte, so j runs over the whole of it.
  for (int32_t j = 0; j < 16; ++j)
  {
    EXPECT_EQ(0, slice(0)[j]);
    EXPECT_EQ(255, slice(15)[j]);
    // Slice 15 − k is slice k inverted.
    EXPECT_EQ(255 - slice(3)[j], slice(12)[j]);
  }
  // Texel 1 has rank 9: off through slice 7, on from slice 8.
  EXPECT_EQ(0, slice(7)[1]);
  EXPECT_EQ(255, slice(8)[1]);
  EXPECT_EQ(TextureSettings::kFilterPoint, dither->GetSettings().m_FilterMode);
  int32_t texelSize = -1;
  ASSERT_TRUE(FindBuiltinVectorParam("_DitherMaskLOD_TexelSize", &texelSize));
  // The z component is the width of a slice, 4, not the number of slices.
  EXPECT_EQ(4.0f, device.GetBuiltinParamValues().GetVectorParam(texelSize)->z);
}

TEST(LightAttenuationTest, FallsAsOneOverOnePlusTwentyFiveXAndFadesToZeroAtTheRange)
{
  EXPECT_EQ(1.0f, ComputeLightAttenuation(0.0f));
  // At 0.5 the fade has not begun, so the plain formula holds: 1 + 25 × 0.5 = 13.5.
  EXPECT_FLOAT_EQ(1.0f / 13.5f, ComputeLightAttenuation(0.5f));
  // Half-way through the fade: half of 1 / (1 + 25 × 0.82).
  EXPECT_FLOAT_EQ(0.5f / (1.0f + 25.0f * 0.82f), ComputeLightAttenuation(0.82f));
  // The comparison is exact because the fade must reach zero at the range itself, and past it the
  // result stays at zero instead of turning negative.
  EXPECT_EQ(0.0f, ComputeLightAttenuation(1.0f));
  EXPECT_EQ(0.0f, ComputeLightAttenuation(1.5f));
}
}
