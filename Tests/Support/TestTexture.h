/*
 * Answers size and dimension queries from the values given to the constructor, so code that only
 * inspects a texture can run without image data or an upload.
 */
#pragma once
// A texture for tests: a chosen device id, dimension and size, and no pixels.

#include "Runtime/Graphics/Texture.h"

class TestTexture : public Texture
{
public:
  TestTexture(int32_t id, TextureDimension dimension, int32_t width, int32_t height)
    : Texture(kMemTexture, kCreateObjectDefault), m_Dimension(dimension), m_Width(width), m_Height(height)
  {
    m_TexID = TextureID(id);
    // Width and height must not be zero: a width of 256 gives 1/256, or 0.00390625.
    m_TexelSizeX = 1.0f / float(width);
    m_TexelSizeY = 1.0f / float(height);
  }
  TextureDimension GetDimension() const override { return m_Dimension; }
  // The image reference is left untouched; false reports that nothing was extracted.
  bool ExtractImage(ImageReference&, int32_t) const override { return false; }
  bool HasMipMap() const override { return false; }
  void ReloadToGfxDevice() override {}
  int32_t GetGLWidth() const override { return m_Width; }
  int32_t GetGLHeight() const override { return m_Height; }
  int32_t GetDataWidth() const override { return m_Width; }
  int32_t GetDataHeight() const override { return m_Height; }

private:
  TextureDimension m_Dimension;
  int32_t m_Width;
  int32_t m_Height;
};
