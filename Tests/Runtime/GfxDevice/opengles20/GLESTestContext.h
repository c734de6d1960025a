#pragma once
// The OpenGL ES 2.0 context of a test: the system's EGL and ES libraries
// loaded through the engine's loader, a context on a 64 x 64 window's
// pbuffer (Mesa's surfaceless platform), and the capability record a
// device would fill. A machine without EGL skips the test.

#include <gtest/gtest.h>
#include <memory>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/opengles/GLESCalls.h"
#include "Runtime/GfxDevice/opengles20/ContextGLES20.h"
#include "Runtime/GfxDevice/opengles20/GlslBuiltinUniforms.h"
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Support/TestWindows.h"

inline LRESULT GLESTestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  return DefWindowProcW(window, message, wParam, lParam);
}

class GLES20Context : public testing::Test
{
public:
  static constexpr int32_t kFrameSize = 64;

protected:
  void SetUp() override
  {
    testing::internal::CaptureStdout();
    const bool loaded = LoadGLES20Library();
    testing::internal::GetCapturedStdout();
    if (!loaded)
      GTEST_SKIP() << "no OpenGL ES 2.0 library on this machine";
    m_Windows = std::make_unique<TestWindows>(u"GLES20TestWindow", &GLESTestWindowProc);
    m_Window = m_Windows->Make(0, 0, kFrameSize, kFrameSize);
    testing::internal::CaptureStdout();
    const bool created = CreateContextGLES20(m_Window);
    const std::string log = testing::internal::GetCapturedStdout();
    if (!created && log.find("eglInitialize failed") != std::string::npos)
    {
      DestroyContextGLES20();
      m_Windows.reset();
      GTEST_SKIP() << "no EGL display on this machine";
    }
    ASSERT_TRUE(created) << log;
    // Programs ask the real device whether they are supported; no ES device
    // exists yet, and the null one answers for any renderer but OpenGL.
    SetGfxDevice(CreateNullGfxDevice());
    InitGlslBuiltinUniforms();
    ForgetCurrentProgramGLES20();
    GraphicsCaps& caps = GetGraphicsCaps();
    m_SavedCaps = caps;
    caps.gl.hasGLSL = true;
    GLint attributes = 0;
    GLES_CALL(glGetIntegerv)(GL_MAX_VERTEX_ATTRIBS, &attributes);
    caps.gl.maxVertexAttribs = attributes;
    caps.maxTexImageUnits = 8;
  }
  void TearDown() override
  {
    if (m_Windows == nullptr)
      return;
    GetGraphicsCaps() = m_SavedCaps;
    if (IsGfxDevice())
      DestroyGfxDevice();
    DestroyContextGLES20();
    m_Windows.reset();
  }

  // The colour at the frame's centre.
  static void ReadCentre(uint8_t rgba[4])
  {
    GLES_CALL(glReadPixels)(kFrameSize / 2, kFrameSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  }

  HWND m_Window = nullptr;

private:
  std::unique_ptr<TestWindows> m_Windows;
  GraphicsCaps m_SavedCaps;
};
