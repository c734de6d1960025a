// Stored 2D textures loaded by the persistent manager go up through the
// OpenGL device on llvmpipe and are drawn on quads; the frame read back
// holds the pixels the texture's own decoder makes of its data.
#include <cstdlib>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Support/GLDrawFixture.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
class Texture2DOnGL : public GLDrawFixture
{
protected:
  // The device fills the capability record; the other texture tests expect theirs back.
  void SetUp() override
  {
    m_Caps = GetGraphicsCaps();
    GLDrawFixture::SetUp();
  }
  void TearDown() override
  {
    for (Texture2D* texture : m_Textures)
      DeleteObject(texture);
    GLDrawFixture::TearDown();
    GetGraphicsCaps() = m_Caps;
  }

  Texture2D* Make(int32_t width, int32_t height, int32_t format, bool mipMap)
  {
    Texture2D* texture =
      static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
    EXPECT_TRUE(texture->InitTexture(width, height, format, mipMap ? Texture2D::kMipmapMask : 0, 1));
    texture->SetFilterMode(TextureSettings::kFilterPoint);
    return texture;
  }

  // Writes the textures to one file, drops them and loads them back in order.
  std::vector<Texture2D*> StoreAndLoad(const std::vector<Texture2D*>& stored)
  {
    SerializedFileWriter writer;
    for (size_t i = 0; i < stored.size(); ++i)
      writer.AddObject(int64_t(i + 1), *stored[i]);
    EXPECT_TRUE(writer.WriteToFile(m_Folder.Child("textures.assets")));
    for (Texture2D* texture : stored)
      DeleteObject(texture);
    std::vector<Texture2D*> loaded;
    for (size_t i = 0; i < stored.size(); ++i)
    {
      Object* object = LoadObjectById(m_Manager.LocalIdToInstanceId("textures.assets", int32_t(i + 1)));
      EXPECT_TRUE(object != nullptr && object->IsDerivedFrom(Texture2D::kClassID));
      loaded.push_back(static_cast<Texture2D*>(object));
      m_Textures.push_back(loaded.back());
    }
    return loaded;
  }

  // A quad over the frame's pixels [x0, x1) × [y0, y1), texture modulated by white.
  std::vector<uint8_t> Draw(TextureID texture, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
  {
    const float clear[4] = {0, 0, 0, 1};
    m_Device->Clear(7, clear, 1.0f, 0);
    m_Device->SetTexture(0, texture, kTexDim2D);
    auto ndc = [](int32_t pixel) { return float(pixel) * 2.0f / float(GLDrawFixture::kFrameSize) - 1.0f; };
    m_Device->ImmediateBegin(kPrimitiveQuads);
    m_Device->ImmediateColor(1, 1, 1, 1);
    const int32_t corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& corner : corners)
    {
      m_Device->ImmediateTexCoordAll(float(corner[0]), float(corner[1]), 0);
      m_Device->ImmediateVertex(ndc(corner[0] ? x1 : x0), ndc(corner[1] ? y1 : y0), 0);
    }
    m_Device->ImmediateEnd();
    std::vector<uint8_t> pixels(size_t(GLDrawFixture::kFrameSize) * GLDrawFixture::kFrameSize * 4);
    EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, GLDrawFixture::kFrameSize, GLDrawFixture::kFrameSize, pixels.data()));
    return pixels;
  }

  // Texels of a width × height RGBA32 image (rows `rowPixels` apart) whose
  // colour is more than 2 off the frame's at the centre of their cell, for
  // a quad over the whole frame.
  static int32_t CountWrongTexels(const std::vector<uint8_t>& frame, const uint8_t* texels, int32_t width,
                                  int32_t height, int32_t rowPixels)
  {
    int32_t wrong = 0;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
      {
        const int32_t px = (2 * x + 1) * GLDrawFixture::kFrameSize / (2 * width), py = (2 * y + 1) * GLDrawFixture::kFrameSize / (2 * height);
        const uint8_t* seen = &frame[size_t(py * GLDrawFixture::kFrameSize + px) * 4];
        const uint8_t* want = texels + size_t(y * rowPixels + x) * 4;
        for (int32_t c = 0; c < 3; ++c)
          wrong += std::abs(int32_t(seen[c]) - int32_t(want[c])) > 2 ? 1 : 0;
      }
    return wrong;
  }

  CurrentFolderFixture m_Folder;
  StandalonePersistentManager m_Manager{0, 2};
  std::vector<Texture2D*> m_Textures;
  GraphicsCaps m_Caps;
};

