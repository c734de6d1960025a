// The screen-space shadow blur on the OpenGL device over llvmpipe behind the
// threaded client the player runs by default, with the blur shaders as the
// build writes them, found by name through the level's mapper.
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/ShadowKeywords.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/RenderLevels/BuiltinShaderFiles.h"
#include "Tests/Runtime/RenderLevels/PlayerOnGLTest.h"

namespace
{
constexpr int32_t kBlurScreen = 64;
// The square of shadow: 24 texels across, from texel 20 to 43.
constexpr int32_t kSquareStart = 20, kSquareEnd = 44;

class ShadowBlurOnGLTest : public PlayerOnGLTest
{
protected:
  void TearDown() override
  {
    if (m_GL != nullptr)
    {
      RenderTexture::SetActive(nullptr, -1, 0);
      if (RenderManager* manager = GetRenderManagerPtr())
        manager->SetCurrentCamera(nullptr);
      ResetShadowBlurMaterialsForTests();
    }
    for (Object* object : m_Made)
      DestroyObjectImmediate(object);
    m_Made.clear();
    PlayerOnGLTest::TearDown();
  }

  // The player on a level whose mapper names the two blur shaders; false
  // when the machine has no EGL display.
  bool StartWithBlurShaders()
  {
    {
      DataScene scene;
      std::vector<std::pair<Shader*, const char*>> stored;
      for (const char* name : {"Hidden/Shadow-ScreenBlur", "Hidden/Shadow-ScreenBlurRotated"})
        if (const BuiltinShaderFile* file = GeneratedBuiltinShader(name))
        {
          Shader& shader = NewStored<Shader>(scene);
          shader.SetScript(file->text);
          stored.emplace_back(&shader, name);
        }
      EXPECT_EQ(2u, stored.size());
      WriteSingleLevel(m_Folder, "Assets/Blur.scene", scene, [&](GlobalManagerSet& managers) {
        ScriptMapper* mapper = static_cast<ScriptMapper*>(managers.Get(kScriptMapperSlot));
        ASSERT_NE(nullptr, mapper);
        for (const auto& [shader, name] : stored)
          mapper->AddShader(shader, name);
      });
    }
    return StartOnGL(kGfxCreateThreaded, kBlurScreen, kBlurScreen);
  }

  // The screen camera the blur's target takes its size from, made current
  // with its viewport, as while a camera renders.
  void MakeCurrentCamera()
  {
    GameObject& gameObject = CreateGameObjectWithHideFlags("Blur camera", true, 0, "Transform", "Camera", nullptr);
    m_Made.push_back(&gameObject);
    Camera& camera = *gameObject.QueryComponent<Camera>();
    RenderManager& manager = *GetRenderManagerPtr();
    manager.SetCurrentCamera(&camera);
    const int32_t viewport[4] = {0, 0, kBlurScreen, kBlurScreen};
    manager.SetCurrentViewport(viewport);
  }

  // A hard screen shadow: lit (1) everywhere but a square of full shadow
  // (0); depth (green, blue) 0, so every blur tap counts.
  RenderTexture* HardSquareShadow()
  {
    RenderTexture* shadow = GetRenderBufferManager().GetTempBuffer(kBlurScreen, kBlurScreen, 0, 0, false, false, 1);
    EXPECT_NE(nullptr, shadow);
    if (shadow == nullptr)
      return nullptr;
    RenderTexture::SetActive(shadow, -1, 0);
    GfxDevice& device = GetGfxDevice();
    device.SetViewport(0, 0, kBlurScreen, kBlurScreen);
    const float lit[4] = {1, 0, 0, 1};
    device.Clear(kGfxClearAll, lit, 1.0f, 0);
    Material* dark = Material::CreateMaterialFromString("Shader \"Test/Shadowed\" { SubShader { Pass { ZTest Always "
                                                        "Cull Off Color (0,0,0,1) } } }",
                                                        13);
    EXPECT_NE(nullptr, dark);
    if (dark == nullptr)
      return shadow;
    m_Made.push_back(dark);
    LoadFullScreenOrthoMatrix(device, -1.0f, 100.0f, false);
    EXPECT_NE(nullptr, dark->SetPass(0));
    const float lo = float(kSquareStart) / kBlurScreen, hi = float(kSquareEnd) / kBlurScreen;
    device.ImmediateBegin(kPrimitiveQuads);
    device.ImmediateVertex(lo, lo, 0);
    device.ImmediateVertex(hi, lo, 0);
    device.ImmediateVertex(hi, hi, 0);
    device.ImmediateVertex(lo, hi, 0);
    device.ImmediateEnd();
    return shadow;
  }

  std::vector<uint8_t> ReadTarget(RenderTexture* target)
  {
    RenderTexture::SetActive(target, -1, 0);
    std::vector<uint8_t> pixels(size_t(kBlurScreen) * kBlurScreen * 3, 0);
    ImageReference image(kBlurScreen, kBlurScreen, kBlurScreen * 3, kTexFormatRGB24, pixels.data());
    EXPECT_TRUE(m_GL->ReadbackImage(image, 0, 0, kBlurScreen, kBlurScreen, 0, 0));
    return pixels;
  }
  static int32_t RedAt(const std::vector<uint8_t>& pixels, int32_t x, int32_t y)
  {
    return pixels[(size_t(y) * kBlurScreen + size_t(x)) * 3];
  }

  std::vector<Object*> m_Made;
};
}

// The picture: a dark square on a lit screen whose hard edges the blur has
// softened into short ramps; its middle stays dark and the far corners lit.
TEST_F(ShadowBlurOnGLTest, AHardEdgedScreenShadowComesOutSoftenedAsItsGolden)
{
  if (!StartWithBlurShaders())
    BRIMO_REQUIRE_COMPONENT(kMissingEGL);
  MakeCurrentCamera();
  RenderTexture* hard = HardSquareShadow();
  ASSERT_NE(nullptr, hard);
  const std::vector<uint8_t> before = ReadTarget(hard);
  ASSERT_EQ(0, RedAt(before, kSquareStart, 32));
  ASSERT_EQ(255, RedAt(before, kSquareStart - 1, 32)) << "the source's edge is not hard";
  const size_t taken = GetRenderBufferManager().GetTakenCount();

  RenderTexture* blurred = BlurScreenShadowMap(hard, 100.0f, 4.0f, 1.0f);
  ASSERT_NE(nullptr, blurred);
  EXPECT_NE(hard, blurred);
  EXPECT_EQ(taken, GetRenderBufferManager().GetTakenCount()) << "the source went back, the result was taken";
  EXPECT_EQ(kBlurScreen, blurred->GetWidth());
  const std::vector<uint8_t> frame = ReadTarget(blurred);
  EXPECT_EQ(0, RedAt(frame, 32, 32));
  EXPECT_EQ(255, RedAt(frame, 2, 2));
  int32_t softened = 0;
  for (int32_t x = kSquareStart - 4; x < kSquareStart + 4; ++x)
    softened += RedAt(frame, x, 32) > 0 && RedAt(frame, x, 32) < 255 ? 1 : 0;
  EXPECT_GE(softened, 2) << "the edge stayed hard";
  EXPECT_EQ("", GoldenMismatch("ShadowBlurSquare.png", frame));
  GetRenderBufferManager().ReleaseTempBuffer(blurred);
}
