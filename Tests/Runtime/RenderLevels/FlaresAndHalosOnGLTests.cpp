// Lens flares and halos drawn by the player on the OpenGL device over Mesa's
// llvmpipe, behind the threaded client the player runs by default, with the
// hidden flare and halo shaders of the generated built-in resources file
// beside the level, as a game ships it.
//
// The flare: the forward sample scene, its camera carrying a flare layer,
// and a lens flare at the far point light (on the plane at the left) whose
// asset uses layout 1 (one large, two medium, eight small images), each
// image a soft disc of its own colour. What the frame shows: the scene as
// its own golden has it, and over it a white glow on the light, a red disc
// halfway to the screen centre, a blue disc on the centre and a small
// green one as far past the centre as the light is before it: the flare's
// rings on the line from the light through the screen centre. The golden
// is Tests/Data/LensFlareOverForwardScene.png.
//
// The halos: a dark camera looking down +z at a row of seven halos of size
// 0.5, from the left at depth 6 to the right at depth 12, each a warm glow
// brightest at its centre; the further right, the smaller the disc on the
// screen. The golden is Tests/Data/HaloRow.png. Both goldens are rewritten
// only with BRIMO_UPDATE_GOLDENS=1.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Support/ForwardSampleScene.h"

namespace
{
constexpr int32_t kFlareFrame = 128;
constexpr int32_t kFlareTextureSize = 64;

// Which layout-1 image a texel centre (u, v from the top) lies in, with the
// image's rectangle.
int32_t LayoutOneImageAt(float u, float v, FlareImageRect& rect)
{
  for (uint32_t image = 0; image <= 10; ++image)
  {
    rect = GetFlareImageRect(image, Vector2f(0, 0), 1);
    if (u >= rect.min.x && u < rect.max.x && v >= rect.min.y && v < rect.max.y)
      return int32_t(image);
  }
  return -1;
}

// Each image of layout 1 a soft disc: white, red, yellow, then blue and
// green in turn for the small ones, fading to black at the rectangle's inscribed circle.
Texture2D& NewRingTexture(DataScene& scene)
{
  Texture2D& texture = NewStored<Texture2D>(scene);
  texture.InitTexture(kFlareTextureSize, kFlareTextureSize, kTexFormatRGBA32, 0, 1);
  uint8_t* texels = texture.GetRawImageData();
  const uint8_t colours[5][3] = {{255, 255, 255}, {255, 64, 64}, {255, 255, 64}, {64, 255, 64}, {64, 128, 255}};
  for (int32_t y = 0; y < kFlareTextureSize; ++y)
    for (int32_t x = 0; x < kFlareTextureSize; ++x)
    {
      // Stored rows go from the bottom; the layout measures v from the top.
      const float u = (x + 0.5f) / kFlareTextureSize;
      const float v = 1.0f - (y + 0.5f) / kFlareTextureSize;
      FlareImageRect rect;
      const int32_t image = LayoutOneImageAt(u, v, rect);
      const float du = (u - (rect.min.x + rect.max.x) * 0.5f) / ((rect.max.x - rect.min.x) * 0.5f);
      const float dv = (v - (rect.min.y + rect.max.y) * 0.5f) / ((rect.max.y - rect.min.y) * 0.5f);
      const float glow = std::max(0.0f, 1.0f - std::sqrt(du * du + dv * dv));
      const uint8_t* colour = colours[image < 3 ? image : 3 + (image % 2)];
      uint8_t* texel = texels + (size_t(y) * kFlareTextureSize + size_t(x)) * 4;
      for (int32_t c = 0; c < 3; ++c)
        texel[c] = uint8_t(colour[c] * glow);
      texel[3] = 255;
    }
  return texture;
}

FlareElement RingElement(uint32_t image, float position, float size)
{
  FlareElement element;
  element.m_ImageIndex = image;
  element.m_Position = position;
  element.m_Size = size;
  element.m_Color = ColorRGBAf(1, 1, 1, 1);
  element.m_UseLightColor = false;
  element.m_Zoom = false;
  return element;
}

class FlaresAndHalosOnGLTest : public PlayerOnGLTest
{
protected:
  // The generated built-in resources (the hidden flare and halo shaders
  // among them) beside the level, as a game ships them, then the player
  // started on the threaded OpenGL device.
  bool StartWith(DataScene& scene, int32_t size)
  {
    EXPECT_TRUE(AddBuiltinResources(BRIMO_BUILTIN_RESOURCES_FILE, std::string(m_Folder.Path())));
    WriteSingleLevel(m_Folder, "Assets/Flares.scene", scene, &ForwardSampleScene::AdjustManagers);
    if (!StartOnGL(kGfxCreateThreaded, size, size))
      return false;
    // Frames of exactly 1/60 s: a flare is at full strength after 20.
    GetTimeManager().SetCaptureFramerate(60);
    return true;
  }
};
}

