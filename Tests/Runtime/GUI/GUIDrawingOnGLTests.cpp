// GUI quads on the OpenGL device over Mesa's llvmpipe behind the threaded
// client the player runs by default: an area pushed on the clip stack during
// a repaint places a DrawGUITexture quad at its GUI pixels (y downward from
// the top-left corner of the 64 x 64 window), tinted by its vertex colour,
// and a nine-part quad samples its borders from the texture's edges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIEvent.h"
#include "Runtime/GUI/GUITexturedQuads.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Tests/Support/GLDrawFixture.h"
#include "Tests/Support/GUITestMaterial.h"
#include "Tests/Support/TestWatchdog.h"

namespace
{
struct GUIPixel
{
  uint8_t r, g, b;
};

class GUIDrawingOnGL : public GLDrawFixture
{
protected:
  GUIDrawingOnGL() : GLDrawFixture(true) {}

  void SetUp() override
  {
    m_Caps = GetGraphicsCaps();
    GLDrawFixture::SetUp();
    if (m_Device == nullptr)
      return;
    CreateGUIClipState();
    m_Material = MakeGUITestMaterial();
  }
  void TearDown() override
  {
    DestroyGUITestMaterial(m_Material);
    for (Texture2D* texture : m_Textures)
      DeleteObject(texture);
    DestroyGUIClipState();
    GLDrawFixture::TearDown();
    GetGraphicsCaps() = m_Caps;
  }

  // A point-filtered RGBA texture of side × side texels; edge texels get the
  // edge colour and the rest the inner colour.
  Texture2D* MakeTexture(int32_t side, GUIPixel inner, GUIPixel edge)
  {
    Texture2D* texture = CreateHiddenObject<Texture2D>();
    texture->InitTexture(side, side, kTexFormatRGBA32, 0, 1);
    texture->SetFilterMode(TextureSettings::kFilterPoint);
    uint8_t* texels = texture->GetRawImageData();
    for (int32_t y = 0; y < side; ++y)
      for (int32_t x = 0; x < side; ++x)
      {
        const bool onEdge = x == 0 || y == 0 || x == side - 1 || y == side - 1;
        const GUIPixel p = onEdge ? edge : inner;
        uint8_t* t = texels + (y * side + x) * 4;
        t[0] = p.r;
        t[1] = p.g;
        t[2] = p.b;
        t[3] = 255;
      }
    texture->UpdateImageData();
    m_Textures.push_back(texture);
    return texture;
  }

  // A black window, then one repaint pass of the clip stack around draw.
  template<class Draw>
  void Repaint(Draw draw)
  {
    const float clear[4] = {0, 0, 0, 1};
    m_Device->Clear(7, clear, 1.0f, 0);
    GUIEvent event;
    event.type = kGUIRepaint;
    GUIClipState& clip = GetGUIClipState();
    clip.Begin(event);
    draw(clip, event);
    clip.End(kGUIRepaint);
  }

  // The frame, rows from the top as GUI pixels count them.
  std::vector<uint8_t> TopDownFrame()
  {
    std::vector<uint8_t> bottomUp(size_t(kFrameSize) * kFrameSize * 4);
    EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, kFrameSize, kFrameSize, bottomUp.data()));
    std::vector<uint8_t> topDown(bottomUp.size());
    const size_t row = size_t(kFrameSize) * 4;
    for (int32_t y = 0; y < kFrameSize; ++y)
      std::copy_n(bottomUp.data() + size_t(kFrameSize - 1 - y) * row, row, topDown.data() + size_t(y) * row);
    return topDown;
  }

  static GUIPixel At(const std::vector<uint8_t>& frame, int32_t x, int32_t y)
  {
    const uint8_t* p = frame.data() + (size_t(y) * kFrameSize + size_t(x)) * 4;
    return GUIPixel{p[0], p[1], p[2]};
  }

  GraphicsCaps m_Caps;
  Material* m_Material = nullptr;
  std::vector<Texture2D*> m_Textures;
};

bool SameGUIPixel(GUIPixel a, GUIPixel b)
{
  return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
}
}

TEST_F(GUIDrawingOnGL, AQuadInAPushedAreaLandsOnItsGUIPixels)
{
  TestWatchdog watchdog;
  ASSERT_NE(nullptr, m_Material);
  const GUIPixel white{255, 255, 255};
  const GUIPixel black{0, 0, 0};
  const GUIPixel green{0, 255, 0};
  Texture2D* texture = MakeTexture(4, white, white);
  Repaint([&](GUIClipState& clip, GUIEvent& event) {
    // The area starts at (8, 8); the quad at (2, 4) inside it, 16 × 8 pixels, tinted green.
    clip.Push(event, Rectf(8, 8, 40, 40), Vector2f(0, 0), Vector2f(0, 0), false);
    DrawGUITexture(Rectf(2, 4, 16, 8), texture, ColorRGBA32(0, 255, 0, 255), m_Material);
    clip.Pop(event);
  });

  const std::vector<uint8_t> frame = TopDownFrame();
  int32_t wrong = 0;
  for (int32_t y = 0; y < kFrameSize; ++y)
    for (int32_t x = 0; x < kFrameSize; ++x)
    {
      const bool inside = x >= 10 && x < 26 && y >= 12 && y < 20;
      wrong += SameGUIPixel(At(frame, x, y), inside ? green : black) ? 0 : 1;
    }
  EXPECT_EQ(0, wrong) << "at (10, 12): " << int(At(frame, 10, 12).g) << ", at (9, 12): " << int(At(frame, 9, 12).g);
}

TEST_F(GUIDrawingOnGL, ANinePartQuadKeepsItsBordersAtTheirTexelWidth)
{
  TestWatchdog watchdog;
  ASSERT_NE(nullptr, m_Material);
  const GUIPixel red{255, 0, 0};
  const GUIPixel blue{0, 0, 255};
  // 8 × 8 texels: a one-texel red frame around blue.
  Texture2D* texture = MakeTexture(8, blue, red);
  Repaint([&](GUIClipState&, GUIEvent&) {
    DrawGUITexture(Rectf(4, 4, 40, 24), texture, 1, 1, 1, 1, ColorRGBA32(255, 255, 255, 255), m_Material);
  });

  const std::vector<uint8_t> frame = TopDownFrame();
  // One-pixel red borders on every side, blue inside, however far the middle stretches.
  EXPECT_TRUE(SameGUIPixel(red, At(frame, 4, 10)));
  EXPECT_TRUE(SameGUIPixel(red, At(frame, 43, 10)));
  EXPECT_TRUE(SameGUIPixel(red, At(frame, 20, 4)));
  EXPECT_TRUE(SameGUIPixel(red, At(frame, 20, 27)));
  EXPECT_TRUE(SameGUIPixel(blue, At(frame, 5, 5)));
  EXPECT_TRUE(SameGUIPixel(blue, At(frame, 42, 26)));
  EXPECT_TRUE(SameGUIPixel(blue, At(frame, 24, 16)));
  EXPECT_TRUE(SameGUIPixel(GUIPixel{0, 0, 0}, At(frame, 3, 10)));
  EXPECT_TRUE(SameGUIPixel(GUIPixel{0, 0, 0}, At(frame, 44, 10)));
}
