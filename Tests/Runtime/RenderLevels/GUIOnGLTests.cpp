// The GUI over a player frame on the threaded OpenGL device the player runs
// by default, against a golden image. The frame shows, on the camera's dark
// blue background: a line of GUIText ("Score 42", the built-in font) at the
// top left; a red and white checkered GUITexture quad at the bottom right;
// and, drawn by styles in the GUI's repaint after the cameras, a grey
// button with a dark border and its label "OK" centred in it, and a light
// text field holding "Name" with the black cursor right after the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIEvent.h"
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/TestWatchdog.h"

namespace
{
constexpr int32_t kGUIFrameWidth = 200;
constexpr int32_t kGUIFrameHeight = 150;

struct GUIGoldenTexel
{
  uint8_t r, g, b;
};

// side × side RGBA texels from a colour function, point filtered.
template<class Colour>
void FillGUIGoldenTexture(Texture2D& texture, int32_t side, Colour colour)
{
  texture.InitTexture(side, side, kTexFormatRGBA32, 0, 1);
  texture.SetFilterMode(TextureSettings::kFilterPoint);
  uint8_t* texels = texture.GetRawImageData();
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x)
    {
      const GUIGoldenTexel t = colour(x, y);
      uint8_t* p = texels + (y * side + x) * 4;
      p[0] = t.r;
      p[1] = t.g;
      p[2] = t.b;
      p[3] = 255;
    }
}

class GUIOnGLTest : public PlayerOnGLTest
{
protected:
  void TearDown() override
  {
    for (Texture2D* texture : m_StyleTextures)
      DeleteObject(texture);
    // As at quit: the GUI's cached layouts and materials go before the engine.
    if (GetGUIManagerPtr() != nullptr)
      DestroyGUIManager();
    PlayerOnGLTest::TearDown();
  }

  Texture2D* MakeStyleTexture(int32_t side, int32_t edge, GUIGoldenTexel inner, GUIGoldenTexel outer)
  {
    Texture2D* texture = CreateHiddenObject<Texture2D>();
    FillGUIGoldenTexture(*texture, side, [&](int32_t x, int32_t y) {
      const bool onEdge = x < edge || y < edge || x >= side - edge || y >= side - edge;
      return onEdge ? outer : inner;
    });
    texture->UpdateImageData();
    m_StyleTextures.push_back(texture);
    return texture;
  }

  std::vector<Texture2D*> m_StyleTextures;
};
}

TEST_F(GUIOnGLTest, AButtonATextFieldAGUITextAndAGUITextureMatchTheirGolden)
{
  TestWatchdog watchdog;
  {
    DataScene scene;
    GameObject& eye = scene.AddGameObject("Eye", Vector3f(0, 0, -10));
    scene.AddComponent(eye, Camera::kClassID);
    scene.AddComponent(eye, GUILayer::kClassID);

    GameObject& label = scene.AddGameObject("Score", Vector3f(0.02f, 0.98f, 0));
    GUIText& text = static_cast<GUIText&>(scene.AddComponent(label, GUIText::kClassID));
    text.SetText("Score 42");

    Texture2D& checker = NewStored<Texture2D>(scene);
    FillGUIGoldenTexture(checker, 32, [](int32_t x, int32_t y) {
      return ((x / 8) + (y / 8)) % 2 == 0 ? GUIGoldenTexel{220, 30, 30} : GUIGoldenTexel{255, 255, 255};
    });
    GameObject& badge = scene.AddGameObject("Badge", Vector3f(0.85f, 0.15f, 0));
    badge.QueryComponent<Transform>()->SetLocalScale(Vector3f(0.2f, 0.2f, 1));
    GUITexture& quad = static_cast<GUITexture&>(scene.AddComponent(badge, GUITexture::kClassID));
    quad.SetTexture(&checker);
    quad.SetColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f));

    EXPECT_TRUE(AddBuiltinResources(BRIMO_BUILTIN_RESOURCES_FILE, std::string(m_Folder.Path())));
    WriteSingleLevel(m_Folder, "Assets/GUI.scene", scene);
  }
  if (!StartOnGL(kGfxCreateThreaded, kGUIFrameWidth, kGUIFrameHeight))
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  // As the player's loop bindings do at start-up.
  CreateGUIManager();

  GUIStyle button;
  button.normal.background = MakeStyleTexture(16, 2, {200, 200, 200}, {70, 70, 70})->GetInstanceID();
  button.border = RectOffset{4, 4, 4, 4};
  button.padding = RectOffset{6, 6, 3, 3};
  button.alignment = 4;
  GUIStyle field;
  field.normal.background = MakeStyleTexture(16, 1, {245, 245, 235}, {120, 120, 120})->GetInstanceID();
  field.focused.background = field.normal.background;
  field.border = RectOffset{3, 3, 3, 3};
  field.padding = RectOffset{4, 4, 3, 3};
  field.clipping = 1;

  for (int32_t frame = 0; frame < 3; ++frame)
    PlayerLoop(false, true);
  // The GUI's repaint after the cameras, as the GUI manager runs it.
  GUIEvent event;
  event.type = kGUIRepaint;
  GUIClipState& clip = GetGUIClipState();
  clip.Begin(event);
  button.Draw(Rectf(10, 40, 80, 30), UTF16String(u"OK"), nullptr, false, false, false, false);
  const UTF16String name(u"Name");
  field.DrawWithTextSelection(Rectf(10, 85, 120, 26), name, nullptr, false, false, false, true, false,
                              name.GetLength(), name.GetLength(), ColorRGBAf(0, 0, 0, 1), ColorRGBAf(0.5f, 0.6f, 1, 1));
  clip.End(kGUIRepaint);

  std::vector<uint8_t> pixels(size_t(kGUIFrameWidth) * kGUIFrameHeight * 3, 0);
  ImageReference image(kGUIFrameWidth, kGUIFrameHeight, kGUIFrameWidth * 3, kTexFormatRGB24, pixels.data());
  ASSERT_TRUE(m_GL->ReadbackImage(image, 0, 0, kGUIFrameWidth, kGUIFrameHeight, 0, 0));
  EXPECT_EQ("", GoldenMismatch("GUIOverPlayerFrame.png", pixels));

  // A few landmarks in words: the quad's red corner texel at the bottom
  // right, the button's border at its left edge (GUI y 55 from the top).
  const ColorRGBAf quadCorner = PixelAt(pixels, 152, 9);
  EXPECT_GT(quadCorner.r, quadCorner.g + 0.2f) << "the checker's red corner";
  const ColorRGBAf buttonEdge = PixelAt(pixels, 10, kGUIFrameHeight - 1 - 55);
  ExpectColour(ColorRGBAf(70 / 255.0f, 70 / 255.0f, 70 / 255.0f, 1), buttonEdge, "button border");
}
