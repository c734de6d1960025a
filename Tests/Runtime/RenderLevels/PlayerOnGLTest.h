#pragma once
// The fixture of level tests that render on a real device: the player
// started on a data folder's first level on the OpenGL device over Mesa's
// llvmpipe, made as the player makes it (CreateGfxDevice: direct, behind the
// client without a worker, or behind the threaded client the player runs by
// default), frames run and the last one read back. A clean run logs no
// error; each test gives the device back as the player does at quit.

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "PlatformDependent/Win/GLContextWin.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Runtime/Camera/PlayerLevelTest.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/GoldenImage.h"
#include "Tests/Support/RequiredComponent.h"
#include "Tests/Support/TestWindows.h"

class PlayerOnGLTest : public PlayerLevelTest
{
protected:
  void TearDown() override
  {
    if (m_Log != nullptr)
    {
      for (const LogCapture::Entry& entry : m_Log->TakeEntries())
      {
        EXPECT_TRUE(entry.type != kLogTypeError && entry.type != kLogTypeAssert && entry.type != kLogTypeException)
          << entry.message;
      }
    }
    m_Log.reset();
    if (m_GL != nullptr)
    {
      // As at quit: the temporary render textures the cameras borrowed and
      // the level's shaders give back their device objects while the device
      // that made them is there.
      if (GetPlayerLoopHooks().renderBufferCleanup != nullptr)
        GetPlayerLoopHooks().renderBufferCleanup();
      Material::UnloadAllProperties();
      Shader::CleanupShaders();
      Shader::ReleaseAllParsedForms();
      GetScreenManager().SetWindow(nullptr);
      DestroyGfxDevice();
      SetGfxThreadingMode(kGfxDeviceDirect);
      m_Windows.reset();
    }
    PlayerLevelTest::TearDown();
  }

  // Starts the player on the OpenGL device (kGfxCreateDirect,
  // kGfxCreateThreaded or 0) in a window of the given size and loads the
  // first level; false (the test skips) where the machine has no EGL display.
  bool StartOnGL(int32_t createFlags, int32_t width, int32_t height)
  {
    m_Width = width;
    m_Height = height;
    m_Log = std::make_unique<LogCapture>();
    EXPECT_TRUE(PlayerInitEngineNoGraphics(m_Folder.Path(), m_Folder.Path()));
    // Every run compiles its programs afresh: nothing cached by an earlier one.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    // The plain log of the start (the driver's words, shaders that cannot
    // run) is kept for the test to read.
    testing::internal::CaptureStdout();
    m_GL = CreateGfxDevice(kGfxRendererOpenGL, createFlags);
    if (m_GL == nullptr)
    {
      testing::internal::GetCapturedStdout();
      return false;
    }
    SetGfxDevice(m_GL);
    m_Windows = std::make_unique<TestWindows>(u"PlayerOnGLWindow", &PlainProc);
    EXPECT_TRUE(GetScreenManager().SetWindow(m_Windows->Make(0, 0, width, height)));
    EXPECT_TRUE(GetScreenManager().SetResolutionImmediate(width, height, false, 0));
    EXPECT_TRUE(PlayerInitEngineGraphics());
    LoadFirstLevel();
    m_StartOutput = testing::internal::GetCapturedStdout();
    SetRenderWindowRect(Rectf(0, 0, float(width), float(height)));
    return true;
  }

  // Runs frames and reads the last one back, bottom row first, RGB.
  std::vector<uint8_t> RenderFrames(int32_t frames)
  {
    for (int32_t i = 0; i < frames; ++i)
      PlayerLoop(false, true);
    std::vector<uint8_t> pixels(size_t(m_Width) * size_t(m_Height) * 3, 0);
    ImageReference image(m_Width, m_Height, m_Width * 3, kTexFormatRGB24, pixels.data());
    EXPECT_TRUE(m_GL->ReadbackImage(image, 0, 0, m_Width, m_Height, 0, 0));
    return pixels;
  }

  // Pixel (x, y), y counted from the bottom.
  ColorRGBAf PixelAt(const std::vector<uint8_t>& pixels, int32_t x, int32_t y) const
  {
    const uint8_t* p = &pixels[(size_t(y) * size_t(m_Width) + size_t(x)) * 3];
    return ColorRGBAf(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1.0f);
  }

  static void ExpectColour(const ColorRGBAf& expected, const ColorRGBAf& actual, const std::string& what)
  {
    for (int32_t c = 0; c < 3; ++c)
      EXPECT_NEAR(expected[c], actual[c], 3.0f / 255.0f) << what << " channel " << c;
  }

  std::string GoldenMismatch(const char* name, const std::vector<uint8_t>& pixels) const
  {
    std::filesystem::create_directories(BRIMO_GOLDEN_FAILURE_DIR);
    return golden::Compare(std::string(BRIMO_TEST_DATA_DIR "/") + name, pixels, m_Width, m_Height,
                           BRIMO_GOLDEN_FAILURE_DIR);
  }

  GfxDevice* m_GL = nullptr;
  std::unique_ptr<TestWindows> m_Windows;
  std::unique_ptr<LogCapture> m_Log;
  std::string m_StartOutput;
  int32_t m_Width = 0;
  int32_t m_Height = 0;
};