TEST_F(Texture2DOnGL, StoredDXT1AndMippedRGBA32TexturesDrawTheirDecodedPixels)
{
  // An 8 × 8 pattern compressed by the engine's encoder.
  std::vector<uint8_t> pattern(8 * 8 * 4);
  for (int32_t i = 0; i < 64; ++i)
  {
    pattern[size_t(i) * 4 + 0] = uint8_t((i % 8) * 32);
    pattern[size_t(i) * 4 + 1] = uint8_t((i / 8) * 32);
    pattern[size_t(i) * 4 + 2] = uint8_t(i % 3 == 0 ? 255 : 40);
    pattern[size_t(i) * 4 + 3] = 255;
  }
  Texture2D* dxt = Make(8, 8, kTexFormatDXT1, false);
  CompressImageDXT(8, 8, pattern.data(), dxt->GetRawImageData(), false, false);
  std::vector<uint8_t> decoded(8 * 8 * 4);
  ASSERT_TRUE(DecompressDXTImage(kTexFormatDXT1, 8, 8, dxt->GetRawImageData(), 8, decoded.data()));

  // Level 0 a pattern, each lower level one colour of its own.
  Texture2D* rgba = Make(8, 8, kTexFormatRGBA32, true);
  ASSERT_EQ(4, rgba->CountMipmaps());
  uint8_t* level = rgba->GetRawImageData();
  std::copy(pattern.begin(), pattern.end(), level);
  const uint8_t levelColors[3][4] = {{200, 30, 30, 255}, {30, 200, 30, 255}, {30, 30, 200, 255}};
  int64_t offset = 8 * 8 * 4;
  for (int32_t l = 1; l < 4; ++l)
  {
    const int64_t texels = int64_t(8 >> l) * (8 >> l);
    for (int64_t t = 0; t < texels; ++t)
      std::copy(levelColors[l - 1], levelColors[l - 1] + 4, level + offset + t * 4);
    offset += texels * 4;
  }

  const std::vector<Texture2D*> loaded = StoreAndLoad({dxt, rgba});
  ASSERT_EQ(2u, loaded.size());
  EXPECT_EQ(GLenum(GL_NO_ERROR), gGL.glGetError());

  EXPECT_EQ(0, CountWrongTexels(Draw(loaded[0]->GetTextureID(), 0, 0, GLDrawFixture::kFrameSize, GLDrawFixture::kFrameSize), decoded.data(), 8, 8, 8));
  EXPECT_EQ(0, CountWrongTexels(Draw(loaded[1]->GetTextureID(), 0, 0, GLDrawFixture::kFrameSize, GLDrawFixture::kFrameSize), pattern.data(), 8, 8, 8));
  // A quad of 4 × 4 pixels samples the 4 × 4 level.
  const std::vector<uint8_t> small = Draw(loaded[1]->GetTextureID(), 0, 0, 4, 4);
  for (int32_t c = 0; c < 3; ++c)
    EXPECT_NEAR(levelColors[0][c], small[size_t(GLDrawFixture::kFrameSize + 1) * 4 + c], 2) << "channel " << c;
}

TEST_F(Texture2DOnGL, ADecodedTwoByTwoLevelReadsBackRowByRow)
{
  // Without S3TC the level is decoded; its second row lies a whole block row
  // (4 pixels) after the first. Red and blue end points, rows 0: c0 c1 and
  // 1: c1 c0; the columns the level does not have hold the two blends.
  GetGraphicsCaps().hasS3TCCompression = false;
  const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x01, 0x00, 0x00};
  std::vector<uint8_t> decoded(4 * 4 * 4);
  ASSERT_TRUE(DecompressDXTImage(kTexFormatDXT1, 2, 2, block, 4, decoded.data()));
  const TextureID id = m_Device->CreateTextureID();
  m_Device->UploadTexture2D(id, kTexDim2D, block, 8, 2, 2, kTexFormatDXT1, 1, 1, 0, 0, 0);
  m_Device->SetTextureParams(id, kTexDim2D, 0, 1, 1, false, 0);
  EXPECT_EQ(0, CountWrongTexels(Draw(id, 0, 0, GLDrawFixture::kFrameSize, GLDrawFixture::kFrameSize), decoded.data(), 2, 2, 4));
  m_Device->DeleteTexture(id);
}
}
