// Render textures on the OpenGL device on llvmpipe: made by
// RenderTexture::Create, cleared and drawn into, then sampled on a window
// quad; the frame read back holds the colours drawn. A device reset and a
// resolution switch release their surfaces, and they draw again afterwards.
#include <cstdlib>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Tests/Support/GLDrawFixture.h"

namespace
{
constexpr int32_t kTextureSize = 16;

struct Color
{
  float r, g, b;
};

class RenderTextureOnGL : public GLDrawFixture
{
protected:
  // The device fills the capability record; the other texture tests expect theirs back.
  void SetUp() override
  {
    m_Caps = GetGraphicsCaps();
    GLDrawFixture::SetUp();
    // The player fills the screen hooks at start-up; this program does not.
    RenderTexture::InitializeClass();
  }
  void TearDown() override
  {
    if (m_Device != nullptr)
      RenderTexture::SetActive(nullptr, -1, 0);
    if (m_Texture != nullptr)
      DeleteObject(m_Texture);
    RenderTexture::CleanupClass();
    GLDrawFixture::TearDown();
    GetGraphicsCaps() = m_Caps;
  }

  RenderTexture* Make()
  {
    m_Texture =
      static_cast<RenderTexture*>(CreateObjectOfClass(RenderTexture::kClassID, 0, kMemTexture, kCreateObjectDefault));
    m_Texture->SetWidth(kTextureSize);
    m_Texture->SetHeight(kTextureSize);
    m_Texture->SetColorFormat(0);
    m_Texture->SetFilterMode(TextureSettings::kFilterPoint);
    return m_Texture;
  }

  // A quad over [x0, x1] × [-1, 1] in clip space, untextured or sampling texture.
  void Quad(float x0, float x1, const Color& color, TextureID texture = TextureID())
  {
    if (texture.IsValid())
      m_Device->SetTexture(0, texture, kTexDim2D);
    else
      static_cast<GfxDeviceGL*>(m_Device)->DisableTextureUnit(0);
    m_Device->ImmediateBegin(kPrimitiveQuads);
    m_Device->ImmediateColor(color.r, color.g, color.b, 1);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& corner : corners)
    {
      m_Device->ImmediateTexCoordAll(corner[0], corner[1], 0);
      m_Device->ImmediateVertex(corner[0] != 0 ? x1 : x0, corner[1] * 2 - 1, 0);
    }
    m_Device->ImmediateEnd();
  }
  void Clear(const Color& color)
  {
    const float rgba[4] = {color.r, color.g, color.b, 1};
    m_Device->Clear(7, rgba, 1.0f, 0);
  }
  // The window with the render texture drawn over all of it.
  std::vector<uint8_t> SampledOnWindow(RenderTexture& texture)
  {
    RenderTexture::SetActive(nullptr, -1, 0);
    m_Device->SetViewport(0, 0, GLDrawFixture::kFrameSize, GLDrawFixture::kFrameSize);
    Clear({0, 0, 0});
    Quad(-1, 1, {1, 1, 1}, texture.GetTextureID());
    std::vector<uint8_t> frame(size_t(GLDrawFixture::kFrameSize) * GLDrawFixture::kFrameSize * 4);
    EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, GLDrawFixture::kFrameSize, GLDrawFixture::kFrameSize, frame.data()));
    return frame;
  }
  // Pixels of the frame's column band [x0, x1) more than 2 off the colour.
  static int32_t CountWrong(const std::vector<uint8_t>& frame, int32_t x0, int32_t x1, const Color& color)
  {
    const int32_t want[3] = {int32_t(color.r * 255 + 0.5f), int32_t(color.g * 255 + 0.5f),
                             int32_t(color.b * 255 + 0.5f)};
    int32_t wrong = 0;
    for (int32_t y = 0; y < GLDrawFixture::kFrameSize; ++y)
      for (int32_t x = x0; x < x1; ++x)
        for (int32_t c = 0; c < 3; ++c)
          wrong += std::abs(int32_t(frame[size_t(y * GLDrawFixture::kFrameSize + x) * 4 + c]) - want[c]) > 2 ? 1 : 0;
    return wrong;
  }

  RenderTexture* m_Texture = nullptr;
  GraphicsCaps m_Caps;
};

TEST_F(RenderTextureOnGL, ClearedAndDrawnTextureShowsOnTheWindow)
{
  RenderTexture* texture = Make();
  ASSERT_TRUE(texture->Create());
  ASSERT_TRUE(RenderTexture::SetActive(texture, 0, 0));
  const Color background{0.2f, 0.6f, 0.9f}, drawn{0.9f, 0.1f, 0.3f};
  Clear(background);
  Quad(-1, 0, drawn);
  const std::vector<uint8_t> frame = SampledOnWindow(*texture);
  EXPECT_EQ(0, CountWrong(frame, 0, GLDrawFixture::kFrameSize / 2, drawn));
  EXPECT_EQ(0, CountWrong(frame, GLDrawFixture::kFrameSize / 2, GLDrawFixture::kFrameSize, background));
  EXPECT_EQ(GLenum(GL_NO_ERROR), gGL.glGetError());
}

TEST_F(RenderTextureOnGL, DeviceResetAndResolutionSwitchReleaseSurfacesThatDrawAgainAfterwards)
{
  RenderTexture* texture = Make();
  ASSERT_TRUE(RenderTexture::SetActive(texture, 0, 0));
  const GLuint name = GLuint(texture->GetTextureID().m_ID);
  ASSERT_TRUE(gGL.glIsTexture(name));
  ScreenGfxHooks& hooks = GetScreenGfxHooks();
  ASSERT_NE(nullptr, hooks.releaseRenderTextureSurfaces);
  hooks.releaseRenderTextureSurfaces();
  EXPECT_FALSE(texture->IsCreated());
  EXPECT_FALSE(gGL.glIsTexture(name));
  EXPECT_EQ(nullptr, m_Device->GetActiveRenderColorSurface(0));

  // A resolution switch makes the window's context again while a render
  // texture is bound: its framebuffer object goes with the old context.
  ASSERT_TRUE(RenderTexture::SetActive(texture, 0, 0));
  Clear({1, 0, 0});
  ASSERT_TRUE(GetScreenManager().SetResolutionImmediate(GLDrawFixture::kFrameSize, GLDrawFixture::kFrameSize - 8, false, 0));
  ASSERT_TRUE(GetScreenManager().SetResolutionImmediate(GLDrawFixture::kFrameSize, GLDrawFixture::kFrameSize, false, 0));
  EXPECT_FALSE(texture->IsCreated());
  ASSERT_TRUE(RenderTexture::SetActive(texture, 0, 0));
  const Color green{0.1f, 0.8f, 0.2f};
  Clear(green);
  EXPECT_EQ(0, CountWrong(SampledOnWindow(*texture), 0, GLDrawFixture::kFrameSize, green));
  EXPECT_EQ(GLenum(GL_NO_ERROR), gGL.glGetError());
}
}
