// Texture pixels through the calls scripts' Texture2D bindings make, on the
// OpenGL device over llvmpipe behind the threaded client the player runs by
// default: pixels set and applied encode to a PNG that libpng decodes to the
// same pixels, and a render texture cleared as the active target reads back
// into a texture through ReadPixels.
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"

namespace
{
constexpr int32_t kPixelsWindowSize = 16;

class TexturePixelsOnGLTest : public PlayerOnGLTest
{
protected:
  void TearDown() override
  {
    if (m_GL != nullptr)
      RenderTexture::SetActive(nullptr, -1, 0);
    for (Object* object : m_Made)
      DeleteObject(object);
    m_Made.clear();
    PlayerOnGLTest::TearDown();
  }

  bool Start()
  {
    DataScene scene;
    scene.AddGameObject("Camera", Vector3f::zero);
    WriteSingleLevel(m_Folder, "Assets/Pixels.scene", scene);
    return StartOnGL(kGfxCreateThreaded, kPixelsWindowSize, kPixelsWindowSize);
  }

  template<class T>
  T& Make()
  {
    T& object = *static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemTexture, kCreateObjectDefault));
    m_Made.push_back(&object);
    return object;
  }

  std::vector<Object*> m_Made;
};

// Texel (x, y) of the pattern, each channel different.
ColorRGBA32 PatternTexel(int32_t x, int32_t y)
{
  return ColorRGBA32(uint8_t(x * 30), uint8_t(y * 60), uint8_t(255 - x * 20), uint8_t(100 + y * 40));
}
}

TEST_F(TexturePixelsOnGLTest, PixelsSetAndAppliedEncodeToAPngOfTheSamePixels)
{
  if (!Start())
    GTEST_SKIP() << "no EGL display";
  constexpr int32_t kWidth = 5, kHeight = 3;
  Texture2D& texture = Make<Texture2D>();
  ASSERT_TRUE(texture.InitTexture(kWidth, kHeight, kTexFormatARGB32, Texture2D::kMipmapMask, 1));
  std::vector<ColorRGBAf> colours;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      colours.push_back(PatternTexel(x, y).ToColorRGBAf());
  // SetPixels, then Apply(true, false), as the bindings make them.
  texture.SetPixels(0, 0, kWidth, kHeight, int32_t(colours.size()), colours.data(), 0, 0);
  texture.UpdateImageData();
  std::vector<uint8_t> encoded;
  ASSERT_TRUE(texture.EncodeToPNG(encoded));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, encoded.data(), encoded.size())) << image.message;
  image.format = PNG_FORMAT_RGBA;
  ASSERT_EQ(uint32_t(kWidth), image.width);
  ASSERT_EQ(uint32_t(kHeight), image.height);
  std::vector<uint8_t> decoded(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr)) << image.message;
  // The file's first row is the texture's top row.
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
    {
      const uint8_t* texel = &decoded[(size_t(kHeight - 1 - y) * kWidth + x) * 4];
      const ColorRGBA32 expected = PatternTexel(x, y);
      EXPECT_EQ(expected.r, texel[0]) << x << "," << y;
      EXPECT_EQ(expected.g, texel[1]) << x << "," << y;
      EXPECT_EQ(expected.b, texel[2]) << x << "," << y;
      EXPECT_EQ(expected.a, texel[3]) << x << "," << y;
    }
}

TEST_F(TexturePixelsOnGLTest, AClearedActiveRenderTextureReadsBackThroughReadPixels)
{
  if (!Start())
    GTEST_SKIP() << "no EGL display";
  RenderTexture& target = Make<RenderTexture>();
  target.SetWidth(8);
  target.SetHeight(8);
  target.SetColorFormat(0);
  ASSERT_TRUE(target.Create());
  RenderTexture::SetActive(&target, -1, 0);
  GfxDevice& device = GetGfxDevice();
  device.SetViewport(0, 0, 8, 8);
  const float colour[4] = {0.2f, 0.6f, 1.0f, 1.0f};
  device.Clear(kGfxClearAll, colour, 1.0f, 0);

  Texture2D& texture = Make<Texture2D>();
  ASSERT_TRUE(texture.InitTexture(8, 8, kTexFormatARGB32, 0, 1));
  // As Texture2D.ReadPixels(new Rect(0, 0, 8, 8), 0, 0, false) reads it.
  texture.ReadPixels(0, 0, 0, 8, 8, 0, 0, device.GetInvertProjectionMatrix(), false);
  RenderTexture::SetActive(nullptr, -1, 0);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x)
    {
      const ColorRGBAf texel = texture.GetPixel(0, x, y);
      EXPECT_NEAR(0.2f, texel.r, 1.0f / 255) << x << "," << y;
      EXPECT_NEAR(0.6f, texel.g, 1.0f / 255) << x << "," << y;
      EXPECT_NEAR(1.0f, texel.b, 1.0f / 255) << x << "," << y;
    }
}
