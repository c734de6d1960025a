#pragma once
// The OpenGL device on Mesa's llvmpipe (direct, or behind the threaded
// client) with a 64 x 64 window, identity matrices, no depth test, no culling and no blending: the starting point of
// every test that draws and reads pixels back. A machine without an EGL
// display skips the test.

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include "PlatformDependent/Win/GLContextWin.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Misc/ScreenManager.h"
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/GfxDevice/opengl/GLClientArrays.h"
#include "Tests/Support/RequiredComponent.h"
#include "Tests/Support/TestWindows.h"

// Positions and colours, as the coloured vertex buffers carry them.
inline ChannelAssigns PositionAndColor()
{
  ChannelAssigns channels;
  channels.Bind(kShaderChannelVertex, kGLComponentPosition);
  channels.Bind(kShaderChannelColor, kGLComponentColor);
  return channels;
}

class GLDrawFixture : public testing::Test
{
public:
  static constexpr int32_t kFrameSize = 64;

protected:
  // threaded: the device runs behind the threaded client, its context on the worker.
  explicit GLDrawFixture(bool threaded = false) : m_Threaded(threaded) {}

  void SetUp() override
  {
    testing::internal::CaptureStdout();
    m_Device = m_Threaded ? CreateGfxDevice(kGfxRendererOpenGL, kGfxCreateThreaded) : CreateGfxDeviceGL();
    testing::internal::GetCapturedStdout();
    if (m_Device == nullptr && std::strcmp(GetWGLPlatformName(), "none") == 0)
      BRIMO_REQUIRE_COMPONENT(kMissingEGL);
    ASSERT_NE(nullptr, m_Device);
    SetGfxDevice(m_Device);
    m_Windows = std::make_unique<TestWindows>(u"GLDrawFixtureWindow", &PlainWindowProc);
    CreateScreenManager();
    ASSERT_TRUE(GetScreenManager().SetWindow(m_Windows->Make(0, 0, kFrameSize, kFrameSize)));
    ASSERT_TRUE(GetScreenManager().SetResolutionImmediate(kFrameSize, kFrameSize, false, 0));
    m_Device->InvalidateState();
    m_Device->SetViewport(0, 0, kFrameSize, kFrameSize);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m_Device->SetProjectionMatrix(identity, false);
    m_Device->SetViewMatrix(identity);
    m_Device->SetDepthState(m_Device->CreateDepthState(GfxDepthState{false, {0, 0, 0}, kFuncDisabled}));
    m_Device->SetRasterState(m_Device->CreateRasterState(GfxRasterState{kCullOff, 0, 0.0f}));
    m_Device->SetBlendState(m_Device->CreateBlendState(GfxBlendState()), 0.0f);
  }
  void TearDown() override
  {
    if (m_Device == nullptr)
      return;
    GetScreenManager().SetWindow(nullptr);
    ReleaseScreenManager();
    m_Windows.reset();
    DestroyGfxDevice();
    SetGfxThreadingMode(kGfxDeviceDirect);
  }

  const bool m_Threaded;
  GfxDevice* m_Device = nullptr;

private:
  static LRESULT PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
  {
    return DefWindowProcW(window, message, wParam, lParam);
  }

  std::unique_ptr<TestWindows> m_Windows;
};
