#pragma once
// What the shader library tests share: a texture with a chosen size and
// dimension, and a fixture that gives each test a fresh device (its built-in
// values) and a fresh global sheet.

#include <gtest/gtest.h>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture.h"

class TestTexture : public Texture
{
public:
  TestTexture(int32_t id, TextureDimension dimension, int32_t width, int32_t height)
    : Texture(kMemTexture, kCreateObjectDefault), m_Dimension(dimension), m_Width(width), m_Height(height)
  {
    m_TexID = TextureID(id);
    m_TexelSizeX = 1.0f / float(width);
    m_TexelSizeY = 1.0f / float(height);
  }
  TextureDimension GetDimension() const override { return m_Dimension; }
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

// Sheets delete themselves through Release; this holds one reference.
struct SheetRef
{
  GlazeKit::PropertySheet* sheet;
  explicit SheetRef(GlazeKit::PropertySheet* s = new GlazeKit::PropertySheet()) : sheet(s) {}
  ~SheetRef() { sheet->Release(); }
  SheetRef(const SheetRef&) = delete;
  SheetRef& operator=(const SheetRef&) = delete;
  GlazeKit::PropertySheet* operator->() const { return sheet; }
  GlazeKit::PropertySheet& operator*() const { return *sheet; }
};

class ShaderTest : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(InitializeGfxDevice()); }
  void TearDown() override
  {
    GlazeKit::CleanupGlobalProperties();
    DestroyGfxDevice();
  }

  GlazeKit::PropertySheet& Global() { return GlazeKit::GetGlobalProperties(); }
  BuiltinShaderParamValues& Builtins() { return GetGfxDevice().GetBuiltinParamValues(); }
};

inline FastPropertyName Name(const char* text)
{
  return FastPropertyName(text);
}