TEST_F(FlaresAndHalosOnGLTest, ALayoutOneFlareDrawsItsRingsOnTheLineFromTheLightThroughTheCentre)
{
  {
    DataScene scene;
    ForwardSampleScene::AddTo(scene);
    for (Object* object : scene.Objects())
      if (Camera* camera = dynamic_cast<Camera*>(object))
        scene.AddComponent(camera->GetGameObject(), FlareLayer::kClassID);
    Flare& flare = NewStored<Flare>(scene);
    flare.SetTexture(&NewRingTexture(scene));
    flare.SetTextureLayout(1);
    flare.SetUseFog(false);
    flare.SetElements({RingElement(0, 0.0f, 8.0f), RingElement(1, 0.5f, 8.0f), RingElement(3, 1.0f, 8.0f),
                       RingElement(4, 2.0f, 6.0f)});
    GameObject& source = scene.AddGameObject("Flare", ForwardSampleScene::kFarLight);
    LensFlare& lensFlare = static_cast<LensFlare&>(scene.AddComponent(source, LensFlare::kClassID));
    lensFlare.SetFlare(&flare);
    if (!StartWith(scene, kFlareFrame))
      BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  }
  const std::vector<uint8_t> pixels = RenderFrames(25);
  EXPECT_EQ("", GoldenMismatch("LensFlareOverForwardScene.png", pixels));

  // The source and its mirror through the centre: white over the light,
  // the small green disc on the far side.
  Camera& camera = *static_cast<Camera*>(FindObjectById(GetRenderManagerPtr()->GetCameraIDs()[0]));
  const Vector3f source = camera.WorldToScreenPoint(ForwardSampleScene::kFarLight);
  const float mirrorX = kFlareFrame - source.x, mirrorY = kFlareFrame - source.y;
  const ColorRGBAf onSource = PixelAt(pixels, int32_t(source.x), int32_t(source.y));
  EXPECT_GT(onSource.r, 0.9f);
  EXPECT_GT(onSource.b, 0.9f);
  const ColorRGBAf onMirror = PixelAt(pixels, int32_t(mirrorX), int32_t(mirrorY));
  EXPECT_GT(onMirror.g, onMirror.r);
  EXPECT_GT(onMirror.g, onMirror.b);
}

TEST_F(FlaresAndHalosOnGLTest, ARowOfHalosShrinksWithDepth)
{
  constexpr int32_t kHaloFrame = 96;
  {
    DataScene scene;
    GameObject& eye = scene.AddGameObject("Camera", Vector3f::zero);
    Camera& camera = static_cast<Camera&>(scene.AddComponent(eye, Camera::kClassID));
    camera.SetClearFlags(2);
    camera.SetBackgroundColor(ColorRGBAf(0.05f, 0.05f, 0.1f, 1.0f));
    for (int32_t i = 0; i < 7; ++i)
    {
      const float depth = 6.0f + float(i);
      GameObject& holder = scene.AddGameObject("Halo", Vector3f((float(i) - 3.0f) * depth * 0.14f, 0.0f, depth));
      Halo& halo = static_cast<Halo&>(scene.AddComponent(holder, Halo::kClassID));
      halo.SetColor(ColorRGBA32(255, 200, 120, 255));
      halo.SetSize(0.5f);
    }
    if (!StartWith(scene, kHaloFrame))
      BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  }
  const std::vector<uint8_t> pixels = RenderFrames(3);
  EXPECT_EQ("", GoldenMismatch("HaloRow.png", pixels));

  // Each halo is brightest at its centre, and the glow spans fewer pixels the deeper it is.
  Camera& camera = *static_cast<Camera*>(FindObjectById(GetRenderManagerPtr()->GetCameraIDs()[0]));
  int32_t previousWidth = kHaloFrame;
  for (int32_t i = 0; i < 7; ++i)
  {
    const float depth = 6.0f + float(i);
    const Vector3f centre = camera.WorldToScreenPoint(Vector3f((float(i) - 3.0f) * depth * 0.14f, 0.0f, depth));
    const int32_t cx = int32_t(centre.x), cy = int32_t(centre.y);
    const float peak = PixelAt(pixels, cx, cy).r;
    EXPECT_GT(peak, 0.3f) << "halo " << i;
    int32_t width = 0;
    for (int32_t y = 0; y < kHaloFrame; ++y)
      width += PixelAt(pixels, cx, y).r > 0.1f ? 1 : 0;
    EXPECT_LE(width, previousWidth) << "halo " << i;
    previousWidth = width;
  }
}
